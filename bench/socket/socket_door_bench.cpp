// morvanti-nc on a caller's telnet socket, each figure beside a baseline
// measured in the same run, as medians over the runs and their ratio:
// - wake-ups a second of the door idle at its menu with the BBS's time
//   limit (DOOR32.SYS, the socket), against the same door on CHAIN.TXT;
// - the user list U of `users` users over the socket, from the key to the
//   pause after the list, against a plain TCP transfer of the same bytes,
//   against a plain read of the user file followed by that transfer (the
//   door must read every record before it sends the last line), and
//   against the same door on standard I/O;
// - start to the menu from DOOR32.SYS, the caller known and last of `users`,
//   against the same start from CHAIN.TXT: a local DOOR32.SYS on standard
//   I/O (only the drop file differs) and one naming the socket.
//
// Usage: socket_door_bench [--users N] [--seconds S] [--runs R] [--program DOOR]
//        (default 100,000 users, 5 s of idling, 5 runs, this build's morvanti-nc;
//        give another DOOR, such as one built from an earlier commit, to compare)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/support/plain_read.h"
#include "bench/support/user_file.h"
#include "datafiles/datafiles.h"
#include "tests/console/fixture.h"
#include "tests/support/terminals.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The console fixture's site with a user file of `users` records: men and
// women, one in ten unanswered, and the caller TESTER last.
void FillUserFile(const console_test::DoorSite& site, int users) {
  std::mt19937 random(static_cast<std::uint32_t>(users));
  const bool written = bench_support::WriteUserFile(
      site.UserFile(), users, [&](std::int64_t i, datafiles::UserRecord& user) {
        const bool caller = i == users - 1;
        user.Name.Assign(caller ? std::string("TESTER") : "USER" + std::to_string(i));
        user.Male = static_cast<std::uint8_t>(caller || random() % 2 != 0);
        user.Answers.Assign(caller || random() % 10 != 0 ? bench_support::RandomAnswers(random, 5)
                                                         : "");
        user.UserNumber = static_cast<std::int16_t>(caller ? 7 : 1 + i % 30000);
        user.LastOn.Assign("12/22/26");
      });
  if (!written) {
    std::perror("socket_door_bench: user file");
    std::exit(1);
  }
}

// A connected pair of loopback TCP sockets: the BBS's end of the call and
// the caller's.
struct TcpPair {
  int door = -1;
  int caller = -1;
};

TcpPair ConnectedPair() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  TcpPair pair;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("socket_door_bench: listen");
    std::exit(1);
  }
  pair.caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(pair.caller, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    std::perror("socket_door_bench: connect");
    std::exit(1);
  }
  pair.door = ::accept(listener, nullptr, nullptr);  // inherited by the door
  ::close(listener);
  return pair;
}

// The door as a BBS runs it: on the caller's socket from DOOR32.SYS, or on
// standard input and output (pipes) from CHAIN.TXT or a local DOOR32.SYS.
class Door {
 public:
  enum class Drop { kChainTxt, kDoor32Socket, kDoor32Local };

