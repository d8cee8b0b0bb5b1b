#include "NormaliseRun.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <system_error>

#include "Report.h"
#include "SameFormatCopy.h"
#include "StopSignals.h"
#include "audio/LoudnessFormat.h"

namespace analyse {

namespace {

namespace fs = std::filesystem;
using measure::CopyFormat;

constexpr std::size_t kIntegrated = 0;  // in loudness::kAllQuantities
constexpr std::size_t kTruePeak = 5;

float shown(std::size_t index, const FileMeasurement& measurement) {
  return loudness::shownValue(loudness::kAllQuantities[index], measurement.levels[index]);
}

// The file at path (links followed), or nothing when there is none.
std::optional<std::pair<dev_t, ino_t>> fileAt(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return std::make_pair(status.st_dev, status.st_ino);
}

bool sameFolder(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a.empty() ? "." : a, b.empty() ? "." : b, error);
}

}  // namespace

NormaliseRun::NormaliseRun(const Options& options)
    : targetLufs_(options.normaliseLufs.value_or(0.0)),
      ceilingDbtp_(options.ceilingDbtp),
      kind_(options.copyKind),
      folder_(options.outFolder),
      suffix_(options.suffix.value_or("")) {}

std::optional<std::string> NormaliseRun::checkFolder(const std::vector<Input>& inputs) {
  std::error_code error;
  fs::create_directories(folder_, error);
  if (!fs::is_directory(folder_, error)) {
    return "--out " + folder_ + ": not a folder that can be made or used";
  }
  for (const Input& input : inputs) {
    if (!input.failure.empty()) continue;
    if (const auto file = fileAt(input.path)) inputFiles_.insert(*file);
    // A file a folder walk found keeps its place under the named folder: FOLDER/CD1/01.flac
    // goes to DIR/FOLDER/CD1/, so two albums' "01" tracks do not meet.
    fs::path place = folder_;
    if (!input.walkedFrom.empty()) {
      const fs::path walked = fs::path(input.walkedFrom).lexically_normal();
      const fs::path named =
          walked.has_filename() ? walked.filename() : walked.parent_path().filename();
      place /=
          named / fs::path(input.path).lexically_normal().parent_path().lexically_relative(walked);
      place = place.lexically_normal();
    }
    folderOf_.try_emplace(input.path, place.string());
    if (suffix_.empty() && sameFolder(fs::path(input.path).parent_path(), place)) {
      return "--out " + folder_ + " puts the copy of " + input.path +
             " in its own folder: give --suffix, or another folder";
    }
  }
  return std::nullopt;
}

NormaliseRun::Plan NormaliseRun::plan(const std::string& path, FileMeasurement& result) {
  Plan plan;
  if (!result.measured) return plan;
  FileMeasurement::CopyValues& copy = result.copy.emplace();
  copy.albumGain = result.album.has_value();
  const double integrated =
      copy.albumGain ? result.album->integratedLufs : shown(kIntegrated, result);
  const double truePeak = copy.albumGain ? result.album->truePeakDbtp : shown(kTruePeak, result);
  const auto gain = measure::copyGain(integrated, truePeak, targetLufs_, ceilingDbtp_);
  if (!gain) {
    copy.error = "silent: no loudness to normalise";
    return plan;
  }
  copy.gainDb = gain->gainDb;
  copy.limitedByCeiling = gain->limitedByCeiling;
  copy.reachedLufs = gain->reachedLufs;
  // The copy's format, and its name: the source's without its extension, the suffix, and
  // the format's extension.
  CopyFormat format = kind_ == Options::CopyKind::Wav ? CopyFormat::Wav : CopyFormat::Flac;
  plan.extension = format == CopyFormat::Wav ? ".wav" : ".flac";
  if (kind_ == Options::CopyKind::Same) {
    const SameFormat same = sameFormatOf(path);
    if (!same.error.empty()) {
      copy.error = same.error;
      return plan;
    }
    plan.reencode = same.lossy;
    format = same.lossless;
    plan.extension = same.extension;
  }
  const auto place = folderOf_.find(path);
  const fs::path folder = place != folderOf_.end() ? fs::path(place->second) : fs::path(folder_);
  copy.path = (folder / (fs::path(path).stem().string() + suffix_ + plan.extension)).string();
  std::error_code error;
  fs::create_directories(folder, error);
  if (!claimed_.insert(copy.path).second) {
    copy.error = "another input's copy has this name: " + copy.path;
    return plan;
  }
  if (fs::equivalent(copy.path, path, error)) {
    copy.error = "the copy would replace the input";
    return plan;
  }
  // Another input named so, as the copy of 01.flac with --suffix -n would replace an input
  // 01-n.flac in DIR: it is left as it is, whether measured yet or not.
  const auto taken = fileAt(copy.path);
  if (taken && inputFiles_.count(*taken) != 0) {
    copy.error = "the copy would replace another input: " + copy.path;
    return plan;
  }
  plan.write = true;
  plan.request = {path, copy.path, format, gain->gainDb};
  return plan;
}

