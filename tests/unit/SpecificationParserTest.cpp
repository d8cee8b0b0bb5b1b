// Reading specifications files: what a good entry becomes, and the message for each way a
// file can be wrong, which must name the line or the entry and the field.
#include <gtest/gtest.h>

#include "audio/verdict/SpecificationParser.h"

namespace {

using verdict::parseSpecifications;
using verdict::SpecificationError;

std::string errorOf(const std::string& text) {
  try {
    parseSpecifications(text);
  } catch (const SpecificationError& error) {
    return error.what();
  }
  return "(no error)";
}

// One entry's JSON inside a file.
std::string file(const std::string& entry) {
  return "{\"format\": 1, \"specifications\": [\n" + entry + "\n]}";
}

TEST(SpecificationParser, ReadsTargetToleranceRangeAndPlayback) {
  const auto specifications = parseSpecifications(file(R"(
    {"id": "a", "name": "A", "document": "Doc", "version": "2", "year": 2020, "link": "L",
     "limits": {"true_peak_dbtp": {"max": -1, "source": "s"},
                "integrated_lufs": {"target": -23, "tolerance": 0.5},
                "loudness_range_lu": {"min": 4, "max": 18, "min_duration_s": 60}}},
    {"id": "p", "name": "P", "kind": "platform",
     "playback": {"reference_lufs": -14, "rule": "up-and-down", "peak_ceiling_dbtp": -1}})"));
  ASSERT_EQ(specifications.size(), 2u);
  const auto& a = specifications[0];
  EXPECT_EQ(a.year, 2020);
  ASSERT_EQ(a.limits.size(), 3u);
  EXPECT_EQ(a.limits[0].quantity, verdict::Quantity::Integrated);  // sorted, not file order
  EXPECT_EQ(a.limits[0].min, -23.5);
  EXPECT_EQ(a.limits[0].max, -22.5);
  EXPECT_EQ(a.limits[1].quantity, verdict::Quantity::LoudnessRange);
  EXPECT_EQ(a.limits[1].minDurationSeconds, 60.0);
  EXPECT_EQ(a.limits[2].quantity, verdict::Quantity::TruePeak);
  EXPECT_FALSE(a.limits[2].min.has_value());
  EXPECT_EQ(a.limits[2].source, "s");
  const auto& p = specifications[1];
  EXPECT_EQ(p.kind, verdict::Kind::Platform);
  ASSERT_TRUE(p.playback.has_value());
  EXPECT_EQ(p.playback->referenceLufs, -14.0);
  EXPECT_EQ(p.playback->rule, verdict::PlaybackRule::UpAndDown);
  EXPECT_EQ(p.playback->peakCeilingDbtp, -1.0);
}

TEST(SpecificationParser, SyntaxErrorsNameTheLineAndColumn) {
  // The stray comma is on the third line, the 14th character.
  EXPECT_EQ(
      errorOf("{\n\"specifications\": [\n  {\"id\": \"a\",, \"name\": \"A\"}\n]}").substr(0, 25),
      "line 3, column 14: syntax");
  EXPECT_EQ(errorOf("").substr(0, 7), "line 1,");
  // A file that ends too soon: the place just after its last character (20 of them).
  EXPECT_NE(errorOf("{\"specifications\": [").find("line 1, column 21: syntax error"),
            std::string::npos)
      << errorOf("{\"specifications\": [");
}

struct BadCase {
  std::string text;
  std::string message;  // the whole of what() expected
};

TEST(SpecificationParser, WrongFormsNameTheEntryAndTheField) {
  const BadCase cases[] = {
      {"[]", "expected a JSON object at the top"},
      {"{}", "the file: field \"specifications\": missing"},
      {"{\"format\": 2, \"specifications\": []}",
       "the file: field \"format\": this program reads format 1"},
      {"{\"specifications\": {}}", "the file: field \"specifications\": expected an array"},
      {"{\"specs\": []}", "the file: field \"specs\": unknown field"},
      {file("3"), "entry 1: expected an object"},
      {file(R"({"name": "A"})"), "entry 1: field \"id\": missing"},
      {file(R"({"id": 5, "name": "A"})"), "entry 1: field \"id\": expected a string"},
      {file(R"({"id": "EBU R128", "name": "A"})"),
       "entry 1 (\"EBU R128\"): field \"id\": use lower-case letters, digits, '-', '.' and '_'"},
      {file(R"({"id": "a"})"), "entry 1 (\"a\"): field \"name\": missing"},
      {file(R"({"id": "a", "name": "A", "yaer": 2020})"),
       "entry 1 (\"a\"): field \"yaer\": unknown field"},
      {file(R"({"id": "a", "name": "A", "year": "2020"})"),
       "entry 1 (\"a\"): field \"year\": expected a whole number"},
      {file(R"({"id": "a", "name": "A", "year": 20200000000})"),
       "entry 1 (\"a\"): field \"year\": out of range"},
      {file(R"({"id": "a", "name": "A", "year": -20200000000})"),
       "entry 1 (\"a\"): field \"year\": out of range"},
      {file(R"({"id": "a", "name": "A", "kind": "broadcast"})"),
       "entry 1 (\"a\"): field \"kind\": expected \"delivery\" or \"platform\""},
      {file(R"({"id": "a", "name": "A", "limits": []})"),
       "entry 1 (\"a\"): field \"limits\": expected an object"},
      {file(R"({"id": "a", "name": "A", "limits": {"loudness": {"max": -1}}})"),
       "entry 1 (\"a\"): field \"limits.loudness\": not a quantity a limit can be set on"},
      {file(R"({"id": "a", "name": "A", "limits": {"true_peak_dbtp": -1}})"),
       "entry 1 (\"a\"): field \"limits.true_peak_dbtp\": expected an object"},
      {file(R"({"id": "a", "name": "A", "limits": {"true_peak_dbtp": {"max": "-1"}}})"),
       "entry 1 (\"a\"): field \"limits.true_peak_dbtp.max\": expected a number"},
      {file(R"({"id": "a", "name": "A", "limits": {"integrated_lufs": {"target": -23}}})"),
       "entry 1 (\"a\"): field \"limits.integrated_lufs.max\": a limit needs a target and "
       "tolerance, a min or a max"},
      {file(R"({"id": "a", "name": "A", "limits": {"integrated_lufs": {"tolerance": 1}}})"),
       "entry 1 (\"a\"): field \"limits.integrated_lufs.tolerance\": needs a target"},
      {file(R"({"id": "a", "name": "A",
                "limits": {"integrated_lufs": {"target": -23, "tolerance": -1}}})"),
       "entry 1 (\"a\"): field \"limits.integrated_lufs.tolerance\": must not be negative"},
      {file(R"({"id": "a", "name": "A",
                "limits": {"integrated_lufs": {"target": -23, "tolerance": 1, "max": -20}}})"),
       "entry 1 (\"a\"): field \"limits.integrated_lufs.tolerance\": give a target and "
       "tolerance, or min and max"},
      {file(R"({"id": "a", "name": "A", "limits": {"integrated_lufs": {"min": -16, "max": -20}}})"),
       "entry 1 (\"a\"): field \"limits.integrated_lufs.min\": greater than max"},
      {file(R"({"id": "a", "name": "A",
                "limits": {"true_peak_dbtp": {"max": -1, "min_duration_s": -3}}})"),
       "entry 1 (\"a\"): field \"limits.true_peak_dbtp.min_duration_s\": must not be negative"},
      {file(R"({"id": "a", "name": "A", "limits": {"true_peak_dbtp": {"maximum": -1}}})"),
       "entry 1 (\"a\"): field \"limits.true_peak_dbtp.maximum\": unknown field"},
      {file(R"({"id": "a", "name": "A", "kind": "platform"})"),
       "entry 1 (\"a\"): field \"playback\": missing: a platform needs its reference"},
      {file(R"({"id": "a", "name": "A", "kind": "platform", "playback": {"rule": "down-only"}})"),
       "entry 1 (\"a\"): field \"playback.reference_lufs\": missing"},
      {file(R"({"id": "a", "name": "A", "kind": "platform",
                "playback": {"reference_lufs": -14, "rule": "sideways"}})"),
       "entry 1 (\"a\"): field \"playback.rule\": expected \"down-only\" or \"up-and-down\""},
      {file(R"({"id": "a", "name": "A", "playback": {"reference_lufs": -14}})"),
       "entry 1 (\"a\"): field \"playback\": only for \"kind\": \"platform\""},
      {file(R"({"id": "a", "name": "A"}, {"id": "b", "name": "B"}, {"id": "a", "name": "C"})"),
       "entry 3 (\"a\"): field \"id\": the same id as an earlier entry"},
  };
  for (const BadCase& c : cases) EXPECT_EQ(errorOf(c.text), c.message) << c.text;
}

TEST(SpecificationParser, OverridesReplaceByIdAndAddTheRest) {
  const auto base =
      parseSpecifications(file(R"({"id": "a", "name": "A"}, {"id": "b", "name": "B"})"));
  const auto mine =
      parseSpecifications(file(R"({"id": "b", "name": "Mine"}, {"id": "c", "name": "C"})"));
  const auto merged = verdict::withOverrides(base, mine);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].name, "A");
  EXPECT_EQ(merged[1].name, "Mine");
  EXPECT_EQ(merged[2].name, "C");
  EXPECT_EQ(verdict::findSpecification(merged, "c"), &merged[2]);
  EXPECT_EQ(verdict::findSpecification(merged, "d"), nullptr);
}

}  // namespace
