#include "Utf16.h"

#include <utf8.h>

#include <iterator>

namespace text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

std::string utf16ToUtf8(const char16_t* text) {
  if (text == nullptr) return {};
  return utf16ToUtf8(std::u16string_view(text));
}

std::string utf16ToUtf8(std::u16string_view text) {
  // utfcpp's checked conversion throws at a lone surrogate and its unchecked one misreads
  // it (and the unit after it), so the text goes through one character at a time: a high
  // surrogate with the unit after it, any other unit alone. What the checked conversion
  // refuses is a lone surrogate: it becomes U+FFFD and the next unit starts afresh.
  std::string out;
  out.reserve(text.size());
  auto sink = std::back_inserter(out);
  const char16_t* unit = text.data();
  const char16_t* const end = unit + text.size();
  while (unit != end) {
    const char16_t* const next = isHighSurrogate(*unit) && unit + 1 != end ? unit + 2 : unit + 1;
    try {
      utf8::utf16to8(unit, next, sink);
      unit = next;
    } catch (const utf8::invalid_utf16&) {
      utf8::append(kReplacement, sink);
      ++unit;
    }
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  // Invalid sequences are replaced first, so the checked conversion never throws.
  std::string valid;
  valid.reserve(utf8.size());
  utf8::replace_invalid(utf8.begin(), utf8.end(), std::back_inserter(valid), kReplacement);
  std::u16string out;
  out.reserve(valid.size());
  utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(out));
  return out;
}

}  // namespace text
