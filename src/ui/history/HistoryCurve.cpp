#include "ui/history/HistoryCurve.h"

#include <algorithm>
#include <cmath>

namespace history {

namespace {

// The rows of the levels that fall into one device pixel column, in arrival order.
struct Column {
  long index = 0;
  int first = 0;
  int lowest = 0;  // the smallest row: the loudest level
  int highest = 0;
  int last = 0;
};

class CurveBuilder {
 public:
  CurveBuilder(std::vector<QPolygonF>& out, double devicePixelRatio)
      : out_(out), ratio_(devicePixelRatio) {}

  void add(long columnIndex, int row) {
    if (open_ && columnIndex == column_.index) {
      column_.lowest = std::min(column_.lowest, row);
      column_.highest = std::max(column_.highest, row);
      column_.last = row;
      return;
    }
    flushColumn();
    if (!open_) out_.emplace_back();
    open_ = true;
    column_ = {columnIndex, row, row, row, row};
  }

  // Silence: the polyline ends after the column in hand.
  void breakLine() {
    flushColumn();
    open_ = false;
  }

  void finish() { breakLine(); }

 private:
  void flushColumn() {
    if (!open_) return;
    const double x = (static_cast<double>(column_.index) + 0.5) / ratio_;
    QPolygonF& line = out_.back();
    // The lowest and highest rows in the order that avoids a needless stroke back.
    const bool risesFirst = column_.first - column_.lowest <= column_.highest - column_.first;
    const int rows[] = {column_.first, risesFirst ? column_.lowest : column_.highest,
                        risesFirst ? column_.highest : column_.lowest, column_.last};
    for (int row : rows) {
      const QPointF point(x, row + 0.5);
      if (line.isEmpty() || line.constLast() != point) line.append(point);
    }
  }

  std::vector<QPolygonF>& out_;
  double ratio_;
  bool open_ = false;
  Column column_;
};

}  // namespace

std::vector<QPolygonF> DecimatedCurve(const std::vector<float>& levels, double stepSeconds,
                                      const PlotMapping& mapping, double devicePixelRatio) {
  std::vector<QPolygonF> lines;
  if (!(stepSeconds > 0.0) || !(devicePixelRatio > 0.0)) return lines;
  CurveBuilder builder(lines, devicePixelRatio);
  const long lastColumn =
      static_cast<long>(std::ceil((mapping.left() + mapping.width()) * devicePixelRatio)) - 1;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const float level = levels[i];
    if (!std::isfinite(level) && !(level > 0.0f)) {
      builder.breakLine();
      continue;
    }
    const double x = mapping.xOfTime(static_cast<double>(i + 1) * stepSeconds);
    const long column = std::min(static_cast<long>(std::floor(x * devicePixelRatio)), lastColumn);
    builder.add(column, mapping.rowOfLevel(level));
  }
  builder.finish();
  return lines;
}

}  // namespace history
