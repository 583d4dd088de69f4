// morvanti-pack's commands on the user file, each run as the sysop runs it
// (the real program, its output to /dev/null) beside cp of the same file in
// the same run: list, export, compact (one deleted record near the front,
// so that every later one moves) and import of the export's text into an
// empty directory, with import's peak memory beside the file's size.
// Medians over the runs, and their ratios.
//
// Usage: pack_commands_bench [--users N] [--runs R] [--program PACK]
//        (default 100,000 users, 3 runs, this build's morvanti-pack)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/user_file.h"
#include "datafiles/datafiles.h"
#include "tests/support/support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Ran {
  int exit_code = -1;
  double seconds = 0;
  double peak_mb = 0;  // the largest resident set of the process
};

// Runs the command to its end with its output to /dev/null.
Ran Run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Ran ran;
  ran.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ran.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ran.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return ran;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// MORVANTI.USR with `users` records, men and women, one in ten who has not
// answered, kept between runs.
std::filesystem::path UserFile(const std::filesystem::path& dir, int users) {
  std::filesystem::create_directories(dir);
  auto file = dir / datafiles::kUserFileName;
  if (bench_support::HoldsUsers(file, users)) return file;
  std::mt19937 random(static_cast<std::uint32_t>(users));
  const bool written =
      bench_support::WriteUserFile(file, users, [&](std::int64_t i, datafiles::UserRecord& user) {
        user.Name.Assign("USER" + std::to_string(i));
        user.Male = static_cast<std::uint8_t>(random() % 2);
        user.UserNumber = static_cast<std::int16_t>(1 + i % 30000);
        user.LastOn.Assign("12/22/26");
        user.Answers.Assign(random() % 10 != 0 ? bench_support::RandomAnswers(random, 5) : "");
        user.Info[0].Assign("Generated for the benchmark");
      });
  if (!written) {
    std::perror("pack_commands_bench: user file");
    std::exit(1);
  }
  return file;
}

struct Figures {
  std::vector<double> seconds;
  std::vector<double> cp_seconds;
  double peak_mb = 0;
  int failures = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int users = 100'000;
  int runs = 3;
  std::string pack = test_support::Program("morvanti-pack").string();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--program") pack = std::filesystem::absolute(argv[i + 1]).string();
    const int value = std::max(1, std::atoi(argv[i + 1]));
    if (name == "--users") users = value;
    if (name == "--runs") runs = value;
  }
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("morvanti-pack-bench-" + std::to_string(users));
  const std::filesystem::path pristine = UserFile(base / "pristine", users);
  const std::filesystem::path work = base / "work";
  const std::filesystem::path imported = base / "imported";
  const std::filesystem::path text = base / "users.txt";
  std::filesystem::create_directories(work);
  const std::filesystem::path work_file = work / datafiles::kUserFileName;
  const std::string copy = (base / "copy.USR").string();
  const auto file_mb = static_cast<double>(std::filesystem::file_size(pristine)) / 1e6;
  std::printf("%d users (%.1f MB), %d runs, medians\n", users, file_mb, runs);

  // The file as each command finds it, put back untimed before each run.
  auto restore = [&] {
    std::filesystem::copy_file(pristine, work_file,
                               std::filesystem::copy_options::overwrite_existing);
  };
  auto cp = [&] {
    const double seconds = Run({"cp", work_file.string(), copy}).seconds;
    std::filesystem::remove(copy);
    return seconds;
  };
  restore();
  if (Run({pack, "export", work.string(), text.string()}).exit_code != 0) {
    std::fprintf(stderr, "pack_commands_bench: export failed\n");
    return 1;
  }

  const char* names[] = {"list", "export", "compact", "import"};
  std::vector<Figures> figures(4);
  for (int run = 0; run < runs; ++run) {
    for (std::size_t c = 0; c < 4; ++c) {
      const std::string_view name = names[c];
      restore();
      std::vector<std::string> command = {pack, std::string(name), work.string()};
      if (name == "export") command.push_back((base / "export.txt").string());
      if (name == "compact") {
        Run({pack, "delete", work.string(), "2"});
      }
      if (name == "import") {
        std::filesystem::remove_all(imported);
        std::filesystem::create_directories(imported);
        command = {pack, "import", text.string(), imported.string()};
      }
      // The file just put back is on the disk before either is timed: its
      // pages still being written back slowed whichever ran first, most
      // often cp, by up to five times.
      ::sync();
      figures[c].cp_seconds.push_back(cp());
      const Ran ran = Run(command);
      figures[c].seconds.push_back(ran.seconds);
      figures[c].peak_mb = std::max(figures[c].peak_mb, ran.peak_mb);
      if (ran.exit_code != 0) ++figures[c].failures;
    }
    std::filesystem::remove(base / "export.txt");
  }
  for (std::size_t c = 0; c < 4; ++c) {
    const double seconds = Median(figures[c].seconds);
    const double cp_seconds = Median(figures[c].cp_seconds);
    std::printf("%-8s %9.1f ms   cp %8.1f ms   ratio %6.2f (goal: at most 3x)   peak %7.1f MB",
                names[c], seconds * 1e3, cp_seconds * 1e3, seconds / cp_seconds,
                figures[c].peak_mb);
    if (figures[c].failures > 0) std::printf("   FAILED %d of %d runs", figures[c].failures, runs);
    std::printf("\n");
  }
  std::printf("import's peak memory: %.1f MB for a %.1f MB file (goal: at most 128 MB)\n",
              figures[3].peak_mb, file_mb);
  std::filesystem::remove_all(work);
  std::filesystem::remove_all(imported);
  return 0;
}
