#include "report/ExportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace report {

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString writeReplacing(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  if (file.write(bytes) != bytes.size()) {
    const QString error = file.errorString();
    file.cancelWriting();
    return error;
  }
  if (!file.commit()) return file.errorString();
  return {};
}

// A reader that stops reading would raise SIGPIPE, which ends the program: while the bytes
// go out, the signal is held back on this thread, and a pending one is taken away afterwards.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  ~PipeSignalHeld() {
    if (raised_) {
      const timespec none{};
      while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  void raised() { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t before_;
  bool raised_ = false;
};

QString writeAll(int descriptor, const QByteArray& bytes) {
  PipeSignalHeld held;
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(descriptor, bytes.constData() + done,
                              static_cast<std::size_t>(bytes.size() - done));
    if (n > 0) {
      done += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EPIPE) {
      held.raised();
      return QStringLiteral("The program reading from the pipe stopped reading.");
    } else {
      return systemError(n < 0 ? errno : EIO);
    }
  }
  return {};
}

// Opened without waiting: a pipe that nobody reads would otherwise hold the window until
// someone does. The writes then wait for the reader as usual.
QString writeStraight(const QByteArray& name, const QByteArray& bytes) {
  const int descriptor = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENXIO) return QStringLiteral("No program is reading from this pipe.");
    return systemError(errno);
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  QString error;
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = systemError(errno);
  } else {
    error = writeAll(descriptor, bytes);
  }
  if (::close(descriptor) != 0 && error.isEmpty() && errno != EINTR) error = systemError(errno);
  return error;
}

}  // namespace

QString writeExportFile(const QString& path, const QByteArray& bytes) {
  const QByteArray name = QFile::encodeName(path);
  struct stat status {};
  if (::stat(name.constData(), &status) != 0) {
    if (errno == ENOENT) return writeReplacing(path, bytes);  // a new file
    return systemError(errno);
  }
  if (S_ISREG(status.st_mode)) return writeReplacing(path, bytes);
  if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) return writeStraight(name, bytes);
  return QStringLiteral("Only a file, a named pipe or a character device can be written.");
}

QString writePngFile(const QString& path, const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return QStringLiteral("The PNG image could not be made.");
  return writeExportFile(path, bytes);
}

}  // namespace report
