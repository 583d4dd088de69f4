// The 8250 model's registers, read and written through the port bus with no
// interrupt taken (IRQ 4 stays masked and no handler is installed).
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/pc_serial/pc_serial.h"
#include "tests/support/doubles/doubles.h"

namespace {

constexpr std::uint16_t kBase = 0x3F8;
enum : int { kData = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7 };

std::uint8_t In(int offset) {
  return pc::PortIn(kBase + offset);
}
void Out(int offset, std::uint8_t value) {
  pc::PortOut(kBase + offset, value);
}

class Uart : public ::testing::Test {
 protected:
  void SetUp() override { pc::MachineStartForTesting({.scripted_ports = {1}}); }
  void TearDown() override { pc::MachineStartForTesting({}); }
  pc::ScriptedSerialLine& line() { return pc::ScriptedLine(1); }
};

TEST_F(Uart, TheDivisorLatchSitsBehindLcrBit7) {
  Out(kIer, 0x05);
  Out(kLcr, 0x83);
  Out(kData, 0x01);  // 115200 bps
  Out(kIer, 0x00);
  EXPECT_EQ(In(kData), 0x01);
  EXPECT_EQ(In(kIer), 0x00);
  Out(kLcr, 0x03);
  EXPECT_EQ(In(kIer), 0x05) << "IER is untouched behind the latch";
  EXPECT_EQ(In(kLcr), 0x03);
  EXPECT_EQ(line().TakeTransmitted(), "") << "a divisor write is not a byte to send";
  Out(kData, 'A');
  EXPECT_EQ(line().TakeTransmitted(), "A");
}

TEST_F(Uart, IirGivesTheHighestPrioritySourceAndEachSourceClearsItsOwnWay) {
  // All four sources at once, made in loop-back: a second byte overruns the
  // first, RTS changes CTS, and the holding register is empty.
  Out(kIer, 0x0F);
  Out(kMcr, 0x12);
  Out(kData, 'a');
  Out(kData, 'b');
  EXPECT_EQ(In(kIir), 0x06);  // line status
  EXPECT_EQ(In(kLsr) & 0x02, 0x02) << "overrun";
  EXPECT_EQ(In(kIir), 0x04);  // received data
  EXPECT_EQ(In(kData), 'b');
  EXPECT_EQ(In(kIir), 0x02);  // THR empty: reading it from IIR clears it
  EXPECT_EQ(In(kIir), 0x00);  // modem status
  EXPECT_EQ(In(kMsr) & 0x01, 0x01) << "delta CTS";
  EXPECT_EQ(In(kIir), 0x01);  // nothing pending
  EXPECT_EQ(line().TakeTransmitted(), "") << "loop-back sends nothing on the line";
}

TEST_F(Uart, TheThreInterruptFiresOncePerEmptyHoldingRegister) {
  line().SetAutoDrain(false);
  Out(kIer, 0x02);
  EXPECT_EQ(In(kIir), 0x02) << "enabling it with THR empty raises it";
  EXPECT_EQ(In(kIir), 0x01);
  Out(kIer, 0x02);
  EXPECT_EQ(In(kIir), 0x01) << "writing the same IER again raises nothing";
  Out(kIer, 0x00);
  Out(kIer, 0x02);
  EXPECT_EQ(In(kIir), 0x02);

  Out(kData, 'x');
  EXPECT_EQ(In(kIir), 0x01) << "THR full";
  EXPECT_EQ(In(kLsr) & 0x60, 0x00);
  line().Drain(1);
  EXPECT_EQ(In(kLsr) & 0x60, 0x60);
  Out(kIer, 0x02);
  EXPECT_EQ(In(kIir), 0x02) << "the emptying raised it";
  Out(kData, 'y');
  line().Drain(1);
  Out(kData, 'z');  // written before the interrupt was taken: cleared again
  EXPECT_EQ(In(kIir), 0x01);
  line().Drain(1);
  EXPECT_EQ(line().TakeTransmitted(), "xyz");
}

TEST_F(Uart, ModemStatusDeltasFollowChangesOfTheInputsAndClearOnRead) {
  struct Step {
    bool cts, dsr, ri, dcd;
    std::uint8_t msr;
  };
  const Step steps[] = {
      {true, true, true, true, 0xFB},      // RI rising is no delta
      {true, true, true, true, 0xF0},      // no change
      {true, false, false, true, 0x96},    // DSR changed, RI trailing edge
      {false, false, false, false, 0x09},  // CTS and DCD dropped
  };
  for (const Step& s : steps) {
    line().SetModemInputs(s.cts, s.dsr, s.ri, s.dcd);
    EXPECT_EQ(In(kMsr), s.msr);
  }
  EXPECT_EQ(In(kMsr), 0x00) << "deltas cleared by the read";
}

TEST_F(Uart, LoopBackTurnsOutputsIntoInputsAndHoldsTheLine) {
  line().SetModemInputs(true, true, true, true);
  In(kMsr);
  struct Case {
    std::uint8_t mcr;
    std::uint8_t lines;
  };
  const Case cases[] = {{0x11, 0x20}, {0x12, 0x10}, {0x14, 0x40}, {0x18, 0x80}, {0x1F, 0xF0}};
  for (const Case& c : cases) {
    Out(kMcr, c.mcr);
    EXPECT_EQ(In(kMsr) & 0xF0, c.lines) << int{c.mcr};
  }

  line().Receive("z");  // the line's byte waits while the receiver listens to itself
  Out(kData, 'q');
  EXPECT_EQ(In(kLsr) & 0x01, 0x01);
  EXPECT_EQ(In(kData), 'q');
  EXPECT_EQ(In(kLsr) & 0x01, 0x00);

  Out(kMcr, 0x03);
  EXPECT_EQ(In(kMsr) & 0xF0, 0xF0) << "the line's own inputs again";
  EXPECT_EQ(In(kData), 'z');
  Out(kData, 'r');
  EXPECT_EQ(line().TakeTransmitted(), "r");
}

// The interrupt request line as the 8259 sees it (its IRR, read through OCW3).
TEST_F(Uart, Out2GatesTheInterruptLine) {
  Out(kIer, 0x01);
  line().Receive("x");
  pc::PortOut(0x20, 0x0A);
  for (const auto& [mcr, irr] : {std::pair{0x00, 0x00}, {0x08, 0x10}, {0x0B, 0x10}, {0x18, 0x00}}) {
    Out(kMcr, static_cast<std::uint8_t>(mcr));
    EXPECT_EQ(pc::PortIn(0x20) & 0x10, irr) << mcr;
  }
  Out(kMcr, 0x08);
  In(kData);
  EXPECT_EQ(pc::PortIn(0x20) & 0x10, 0x00) << "served: the line drops";
}

TEST_F(Uart, ScratchHoldsItsByteAndPortsWithoutAUartReadAsAnEmptyBus) {
  Out(kScr, 0x5A);
  EXPECT_EQ(In(kScr), 0x5A);
  for (const std::uint16_t base : {0x2F8, 0x3E8, 0x2E8}) {
    pc::PortOut(base + kIer, 0);
    EXPECT_EQ(pc::PortIn(base + kIer), 0xFF) << base;
  }
}

}  // namespace
