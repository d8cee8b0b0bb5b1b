// Sets an environment variable (or removes it) for one test and puts back what was there
// before, so a test leaves the process's environment as it found it.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

class ScopedEnvironment {
 public:
  // value: the variable's value while this lives; nullopt removes it meanwhile.
  ScopedEnvironment(const char* name, const std::optional<QByteArray>& value)
      : name_(name), hadValue_(qEnvironmentVariableIsSet(name)), before_(qgetenv(name)) {
    if (value) {
      qputenv(name, *value);
    } else {
      qunsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (hadValue_) {
      qputenv(name_, before_);
    } else {
      qunsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  bool hadValue_;
  QByteArray before_;
};
