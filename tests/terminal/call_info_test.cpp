// CHAIN.TXT as real BBSes write it, and the ways a chain file can be odd:
// short, overlong texts, flags other than 0 and 1, numbers out of range.
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "platform/dos/dos.h"
#include "tests/support/support.h"
#include "tests/terminal/program_run.h"

namespace {

using test_support::SourceDir;
using test_support::TempDir;

door::CallInfo ReadFile(const std::string& path, std::size_t log_capacity = 160) {
  dos::TextFile file;
  EXPECT_EQ(file.TryOpenRead(path), dos::kOk) << path;
  door::CallInfo info = door::ReadChainTxt(file, log_capacity).info;
  file.Close();
  return info;
}

door::CallInfo ReadText(const std::string& text, std::size_t log_capacity = 160) {
  TempDir dir;
  test_support::WriteFile(dir / "CHAIN.TXT", text);
  return ReadFile((dir / "CHAIN.TXT").string(), log_capacity);
}

std::string Fixture(const char* name) {
  return (SourceDir() / "tests" / "terminal" / "chain_files" / name).string();
}

// Both as WWIV 5 wrote them for a STDIO chain: LF line ends but a CR LF on
// line 20, blanks before the reals, no slash at the end of line 17, and the
// node's log name on line 19.
TEST(ReadCallInfo, ReadsWwiv5ChainFiles) {
  const door::CallInfo sysop = ReadFile(Fixture("CHAIN-sysop.TXT"));
  EXPECT_EQ(sysop.Number, 1);
  EXPECT_EQ(sysop.Alias, "SYSOP");
  EXPECT_EQ(sysop.RealName, "Sam Sysop");
  EXPECT_EQ(sysop.CallSign, "");
  EXPECT_EQ(sysop.Age, 0);
  EXPECT_EQ(sysop.Sex, 'N');
  EXPECT_DOUBLE_EQ(sysop.Gold, 100.0);
  EXPECT_EQ(sysop.LastOnDate, "Never.");
  EXPECT_EQ(sysop.ScreenWidth, 80);
  EXPECT_EQ(sysop.ScreenLines, 25);
  EXPECT_EQ(sysop.SecurityLevel, 255);
  EXPECT_TRUE(sysop.IsCoSysop);
  EXPECT_TRUE(sysop.IsSysop);
  EXPECT_TRUE(sysop.Ansi);
  EXPECT_TRUE(sysop.IsRemote);
  EXPECT_DOUBLE_EQ(sysop.SecondsLeft, 15175.0);
  EXPECT_EQ(sysop.GfilesDir, "/opt/wwiv/gfiles");
  EXPECT_EQ(sysop.DataDir, "/opt/wwiv/data");
  EXPECT_EQ(sysop.LogName, "inst-001.log");
  EXPECT_EQ(sysop.LogPath, "/opt/wwiv/gfiles/inst-001.log");

  const door::CallInfo jane = ReadFile(Fixture("CHAIN-jane.TXT"));
  EXPECT_EQ(jane.Number, 2);
  EXPECT_EQ(jane.Alias, "JANE DOE");
  EXPECT_EQ(jane.Age, 36);
  EXPECT_EQ(jane.Sex, 'F');
  EXPECT_EQ(jane.SecurityLevel, 10);
  EXPECT_FALSE(jane.IsCoSysop);
  EXPECT_FALSE(jane.IsSysop);
  EXPECT_DOUBLE_EQ(jane.SecondsLeft, 580.0);
  EXPECT_EQ(jane.LogPath, "/opt/wwiv/gfiles/inst-001.log");
}

// The log lies in the gfiles directory whether or not line 17 ends in a
// slash; an empty line 17 or 19 leaves the other as it stands.
TEST(ReadCallInfo, LogPathJoinsDirectoryAndName) {
  struct Case {
    const char* gfiles;
    const char* log_name;
    const char* log_path;
  } cases[] = {
      {"/bbs/gfiles", "inst-002.log", "/bbs/gfiles/inst-002.log"},
      {"/bbs/gfiles/", "inst-002.log", "/bbs/gfiles/inst-002.log"},
      {"/", "sysop.log", "/sysop.log"},
      {"", "sysop.log", "sysop.log"},
      {"/bbs/gfiles", "", "/bbs/gfiles"},
  };
  for (const Case& c : cases) {
    const door::CallInfo info =
        ReadText(terminal_test::ChainFile({{17, c.gfiles}, {19, c.log_name}}));
    EXPECT_EQ(info.LogPath, c.log_path) << "'" << c.gfiles << "' '" << c.log_name << "'";
  }
}

TEST(ReadCallInfo, ReadsSynchronetChainFile) {
  // CR LF throughout, credits and time left as whole numbers.
  const door::CallInfo info = ReadFile(Fixture("synchronet.txt"));
  EXPECT_EQ(info.Number, 7);
  EXPECT_EQ(info.Alias, "Lynx Ravenwood");
  EXPECT_EQ(info.RealName, "Lynette Ravenw");
  EXPECT_EQ(info.Age, 29);
  EXPECT_EQ(info.Sex, 'F');
  EXPECT_DOUBLE_EQ(info.Gold, 125.0);
  EXPECT_EQ(info.ScreenLines, 24);
  EXPECT_EQ(info.SecurityLevel, 50);
  EXPECT_TRUE(info.Ansi);
  EXPECT_TRUE(info.IsRemote);
  EXPECT_DOUBLE_EQ(info.SecondsLeft, 2700.0);
  EXPECT_EQ(info.DataDir, "/sbbs/data/");
  EXPECT_EQ(info.LogPath, "/sbbs/text/node.log");
}

TEST(ReadCallInfo, ReadsTheChainFileSynchronetWrites) {
  // As Synchronet 3.22a wrote it: LF line ends, the alias in upper case,
  // the time left in seconds, the log in the node's directory.
  const door::CallInfo info = ReadFile(Fixture("synchronet-3.22a.txt"));
  EXPECT_EQ(info.Number, 3);
  EXPECT_EQ(info.Alias, "DAVE");
  EXPECT_EQ(info.RealName, "DAVE DUNN");
  EXPECT_EQ(info.CallSign, "");
  EXPECT_EQ(info.Age, 36);
  EXPECT_EQ(info.Sex, 'M');
  EXPECT_DOUBLE_EQ(info.Gold, 20725760.0);
  EXPECT_EQ(info.LastOnDate, "12/25/26");
  EXPECT_EQ(info.ScreenWidth, 80);
  EXPECT_EQ(info.ScreenLines, 25);
  EXPECT_EQ(info.SecurityLevel, 50);
  EXPECT_FALSE(info.IsCoSysop);
  EXPECT_FALSE(info.IsSysop);
  EXPECT_TRUE(info.Ansi);
  EXPECT_TRUE(info.IsRemote);
  EXPECT_DOUBLE_EQ(info.SecondsLeft, 14396.0);
  EXPECT_EQ(info.GfilesDir, "/tmp/sbbs/board/node1/");
  EXPECT_EQ(info.DataDir, "/tmp/sbbs/board/data/");
  EXPECT_EQ(info.LogName, "node.log");
  EXPECT_EQ(info.LogPath, "/tmp/sbbs/board/node1/node.log");
}

TEST(ReadCallInfo, FileEndingEarlyReadsAsEmptyTextsAndZeros) {
  const door::CallInfo info = ReadText("3\nANNA\n");  // lines 1 and 2 only
  EXPECT_EQ(info.Number, 3);
  EXPECT_EQ(info.Alias, "ANNA");
  EXPECT_EQ(info.RealName, "");
  EXPECT_EQ(info.Age, 0);
  EXPECT_EQ(info.Sex, '\0');
  EXPECT_DOUBLE_EQ(info.Gold, 0.0);
  EXPECT_FALSE(info.Ansi);
  EXPECT_DOUBLE_EQ(info.SecondsLeft, 0.0);
  EXPECT_EQ(info.GfilesDir, "");
  EXPECT_EQ(info.LogPath, "");

  const door::CallInfo empty = ReadText("");
  EXPECT_EQ(empty.Number, 0);
  EXPECT_EQ(empty.Alias, "");
}

TEST(ReadCallInfo, CutsTextsAndKeepsLowBitsOfSmallNumbers) {
  const std::string long_dir(70, 'g');
  const door::CallInfo info = ReadText(terminal_test::ChainFile({
      {2, std::string(30, 'A') + "Z"},  // the rest of an overlong line is skipped
      {3, "ExactlyFourteenX"},
      {5, "300"},  // low 8 bits: 44
      {6, "female"},
      {9, "-1"},    // 255
      {11, "256"},  // 0
      {17, long_dir},
      {19, "sysop-log-name.txt"},
  }));
  EXPECT_EQ(info.Alias, std::string(25, 'A'));
  EXPECT_EQ(info.RealName, "ExactlyFourtee");
  EXPECT_EQ(info.Age, 44);
  EXPECT_EQ(info.Sex, 'f');
  EXPECT_EQ(info.ScreenWidth, 255);
  EXPECT_EQ(info.SecurityLevel, 0);
  EXPECT_EQ(info.ScreenLines, 25);                   // line 10 read in its place after the cuts
  EXPECT_EQ(info.LogPath, long_dir + "/sysop-log");  // cut to 80, the separator counted
  EXPECT_EQ(info.LogName, "sysop-log-name.txt");
}

TEST(ReadCallInfo, OnlyExactlyOneSetsAFlag) {
  struct Case {
    const char* value;
    bool set;
  } cases[] = {{"1", true}, {" 1 ", true}, {"0", false}, {"2", false}, {"-1", false}, {"", false}};
  for (const Case& c : cases) {
    const door::CallInfo info = ReadText(
        terminal_test::ChainFile({{12, c.value}, {13, c.value}, {14, c.value}, {15, c.value}}));
    EXPECT_EQ(info.IsCoSysop, c.set) << "'" << c.value << "'";
    EXPECT_EQ(info.IsSysop, c.set) << "'" << c.value << "'";
    EXPECT_EQ(info.Ansi, c.set) << "'" << c.value << "'";
    EXPECT_EQ(info.IsRemote, c.set) << "'" << c.value << "'";
  }
}

TEST(ReadCallInfo, LogNameCapacityIsTheCallersChoice) {
  const std::string name(200, 'n');
  EXPECT_EQ(ReadText(terminal_test::ChainFile({{19, name}}), 160).LogName, name.substr(0, 160));
  EXPECT_EQ(ReadText(terminal_test::ChainFile({{19, name}}), 255).LogName, name);
}

// One read gives the screens and the user file each their own cut of the
// same lines.
TEST(ReadCallInfo, TheUserFileKeepsMoreOfTheNameSexAndDateThanTheScreens) {
  const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string date(200, '1');
  struct Case {
    std::string sex;
    char first;
    bool male;
  };
  for (const Case& c : {Case{"M", 'M', true}, Case{"Male", 'M', false}, Case{"F", 'F', false},
                        Case{"", '\0', false}}) {
    TempDir dir;
    test_support::WriteFile(dir / "CHAIN.TXT",
                            terminal_test::ChainFile({{2, name}, {6, c.sex}, {8, date}}));
    dos::TextFile file;
    file.OpenRead((dir / "CHAIN.TXT").string());
    const door::Call call = door::ReadChainTxt(file, 160);
    file.Close();
    EXPECT_EQ(call.info.Alias, name.substr(0, 25));
    EXPECT_EQ(call.caller.CallerName, name.substr(0, 30));
    EXPECT_EQ(call.info.Sex, c.first) << c.sex;
    EXPECT_EQ(call.caller.CallerIsMale, c.male) << c.sex;
    EXPECT_EQ(call.info.LastOnDate, date.substr(0, 10));
    EXPECT_EQ(call.caller.CallerLastOn, date.substr(0, 160));
    EXPECT_EQ(call.caller.CallerNumber, 12);
  }
}

TEST(ReadCallInfo, TextOnANumberLineIsRuntimeError106) {
  TempDir dir;
  test_support::WriteFile(dir / "CHAIN.TXT", terminal_test::ChainFile({{5, "abc"}}));
  const std::string path = (dir / "CHAIN.TXT").string();
  const terminal_test::ProgramEnd end = terminal_test::RunAsProgram({path}, [] {
    dos::TextFile file;
    file.OpenRead(dos::ParamStr(1));
    door::ReadChainTxt(file, 160);
    ADD_FAILURE() << "read on past a bad number";
  });
  EXPECT_EQ(end.exit_code, 106);
  EXPECT_NE(end.report.find("Runtime error 106 at "), std::string::npos) << end.report;
}

}  // namespace
