// What a caller who says nothing costs: the processor time the door spends
// in GetKey waiting for a key on a serial line wired to a pseudo-terminal,
// as a share of one core, beside a baseline in the same run that polls the
// same line and keyboard without giving the processor back.
//
// Usage: terminal_idle_wait [seconds]   (default 60)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "door/door.h"
#include "door/terminal.h"
#include "lines/lines.h"
#include "platform/dos/dos.h"
#include "platform/pc_console/pc_console.h"
#include "platform/pc_serial/pc_serial.h"
#include "serial/serial.h"
#include "tests/support/terminals.h"

namespace {

int wait_seconds = 60;
test_support::PtyPair* line = nullptr;
// The program ends through Halt, past every destructor of main's.
std::optional<test_support::TempDir> dir;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);  // every thread, the interrupt's included
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Share {
  double cpu;
  double wall;
  double Percent() const { return 100.0 * cpu / wall; }
};

template <typename Wait>
Share Measure(Wait wait) {
  const double cpu = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  wait();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  return {CpuSeconds() - cpu, wall.count()};
}

// The caller presses a key after `seconds`.
std::thread KeyAfter(int seconds) {
  return std::thread([seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    line->Send("k");
  });
}

void Run() {
  serial::ComInstallExitHandler();
  lines::ComPortLine serial_line(1);
  lines::PcScreen screen;
  door::Terminal term(door::kSerialEdition, serial_line, &screen);
  const door::CallReading reading = door::ReadCall(dos::ParamStr(1), term.edition());
  dir.reset();
  if (reading.Refused()) {
    std::fprintf(stderr, "%s\n", reading.refusal.c_str());
    dos::Halt(1);
  }
  term.Open(reading.call);
  if (term.LocalMode() || term.CallEnded()) {
    std::fprintf(stderr, "no carrier on %s\n", line->slave_path.c_str());
    dos::Halt(1);
  }

  // Baseline: the same polling with no pause, for a fifth of the time.
  const int baseline_seconds = std::max(1, wait_seconds / 5);
  std::thread key = KeyAfter(baseline_seconds);
  const Share busy = Measure([&term] {
    while (serial::ComRxEmpty() && !pc::KeyPressed()) {
      term.CheckCarrier();
      (void)door::SecondsSinceMidnight();
    }
    (void)serial::ComReceive();
  });
  key.join();

  key = KeyAfter(wait_seconds);
  char got = 0;
  const Share idle = Measure([&got, &term] { got = term.GetKey(); });
  key.join();

  std::printf("busy poll  %6.1f s wall %7.3f s cpu %6.2f %% of one core\n", busy.wall, busy.cpu,
              busy.Percent());
  std::printf("GetKey     %6.1f s wall %7.3f s cpu %6.2f %% of one core (key '%c')\n", idle.wall,
              idle.cpu, idle.Percent(), got);
  std::printf("ratio GetKey / busy poll: %.4f\n", idle.Percent() / busy.Percent());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) wait_seconds = std::max(1, std::atoi(argv[1]));
  test_support::PtyPair pty;
  line = &pty;
  setenv("MORVANTI_COM1", pty.slave_path.c_str(), 1);
  dir.emplace();
  test_support::WriteFile(*dir / "CHAIN.TXT", "1\r\nBENCH\r\n");

  std::string chain = (*dir / "CHAIN.TXT").string();
  std::string program = "terminal_idle_wait";
  std::string port = "1";
  char* args[] = {program.data(), chain.data(), port.data(), nullptr};
  pc::MachineStart();
  pc::ConsoleStart(pc::ConsoleMode::kHeadless);
  dos::RunProgram(3, args, Run);
}
