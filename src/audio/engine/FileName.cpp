#include "FileName.h"

namespace engine {

namespace {

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string utf16ToUtf8(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; *p != 0; ++p) {
    char32_t cp = *p;
    const bool highSurrogate = cp >= 0xD800 && cp <= 0xDBFF;
    const bool lowSurrogate = cp >= 0xDC00 && cp <= 0xDFFF;
    if (highSurrogate && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (highSurrogate || lowSurrogate) {
      cp = 0xFFFD;  // a lone surrogate names no file; keep the rest readable
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::string pathFromInterface(const void* file, bool unicode) {
  if (file == nullptr) return {};
  if (unicode) return utf16ToUtf8(static_cast<const char16_t*>(file));
  return std::string(static_cast<const char*>(file));
}

}  // namespace engine
