// DOOR32.SYS and DOOR.SYS as the common hosts write them (fixtures/: each
// host's line ends and the fields the door ignores, after the host's own
// writer), the names they go by, and the faults a bad file is refused for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/terminal.h"
#include "tests/support/support.h"

namespace {

using door::CommType;
using door::DropFileKind;
using door::DropFileProblem;
using test_support::SourceDir;
using test_support::TempDir;

std::string Fixture(const char* name) {
  return (SourceDir() / "tests" / "drop_files" / "fixtures" / name).string();
}

door::DropFileReading ReadText(DropFileKind kind, const std::string& text) {
  TempDir dir;
  test_support::WriteFile(dir / "drop", text);
  return door::ReadDropFile((dir / "drop").string(), kind);
}

std::string Lines(const std::vector<std::string>& lines, const char* eol = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + eol;
  return text;
}

TEST(DropFileKindOf, KnowsTheTwoNamesInAnyCaseAndNothingElse) {
  struct Case {
    const char* path;
    DropFileKind kind;
  };
  for (const Case& c :
       {Case{"door32.sys", DropFileKind::kDoor32Sys},
        Case{"/sbbs/node3/DOOR32.SYS", DropFileKind::kDoor32Sys},
        Case{"C:\\BBS\\NODE1\\Door32.Sys", DropFileKind::kDoor32Sys},
        Case{"/opt/wwiv/temp1/door.sys", DropFileKind::kDoorSys},
        Case{"DOOR.SYS", DropFileKind::kDoorSys},
        Case{"/opt/wwiv/temp1/CHAIN.TXT", DropFileKind::kChainTxt},
        Case{"chain.txt", DropFileKind::kChainTxt},
        Case{"/tmp/door32.sys/CHAIN.TXT", DropFileKind::kChainTxt},
        Case{"mydoor.sys", DropFileKind::kChainTxt},
        Case{"door32.sys.bak", DropFileKind::kChainTxt}, Case{"", DropFileKind::kChainTxt}}) {
    EXPECT_EQ(door::DropFileKindOf(c.path), c.kind) << c.path;
  }
}

// What each fixture gives the door.
struct Expected {
  const char* fixture;
  DropFileKind kind;
  CommType comm;
  std::int64_t handle;
  std::int64_t baud;
  int node;
  std::int16_t number;
  const char* name;
  bool ansi;
  double seconds_left;
};

TEST(ReadDropFile, ReadsEachHostsFiles) {
  const Expected cases[] = {
      {"synchronet-socket.door32.sys", DropFileKind::kDoor32Sys, CommType::kTelnet, 7, 115200, 3,
       12, "Starling", true, 58 * 60.0},
      {"synchronet-stdio.door32.sys", DropFileKind::kDoor32Sys, CommType::kLocal, -1, 115200, 1, 1,
       "Sysop", true, 240 * 60.0},
      // As Synchronet 3.22a wrote it for its "Socket" I/O: line 2 names its
      // own relay socket, line 7 is the alias as the user capitalised it.
      {"synchronet-3.22a.door32.sys", DropFileKind::kDoor32Sys, CommType::kTelnet, 16, 38400, 1, 2,
       "Carol", true, 239 * 60.0},
      {"mystic.door32.sys", DropFileKind::kDoor32Sys, CommType::kTelnet, 9, 38400, 2, 4, "Nightjar",
       true, 45 * 60.0},
      {"enigma.door32.sys", DropFileKind::kDoor32Sys, CommType::kTelnet, -1, 115200, 4, 27,
       "kestrel", true, 546 * 60.0},
      {"elebbs.door32.sys", DropFileKind::kDoor32Sys, CommType::kTelnet, 344, 19200, 1, 105,
       "Mira Sokol", false, 12 * 60.0},
      {"wwiv.door32.sys", DropFileKind::kDoor32Sys, CommType::kLocal, 0, 38400, 1, 1, "SYSOP", true,
       60 * 60.0},
      {"synchronet.door.sys", DropFileKind::kDoorSys, CommType::kSerial, 1, 115200, 3, 12,
       "Starling", true, 3480},
      {"synchronet-short.door.sys", DropFileKind::kDoorSys, CommType::kSerial, 1, 115200, 3, 12,
       "Jolanta Wierzbicka-Nowak", true, 3480},
      {"enigma.door.sys", DropFileKind::kDoorSys, CommType::kSerial, 1, 57600, 4, 27, "kestrel",
       true, 15360},
      {"wwiv.door.sys", DropFileKind::kDoorSys, CommType::kLocal, 0, 38400, 1, 1, "SYSOP", true,
       3600},
      {"elebbs.door.sys", DropFileKind::kDoorSys, CommType::kLocal, 0, 57600, 4, 105, "Mira Sokol",
       false, 720},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.fixture);
    const door::DropFileReading r = door::ReadDropFile(Fixture(e.fixture), e.kind);
    ASSERT_EQ(r.problem, DropFileProblem::kNone) << door::DropFileMessage(e.fixture, r);
    EXPECT_EQ(r.call.kind, e.kind);
    EXPECT_EQ(r.call.Comm, e.comm);
    EXPECT_EQ(r.call.CommHandle, e.handle);
    EXPECT_EQ(r.call.Baud, e.baud);
    EXPECT_EQ(r.call.Node, e.node);
    EXPECT_EQ(r.info.Number, e.number);
    EXPECT_EQ(r.call.UserName, e.name);
    EXPECT_EQ(r.info.Alias, std::string(e.name).substr(0, 25));
    EXPECT_EQ(r.info.Ansi, e.ansi);
    EXPECT_DOUBLE_EQ(r.info.SecondsLeft, e.seconds_left);
    EXPECT_EQ(r.info.Sex, 0) << "neither format has the caller's sex";
  }
}

