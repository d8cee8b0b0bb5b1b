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

// content compressed at zlib's fastest level, in zlib's format (a PDF's /FlateDecode).
std::string deflated(const std::string& content) {
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(content.data()), static_cast<uLong>(content.size()),
                Z_BEST_SPEED) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

}  // namespace

bool PdfCurveForms::drawBars(QPainter& painter, const std::vector<QRectF>& bars,
                             const QColor& colour) {
  if (bars.empty()) return true;
  QRectF box;
  for (const QRectF& bar : bars) box = box.united(bar);
  const std::string content = deflated(barsContent(bars, colour));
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
