// The loudness add-on's interface: an ITU-R BS.1770-4 / EBU R 128 measurement attached
// to a channel of the audio library (BASS.h). It sees every sample read from the channel
// after it starts. Every call is safe from any thread. Error codes are those of BASS.h,
// read with BASS_ErrorGetCode.
#pragma once

#include "BASS.h"

using HLOUDNESS = DWORD;

// BASS_Loudness_Start flags: what to measure, and how long the measurement lives.
constexpr DWORD BASS_LOUDNESS_INTEGRATED = 0x1;  // integrated loudness (and window loudness)
constexpr DWORD BASS_LOUDNESS_RANGE = 0x2;       // loudness range (and window loudness)
constexpr DWORD BASS_LOUDNESS_PEAK = 0x4;        // sample peak
constexpr DWORD BASS_LOUDNESS_TRUEPEAK = 0x8;    // true peak (oversampled 4x below 96 kHz)
// With BASS_LOUDNESS_TRUEPEAK: the true peak over everything only, not of every 100 ms step
// (BASS_Loudness_GetTruePeakHistory), which costs less where the sound stays some 6 dB below
// its loudest peak so far: the interpolation is left out where it cannot reach that peak.
constexpr DWORD BASS_LOUDNESS_NOPEAKHISTORY = 0x10;
constexpr DWORD BASS_LOUDNESS_AUTOFREE = 0x8000;  // released together with the channel

// BASS_Loudness_GetLevel modes.
constexpr DWORD BASS_LOUDNESS_GET_INTEGRATED = 1;  // LUFS, gated, over everything measured
// Linear ratio: 20*log10(value) is the range in LU (EBU Tech 3342 of 2016: the short-term
// loudness every 100 ms).
constexpr DWORD BASS_LOUDNESS_GET_RANGE = 2;
constexpr DWORD BASS_LOUDNESS_GET_PEAK = 4;      // linear, 1.0 = full scale; largest channel
constexpr DWORD BASS_LOUDNESS_GET_TRUEPEAK = 8;  // linear, 1.0 = 0 dBTP; largest channel
// The two window lengths of BS.1770 in milliseconds: momentary and short-term loudness.
constexpr DWORD BASS_LOUDNESS_MOMENTARY_MS = 400;
constexpr DWORD BASS_LOUDNESS_SHORTTERM_MS = 3000;

// LUFS, the largest momentary or short-term loudness at the end of a 100 ms step so far (see
// BASS_Loudness_GetHistory); negative infinity before the first step.
// Measured with BASS_LOUDNESS_INTEGRATED or BASS_LOUDNESS_RANGE.
constexpr DWORD BASS_LOUDNESS_GET_MAX_MOMENTARY = 0x10;
constexpr DWORD BASS_LOUDNESS_GET_MAX_SHORTTERM = 0x20;
// LUFS, the levels the loudness range lies between: the 10th and the 95th percentile of the
// gated short-term loudness; 0 when nothing passes the gates. Measured with
// BASS_LOUDNESS_RANGE.
constexpr DWORD BASS_LOUDNESS_GET_RANGE_LOW = 0x40;
constexpr DWORD BASS_LOUDNESS_GET_RANGE_HIGH = 0x80;
// Window loudness in LUFS over the last ms milliseconds read, ms in the high 16 bits
// (1 to BASS_LOUDNESS_WINDOW_MAX_MS): BASS_LOUDNESS_SHORTTERM_MS is short-term,
// BASS_LOUDNESS_MOMENTARY_MS momentary.
constexpr DWORD BASS_LOUDNESS_WINDOW_MAX_MS = BASS_LOUDNESS_SHORTTERM_MS;
constexpr DWORD BASS_LOUDNESS_GET_WINDOW(DWORD ms) { return ms << 16; }

