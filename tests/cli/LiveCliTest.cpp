// vellacor-analyse --live and --list-devices where no sound server answers, and the live
// options used wrongly. Against a real server: tests/e2e/LiveUnderXvfbAndPulse.sh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "AudioFixtures.h"
#include "CliRunner.h"

namespace {

// No server answers at this address while the test runs; the variable is put back after.
class NoSoundServer {
 public:
  NoSoundServer() {
    if (const char* value = std::getenv("PULSE_SERVER")) before_ = value;
    setenv("PULSE_SERVER", "unix:/nonexistent/vellacor-test", 1);
  }
  ~NoSoundServer() {
    if (before_) {
      setenv("PULSE_SERVER", before_->c_str(), 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
  }

 private:
  std::optional<std::string> before_;
};

TEST(LiveCli, MisusedOptionsAndNoServer) {
  NoSoundServer noServer;
  fixtures::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* inErr;
  };
  const Case cases[] = {
      {{"--device", "x"}, 2, "--device and --duration go with --live"},
      {{"--duration", "5", "x.wav"}, 2, "--device and --duration go with --live"},
      {{"--live", "x.wav"}, 2, "--live measures a device, not files"},
      {{"--live", "--csv"}, 2, "--live writes text, --json or --jsonl"},
      {{"--live", "--duration", "0"}, 2, "--duration needs a positive number of seconds, not '0'"},
      {{"--live", "--duration", "-1"}, 2, "not '-1'"},
      {{"--live", "--duration", "5s"}, 2, "not '5s'"},
      {{"--live", "--duration", "inf"}, 2, "not 'inf'"},
      {{"--live", "--device"}, 2, "--device needs a device name"},
      {{"--live"}, 1, "no sound server reached"},
      {{"--live", "--json", "--device", "mic"}, 1, "no sound server reached"},
      {{"--list-devices"}, 1, "no sound server reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const cli::CliRun r = cli::runCli(c.args, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "nothing was measured, so nothing is written";
  }
}

}  // namespace
