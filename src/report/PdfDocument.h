// The report as a PDF document: for more than one file a summary first (file, integrated,
// range, true peak and the verdict on each delivery specification), then each file on a page of its
// own (its name, size, length and format, the values, the loudness history graph and every
// chosen delivery specification's verdict with its checks). A4, real text throughout. Made on the
// thread that owns the QGuiApplication, which must exist (any platform, offscreen included).
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "report/FileReport.h"

namespace report {

struct ReportInfo {
  QString date;     // when the report was made, as printed
  QString version;  // the program's version
};

// The local time now, to the minute with its zone, and this build's version.
ReportInfo currentReportInfo();
// The pages' running header beside "Loudness report": the date and the version.
QString runningText(const ReportInfo& info);
// The document's title: "Loudness report: NAME" for one file, "Loudness report: 3 files".
QString reportTitle(const std::vector<FileReport>& files);

// The whole report as PDF bytes; empty when files is empty. A file that could not be
// measured has its row in the summary and no page.
QByteArray renderPdf(const std::vector<FileReport>& files, const ReportInfo& info);

}  // namespace report