TEST(ReadDropFile, KeepsTheOtherSharedFields) {
  const door::DropFileReading door32 =
      door::ReadDropFile(Fixture("synchronet-socket.door32.sys"), DropFileKind::kDoor32Sys);
  EXPECT_EQ(door32.info.RealName, "Jolanta Wierzb");  // 14 characters, as CHAIN.TXT's
  EXPECT_EQ(door32.info.SecurityLevel, 50);
  const door::DropFileReading door_sys =
      door::ReadDropFile(Fixture("synchronet.door.sys"), DropFileKind::kDoorSys);
  EXPECT_EQ(door_sys.info.LastOnDate, "12/21/26");
  EXPECT_EQ(door_sys.info.SecurityLevel, 50);
}

TEST(ReadDropFile, CutsNamesToTheirCapacities) {
  const std::string long_alias(40, 'A');
  const door::DropFileReading r =
      ReadText(DropFileKind::kDoor32Sys,
               Lines({"2", "5", "38400", "BBS", "1", "Real", long_alias, "10", "60", "1", "1"}));
  ASSERT_EQ(r.problem, DropFileProblem::kNone);
  EXPECT_EQ(r.call.UserName, std::string(30, 'A'));
  EXPECT_EQ(r.info.Alias, std::string(25, 'A'));
}

TEST(ReadDropFile, EmulationsBeyondAnsiStillTakeColour) {
  for (const auto& [emulation, ansi] : std::vector<std::pair<std::string, bool>>{
           {"0", false}, {"1", true}, {"2", true}, {"3", true}, {"4", true}, {"5", false}}) {
    const door::DropFileReading r = ReadText(
        DropFileKind::kDoor32Sys,
        Lines({"0", "0", "38400", "BBS", "1", "Real", "Alias", "10", "60", emulation, "1"}, "\n"));
    ASSERT_EQ(r.problem, DropFileProblem::kNone);
    EXPECT_EQ(r.info.Ansi, ansi) << emulation;
  }
}

// A bad file is refused as a whole, with the first line at fault.
struct Fault {
  const char* what;
  DropFileKind kind;
  std::vector<std::string> lines;
  DropFileProblem problem;
  int line;
};

std::vector<std::string> Door32With(int line, const std::string& text) {
  std::vector<std::string> lines{"2",     "5",  "38400", "BBS", "1", "Real",
                                 "Alias", "10", "60",    "1",   "1"};
  lines[static_cast<std::size_t>(line - 1)] = text;
  return lines;
}

std::vector<std::string> DoorSysWith(int line, const std::string& text) {
  std::vector<std::string> lines(31, "");
  lines[0] = "COM1:";
  lines[3] = "1";
  lines[17] = "600";
  lines[19] = "GR";
  lines[25] = "3";
  lines[static_cast<std::size_t>(line - 1)] = text;
  return lines;
}

std::vector<std::string> First(std::size_t count, std::vector<std::string> lines) {
  lines.resize(count);
  return lines;
}

