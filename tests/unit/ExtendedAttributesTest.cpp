// Extended attributes carried from one open file to another, as a tagged copy takes its
// original's: every attribute listed, empty and long values whole, the copy's own extra
// attributes removed; trusted.* carried for root (who may set it), passed over otherwise. On
// files in the test's own folder (ext4 holds user attributes; skipped where the file system
// refuses them).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "AudioFixtures.h"
#include "tags/ExtendedAttributes.h"

namespace {

std::optional<std::string> attribute(int fd, const char* name) {
  char value[8192];
  const ssize_t size = ::fgetxattr(fd, name, value, sizeof value);
  if (size < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(size));
}

bool set(int fd, const char* name, const std::string& value) {
  return ::fsetxattr(fd, name, value.data(), value.size(), 0) == 0;
}

class AttributeCarry : public ::testing::Test {
 protected:
  AttributeCarry() {
    from_ = ::open((dir_ / "original").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    to_ = ::open((dir_ / "copy").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  ~AttributeCarry() override {
    ::close(from_);
    ::close(to_);
  }
  fixtures::TempDir dir_;
  int from_ = -1;
  int to_ = -1;
};

TEST_F(AttributeCarry, EveryAttributeIsCarriedWholeAndTheCopysOwnExtrasGo) {
  ASSERT_GE(from_, 0);
  ASSERT_GE(to_, 0);
  if (!set(from_, "user.xdg.origin.url", "https://example.org/a.flac")) {
    GTEST_SKIP() << "this file system holds no user attributes: " << std::strerror(errno);
  }
  // Longer than a first guess of a buffer, and empty: both read and written whole.
  const std::string longValue(3000, 'x');
  ASSERT_TRUE(set(from_, "user.long", longValue));
  ASSERT_TRUE(set(from_, "user.empty", ""));
  ASSERT_TRUE(set(to_, "user.stale", "the copy's own"));
  ASSERT_TRUE(set(to_, "user.long", "an older value"));
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_TRUE(set(from_, "trusted.vellacor-test", "root may set it"));
  }

  std::string error;
  ASSERT_TRUE(tags::carryExtendedAttributes(from_, to_, error)) << error;
  EXPECT_EQ(attribute(to_, "user.xdg.origin.url"), "https://example.org/a.flac");
  EXPECT_EQ(attribute(to_, "user.long"), longValue);
  EXPECT_EQ(attribute(to_, "user.empty"), "");
  EXPECT_EQ(attribute(to_, "user.stale"), std::nullopt);
  if (root) {
    EXPECT_EQ(attribute(to_, "trusted.vellacor-test"), "root may set it");
  }
  // The original is only read.
  EXPECT_EQ(attribute(from_, "user.stale"), std::nullopt);
  EXPECT_EQ(attribute(from_, "user.long"), longValue);
}

}  // namespace
