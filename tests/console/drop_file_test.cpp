// morvanti-nc started from the drop files the hosts write, on standard input
// and output, and refusing the serial line a DOOR32.SYS may name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/console/fixture.h"
#include "tests/support/records.h"
#include "tests/support/support.h"

namespace console_test {
namespace {

std::filesystem::path Fixture(const std::string& name) {
  return test_support::SourceDir() / "tests" / "drop_files" / "fixtures" / name;
}

test_support::RunResult RunFrom(const DoorSite& site, const std::filesystem::path& drop_file,
                                const std::string& keys) {
  test_support::ProgramOptions options;
  options.args = {drop_file.string(), site.data.string()};
  options.working_dir = site.root.path();
  return test_support::RunWithPipes(test_support::Program("morvanti-nc"), options, keys, 10000);
}

// Each host's file that leaves the call on standard I/O, under the name the
// host gives it: the caller is asked M or F once, then the menu.
TEST(ConsoleDropFiles, EachHostsStandardIoFileStartsTheDoor) {
  struct Case {
    std::string fixture;
    std::string name;
    std::string alias;
  };
  const Case cases[] = {
      {"synchronet-stdio.door32.sys", "door32.sys", "Sysop"},
      {"enigma.door32.sys", "door32.sys", "kestrel"},
      {"wwiv.door32.sys", "DOOR32.SYS", "SYSOP"},
      {"synchronet.door.sys", "DOOR.SYS", "Starling"},
      {"enigma.door.sys", "door.sys", "kestrel"},
      {"elebbs.door.sys", "DOOR.SYS", "Mira Sokol"},
  };
  for (const Case& c : cases) {
    const DoorSite site;
    const auto drop_file = site.root / c.name;
    std::filesystem::copy_file(Fixture(c.fixture), drop_file);
    const auto end = RunFrom(site, drop_file, "FQ");
    EXPECT_EQ(end.exit_code, 0) << c.fixture << end.err;
    EXPECT_NE(end.out.find("Are you male or female (M/F)? "), std::string::npos) << c.fixture;
    EXPECT_NE(end.out.find("Command(A,F,I,P,Q,U,V):"), std::string::npos) << c.fixture;
    const auto users = test_support::DecodeUsers(test_support::ReadFile(site.UserFile()));
    ASSERT_EQ(users.size(), 5u) << c.fixture;
    EXPECT_EQ(users[4].Name.View(), c.alias) << c.fixture;
    EXPECT_EQ(users[4].Male, 0) << c.fixture;
  }
}

TEST(ConsoleDropFiles, ASerialLineIsRefusedAndNothingWritten) {
  const DoorSite site;
  const std::string before = test_support::ReadFile(site.UserFile());
  const auto drop_file = site.root / "door32.sys";
  test_support::WriteFile(drop_file, "1\n1\n38400\nBBS\n7\nTester\nTESTER\n20\n60\n1\n1\n");
  const auto end = RunFrom(site, drop_file, "Q");
  EXPECT_EQ(end.exit_code, 0) << end.err;
  EXPECT_NE(
      end.out.find("ERROR: the drop file gives a serial port: use morvanti, not morvanti-nc."),
      std::string::npos)
      << end.out;
  EXPECT_EQ(end.out.find("Command("), std::string::npos);
  EXPECT_EQ(test_support::ReadFile(site.UserFile()), before);
}

}  // namespace
}  // namespace console_test
