#include "ui/history/DistributionStrip.h"

#include <QPainter>
#include <cmath>

#include "ui/history/HistoryColours.h"

namespace history {

DistributionStrip::DistributionStrip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DistributionStrip"));
  setFixedWidth(kWidth);
  setAttribute(Qt::WA_OpaquePaintEvent);
  QFont small = font();
  small.setPixelSize(HistoryDrawing::kFontPixels);
  setFont(small);
}

void DistributionStrip::setDistribution(LoudnessDistribution distribution, LevelRange levels) {
  distribution_ = std::move(distribution);
  levels_ = levels;
  update();
}

PlotMapping DistributionStrip::mapping() const {
  return {0,       HistoryDrawing::kTopMargin,
          width(), height() - HistoryDrawing::kTopMargin - HistoryDrawing::kBottomMargin,
          1.0,     levels_};
}

void DistributionStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), colours::kBackground);
  painter.setPen(colours::kAxisText);
  painter.drawText(QRect(kBarsLeft, 0, width() - kBarsLeft, HistoryDrawing::kTopMargin),
                   Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Short-term"));
  if (distribution_.largest == 0) return;
  const PlotMapping plot = mapping();
  const int longest = width() - kBarsLeft - kBarsRight;
  for (std::size_t k = 0; k < distribution_.counts.size(); ++k) {
    const std::size_t count = distribution_.counts[k];
    if (count == 0) continue;
    const double low = distribution_.lowestBin + static_cast<double>(k) * distribution_.binLu;
    // The bin's rows: from its upper edge's row down to the row above its lower edge's, so
    // that two bins never share a row.
    const int top = plot.rowOfLevel(low + distribution_.binLu);
    const int bottom = std::max(top, plot.rowOfLevel(low) - 1);
    const int length = std::max(
        1, static_cast<int>(std::lround(static_cast<double>(longest) * static_cast<double>(count) /
                                        static_cast<double>(distribution_.largest))));
    painter.fillRect(kBarsLeft, top, length, bottom - top + 1, colours::kDistribution);
  }
}

}  // namespace history
