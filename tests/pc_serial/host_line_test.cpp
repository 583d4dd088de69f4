// UARTs wired to host devices: a missing path, /dev/null and a real
// pseudo-terminal, with back-pressure both ways.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/pc_serial/pc_serial.h"
#include "tests/support/doubles/doubles.h"
#include "tests/support/terminals.h"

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

// What the program writes to standard error while it lives.
class StandardErrorCapture {
 public:
  StandardErrorCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~StandardErrorCapture() {
    Take();
    std::fclose(file_);
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
  std::string Take() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    std::string text;
    std::rewind(file_);
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_))
      text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
  int saved_;
};

// A socket that nobody listens on any more, as a crashed socat leaves it.
void LeaveRefusingSocket(const std::filesystem::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// A missing device is an empty slot, as today's default COM3 and COM4 are on
// most hosts; one that is there but will not open is the sysop's to hear of,
// on one line of standard error, while the program sees no UART either way.
TEST_F(HostLine, APathThatCannotBeOpenedIsNoUart) {
  test_support::TempDir dir;
  LeaveRefusingSocket(dir / "line.sock");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {"/nonexistent/ttyS9", ""},
      {dir.path().string(), "COM1: cannot open " + dir.path().string() + ": Is a directory\n"},
      {(dir / "line.sock").string(),
       "COM1: cannot open " + (dir / "line.sock").string() + ": Connection refused\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    StandardErrorCapture errors;
    WireCom1(c.path);
    Out(kIer, 0);
    EXPECT_EQ(In(kIer), 0xFF);
    In(kMsr);
    EXPECT_EQ(errors.Take(), c.message) << "once, at the first access";
  }
}

termios Settings(int fd) {
  termios settings{};
  tcgetattr(fd, &settings);
  return settings;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b);
}

// Several doors run side by side on one board, each on its own port: a
// machine opens a line only when its UART is first programmed, and never
// touches the others' settings or reads their bytes.
TEST_F(HostLine, ALineOpensOnlyWhenItsUartIsFirstAccessed) {
  test_support::PtyPair com1;
  test_support::PtyPair com2;
  termios cooked = Settings(com2.master);
  cooked.c_lflag |= ICANON | ECHO;
  cfsetspeed(&cooked, B2400);
  for (const int fd : {com1.master, com2.master}) tcsetattr(fd, TCSANOW, &cooked);
  const termios before = Settings(com2.master);
  pc::MachineStartForTesting({.host_devices = {{1, com1.slave_path}, {2, com2.slave_path}}});
  EXPECT_TRUE(SameSettings(Settings(com1.master), before)) << "nothing opened at start";

  Out(kIer, 0);
  EXPECT_EQ(In(kIer), 0x00);
  EXPECT_FALSE(SameSettings(Settings(com1.master), before)) << "COM1 is raw now";
  const termios now = Settings(com1.master);
  EXPECT_EQ(cfgetospeed(&now), B2400) << "at the speed it was given";

  com2.Send("typed on COM2\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(SameSettings(Settings(com2.master), before));
  const int node2 = open(com2.slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  char bytes[64] = {};
  EXPECT_EQ(read(node2, bytes, sizeof bytes), 14) << "the bytes wait for COM2's own program";
  close(node2);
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
