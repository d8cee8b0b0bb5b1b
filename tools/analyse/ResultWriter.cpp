#include "ResultWriter.h"

#include <cstdio>

#include "AlbumReport.h"
#include "Report.h"

namespace analyse {

namespace {

class TextWriter final : public ResultWriter {
 public:
  TextWriter(OutputStream& out, std::string decimalSeparator)
      : out_(out), separator_(std::move(decimalSeparator)) {}
  void write(const std::string& path, const FileMeasurement& measurement) override {
    if (measurement.measured || measurement.skippedAsTagged()) {
      out_.write((anyBlock_ ? "\n" : "") + textBlock(path, measurement, separator_));
      anyBlock_ = true;
    } else {
      std::fprintf(stderr, "vellacor-analyse: %s: %s (code %d)\n", path.c_str(),
                   measurement.error.c_str(), measurement.errorCode);
    }
  }
  void writeAlbum(const AlbumResult& album) override {
    out_.write((anyBlock_ ? "\n" : "") + albumTextBlock(album, separator_));
    anyBlock_ = true;
  }

 private:
  OutputStream& out_;
  std::string separator_;
  bool anyBlock_ = false;
};

class JsonArrayWriter final : public ResultWriter {
 public:
  explicit JsonArrayWriter(OutputStream& out) : out_(out) {}
  void begin() override { out_.write("[\n"); }
  void write(const std::string& path, const FileMeasurement& measurement) override {
    out_.write((anyObject_ ? ",\n  " : "  ") + jsonObject(path, measurement));
    anyObject_ = true;
  }
  void writeAlbum(const AlbumResult& album) override {
    out_.write((anyObject_ ? ",\n  " : "  ") + albumJson(album));
    anyObject_ = true;
  }
  void end() override { out_.write(anyObject_ ? "\n]\n" : "]\n"); }

 private:
  OutputStream& out_;
  bool anyObject_ = false;
};

class JsonLinesWriter final : public ResultWriter {
 public:
  explicit JsonLinesWriter(OutputStream& out) : out_(out) {}
  void write(const std::string& path, const FileMeasurement& measurement) override {
    out_.write(jsonObject(path, measurement) + "\n");
  }
  void writeAlbum(const AlbumResult& album) override { out_.write(albumJson(album) + "\n"); }

 private:
  OutputStream& out_;
};

class CsvWriter final : public ResultWriter {
 public:
  CsvWriter(OutputStream& out, std::vector<verdict::Specification> chosen, CsvExtras extras)
      : out_(out), chosen_(std::move(chosen)), extras_(extras) {}
  void begin() override { out_.write(csvHeader(chosen_, extras_)); }
  void write(const std::string& path, const FileMeasurement& measurement) override {
    out_.write(csvRow(path, measurement, chosen_, extras_));
  }

 private:
  OutputStream& out_;
  std::vector<verdict::Specification> chosen_;
  CsvExtras extras_;
};

}  // namespace

std::unique_ptr<ResultWriter> makeWriter(OutputFormat format, OutputStream& out,
                                         std::string decimalSeparator,
                                         std::vector<verdict::Specification> chosen,
                                         CsvExtras csvExtras) {
  switch (format) {
    case OutputFormat::JsonArray: return std::make_unique<JsonArrayWriter>(out);
    case OutputFormat::JsonLines: return std::make_unique<JsonLinesWriter>(out);
    case OutputFormat::Csv: return std::make_unique<CsvWriter>(out, std::move(chosen), csvExtras);
    case OutputFormat::Text: break;
  }
  return std::make_unique<TextWriter>(out, std::move(decimalSeparator));
}

}  // namespace analyse
