// The prompts of the door at which the tests hang up: the keys that lead
// there from the main menu, and a text the caller's screen shows once there.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/reliability/site.h"

namespace reliability {

struct HangUpCase {
  std::string where;
  std::string caller;  // JANE has answered, NOANSWER has not
  std::string keys;
  std::string shown;  // "(Pause)" is the console edition's pause prompt
};

std::vector<HangUpCase> HangUpCases();
std::string TestName(const HangUpCase& c);
void PrintTo(const HangUpCase& c, std::ostream* out);

// The site every hang-up test starts from: JANE, NOANSWER, ANNA and BOB on
// file, last on the date their chain files give, so that start-up writes
// the same bytes again.
void WriteHangUpUsers(Site& site);

}  // namespace reliability
