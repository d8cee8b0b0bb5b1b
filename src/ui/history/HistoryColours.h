// The history graph's colours, on the waveform's black: the short-term curve in the
// waveform's lime, the integrated line in the aqua of the integrated value, the loudness
// range band a dark shade of that aqua; a delivery specification's tolerance band a dark shade of
// the target's orange, its peak ceiling red, and the stretches above its limits a dark red.
#pragma once

#include <QColor>

namespace history::colours {

inline const QColor kBackground(0, 0, 0);
inline const QColor kGrid(48, 48, 48);
inline const QColor kAxisText(192, 192, 192);
inline const QColor kRangeBand(0, 56, 56);
inline const QColor kMomentary(64, 128, 255);
inline const QColor kShortTerm(0, 255, 0);
inline const QColor kIntegrated(0, 255, 255);
inline const QColor kTarget(255, 160, 0);
inline const QColor kPlayLine(255, 255, 255);
inline const QColor kPointerLine(128, 128, 128);
inline const QColor kReason(192, 192, 192);
inline const QColor kToleranceBand(72, 44, 0);
inline const QColor kCeiling(255, 64, 64);
inline const QColor kMarked(80, 0, 24);
inline const QColor kPass(0, 255, 0);
inline const QColor kFail(255, 64, 64);
// Exploring the history: the true-peak curve (its ceiling is kCeiling), the span being dragged out
// to zoom to, the overview's shade over what the zoomed graph leaves out and its frame round what
// it shows, the distribution's bars.
inline const QColor kTruePeak(255, 96, 192);
inline const QColor kZoomSelection(255, 255, 255, 48);
inline const QColor kOverviewShade(0, 0, 0, 160);
inline const QColor kOverviewFrame(255, 255, 255);
inline const QColor kDistribution(0, 160, 0);

}  // namespace history::colours
