// Writing a loudness report to a file: the one call the analyser (--report) and a watched
// folder's reports make. Plain C++ types only, so that a caller needs no Qt header.
#pragma once

#include <string>
#include <vector>

#include "report/FileReport.h"

namespace report {

// Writes the report of files (PdfDocument.h: a summary first for more than one, a file that
// could not be measured only there) as a PDF at path (UTF-8), whole or not at all: into a
// temporary file beside it, renamed over path once complete, so a folder that is missing or
// read-only, or a full disk, leaves no half-written PDF and whatever was at path stays. A
// named pipe or a character device at path is written straight and stays (ExportFile.h); a
// path that is not UTF-8 is refused.
// Returns false with *error (when not null) saying why, in words (also when no file was
// measured). Needs a QGuiApplication on the calling thread (any platform: offscreen does).
bool writePdf(const std::string& path, const std::vector<FileReport>& files, std::string* error);

// Loads what the first report would wait for: the font database and the faces the pages use,
// on a PDF device as writePdf's. Needs a QGuiApplication on the calling thread, as writePdf.
void loadReportFaces();

}  // namespace report
