#include "CopyQueue.h"

#include <chrono>

namespace analyse {

namespace {

constexpr std::chrono::milliseconds kTick{100};

}  // namespace

CopyQueue::CopyQueue(const NormaliseRun& normalise, unsigned workers) : normalise_(normalise) {
  for (unsigned i = 0; i < std::max(1u, workers); ++i) workers_.emplace_back([this] { work(); });
}

CopyQueue::~CopyQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void CopyQueue::addFile(std::string path, FileMeasurement result, NormaliseRun::Plan plan) {
  {
    std::lock_guard lock(mutex_);
    Entry& entry = entries_.emplace_back();
    entry.path = std::move(path);
    entry.result = std::move(result);
    if (plan.write) {
      entry.state = Entry::State::Waiting;
      ++copiesAdded_;
    }
    entry.plan = std::move(plan);
  }
  changed_.notify_all();
}

void CopyQueue::addAlbum(AlbumResult album) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_.emplace_back();
  entry.isAlbum = true;
  entry.album = std::move(album);
}

void CopyQueue::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Entry* next = nullptr;
    for (Entry& entry : entries_) {
      if (entry.state == Entry::State::Waiting) {
        next = &entry;
        break;
      }
    }
    if (next == nullptr) {
      if (stopping_) return;
      changed_.wait(lock);
      continue;
    }
    next->state = Entry::State::Copying;
    lock.unlock();
    // Entries are only removed once ready, so this one stays where it is meanwhile.
    normalise_.write(next->plan, next->result);
    lock.lock();
    next->state = Entry::State::Ready;
    ++copiesDone_;
    changed_.notify_all();
  }
}

void CopyQueue::takeReady(const FileSink& onFile, const AlbumSink& onAlbum) {
  for (;;) {
    Entry entry;
    {
      std::lock_guard lock(mutex_);
      if (entries_.empty() || entries_.front().state != Entry::State::Ready) return;
      entry = std::move(entries_.front());
      entries_.pop_front();
    }
    // Handed over without the lock: writing may be slow, and the workers go on.
    if (entry.isAlbum) {
      onAlbum(entry.album);
    } else {
      onFile(entry.path, entry.result);
    }
  }
}

void CopyQueue::finish(const FileSink& onFile, const AlbumSink& onAlbum,
                       const std::function<void(std::size_t done, std::size_t total)>& onWait) {
  for (;;) {
    takeReady(onFile, onAlbum);
    std::unique_lock lock(mutex_);
    if (entries_.empty()) return;
    const std::size_t done = copiesDone_;
    const std::size_t total = copiesAdded_;
    lock.unlock();
    onWait(done, total);
    lock.lock();
    changed_.wait_for(lock, kTick);
  }
}

}  // namespace analyse