void NormaliseRun::write(const Plan& plan, FileMeasurement& result) const {
  FileMeasurement::CopyValues& copy = *result.copy;
  // A first Ctrl-C stops the copy being written and leaves nothing of it.
  const measure::CopyProgress untilStopped = [](std::uint64_t, std::uint64_t) {
    return stopSignal() == 0;
  };
  const measure::CopyOutcome outcome =
      plan.reencode ? writeReencodedCopy(plan.request, untilStopped)
                    : measure::writeNormalisedCopy(plan.request, untilStopped);
  if (!outcome.written) {
    copy.error = outcome.error;
    copy.stopped = stopSignal() != 0;
    return;
  }
  copy.format = plan.reencode
                    ? plan.extension.substr(1) + ", " + outcome.sampleFormat
                    : std::string(plan.request.format == CopyFormat::Flac ? "flac " : "wav ") +
                          outcome.sampleFormat;
  copy.floatAsInteger = outcome.floatAsInteger;
  // Copies are written several at a time: each is measured on one processor.
  MeasureSettings settings;
  settings.threads = 1;
  const FileMeasurement measured = measureFile(copy.path, settings, {});
  if (!measured.measured) {
    copy.error = "the copy was written but cannot be measured: " + measured.error;
    return;
  }
  copy.integratedLufs = shown(kIntegrated, measured);
  copy.truePeakDbtp = shown(kTruePeak, measured);
}

std::string copyJson(const FileMeasurement& measurement) {
  if (!measurement.copy) return {};
  const auto& copy = *measurement.copy;
  std::string out = ", \"copy\": {";
  if (!copy.path.empty()) out += "\"file\": " + jsonString(copy.path) + ", ";
  if (!copy.written()) return out + "\"error\": " + jsonString(copy.error) + "}";
  return out + "\"format\": " + jsonString(copy.format) +
         ", \"gain_db\": " + jsonNumber(copy.gainDb) +
         ", \"album_gain\": " + (copy.albumGain ? "true" : "false") +
         ", \"limited_by_ceiling\": " + (copy.limitedByCeiling ? "true" : "false") +
         ", \"reached_lufs\": " + jsonNumber(copy.reachedLufs) +
         ", \"integrated_lufs\": " + jsonNumber(copy.integratedLufs) +
         ", \"true_peak_dbtp\": " + jsonNumber(copy.truePeakDbtp) + "}";
}

std::string copyCsvHeader() {
  return ",copy_file,copy_gain_db,copy_limited_by_ceiling,copy_integrated_lufs,"
         "copy_true_peak_dbtp,copy_error";
}

std::string copyCsvCells(const FileMeasurement& measurement) {
  if (!measurement.copy) return ",,,,,";
  const auto& copy = *measurement.copy;
  if (!copy.written()) return "," + csvCell(copy.path) + ",,,,," + csvCell(copy.error);
  const auto number = [](double value) {
    return std::isfinite(value) ? jsonNumber(value) : std::string();
  };
  return "," + csvCell(copy.path) + "," + number(copy.gainDb) + "," +
         (copy.limitedByCeiling ? "true" : "false") + "," + number(copy.integratedLufs) + "," +
         number(copy.truePeakDbtp) + ",";
}

std::string copyText(const FileMeasurement& measurement, std::string_view decimalSeparator) {
  if (!measurement.copy) return {};
  const auto& copy = *measurement.copy;
  if (!copy.written()) return "  Copy: not written: " + copy.error + "\n";
  const auto one = [decimalSeparator](double value) {
    return loudness::formatOneDecimal(static_cast<float>(value), decimalSeparator);
  };
  std::string out = "  Copy: " + copy.path + " (" + copy.format + ")\n";
  out += "    gain " + std::string(copy.gainDb > 0 ? "+" : "") + one(copy.gainDb) + " dB" +
         (copy.albumGain ? " (the album's)" : "") + "\n";
  if (copy.limitedByCeiling) {
    out += "    lowered to meet the ceiling: reaches " + one(copy.reachedLufs) + " LUFS\n";
  }
  if (copy.floatAsInteger) out += "    float samples written as 24-bit: FLAC holds no float\n";
  out += "    measured " + one(copy.integratedLufs) + " LUFS, true peak " + one(copy.truePeakDbtp) +
         " dBTP\n";
  return out;
}

}  // namespace analyse
