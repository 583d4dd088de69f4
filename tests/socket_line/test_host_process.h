// The test host (door_test_host) as a child process of a test: the BBS
// that negotiates with the caller and hands the door a socket, the caller's
// own or, with --relay, one whose bytes it relays.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace socket_test {

class TestHost {
 public:
  // The host's options, then the door's command line; `env` is added to the
  // door's environment.
  TestHost(const test_support::TempDir& dir, std::vector<std::string> options,
           const std::vector<std::string>& door,
           const std::map<std::string, std::string>& env = {});
  ~TestHost();  // kills the host if it still runs
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // The port it listens on, once it has written it; "" after 10 seconds.
  std::string Port() const;
  // Its exit code, or -1 when it has not ended within `timeout`.
  int Wait(std::chrono::milliseconds timeout);
  // A signal to the host, which hands a hang-up signal on to the door as a
  // BBS does.
  void Signal(int signal_number) const;

 private:
  std::filesystem::path port_file_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// A caller's connection to the host without a telnet client: raw bytes.
class RawClient {
 public:
  // Connects to 127.0.0.1:port and agrees at once to the host's log-in offer
  // of echo and character mode, so that the host starts the door without
  // waiting for answers; a small receive buffer, when asked for, makes a
  // client that stops reading fill up soon.
  explicit RawClient(const std::string& port, int receive_buffer = 0);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends what the socket takes now; the rest is dropped.
  void Send(const std::string& bytes) const;
  // Reads until what was read contains `text`, for `timeout_ms` at most.
  bool WaitFor(const std::string& text, int timeout_ms = 5000);
  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  std::string received_;
};

}  // namespace socket_test
