// The normalised copies of a run written several at a time (--normalise): the results the
// batch hands over, in input order, wait here while workers write and measure their copies
// (NormaliseRun::apply), and come out again in the same order, an album's own result after its
// tracks, as soon as everything before them is done. So the copies keep every processor busy
// and the output is the same, byte for byte, whatever the number of workers.
//
// Threads: the run's main thread adds entries, takes the ready ones and waits at the end; the
// workers own the entry they are copying. The entries, their states and the counts live behind
// one mutex.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AlbumRun.h"
#include "MeasureFile.h"
#include "NormaliseRun.h"

namespace analyse {

class CopyQueue {
 public:
  using FileSink = std::function<void(const std::string& path, const FileMeasurement&)>;
  using AlbumSink = std::function<void(const AlbumResult&)>;

  // workers threads, started at once; they share normalise's write(), which is safe to.
  CopyQueue(const NormaliseRun& normalise, unsigned workers);
  // Stops the workers (a copy being written stops at its next block) and joins them.
  ~CopyQueue();
  CopyQueue(const CopyQueue&) = delete;
  CopyQueue& operator=(const CopyQueue&) = delete;

  // A file's result and its copy's plan (NormaliseRun::plan); ready as it is when the plan has
  // nothing to write.
  void addFile(std::string path, FileMeasurement result, NormaliseRun::Plan plan);
  // An album's own result, ready once the files before it are.
  void addAlbum(AlbumResult album);

  // Hands every entry that is ready, with all before it, to the sinks, in order.
  void takeReady(const FileSink& onFile, const AlbumSink& onAlbum);
  // Waits for every copy, calling onWait at least every tick with the copies done and their
  // number so far, then takes the rest.
  void finish(const FileSink& onFile, const AlbumSink& onAlbum,
              const std::function<void(std::size_t done, std::size_t total)>& onWait);

 private:
  struct Entry {
    enum class State { Waiting, Copying, Ready };
    State state = State::Ready;
    bool isAlbum = false;
    std::string path;
    FileMeasurement result;
    AlbumResult album;
    NormaliseRun::Plan plan;
  };

  void work();

  const NormaliseRun& normalise_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> entries_;    // guarded by mutex_; a worker keeps a reference to its own
  std::size_t copiesAdded_ = 0;  // guarded by mutex_
  std::size_t copiesDone_ = 0;   // guarded by mutex_
  bool stopping_ = false;        // guarded by mutex_
  std::vector<std::thread> workers_;
};

}  // namespace analyse
