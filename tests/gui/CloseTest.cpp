// Closing the window: the close steps run once, in order, whatever asks for them, and the
// engine is freed so that it can start again.
#include <gtest/gtest.h>

#include "FormTestSupport.h"

namespace {

// Whether the engine is free: a start succeeds, or fails for another reason than "already".
bool engineWasFree() {
  const BOOL started = StartAudioLikeTheWindow();
  return started != 0 || BASS_ErrorGetCode() != BASS_ERROR_ALREADY;
}

TEST(Close, RunsTheCloseStepsOnceBeforeOrAfterALoad) {
  // 0: before any load; otherwise as a load leaves it.
  for (DWORD loadedBytesPerColumn : {0u, 2048u}) {
    SCOPED_TRACE(loadedBytesPerColumn);
    CreatedForm created = CreateForm();
    ASSERT_TRUE(created.boxes.empty());
    created.form->show();
    BytesPerColumn = loadedBytesPerColumn;

    EXPECT_TRUE(created.form->close());
    EXPECT_EQ(BytesPerColumn.load(), 0u);
    EXPECT_TRUE(ScanStopRequested.load());
    EXPECT_EQ(WaveBitmap, nullptr);
    EXPECT_FALSE(created.form->Timer1->isActive());
    EXPECT_TRUE(engineWasFree());  // ...and now it is started again, by us

    // A second close request and the window's destruction must not free our start.
    created.form->close();
    created.form.reset();
    EXPECT_FALSE(engineWasFree());
    BASS_Free();
  }
}

TEST(Close, DestroyingTheWindowWithoutACloseRequestStillFreesTheEngine) {
  CreatedForm created = CreateForm();
  created.form.reset();
  EXPECT_EQ(WaveBitmap, nullptr);
  EXPECT_TRUE(engineWasFree());
  BASS_Free();
}

TEST(Close, TicksAndPaintsAfterCloseDoNotTouchTheReleasedBitmap) {
  CreatedForm created = CreateForm();
  created.form->show();
  created.form->close();
  created.form->Timer1Timer();
  created.form->PB->grab();  // paints PB through PBPaint even when hidden
  EXPECT_EQ(WaveBitmap, nullptr);
}

}  // namespace
