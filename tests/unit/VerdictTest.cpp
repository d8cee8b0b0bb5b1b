// The verdict on measured values against the shipped specifications (data/specifications.json)
// and against small specifications written here. Expected values are the documents' figures,
// worked out by hand: at a limit, just inside it and just outside it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "audio/verdict/SpecificationParser.h"
#include "audio/verdict/Verdict.h"

namespace {

using verdict::MeasuredValues;
using verdict::Quantity;

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

const std::vector<verdict::Specification>& shipped() {
  static const std::vector<verdict::Specification> specifications = [] {
    std::ifstream in(SPECIFICATIONS_FILE);
    std::stringstream text;
    text << in.rdbuf();
    return verdict::parseSpecifications(text.str());
  }();
  return specifications;
}

const verdict::Specification& spec(std::string_view id) {
  const verdict::Specification* found = verdict::findSpecification(shipped(), id);
  if (found == nullptr) throw std::runtime_error("no specification " + std::string(id));
  return *found;
}

// A file that passes every shipped limit of the broadcast kind except where a case moves one
// value: a minute long, quiet peaks.
MeasuredValues baseValues(double integrated) {
  MeasuredValues values;
  values.integratedLufs = integrated;
  values.maxShortTermLufs = integrated + 2.0;
  values.maxMomentaryLufs = integrated + 4.0;
  values.loudnessRangeLu = 5.0;
  values.truePeakDbtp = -10.0;
  values.samplePeakDbfs = -10.0;
  values.durationSeconds = 60.0;
  return values;
}

struct LimitCase {
  const char* spec;
  Quantity quantity;
  double value;
  std::optional<bool> expected;  // the check's pass
};

std::string describe(const LimitCase& c) {
  return std::string(c.spec) + " " + std::string(verdict::keyOf(c.quantity)) + " at " +
         std::to_string(c.value);
}

MeasuredValues withValue(const LimitCase& c, MeasuredValues values) {
  switch (c.quantity) {
    case Quantity::Integrated: values.integratedLufs = c.value; break;
    case Quantity::MaxShortTerm: values.maxShortTermLufs = c.value; break;
    case Quantity::MaxMomentary: values.maxMomentaryLufs = c.value; break;
    case Quantity::LoudnessRange: values.loudnessRangeLu = c.value; break;
    case Quantity::TruePeak: values.truePeakDbtp = c.value; break;
    case Quantity::SamplePeak: values.samplePeakDbfs = c.value; break;
  }
  return values;
}

const verdict::Check* checkOf(const verdict::Verdict& v, Quantity quantity) {
  for (const auto& c : v.checks) {
    if (c.quantity == quantity) return &c;
  }
  return nullptr;
}

TEST(Verdict, ShippedLimitsAtJustInsideAndJustOutside) {
  // The integrated cases keep the other values mid-range; the other cases sit on a target.
  const LimitCase cases[] = {
      // EBU R 128 4.0: -23 LUFS, production tolerance +/-1.0 LU; true peak -1 dBTP.
      {"ebu-r128", Quantity::Integrated, -24.0, true},
      {"ebu-r128", Quantity::Integrated, -23.9, true},
      {"ebu-r128", Quantity::Integrated, -24.1, false},
      {"ebu-r128", Quantity::Integrated, -22.0, true},
      {"ebu-r128", Quantity::Integrated, -22.1, true},
      {"ebu-r128", Quantity::Integrated, -21.9, false},
      {"ebu-r128", Quantity::TruePeak, -1.0, true},
      {"ebu-r128", Quantity::TruePeak, -1.1, true},
      {"ebu-r128", Quantity::TruePeak, -0.9, false},
      // R 128 s1: -23 +/-0.5 LU, max short-term -18 LUFS (in 2014 also max momentary -15 LUFS).
      {"ebu-r128-s1", Quantity::Integrated, -23.5, true},
      {"ebu-r128-s1", Quantity::Integrated, -23.6, false},
      {"ebu-r128-s1", Quantity::Integrated, -22.5, true},
      {"ebu-r128-s1", Quantity::Integrated, -22.4, false},
      {"ebu-r128-s1", Quantity::MaxShortTerm, -18.0, true},
      {"ebu-r128-s1", Quantity::MaxShortTerm, -18.1, true},
      {"ebu-r128-s1", Quantity::MaxShortTerm, -17.9, false},
      {"ebu-r128-s1-2014-momentary", Quantity::MaxMomentary, -15.0, true},
      {"ebu-r128-s1-2014-momentary", Quantity::MaxMomentary, -15.1, true},
      {"ebu-r128-s1-2014-momentary", Quantity::MaxMomentary, -14.9, false},
      // ATSC A/85: -24 LKFS +/-2 dB.
      {"atsc-a85", Quantity::Integrated, -26.0, true},
      {"atsc-a85", Quantity::Integrated, -26.1, false},
      {"atsc-a85", Quantity::Integrated, -22.0, true},
      {"atsc-a85", Quantity::Integrated, -21.9, false},
      // ARIB TR-B32 (through NAB T032): -24 LKFS +/-1 dB.
      {"arib-tr-b32", Quantity::Integrated, -25.0, true},
      {"arib-tr-b32", Quantity::Integrated, -25.1, false},
      {"arib-tr-b32", Quantity::Integrated, -23.0, true},
      {"arib-tr-b32", Quantity::Integrated, -22.9, false},
      // Netflix full programme: -24 LKFS +/-2 LU, true peak -2 dBTP.
      {"netflix-program", Quantity::Integrated, -26.0, true},
      {"netflix-program", Quantity::Integrated, -21.9, false},
      {"netflix-program", Quantity::TruePeak, -2.0, true},
      {"netflix-program", Quantity::TruePeak, -1.9, false},
      // AES TD1004: between -20 and -16 LUFS.
      {"aes-td1004", Quantity::Integrated, -20.0, true},
      {"aes-td1004", Quantity::Integrated, -20.1, false},
      {"aes-td1004", Quantity::Integrated, -16.0, true},
      {"aes-td1004", Quantity::Integrated, -15.9, false},
      // AES TD1008, assorted content: -18 +/-2 LU.
      {"aes-td1008", Quantity::Integrated, -20.0, true},
      {"aes-td1008", Quantity::Integrated, -15.9, false},
      // Apple Podcasts: -16 LUFS +/-1 dB, true peak -1 dBTP.
      {"apple-podcasts", Quantity::Integrated, -17.0, true},
      {"apple-podcasts", Quantity::Integrated, -17.1, false},
      {"apple-podcasts", Quantity::Integrated, -15.0, true},
      {"apple-podcasts", Quantity::Integrated, -14.9, false},
      {"apple-podcasts", Quantity::TruePeak, -1.0, true},
      {"apple-podcasts", Quantity::TruePeak, -0.9, false},
      // ACX: sample peak no higher than -3 dB.
      {"acx-audible", Quantity::SamplePeak, -3.0, true},
      {"acx-audible", Quantity::SamplePeak, -3.1, true},
      {"acx-audible", Quantity::SamplePeak, -2.9, false},
  };
  for (const LimitCase& c : cases) {
    const auto& specification = spec(c.spec);
    const double integrated = c.quantity == Quantity::Integrated
                                  ? c.value
                                  : (specification.limits.front().target.value_or(-18.0));
    const verdict::Verdict v = verdict::judge(specification, withValue(c, baseValues(integrated)));
    const verdict::Check* checked = checkOf(v, c.quantity);
    ASSERT_NE(checked, nullptr) << describe(c);
    EXPECT_EQ(checked->pass, c.expected) << describe(c);
    EXPECT_EQ(v.pass, c.expected) << describe(c) << ": the only moved value decides";
  }
}

TEST(Verdict, NoGatedBlockIsNotMeasurableNeverAPass) {
  MeasuredValues values = baseValues(kMinusInfinity);
  values.truePeakDbtp = kMinusInfinity;  // digital silence: a peak of its own, below -1
  const verdict::Verdict v = verdict::judge(spec("ebu-r128"), values);
  ASSERT_EQ(v.checks.size(), 2u);
  EXPECT_EQ(v.checks[0].quantity, Quantity::Integrated);
  EXPECT_FALSE(v.checks[0].pass.has_value());
  EXPECT_EQ(v.checks[0].unmeasurable, verdict::Unmeasurable::NoValue);
  EXPECT_EQ(v.checks[1].pass, std::optional<bool>(true));
  EXPECT_FALSE(v.pass.has_value());
}

TEST(Verdict, FailureOutweighsACheckThatCannotBeMade) {
  MeasuredValues values = baseValues(kMinusInfinity);
  values.truePeakDbtp = 0.5;
  EXPECT_EQ(verdict::judge(spec("ebu-r128"), values).pass, std::optional<bool>(false));
}

TEST(Verdict, ShortTermCountsOnlyFromThreeSeconds) {
  MeasuredValues values = baseValues(-23.0);
  values.maxShortTermLufs = -30.0;
  values.durationSeconds = 2.9;
  verdict::Verdict v = verdict::judge(spec("ebu-r128-s1"), values);
  const verdict::Check* shortTerm = checkOf(v, Quantity::MaxShortTerm);
  ASSERT_NE(shortTerm, nullptr);
  EXPECT_FALSE(shortTerm->pass.has_value());
  EXPECT_EQ(shortTerm->unmeasurable, verdict::Unmeasurable::TooShort);
  EXPECT_FALSE(v.pass.has_value());

  values.durationSeconds = 3.0;
  v = verdict::judge(spec("ebu-r128-s1"), values);
  EXPECT_EQ(checkOf(v, Quantity::MaxShortTerm)->pass, std::optional<bool>(true));
  EXPECT_EQ(v.pass, std::optional<bool>(true));

  values.durationSeconds = MeasuredValues::kUnknown;
  v = verdict::judge(spec("ebu-r128-s1"), values);
  EXPECT_EQ(checkOf(v, Quantity::MaxShortTerm)->unmeasurable, verdict::Unmeasurable::UnknownLength);
}

TEST(Verdict, AnEntryWithoutKnownLimitsJudgesNothing) {
  const verdict::Verdict v = verdict::judge(spec("op-59"), baseValues(-24.0));
  EXPECT_TRUE(v.checks.empty());
  EXPECT_FALSE(v.pass.has_value());
}

struct GainCase {
  const char* spec;
  double integrated;
  double truePeak;
  std::optional<double> gain;
};

TEST(Verdict, PlatformGainAndTheLoudnessHeard) {
  const GainCase cases[] = {
      // Spotify's own example: -20 LUFS with a -5 dBFS true peak is lifted only to -16 LUFS.
      {"spotify", -20.0, -5.0, 4.0},
      // Enough headroom: lifted all the way to -14.
      {"spotify", -20.0, -8.0, 6.0},
      // Exactly the headroom the lift needs.
      {"spotify", -20.0, -7.0, 6.0},
      // No headroom left: no lift, and no cut for the peaks either.
      {"spotify", -20.0, -0.5, 0.0},
      // Louder than the reference: turned down whatever the peaks.
      {"spotify", -8.0, 0.3, -6.0},
      {"spotify", -14.0, -1.0, 0.0},
      // Loud setting: -11 LUFS regardless of the true peak (a limiter instead).
      {"spotify-loud", -20.0, -0.5, 9.0},
      {"spotify-quiet", -25.0, -10.0, 6.0},
      {"spotify-quiet", -25.0, -3.0, 2.0},
      // Turned down only.
      {"youtube", -9.5, -0.1, -4.5},
      {"youtube", -20.0, -10.0, 0.0},
      {"tidal", -12.0, -1.0, -2.0},
      {"tidal", -16.0, -1.0, 0.0},
      // Rule not known: no gain given.
      {"apple-music", -20.0, -10.0, std::nullopt},
      {"deezer", -10.0, -1.0, std::nullopt},
      // No integrated loudness: nothing to normalise by.
      {"spotify", kMinusInfinity, -10.0, std::nullopt},
  };
  for (const GainCase& c : cases) {
    MeasuredValues values = baseValues(c.integrated);
    values.truePeakDbtp = c.truePeak;
    const verdict::Verdict v = verdict::judge(spec(c.spec), values);
    const std::string what = std::string(c.spec) + " at " + std::to_string(c.integrated) + " LUFS";
    ASSERT_EQ(v.gainDb.has_value(), c.gain.has_value()) << what;
    if (!c.gain) {
      EXPECT_FALSE(v.playbackLufs.has_value()) << what;
      continue;
    }
    EXPECT_DOUBLE_EQ(*v.gainDb, *c.gain) << what;
    EXPECT_DOUBLE_EQ(*v.playbackLufs, c.integrated + *c.gain) << what;
    EXPECT_FALSE(v.pass.has_value()) << what << ": a platform rejects nothing";
  }
}

TEST(Verdict, BoundsWrittenWithDecimalsMeetTheMeterFloats) {
  // -23 +/- 0.2: the meter's float -22.8f is on the bound, not outside it.
  const auto specifications = verdict::parseSpecifications(R"({"specifications": [
    {"id": "qc", "name": "QC", "limits": {"integrated_lufs": {"target": -23, "tolerance": 0.2}}}
  ]})");
  for (const float onBound : {-22.8f, -23.2f}) {
    EXPECT_EQ(verdict::judge(specifications[0], baseValues(onBound)).pass,
              std::optional<bool>(true))
        << onBound;
  }
  EXPECT_EQ(verdict::judge(specifications[0], baseValues(-22.79f)).pass,
            std::optional<bool>(false));
}

TEST(Verdict, EveryShippedEntryReadsAndEveryPlatformHasAReference) {
  EXPECT_GE(shipped().size(), 19u);
  for (const auto& specification : shipped()) {
    EXPECT_FALSE(specification.name.empty()) << specification.id;
    EXPECT_FALSE(specification.link.empty()) << specification.id;
    EXPECT_EQ(specification.kind == verdict::Kind::Platform, specification.playback.has_value())
        << specification.id;
    for (const auto& limit : specification.limits) {
      EXPECT_FALSE(limit.source.empty()) << specification.id << ": every figure names its source";
    }
  }
}

}  // namespace
