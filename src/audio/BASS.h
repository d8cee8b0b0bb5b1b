// The audio library's interface: decoding, playback and level reading.
// Every call is safe from any thread, and from inside a sync procedure (BASS_Free there
// fails: see it). Handles are non-zero and never reused while the library lives. Byte positions
// count the channel's own sample format (4-byte float with BASS_SAMPLE_FLOAT, else 16-bit) times
// its channel count, at its own sample rate. Error codes are listed in the README.
#pragma once

#include <cstdint>

using DWORD = std::uint32_t;
using QWORD = std::uint64_t;
using BOOL = int;
using HSTREAM = DWORD;
using HMUSIC = DWORD;
using HSYNC = DWORD;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// The output rate in Hz: the device is opened at it, every channel is mixed at it, and a
// module loaded with BASS_MUSIC_OUTPUT_RATE is rendered at it. Output is stereo float.
constexpr DWORD BASS_OUTPUT_RATE = 48000;

// Sync procedure: runs on the library's decode-ahead thread (which reads the files of
// playing channels ahead of the mix), as soon as the channel's end has been decoded: up to
// half a second before it is heard. Never on the mixing thread, so a slow procedure delays
// no sound already decoded. data is 0. The procedure may call any function of the library:
// no lock its calls need is held. A position set, a play or a stop of the sync's own channel
// acts after the end's frames (a loop plays without a gap); on other channels these act at once.
using SYNCPROC = void(HSYNC sync, DWORD channel, DWORD data, void* user);

// Error codes of BASS_ErrorGetCode, per calling thread; 0 after a success.
constexpr int BASS_OK = 0;
constexpr int BASS_ERROR_FILEOPEN = 1;  // file not found or unreadable
constexpr int BASS_ERROR_FORMAT = 2;    // not an audio file, or unsupported
constexpr int BASS_ERROR_NOSTREAM = 3;  // the file holds no audio stream
constexpr int BASS_ERROR_HANDLE = 4;    // invalid or released handle
constexpr int BASS_ERROR_POSITION = 5;  // position out of range
constexpr int BASS_ERROR_ENDED = 6;     // the channel has ended
constexpr int BASS_ERROR_INIT = 7;      // BASS_Init has not been called
constexpr int BASS_ERROR_DEVICE = 8;    // no output device could be opened
constexpr int BASS_ERROR_MEMORY = 9;    // out of memory
constexpr int BASS_ERROR_ILLEGAL = 10;  // bad parameter, or a call the channel kind does not allow
constexpr int BASS_ERROR_ALREADY = 11;  // already initialised
constexpr int BASS_ERROR_UNKNOWN = -1;  // anything else
// The file was written to (its size or modification time changed) while it was read.
constexpr int BASS_ERROR_FILECHANGED = 12;

// Creation flags.
constexpr DWORD BASS_SAMPLE_FLOAT = 0x100;  // 32-bit float samples (else 16-bit)
// Decode only: read with BASS_ChannelGetData, never played.
constexpr DWORD BASS_STREAM_DECODE = 0x200000;
constexpr DWORD BASS_UNICODE = 0x80000000;  // the file name is UTF-16 (else UTF-8)
// An addition of ours, with BASS_STREAM_DECODE, for a channel that BASS_Loudness_Measure reads
// to its end: a long file's length may be counted beside that reading instead of at the open.
// The channel's frames and length are the same, and every call that needs the length (a
// length, a position set, a read, a level) waits for the count. A failure only the count
// finds fails BASS_ChannelGetLength and BASS_Loudness_Measure with the code the open would
// have given, and the channel ends where it stood.
constexpr DWORD BASS_STREAM_COUNT_BESIDE = 0x400000;
// Module flags the window passes. They change nothing here and are only given back by
// BASS_ChannelGetInfo: a module's length is always found at load, and its volume ramps and
// what a move does to playing notes are those of the module renderer (libopenmpt) as it is.
constexpr DWORD BASS_MUSIC_RAMP = 0x400;       // gentle volume ramping
constexpr DWORD BASS_MUSIC_POSRESET = 0x8000;  // notes stop on a position change
constexpr DWORD BASS_MUSIC_PRESCAN = 0x20000;  // length known at load

