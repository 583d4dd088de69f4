// A whole call through Debian's telnet client: the test host plays the BBS
// and hands the door (a stand-in, then morvanti-nc) the caller's socket; telnet runs in a
// pseudo-terminal whose screen libvterm reads, as the caller would see it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/console/fixture.h"
#include "tests/socket_line/test_host_process.h"
#include "tests/support/records.h"
#include "tests/support/terminals.h"

namespace {

using Clock = std::chrono::steady_clock;
using socket_test::TestHost;
using test_support::CallerScreen;
using test_support::PtySession;
using test_support::TempDir;

const std::filesystem::path kTelnet = "/usr/bin/telnet";

// Q at the menu and a key for the information screen's pause: the door ends
// and the host closes the call.
void QuitAtTheMenu(PtySession& telnet, TestHost& host) {
  ASSERT_TRUE(telnet.WaitFor("Command(A,F,I,P,Q,U,V): ")) << telnet.output();
  telnet.Send("Q");
  ASSERT_TRUE(telnet.WaitFor("(Pause)")) << telnet.output();
  telnet.Send(" ");
  ASSERT_TRUE(telnet.WaitFor("closed by foreign host")) << telnet.output();
  EXPECT_EQ(host.Wait(std::chrono::milliseconds(5000)), 0);
}

int RowHolding(const CallerScreen& screen, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (screen.Row(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

class TelnetClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kTelnet))
        << "Debian's telnet is needed (./dev installs it)";
  }
  std::vector<std::string> StandInDoor() const {
    return {MORVANTI_STAND_IN_DOOR, (dir_ / "door32.sys").string(), (dir_ / "keys").string()};
  }
  std::vector<std::string> ConsoleDoor(const console_test::DoorSite& site) const {
    return {test_support::Program("morvanti-nc").string(), (dir_ / "door32.sys").string(),
            site.data.string()};
  }
  static test_support::ProgramOptions Telnet(const std::string& port) {
    test_support::ProgramOptions options;
    options.args = {"127.0.0.1", port};
    options.term = "xterm";
    return options;
  }
  TempDir dir_;
};

TEST_F(TelnetClientTest, AWholeCallInCharacterModeEndsAtTheHangUp) {
  TestHost host(dir_, {}, StandInDoor());
  const std::string port = host.Port();
  ASSERT_FALSE(port.empty());
  PtySession telnet(kTelnet, Telnet(port));
  CallerScreen screen(CallerScreen::Encoding::kUtf8);

  ASSERT_TRUE(telnet.WaitFor("> ")) << telnet.output();
  screen.Feed(telnet.Take());
  // The greeting, in colour, with the caller's name from the drop file.
  const int title = RowHolding(screen, "Morvanti stand-in");
  ASSERT_GT(title, 0) << screen.Text();
  EXPECT_EQ(screen.Fg(1, title), test_support::AnsiToPcColor(3));
  EXPECT_EQ(screen.Bg(1, title), test_support::AnsiToPcColor(4));
  EXPECT_TRUE(screen.Bold(1, title));
  EXPECT_EQ(screen.Row(title + 1), "Hello, TEST CALLER");

  // Keys reach the door one by one, without Enter, and show once: the door
  // echoes them, the client does not.
  telnet.Send("abc");
  ASSERT_TRUE(telnet.WaitFor("c")) << telnet.output();
  screen.Feed(telnet.Take());
  EXPECT_EQ(screen.Row(title + 2), "> abc");
  telnet.Send("\r");
  ASSERT_TRUE(telnet.WaitFor("> ")) << telnet.output();
  screen.Feed(telnet.Take());
  EXPECT_EQ(screen.Row(title + 3), ">");

  // The caller hangs up: the client goes, and the door ends at once.
  telnet.Close();
  EXPECT_GE(host.Wait(std::chrono::milliseconds(2000)), 0) << "the door outlived the call";
  EXPECT_EQ(host.Wait(std::chrono::milliseconds(0)), 0);
  // Only the keys typed: no option bytes, and Enter as the client sends it
  // in character mode (CR NUL), which the door's terminal takes as one key.
  EXPECT_EQ(test_support::ReadFile(dir_ / "keys"), std::string("abc\r\0", 5));
}

