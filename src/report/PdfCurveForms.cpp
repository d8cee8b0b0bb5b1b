#include "report/PdfCurveForms.h"

#include <zlib.h>
#include <QImage>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace report {

namespace {

// A bar's number and a space: a whole one as digits, else to a thousandth of a unit (a
// hundredth of a column or a row at most).
void appendNumber(std::string& out, double value) {
  char digits[32];
  const double whole = std::round(value);
  const bool isWhole = std::abs(value - whole) < 1e-9 && std::abs(whole) < 1e15;
  const auto [end, error] =
      isWhole ? std::to_chars(digits, digits + sizeof digits, static_cast<long long>(whole))
              : std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 3);
  if (error != std::errc()) return;
  out.append(digits, end);
  out += ' ';
}

std::string barsContent(const std::vector<QRectF>& bars, const QColor& colour) {
  std::string content;
  content.reserve(16 * bars.size() + 32);
  char fill[64];
  std::snprintf(fill, sizeof fill, "%.6g %.6g %.6g rg\n", colour.redF(), colour.greenF(),
                colour.blueF());
  content += fill;
  for (const QRectF& bar : bars) {
    appendNumber(content, bar.x());
    appendNumber(content, bar.y());
    appendNumber(content, bar.width());
    appendNumber(content, bar.height());
    content += "re\n";
  }
  content += "f\n";
  return content;
}

}  // namespace

PdfCurveForms::Deflater::Deflater() {
  // A curve's content is some 7 KB: a window of 8 KB and a small hash table (memory level 5,
  // 4096 entries) hold it, and are made once for all the curves rather than for each.
  ready_ = deflateInit2(&stream_, Z_BEST_SPEED, Z_DEFLATED, 13, 5, Z_DEFAULT_STRATEGY) == Z_OK;
}

PdfCurveForms::Deflater::~Deflater() {
  if (ready_) deflateEnd(&stream_);
}

std::string PdfCurveForms::Deflater::deflated(const std::string& content) {
  if (!ready_ || deflateReset(&stream_) != Z_OK) return {};
  std::string out(deflateBound(&stream_, static_cast<uLong>(content.size())), '\0');
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream_.avail_in = static_cast<uInt>(content.size());
  stream_.next_out = reinterpret_cast<Bytef*>(out.data());
  stream_.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return {};
  out.resize(out.size() - stream_.avail_out);
  return out;
}

bool PdfCurveForms::drawBars(QPainter& painter, const std::vector<QRectF>& bars,
                             const QColor& colour) {
  if (bars.empty()) return true;
  QRectF box;
  for (const QRectF& bar : bars) box = box.united(bar);
  const std::string content = deflater_.deflated(barsContent(bars, colour));
  if (content.empty() || !(box.width() > 0.0) || !(box.height() > 0.0)) return false;
  // The placeholder fills box; a PDF image fills the unit square, its first row at the top.
  // The form's matrix takes its own units, the bars', there: x from the box's left edge over
  // its width, y from its bottom edge up over its height.
  FormFrame frame;
  frame.box[0] = box.left();
  frame.box[1] = box.top();
  frame.box[2] = box.right();
  frame.box[3] = box.bottom();
  const double matrix[6] = {
      1.0 / box.width(),          0.0, 0.0, -1.0 / box.height(), -box.left() / box.width(),
      box.bottom() / box.height()};
  std::copy(std::begin(matrix), std::end(matrix), std::begin(frame.matrix));

  // A placeholder of its own (Qt's writer keeps one object per image it is given), in one
  // colour that is no grey, so that it is written as the plain RGB image swapHeldImage knows.
  QImage placeholder(1, 1, QImage::Format_RGB32);
  placeholder.fill(QColor(255, 0, 255));
  painter.save();
  painter.setRenderHint(QPainter::LosslessImageRendering, true);
  output_.holdBack();
  painter.drawImage(box, placeholder);
  const bool swapped = output_.swapHeldImage(frame, content);
  painter.restore();
  if (!swapped) failed_ = true;
  return true;
}

}  // namespace report