// BASS_Init flags.
constexpr DWORD BASS_DEVICE_DEFAULT_FLAGS = 0x100;  // the value the window passes; no effect here

// Rate argument of BASS_MusicLoad: 1 means the output rate (BASS_OUTPUT_RATE).
constexpr DWORD BASS_MUSIC_OUTPUT_RATE = 1;

// Position and length modes.
constexpr DWORD BASS_POS_BYTE = 0;  // byte positions

// BASS_ChannelIsActive results.
constexpr DWORD BASS_ACTIVE_STOPPED = 0;  // stopped, ended, or no such channel
constexpr DWORD BASS_ACTIVE_PLAYING = 1;  // playing, or a decoding channel with data left

// Sync types.
constexpr DWORD BASS_SYNC_END = 2;  // the channel reached its end
// Run when the end is decoded, before it is heard (see SYNCPROC); the only kind there is.
constexpr DWORD BASS_SYNC_MIXTIME = 0x40000000;

// Start the library on the default output device. Every argument is ignored: freq too,
// since the mixer, its clock and every position heard run at the one rate BASS_OUTPUT_RATE,
// fixed before any device opens (callers pass BASS_OUTPUT_RATE). Returns TRUE on success;
// FALSE with BASS_ERROR_ALREADY (started already), or BASS_ERROR_DEVICE (no device opened:
// the library still runs, playing in time on a silent clock).
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* window, const void* clsid);
// Release every channel, stop the output and join the mixing and decode-ahead threads.
// FALSE with BASS_ERROR_INIT (not started), or BASS_ERROR_ILLEGAL from inside a sync
// procedure: a thread cannot join itself, so the channels are released and silent but the
// output runs on until BASS_Free is called from elsewhere.
BOOL BASS_Free();
// Last error code of the calling thread, 0 if the last call succeeded.
int BASS_ErrorGetCode();

// Open a sampled-audio file (not from memory: mem must be 0; offset and length 0 = whole
// file). file is UTF-16 with BASS_UNICODE, else UTF-8. Returns a stream handle, or 0 with
// BASS_ERROR_ILLEGAL (mem, offset or length not 0, or file null), BASS_ERROR_INIT (a channel
// to play, without BASS_STREAM_DECODE, before BASS_Init), BASS_ERROR_FILEOPEN,
// BASS_ERROR_FORMAT, BASS_ERROR_NOSTREAM or BASS_ERROR_MEMORY.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
// Open a tracker module; freq in Hz (at most 1536000), or BASS_MUSIC_OUTPUT_RATE. Returns a
// handle, or 0 with BASS_ERROR_ILLEGAL (mem, offset or length not 0, file null, freq 0 or
// too high), BASS_ERROR_INIT (a channel to play before BASS_Init), BASS_ERROR_FILEOPEN,
// BASS_ERROR_FORMAT or BASS_ERROR_MEMORY.
HMUSIC BASS_MusicLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags,
                      DWORD freq);
// Release any channel (stream or module) with everything attached to it. FALSE with
// BASS_ERROR_HANDLE (no such channel).
BOOL BASS_StreamFree(HSTREAM handle);

// What a channel carries, as BASS_ChannelGetInfo fills it.
struct BASS_CHANNELINFO {
  DWORD freq;   // sample rate in Hz
  DWORD chans;  // channels per frame (1 mono, 2 stereo, ...)
  DWORD flags;  // the creation flags the channel was opened with
  // Additions of ours: how the file stores its audio, for people to read. The channel
  // delivers float or 16-bit samples (flags) whatever these say.
  DWORD sourceBits;  // the stored samples' resolution (8, 16, 24, 32, 64); 0 when the codec
                     // keeps none (a lossy codec) and for a module
  BOOL sourceFloat;  // the stored samples are floating point
  char codec[64];    // the codec in words, UTF-8, NUL-terminated, cut to fit: "FLAC (Free
                     // Lossless Audio Codec)", a module's kind ("ProTracker MOD"); "" unknown
};

