// Which stretch of the history the graph shows: the whole, or a zoomed span inside it that
// the user narrows, widens and scrolls. Plain numbers, no Qt. The whole may grow (a live
// measurement): a zoomed span stays where it is, unless it reached the end, which it then
// follows. UI thread (the graph owns one).
#pragma once

#include <optional>

#include "ui/history/HistoryDrawing.h"

namespace history {

class ViewSpan {
 public:
  // The narrowest span a zoom shows, seconds: ten steps of the history.
  static constexpr double kNarrowestSeconds = 1.0;

  // The whole history's span (from 0). A zoomed span is kept inside it.
  void setWhole(TimeSpan whole);
  TimeSpan whole() const { return whole_; }
  // The span shown: the zoomed one, or the whole.
  TimeSpan shown() const { return zoomed_.value_or(whole_); }
  // Empty when the whole is shown.
  const std::optional<TimeSpan>& zoomed() const { return zoomed_; }
  bool isZoomed() const { return zoomed_.has_value(); }

  // Shows from .. to (either order), widened about its middle to kNarrowestSeconds and moved
  // inside the whole; a span that covers the whole shows the whole.
  void zoomTo(double from, double to);
  // Narrows (factor < 1) or widens (factor > 1) the span shown, keeping the time at anchor
  // where it is on the screen.
  void zoomBy(double factor, double anchorSeconds);
  // Moves the span shown, its width kept, so that it starts at from (kept inside the whole).
  void scrollTo(double from);
  // Moves it so that seconds lies in its middle (or as near as the whole allows).
  void centreOn(double seconds);
  void showWhole() { zoomed_.reset(); }

 private:
  TimeSpan whole_;
  std::optional<TimeSpan> zoomed_;
};

}  // namespace history