  Door(const std::string& program, const console_test::DoorSite& site, Drop drop, int minutes) {
    TcpPair call;
    if (drop == Drop::kDoor32Socket) call = ConnectedPair();
    const std::string door32 =
        (drop == Drop::kDoor32Socket ? "2\n" + std::to_string(call.door) : std::string("0\n0")) +
        "\n115200\nBench BBS\n7\nTest Caller\nTESTER\n10\n" + std::to_string(minutes) + "\n1\n1\n";
    const std::filesystem::path drop_file =
        drop == Drop::kChainTxt ? site.chain : site.root / "DOOR32.SYS";
    if (drop != Drop::kChainTxt) test_support::WriteFile(drop_file, door32);

    int keys[2];
    int screen[2];
    if (::pipe2(keys, O_CLOEXEC) != 0 || ::pipe2(screen, O_CLOEXEC) != 0) std::exit(1);
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(keys[0], 0);
      ::dup2(screen[1], 1);
      if (::chdir(site.root.path().c_str()) != 0) _exit(127);
      const std::string drop_arg = drop_file.string();
      const std::string data_arg = site.data.string();
      ::execl(program.c_str(), program.c_str(), drop_arg.c_str(), data_arg.c_str(), nullptr);
      _exit(127);
    }
    ::close(keys[0]);
    ::close(screen[1]);
    if (drop == Drop::kDoor32Socket) {
      ::close(call.door);
      ::close(screen[0]);
      to_door_ = call.caller;
      from_door_ = call.caller;
      stdin_ = keys[1];
    } else {
      to_door_ = keys[1];
      from_door_ = screen[0];
    }
  }
  ~Door() {
    ::kill(pid_, SIGHUP);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(to_door_);
    if (from_door_ != to_door_) ::close(from_door_);
    if (stdin_ >= 0) ::close(stdin_);
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  int pid() const { return pid_; }
  Clock::time_point started() const { return started_; }
  void Send(std::string_view keys) const {
    if (::write(to_door_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      std::exit(1);
    }
  }
  // Reads until `text` has come since the last call; what came, or "" when
  // it did not come within 60 seconds.
  std::string ReadUntil(std::string_view text) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    std::vector<char> block(1 << 16);
    // Only what came since the last look is searched (with room for the text
    // cut between two reads): searching all 2.5 MB of a list after every read
    // took longer than the transfer, and was counted as the door's time.
    std::size_t searched = 0;
    std::size_t at = read_.find(text);
    while (at == std::string::npos && Clock::now() < deadline) {
      pollfd ready{.fd = from_door_, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, 1000) <= 0) continue;
      const ssize_t got = ::read(from_door_, block.data(), block.size());
      if (got <= 0) break;
      searched = read_.size() < text.size() ? 0 : read_.size() - text.size() + 1;
      read_.append(block.data(), static_cast<std::size_t>(got));
      at = read_.find(text, searched);
    }
    if (at == std::string::npos) return {};
    std::string came = read_.substr(0, at + text.size());
    read_.erase(0, at + text.size());
    return came;
  }

 private:
  int pid_ = -1;
  int to_door_ = -1;
  int from_door_ = -1;
  int stdin_ = -1;  // the socket door's standard input, held open
  Clock::time_point started_;
  std::string read_;
};

constexpr std::string_view kMenuPrompt = "Command(";
constexpr std::string_view kPause = "(Pause)";

double WakeupsPerSecond(const std::string& program, const console_test::DoorSite& site,
                        Door::Drop drop, int seconds) {
  Door door(program, site, drop, 60);
  if (door.ReadUntil(kMenuPrompt).empty()) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long before = test_support::VoluntaryContextSwitches(door.pid());
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long after = test_support::VoluntaryContextSwitches(door.pid());
  return static_cast<double>(after - before) / SecondsSince(start);
}

// The list's seconds from the key to its pause, and the bytes that came.
double ListSeconds(const std::string& program, const console_test::DoorSite& site, Door::Drop drop,
                   std::string* bytes) {
  Door door(program, site, drop, 60);
  if (door.ReadUntil(kMenuPrompt).empty()) return -1;
  const Clock::time_point start = Clock::now();
  door.Send("U");
  std::string list = door.ReadUntil(kPause);
  const double seconds = SecondsSince(start);
  if (list.empty()) return -1;
  if (bytes != nullptr) *bytes = std::move(list);
  return seconds;
}

// The same bytes over a fresh loopback connection, written by another
// thread as fast as it can and read here in the same blocks as the door's.
double PlainTcpSeconds(const std::string& bytes) {
  const TcpPair pair = ConnectedPair();
  const Clock::time_point start = Clock::now();
  std::thread sender([&] {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t done = ::write(pair.door, bytes.data() + sent, bytes.size() - sent);
      if (done <= 0) break;
      sent += static_cast<std::size_t>(done);
    }
  });
  std::vector<char> block(1 << 16);
  std::size_t received = 0;
  while (received < bytes.size()) {
    const ssize_t got = ::read(pair.caller, block.data(), block.size());
    if (got <= 0) break;
    received += static_cast<std::size_t>(got);
  }
  const double seconds = SecondsSince(start);
  sender.join();
  ::close(pair.door);
  ::close(pair.caller);
  return seconds;
}