// Fill *info with the channel's rate, channel count, flags and source format. FALSE with
// BASS_ERROR_HANDLE (no such channel) or BASS_ERROR_ILLEGAL (info null).
BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
// An addition of ours: the damage passed over in the channel's file so far. A frame the codec
// cannot decode is skipped and heard as silence of the audio it stood for, and a sample that
// is not a finite number (NaN or an infinity in a float file) is heard as 0, so that the
// rest of the file still plays and measures. *frames receives the count of failed frames
// and of runs of samples that were not finite; *seconds the audio they stood for, in seconds
// at the channel's rate (0 for a failed frame whose length the file does not tell). Counted
// over everything decoded so far (by a measurement's later parts too), by place in the file:
// damage met again after a seek counts once; the silence after a decoder that gives out
// before the end counts as one failed frame. A module has none. FALSE with
// BASS_ERROR_HANDLE (no such channel) or BASS_ERROR_ILLEGAL (frames or seconds null).
BOOL BASS_ChannelGetDamage(DWORD handle, QWORD* frames, double* seconds);
// Length in bytes (mode BASS_POS_BYTE); (QWORD)-1 with BASS_ERROR_HANDLE (no such channel)
// or BASS_ERROR_ILLEGAL (another mode).
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
// Byte count to seconds at the channel's rate; negative with BASS_ERROR_HANDLE.
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD bytes);
// Seconds to a byte count (whole frames) at the channel's rate; (QWORD)-1 with
// BASS_ERROR_HANDLE or BASS_ERROR_ILLEGAL (seconds negative, not a number, or too large).
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double seconds);
// Position in bytes: what is being heard on a playing channel, the next byte to be read on a
// decoding channel; (QWORD)-1 with BASS_ERROR_HANDLE or BASS_ERROR_ILLEGAL (another mode).
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
// Move to a byte position (rounded down to a whole frame). FALSE with BASS_ERROR_HANDLE,
// BASS_ERROR_ILLEGAL (another mode), BASS_ERROR_POSITION (beyond the end, or the decoder
// cannot go there) or BASS_ERROR_MEMORY.
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD position, DWORD mode);

// Play from where the channel stands (restart 0) or from its start (restart non-zero).
// FALSE with BASS_ERROR_HANDLE, BASS_ERROR_ILLEGAL (a decoding channel), BASS_ERROR_INIT
// (the library stopped meanwhile), BASS_ERROR_POSITION (the start cannot be reached) or
// BASS_ERROR_MEMORY.
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
// Stop a playing channel; its position stays. FALSE with BASS_ERROR_HANDLE or
// BASS_ERROR_ILLEGAL (a decoding channel).
BOOL BASS_ChannelStop(DWORD handle);
// BASS_ACTIVE_PLAYING while playing (or, for a decoding channel, while data remains).
// BASS_ACTIVE_STOPPED with BASS_ERROR_HANDLE for no such channel.
DWORD BASS_ChannelIsActive(DWORD handle);

// Peak levels on the 32768 scale: left in the low word, right in the high word (mono in
// both): of the last 20 ms heard on a playing channel (0 when stopped); on a decoding channel
// it decodes the next 20 ms. (DWORD)-1 with BASS_ERROR_HANDLE, BASS_ERROR_ENDED (a
// decoding channel at its end) or BASS_ERROR_MEMORY.
DWORD BASS_ChannelGetLevel(DWORD handle);
// Read up to length bytes (whole frames only) from a decoding channel into buffer.
// Returns the bytes delivered, or (DWORD)-1 with BASS_ERROR_HANDLE, BASS_ERROR_ILLEGAL (a
// playing channel, buffer null, or length 0x40000000 or more), BASS_ERROR_ENDED or
// BASS_ERROR_MEMORY. The data
// passes through every measurement attached to the channel.
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);

// Install a sync of type (BASS_SYNC_END | BASS_SYNC_MIXTIME); param is unused. Returns a
// sync handle, or 0 with BASS_ERROR_HANDLE, BASS_ERROR_ILLEGAL (proc null, or another
// type) or BASS_ERROR_MEMORY. The sync lives as long as the channel.
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);

