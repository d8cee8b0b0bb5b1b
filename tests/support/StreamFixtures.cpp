#include "StreamFixtures.h"

#include <string>

#include "text/Utf16.h"

namespace fixtures {

HSTREAM openStream(const std::filesystem::path& path, DWORD flags) {
  const std::u16string name = text::utf8ToUtf16(path.string());
  return BASS_StreamCreateFile(FALSE, name.c_str(), 0, 0, flags | BASS_UNICODE);
}

}  // namespace fixtures
