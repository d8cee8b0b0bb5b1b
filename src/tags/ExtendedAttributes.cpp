#include "ExtendedAttributes.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tags {

namespace {

// The refusals that pass an attribute over: the kernel will not let this process set or remove
// it, or the file system does not hold it (or not this value of it).
bool passedOver(int code) {
  return code == EPERM || code == EACCES || code == ENOTSUP || code == EOPNOTSUPP || code == EINVAL;
}

std::string attributeError(const std::string& what, const std::string& name, int code) {
  std::string words = what + " " + name + ": " + std::strerror(code);
  if (code == ENOSPC || code == EDQUOT) words += " (the disk is full)";
  return words;
}

// The names of fd's attributes; false with errno set. A file system that holds no attributes
// lists none.
bool namesOf(int fd, std::vector<std::string>& names) {
  names.clear();
  std::vector<char> list;
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP;
    if (size == 0) return true;
    list.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return false;  // ERANGE: the list grew meanwhile, so ask again
  }
  // The list is NUL-terminated names one after another.
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = std::find(list.begin() + at, list.end(), '\0') - list.begin();
    if (end > at) names.emplace_back(list.data() + at, end - at);
    at = end + 1;
  }
  return true;
}

// The value of fd's attribute name; false with errno set (ENODATA when it went meanwhile).
bool valueOf(int fd, const std::string& name, std::vector<char>& value) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

}  // namespace

bool carryExtendedAttributes(int from, int to, std::string& error) {
  std::vector<std::string> wanted;
  if (!namesOf(from, wanted)) {
    error = std::string("cannot list the file's extended attributes: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> present;
  if (!namesOf(to, present)) {
    error = std::string("cannot list the copy's extended attributes: ") + std::strerror(errno);
    return false;
  }
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    if (::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA && !passedOver(errno)) {
      error = attributeError("cannot remove from the copy the extended attribute", name, errno);
      return false;
    }
  }
  std::vector<char> value;
  for (const std::string& name : wanted) {
    if (!valueOf(from, name, value)) {
      if (errno == ENODATA || passedOver(errno)) continue;
      error = attributeError("cannot read the file's extended attribute", name, errno);
      return false;
    }
    const char* bytes = value.empty() ? "" : value.data();
    if (::fsetxattr(to, name.c_str(), bytes, value.size(), 0) != 0 && !passedOver(errno)) {
      error = attributeError("cannot give the copy the extended attribute", name, errno);
      return false;
    }
  }
  return true;
}

}  // namespace tags
