#include "audio/verdict/TargetLevel.h"

namespace verdict {

std::optional<double> targetLevelOf(const Specification& specification) {
  if (specification.playback) return specification.playback->referenceLufs;
  for (const Limit& limit : specification.limits) {
    if (limit.quantity != Quantity::Integrated) continue;
    if (limit.target) return limit.target;
    if (limit.min && limit.max) return (*limit.min + *limit.max) / 2.0;
    return limit.min ? limit.min : limit.max;
  }
  return std::nullopt;
}

}  // namespace verdict
