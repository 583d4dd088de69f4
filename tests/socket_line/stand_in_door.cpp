// A door in miniature on the socket line, for proving the test host and the
// real telnet client before the door itself runs there: it greets the caller
// by name in colour, echoes keys (Enter as a new line), ends on q or when the
// caller hangs up, and writes every key it received to KEYS-FILE at the end.
//
//   socket_stand_in_door DOOR32.SYS KEYS-FILE
#include <cstdio>
#include <fstream>
#include <string>

#include "door/door.h"
#include "platform/socket_line/socket_line.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: socket_stand_in_door DOOR32.SYS KEYS-FILE\n");
    return 2;
  }
  const door::DropFileReading drop = door::ReadDropFile(argv[1], door::DropFileKind::kDoor32Sys);
  if (drop.problem != door::DropFileProblem::kNone) {
    std::fprintf(stderr, "%s\n", door::DropFileMessage(argv[1], drop).c_str());
    return 1;
  }
  if (drop.call.Comm != door::CommType::kTelnet || drop.call.CommHandle < 0) {
    std::fprintf(stderr, "%s names no socket\n", argv[1]);
    return 1;
  }
  std::string keys;
  {
    socket_line::SocketLine line(host::Handle::FromNative(drop.call.CommHandle));
    line.Send("\x1b[2J\x1b[1;33;44mMorvanti stand-in\x1b[0m\r\nHello, " + drop.call.UserName +
              "\r\n> ");
    bool quit = false;
    while (!quit && line.LineUp()) {
      line.WaitForInput(-1);
      while (!quit && line.ByteWaiting()) {
        const auto key = static_cast<char>(line.Receive());
        keys.push_back(key);
        quit = key == 'q';
        line.Send(key == '\r' ? "\r\n> " : quit ? "\r\nBye\r\n" : std::string(1, key));
      }
    }
  }
  std::ofstream(argv[2], std::ios::binary) << keys;
  return 0;
}
