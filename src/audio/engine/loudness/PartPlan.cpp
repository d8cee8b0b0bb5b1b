#include "PartPlan.h"

#include <algorithm>
#include <new>
#include <utility>

namespace engine {

namespace {

// Another decoder of the channel's open file (never of its name, which a save by rename may
// have given to another file), when it gives the channel's frames; on a pool worker, while
// the channel reads on another thread.
std::unique_ptr<Decoder> secondDecoder(const Channel& channel) {
  DecoderOpenResult opened = channel.reopen();
  if (opened.decoder == nullptr) return nullptr;
  const AudioFormat& format = opened.decoder->format();
  // The file may have been written to since the channel opened it (the measurement then
  // fails as changed, but the part must not run past the channel's end meanwhile).
  if (format.sampleRate != channel.format().sampleRate ||
      format.channels != channel.format().channels ||
      opened.decoder->lengthFrames() != channel.lengthFrames()) {
    return nullptr;
  }
  return std::move(opened.decoder);
}

// A pool task: measures part i on this worker, if it is still waiting and the measurement
// allows another worker.
void measureIfWaiting(const std::shared_ptr<PartPlan>& plan, std::size_t i) {
  PlannedPart* planned = nullptr;
  {
    std::lock_guard lock(plan->mutex);
    if (plan->closed || plan->parts[i].state != PartState::Waiting ||
        plan->workersMeasuring >= plan->workersAllowed) {
      return;  // the channel reads it itself
    }
    planned = &plan->parts[i];
    planned->state = PartState::Taken;
    ++plan->workersMeasuring;
  }
  std::unique_ptr<LaterPart> made = makePart(*plan, planned->span, planned->meterStart);
  LaterPart* part = made.get();
  {
    std::lock_guard lock(plan->mutex);
    planned->part = std::move(made);
    if (part != nullptr && plan->closed) part->stop();
  }
  if (part != nullptr) part->run();
  std::lock_guard lock(plan->mutex);
  planned->ended = true;
  --plan->workersMeasuring;
  plan->partEnded.notify_all();
}

}  // namespace

std::unique_ptr<LaterPart> makePart(const PartPlan& plan, const LaterPart::Span& span,
                                    std::int64_t meterStart) {
  try {
    auto meter = LoudnessMeter::create(plan.format, plan.meterParts);
    if (meter == nullptr) return nullptr;
    meter->startAt(meterStart);
    const Channel* channel = plan.channel;
    return std::make_unique<LaterPart>([channel] { return secondDecoder(*channel); },
                                       std::move(meter), span, plan.format.sampleRate);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the part ends unmade: the channel reads it
  }
}

std::int64_t restSplitPoint(const RestSplit& split) {
  // The worker goes on from claimed to the split; the channel's thread warms a decoder up and
  // measures from the split to the end. Both take as long where the two stretches plus the
  // warm-up are shared evenly.
  const std::int64_t even = (split.claimed + split.end + split.warmUp) / 2;
  const std::int64_t at = split.start + (even - split.start) / split.step * split.step;
  if (even <= split.start || split.end - at < split.shortestRest) return 0;
  if (at - split.checked < std::max(split.start, split.claimed)) return 0;
  return at;
}

// Frames measured so far by the workers on parts from index `from` on.
std::int64_t framesDoneFrom(PartPlan& plan, std::size_t from) {
  std::lock_guard lock(plan.mutex);
  std::int64_t done = 0;
  for (std::size_t i = from; i < plan.parts.size(); ++i) {
    if (plan.parts[i].part != nullptr) done += plan.parts[i].part->framesDone();
  }
  return done;
}

// Offers the later parts to the pool, the last first: idle workers take them from the far
// end while the channel reads from the near one. Parts that cannot be offered (no memory)
// stay waiting, for the channel.
void offerParts(pool::TaskPool& workers, const std::shared_ptr<PartPlan>& plan) {
  for (std::size_t i = plan->parts.size(); i-- > 0;) {
    try {
      workers.submit([plan, i] { measureIfWaiting(plan, i); });
    } catch (const std::bad_alloc&) {
      return;
    }
  }
}

// Takes part i for the channel if no worker has: true when the channel is to read it.
bool takeForChannel(PartPlan& plan, std::size_t i) {
  std::lock_guard lock(plan.mutex);
  if (plan.parts[i].state != PartState::Waiting) return false;
  plan.parts[i].state = PartState::ReadByChannel;
  return true;
}

PlanCloser::~PlanCloser() {
  std::unique_lock lock(plan_.mutex);
  plan_.closed = true;
  for (PlannedPart& planned : plan_.parts) {
    if (planned.part != nullptr && !planned.ended) planned.part->stop();
  }
  plan_.partEnded.wait(lock, [this] { return plan_.workersMeasuring == 0; });
}

}  // namespace engine
