#include "PulseLibrary.h"

#include <dlfcn.h>

namespace engine {

namespace {

// The soname the library's development package links against: the same major version, so
// the header's declarations hold for it.
constexpr const char* kPulseSoname = "libpulse.so.0";

const PulseLibrary* load() {
  void* handle = ::dlopen(kPulseSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  static PulseLibrary library;
  bool complete = true;
#define VELLACOR_PULSE_LOOKUP(name)                                           \
  library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  complete = complete && library.name != nullptr;
  VELLACOR_PULSE_FUNCTIONS(VELLACOR_PULSE_LOOKUP)
#undef VELLACOR_PULSE_LOOKUP
  // Kept loaded for the process's life even when incomplete: other code may share it.
  return complete ? &library : nullptr;
}

}  // namespace

const PulseLibrary* pulseLibrary() {
  static const PulseLibrary* const loaded = load();
  return loaded;
}

}  // namespace engine
