/*
 * Holds an optional zoomed span within the whole. Zooming never stores a span narrower than
 * kNarrowestSeconds or as wide as the whole: reaching the whole's width drops the zoom instead.
 * That also keeps the clamp bounds in order, since whole_.to less the width cannot fall below
 * whole_.from.
 */
#include "ui/history/ViewSpan.h"

#include <algorithm>
#include <cmath>

namespace history {

void ViewSpan::setWhole(TimeSpan whole) {
  // Must be judged against the old whole, before it is replaced. When 0 to 60 grows to 0 to 61, a
  // zoom of 50 to 60 moves to 51 to 61, while 20 to 30 stays.
  const bool followsEnd = zoomed_ && zoomed_->to >= whole_.to;
  whole_ = whole;
  if (!zoomed_) return;
  const double width = zoomed_->to - zoomed_->from;
  if (followsEnd) {
    zoomTo(whole_.to - width, whole_.to);
  } else {
    zoomTo(zoomed_->from, zoomed_->to);
  }
}

void ViewSpan::zoomTo(double from, double to) {
  if (!std::isfinite(from) || !std::isfinite(to)) return;
  if (to < from) std::swap(from, to);
  const double wholeWidth = whole_.to - whole_.from;
  double width = std::max(to - from, kNarrowestSeconds);
  if (width >= wholeWidth) {
    zoomed_.reset();
    return;
  }
  // Widening is even about the middle: 10 to 10.4 becomes 9.7 to 10.7, then is shifted if it
  // sticks out of the whole.
  const double middle = (from + to) / 2.0;
  from = std::clamp(middle - width / 2.0, whole_.from, whole_.to - width);
  zoomed_ = TimeSpan{from, from + width};
}

void ViewSpan::zoomBy(double factor, double anchorSeconds) {
  if (!(factor > 0.0) || !std::isfinite(anchorSeconds)) return;
  const TimeSpan span = shown();
  const double width = span.to - span.from;
  if (!(width > 0.0)) return;
  const double anchor = std::clamp(anchorSeconds, span.from, span.to);
  const double share = (anchor - span.from) / width;  // where the anchor lies, 0 to 1
  const double newWidth = std::max(width * factor, kNarrowestSeconds);
  const double wholeWidth = whole_.to - whole_.from;
  if (newWidth >= wholeWidth) {
    zoomed_.reset();
    return;
  }
  // With 20 to 40 shown, anchor 25 and factor 0.5, share is 0.25 and the new span 22.5 to 32.5,
  // the anchor still a quarter of the way in.
  const double from = std::clamp(anchor - share * newWidth, whole_.from, whole_.to - newWidth);
  zoomed_ = TimeSpan{from, from + newWidth};
}

void ViewSpan::scrollTo(double from) {
  if (!zoomed_ || !std::isfinite(from)) return;
  const double width = zoomed_->to - zoomed_->from;
  from = std::clamp(from, whole_.from, whole_.to - width);
  zoomed_ = TimeSpan{from, from + width};
}

void ViewSpan::centreOn(double seconds) {
  if (!zoomed_) return;
  scrollTo(seconds - (zoomed_->to - zoomed_->from) / 2.0);
}

}  // namespace history
