#include "tests/reliability/hangup_cases.h"

#include <cctype>

namespace reliability {

std::vector<HangUpCase> HangUpCases() {
  const std::string answers = Answers(6);
  std::string registry;
  for (int i = 0; i < 19; ++i) registry += "new " + std::to_string(i) + "\r";
  return {
      {"menu", "JANE", "", "Command(A,F,I,P,Q,U,V): "},
      {"first multiple choice", "JANE", "A", "1.  Question 1"},
      {"last multiple choice", "JANE", "A" + answers.substr(0, 59), "60.  Question 60"},
      {"first yes/no", "JANE", "A" + answers.substr(0, 60), "Short 0"},
      {"last rating", "JANE", "A" + answers.substr(0, 99), "Short 39"},
      {"first registry line", "JANE", "P", "Label 0: "},
      {"last registry line", "JANE", "P" + registry + "half", "Label 19: "},
      {"view prompt", "JANE", "VAN", "User to view: "},
      {"view's last pause", "JANE", "VANNA\r     ", "(Pause)"},
      {"user list's pause", "JANE", "U", "(Pause)"},
      {"female list's pause", "JANE", "F", "Female Compatibility:"},
      {"male list's pause", "JANE", "F ", "Male Compatibility:"},
      {"help's pause", "JANE", "H", "(Pause)"},
      {"information's pause", "JANE", "I", "Please e-mail"},
      {"must-answer pause", "NOANSWER", "F", "You must answer the questions first!"},
      {"end screen's pause", "JANE", "Q", "Please e-mail"},
  };
}

std::string TestName(const HangUpCase& c) {
  std::string name;
  for (const char ch : c.where) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

void PrintTo(const HangUpCase& c, std::ostream* out) {
  *out << c.where;
}

void WriteHangUpUsers(Site& site) {
  auto jane = User("JANE", 0, Answers(1));
  for (auto& line : jane.Info) line.Assign("earlier");
  site.WriteUsers(
      {User("ANNA", 0, Answers(2)), jane, User("NOANSWER", 1, ""), User("BOB", 1, Answers(3))});
}

}  // namespace reliability