double StartSeconds(const std::string& program, const console_test::DoorSite& site,
                    Door::Drop drop) {
  Door door(program, site, drop, 60);
  if (door.ReadUntil(kMenuPrompt).empty()) return -1;
  return SecondsSince(door.started());
}

void Report(const char* what, const std::vector<double>& measured, const char* baseline_name,
            const std::vector<double>& baseline, const char* unit, double scale, const char* goal) {
  const double a = Median(measured);
  const double b = Median(baseline);
  std::printf("%-44s %10.2f %s   %-22s %10.2f %s   ratio %6.2f  (goal: %s)\n", what, a * scale,
              unit, baseline_name, b * scale, unit, b > 0 ? a / b : 0.0, goal);
}

}  // namespace

int main(int argc, char** argv) {
  int users = 100'000;
  int seconds = 5;
  int runs = 5;
  std::string program = test_support::Program("morvanti-nc").string();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--program") program = std::filesystem::absolute(argv[i + 1]).string();
    const int value = std::max(1, std::atoi(argv[i + 1]));
    if (name == "--users") users = value;
    if (name == "--seconds") seconds = value;
    if (name == "--runs") runs = value;
  }
  console_test::DoorSite site;
  FillUserFile(site, users);
  std::printf("%d users (%.1f MB), %d runs, medians\n", users,
              static_cast<double>(users) * datafiles::kUserRecordSize / 1e6, runs);

  std::vector<double> socket_wakeups;
  std::vector<double> chain_wakeups;
  for (int run = 0; run < std::min(runs, 3); ++run) {
    socket_wakeups.push_back(WakeupsPerSecond(program, site, Door::Drop::kDoor32Socket, seconds));
    chain_wakeups.push_back(WakeupsPerSecond(program, site, Door::Drop::kChainTxt, seconds));
  }
  const double socket_rate = Median(socket_wakeups);
  std::printf("%-44s %10.2f /s    %-22s %10.2f /s    (goal: at most 1 a second)\n",
              "wake-ups idle at the menu, socket, time limit", socket_rate, "CHAIN.TXT, stdio",
              Median(chain_wakeups));

  std::vector<double> socket_list;
  std::vector<double> plain_tcp;
  std::vector<double> read_and_tcp;
  std::vector<double> stdio_list;
  std::size_t list_bytes = 0;
  std::vector<char> block(1 << 16);
  for (int run = 0; run < runs; ++run) {
    std::string bytes;
    socket_list.push_back(ListSeconds(program, site, Door::Drop::kDoor32Socket, &bytes));
    list_bytes = bytes.size();
    plain_tcp.push_back(PlainTcpSeconds(bytes));
    const double read = bench_support::PlainReadSeconds(site.UserFile(), block);
    read_and_tcp.push_back(read + PlainTcpSeconds(bytes));
    stdio_list.push_back(ListSeconds(program, site, Door::Drop::kChainTxt, nullptr));
  }
  std::printf("the user list U: %.2f MB over the socket\n", static_cast<double>(list_bytes) / 1e6);
  // The list cannot be sent before the whole user file is read: the goal is
  // held against the read and the transfer, the transfer alone shown beside.
  Report("U over the socket", socket_list, "plain TCP", plain_tcp, "ms", 1e3, "none");
  Report("U over the socket", socket_list, "read file + plain TCP", read_and_tcp, "ms", 1e3,
         "at most 3x");
  Report("U over the socket", socket_list, "the door on stdio", stdio_list, "ms", 1e3,
         "at most 1.2x");

  std::vector<double> door32_start;
  std::vector<double> socket_start;
  std::vector<double> chain_start;
  for (int run = 0; run < runs; ++run) {
    door32_start.push_back(StartSeconds(program, site, Door::Drop::kDoor32Local));
    socket_start.push_back(StartSeconds(program, site, Door::Drop::kDoor32Socket));
    chain_start.push_back(StartSeconds(program, site, Door::Drop::kChainTxt));
  }
  Report("start to the menu, DOOR32.SYS on stdio", door32_start, "CHAIN.TXT", chain_start, "ms",
         1e3, "at most 1.3x");
  Report("start to the menu, DOOR32.SYS, socket", socket_start, "CHAIN.TXT", chain_start, "ms", 1e3,
         "at most 1.3x");
  return 0;
}
