// The door's test bench: a scratch data directory with question files made
// like the sample ones, a chain file for the caller, the user file read and
// written directly, and the door run as the program with the scripted
// terminal in place of an edition.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/datafiles.h"
#include "tests/door/scripted_terminal.h"
#include "tests/support/support.h"

namespace door_test {

struct ProgramEnd {
  int exit_code = -1;
  std::string report;  // the run-time error report, empty for a plain end
};

// A valid answer string: 60 letters A-E, 20 Y/N, 20 digits 1-5, varied by seed.
std::string AnswerString(int seed);

datafiles::UserRecord User(std::string_view name, std::uint8_t male, std::string_view answers);

// The texts the question files hold.
std::string QuestionText(int i);            // "Question <i+1>"
std::string ChoiceText(int i, int choice);  // "Q<i+1> choice <letter>"
std::string ShortText(int i);               // "Short <i>"
std::string LabelText(int i);               // "Label <i>"

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override;

  std::filesystem::path Path(std::string_view name) const { return dir_ / name; }
  bool Exists(std::string_view name) const;

  // The chain file: user number, alias, sex line, last-on line.
  void WriteChain(int number, std::string_view alias, std::string_view sex = "F",
                  std::string_view last_on = "12/24/93");
  // Question files: every multiple-choice question offers A to E unless
  // `present` gives its letters (question number from 0 to letters).
  void WriteChoiceFile(const std::map<int, std::string>& present = {});
  void WriteShortFile();
  void WritePromptFile();

  void WriteUsers(const std::vector<datafiles::UserRecord>& users);
  std::vector<datafiles::UserRecord> ReadUsers() const;
  std::string UserFileBytes() const;

  // The serial edition's program with these parameters after its name.
  ProgramEnd RunProgram(const std::vector<std::string>& params);
  // The door with the chain file, port 1 and the scratch directory.
  ProgramEnd RunDoor(std::string_view keys);
  // The same, ending the call after the keys.
  ProgramEnd RunDoorThenHangUp(std::string_view keys);

  test_support::TempDir temp_;
  std::filesystem::path dir_;
};

}  // namespace door_test
