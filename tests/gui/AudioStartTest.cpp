// Opening the audio output at window creation: a failure shows one warning box with the
// library's error code, and the window opens anyway.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "FormTestSupport.h"
#include "ScopedEnvironment.h"

namespace {

QString initFailureText(int code) {
  return QStringLiteral("Can't init Bass !\r\n\r\n(Error Code: %1)").arg(code);
}

void expectTheWarningBox(const std::vector<CapturedBox>& boxes, const QString& text,
                         QWidget* owner) {
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Error");
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(boxes[0].buttons, QMessageBox::Ok);
  EXPECT_EQ(boxes[0].owner, owner);
}

// The real engine with a sound driver that does not exist: the library fails to start with
// BASS_ERROR_DEVICE (it keeps a silent clock), and the window shows exactly one box with that
// code, then opens anyway.
TEST(AudioStart, NoUsableSoundDeviceWarnsOnceAndTheWindowStillOpens) {
  ScopedEnvironment driver("SDL_AUDIODRIVER", "nonexistent");
  EXPECT_EQ(StartAudioLikeTheWindow(), 0);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  BASS_Free();

  CreatedForm created = CreateForm();
  expectTheWarningBox(created.boxes, initFailureText(BASS_ERROR_DEVICE), created.form.get());
  created.form->show();
  EXPECT_TRUE(created.form->isVisible());
  EXPECT_NE(WaveBitmap, nullptr);
  EXPECT_TRUE(created.form->Timer1->isActive());
}

// A start that fails for certain: the library is already running when the window starts it.
TEST(AudioStart, FailedStartShowsTheLibrarysCode) {
  ASSERT_NE(StartAudioLikeTheWindow(), 0);
  CreatedForm created = CreateForm();
  expectTheWarningBox(created.boxes, initFailureText(BASS_ERROR_ALREADY), created.form.get());
  created.form->show();
  EXPECT_TRUE(created.form->isVisible());
}

TEST(AudioStart, ReportAudioErrorShowsABoxOnlyForAnErrorOrWhenForced) {
  CreatedForm created = CreateForm();
  ASSERT_TRUE(created.boxes.empty());
  const auto succeed = [] {
    BASS_Free();
    ASSERT_NE(StartAudioLikeTheWindow(), 0);
  };
  const auto failOnAHandle = [] { BASS_StreamFree(0); };
  struct Case {
    const char* what;
    std::function<void()> lastCall;
    bool force;
    std::optional<QString> text;
  };
  const Case cases[] = {
      {"no error, not forced", succeed, false, std::nullopt},
      {"no error, forced", succeed, true, QStringLiteral("Msg\r\n\r\n(Error Code: 0)")},
      {"bad handle", failOnAHandle, false, QStringLiteral("Msg\r\n\r\n(Error Code: 4)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoxCatcher catcher;
    c.lastCall();
    created.form->ReportAudioError(QStringLiteral("Msg"), c.force);
    if (c.text) {
      expectTheWarningBox(catcher.boxes, *c.text, created.form.get());
    } else {
      EXPECT_TRUE(catcher.boxes.empty());
    }
  }
}

}  // namespace
