/*
 * Finds the report library on disk, opens it at run time and forwards each report call to the
 * functions looked up in it. Calls that may come first go through load, which keeps the handle and
 * function pointers for later ones. A report is written in one go by write, or built by open, add
 * for each file and then close, with opened_ carrying the module's report between them.
 */
#include "PdfReportWriter.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "PdfReportModule.h"

namespace analyse {

namespace {

constexpr const char* kModuleName = "libvellacor-report.so";

std::filesystem::path executableFolder() {
  std::error_code failure;
  // The kernel's link names the running binary whatever the working directory or argv[0].
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", failure);
  return failure ? std::filesystem::path() : executable.parent_path();
}

}  // namespace

PdfReportWriter::~PdfReportWriter() {
  // An open report must go before finish_ ends the Qt it is drawn with.
  if (opened_ != nullptr) {
    std::string unused;
    close_(opened_, false, unused);
  }
  if (finish_ != nullptr) finish_();
}

bool PdfReportWriter::load(std::string& error) {
  if (module_ != nullptr) return true;
  const std::filesystem::path folder = executableFolder();
  const std::filesystem::path candidates[] = {folder / kModuleName,
                                              folder / VELLACOR_MODULE_DIR_FROM_BIN / kModuleName};
  std::string lastError = "not found";
  for (const auto& candidate : candidates) {
    std::error_code failure;
    if (!std::filesystem::exists(candidate, failure)) continue;
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not halfway
    // through a report.
    module_ = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ != nullptr) break;
    lastError = ::dlerror();
  }
  if (module_ == nullptr) {
    error = "the report module " + std::string(kModuleName) + " cannot be loaded: " + lastError;
    return false;
  }
  // dlsym returns untyped pointers, so only the aliases shared through PdfReportModule.h keep both
  // sides' signatures in step.
  write_ = reinterpret_cast<decltype(write_)>(::dlsym(module_, kReportWriteSymbol));
  finish_ = reinterpret_cast<decltype(finish_)>(::dlsym(module_, kReportFinishSymbol));
  prepare_ = reinterpret_cast<decltype(prepare_)>(::dlsym(module_, kReportPrepareSymbol));
  open_ = reinterpret_cast<decltype(open_)>(::dlsym(module_, kReportOpenSymbol));
  add_ = reinterpret_cast<decltype(add_)>(::dlsym(module_, kReportAddSymbol));
  close_ = reinterpret_cast<decltype(close_)>(::dlsym(module_, kReportCloseSymbol));
  if (write_ == nullptr || finish_ == nullptr || prepare_ == nullptr || open_ == nullptr ||
      add_ == nullptr || close_ == nullptr) {
    error = "the report module " + std::string(kModuleName) + " lacks its functions";
    // Cleared together, so that the destructor calls no finish_ from an incomplete module.
    write_ = nullptr;
    finish_ = nullptr;
    prepare_ = nullptr;
    open_ = nullptr;
    add_ = nullptr;
    close_ = nullptr;
    return false;
  }
  return true;
}

void PdfReportWriter::prepare() {
  if (prepared_) return;
  prepared_ = true;
  std::string laterToWrite;
  if (load(laterToWrite) && prepare_ != nullptr) prepare_();
}

bool PdfReportWriter::open(const std::string& path, std::string& error) {
  if (!load(error)) return false;
  opened_ = open_(path, error);
  return opened_ != nullptr;
}

void PdfReportWriter::add(report::FileReport file) {
  if (opened_ != nullptr) add_(opened_, std::move(file));
}

bool PdfReportWriter::close(std::string& error) {
  // Cleared before the call because close_ frees the report even when it fails; the destructor
  // must not close it again.
  report::PdfReportFile* const report = std::exchange(opened_, nullptr);
  if (report == nullptr) {
    error = "no report is open";
    return false;
  }
  return close_(report, true, error);
}

bool PdfReportWriter::write(const std::string& path, const std::vector<report::FileReport>& files,
                            std::string& error) {
  if (!load(error)) return false;
  return write_(path, files, error);
}

}  // namespace analyse
