// morvanti-nc on a socket that the test host hands it, as a Linux BBS runs a
// socket door, met by a raw client: the BBS's signals, a caller who stops
// reading, and handles that are no socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/console/fixture.h"
#include "tests/socket_line/test_host_process.h"
#include "tests/support/support.h"

namespace {

using socket_test::RawClient;
using socket_test::TestHost;
using test_support::ReadFile;
using test_support::TempDir;

const std::string kMenuPrompt = "Command(A,F,I,P,Q,U,V): ";

std::vector<std::string> Door(const std::filesystem::path& program, const TempDir& dir,
                              const console_test::DoorSite& site) {
  return {program.string(), (dir / "door32.sys").string(), site.data.string()};
}

// A BBS hangs up or stops the node in the middle of matching: the door ends
// as after Q, with the work file removed and nothing more written.
TEST(SocketDoor, TheBbsSignalsEndTheCallAsAfterQ) {
  for (const int signal_number : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    const console_test::DoorSite site;
    const TempDir dir;
    TestHost host(dir, {"--alias", "TESTER"},
                  Door(test_support::Program("morvanti-nc"), dir, site));
    RawClient caller(host.Port());
    ASSERT_TRUE(caller.connected());
    ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.received();
    const std::string users = ReadFile(site.UserFile());
    caller.Send("F");
    ASSERT_TRUE(caller.WaitFor("(Pause)")) << caller.received();
    ASSERT_TRUE(std::filesystem::exists(site.data / "MORVANTI.TMP"));
    host.Signal(signal_number);
    EXPECT_EQ(host.Wait(std::chrono::milliseconds(5000)), 0) << "not ended as after Q";
    EXPECT_FALSE(std::filesystem::exists(site.data / "MORVANTI.TMP"));
    EXPECT_EQ(ReadFile(site.UserFile()), users);
  }
}

// A hostile client's sub-negotiation of more than 16 kB: nothing
// of it reaches the door as keys, and the keys after it do.
TEST(SocketDoor, AnOverlongSubNegotiationIsNoKeys) {
  const console_test::DoorSite site;
  const TempDir dir;
  TestHost host(dir, {"--alias", "TESTER"}, Door(test_support::Program("morvanti-nc"), dir, site));
  RawClient caller(host.Port());
  ASSERT_TRUE(caller.connected());
  ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.received();
  caller.Send("\xff\xfa\x18" + std::string(16400, 'x') + "I\xff\xf0" + "A");
  ASSERT_TRUE(caller.WaitFor("Your answer: ")) << caller.received();
  EXPECT_EQ(caller.received().find("Please e-mail"), std::string::npos) << "the I was a key";
  host.Signal(SIGHUP);
  EXPECT_EQ(host.Wait(std::chrono::milliseconds(5000)), 0);
}

// The caller's client takes no more output: after a minute of that the door
// hangs up, although keys keep coming. The test copy's clock runs fifty
// times as fast.
TEST(SocketDoor, ACallerWhoStopsReadingIsHungUpOn) {
  const console_test::DoorSite site;
  const TempDir dir;
  TestHost host(dir, {"--alias", "TESTER", "--minutes", "600"},
                Door(test_support::Program("test-faults/morvanti-nc"), dir, site),
                {{"MORVANTI_TEST_CLOCK_RATE", "50"}});
  RawClient caller(host.Port(), 4096);
  ASSERT_TRUE(caller.connected());
  ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.received();
  // The information screen and the menu, again and again, and never read.
  std::string keys;
  for (int i = 0; i < 2000; ++i) keys += "I ";
  int status = -1;
  for (int round = 0; round < 300 && status < 0; ++round) {
    caller.Send(keys);
    status = host.Wait(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(status, 0) << "the door kept writing to a caller who reads nothing";
}

// A handle that is no connected socket: one line on standard error naming
// it, exit code 0, and nothing else said or done.
TEST(SocketDoor, AHandleThatIsNoSocketIsRefused) {
  const console_test::DoorSite site;
  const std::string users = ReadFile(site.UserFile());
  // Inherited by the door, as a BBS's stray descriptors would be.
  const int file = ::open(site.UserFile().c_str(), O_RDONLY);
  int pipe_ends[2] = {-1, -1};
  ASSERT_GE(file, 0);
  ASSERT_EQ(::pipe(pipe_ends), 0);
  struct Case {
    const char* what;
    std::string handle;
  };
  const Case cases[] = {
      {"a file", std::to_string(file)}, {"a pipe", std::to_string(pipe_ends[0])},
      {"a closed descriptor", "250"},   {"standard input", "0"},
      {"standard output", "1"},         {"standard error", "2"},
      {"a negative number", "-2"},      {"beyond a descriptor", "2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path drop = site.data / "door32.sys";
    test_support::WriteFile(
        drop, "2\n" + c.handle + "\n115200\nBBS\n7\nTest Caller\nTESTER\n10\n60\n1\n1\n");
    test_support::ProgramOptions options;
    options.args = {drop.string(), site.data.string()};
    const test_support::RunResult run =
        test_support::RunWithPipes(test_support::Program("morvanti-nc"), options, "Q");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find(drop.string() + " line 2: the comm handle "), 0U) << run.err;
    EXPECT_NE(run.err.find(c.handle), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(ReadFile(site.UserFile()), users);
  }
  ::close(file);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

}  // namespace
