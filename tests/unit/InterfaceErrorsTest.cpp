// The C interface's error codes for the engine's errors: the numbers the README publishes,
// one for every engine error, no two errors sharing one.
#include <gtest/gtest.h>

#include <iterator>
#include <set>

#include "audio/engine/interface/InterfaceErrors.h"

namespace {

using engine::Error;

TEST(InterfaceErrors, EveryEngineErrorHasItsPublishedCode) {
  struct Row {
    Error error;
    int code;
  };
  const Row rows[] = {
      {Error::None, 0},          {Error::FileOpen, 1},       {Error::FileFormat, 2},
      {Error::NoAudioStream, 3}, {Error::BadHandle, 4},      {Error::BadPosition, 5},
      {Error::Ended, 6},         {Error::NotInitialised, 7}, {Error::NoDevice, 8},
      {Error::OutOfMemory, 9},   {Error::Illegal, 10},       {Error::AlreadyInitialised, 11},
      {Error::FileChanged, 12},  {Error::Unknown, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(engine::interfaceErrorCode(row.error), row.code)
        << "engine error " << static_cast<int>(row.error);
  }
  // Unknown stays the enum's last value: a row for each value from None to it.
  EXPECT_EQ(std::size(rows), static_cast<std::size_t>(Error::Unknown) + 1)
      << "an engine error without a row here";
}

TEST(InterfaceErrors, NoHoleAndNoSharedCode) {
  std::set<int> codes;
  for (int value = 0; value <= static_cast<int>(Error::Unknown); ++value) {
    const Error error = static_cast<Error>(value);
    const int code = engine::interfaceErrorCode(error);
    EXPECT_TRUE(codes.insert(code).second) << "engine error " << value << " shares code " << code;
    if (error != Error::Unknown) {
      EXPECT_NE(code, -1) << "engine error " << value << " reads as unknown";
    }
  }
  // A value outside the enum still reads as unknown, never as success.
  EXPECT_EQ(engine::interfaceErrorCode(static_cast<Error>(999)), -1);
}

}  // namespace
