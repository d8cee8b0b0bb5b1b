// --tag over a run: each measured file's tags written beside the measuring, a few files at a
// time, and every result handed on in input order once its tags are done; with --skip-tagged,
// the files already tagged left out of the measuring and reported in their places.
//
// Threads: the run's main thread calls every method and receives every result; each file's
// tags are written on a thread of its own (std::async), which owns only that file and reads
// nothing of the run but its request and the settings (copied).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "InputList.h"
#include "MeasureFile.h"
#include "TagOptions.h"

namespace analyse {

class TagRun {
 public:
  using Deliver = std::function<void(const std::string& path, const FileMeasurement& result)>;

  // referenceLufs: what the gains lead to (--reference); jobs: the files measured at a time,
  // of which twice as many are tagged at a time (a file's tagging waits on the disk, its copy
  // written through to it, as much as it decodes); deliver receives the results in order.
  TagRun(const TagChoice& choice, double referenceLufs, unsigned jobs, Deliver deliver);
  ~TagRun();  // waits for the tags being written (a file in hand is finished, never cut)
  TagRun(const TagRun&) = delete;
  TagRun& operator=(const TagRun&) = delete;

  // Before measuring: notes the identity of every input (what says a file was not changed
  // between its measuring and its tagging) and, with --skip-tagged, leaves out the files
  // already tagged; their walked folders join foldersWithDone (they hold audio). albumOf:
  // each input's album with --album (AlbumPlan), empty without: an album is left out only when
  // every track of it carries complete tags, the album's included. Returns the inputs to
  // measure.
  std::vector<Input> prepare(std::vector<Input> inputs, std::set<std::string>& foldersWithDone,
                             const std::vector<std::optional<std::size_t>>& albumOf);

  // The result of the next input at path, in input order (a file a walk passed over may be
  // missing): its tags are written when it was measured (the album's too once its album
  // values are set), then it is handed on in its turn, after the files left out before it.
  void fileResult(const std::string& path, const FileMeasurement& result);
  // Something else to write in its turn (an album's line, a folder without audio).
  void inTurn(std::function<void()> write);

  // After the last result: waits for every file's tags and hands the rest on; the files left
  // out come too unless the run was stopped.
  void finish(bool stopped);

 private:
  struct Pending {
    std::string path;
    FileMeasurement result;
    std::future<tags::TagOutcome> outcome;  // valid while the file's tags are being written
    std::function<void()> write;            // set for what is no file's result
  };
  // An input to measure: where it stands among all the inputs, and its identity.
  struct Measured {
    std::size_t position;
    std::optional<tags::FileIdentity> identity;
  };
  void handOverLeftOutBefore(std::size_t position);
  void handOverReady(bool waitForAll);
  std::size_t writing() const;

  TagChoice choice_;
  unsigned jobs_;
  Deliver deliver_;
  // The inputs to measure by path, in order (a path given twice has two).
  std::map<std::string, std::deque<Measured>> measured_;
  struct LeftOut {
    std::size_t position;
    std::string path;
    FileMeasurement result;
  };
  std::deque<LeftOut> leftOut_;  // --skip-tagged's, in order
  std::deque<Pending> pending_;
};

}  // namespace analyse
