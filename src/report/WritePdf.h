// Writing a loudness report to a file: the one call the analyser (--report) and a watched
// folder's reports make. Plain C++ types only, so that a caller needs no Qt header.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/FileReport.h"

namespace report {

class PdfReportStream;

// Writes the report of files (PdfDocument.h: a summary first for more than one, a file that
// could not be measured only there) as a PDF at path (UTF-8), whole or not at all: into a
// temporary file beside it, renamed over path once complete, so a folder that is missing or
// read-only, or a full disk, leaves no half-written PDF and whatever was at path stays. A
// named pipe or a character device at path is written straight and stays (ExportFile.h); a
// path that is not UTF-8 is refused.
// Returns false with *error (when not null) saying why, in words (also when no file was
// measured). Needs a QGuiApplication on the calling thread (any platform: offscreen does).
bool writePdf(const std::string& path, const std::vector<FileReport>& files, std::string* error);

// A batch's report written to a file while its files are measured (PdfReportStream.h: each
// file's pages drawn as it comes, the summary last and put first; the pages numbered as they
// come), whole or not at all as writePdf: into a temporary file beside path, renamed over it
// by finish; a named pipe or a character device gets the bytes at the end. Destroyed without
// finish, it leaves nothing. The thread that owns the QGuiApplication.
class PdfReportFile {
 public:
  // A report to write at path (UTF-8); null with *error (when not null) when it cannot be
  // written so (see open's checks, or a PDF writer whose pages cannot be reordered): the
  // caller then collects the files and calls writePdf.
  static std::unique_ptr<PdfReportFile> open(const std::string& path, std::string* error);
  ~PdfReportFile();
  PdfReportFile(const PdfReportFile&) = delete;
  PdfReportFile& operator=(const PdfReportFile&) = delete;

  // The next file, in the summary's order (PdfReportStream::add).
  void add(FileReport file);
  // Ends the report and puts it in place. False with *error (when not null) saying why, in
  // words (also when no file was measured), and nothing left at path. Once.
  bool finish(std::string* error);

 private:
  struct Output;
  explicit PdfReportFile(std::unique_ptr<Output> output);

  std::unique_ptr<Output> output_;
  std::unique_ptr<PdfReportStream> stream_;
};

// Loads what the first report would wait for: the font database and the faces the pages use,
// on a PDF device as writePdf's. Needs a QGuiApplication on the calling thread, as writePdf.
void loadReportFaces();

}  // namespace report
