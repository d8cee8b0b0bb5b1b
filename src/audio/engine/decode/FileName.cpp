#include "FileName.h"

#include "text/Utf16.h"

namespace engine {

std::string pathFromInterface(const void* file, bool unicode) {
  if (file == nullptr) return {};
  if (unicode) return text::utf16ToUtf8(static_cast<const char16_t*>(file));
  return std::string(static_cast<const char*>(file));
}

}  // namespace engine
