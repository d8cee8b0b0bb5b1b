// The peak scan on files whose peaks are known block by block (one block is what one level
// read decodes, 20 ms): which column lands at which index, full scale, short files, the end,
// a failed decoder, and the stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "AudioFixtures.h"
#include "FormTestSupport.h"
#include "StreamFixtures.h"
#include "ui/ScanThread.h"

namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kBlockFrames = kRate / 50;    // 20 ms: one level read
constexpr DWORD kBlockBytes = kBlockFrames * 2 * 2;  // 16-bit stereo
constexpr std::int16_t kUntouched = 7777;            // what the arrays hold before a scan
constexpr DWORD kPeakFlags = BASS_UNICODE | BASS_STREAM_DECODE;  // as the load opens it

// Peak of a block on the 32768 scale; a few blocks are at full scale (32768).
DWORD LeftLevel(std::int64_t block) { return block == 3 ? 32768 : 1000 + (block * 37) % 30000; }
DWORD RightLevel(std::int64_t block) { return block == 10 ? 32768 : 500 + (block * 53) % 31000; }

// Every frame of a block reaches its level, alternating in sign; full scale is -1.0.
fixtures::Signal BlockSignal(std::int64_t blocks) {
  return {kRate, 2, blocks * kBlockFrames, [](std::int64_t frame, int channel) {
            const DWORD level =
                channel == 0 ? LeftLevel(frame / kBlockFrames) : RightLevel(frame / kBlockFrames);
            if (level == 32768) return -1.0;
            return (frame % 2 == 0 ? 1.0 : -1.0) * level / 32768.0;
          }};
}

// The column value the display gets for a run of blocks: their peak, full scale as 32767.
std::int16_t ExpectedColumn(std::int64_t firstBlock, std::int64_t endBlock,
                            DWORD (*level)(std::int64_t)) {
  DWORD peak = 0;
  for (std::int64_t b = firstBlock; b < endBlock; ++b) peak = std::max(peak, level(b));
  return static_cast<std::int16_t>(std::min<DWORD>(peak, 32767));
}

void FillColumns(std::int16_t value) {
  for (auto& column : LeftPeakColumns) column = value;
  for (auto& column : RightPeakColumns) column = value;
}

int Left(std::size_t x) { return LeftPeakColumns[x].load(); }
int Right(std::size_t x) { return RightPeakColumns[x].load(); }

bool Released(HSTREAM decoder) {
  return BASS_ChannelGetLength(decoder, BASS_POS_BYTE) == static_cast<QWORD>(-1) &&
         BASS_ErrorGetCode() == BASS_ERROR_HANDLE;
}

class Scan : public testing::Test {
 protected:
  void SetUp() override {
    created_ = CreateForm();
    ASSERT_EQ(ColumnCount.load(), 345u);
    FillColumns(kUntouched);
  }

  HSTREAM OpenBlocks(std::int64_t blocks) {
    const auto path = dir_ / ("blocks-" + std::to_string(blocks) + ".wav");
    fixtures::writeWav(path, BlockSignal(blocks));
    return fixtures::openStream(path, kPeakFlags);
  }

  CreatedForm created_;
  fixtures::TempDir dir_;
  std::atomic<bool> keepGoing_{false};
};

struct ScanCase {
  std::string name;
  std::int64_t blocks;          // length of the file
  DWORD bytesPerColumn;         // as the load computed it
  std::int64_t blocksPerIndex;  // blocks whose peak each stored index holds
};

std::ostream& operator<<(std::ostream& out, const ScanCase& c) { return out << c.name; }

class ScanCases : public Scan, public testing::WithParamInterface<ScanCase> {};

