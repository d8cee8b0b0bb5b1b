/*
 * Asks the compiler's CPU feature builtins what this processor runs, and finds the widest set by
 * trying canRun() from Avx512 downwards, ending at Portable.
 */
#include "InstructionSet.h"

namespace meter {

bool canRun(InstructionSet instructions) {
  switch (instructions) {
    case InstructionSet::Portable: return true;
#if defined(__x86_64__) || defined(__i386__)
    case InstructionSet::Avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case InstructionSet::Avx512:
      // Requires Avx2 as well, so a processor that passes here can also run the narrower kernels.
      return canRun(InstructionSet::Avx2) && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
#endif
    default: return false;
  }
}

InstructionSet widestInstructionSet() {
  if (canRun(InstructionSet::Avx512)) return InstructionSet::Avx512;
  if (canRun(InstructionSet::Avx2)) return InstructionSet::Avx2;
  return InstructionSet::Portable;
}

}  // namespace meter
