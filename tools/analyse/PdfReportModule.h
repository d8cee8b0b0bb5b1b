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

// Writes the report (report::writePdf), starting Qt on the offscreen platform first if the
// process has no application object yet. Main thread only.
using ReportWriteFunction = bool(const std::string& path,
                                 const std::vector<report::FileReport>& files, std::string& error);
// Starts Qt as the first write would, and loads the report's faces (report::loadReportFaces),
// so that a write later in the run finds them ready. Main thread only.
using ReportPrepareFunction = void();
// Ends what the first write or preparation started; nothing when it started nothing. Main thread
// only.
using ReportFinishFunction = void();
