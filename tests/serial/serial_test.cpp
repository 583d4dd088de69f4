// The driver on the machine's UARTs: scripted lines for the register-level
// checks, a real pseudo-terminal for bytes both ways and the carrier.
#include "serial/serial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc_serial/pc_serial.h"
#include "tests/support/doubles/doubles.h"
#include "tests/support/terminals.h"

namespace pc {
void PrintTo(const PortAccess& a, std::ostream* os) {
  if (a.vector) {
    *os << "vector " << std::hex << a.port;
  } else {
    *os << (a.write ? "out " : "in ") << std::hex << a.port << " " << int{a.value};
  }
}
}  // namespace pc

namespace {

using test_support::WaitUntil;

using pc::PortAccess;

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint16_t kCom2 = 0x2F8;
constexpr int kIer = 1, kLcr = 3, kMcr = 4, kLsr = 5;

std::uint16_t Open(std::uint16_t port) {
  std::uint16_t result = 0xFFFF;
  serial::ComOpen(port, result);
  return result;
}

PortAccess In(std::uint16_t port, std::uint8_t value) {
  return {false, port, value, false};
}
PortAccess Out(std::uint16_t port, std::uint8_t value) {
  return {true, port, value, false};
}
PortAccess Vector(std::uint8_t vector) {
  return {true, vector, 0, true};
}

class ComDriver : public ::testing::Test {
 protected:
  void SetUp() override { Wire({.scripted_ports = {1, 2}}); }
  void TearDown() override {
    serial::ComClose();
    pc::MachineStartForTesting({});
  }
  static void Wire(const pc::TestWiring& wiring) {
    serial::ComClose();
    pc::MachineStartForTesting(wiring);
    pc::SetPortLogging(true);
  }
};

TEST_F(ComDriver, PortsOutsideOneToFourAreRefusedWithoutAPortAccess) {
  for (const std::uint16_t port : {0, 5, 9, 0xFFFF}) {
    EXPECT_EQ(Open(port), serial::ComBadPort) << port;
  }
  EXPECT_TRUE(pc::TakePortLog().empty());
  EXPECT_EQ(Open(1), serial::ComOk) << "a refused open leaves the driver closed";
}

TEST_F(ComDriver, ASecondOpenIsRefusedAndLeavesTheOpenPortAlone) {
  ASSERT_EQ(Open(1), serial::ComOk);
  pc::TakePortLog();
  EXPECT_EQ(Open(2), serial::ComAlreadyOpen);
  EXPECT_EQ(Open(1), serial::ComAlreadyOpen);
  EXPECT_TRUE(pc::TakePortLog().empty());

  pc::ScriptedLine(1).Receive("k");
  ASSERT_TRUE(WaitUntil([] { return !serial::ComRxEmpty(); }));
  EXPECT_EQ(serial::ComReceive(), 'k');
}

TEST_F(ComDriver, NoUartLeavesOnlyIerZeroBehind) {
  Wire({.scripted_ports = {1}});
  pc::SetPicMaskForTesting(0xB8);
  EXPECT_EQ(Open(2), serial::ComNoUart);
  const std::uint16_t ier = kCom2 + kIer;
  EXPECT_EQ(pc::TakePortLog(),
            (std::vector<PortAccess>{In(ier, 0xFF), Out(ier, 0), In(ier, 0xFF)}));
  EXPECT_EQ(pc::PicMaskForTesting(), 0xB8);
  EXPECT_EQ(pc::GetInterruptVector(0x0B), nullptr);
  EXPECT_FALSE(serial::ComCarrier());
  EXPECT_EQ(Open(1), serial::ComOk);
}

// The whole open of port 2 as the driver does it, register by register.
TEST_F(ComDriver, OpenMasksTheIrqAroundTheVectorChangeAndTakesTheUartOver) {
  struct Case {
    std::uint8_t mcr_before;
    std::uint8_t mcr_after;
  };
  const Case cases[] = {
      {0x00, 0x0A},  // no DTR: stays off, RTS and OUT2 on
      {0x01, 0x0B},  // DTR kept
      {0x0D, 0x0B},  // OUT1 and OUT2 as found: OUT1 cleared
      {0x13, 0x0B},  // loop-back cleared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mcr_before);
    Wire({.scripted_ports = {2}});
    pc::PortOut(kCom2 + kMcr, c.mcr_before);
    pc::PortOut(kCom2 + kIer, 0x05);
    pc::PortOut(kCom2 + kLcr, 0x1B);  // 8E1, as some BBS might leave it
    pc::SetPicMaskForTesting(0xB0);   // IRQ 3 unmasked by whoever ran before
    pc::TakePortLog();

    ASSERT_EQ(Open(2), serial::ComOk);
    const std::uint16_t ier = kCom2 + kIer, lcr = kCom2 + kLcr, mcr = kCom2 + kMcr;
    EXPECT_EQ(pc::TakePortLog(), (std::vector<PortAccess>{
                                     In(ier, 0x05), Out(ier, 0x00), In(ier, 0x00),  // probe
                                     In(0x21, 0xB0), Out(0x21, 0xB8),               // IRQ 3 masked
                                     Vector(0x0B),    // then the vector
                                     Out(lcr, 0x03),  // 8N1
                                     In(mcr, c.mcr_before), Out(mcr, c.mcr_after),
                                     Out(ier, 0x01),                   // received data only
                                     In(0x21, 0xB8), Out(0x21, 0xB0),  // unmasked last
                                 }));
    EXPECT_EQ(pc::GetInterruptVector(0x0B), &serial::ComInterrupt);
    serial::ComClose();
  }
}

TEST_F(ComDriver, The128BytesARingHoldsComeOutInOrderAndThe129thIsDropped) {
  ASSERT_EQ(Open(1), serial::ComOk);
  std::string arrived;
  for (int i = 0; i < 129; ++i) arrived.push_back(static_cast<char>(i + 1));
  pc::ScriptedLine(1).Receive(arrived);
  // All 129 have been read from the UART once its data-ready bit stays clear.
  ASSERT_TRUE(WaitUntil([] { return (pc::PortIn(kCom1 + kLsr) & 0x01) == 0; }));

  EXPECT_FALSE(serial::ComRxEmpty());
  std::string taken;
  while (!serial::ComRxEmpty()) taken.push_back(static_cast<char>(serial::ComReceive()));
  EXPECT_EQ(taken, arrived.substr(0, 128));
  EXPECT_EQ(serial::ComReceive(), 0) << "empty ring";

  // The indexes wrapped cleanly: the next bytes, a NUL among them, follow in order.
  pc::ScriptedLine(1).Receive(std::string("a\0b", 3));
  ASSERT_TRUE(WaitUntil([] { return (pc::PortIn(kCom1 + kLsr) & 0x01) == 0; }));
  std::string next;
  while (!serial::ComRxEmpty()) next.push_back(static_cast<char>(serial::ComReceive()));
  EXPECT_EQ(next, std::string("a\0b", 3));
}

TEST_F(ComDriver, ASendIntoAFullRingWaitsUntilAByteHasGoneOut) {
  pc::ScriptedSerialLine& line = pc::ScriptedLine(1);
  line.SetAutoDrain(false);
  ASSERT_EQ(Open(1), serial::ComOk);

  // The first byte goes straight into the holding register, which stays full.
  serial::ComSend('0');
  ASSERT_TRUE(WaitUntil([] { return (pc::PortIn(kCom1 + kLsr) & 0x20) == 0; }));
  const std::string ring_full = "123456789ABCDEFG";
  for (const char c : ring_full) serial::ComSend(static_cast<std::uint8_t>(c));
  EXPECT_FALSE(serial::ComTxReady());

  std::atomic<bool> sent{false};
  std::thread sender([&sent] {
    serial::ComSend('H');
    sent = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(sent) << "the 17th byte of the ring must wait";
  EXPECT_EQ(line.TakeTransmitted(), "");

  line.Drain(1);
  EXPECT_TRUE(WaitUntil([&sent] { return sent.load(); }));
  sender.join();

  line.SetAutoDrain(true);
  std::string out;
  EXPECT_TRUE(WaitUntil([&] {
    out += line.TakeTransmitted();
    return out.size() >= 18;
  }));
  EXPECT_EQ(out, "0" + ring_full + "H");
}

TEST_F(ComDriver, AnEmptiedTransmitRingTurnsTheTransmitInterruptOff) {
  ASSERT_EQ(Open(1), serial::ComOk);
  pc::TakePortLog();
  serial::ComSend('x');
  std::string out;
  ASSERT_TRUE(WaitUntil([&] {
    out += pc::ScriptedLine(1).TakeTransmitted();
    return !out.empty() && pc::PortIn(kCom1 + kIer) == 0x01;
  }));
  EXPECT_EQ(out, "x");
  const std::vector<PortAccess> log = pc::TakePortLog();
  bool data_written = false;
  bool off_after_data = false;
  for (const PortAccess& a : log) {
    if (a.write && a.port == kCom1) data_written = true;
    if (data_written && a.write && a.port == kCom1 + kIer && a.value == 0x01) off_after_data = true;
  }
  EXPECT_TRUE(off_after_data);
}

TEST_F(ComDriver, AClosedDriverAnswersNeutrallyAndSendsNothing) {
  for (const bool opened_before : {false, true}) {
    SCOPED_TRACE(opened_before);
    if (opened_before) {
      ASSERT_EQ(Open(1), serial::ComOk);
      serial::ComClose();
    }
    pc::ScriptedLine(1).SetCarrier(true);
    pc::TakePortLog();
    EXPECT_FALSE(serial::ComCarrier());
    EXPECT_TRUE(serial::ComTxReady());
    EXPECT_TRUE(serial::ComRxEmpty());
    EXPECT_EQ(serial::ComReceive(), 0);
    serial::ComSend('x');
    serial::ComClose();
    EXPECT_TRUE(pc::TakePortLog().empty());
  }
}

TEST_F(ComDriver, CarrierIsTheModemStatusDcdBit) {
  ASSERT_EQ(Open(1), serial::ComOk);
  pc::ScriptedLine(1).SetCarrier(true);
  EXPECT_TRUE(serial::ComCarrier());
  pc::ScriptedLine(1).SetCarrier(false);
  EXPECT_FALSE(serial::ComCarrier());
}

TEST_F(ComDriver, CloseGivesBackTheRegistersOnlyItsMaskBitAndTheVector) {
  const pc::InterruptHandler before = [] {};
  pc::SetInterruptVector(0x0C, before);
  pc::PortOut(kCom1 + kMcr, 0x01);
  pc::PortOut(kCom1 + kIer, 0x00);
  pc::SetPicMaskForTesting(0xB8);
  ASSERT_EQ(Open(1), serial::ComOk);
  pc::SetPicMaskForTesting(pc::PicMaskForTesting() | 0x01);  // someone masks the timer meanwhile

  serial::ComClose();
  EXPECT_EQ(pc::PortIn(kCom1 + kMcr), 0x01);
  EXPECT_EQ(pc::PortIn(kCom1 + kIer), 0x00);
  EXPECT_EQ(pc::PicMaskForTesting(), 0xB9);
  EXPECT_EQ(pc::GetInterruptVector(0x0C), before);
  EXPECT_EQ(pc::PortIn(kCom1 + kLcr), 0x03) << "LCR is not restored";
}

// A 16550 whose FIFO the BBS left on reports a lone byte as a character
// time-out (IIR 0xCC) and THR empty as 0xC2.
TEST_F(ComDriver, AFifoUartIsServedWithoutSpinning) {
  Wire({.scripted_ports = {1}, .fifo_enabled = true});
  ASSERT_EQ(pc::PortIn(kCom1 + 2), 0xC1);
  ASSERT_EQ(Open(1), serial::ComOk);
  pc::TakePortLog();
  pc::ScriptedLine(1).Receive("hey");
  ASSERT_TRUE(WaitUntil([] {
    for (const PortAccess& a : pc::TakePortLog()) {
      if (a.write && a.port == 0x20) return true;  // the handler got to its end
    }
    return false;
  }));
  ASSERT_TRUE(WaitUntil([] { return (pc::PortIn(kCom1 + kLsr) & 0x01) == 0; }));
  std::string taken;
  while (!serial::ComRxEmpty()) taken.push_back(static_cast<char>(serial::ComReceive()));
  EXPECT_EQ(taken, "hey");

  serial::ComSend('!');
  std::string out;
  EXPECT_TRUE(WaitUntil([&] { return (out += pc::ScriptedLine(1).TakeTransmitted()) == "!"; }));
}

// The 8259 takes a request on a rising edge of the UART's line only. A
// handler that serves one source per call, trusting the controller to ask
// again while the line stays high, stalls the port as soon as two sources
// wait at once; the driver's handler leaves none pending, whatever comes.
std::string one_source_received;

void OneSourcePerCallHandler() {
  if ((pc::PortIn(kCom1 + 2) & 0x07) == 0x04) {
    one_source_received.push_back(static_cast<char>(pc::PortIn(kCom1)));
  }
  pc::PortOut(0x20, 0x20);
}

TEST_F(ComDriver, AOneSourcePerCallHandlerStallsTheEdgeTriggeredLine) {
  ASSERT_EQ(Open(1), serial::ComOk);
  one_source_received.clear();
  pc::DisableInterrupts();
  pc::SetInterruptVector(0x0C, OneSourcePerCallHandler);
  pc::EnableInterrupts();
  pc::ScriptedLine(1).Receive("ab");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pc::DisableInterrupts();
  EXPECT_EQ(one_source_received, "a");
  pc::EnableInterrupts();
  EXPECT_EQ(pc::PortIn(kCom1 + kLsr) & 0x01, 0x01) << "b waits in the receiver, unasked";
  pc::SetInterruptVector(0x0C, &serial::ComInterrupt);
}

TEST_F(ComDriver, TheDriversHandlerNeverStallsTheEdgeTriggeredLine) {
  ASSERT_EQ(Open(1), serial::ComOk);
  pc::ScriptedSerialLine& line = pc::ScriptedLine(1);
  std::string sent;
  std::string received;
  // Bursts from a byte up to the ring's size, with the far end's carrier
  // changing and the transmitter busy at the same time, so that several
  // sources wait at once and some bursts outlast one call's limit.
  for (int round = 0; round < 40; ++round) {
    std::string burst;
    for (int i = 0; i < 1 + round * 127 / 39; ++i)
      burst.push_back(static_cast<char>('a' + (round + i) % 26));
    line.SetCarrier(round % 2 == 0);
    line.Receive(burst);
    for (int i = 0; i < 5; ++i) serial::ComSend(static_cast<std::uint8_t>('0' + round % 10));
    std::string taken;
    ASSERT_TRUE(WaitUntil([&] {
      while (!serial::ComRxEmpty()) taken.push_back(static_cast<char>(serial::ComReceive()));
      return taken.size() >= burst.size();
    })) << "round "
        << round << ": " << taken.size() << " of " << burst.size();
    EXPECT_EQ(taken, burst);
    sent += std::string(5, static_cast<char>('0' + round % 10));
  }
  std::string out;
  EXPECT_TRUE(WaitUntil([&] { return (out += line.TakeTransmitted()).size() >= sent.size(); }));
  EXPECT_EQ(out, sent);
}

// ---------------------------------------------------------------------------
// Through a real pseudo-terminal, as a BBS hands over its modem line.

TEST_F(ComDriver, BytesCrossARealPtyBothWaysAndHangingUpDropsTheCarrier) {
  test_support::PtyPair far_end;
  Wire({.host_devices = {{1, far_end.slave_path}}});
  ASSERT_EQ(Open(1), serial::ComOk);
  EXPECT_TRUE(serial::ComCarrier());

  far_end.Send("hello, door");
  std::string received;
  EXPECT_TRUE(WaitUntil([&] {
    while (!serial::ComRxEmpty()) received.push_back(static_cast<char>(serial::ComReceive()));
    return received.size() >= 11;
  }));
  EXPECT_EQ(received, "hello, door");

  std::string screen;
  for (int i = 0; i < 200; ++i) screen += static_cast<char>('a' + i % 26);
  for (const char c : screen) serial::ComSend(static_cast<std::uint8_t>(c));
  std::string seen;
  for (int i = 0; i < 50 && seen.size() < screen.size(); ++i) seen += far_end.ReadFor(20);
  EXPECT_EQ(seen, screen);

  far_end.CloseMaster();
  EXPECT_TRUE(WaitUntil([] { return !serial::ComCarrier(); }));
  // With nobody on the line the transmitter keeps emptying: sends do not hang.
  for (int i = 0; i < 100; ++i) serial::ComSend('z');
  EXPECT_FALSE(serial::ComCarrier());
}

}  // namespace
