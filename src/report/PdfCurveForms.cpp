#include "report/PdfCurveForms.h"

#include <libdeflate.h>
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

// The bars filled in colour, from origin: the numbers as short as they get.
std::string barsContent(const std::vector<QRectF>& bars, const QColor& colour,
                        const QPointF& origin) {
  std::string content;
  content.reserve(16 * bars.size() + 32);
  char fill[64];
  std::snprintf(fill, sizeof fill, "%.6g %.6g %.6g rg\n", colour.redF(), colour.greenF(),
                colour.blueF());
  content += fill;
  for (const QRectF& bar : bars) {
    appendNumber(content, bar.x() - origin.x());
    appendNumber(content, bar.y() - origin.y());
    appendNumber(content, bar.width());
    appendNumber(content, bar.height());
    content += "re\n";
  }
  content += "f\n";
  return content;
}

}  // namespace

PdfCurveForms::Deflater::Deflater() : compressor_(libdeflate_alloc_compressor(1)) {}

PdfCurveForms::Deflater::~Deflater() {
  if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
}

std::string PdfCurveForms::Deflater::deflated(const std::string& content) {
  if (compressor_ == nullptr) return {};
  std::string out(libdeflate_zlib_compress_bound(compressor_, content.size()), '\0');
  const std::size_t size =
      libdeflate_zlib_compress(compressor_, content.data(), content.size(), out.data(), out.size());
  out.resize(size);  // 0: it did not fit, which the bound rules out
  return out;
}

bool PdfCurveForms::drawBars(QPainter& painter, const std::vector<QRectF>& bars,
                             const QColor& colour) {
  if (bars.empty()) return true;
  QRectF box;
  for (const QRectF& bar : bars) box = box.united(bar);
  if (!(box.width() > 0.0) || !(box.height() > 0.0)) return false;
  const std::string content = deflater_.deflated(barsContent(bars, colour, box.topLeft()));
  if (content.empty()) return false;
  // The placeholder fills box; a PDF image fills the unit square, its first row at the top.
  // The form's matrix takes its own units, the bars' from the box's top left corner, there:
  // x over the box's width, y from its bottom edge up over its height.
  FormFrame frame;
  frame.box[2] = box.width();
  frame.box[3] = box.height();
  const double matrix[6] = {1.0 / box.width(), 0.0, 0.0, -1.0 / box.height(), 0.0, 1.0};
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