// Recording, an addition of ours: the capture devices of the sound server (PulseAudio, or
// PipeWire's PulseAudio service), monitors of outputs included (what the computer plays),
// measured live by the loudness add-on: BASS_Loudness_Start takes a recording's handle as it
// takes a channel's. Independent of BASS_Init and of the output device. A recording captures
// on the server's thread into a queue and measures on a thread of its own, so no call here
// waits for the device.
using HRECORD = DWORD;

// BASS_RECORDDEVICEINFO flags.
constexpr DWORD BASS_RECORD_MONITOR = 0x1;  // the monitor of an output
constexpr DWORD BASS_RECORD_DEFAULT = 0x2;  // the server's default input
// The longest device name or description, bytes of UTF-8 with the terminating 0.
constexpr DWORD BASS_RECORD_NAME_BYTES = 256;
// The most channels a recording measures.
constexpr DWORD BASS_RECORD_MAX_CHANS = 8;

struct BASS_RECORDDEVICEINFO {
  char name[BASS_RECORD_NAME_BYTES];         // the server's name (opens it), UTF-8, cut to fit
  char description[BASS_RECORD_NAME_BYTES];  // the server's words for people, UTF-8
  DWORD freq;                                // the device's rate in Hz
  DWORD chans;                               // its channels per frame
  DWORD flags;                               // BASS_RECORD_MONITOR, BASS_RECORD_DEFAULT
};

// Copy the first min(count, devices) capture devices, in the server's order, to devices and
// return how many there are; devices may be NULL with count 0 to ask only the number. -1 with
// BASS_ERROR_DEVICE (no sound server reached) or BASS_ERROR_ILLEGAL (devices NULL with a count).
int BASS_RecordGetDevices(BASS_RECORDDEVICEINFO* devices, DWORD count);

// Start capturing the device named device (UTF-8, a BASS_RECORDDEVICEINFO name), or the
// default input when device is NULL, in float at the device's own rate and channel count
// (1 to BASS_RECORD_MAX_CHANS). flags must be 0. Returns a handle, or 0 with
// BASS_ERROR_DEVICE (no sound server reached, no device of that name, or it would not open),
// BASS_ERROR_FORMAT (more channels than BASS_RECORD_MAX_CHANS), BASS_ERROR_ILLEGAL (flags)
// or BASS_ERROR_MEMORY (also: no thread to measure on).
HRECORD BASS_RecordStart(const char* device, DWORD flags);

// A recording as it stands. Frame counts are at its rate.
struct BASS_RECORDSTATE {
  DWORD freq;                           // Hz
  DWORD chans;                          // channels per frame
  QWORD captured;                       // frames the device delivered
  QWORD measured;                       // frames the measurements saw (not those while paused)
  QWORD overrunFrames;                  // frames lost: the queue to the meter was full, or the
                                        // server dropped them; never measured as silence
  DWORD overruns;                       // times frames were lost
  DWORD losses;                         // times the device was found gone (removed, server down)
  DWORD reopened;                       // times it was opened again after that
  BOOL connected;                       // the device delivers now; else it is being retried
  BOOL paused;                          // BASS_RecordPause
  char device[BASS_RECORD_NAME_BYTES];  // the device's name, UTF-8
};

// Fill *state. FALSE with BASS_ERROR_HANDLE (no such recording) or BASS_ERROR_ILLEGAL (state
// NULL).
BOOL BASS_RecordGetState(HRECORD handle, BASS_RECORDSTATE* state);
// While paused (paused non-zero) the device goes on but its audio reaches no measurement;
// the history then has no steps for that time. FALSE with BASS_ERROR_HANDLE.
BOOL BASS_RecordPause(HRECORD handle, BOOL paused);
// Stop capturing and release the recording, with every measurement started with
// BASS_LOUDNESS_AUTOFREE on it (others stay readable until BASS_Loudness_Stop); what was
// captured before is measured. FALSE with BASS_ERROR_HANDLE.
BOOL BASS_RecordFree(HRECORD handle);
