// Free stand-ins for the design's font faces where the originals are not installed.
#pragma once

namespace platform {

// "Tahoma" falls back to Liberation Sans and "Courier" to Liberation Mono (its metrics);
// installed originals still win. Call once, after the application object exists.
void installFontFallbacks();

}  // namespace platform
