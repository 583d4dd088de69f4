// UARTs wired to host devices: a missing path, /dev/null and a real
// pseudo-terminal, with back-pressure both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/pc_serial/pc_serial.h"
#include "tests/support/support.h"

namespace {

using test_support::WaitUntil;

constexpr std::uint16_t kBase = 0x3F8;
enum : int { kData = 0, kIer = 1, kLsr = 5, kMsr = 6 };

std::uint8_t In(int offset) {
  return pc::PortIn(kBase + offset);
}
void Out(int offset, std::uint8_t value) {
  pc::PortOut(kBase + offset, value);
}

void WireCom1(const std::string& path) {
  pc::MachineStartForTesting({.host_devices = {{1, path}}});
}

class HostLine : public ::testing::Test {
 protected:
  void TearDown() override { pc::MachineStartForTesting({}); }
};

TEST_F(HostLine, APathThatCannotBeOpenedIsNoUart) {
  WireCom1("/nonexistent/ttyS9");
  Out(kIer, 0);
  EXPECT_EQ(In(kIer), 0xFF);
}

TEST_F(HostLine, DevNullIsAUartWithoutCarrierThatStillSends) {
  WireCom1("/dev/null");
  Out(kIer, 0);
  EXPECT_EQ(In(kIer), 0x00);
  EXPECT_EQ(In(kMsr) & 0x80, 0x00);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(WaitUntil([] { return (In(kLsr) & 0x20) != 0; })) << i;
    Out(kData, 'x');
  }
}

TEST_F(HostLine, APtyHasCarrierUntilTheFarEndHangsUp) {
  test_support::PtyPair far_end;
  WireCom1(far_end.slave_path);
  EXPECT_EQ(In(kMsr) & 0xB0, 0xB0) << "CTS, DSR and DCD";
  far_end.CloseMaster();
  EXPECT_TRUE(WaitUntil([] { return (In(kMsr) & 0x80) == 0; }));
}

TEST_F(HostLine, ReceivedBytesWaitUntilTheReceiverIsFreeInsteadOfOverrunning) {
  test_support::PtyPair far_end;
  WireCom1(far_end.slave_path);
  std::string sent;
  for (int i = 0; i < 20000; ++i) sent.push_back(static_cast<char>('0' + i % 75));
  std::thread writer([&] { far_end.Send(sent); });

  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it pile up
  std::string received;
  bool overrun = false;
  WaitUntil(
      [&] {
        for (std::uint8_t lsr = In(kLsr); lsr & 0x01; lsr = In(kLsr)) {
          overrun = overrun || (lsr & 0x02);
          received.push_back(static_cast<char>(In(kData)));
        }
        return received.size() >= sent.size();
      },
      5000);
  writer.join();
  EXPECT_FALSE(overrun);
  EXPECT_EQ(received, sent);
}

TEST_F(HostLine, TheHoldingRegisterStaysFullWhileTheFarEndTakesNothing) {
  test_support::PtyPair far_end;
  WireCom1(far_end.slave_path);
  std::string written;
  // Far more than the host holds: the transmitter must stop taking bytes.
  for (int i = 0; i < 4'000'000; ++i) {
    if (!WaitUntil([] { return (In(kLsr) & 0x20) != 0; }, 200)) break;
    const char c = static_cast<char>('a' + i % 26);
    Out(kData, static_cast<std::uint8_t>(c));
    written.push_back(c);
  }
  ASSERT_LT(written.size(), 4'000'000u) << "bytes were lost instead of held";
  std::string read;
  for (int i = 0; i < 200 && read.size() < written.size(); ++i) read += far_end.ReadFor(20);
  EXPECT_EQ(read.size(), written.size());
  EXPECT_TRUE(read == written);
}

}  // namespace
