// Two measurements of the same audio compared: one read in parts, one straight through.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace loudness_test {

// Equal, both silence (negative infinity) included, or within tolerance, in the values' own
// units (LU, LUFS, or a linear ratio near 1).
inline bool agree(double a, double b, double tolerance) {
  return a == b || std::abs(a - b) <= tolerance;
}

// Every step of the momentary and short-term histories; reports the first five that differ.
inline void expectSameHistories(const std::vector<float>& momentary,
                                const std::vector<float>& shortTerm,
                                const std::vector<float>& expectedMomentary,
                                const std::vector<float>& expectedShortTerm, double tolerance) {
  ASSERT_EQ(momentary.size(), expectedMomentary.size());
  ASSERT_EQ(shortTerm.size(), expectedShortTerm.size());
  int shown = 0;
  for (std::size_t i = 0; i < momentary.size() && shown < 5; ++i) {
    if (!agree(momentary[i], expectedMomentary[i], tolerance) ||
        !agree(shortTerm[i], expectedShortTerm[i], tolerance)) {
      ++shown;
      ADD_FAILURE() << "step " << i << ": momentary " << momentary[i] << " against "
                    << expectedMomentary[i] << ", short-term " << shortTerm[i] << " against "
                    << expectedShortTerm[i];
    }
  }
}

}  // namespace loudness_test
