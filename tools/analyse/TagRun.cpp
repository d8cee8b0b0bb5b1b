#include "TagRun.h"

#include <cmath>
#include <csignal>
#include <set>
#include <utility>

#include "StopSignals.h"
#include "tags/PendingCopies.h"

namespace analyse {

namespace {

using Status = tags::TagOutcome::Status;

// The measured levels as the tags take them: the add-on's integrated LUFS, and its sample
// and true peaks, which it gives linear.
tags::TagLevels levelsOf(const FileMeasurement& result) {
  return {result.levels[0], result.levels[4], result.levels[5]};
}

// The album's, whose peaks come in dB.
tags::TagLevels levelsOf(const FileMeasurement::AlbumValues& album) {
  const auto linear = [](float db) { return std::pow(10.0, db / 20.0); };
  return {album.integratedLufs, linear(album.samplePeakDbfs), linear(album.truePeakDbtp)};
}

tags::TagOutcome failedOutcome(std::string reason) {
  tags::TagOutcome outcome;
  outcome.status = Status::Failed;
  outcome.reason = std::move(reason);
  return outcome;
}

// Whether the file carries complete tags; nullopt when they cannot be read (it is measured
// then, and its tagging reports why).
std::optional<tags::TagOutcome> alreadyTagged(const std::string& path, bool album,
                                              const TagChoice& choice) {
  std::string error;
  const auto contents = tags::readLoudnessTags(path, error);
  if (!contents ||
      !tags::carriesCompleteTags(contents->container, contents->present, album, choice.settings)) {
    return std::nullopt;
  }
  tags::TagOutcome outcome;
  outcome.status = Status::Skipped;
  outcome.reason = "already tagged";
  outcome.container = contents->container;
  outcome.present = contents->present;
  return outcome;
}

}  // namespace

TagRun::TagRun(const TagChoice& choice, double referenceLufs, unsigned jobs, Deliver deliver)
    : choice_(choice), jobs_(2 * (jobs == 0 ? 1 : jobs)), deliver_(std::move(deliver)) {
  choice_.settings.referenceLufs = referenceLufs;
  choice_.settings.program = std::string("vellacor-analyse ") + VELLACOR_VERSION;
  // A file size limit (ulimit -f) must fail a write, not end the program with a copy left.
  std::signal(SIGXFSZ, SIG_IGN);
  // A second Ctrl-C ends the run at once: the copies being written go with it.
  onImmediateStop(&tags::removeAllPendingCopies);
}

TagRun::~TagRun() {
  for (Pending& pending : pending_) {
    if (pending.outcome.valid()) pending.outcome.wait();
  }
}

std::vector<Input> TagRun::prepare(std::vector<Input> inputs,
                                   std::set<std::string>& foldersWithDone,
                                   const std::vector<std::optional<std::size_t>>& albumOf) {
  const auto albumAt = [&albumOf](std::size_t position) {
    return position < albumOf.size() ? albumOf[position] : std::nullopt;
  };
  std::vector<std::optional<tags::TagOutcome>> tagged(inputs.size());
  if (choice_.skipTagged) {
    // A new track in an album, or one whose tags are not complete, has the whole album
    // measured and tagged again: its album values change with it.
    std::set<std::size_t> albumsToTag;
    for (std::size_t position = 0; position < inputs.size(); ++position) {
      if (inputs[position].failure.empty()) {
        tagged[position] =
            alreadyTagged(inputs[position].path, albumAt(position).has_value(), choice_);
      }
      if (!tagged[position] && albumAt(position)) albumsToTag.insert(*albumAt(position));
    }
    for (std::size_t position = 0; position < inputs.size(); ++position) {
      if (albumAt(position) && albumsToTag.count(*albumAt(position))) tagged[position].reset();
    }
  }
  std::vector<Input> measured;
  // The files measured, by device and inode: a file named twice (two globs, a folder and a
  // file in it, a link) is tagged once, for a second write beside the first would find the
  // file changed under it and fail. An album's track is kept: its album counts it.
  std::set<std::pair<dev_t, ino_t>> files;
  for (std::size_t position = 0; position < inputs.size(); ++position) {
    Input& input = inputs[position];
    if (tagged[position]) {
      if (!input.walkedFrom.empty()) foldersWithDone.insert(input.walkedFrom);
      FileMeasurement skipped;
      skipped.tags = std::move(*tagged[position]);
      leftOut_.push_back({position, input.path, std::move(skipped)});
      continue;
    }
    std::string error;
    const std::optional<tags::FileIdentity> identity = tags::identityOf(input.path, error);
    if (identity && input.failure.empty() && !albumAt(position) &&
        !files.insert({identity->device, identity->inode}).second) {
      if (!input.walkedFrom.empty()) foldersWithDone.insert(input.walkedFrom);
      FileMeasurement again;
      again.tags.emplace();
      again.tags->status = Status::Skipped;
      again.tags->reason = "the same file as an earlier input, tagged there";
      leftOut_.push_back({position, input.path, std::move(again)});
      continue;
    }
    measured_[input.path].push_back({position, identity});
    measured.push_back(std::move(input));
  }
  return measured;
}

void TagRun::fileResult(const std::string& path, const FileMeasurement& result) {
  std::optional<tags::FileIdentity> identity;
  if (auto found = measured_.find(path); found != measured_.end() && !found->second.empty()) {
    handOverLeftOutBefore(found->second.front().position);
    identity = found->second.front().identity;
    found->second.pop_front();
  }
  Pending pending{path, result, {}, {}};
  if (result.measured) {
    if (!identity) {
      pending.result.tags = failedOutcome("the file could not be looked at before it was measured");
    } else {
      tags::TagRequest request{path, *identity, levelsOf(result), std::nullopt};
      if (result.album && std::isfinite(result.album->integratedLufs)) {
        request.album = levelsOf(*result.album);
      }
      pending.outcome = std::async(std::launch::async, [request, settings = choice_.settings] {
        if (stopSignal() != 0) {
          tags::TagOutcome stopped;
          stopped.status = Status::Skipped;
          stopped.stopped = true;
          stopped.reason = "the run was stopped before this file's tags were written";
          return stopped;
        }
        return tags::tagFile(request, settings);
      });
    }
  }
  pending_.push_back(std::move(pending));
  while (writing() >= jobs_) {
    pending_.front().outcome.wait();
    handOverReady(false);
  }
  handOverReady(false);
}

void TagRun::inTurn(std::function<void()> write) {
  pending_.push_back({{}, {}, {}, std::move(write)});
  handOverReady(false);
}

void TagRun::finish(bool stopped) {
  if (!stopped) handOverLeftOutBefore(static_cast<std::size_t>(-1));
  handOverReady(true);
}

void TagRun::handOverLeftOutBefore(std::size_t position) {
  while (!leftOut_.empty() && leftOut_.front().position < position) {
    pending_.push_back({leftOut_.front().path, std::move(leftOut_.front().result), {}, {}});
    leftOut_.pop_front();
  }
}

void TagRun::handOverReady(bool waitForAll) {
  while (!pending_.empty()) {
    Pending& front = pending_.front();
    if (front.outcome.valid()) {
      if (!waitForAll &&
          front.outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return;
      }
      front.result.tags = front.outcome.get();
    }
    if (front.write)
      front.write();
    else
      deliver_(front.path, front.result);
    pending_.pop_front();
  }
}

std::size_t TagRun::writing() const {
  std::size_t count = 0;
  for (const Pending& pending : pending_) count += pending.outcome.valid() ? 1 : 0;
  return count;
}

}  // namespace analyse
