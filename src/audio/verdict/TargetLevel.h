// The level a delivery specification aims at, for a graph's target line: the window's chooser and
// the PDF report mark the same level. Pure function; no Qt.
#pragma once

#include <optional>

#include "audio/verdict/Specification.h"

namespace verdict {

// LUFS: the target of its integrated limit, or the middle of its bounds, or its one bound; a
// platform's reference level; empty when it names none.
std::optional<double> targetLevelOf(const Specification& specification);

}  // namespace verdict
