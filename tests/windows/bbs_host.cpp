// A Windows BBS in miniature: it listens on 127.0.0.1 on a port of the
// system's choosing, writes that port to a file, takes one call, writes a
// DOOR32.SYS of comm type 2 naming the caller's socket, and starts the door
// with the socket inherited, as Mystic and Synchronet do on Windows.
//
//   bbs_host PORT-FILE DROP-DIRECTORY DOOR [ARGUMENTS...]
//
// Ends with the door's exit code; 2 for a bad command line or a failed
// set-up, 3 when no call came within a minute.
#include <winsock2.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// A Windows command line of the arguments, each quoted.
std::string CommandLine(int argc, char** argv, int first) {
  std::string line;
  for (int i = first; i < argc; ++i) {
    if (!line.empty()) line += ' ';
    line += '"';
    line += argv[i];
    line += '"';
  }
  return line;
}

int Fail(const char* what) {
  std::fprintf(stderr, "bbs_host: %s failed (%d)\n", what, WSAGetLastError());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: bbs_host PORT-FILE DROP-DIRECTORY DOOR [ARGUMENTS...]\n", stderr);
    return 2;
  }
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return Fail("WSAStartup");
  // Not inherited: the door gets the caller's socket and nothing else.
  const SOCKET listener =
      WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (listener == INVALID_SOCKET) return Fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0) return Fail("bind");
  if (listen(listener, 1) != 0) return Fail("listen");
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return Fail("getsockname");
  }
  std::ofstream(argv[1]) << ntohs(address.sin_port) << "\n";

  fd_set waiting;
  FD_ZERO(&waiting);
  FD_SET(listener, &waiting);
  timeval minute{60, 0};
  if (select(0, &waiting, nullptr, nullptr, &minute) != 1) return 3;
  const SOCKET call = accept(listener, nullptr, nullptr);
  if (call == INVALID_SOCKET) return Fail("accept");
  closesocket(listener);
  // A socket is a kernel handle, which the door inherits as any other.
  SetHandleInformation(reinterpret_cast<HANDLE>(call),  // NOLINT(performance-no-int-to-ptr)
                       HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  // As Windows hosts write it: CR LF line ends.
  std::ofstream(std::string(argv[2]) + "\\door32.sys", std::ios::binary)
      << "2\r\n"
      << call << "\r\n115200\r\nMorvanti Windows test host\r\n1\r\nTest Caller\r\nTESTER\r\n"
      << "10\r\n60\r\n1\r\n1\r\n";

  std::string command = CommandLine(argc, argv, 3);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION door{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, /*inherit handles=*/TRUE, 0,
                      nullptr, nullptr, &startup, &door)) {
    std::fprintf(stderr, "bbs_host: cannot start %s (%lu)\n", argv[3], GetLastError());
    return 2;
  }
  // The door holds the only copy of the socket, so the call ends when the
  // door does.
  closesocket(call);
  WaitForSingleObject(door.hProcess, INFINITE);
  DWORD exit_code = 2;
  GetExitCodeProcess(door.hProcess, &exit_code);
  return static_cast<int>(exit_code);
}
