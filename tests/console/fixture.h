// A small door installation for running morvanti-nc: question files, a
// help text, three users and a chain file for the caller TESTER.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "datafiles/datafiles.h"
#include "tests/support/support.h"

namespace console_test {

// The caller's answers, and the two other users who have answered: ALICE
// (female) agrees on everything, BOB (male) on nothing.
inline const std::string kAliceAnswers =
    std::string(60, 'A') + std::string(20, 'Y') + std::string(20, '3');
inline const std::string kBobAnswers =
    std::string(60, 'B') + std::string(20, 'N') + std::string(20, '1');

struct DoorSite {
  DoorSite();
  test_support::TempDir root;
  std::filesystem::path data;    // the data directory
  std::filesystem::path gfiles;  // where the sysop log lives
  std::filesystem::path chain;   // CHAIN.TXT
  std::filesystem::path UserFile() const { return data / "MORVANTI.USR"; }
  std::filesystem::path SysopLog() const { return gfiles / "SYSOP.LOG"; }

  // morvanti-nc CHAIN.TXT DATA with `keys` on standard input, then its end.
  test_support::RunResult Run(const std::string& keys) const;
};

// The keys of a whole questionnaire: choice A everywhere, yes, rating 3.
std::string AnswerAllKeys();

// The output split at each clear-screen sequence, each part starting with it.
std::vector<std::string> Screens(const std::string& output);

}  // namespace console_test