TEST_F(TelnetClientTest, TheDoorEndingClosesTheCall) {
  TestHost host(dir_, {"--alias", "Nightjar"}, StandInDoor());
  const std::string port = host.Port();
  ASSERT_FALSE(port.empty());
  PtySession telnet(kTelnet, Telnet(port));
  ASSERT_TRUE(telnet.WaitFor("Hello, Nightjar")) << telnet.output();
  telnet.Send("q");
  ASSERT_TRUE(telnet.WaitFor("Bye")) << telnet.output();
  EXPECT_EQ(host.Wait(std::chrono::milliseconds(5000)), 0);
  // The client sees the connection close and ends by itself.
  EXPECT_TRUE(telnet.WaitFor("closed by foreign host")) << telnet.output();
  EXPECT_EQ(telnet.Wait(5000), 0);
  EXPECT_EQ(test_support::ReadFile(dir_ / "keys"), "q");
}

// The console edition on the caller's socket: the menu in colour, keys acting
// as they are typed, the registry stored without a stray byte, and the
// hang-up ending the door.
TEST_F(TelnetClientTest, TheConsoleEditionServesAWholeCallOnTheSocket) {
  const console_test::DoorSite site;
  TestHost host(dir_, {"--alias", "TESTER"}, ConsoleDoor(site));
  const std::string port = host.Port();
  ASSERT_FALSE(port.empty());
  PtySession telnet(kTelnet, Telnet(port));
  CallerScreen screen(CallerScreen::Encoding::kUtf8);

  ASSERT_TRUE(telnet.WaitFor("Command(A,F,I,P,Q,U,V): ")) << telnet.output();
  screen.Feed(telnet.Take());
  const int title = RowHolding(screen, "Morvanti v1.07nc");
  ASSERT_GT(title, 0) << screen.Text();
  EXPECT_EQ(screen.Fg(1, title), test_support::AnsiToPcColor(1));  // red on white
  EXPECT_EQ(screen.Bg(1, title), test_support::AnsiToPcColor(7));
  const int answer = RowHolding(screen, "nswer the questions");
  ASSERT_GT(answer, 0);
  EXPECT_EQ(screen.Fg(1, answer), test_support::AnsiToPcColor(4));  // "[A]" in blue

  // One key opens the registry, without Enter; what is typed shows once.
  telnet.Send("P");
  ASSERT_TRUE(telnet.WaitFor("Line 0: ")) << telnet.output();
  telnet.Send("one");
  ASSERT_TRUE(telnet.WaitFor("one")) << telnet.output();
  screen.Feed(telnet.Take());
  const int first = RowHolding(screen, "Line 0: ");
  ASSERT_GT(first, 0) << screen.Text();
  EXPECT_EQ(screen.Row(first), "Line 0: one");
  // Each Enter ends one line: the client's CR NUL or CR LF is one key.
  telnet.Send("\rtwo\r" + std::string(18, '\r'));
  ASSERT_TRUE(telnet.WaitFor("Command(A,F,I,P,Q,U,V): ")) << telnet.output();

  // The caller hangs up at the menu: the door ends at once.
  telnet.Close();
  EXPECT_GE(host.Wait(std::chrono::milliseconds(2000)), 0) << "the door outlived the call";
  EXPECT_EQ(host.Wait(std::chrono::milliseconds(0)), 0);

  const auto users = test_support::DecodeUsers(test_support::ReadFile(site.UserFile()));
  ASSERT_EQ(users.size(), 4u);
  EXPECT_EQ(users[3].Name.View(), "TESTER");
  EXPECT_EQ(users[3].Info[0].View(), "one");
  EXPECT_EQ(users[3].Info[1].View(), "two");
  for (std::size_t i = 2; i < users[3].Info.size(); ++i) EXPECT_EQ(users[3].Info[i].View(), "");
}

