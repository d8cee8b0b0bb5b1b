// File names as the interface passes them (UTF-16 with the Unicode flag, else UTF-8),
// turned into the UTF-8 paths the system calls take.
#pragma once

#include <string>

namespace engine {

// The path named by file, read as UTF-16 when unicode is set; nullptr gives an empty path.
std::string pathFromInterface(const void* file, bool unicode);

}  // namespace engine
