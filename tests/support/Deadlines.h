// How long a test waits for something before it fails: every deadline passes through here so
// that a busy machine (other builds beside the tests, or a sanitizer slowing every step) gets
// more time in one place. The factor is VELLACOR_TEST_TIME_FACTOR when set (a number, 1 by
// default), doubled in a build with AddressSanitizer or ThreadSanitizer.
#pragma once

#include <chrono>

namespace fixtures {

// The factor applied to every deadline: at least 1.
double deadlineFactor();

// deadline times deadlineFactor().
std::chrono::milliseconds scaledDeadline(std::chrono::milliseconds deadline);

}  // namespace fixtures
