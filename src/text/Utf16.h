// UTF-16 text (file names passed with the interface's Unicode flag) to and from UTF-8 (the
// paths the system calls take). Both directions keep a malformed name readable: each code
// unit or byte that is not part of a valid character becomes U+FFFD, and the rest converts.
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace text {

// text: zero-terminated UTF-16; nullptr gives an empty string. A lone surrogate (a high one
// not followed by a low one, or a low one on its own) becomes U+FFFD.
std::string utf16ToUtf8(const char16_t* text);
std::string utf16ToUtf8(std::u16string_view text);

// utf8: UTF-8 bytes; each invalid or truncated sequence becomes one U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);

}  // namespace text
