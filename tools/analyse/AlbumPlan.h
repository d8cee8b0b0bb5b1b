// Which album each input belongs to, and the inputs put in album order: --album groups files
// into albums by folder or by their album tags, and an album's tracks are measured and
// reported together. The batch hands results over in input order, so an album is complete
// when its last track's result is: the plan makes every album's tracks contiguous, in the
// place of its first track, each album's tracks in their own order. Used from the run's main
// thread, before the measuring starts.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "InputList.h"
#include "Options.h"

namespace analyse {

// What names an album: its folder, or its album artist and album tags.
struct AlbumName {
  std::string album;        // the folder (as the paths give it), or the album tag
  std::string albumArtist;  // by tag: the album artist tag, else the artist; empty by folder
  bool operator==(const AlbumName&) const = default;
  bool operator<(const AlbumName& other) const {
    return album != other.album ? album < other.album : albumArtist < other.albumArtist;
  }
};

struct AlbumPlan {
  std::vector<AlbumName> albums;
  // One per input, in the inputs' new order: the index in albums, or none for an input in no
  // album (a failure known before measuring; by tag, a file without an album tag).
  std::vector<std::optional<std::size_t>> albumOf;

  // True when the input at index is the last of its album.
  bool endsAlbum(std::size_t index) const;
};

// The album of one input: by folder, the folder its path names (lexically: "a//b.flac" and
// "a/./c.flac" are both in "a"); by tag, the album artist (else artist) and album tags,
// read with TagLib. None for a known failure, or by tag for a file without an album tag.
std::optional<AlbumName> albumNameOf(const Input& input, AlbumGrouping by);

// Reorders inputs into albums (see above) and says which album each is in. isDone, when
// given (--skip-done), tells the inputs an earlier run measured: an album all of whose tracks
// are done is left out, one with any track still to do is measured whole, and an input in no
// album is left out when it is done. Inputs left out are removed from inputs and, when they
// came from a folder walk, that folder is added to foldersWithDone.
AlbumPlan planAlbums(std::vector<Input>& inputs, AlbumGrouping by,
                     const std::function<bool(const Input&)>& isDone = {},
                     std::vector<std::string>* foldersWithDone = nullptr);

}  // namespace analyse
