// A hang-up at every prompt of the serial door, run in-process on the PC
// model: the caller's keys come over a scripted COM1 one at a time, and
// when the door waits at the prompt the carrier drops. The door ends with
// exit code 0 within a second, writes nothing unfinished, and gives back
// the UART registers, the interrupt mask bit and the vector as the BBS had
// them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "door/door.h"
#include "door/terminal.h"
#include "platform/dos/dos.h"
#include "platform/pc_console/pc_console.h"
#include "platform/pc_serial/pc_serial.h"
#include "serial/serial.h"
#include "serial_edition/serial_edition.h"
#include "tests/reliability/hangup_cases.h"
#include "tests/support/doubles/doubles.h"
#include "tests/terminal/program_run.h"

namespace reliability {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kMcr = 0x3FC;
constexpr std::uint16_t kIer = 0x3F9;
constexpr std::uint16_t kPicMask = 0x21;
constexpr int kCom1Vector = 0x0C;

void BbsHandler() {}  // the vector as the BBS left it

// The caller, driven from the door's own wait for a key.
struct Caller {
  std::string keys;
  std::size_t next = 0;
  bool hung_up = false;
  Clock::time_point hang_up_time;
  std::string screen_at_hang_up;
  std::uint8_t mask_at_hang_up = 0;
};
Caller caller;

std::string LocalScreen() {
  std::string text;
  for (int row = 1; row <= 24; ++row) text += pc::Screen().RowText(row) + "\n";
  return text;
}

// The door waits for a key and has none: the next key goes down the line
// (and is in the receive ring before the door looks again), or, with the
// keys used up, the caller hangs up.
void CallerTurn() {
  if (caller.hung_up) return;
  if (caller.next < caller.keys.size()) {
    pc::ScriptedLine(1).Receive(std::string(1, caller.keys[caller.next++]));
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (serial::ComRxEmpty() && Clock::now() < deadline) std::this_thread::yield();
    return;
  }
  caller.screen_at_hang_up = LocalScreen();
  caller.mask_at_hang_up = pc::PortIn(kPicMask);
  caller.hung_up = true;
  caller.hang_up_time = Clock::now();
  pc::ScriptedLine(1).SetCarrier(false);
}

class SerialHangUp : public ::testing::TestWithParam<HangUpCase> {
 protected:
  void SetUp() override {
    pc::ResetConsoleForTesting();
    pc::MachineStartForTesting({.scripted_ports = {1}});
    pc::ScriptedLine(1).SetCarrier(true);
    caller = Caller{};
  }
  void TearDown() override { pc::MachineStop(); }
};

TEST_P(SerialHangUp, EndsAtOnceWritesNothingAndGivesThePortBack) {
  const HangUpCase& c = GetParam();
  Site site;
  WriteHangUpUsers(site);
  const std::string before = site.UserFileBytes();
  caller.keys = c.keys;

  const auto end =
      terminal_test::RunAsProgram({site.Chain(c.caller).string(), "1", site.data().string()}, [] {
        // The port as the BBS hands it over.
        pc::PortOut(kMcr, 0x0B);
        pc::PortOut(kIer, 0x00);
        pc::PortOut(kPicMask, 0xB8);
        pc::SetInterruptVector(kCom1Vector, BbsHandler);
        terminal_test::WatchedScreen screen(&CallerTurn);
        serial_edition::SerialProgram program(screen);
        door::Start(program);
      });
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - caller.hang_up_time)
          .count();

  ASSERT_TRUE(caller.hung_up) << end.report;
  std::string shown = c.shown;
  if (shown == "(Pause)") shown = "[PAUSE]";
  EXPECT_NE(caller.screen_at_hang_up.find(shown), std::string::npos) << caller.screen_at_hang_up;
  EXPECT_EQ(end.exit_code, 0) << end.report;
  EXPECT_LT(took, 1000);
  EXPECT_EQ(site.UserFileBytes(), before);
  EXPECT_FALSE(std::filesystem::exists(site.Data(datafiles::kMatchFileName)));
  EXPECT_EQ(caller.mask_at_hang_up & 0x10, 0) << "IRQ 4 was not in use";
  EXPECT_EQ(pc::PortIn(kMcr), 0x0B);
  EXPECT_EQ(pc::PortIn(kIer), 0x00);
  EXPECT_EQ(pc::PortIn(kPicMask), 0xB8);
  EXPECT_EQ(pc::GetInterruptVector(kCom1Vector), &BbsHandler);
}

INSTANTIATE_TEST_SUITE_P(Prompts, SerialHangUp, ::testing::ValuesIn(HangUpCases()),
                         [](const auto& test) { return TestName(test.param); });

}  // namespace
}  // namespace reliability
