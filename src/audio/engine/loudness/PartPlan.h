// The later parts of one measurement in parts (MeasureToEnd): who measures each, a pool
// worker that took it while idle or the channel reading on into it, and what a worker made of
// it. The plan is shared by the thread reading the channel and the pool tasks that offer the
// parts; a task may outlive the measurement, and then finds the plan closed.
//
// Threads: everything below PartPlan::mutex is guarded by it. channel, format and meterParts
// are set before any part is offered; channel is used only by a worker that took a part, and
// the reader waits for every such worker before it returns (PlanCloser). A part's LaterPart
// is made and run by the worker that took it; the reader may end it early while it runs
// (LaterPart::endAt, to measure its rest on the reader's own thread) and uses its results once
// `ended` is set.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "LaterPart.h"
#include "LoudnessMeter.h"
#include "audio/engine/Channel.h"
#include "pool/TaskPool.h"

namespace engine {

// Who measures a later part: nobody yet, a pool worker that took it, or the channel reading
// on into it (also the mark of a part given up when the measurement ends early).
enum class PartState { Waiting, Taken, ReadByChannel };

struct PlannedPart {
  LaterPart::Span span;
  std::int64_t meterStart = 0;  // the meter's frame count at span.start
  // Guarded by the plan's mutex:
  PartState state = PartState::Waiting;
  std::unique_ptr<LaterPart> part;  // made by the worker that took it; null when it could not
  bool ended = false;               // taken, and the worker is done with it
};

// The later parts of one measurement (see above).
struct PartPlan {
  const Channel* channel = nullptr;
  AudioFormat format;
  LoudnessParts meterParts;
  unsigned workersAllowed = 0;  // at most this many parts measured by workers at once

  std::mutex mutex;
  std::condition_variable partEnded;
  std::deque<PlannedPart> parts;  // the file's second part first
  unsigned workersMeasuring = 0;
  bool closed = false;  // nothing more is taken; taken parts are stopped
};

// A part of plan to be measured over span (decoder frames), its meter placed at meterStart:
// what a worker that takes a part runs. Null when no meter or no memory could be had.
std::unique_ptr<LaterPart> makePart(const PartPlan& plan, const LaterPart::Span& span,
                                    std::int64_t meterStart);

// Where a part that a worker is measuring when the channel's reading comes to it is split,
// so that the channel's thread measures the rest beside the worker instead of waiting for it.
// All in decoder frames.
struct RestSplit {
  std::int64_t start = 0;         // the part's start
  std::int64_t end = 0;           // its end
  std::int64_t claimed = 0;       // how far the worker's reading has claimed
  std::int64_t warmUp = 0;        // a later part's warm-up, which the rest needs before it
  std::int64_t step = 1;          // the meter's step: the rest starts a whole number of them on
  std::int64_t checked = 0;       // the frames compared at a join, all still ahead of the worker
  std::int64_t shortestRest = 0;  // a rest any shorter is not worth its decoder
};
// The frame to split at, on the step grid from start, where the worker and the channel's
// thread would end about together; 0 when no split pays or none is possible.
std::int64_t restSplitPoint(const RestSplit& split);

// Frames measured so far by the workers on parts from index `from` on.
std::int64_t framesDoneFrom(PartPlan& plan, std::size_t from);

// Offers the later parts to the pool, the last first: idle workers take them from the far
// end while the channel reads from the near one. Parts that cannot be offered (no memory)
// stay waiting, for the channel.
void offerParts(pool::TaskPool& workers, const std::shared_ptr<PartPlan>& plan);

// Takes part i for the channel if no worker has: true when the channel is to read it.
bool takeForChannel(PartPlan& plan, std::size_t i);

// On every way out of the reading: no part is taken any more, the parts still measured are
// stopped, and the reader waits until no worker uses the channel.
class PlanCloser {
 public:
  explicit PlanCloser(PartPlan& plan) : plan_(plan) {}
  ~PlanCloser();
  PlanCloser(const PlanCloser&) = delete;
  PlanCloser& operator=(const PlanCloser&) = delete;

 private:
  PartPlan& plan_;
};

}  // namespace engine
