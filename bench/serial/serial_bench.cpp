// The serial line's costs on a pseudo-terminal, each beside a plain loop on
// the same kind of pty in the same run:
// - the round trip of one byte from the far end, in through the UART, the
//   interrupt handler and ComReceive, and back out through ComSend, against
//   a thread that echoes the pty's bytes with read and write;
// - the rate of ComSend into the pty, against a write system call per byte.
// The summary at the end gives medians and ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc_serial/pc_serial.h"
#include "serial/serial.h"
#include "tests/support/doubles/doubles.h"
#include "tests/support/terminals.h"

namespace {

using Clock = std::chrono::steady_clock;

double plain_round_trip_median_us = 0;
double driver_round_trip_median_us = 0;
double plain_write_rate = 0;
double com_send_rate = 0;

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

void ReadExactly(int fd, std::size_t count) {
  char buffer[4096];
  while (count > 0) {
    const ssize_t n = read(fd, buffer, std::min(count, sizeof buffer));
    if (n <= 0) return;
    count -= static_cast<std::size_t>(n);
  }
}

// The far end sends a byte and waits for it to come back.
template <typename Echo>
double RoundTrips(benchmark::State& state, const test_support::PtyPair& line, Echo& echo) {
  std::vector<double> samples;
  while (state.KeepRunning()) {
    const auto start = Clock::now();
    const char byte = 'x';
    if (write(line.master, &byte, 1) != 1) state.SkipWithError("write");
    ReadExactly(line.master, 1);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    state.SetIterationTime(elapsed.count());
    samples.push_back(elapsed.count() * 1e6);
  }
  echo.Stop();
  const double median = Median(samples);
  state.counters["median_us"] = median;
  return median;
}

// A thread that copies what the slave side reads back to it.
struct PlainEcho {
  explicit PlainEcho(const std::string& path)
      : fd(open(path.c_str(), O_RDWR | O_NOCTTY)), thread([this] { Run(); }) {}
  ~PlainEcho() { Stop(); }
  void Run() {
    char buffer[256];
    while (!stop) {
      pollfd in{fd, POLLIN, 0};
      if (poll(&in, 1, 10) <= 0) continue;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0 && write(fd, buffer, static_cast<std::size_t>(n)) != n) return;
    }
  }
  void Stop() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fd;
  std::atomic<bool> stop{false};
  std::thread thread;
};

void PlainPtyEchoRoundTrip(benchmark::State& state) {
  test_support::PtyPair line;
  PlainEcho echo(line.slave_path);
  plain_round_trip_median_us = RoundTrips(state, line, echo);
}

// The door's side: a foreground loop that sends back what it receives,
// sleeping while nothing has come, as GetKey does.
struct DriverEcho {
  explicit DriverEcho(const std::string& path) {
    pc::MachineStartForTesting({.host_devices = {{1, path}}});
    std::uint16_t result = 0;
    serial::ComOpen(1, result);
    thread = std::thread([this] { Run(); });
  }
  ~DriverEcho() { Stop(); }
  void Run() {
    while (!stop) {
      if (serial::ComRxEmpty()) {
        dos::SleepUntilWoken(1000);
      } else {
        serial::ComSend(serial::ComReceive());
      }
    }
  }
  void Stop() {
    stop = true;
    if (thread.joinable()) thread.join();
    serial::ComClose();
    pc::MachineStartForTesting({});
  }
  std::atomic<bool> stop{false};
  std::thread thread;
};

void DriverRoundTrip(benchmark::State& state) {
  test_support::PtyPair line;
  DriverEcho echo(line.slave_path);
  driver_round_trip_median_us = RoundTrips(state, line, echo);
}

constexpr std::size_t kBlock = 64 * 1024;

// The far end reads everything; each iteration sends one block.
struct Drain {
  explicit Drain(int master) : fd(master), thread([this] { Run(); }) {}
  ~Drain() {
    stop = true;
    thread.join();
  }
  void Run() {
    char buffer[8192];
    while (!stop) {
      pollfd in{fd, POLLIN, 0};
      if (poll(&in, 1, 10) <= 0) continue;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) received += static_cast<std::size_t>(n);
    }
  }
  void WaitFor(std::size_t total) const {
    while (received < total) std::this_thread::yield();
  }
  int fd;
  std::atomic<std::size_t> received{0};
  std::atomic<bool> stop{false};
  std::thread thread;
};

void PlainWritePerByte(benchmark::State& state) {
  test_support::PtyPair line;
  const int slave = open(line.slave_path.c_str(), O_RDWR | O_NOCTTY);
  Drain drain(line.master);
  std::size_t total = 0;
  while (state.KeepRunning()) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      const char byte = static_cast<char>('a' + i % 26);
      if (write(slave, &byte, 1) != 1) state.SkipWithError("write");
    }
    total += kBlock;
    drain.WaitFor(total);
  }
  close(slave);
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

void ComSendRate(benchmark::State& state) {
  test_support::PtyPair line;
  pc::MachineStartForTesting({.host_devices = {{1, line.slave_path}}});
  std::uint16_t result = 0;
  serial::ComOpen(1, result);
  Drain drain(line.master);
  std::size_t total = 0;
  while (state.KeepRunning()) {
    for (std::size_t i = 0; i < kBlock; ++i)
      serial::ComSend(static_cast<std::uint8_t>('a' + i % 26));
    total += kBlock;
    drain.WaitFor(total);
  }
  serial::ComClose();
  pc::MachineStartForTesting({});
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

// Bytes per second of a finished run, from its reported rate.
class RateCatcher : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end()) continue;
      if (run.benchmark_name().find("PlainWritePerByte") == 0) plain_write_rate = rate->second;
      if (run.benchmark_name().find("ComSendRate") == 0) com_send_rate = rate->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(PlainPtyEchoRoundTrip)->UseManualTime()->Iterations(2000);
BENCHMARK(DriverRoundTrip)->UseManualTime()->Iterations(2000);
BENCHMARK(PlainWritePerByte)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ComSendRate)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateCatcher reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (plain_round_trip_median_us > 0 && driver_round_trip_median_us > 0) {
    std::printf("round trip median: plain %.1f us, driver %.1f us, ratio %.2f (goal <= 10)\n",
                plain_round_trip_median_us, driver_round_trip_median_us,
                driver_round_trip_median_us / plain_round_trip_median_us);
  }
  if (com_send_rate > 0) {
    std::printf(
        "ComSend into a pty: %.0f KB/s (goal >= 500), %.2f x a write per byte (%.0f KB/s)\n",
        com_send_rate / 1000, plain_write_rate > 0 ? com_send_rate / plain_write_rate : 0.0,
        plain_write_rate / 1000);
  }
}