TEST_P(ScanCases, EachIndexHoldsThePeakOfOneColumnInOrder) {
  const ScanCase& c = GetParam();
  const HSTREAM decoder = OpenBlocks(c.blocks);
  ASSERT_NE(decoder, 0u);
  BytesPerColumn = c.bytesPerColumn;

  created_.form->ScanPeakColumns(decoder, keepGoing_);

  const std::int64_t storedIndexes =
      std::min<std::int64_t>((c.blocks + c.blocksPerIndex - 1) / c.blocksPerIndex, ColumnCount - 1);
  EXPECT_EQ(Left(0), kUntouched) << "element 0 is never written";
  EXPECT_EQ(Right(0), kUntouched);
  for (std::int64_t index = 1; index < ColumnCount; ++index) {
    SCOPED_TRACE("index " + std::to_string(index));
    const auto i = static_cast<std::size_t>(index);
    if (index > storedIndexes) {
      ASSERT_EQ(Left(i), kUntouched);
      ASSERT_EQ(Right(i), kUntouched);
      continue;
    }
    const std::int64_t first = (index - 1) * c.blocksPerIndex;
    const std::int64_t end = std::min(c.blocks, first + c.blocksPerIndex);
    ASSERT_EQ(Left(i), ExpectedColumn(first, end, LeftLevel));
    ASSERT_EQ(Right(i), ExpectedColumn(first, end, RightLevel));
  }
  EXPECT_TRUE(Released(decoder));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ScanCases,
    testing::Values(
        // 20 ms columns (the least a load sets): index i holds column i - 1, up to 344;
        // blocks 3 (left) and 10 (right) are at full scale.
        ScanCase{"LongerThanTheDisplay", 400, kBlockBytes, 1},
        ScanCase{"ShorterThanTheDisplay", 100, 2 * kBlockBytes, 2},
        ScanCase{"PartialLastColumn", 12, 5 * kBlockBytes, 5},
        ScanCase{"ExactlyOneColumn", 5, 5 * kBlockBytes, 5},
        ScanCase{"OneBlockShorterThanAColumn", 4, 5 * kBlockBytes, 5},
        // A read that crosses two columns still advances the index by one only.
        ScanCase{"ColumnsNarrowerThanARead", 20, kBlockBytes / 2, 1}),
    [](const testing::TestParamInfo<ScanCase>& param) { return param.param.name; });

TEST_F(Scan, FullScaleIsStoredAsTheLargestPositiveValue) {
  const HSTREAM decoder = OpenBlocks(12);
  BytesPerColumn = kBlockBytes;
  created_.form->ScanPeakColumns(decoder, keepGoing_);
  EXPECT_EQ(Left(4), 32767) << "block 3";
  EXPECT_EQ(Right(11), 32767) << "block 10";
}

TEST_F(Scan, AFailedDecoderStoresTheFailedReadAtIndexOneAndEnds) {
  BytesPerColumn = kBlockBytes;
  created_.form->ScanPeakColumns(0, keepGoing_);
  // The failed level read gives all bits set; its low 16 bits are -1, which draws nothing.
  EXPECT_EQ(Left(1), -1);
  EXPECT_EQ(Right(1), -1);
  for (std::size_t x = 2; x < ColumnCount; ++x) ASSERT_EQ(Left(x), kUntouched);
}

// A close request sets BytesPerColumn to 0 and raises the stop flag; a newer load raises
// the scan's own flag. Each way the scan ends without dividing by 0 and releases its decoder.
TEST_F(Scan, StopsWithoutWritingAndReleasesItsDecoder) {
  enum class Stop { CloseRequest, ThisScanStopped, NoBytesPerColumn };
  for (Stop stop : {Stop::CloseRequest, Stop::ThisScanStopped, Stop::NoBytesPerColumn}) {
    SCOPED_TRACE(static_cast<int>(stop));
    FillColumns(kUntouched);
    const HSTREAM decoder = OpenBlocks(50);
    ASSERT_NE(decoder, 0u);
    BytesPerColumn = stop == Stop::NoBytesPerColumn ? 0 : kBlockBytes;
    ScanStopRequested = stop == Stop::CloseRequest;
    std::atomic<bool> stopThisScan{stop == Stop::ThisScanStopped};

    created_.form->ScanPeakColumns(decoder, stopThisScan);

    for (std::size_t x = 0; x < ColumnCount; ++x) ASSERT_EQ(Left(x), kUntouched);
    EXPECT_TRUE(Released(decoder));
    ScanStopRequested = false;
  }
}

TEST_F(Scan, TheScanThreadFillsTheColumnsAndEnds) {
  const HSTREAM decoder = OpenBlocks(30);
  BytesPerColumn = kBlockBytes;
  new TScanThread(decoder);
  TScanThread::WaitForAll();
  EXPECT_EQ(Left(30), ExpectedColumn(29, 30, LeftLevel));
  EXPECT_EQ(Left(31), kUntouched);
  EXPECT_TRUE(Released(decoder));
}

}  // namespace