// What today's clients meet: every screen starts at the top although xterm
// does not home the cursor at ESC [2J, Backspace (DEL from telnet on xterm)
// erases, and a caller who walks away is hung up on after 300 seconds. The
// test copy's clock runs fifty times as fast.
TEST_F(TelnetClientTest, TodaysClientsBackspaceAndTheIdleCaller) {
  const console_test::DoorSite site;
  TestHost host(dir_, {"--alias", "TESTER"},
                {test_support::Program("test-faults/morvanti-nc").string(),
                 (dir_ / "door32.sys").string(), site.data.string()},
                {{"MORVANTI_TEST_CLOCK_RATE", "50"}});
  const std::string port = host.Port();
  ASSERT_FALSE(port.empty());
  PtySession telnet(kTelnet, Telnet(port));
  CallerScreen screen(CallerScreen::Encoding::kUtf8);

  ASSERT_TRUE(telnet.WaitFor("Command(A,F,I,P,Q,U,V): ")) << telnet.output();
  telnet.Send("I");
  ASSERT_TRUE(telnet.WaitFor("(Pause)")) << telnet.output();
  screen.Feed(telnet.Take());
  EXPECT_EQ(RowHolding(screen, "Please e-mail"), 1) << screen.Text();
  telnet.Send(" ");
  ASSERT_TRUE(telnet.WaitFor("Command(A,F,I,P,Q,U,V): ")) << telnet.output();
  screen.Feed(telnet.Take());
  EXPECT_EQ(RowHolding(screen, "Morvanti v1.07nc"), 1) << screen.Text();

  telnet.Send("P");
  ASSERT_TRUE(telnet.WaitFor("Line 0: ")) << telnet.output();
  telnet.Send("Jonn\x7f\x7fhn");
  ASSERT_TRUE(telnet.WaitFor("hn")) << telnet.output();
  screen.Feed(telnet.Take());
  EXPECT_EQ(screen.Row(RowHolding(screen, "Line 0: ")), "Line 0: John");
  telnet.Send(std::string(20, '\r'));
  ASSERT_TRUE(telnet.WaitFor("Command(A,F,I,P,Q,U,V): ")) << telnet.output();

  // Nobody types: the door ends by itself and the client sees the close.
  EXPECT_EQ(host.Wait(std::chrono::milliseconds(30000)), 0) << "the idle caller held the node";
  EXPECT_TRUE(telnet.WaitFor("closed by foreign host")) << telnet.output();
  const auto users = test_support::DecodeUsers(test_support::ReadFile(site.UserFile()));
  ASSERT_EQ(users.size(), 4u);
  EXPECT_EQ(users[3].Info[0].View(), "John");
}

// Synchronet's socket I/O: the host speaks telnet with the caller itself and
// relays the door's bytes over a loopback socket as text, so any telnet
// command from the door would reach the caller as glyphs. The caller sees
// the door's screens alone, and types in character mode.
TEST_F(TelnetClientTest, BehindARelayingHostTheCallerSeesNoStrayByte) {
  const console_test::DoorSite site;
  const auto shown_file = dir_ / "shown";
  TestHost host(dir_, {"--alias", "Carol", "--relay", shown_file.string()}, ConsoleDoor(site));
  const std::string port = host.Port();
  ASSERT_FALSE(port.empty());
  PtySession telnet(kTelnet, Telnet(port));
  CallerScreen screen(CallerScreen::Encoding::kUtf8);

  const std::string question = "Are you male or female (M/F)? ";
  ASSERT_TRUE(telnet.WaitFor(question)) << telnet.output();
  screen.Feed(telnet.Take());
  // Between the client's own last line and the question: nothing.
  const int client = RowHolding(screen, "Escape character is");
  const int row = RowHolding(screen, "Are you male or female");
  ASSERT_GT(client, 0) << screen.Text();
  ASSERT_GT(row, client) << screen.Text();
  EXPECT_EQ(screen.Row(client), "Escape character is '^]'.");
  for (int between = client + 1; between < row; ++between) {
    EXPECT_EQ(screen.Row(between), "") << "row " << between;
  }
  EXPECT_EQ(screen.Row(row), "Are you male or female (M/F)?");
  telnet.Send("f");
  QuitAtTheMenu(telnet, host);

  const std::string shown = test_support::ReadFile(shown_file);
  EXPECT_NE(shown.find("Please e-mail"), std::string::npos) << "the last screen went out";
  EXPECT_EQ(shown.find('\xff'), std::string::npos) << "a telnet command reached the caller";
  const auto users = test_support::DecodeUsers(test_support::ReadFile(site.UserFile()));
  ASSERT_EQ(users.size(), 5u);
  EXPECT_EQ(users[4].Name.View(), "Carol");
  EXPECT_EQ(users[4].Male, 0);
}

TEST_F(TelnetClientTest, AnAsciiCallerOnTheSocketGetsNoEscapeSequence) {
  const console_test::DoorSite site;
  TestHost host(dir_, {"--alias", "TESTER", "--emulation", "0"}, ConsoleDoor(site));
  const std::string port = host.Port();
  ASSERT_FALSE(port.empty());
  PtySession telnet(kTelnet, Telnet(port));
  QuitAtTheMenu(telnet, host);
  const std::string shown = telnet.output();
  EXPECT_NE(shown.find("Morvanti v1.07nc"), std::string::npos);
  EXPECT_NE(shown.find("Please e-mail"), std::string::npos) << "the last screen went out";
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
}

}  // namespace