TEST(ReadDropFile, RefusesBadFilesNamingTheLine) {
  const Fault faults[] = {
      {"comm type 3", DropFileKind::kDoor32Sys, Door32With(1, "3"), DropFileProblem::kBadValue, 1},
      {"comm type text", DropFileKind::kDoor32Sys, Door32With(1, "telnet"),
       DropFileProblem::kBadNumber, 1},
      {"handle text", DropFileKind::kDoor32Sys, Door32With(2, "x5"), DropFileProblem::kBadNumber,
       2},
      {"socket beyond an int", DropFileKind::kDoor32Sys, Door32With(2, "4294967296"),
       DropFileProblem::kBadNumber, 2},
      {"empty user number", DropFileKind::kDoor32Sys, Door32With(5, ""),
       DropFileProblem::kBadNumber, 5},
      {"minutes left text", DropFileKind::kDoor32Sys, Door32With(9, "lots"),
       DropFileProblem::kBadNumber, 9},
      {"negative node", DropFileKind::kDoor32Sys, Door32With(11, "-1"), DropFileProblem::kBadNumber,
       11},
      {"ten lines", DropFileKind::kDoor32Sys, First(10, Door32With(1, "2")),
       DropFileProblem::kTooShort, 11},
      {"empty file", DropFileKind::kDoor32Sys, {}, DropFileProblem::kTooShort, 1},
      {"not a COM port", DropFileKind::kDoorSys, DoorSysWith(1, "LPT1:"),
       DropFileProblem::kBadValue, 1},
      {"COM without a number", DropFileKind::kDoorSys, DoorSysWith(1, "COM:"),
       DropFileProblem::kBadValue, 1},
      {"node text", DropFileKind::kDoorSys, DoorSysWith(4, "one"), DropFileProblem::kBadNumber, 4},
      {"seconds text", DropFileKind::kDoorSys, DoorSysWith(18, "10:00"),
       DropFileProblem::kBadNumber, 18},
      {"user number text", DropFileKind::kDoorSys, DoorSysWith(26, "#3"),
       DropFileProblem::kBadNumber, 26},
      {"nineteen lines", DropFileKind::kDoorSys, First(19, DoorSysWith(1, "COM1:")),
       DropFileProblem::kTooShort, 20},
      {"no alias and no real name", DropFileKind::kDoor32Sys,
       [] {
         auto lines = Door32With(6, "");
         lines[6] = "  ";
         return lines;
       }(),
       DropFileProblem::kNoName, 7},
      {"no user name and no alias", DropFileKind::kDoorSys, DoorSysWith(1, "COM1:"),
       DropFileProblem::kNoName, 10},  // 31 lines: no alias line
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    const door::DropFileReading r = ReadText(f.kind, Lines(f.lines));
    EXPECT_EQ(r.problem, f.problem);
    EXPECT_EQ(r.line, f.line);
    EXPECT_FALSE(r.field.empty());
    // Nothing of a refused file is handed on.
    EXPECT_EQ(r.info.Alias, "");
    EXPECT_EQ(r.call.UserName, "");
    EXPECT_EQ(r.call.CommHandle, 0);
  }
}

TEST(ReadDropFile, KeepsDoorSysDatesAsTheUserFileDoes) {
  struct Case {
    const char* line;
    const char* stored;  // empty: the door takes the day of the call
  };
  for (const Case& c : {Case{"12/21/26", "12/21/26"}, Case{" 12/21/2026 ", "12/21/26"},
                        Case{"01-05-94", "01/05/94"}, Case{"", ""}, Case{"yesterday", ""},
                        Case{"13/01/26", ""}, Case{"12/21/26 10:00", ""}}) {
    std::vector<std::string> lines = DoorSysWith(17, c.line);
    lines[9] = "JOHN DOE";
    const door::DropFileReading r = ReadText(DropFileKind::kDoorSys, Lines(lines));
    ASSERT_EQ(r.problem, DropFileProblem::kNone) << c.line;
    EXPECT_EQ(r.info.LastOnDate, c.stored) << c.line;
  }
}