// Attach a measurement of what flags asks to channel (stream or module, decoding or
// playing), or to a recording (BASS_RecordStart), which it measures on the recording's own
// thread from now on, as the audio is captured: the queries then give the running values,
// the history grows by a step every 100 ms, and a new measurement started later begins a new
// integration. Without BASS_LOUDNESS_AUTOFREE the measurement outlives the channel (or the
// recording) and stays readable until BASS_Loudness_Stop. priority has no effect: a
// measurement changes no data, so its place among others does not matter. Returns a handle,
// or 0 with BASS_ERROR_HANDLE (no such channel or recording), BASS_ERROR_ILLEGAL (unknown
// flag bits, or nothing to measure), BASS_ERROR_FORMAT (the channel's rate or channel count
// cannot be measured) or BASS_ERROR_MEMORY (out of memory, or no thread to measure on).
HLOUDNESS BASS_Loudness_Start(DWORD channel, DWORD flags, int priority);

// Store the value of mode in *level. Silence gives negative infinity (LUFS) or 0 (peaks),
// never NaN. Returns FALSE and leaves *level untouched with BASS_ERROR_HANDLE (unknown
// handle, or one released with its channel), BASS_ERROR_ILLEGAL (unknown mode, a mode
// this measurement does not measure, or level null) or BASS_ERROR_MEMORY.
BOOL BASS_Loudness_GetLevel(HLOUDNESS handle, DWORD mode, float* level);

// The loudness over time: the momentary (windowMs BASS_LOUDNESS_MOMENTARY_MS) or short-term
// (windowMs BASS_LOUDNESS_SHORTTERM_MS) loudness at the end of every completed 100 ms step (steps
// of (rate + 5) / 10 frames; audio before the start counts as silence). Entry i is the window
// ending at frame (i + 1) * step. Copies the first min(count, steps) values to levels (LUFS,
// negative infinity for silence) and returns the number of steps completed so far; levels may be
// NULL with count 0 to ask only the number. Returns -1 with BASS_ERROR_HANDLE (unknown
// handle, or one released with its channel) or BASS_ERROR_ILLEGAL (another windowMs, a
// measurement started without BASS_LOUDNESS_INTEGRATED or BASS_LOUDNESS_RANGE, or levels
// NULL with a count).
int BASS_Loudness_GetHistory(HLOUDNESS handle, DWORD windowMs, float* levels, DWORD count);

// One bin of a loudness histogram: the values (400 ms blocks, or short-term values) at or
// above -70 LUFS whose loudness lies in [index, index + 1) / BASS_LOUDNESS_BINS_PER_LU LUFS,
// how many they are and their energy summed (the mean square of the channel-weighted,
// K-weighted signal, 10*log10(energy) - 0.691 being the loudness in LUFS).
constexpr DWORD BASS_LOUDNESS_BINS_PER_LU = 100;
struct BASS_LOUDNESS_BIN {
  int index;      // the bin's lower edge: LUFS * BASS_LOUDNESS_BINS_PER_LU, rounded down
  DWORD count;    // values in the bin, at least 1
  double energy;  // their energies summed, above 0
};

// The values the integrated loudness (windowMs BASS_LOUDNESS_MOMENTARY_MS: the 400 ms blocks)
// or the loudness range (BASS_LOUDNESS_SHORTTERM_MS: the short-term values) gates, as a
// histogram that adds up: the bins of several measurements summed (count and energy of equal
// indices added) gate as one programme of all their values, an album of tracks, say. Copies
// the first min(count, bins) bins, sorted by index, to bins and returns how many there are;
// bins may be NULL with count 0 to ask only the number. Returns -1 as
// BASS_Loudness_GetHistory does, or with BASS_ERROR_MEMORY.
int BASS_Loudness_GetHistogram(HLOUDNESS handle, DWORD windowMs, BASS_LOUDNESS_BIN* bins,
                               DWORD count);

