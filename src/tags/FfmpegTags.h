// The text tags of a file TagLib does not read (Matroska and WebM, CAF, Wave64, a raw AC-3 or
// DTS stream with an ID3 or APE tag, ...), as FFmpeg's demuxer reads them: the container's
// and its first audio stream's, under TagLib's common names (FFmpeg's "album_artist" as
// ALBUMARTIST, "track" as TRACKNUMBER, a Matroska tag's name as it is) so that they are
// written as TagLib's own would be (CarriedTags.h). Left out: what describes the container or
// the stream rather than the recording (MP4's brands, handler and creation time, Matroska's
// per-stream statistics, its DURATION). Any thread, one file per call.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tags {

// Each tag's name and text, the container's first; none when FFmpeg cannot open the file.
std::vector<std::pair<std::string, std::string>> ffmpegTextTags(const std::string& path);

}  // namespace tags
