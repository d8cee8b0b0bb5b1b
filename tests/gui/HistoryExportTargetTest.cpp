// The history's exports onto what is not a regular file: a named pipe's reader gets the
// bytes and the pipe stays a pipe; a character device is written and its node stays; a pipe
// nobody reads, a folder or a socket is refused with a message, and left as it was. Never is
// any of them replaced by a regular file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>
#include <QImage>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "AudioFixtures.h"
#include "HistoryTestFeeds.h"
#include "SettingsSandbox.h"
#include "ui/history/HistoryCsv.h"
#include "ui/history/HistoryWindow.h"

namespace {

mode_t KindOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & S_IFMT;
}

// Everything written into the pipe whose read end is descriptor, until the writer has
// closed it after saved was set; at most a minute.
std::string ReadPipe(int descriptor, const std::atomic<bool>& saved) {
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    const bool savedBefore = saved.load();
    const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 && savedBefore) {
      break;  // the writer has closed its end and everything is read
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return bytes;
}

class HistoryExportTarget : public testing::Test {
 protected:
  void SetUp() override { window.setFeed(history_test::Staircase()); }

  // Saves through save onto a new named pipe that a reader drains; returns what it read.
  std::string SaveIntoPipe(const std::function<QString(const QString&)>& save) {
    const auto pipe = dir / "export.pipe";
    EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(reader, 0);
    std::atomic<bool> saved{false};
    auto read = std::async(std::launch::async, [&] { return ReadPipe(reader, saved); });
    EXPECT_EQ(save(QString::fromStdString(pipe.string())), QString());
    saved = true;
    const std::string bytes = read.get();
    ::close(reader);
    EXPECT_EQ(KindOf(pipe), static_cast<mode_t>(S_IFIFO)) << "the pipe was replaced";
    return bytes;
  }

  SettingsSandbox settings;
  fixtures::TempDir dir;
  history::HistoryWindow window{nullptr};
};

TEST_F(HistoryExportTarget, TheCsvGoesToThePipesReader) {
  const std::string read =
      SaveIntoPipe([this](const QString& path) { return window.saveCsv(path); });
  EXPECT_EQ(read, history::historyCsv(*history_test::Staircase()));
}

TEST_F(HistoryExportTarget, ThePngGoesToThePipesReader) {
  const std::string read =
      SaveIntoPipe([this](const QString& path) { return window.savePng(path); });
  QImage image;
  ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(read), "PNG"));
  EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32),
            window.exportImage(window.graph()->devicePixelRatioF())
                .convertToFormat(QImage::Format_RGB32));
}

// A character device made here (the null device's numbers) rather than the system's own,
// which a faulty save would replace. Needs the right to make device nodes and a file system
// that lets them be opened.
TEST_F(HistoryExportTarget, ACharacterDeviceIsWrittenAndStays) {
  const auto device = dir / "null";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
  }
  const int probe = ::open(device.c_str(), O_WRONLY | O_CLOEXEC);
  if (probe < 0) GTEST_SKIP() << "device nodes cannot be opened here: " << std::strerror(errno);
  ::close(probe);
  const QString path = QString::fromStdString(device.string());
  EXPECT_EQ(window.saveCsv(path), QString());
  EXPECT_EQ(window.savePng(path), QString());
  EXPECT_EQ(KindOf(device), static_cast<mode_t>(S_IFCHR));
}

// Refused with a reason, and left as they were.
TEST_F(HistoryExportTarget, APipeNobodyReadsAFolderAndASocketAreRefused) {
  const auto pipe = dir / "unread.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto folder = dir / "folder";
  std::filesystem::create_directory(folder);
  const auto socketPath = dir / "socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  for (const auto& [target, kind] :
       {std::pair{pipe, S_IFIFO}, std::pair{folder, S_IFDIR}, std::pair{socketPath, S_IFSOCK}}) {
    SCOPED_TRACE(target.string());
    const QString path = QString::fromStdString(target.string());
    EXPECT_NE(window.saveCsv(path), QString());
    EXPECT_NE(window.savePng(path), QString());
    EXPECT_EQ(KindOf(target), static_cast<mode_t>(kind));
  }
  ::close(listener);
}

}  // namespace