// Store in *level the value of mode over the count bins of a histogram (one of
// BASS_Loudness_GetHistogram's, or several summed): BASS_LOUDNESS_GET_INTEGRATED over blocks,
// BASS_LOUDNESS_GET_RANGE, BASS_LOUDNESS_GET_RANGE_LOW or BASS_LOUDNESS_GET_RANGE_HIGH over
// short-term values, in the units BASS_Loudness_GetLevel gives. The values lie within one bin
// (0.01 LU) of gating the values themselves: sums of energy are exact, but the bin that holds a
// relative gate passes whole or not at all (by its mean), and a percentile is its bin's mean.
// Returns FALSE with BASS_ERROR_ILLEGAL (another mode, level NULL, bins NULL with a count, or
// bins not sorted by index, an index twice, an empty bin or an energy not above 0) or
// BASS_ERROR_MEMORY.
BOOL BASS_Loudness_GetHistogramLevel(const BASS_LOUDNESS_BIN* bins, DWORD count, DWORD mode,
                                     float* level);

// The true peak over time: the largest true peak over all channels (linear, 1.0 = 0 dBTP, as
// BASS_LOUDNESS_GET_TRUEPEAK) of every 100 ms step begun (steps of (rate + 5) / 10 frames, as
// BASS_Loudness_GetHistory's): entry i holds the frames from i * step to (i + 1) * step. The
// last entry is the step in progress, so there is one entry more than completed steps while a
// step is part read; its value grows as its frames come. A peak between samples is counted in
// the step of the sample that completes its interpolation, at most 6 samples (12 at 96 kHz
// and above) after it. Copies the first min(count, steps) values to peaks and returns the
// number of entries; peaks may be NULL with count 0 to ask only the number. Returns -1 with
// BASS_ERROR_HANDLE (unknown handle, or one released with its channel) or BASS_ERROR_ILLEGAL
// (a measurement started without BASS_LOUDNESS_TRUEPEAK or with BASS_LOUDNESS_NOPEAKHISTORY,
// or peaks NULL with a count).
int BASS_Loudness_GetTruePeakHistory(HLOUDNESS handle, float* peaks, DWORD count);

// After each piece BASS_Loudness_Measure reads: the bytes read so far by the call (in the
// channel's sample format) and the channel's length in bytes. Returning FALSE stops it.
using LOUDNESSPROGRESSPROC = BOOL(QWORD done, QWORD total, void* user);

// Read the measurement's channel (a decoding channel) from its position to its end, for this
// measurement: the samples go nowhere else, so there is no buffer, and the calling thread feeds
// the meter itself. When the channel is a file, this is its only measurement and the rest of the
// file lasts 30 s or more (no part is shorter than 15 s), its later parts are offered to the
// process's one pool of worker threads, which up to threads - 1 of them take while they are
// idle, decoding and measuring each part taken with a decoder of its own; the calling thread
// reads on into every part no worker took (0: threads for every processor this process may run
// on, by its CPU affinity; 1 reads straight through; at most 64 parts). The pool is started on
// first use with threads - 1 workers, grown for a call that allows more, and kept for the next
// call: no thread is started per call; called on one of the pool's own workers (a batch of
// files measured on the pool), the parts go to that pool's idle workers. The levels are those
// of reading straight through, to within float rounding. progress (may be NULL) is called on
// the calling thread. Returns TRUE at
// the end (also when the channel stood there already); FALSE with BASS_ERROR_HANDLE (unknown
// handle, or one released with its channel), BASS_ERROR_ILLEGAL (the channel is played, not
// decoded, or a recording, which has no end), BASS_ERROR_MEMORY (also when a piece read, by
// this call or before it, could not be measured for want of memory: the levels then lack it),
// BASS_ERROR_UNKNOWN when progress stopped it (the channel then stands where the reading
// stopped, part of the way), or
// BASS_ERROR_FILECHANGED when the file was written to while it was read (its size or
// modification time changed since the channel opened it; the levels are of no one file). Every
// part reads the file the channel opened, never its name again: a file replaced by renaming
// another over it measures as the file opened.
BOOL BASS_Loudness_Measure(HLOUDNESS handle, DWORD threads, LOUDNESSPROGRESSPROC* progress,
                           void* user);

// Detach the measurement from its channel and release it. FALSE with BASS_ERROR_HANDLE
// when the handle is unknown or already released.
BOOL BASS_Loudness_Stop(HLOUDNESS handle);