// Only a regular file of a drop file's size is read: a device or a pipe
// under the name would keep the door reading, or waiting, for ever.
TEST(ReadDropFile, ReadsOnlyARegularFileOfADropFilesSize) {
  TempDir dir;
#ifndef _WIN32  // devices and FIFOs in the file system are the POSIX host's
  const std::string zero = (dir / "zero.door32.sys").string();
  std::filesystem::create_symlink("/dev/zero", zero);
  EXPECT_EQ(door::ReadDropFile(zero, DropFileKind::kDoor32Sys).problem,
            DropFileProblem::kCannotOpen);
  const std::string fifo = (dir / "fifo.door32.sys").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(door::ReadDropFile(fifo, DropFileKind::kDoor32Sys).problem,
            DropFileProblem::kCannotOpen);
#endif
  const std::string large = (dir / "large.door32.sys").string();
  test_support::WriteFile(large, Lines(Door32With(1, "2")) + std::string(100'000, '\n'));
  const door::DropFileReading r = door::ReadDropFile(large, DropFileKind::kDoor32Sys);
  EXPECT_EQ(r.problem, DropFileProblem::kTooLarge);
  EXPECT_EQ(door::DropFileMessage(large, r), large + " is too large for a drop file.");
  // A link to a real drop file is read.
  const std::string link = (dir / "door32.sys").string();
  std::error_code made;
  std::filesystem::create_symlink(Fixture("mystic.door32.sys"), link, made);
  if (!made) {  // MinGW's library makes no links on Windows
    EXPECT_EQ(door::ReadDropFile(link, DropFileKind::kDoor32Sys).problem, DropFileProblem::kNone);
  }
}

TEST(ReadDropFile, AMissingFileIsReportedNotFatal) {
  TempDir dir;
  const std::string path = (dir / "door32.sys").string();
  const door::DropFileReading r = door::ReadDropFile(path, DropFileKind::kDoor32Sys);
  EXPECT_EQ(r.problem, DropFileProblem::kCannotOpen);
  EXPECT_EQ(door::DropFileMessage(path, r), path + " cannot be read.");
}

TEST(DropFileMessage, NamesTheFileTheLineAndTheField) {
  const door::DropFileReading bad =
      ReadText(DropFileKind::kDoor32Sys, Lines(Door32With(2, "socket")));
  EXPECT_EQ(door::DropFileMessage("door32.sys", bad),
            "door32.sys line 2: the comm handle is not a number the door can use.");
  const door::DropFileReading shorter = ReadText(DropFileKind::kDoor32Sys, "2\n5\n");
  EXPECT_EQ(door::DropFileMessage("door32.sys", shorter),
            "door32.sys ends before line 5 (the user number).");
  const door::DropFileReading port = ReadText(DropFileKind::kDoorSys, Lines(DoorSysWith(1, "X")));
  EXPECT_EQ(door::DropFileMessage("DOOR.SYS", port),
            "DOOR.SYS line 1: the COM port is not one the door knows.");
}

// The start-up's one reading: a file the edition cannot use comes back as
// what the sysop is to be told, and nothing of it is handed on.
TEST(ReadCall, RefusesAsAValueWhatTheEditionCannotUse) {
  TempDir dir;
  const std::string socket = (dir / "DOOR32.SYS").string();
  std::filesystem::copy_file(Fixture("synchronet-socket.door32.sys"), socket);
  const std::string bad_handle = (dir / "sub" / "door32.sys").string();
  std::filesystem::create_directory(dir / "sub");
  test_support::WriteFile(
      bad_handle, Lines({"2", "x7", "0", "BBS", "5", "Real", "Alias", "10", "30", "1", "1"}));
  struct Case {
    std::string path;
    const door::Edition* edition;
    std::string refusal;
    int line;
    std::string value;
  };
  const Case cases[] = {
      {(dir / "NONE.TXT").string(), &door::kSerialEdition, "ERROR: chain file not found.", 0, ""},
      {(dir / "NONE.TXT").string(), &door::kConsoleEdition, "Parameter file not found.", 0, ""},
      {socket, &door::kSerialEdition,
       "ERROR: the drop file gives a telnet socket: use morvanti-nc, not morvanti.", 0, ""},
      {bad_handle, &door::kConsoleEdition,
       bad_handle + " line 2: the comm handle is not a number the door can use.", 2, "x7"},
  };
  for (const Case& c : cases) {
    const door::CallReading reading = door::ReadCall(c.path, *c.edition);
    EXPECT_TRUE(reading.Refused()) << c.path;
    EXPECT_EQ(reading.refusal, c.refusal);
    EXPECT_EQ(reading.refused_line, c.line);
    EXPECT_EQ(reading.refused_value, c.value);
    EXPECT_EQ(reading.call.caller.CallerName, "") << c.path;
  }
  // The console edition serves the socket; the caller is new to the sex.
  const door::CallReading served = door::ReadCall(socket, door::kConsoleEdition);
  ASSERT_FALSE(served.Refused()) << served.refusal;
  EXPECT_EQ(served.call.line.CommHandle, 7);
  EXPECT_EQ(served.call.caller.CallerName, "Starling");
  EXPECT_FALSE(served.call.caller.SexKnown);
}

}  // namespace
