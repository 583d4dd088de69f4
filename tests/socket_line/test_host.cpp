// A BBS in miniature for the real-client tests: it listens on 127.0.0.1 on a
// port of the system's choosing, writes that port to a file, takes one call,
// writes a DOOR32.SYS naming the call's socket (comm type 2) and starts the
// door with the socket inherited, as a Linux BBS starts a socket door.
//
//   door_test_host [--alias NAME] [--minutes N] [--emulation N]
//                  PORT-FILE DROP-DIRECTORY DOOR [ARGUMENTS...]
//
// Ends with the door's exit code (128 + the signal when one ended it); 2 for
// a bad command line, 3 when no call came within a minute. SIGHUP, SIGTERM
// and SIGINT are handed on to the door, as a BBS hangs up or stops a node.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

volatile pid_t door_pid = -1;

void HandOn(int signal_number) {
  if (door_pid > 0) ::kill(door_pid, signal_number);
}

struct Options {
  std::string alias = "TEST CALLER";
  std::string minutes = "60";
  std::string emulation = "1";
  std::string port_file;
  std::string drop_directory;
  std::vector<char*> door;  // the command and its arguments, then nullptr
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: door_test_host [--alias NAME] [--minutes N] [--emulation N] "
               "PORT-FILE DROP-DIRECTORY DOOR [ARGUMENTS...]\n");
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i + 1 < argc && std::string_view(argv[i]).starts_with("--"); i += 2) {
    const std::string_view name = argv[i];
    std::string* value = name == "--alias"       ? &options.alias
                         : name == "--minutes"   ? &options.minutes
                         : name == "--emulation" ? &options.emulation
                                                 : nullptr;
    if (value == nullptr) Usage();
    *value = argv[i + 1];
  }
  if (argc - i < 3) Usage();
  options.port_file = argv[i];
  options.drop_directory = argv[i + 1];
  for (i += 2; i < argc; ++i) options.door.push_back(argv[i]);
  options.door.push_back(nullptr);
  return options;
}

// Written whole under another name and renamed, so a reader never sees half.
void WriteWhole(const std::string& path, const std::string& text) {
  const std::string partial = path + ".partial";
  std::ofstream(partial, std::ios::binary) << text;
  if (std::rename(partial.c_str(), path.c_str()) != 0) std::exit(2);
}

int Listen(const Options& options) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("door_test_host: listen");
    std::exit(2);
  }
  WriteWhole(options.port_file, std::to_string(ntohs(address.sin_port)) + "\n");
  return listener;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  const int listener = Listen(options);
  pollfd waiting{.fd = listener, .events = POLLIN, .revents = 0};
  if (::poll(&waiting, 1, 60'000) != 1) return 3;
  // Without close-on-exec: the door inherits the call.
  const int call = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  if (call < 0) return 3;

  // As Linux hosts write it: LF line ends.
  WriteWhole(options.drop_directory + "/door32.sys",
             "2\n" + std::to_string(call) + "\n115200\nMorvanti test host\n1\nTest Caller\n" +
                 options.alias + "\n10\n" + options.minutes + "\n" + options.emulation + "\n1\n");

  const pid_t door = ::fork();
  if (door == 0) {
    ::execvp(options.door[0], options.door.data());
    std::perror("door_test_host: exec");
    _exit(127);
  }
  door_pid = door;
  struct sigaction action {};
  action.sa_handler = HandOn;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGHUP, SIGTERM, SIGINT}) {
    sigaction(signal_number, &action, nullptr);
  }
  // The door holds the only copy, so the call ends when the door does.
  ::close(call);
  int status = 0;
  pid_t waited = -1;
  while (door > 0 && (waited = ::waitpid(door, &status, 0)) < 0 && errno == EINTR) {
  }
  if (door < 0 || waited != door) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
