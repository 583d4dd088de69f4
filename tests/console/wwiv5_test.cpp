// morvanti-nc started by WWIV 5 with the CHAIN.TXT that WWIV 5 writes, moved
// from its install directory into the test's own.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console/fixture.h"
#include "tests/support/records.h"
#include "tests/support/support.h"

namespace {

// The chain file as WWIV 5 wrote it, its install directory moved to `root`.
std::string Wwiv5ChainFile(const char* name, const std::filesystem::path& root) {
  std::string text = test_support::ReadFile(test_support::SourceDir() / "tests" / "terminal" /
                                            "chain_files" / name);
  const std::string install_dir = "/opt/wwiv";
  for (std::size_t at = text.find(install_dir); at != std::string::npos;
       at = text.find(install_dir, at)) {
    text.replace(at, install_dir.size(), root.string());
    at += root.string().size();
  }
  return text;
}

TEST(Wwiv5ChainFile, LogInTheGfilesDirectoryAndTheCallerAdded) {
  struct Case {
    const char* file;
    const char* alias;
    int number;
  } cases[] = {{"CHAIN-sysop.TXT", "SYSOP", 1}, {"CHAIN-jane.TXT", "JANE DOE", 2}};
  for (const Case& c : cases) {
    console_test::DoorSite site;
    const std::string chain = Wwiv5ChainFile(c.file, site.root.path());
    // Its paths are a Linux host's: on Windows they end in "/gfiles" too.
    ASSERT_NE(chain.find(site.root.path().string() + "/gfiles\n"), std::string::npos) << chain;
    test_support::WriteFile(site.chain, chain);

    const test_support::RunResult result = site.Run("Q ");
    EXPECT_EQ(result.exit_code, 0) << c.file << ": " << result.err;
    EXPECT_NE(result.out.find("Morvanti v1.07nc"), std::string::npos) << c.file;
    // The node's log is held open where WWIV keeps it, and nothing lands
    // beside the gfiles directory.
    EXPECT_TRUE(std::filesystem::exists(site.gfiles / "inst-001.log")) << c.file;
    EXPECT_EQ(test_support::ReadFile(site.gfiles / "inst-001.log"), "") << c.file;
    EXPECT_FALSE(std::filesystem::exists(site.root / "gfilesinst-001.log")) << c.file;

    // A first call: a new record at the end, female (line 6 is not "M"),
    // last on "Never.".
    const std::vector<datafiles::UserRecord> users =
        test_support::DecodeUsers(test_support::ReadFile(site.UserFile()));
    ASSERT_EQ(users.size(), 5U) << c.file;
    const datafiles::UserRecord& caller = users.back();
    EXPECT_EQ(caller.Name.View(), c.alias) << c.file;
    EXPECT_EQ(caller.Male, 0) << c.file;
    EXPECT_EQ(caller.UserNumber, c.number) << c.file;
    EXPECT_EQ(caller.LastOn.View(), "Never.") << c.file;
    EXPECT_TRUE(caller.Answers.Empty()) << c.file;
  }
}

}  // namespace
