// Interrupt delivery: the 8259's mask and in-service rules, and the
// processor flag that the interrupt context must wait for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/pc_serial/pc_serial.h"
#include "tests/support/doubles/doubles.h"
#include "tests/support/support.h"

namespace {

using test_support::WaitUntil;

using namespace std::chrono_literals;

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint16_t kCom2 = 0x2F8;

// Atomic because the handlers count while the test body polls; SetUp zeroes both counters before
// each test.
std::atomic<int> irq4_calls{0};
std::atomic<int> irq3_calls{0};
// Cleared by a test to leave IRQ 4 in service after its handler returns; Irq3Handler ignores it.
std::atomic<bool> send_eoi{true};

void Irq4Handler() {
  ++irq4_calls;
  pc::PortIn(kCom1);  // takes the byte, which clears the source
  if (send_eoi) pc::PortOut(0x20, 0x20);
}

void Irq3Handler() {
  ++irq3_calls;
  pc::PortIn(kCom2);
  pc::PortOut(0x20, 0x20);
}

class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override {
    irq4_calls = 0;
    irq3_calls = 0;
    send_eoi = true;
    pc::MachineStartForTesting({.scripted_ports = {1, 2}});
    for (const std::uint16_t base : {kCom1, kCom2}) {
      pc::PortOut(base + 1, 0x01);  // received data
      // Without OUT2 the UART's request never reaches the 8259, whatever its interrupt enable
      // register says.
      pc::PortOut(base + 4, 0x08);  // OUT2
    }
    // The vector is 8 plus the IRQ number: 0x0C for IRQ 4, 0x0B for IRQ 3.
    pc::SetInterruptVector(0x0C, Irq4Handler);
    pc::SetInterruptVector(0x0B, Irq3Handler);
    // Comes after both vectors are set, because a request that finds no handler gets its line
    // masked off.
    pc::SetPicMaskForTesting(0xA0);  // IRQ 3 and 4 unmasked
  }
  void TearDown() override { pc::MachineStartForTesting({}); }
};

TEST_F(Interrupts, TheHandlerWaitsWhileTheForegroundHasInterruptsDisabled) {
  pc::DisableInterrupts();
  pc::ScriptedLine(1).Receive("a");
  // A call that must not happen cannot be polled for, so the test gives a wrong one time to show
  // up.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(irq4_calls, 0);
  pc::EnableInterrupts();
  EXPECT_TRUE(WaitUntil([] { return irq4_calls == 1; }));
}

TEST_F(Interrupts, AMaskedRequestWaitsForItsUnmasking) {
  // 0xA0 plus bit 4: IRQ 4 is masked while IRQ 3 stays open.
  pc::SetPicMaskForTesting(0xB0);
  pc::ScriptedLine(1).Receive("a");
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(irq4_calls, 0);
  pc::PortOut(0x21, 0xA0);
  EXPECT_TRUE(WaitUntil([] { return irq4_calls == 1; }));
}

TEST_F(Interrupts, UntilItsEndOfInterruptOnlyAHigherPriorityLineComes) {
  send_eoi = false;
  pc::ScriptedLine(1).Receive("a");
  ASSERT_TRUE(WaitUntil([] { return irq4_calls == 1; }));
  pc::PortOut(0x20, 0x0B);  // OCW3: read the in-service register
  // 0x10 is bit 4, IRQ 4, still set because the handler skipped its end of interrupt.
  EXPECT_EQ(pc::PortIn(0x20), 0x10);

  pc::ScriptedLine(1).Receive("b");
  pc::ScriptedLine(2).Receive("c");  // IRQ 3 outranks IRQ 4
  EXPECT_TRUE(WaitUntil([] { return irq3_calls == 1; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(irq4_calls, 1) << "IRQ 4 is still in service";

  send_eoi = true;
  // This ends IRQ 4, as Irq3Handler has already ended its own. The flag is set first so that the
  // second run of Irq4Handler ends itself.
  pc::PortOut(0x20, 0x20);
  EXPECT_TRUE(WaitUntil([] { return irq4_calls == 2; }));
}

std::atomic<bool> handler_started{false};
std::atomic<bool> handler_done{false};

void HandlerThatTogglesTheFlag() {
  handler_started = true;
  pc::DisableInterrupts();
  pc::EnableInterrupts();  // in the handler: the flag stays clear until it returns
  // Keeps the handler running long enough for the test's DisableInterrupts to arrive in the middle
  // of it.
  std::this_thread::sleep_for(50ms);
  pc::PortIn(kCom1);
  pc::PortOut(0x20, 0x20);
  // Set last, so a true value means the whole handler body ran.
  handler_done = true;
}

TEST_F(Interrupts, CliAndStiInsideAHandlerChangeNothing) {
  // SetUp does not reset these two flags, so it is done here before the byte can raise the
  // request.
  handler_started = false;
  handler_done = false;
  pc::SetInterruptVector(0x0C, HandlerThatTogglesTheFlag);
  pc::ScriptedLine(1).Receive("a");
  ASSERT_TRUE(WaitUntil([] { return handler_started.load(); }));
  pc::DisableInterrupts();  // waits for the handler's end
  EXPECT_TRUE(handler_done);
  pc::EnableInterrupts();
}

TEST_F(Interrupts, ARequestWithNoHandlerIsMaskedOff) {
  pc::SetInterruptVector(0x0C, nullptr);
  pc::ScriptedLine(1).Receive("a");
  EXPECT_TRUE(WaitUntil([] { return (pc::PicMaskForTesting() & 0x10) != 0; }));
  // Only bit 4 was added to the mask, so IRQ 3 is still delivered.
  pc::ScriptedLine(2).Receive("c");
  EXPECT_TRUE(WaitUntil([] { return irq3_calls == 1; })) << "the other line still works";
}

}  // namespace
