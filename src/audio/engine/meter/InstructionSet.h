// The vector instruction sets the meter's kernels are built for, and which of them this
// processor runs; every kernel is chosen at run time from these, never at build time.
#pragma once

namespace meter {

enum class InstructionSet { Portable, Avx2, Avx512 };

// Whether this processor (and its operating system) runs the instruction set. Portable
// always runs; Avx2 means AVX2 with FMA; Avx512 means AVX-512 F, VL and DQ beside those.
bool canRun(InstructionSet instructions);

// The widest instruction set canRun() allows here.
InstructionSet widestInstructionSet();

}  // namespace meter
