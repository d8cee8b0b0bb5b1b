// A source's tags carried into a new file made of its audio (a normalised copy): its text tags
// (title, artist, album, track and disc numbers, date, genre, comments, lyrics, MusicBrainz
// identifiers, any custom tag), read through TagLib's common names from whatever the source
// keeps them in (Vorbis comments, ID3v2, MP4 atoms, APE, ASF; from a container TagLib does
// not read, such as Matroska, the text FFmpeg reads: FfmpegTags.h), and its pictures (cover art),
// from FLAC's picture blocks, Ogg's METADATA_BLOCK_PICTURE, ID3v2's APIC frames, MP4's covr
// atom, APE's and ASF's cover items. Never carried: the tags that describe the source's own
// level or coding and would be wrong for the copy (sourceOnlyTag below). The copy holds them
// where its format keeps them: FLAC in Vorbis comments and picture blocks; WAV in an ID3v2.4
// chunk (text, any custom tag as TXXX, pictures as APIC) and no LIST INFO chunk, beside which
// FFmpeg reads no ID3 chunk; a re-encoded MP3 in ID3v2.4, M4A in its atoms (covr for JPEG, PNG,
// BMP and GIF pictures), Ogg Vorbis and Opus in Vorbis comments with METADATA_BLOCK_PICTURE.
// Any thread, one copy per call (TagLib keeps no state between files).
#pragma once

#include <string>
#include <string_view>

#include "TagFile.h"

namespace tags {

// Whether a tag of this name (any case; an ID3v2 comment's "COMMENT:" prefix passed over)
// describes the source alone: its loudness and the gain to apply to it (REPLAYGAIN_*, R128_*,
// MP3GAIN_*, iTunNORM), its encoder's gapless padding (iTunSMPB) and the encoder that made it
// (ENCODER, ENCODING).
bool sourceOnlyTag(std::string_view name);

// Reads source's tags and writes them into the copy open as copyFd (for reading and writing;
// it stays open, its offset moved), of format copy (Flac, Wav, Mp3, Mp4, OggVorbis, OggOpus),
// replacing the text tags it has. A source TagLib cannot read, or one with no tags, leaves the
// copy as it is: true. False with error set when the copy cannot be read or written as copy.
bool carryTags(const std::string& source, int copyFd, Container copy, std::string& error);

}  // namespace tags
