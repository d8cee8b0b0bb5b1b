// Where the audio of a PCM stream lies in a WAV, RF64, Wave64 or AIFF file, read from the
// file's own chunks as FFmpeg's demuxers of these containers walk them, so that the bytes
// found are the very bytes their packets deliver: the data chunk's stated size, cut to what
// the file holds after the data's start (all of it for a WAV data size of 0 or 0xFFFFFFFF,
// which FFmpeg reads to the file's end). Nothing is found where the walk leaves that in
// doubt: no data chunk or more than one (the demuxers read a later one too), a data chunk
// followed by others from an odd offset (the demuxers look for more data from there, out of
// step with the chunks), big-endian RIFX, a video chunk (SMV0), too many chunks to walk.
// Part of the FFmpeg decoder's length (ContainerLength.cpp turns the bytes into frames).
//
// Threads: the caller's; reads the open file by offset only (SourceFile), so any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace engine {

class SourceFile;

enum class PcmContainer { Wav, Wave64, Aiff };  // Wav: RIFF and RF64

// Bytes of audio the demuxer of container reads from file, from the data's start; nothing
// when the chunks do not tell it for certain (see above).
std::optional<std::int64_t> pcmAudioBytes(const SourceFile& file, PcmContainer container);

}  // namespace engine
