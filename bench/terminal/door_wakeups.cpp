// How often a serial door that waits at its menu wakes up: the voluntary
// context switches of all its threads (from /proc) per second, while the
// caller on its COM1 (a pseudo-terminal) and the sysop (the door's own
// terminal) type nothing. Each program is measured in turn in the same run;
// give a second program, such as the door built from an earlier commit, to
// see it beside this build's.
//
// Usage: door_wakeups [seconds [program...]]   (default 20 s, this build's morvanti)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/terminals.h"

namespace {

using Clock = std::chrono::steady_clock;

int ThreadCount(int pid) {
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  const auto count = std::distance(std::filesystem::directory_iterator(tasks, error),
                                   std::filesystem::directory_iterator());
  return static_cast<int>(count);
}

struct Figure {
  double per_second = -1;
  int threads = 0;
};

Figure Measure(const std::filesystem::path& program, int seconds) {
  test_support::TempDir dir;
  test_support::WriteFile(dir / "CHAIN.TXT",
                          "1\r\nBENCH\r\nBench\r\n\r\n30\r\nM\r\n\r\n\r\n"
                          "\r\n\r\n\r\n\r\n\r\n\r\n1\r\n\r\n\r\n\r\n\r\n");
  test_support::PtyPair line;
  test_support::ProgramOptions options;
  options.args = {(dir / "CHAIN.TXT").string(), "1", dir.path().string()};
  options.working_dir = dir.path();
  options.env["MORVANTI_COM1"] = line.slave_path;
  test_support::PtySession door(program, options);

  std::string sent;
  const auto ready_by = Clock::now() + std::chrono::seconds(10);
  while (sent.find("Command(") == std::string::npos && Clock::now() < ready_by) {
    sent += line.ReadFor(20);
    door.ReadFor(5);
  }
  if (sent.find("Command(") == std::string::npos) {
    std::fprintf(stderr, "%s: no menu on the line\n", program.c_str());
    return {};
  }
  // Let the local screen's last redraw settle before counting.
  door.ReadFor(500);
  door.Take();

  const long before = test_support::VoluntaryContextSwitches(door.pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long after = test_support::VoluntaryContextSwitches(door.pid());
  const std::chrono::duration<double> wall = Clock::now() - start;
  Figure figure{static_cast<double>(after - before) / wall.count(), ThreadCount(door.pid())};
  line.CloseMaster();  // the caller hangs up: the door ends
  door.Wait(10000);
  return figure;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::vector<std::filesystem::path> programs;
  for (int i = 2; i < argc; ++i) programs.push_back(std::filesystem::absolute(argv[i]));
  if (programs.empty()) programs.push_back(test_support::Program("morvanti"));

  std::vector<Figure> figures;
  for (const auto& program : programs) {
    figures.push_back(Measure(program, seconds));
    std::printf("%-50s %7.2f wake-ups/s over %d s, %d threads\n", program.c_str(),
                figures.back().per_second, seconds, figures.back().threads);
  }
  if (figures.size() > 1 && figures[1].per_second > 0) {
    std::printf("ratio first / second: %.4f (goal: at most 1 wake-up a second)\n",
                figures[0].per_second / figures[1].per_second);
  }
  return 0;
}
