// The figures a loudness tag carries, worked out from measured values, and their text as the
// ReplayGain 2.0 specification and RFC 7845 write them. Pure arithmetic and formatting, no
// file is touched: every thread may call these.
#pragma once

#include <optional>
#include <string>

namespace tags {

// The ReplayGain 2.0 reference level, LUFS ("Loudness measurement": -18 LUFS).
inline constexpr double kReplayGainReferenceLufs = -18.0;
// The level RFC 7845's R128 gains normalise to, LUFS (section 5.2.1: EBU R 128's -23 LUFS).
inline constexpr double kR128ReferenceLufs = -23.0;

// One track's or album's gain: the gain in dB that takes integratedLufs to the reference,
// lowered where the peak would pass maxPeakDb.
struct Gain {
  double db = 0.0;       // dB, added to the audio as it plays
  bool limited = false;  // lowered so that peak plus gain stays at maxPeakDb
};

// referenceLufs - integratedLufs, lowered to maxPeakDb - 20 log10(peak) when peak plus gain
// would pass maxPeakDb (dBFS or dBTP, as the peak's kind); peak is linear (1.0 = full
// scale). nullopt when integratedLufs is not a finite number (a silent file has no gain).
std::optional<Gain> gainToReference(double integratedLufs, double peak, double referenceLufs,
                                    std::optional<double> maxPeakDb);

// A ReplayGain 2.0 gain value: two decimals, a sign always, a space and "dB": "+2.00 dB",
// "-7.89 dB".
std::string replayGainText(double db);

// A ReplayGain 2.0 peak value: the linear amplitude with six decimals, "0.100000" (1.0 is
// full scale; a true peak may pass it).
std::string peakText(double linear);

// The reference loudness tag's value: two decimals and "LUFS", "-18.00 LUFS".
std::string referenceText(double lufs);

// A gain in dB as RFC 7845's Q7.8 (section 5.2.1 for the R128 tags, 5.1 for the ID header's
// output gain): the nearest multiple of 1/256 dB, as an integer, held to the signed 16-bit
// range (-128 to +127.996 dB).
int q78(double db);

// The integer as a decimal text, as RFC 7845 writes the R128 tags: "-768", "512".
std::string q78Text(int value);

}  // namespace tags
