// What the analyser's report module (libvellacor-report.so, built from ReportModule.cpp)
// offers: the module holds Qt and the PDF writer, and the analyser loads it only when a
// report is asked for (PdfReportWriter.h), so a run without --report loads no Qt at all.
// Both sides are built from this one header in one build, so plain C++ types may pass.
#pragma once

#include <string>
#include <vector>

#include "report/FileReport.h"

// The symbols' names, looked up with dlsym.
inline constexpr const char* kReportWriteSymbol = "vellacor_report_write";
inline constexpr const char* kReportFinishSymbol = "vellacor_report_finish";
inline constexpr const char* kReportPrepareSymbol = "vellacor_report_prepare";
inline constexpr const char* kReportOpenSymbol = "vellacor_report_open";
inline constexpr const char* kReportAddSymbol = "vellacor_report_add";
inline constexpr const char* kReportCloseSymbol = "vellacor_report_close";

namespace report {
class PdfReportFile;  // WritePdf.h: a report written while its files are measured
}

// Writes the report (report::writePdf), starting Qt on the offscreen platform first if the
// process has no application object yet. Main thread only.
using ReportWriteFunction = bool(const std::string& path,
                                 const std::vector<report::FileReport>& files, std::string& error);
// Starts Qt as the first write would, and loads the report's faces (report::loadReportFaces),
// so that a write later in the run finds them ready. Main thread only.
using ReportPrepareFunction = void();
// Starts a report at path written as its files come (report::PdfReportFile::open), Qt started
// as for a write; null with error when it cannot be written so. Main thread only.
using ReportOpenFunction = report::PdfReportFile*(const std::string& path, std::string& error);
// The next file of an open report: its pages drawn now. Main thread only.
using ReportAddFunction = void(report::PdfReportFile* report, report::FileReport&& file);
// Finishes an open report and puts it in place when keep is true, else lets it go with
// nothing left; frees report either way. False with error when it could not be written.
// Main thread only.
using ReportCloseFunction = bool(report::PdfReportFile* report, bool keep, std::string& error);
// Ends what the first write or preparation started; nothing when it started nothing. Main thread
// only.
using ReportFinishFunction = void();
