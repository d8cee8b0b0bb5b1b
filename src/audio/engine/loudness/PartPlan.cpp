#include "PartPlan.h"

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
  std::unique_ptr<LaterPart> made;
  try {
    auto meter = LoudnessMeter::create(plan->format, plan->meterParts);
    if (meter != nullptr) {
      meter->startAt(planned->meterStart);
      const Channel* channel = plan->channel;
      made = std::make_unique<LaterPart>([channel] { return secondDecoder(*channel); },
                                         std::move(meter), planned->span);
    }
  } catch (const std::bad_alloc&) {
    made = nullptr;  // the part ends unmade: the channel reads it
  }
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
