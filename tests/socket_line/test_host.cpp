// A BBS in miniature for the real-client tests: it listens on 127.0.0.1 on a
// port of the system's choosing, writes that port to a file, takes one call,
// negotiates echo and character mode with the client as every BBS does
// before it starts a door, writes a DOOR32.SYS of comm type 2 and starts the
// door with a socket inherited.
//
//   door_test_host [--alias NAME] [--minutes N] [--emulation N]
//                  [--relay SHOWN-FILE]
//                  PORT-FILE DROP-DIRECTORY DOOR [ARGUMENTS...]
//
// The socket is the caller's own connection (as Mystic hands it over), or
// with --relay a loopback socket of the host's own, as Synchronet's socket
// I/O does it: the host keeps speaking telnet with the caller, relays the
// door's bytes to the caller as text (0xFF doubled), passes on the caller's
// keys without the protocol, and writes everything the caller was sent to
// SHOWN-FILE.
//
// Ends with the door's exit code (128 + the signal when one ended it); 2 for
// a bad command line or a failed set-up, 3 when no call came within a minute.
// SIGHUP, SIGTERM and SIGINT are handed on to the door, as a BBS hangs up or
// stops a node.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <array>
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
  std::string relay_shown;  // empty: hand over the caller's connection
  std::string port_file;
  std::string drop_directory;
  std::vector<char*> door;  // the command and its arguments, then nullptr
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: door_test_host [--alias NAME] [--minutes N] [--emulation N] "
               "[--relay SHOWN-FILE] PORT-FILE DROP-DIRECTORY DOOR [ARGUMENTS...]\n");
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
                         : name == "--relay"     ? &options.relay_shown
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

// A listener on 127.0.0.1, on a port of the system's choosing.
int ListenOnLoopback(sockaddr_in& address) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address = {};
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
  return listener;
}

int Listen(const Options& options) {
  sockaddr_in address{};
  const int listener = ListenOnLoopback(address);
  WriteWhole(options.port_file, std::to_string(ntohs(address.sin_port)) + "\n");
  return listener;
}

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDo = 253;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSuppressGoAhead = 3;

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// WILL ECHO and WILL SUPPRESS-GO-AHEAD, then the client's answers, as a BBS
// negotiates at the log-in; whatever else the client sends meanwhile goes.
void Negotiate(int call) {
  const std::string offer = {static_cast<char>(kIac),  static_cast<char>(kWill),
                             static_cast<char>(kEcho), static_cast<char>(kIac),
                             static_cast<char>(kWill), static_cast<char>(kSuppressGoAhead)};
  SendAll(call, offer);
  const std::string agreed_echo = {static_cast<char>(kIac), static_cast<char>(kDo),
                                   static_cast<char>(kEcho)};
  const std::string agreed_sga = {static_cast<char>(kIac), static_cast<char>(kDo),
                                  static_cast<char>(kSuppressGoAhead)};
  std::string answers;
  while (answers.find(agreed_echo) == std::string::npos ||
         answers.find(agreed_sga) == std::string::npos) {
    pollfd readable{.fd = call, .events = POLLIN, .revents = 0};
    if (::poll(&readable, 1, 2000) != 1) return;
    char buffer[256];
    const ssize_t got = ::recv(call, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    answers.append(buffer, static_cast<std::size_t>(got));
  }
}

// The caller's bytes without the telnet protocol: commands, negotiation and
// sub-negotiation dropped, IAC IAC as one 0xFF.
class TelnetStripper {
 public:
  std::string Data(const char* bytes, std::size_t size) {
    std::string data;
    for (std::size_t i = 0; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      switch (state_) {
        case State::kData:
          if (byte == kIac) {
            state_ = State::kCommand;
          } else {
            data.push_back(static_cast<char>(byte));
          }
          break;
        case State::kCommand:
          if (byte == kIac) {
            data.push_back(static_cast<char>(byte));
            state_ = State::kData;
          } else if (byte == kSb) {
            state_ = State::kSubnegotiation;
          } else if (byte >= kWill) {
            state_ = State::kOption;
          } else {
            state_ = State::kData;
          }
          break;
        case State::kOption:
          state_ = State::kData;
          break;
        case State::kSubnegotiation:
          if (byte == kIac) state_ = State::kSubnegotiationIac;
          break;
        case State::kSubnegotiationIac:
          state_ = byte == kSe ? State::kData : State::kSubnegotiation;
          break;
      }
    }
    return data;
  }

 private:
  enum class State { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationIac };
  State state_ = State::kData;
};

// A connected pair of loopback TCP sockets: the door's end (inherited, so
// without close-on-exec) and the host's.
void LoopbackPair(int& door_end, int& host_end) {
  sockaddr_in address{};
  const int listener = ListenOnLoopback(address);
  door_end = ::socket(AF_INET, SOCK_STREAM, 0);
  if (door_end < 0 ||
      ::connect(door_end, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("door_test_host: connect");
    std::exit(2);
  }
  host_end = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  if (host_end < 0) std::exit(2);
}

// What a read of `fd` gave; a read a handed-on signal cut short is made again.
ssize_t Receive(int fd, char* buffer, std::size_t size) {
  ssize_t got = -1;
  while ((got = ::recv(fd, buffer, size, 0)) < 0 && errno == EINTR) {
  }
  return got;
}

// Until the door or the caller closes its side; then the other side is closed.
// A signal handed on to the door meanwhile ends the relay only by ending the
// door.
void Relay(int call, int host_end, const std::string& shown_path) {
  std::ofstream shown(shown_path, std::ios::binary);
  TelnetStripper stripper;
  for (;;) {
    std::array<pollfd, 2> fds{{{call, POLLIN, 0}, {host_end, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    char buffer[4096];
    if (fds[1].revents != 0) {
      const ssize_t got = Receive(host_end, buffer, sizeof buffer);
      if (got <= 0) break;
      std::string text;
      for (ssize_t i = 0; i < got; ++i) {
        text.push_back(buffer[i]);
        if (static_cast<unsigned char>(buffer[i]) == kIac) text.push_back(buffer[i]);
      }
      shown << text << std::flush;
      SendAll(call, text);
    }
    if (fds[0].revents != 0) {
      const ssize_t got = Receive(call, buffer, sizeof buffer);
      if (got <= 0) break;
      SendAll(host_end, stripper.Data(buffer, static_cast<std::size_t>(got)));
    }
  }
  ::shutdown(call, SHUT_RDWR);
  ::shutdown(host_end, SHUT_RDWR);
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
  Negotiate(call);
  const bool relay = !options.relay_shown.empty();
  int door_socket = call;
  int host_end = -1;
  if (relay) {
    ::fcntl(call, F_SETFD, FD_CLOEXEC);
    LoopbackPair(door_socket, host_end);
  }

  // As Linux hosts write it: LF line ends.
  WriteWhole(options.drop_directory + "/door32.sys",
             "2\n" + std::to_string(door_socket) + "\n115200\n" +
                 (relay ? "Synchronet BBS for Linux  Version 3.22a" : "Morvanti test host") +
                 "\n1\nTest Caller\n" + options.alias + "\n10\n" + options.minutes + "\n" +
                 options.emulation + "\n1\n");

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
  // The door holds the only copy of its socket, so the call ends when the
  // door does.
  ::close(door_socket);
  if (relay) Relay(call, host_end, options.relay_shown);
  int status = 0;
  pid_t waited = -1;
  while (door > 0 && (waited = ::waitpid(door, &status, 0)) < 0 && errno == EINTR) {
  }
  if (door < 0 || waited != door) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
