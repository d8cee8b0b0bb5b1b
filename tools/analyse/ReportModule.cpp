// The analyser's report module: Qt, started on the offscreen platform (no display needed),
// and the PDF writer behind the functions of PdfReportModule.h.
#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include "PdfReportModule.h"
#include "report/WritePdf.h"

namespace {

// The application this module started, if it did; the process's own otherwise.
std::unique_ptr<QGuiApplication>& startedApplication() {
  static std::unique_ptr<QGuiApplication> application;
  return application;
}

// Qt's own notices (no runtime folder set, a platform without some feature) are no news to
// the analyser's user; what the report needs to say, writePdf's error says.
void quietNotices(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) std::fprintf(stderr, "vellacor-analyse: %s\n", qPrintable(message));
}

void startQt() {
  if (QCoreApplication::instance() != nullptr) return;
  qInstallMessageHandler(quietNotices);
  static int argc = 3;
  static char name[] = "vellacor-analyse";
  static char platformOption[] = "-platform";
  static char platform[] = "offscreen";
  static char* argv[] = {name, platformOption, platform, nullptr};
  startedApplication() = std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool vellacor_report_write(
    const std::string& path, const std::vector<report::FileReport>& files, std::string& error) {
  startQt();
  return report::writePdf(path, files, &error);
}

extern "C" __attribute__((visibility("default"))) report::PdfReportFile* vellacor_report_open(
    const std::string& path, std::string& error) {
  startQt();
  return report::PdfReportFile::open(path, &error).release();
}

extern "C" __attribute__((visibility("default"))) void vellacor_report_add(
    report::PdfReportFile* report, report::FileReport&& file) {
  report->add(std::move(file));
}

extern "C" __attribute__((visibility("default"))) bool vellacor_report_close(
    report::PdfReportFile* report, bool keep, std::string& error) {
  const std::unique_ptr<report::PdfReportFile> owned(report);
  return keep && owned->finish(&error);
}

extern "C" __attribute__((visibility("default"))) void vellacor_report_prepare() {
  startQt();
  report::loadReportFaces();
}

extern "C" __attribute__((visibility("default"))) void vellacor_report_finish() {
  startedApplication().reset();
}
