#include "PlayBufferFeeder.h"

#include <pthread.h>

#include <cassert>
#include <chrono>

namespace engine {

namespace {
// A round every 10 ms: far inside the half second each buffer holds.
constexpr auto kRound = std::chrono::milliseconds(10);
// The feeder whose thread this is, if any.
thread_local PlayBufferFeeder* feedingHere = nullptr;
}  // namespace

bool PlayBufferFeeder::onFeederThread() { return feedingHere != nullptr; }

void PlayBufferFeeder::goRoundAgainFromItsThread() {
  assert(onFeederThread());
  std::lock_guard lock(feedingHere->mutex_);
  feedingHere->woken_ = true;
}

PlayBufferFeeder::PlayBufferFeeder(Mixer& mixer) : mixer_(mixer), thread_([this] { run(); }) {}

PlayBufferFeeder::~PlayBufferFeeder() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wakeUp_.notify_one();
  thread_.join();
}

void PlayBufferFeeder::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wakeUp_.notify_one();
}

void PlayBufferFeeder::run() {
  pthread_setname_np(pthread_self(), "vellacor-feed");
  feedingHere = this;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    woken_ = false;
    lock.unlock();
    for (const auto& voice : mixer_.voices()) {
      while (voice->playing && !voice->released && voice->decodeAhead()) {
      }
    }
    lock.lock();
    wakeUp_.wait_for(lock, kRound, [this] { return stop_ || woken_; });
  }
}

}  // namespace engine
