#include "Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace analyse {

namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr std::size_t kDefaultWidth = 80;

std::string clockText(double seconds) {
  const long total = std::lround(std::max(0.0, seconds));
  char buffer[32];
  if (total >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld", total / 60, total % 60);
  }
  return buffer;
}

std::size_t terminalWidth() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultWidth;
}

}  // namespace

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::string progressText(const BatchProgress& progress, std::size_t width) {
  const double elapsed = std::chrono::duration<double>(progress.elapsed).count();
  const double fraction = std::clamp(progress.fractionDone, 0.0, 1.0);
  std::string left = "?";
  if (fraction > 0.0) left = clockText(elapsed * (1.0 - fraction) / fraction);
  char head[160];
  std::snprintf(head, sizeof head, "%zu/%zu files  %3d%%  %s elapsed, %s left", progress.filesDone,
                progress.filesTotal, static_cast<int>(fraction * 100.0), clockText(elapsed).c_str(),
                left.c_str());
  std::string text = head;
  if (!progress.currentFile.empty() && text.size() + 5 < width) {
    const std::size_t room = width - text.size() - 3;  // two spaces, and one column spare
    std::string name = progress.currentFile;
    if (name.size() > room) {
      std::size_t cut = name.size() - (room - 3);
      // Start on a whole UTF-8 character: skip continuation bytes.
      while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
      name = "..." + name.substr(cut);
    }
    text += "  " + name;
  }
  if (text.size() >= width) text.resize(width > 0 ? width - 1 : 0);
  return text;
}

void ProgressLine::update(const BatchProgress& progress) {
  if (!enabled_ || progress.elapsed < kQuietTime) return;
  const auto now = Clock::now();
  if (drawn_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  drawn_ = true;
  // Control characters in a file name would move the cursor: shown as '?'.
  std::string text = progressText(progress, terminalWidth());
  std::replace_if(
      text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
}

void ProgressLine::clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace analyse
