// The analyser's PDF reports: report::writePdf (src/report/WritePdf.h) behind the report
// module, loaded the first time a report is written, so that a run without one loads no Qt.
// The module is looked for beside the executable (a build tree) and in the installed
// library folder relative to it. Main thread only; one writer a process.
#pragma once

#include <string>
#include <vector>

#include "PdfReportModule.h"
#include "report/FileReport.h"

namespace analyse {

class PdfReportWriter {
 public:
  PdfReportWriter() = default;
  // Lets an open report go, leaving nothing, and ends the Qt the module started; the module
  // stays loaded until the process ends.
  ~PdfReportWriter();
  PdfReportWriter(const PdfReportWriter&) = delete;
  PdfReportWriter& operator=(const PdfReportWriter&) = delete;

  // Writes the report of files to path, whole or not at all (see report::writePdf). False
  // with error in words when the module cannot be loaded or the report cannot be written.
  bool write(const std::string& path, const std::vector<report::FileReport>& files,
             std::string& error);
  // Starts a report at path drawn as its files come (report::PdfReportFile); false with
  // error when it cannot be (the module, or a PDF writer whose pages cannot be reordered):
  // the caller then collects the files for write. One at a time.
  bool open(const std::string& path, std::string& error);
  // The next file of the open report.
  void add(report::FileReport file);
  // Finishes the open report and puts it in place; false with error in words.
  bool close(std::string& error);

  // Loads the module, starts its Qt and its faces ahead of a write, some 15 ms that a run
  // spends better beside its measuring than after it; later calls do nothing. A module that
  // cannot be loaded is left to write to report.
  void prepare();

 private:
  bool load(std::string& error);

  void* module_ = nullptr;  // the dlopen handle
  ReportWriteFunction* write_ = nullptr;
  ReportFinishFunction* finish_ = nullptr;
  ReportPrepareFunction* prepare_ = nullptr;
  ReportOpenFunction* open_ = nullptr;
  ReportAddFunction* add_ = nullptr;
  ReportCloseFunction* close_ = nullptr;
  report::PdfReportFile* opened_ = nullptr;  // the report open, made and freed by the module
  bool prepared_ = false;                    // prepare() called: once is enough
};

}  // namespace analyse
