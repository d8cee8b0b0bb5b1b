// File names between UTF-16 and UTF-8: each kind of character, and malformed text that
// must stay readable (one U+FFFD per bad unit or sequence, the rest converted).
#include <gtest/gtest.h>

#include <string>

#include "text/Utf16.h"

namespace {

struct Utf16Case {
  const char* name;
  std::u16string utf16;
  std::string utf8;
};

// Every row converts both ways.
const Utf16Case kWellFormed[] = {
    {"empty", u"", ""},
    {"ascii", u"a.wav", "a.wav"},
    {"two_bytes", {0x00FC}, "\xC3\xBC"},
    {"three_bytes", {0x97F3}, "\xE9\x9F\xB3"},
    {"highest_three_bytes", {0xFFFD}, "\xEF\xBF\xBD"},
    {"surrogate_pair_as_four_bytes", {0xD83C, 0xDFB5}, "\xF0\x9F\x8E\xB5"},
    {"mixed_name",
     {'/', 0x00DC, 0x97F3, ' ', 0xD83C, 0xDFB5, '.', 'w', 'a', 'v'},
     "/\xC3\x9C\xE9\x9F\xB3 \xF0\x9F\x8E\xB5.wav"},
};

TEST(Utf16, WellFormedTextConvertsBothWays) {
  for (const Utf16Case& c : kWellFormed) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(text::utf16ToUtf8(c.utf16.c_str()), c.utf8);
    EXPECT_EQ(text::utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(Utf16, LoneSurrogatesBecomeReplacementCharacters) {
  const Utf16Case cases[] = {
      {"lone_high_before_a_letter",
       {0xD83C, 'a'},
       "\xEF\xBF\xBD"
       "a"},
      {"lone_high_at_the_end", {'a', 0xD83C}, "a\xEF\xBF\xBD"},
      {"lone_low",
       {0xDFB5, 'b'},
       "\xEF\xBF\xBD"
       "b"},
      {"low_before_high", {0xDFB5, 0xD83C}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"high_then_a_valid_pair", {0xD83C, 0xD83C, 0xDFB5}, "\xEF\xBF\xBD\xF0\x9F\x8E\xB5"},
  };
  for (const Utf16Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(text::utf16ToUtf8(c.utf16.c_str()), c.utf8);
  }
}

TEST(Utf16, NullPointerGivesEmptyText) {
  EXPECT_EQ(text::utf16ToUtf8(static_cast<const char16_t*>(nullptr)), "");
}

TEST(Utf16, InvalidUtf8BecomesOneReplacementPerSequence) {
  const Utf16Case cases[] = {
      {"stray_continuation_byte",
       {'a', 0xFFFD, 'b'},
       "a\x80"
       "b"},
      {"byte_never_in_utf8", {0xFFFD}, "\xFF"},
      {"truncated_at_the_end", {'a', 0xFFFD}, "a\xE9\x9F"},
      {"truncated_before_a_letter",
       {0xFFFD, 'z'},
       "\xE9\x9F"
       "z"},
      {"overlong_slash", {0xFFFD}, "\xC0\xAF"},
      {"encoded_surrogate", {0xFFFD}, "\xED\xA0\x80"},
  };
  for (const Utf16Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::utf8ToUtf16(c.utf8), c.utf16);
  }
}

}  // namespace
