#include "Deadlines.h"

#include <cstdlib>

namespace fixtures {

namespace {

constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace

double deadlineFactor() {
  double factor = 1.0;
  if (const char* text = std::getenv("VELLACOR_TEST_TIME_FACTOR")) {
    char* end = nullptr;
    const double given = std::strtod(text, &end);
    if (end != text && given >= 1.0) factor = given;
  }
  return kSanitized ? 2.0 * factor : factor;
}

std::chrono::milliseconds scaledDeadline(std::chrono::milliseconds deadline) {
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      static_cast<double>(deadline.count()) * deadlineFactor()));
}

}  // namespace fixtures
