#include "SafeRewrite.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "ExtendedAttributes.h"
#include "PendingCopies.h"

namespace tags {

namespace {

// The longest part of the original's name the copy's name keeps, in bytes: with the dot, the
// marker and the random part it stays within NAME_MAX (255).
constexpr std::size_t kNameBytesKept = 200;
constexpr int kCreateAttempts = 100;

std::string systemError(const std::string& what, int code) {
  std::string words = what + ": " + std::strerror(code);
  if (code == ENOSPC || code == EDQUOT) words += " (the disk is full)";
  if (code == EFBIG) words += " (the file size limit is reached)";
  if (code == EROFS) words += " (a read-only file system)";
  return words;
}

FileIdentity identityFrom(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// A file the user marked read-only (no write permission for anyone) is left so, even for a
// user such as root whom the permissions would not stop.
bool markedReadOnly(const struct stat& info) {
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Copies every byte of in to out; false with errno's error set.
bool copyBytes(int in, int out, std::string& error) {
  off_t inOffset = 0;
  bool kernelCopy = true;
  for (;;) {
    if (kernelCopy) {
      const ssize_t copied = ::copy_file_range(in, &inOffset, out, nullptr, 1 << 30, 0);
      if (copied == 0) return true;
      if (copied > 0) continue;
      if (errno == EINTR) continue;
      if ((errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) &&
          inOffset == 0) {
        kernelCopy = false;
        continue;
      }
      error = systemError("cannot write the copy", errno);
      return false;
    }
    char buffer[1 << 16];
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = systemError("cannot read the file", errno);
      return false;
    }
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(out, buffer + written, static_cast<std::size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        error = systemError("cannot write the copy", put < 0 ? errno : ENOSPC);
        return false;
      }
      written += put;
    }
  }
}

// A name for the copy beside the original: hidden (a folder walk passes over it) and marked
// as ours, so a copy a power cut left behind is plain to see: ".NAME.vellacor-XXXXXXXX".
std::string copyName(const std::filesystem::path& original) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
  std::string name = original.filename().string().substr(0, kNameBytesKept);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "%08llx%04x",
                static_cast<unsigned long long>(random() & 0xffffffffULL),
                counter.fetch_add(1) & 0xffff);
  return "." + name + ".vellacor-" + suffix;
}

// Whether the folder lets a copy be made in it; the words when it does not.
bool folderTakesCopy(const std::filesystem::path& folder, std::string& error) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    error = systemError("cannot look at the file's folder", errno);
    return false;
  }
  struct statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY)) {
    error = "the folder is on a read-only file system";
    return false;
  }
  if (markedReadOnly(info) || ::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "the folder is read-only: tags are written to a copy beside the file";
    return false;
  }
  return true;
}

// The copy's last touches before it replaces the original (open as originalFd): the
// original's owner, extended attributes and ACLs, mode and (when asked) times, and everything
// on the disk.
bool finishCopy(const std::string& copyPath, int originalFd, const struct stat& original,
                bool keepTimes, std::string& error) {
  const int fd = ::open(copyPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = systemError("cannot open the copy", errno);
    return false;
  }
  bool done = true;
  struct stat copy {};
  ::fstat(fd, &copy);
  if ((copy.st_uid != original.st_uid || copy.st_gid != original.st_gid) &&
      ::fchown(fd, original.st_uid, original.st_gid) != 0) {
    error = systemError("cannot give the copy the file's owner and group", errno);
    done = false;
  }
  // After the owner, which clears security.capability; before the mode, which an access ACL
  // sets too (to the same bits, as the original's mode and ACL agree).
  if (done && !carryExtendedAttributes(originalFd, fd, error)) done = false;
  // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
  if (done && ::fchmod(fd, original.st_mode & 07777) != 0) {
    error = systemError("cannot give the copy the file's permissions", errno);
    done = false;
  }
  if (done && keepTimes) {
    const timespec times[2] = {original.st_atim, original.st_mtim};
    if (::futimens(fd, times) != 0) {
      error = systemError("cannot keep the file's times", errno);
      done = false;
    }
  }
  if (done && ::fsync(fd) != 0) {
    error = systemError("cannot write the copy", errno);
    done = false;
  }
  if (::close(fd) != 0 && done) {
    error = systemError("cannot write the copy", errno);
    done = false;
  }
  return done;
}

}  // namespace

bool FileIdentity::operator==(const FileIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::optional<FileIdentity> identityOf(const std::string& path, std::string& error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    error = systemError("cannot look at the file", errno);
    return std::nullopt;
  }
  return identityFrom(info);
}

bool rewriteSafely(const std::string& path, const FileIdentity& measured, const RewriteSteps& steps,
                   bool keepTimes, std::string& error) {
  // A link is followed: the file it names is the one replaced, the link stays.
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    error = systemError("cannot find the file", errno);
    return false;
  }
  const std::filesystem::path target(resolved);
  const int in = ::open(resolved, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = systemError("cannot open the file", errno);
    return false;
  }
  struct stat original {};
  ::fstat(in, &original);
  const auto fail = [&](std::string words) {
    error = std::move(words);
    ::close(in);
    return false;
  };
  if (!S_ISREG(original.st_mode)) return fail("not a regular file");
  if (!(identityFrom(original) == measured)) {
    return fail("the file changed since it was measured (measure it again)");
  }
  if (original.st_nlink > 1) {
    return fail("the file has other hard links, which a replaced file would leave behind");
  }
  if (markedReadOnly(original) || ::access(resolved, W_OK) != 0) {
    return fail("the file is read-only");
  }
  if (std::string words; !folderTakesCopy(target.parent_path(), words)) return fail(words);

  std::string copyPath;
  int out = -1;
  for (int attempt = 0; attempt < kCreateAttempts && out < 0; ++attempt) {
    copyPath = (target.parent_path() / copyName(target)).string();
    out = ::open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (out < 0 && errno != EEXIST) {
      return fail(systemError("cannot create a copy beside the file", errno));
    }
  }
  if (out < 0) return fail("cannot create a copy beside the file: every name tried is taken");
  const int slot = addPendingCopy(copyPath.c_str());
  const auto abandon = [&](std::string words) {
    ::unlink(copyPath.c_str());
    dropPendingCopy(slot);
    return fail(std::move(words));
  };
  if (slot < 0) {
    ::close(out);
    return abandon("too many files written at once");
  }
  std::string words;
  const bool copied = copyBytes(in, out, words);
  if (::close(out) != 0 && copied) return abandon(systemError("cannot write the copy", errno));
  if (!copied) return abandon(words);
  if (!steps.change(copyPath, words)) return abandon(words);
  if (!steps.check(resolved, copyPath, words)) return abandon(words);
  if (!finishCopy(copyPath, in, original, keepTimes, words)) return abandon(words);
  // The last look before the rename: a file written meanwhile keeps what was written.
  struct stat now {};
  if (::stat(resolved, &now) != 0 || !(identityFrom(now) == measured)) {
    return abandon("the file changed while its tags were written (measure it again)");
  }
  if (::rename(copyPath.c_str(), resolved) != 0) {
    return abandon(systemError("cannot replace the file", errno));
  }
  dropPendingCopy(slot);
  ::close(in);
  // The rename itself on the disk: the folder's entry.
  if (const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

}  // namespace tags
