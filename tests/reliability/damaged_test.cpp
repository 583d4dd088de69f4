// Damaged data files under the real console door: question files too short
// end with the run-time error, a partial record at the end of the user file
// is never read and the next new caller lands on a whole record, and length
// bytes above their capacity show the text cut to the capacity.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reliability/site.h"
#include "tests/support/records.h"

namespace reliability {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

void Shorten(const std::filesystem::path& file, std::size_t records, std::size_t record_size) {
  std::filesystem::resize_file(file, records * record_size);
}

struct ShortFileCase {
  const char* name;
  std::string_view file;
  std::size_t record_size;
  std::size_t records_left;
  std::string keys;
};
void PrintTo(const ShortFileCase& c, std::ostream* out) {
  *out << c.name;
}

class ShortQuestionFiles : public ::testing::TestWithParam<ShortFileCase> {};

TEST_P(ShortQuestionFiles, EndWithReadError100AndWriteNothing) {
  const ShortFileCase& c = GetParam();
  Site site;
  site.WriteUsers({User("ANNA", 0, Answers(2)), User("JANE", 0, Answers(1))});
  Shorten(site.Data(c.file), c.records_left, c.record_size);
  const std::string before = site.UserFileBytes();

  const auto ends = RunNodes(site, {{site.Chain("JANE"), c.keys}});

  EXPECT_EQ(ends[0].exit_code, 100);
  EXPECT_THAT(ends[0].err, StartsWith("Runtime error 100 at door/"));
  EXPECT_EQ(site.UserFileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ShortQuestionFiles,
    ::testing::Values(ShortFileCase{"ChoiceFile", datafiles::kChoiceFileName,
                                    datafiles::kChoiceQuestionSize, 30, "A" + Answers(5) + "Q "},
                      ShortFileCase{"ShortFileBeforeTheRatings", datafiles::kShortFileName,
                                    datafiles::kShortQuestionSize, 25, "A" + Answers(5) + "Q "},
                      ShortFileCase{"EmptyPromptFile", datafiles::kPromptFileName,
                                    datafiles::kInfoPromptSize, 0, "P\r\r\rQ "},
                      ShortFileCase{"PromptFileForTheView", datafiles::kPromptFileName,
                                    datafiles::kInfoPromptSize, 19, "VANNA\r      Q "}),
    [](const auto& test) { return std::string(test.param.name); });

using test_support::Encoded;

TEST(DamagedUserFile, APartialTailIsNeverReadAndTheNextCallerCoversIt) {
  Site site;
  site.WriteUsers({User("ANNA", 0, Answers(2)), User("JANE", 0, Answers(1))});
  // Half a record of someone whose write was cut short.
  const std::string whole = site.UserFileBytes();
  const std::string tail = Encoded(User("HALF WRITTEN", 0, Answers(3))).substr(0, 700);
  test_support::WriteFile(site.Data(datafiles::kUserFileName), whole + tail);

  const auto listed = RunNodes(site, {{site.Chain("JANE"), "U Q "}});
  ASSERT_EQ(listed[0].exit_code, 0) << listed[0].err;
  EXPECT_THAT(listed[0].out, HasSubstr("ANNA"));
  EXPECT_THAT(listed[0].out, Not(HasSubstr("HALF WRITTEN")));
  EXPECT_EQ(site.UserFileBytes(), whole + tail);  // a returning caller changes nothing else

  const auto first_call = RunNodes(site, {{site.Chain("NEWBIE"), "Q "}});
  ASSERT_EQ(first_call[0].exit_code, 0) << first_call[0].err;
  const std::string after = site.UserFileBytes();
  ASSERT_EQ(after.size(), 3 * datafiles::kUserRecordSize);
  EXPECT_EQ(after.substr(0, whole.size()), whole);
  EXPECT_EQ(site.Users()[2].Name.View(), "NEWBIE");
}

// Length bytes of 255 in a user record and a question record, with more
// text behind them than the capacity holds.
TEST(DamagedLengths, TextIsShownCutToItsCapacity) {
  Site site;
  std::string odd = Encoded(User(std::string(30, 'N'), 0, Answers(4)));
  odd[datafiles::offsets::kUserName] = '\xFF';
  odd[datafiles::offsets::kUserAnswers] = '\xFF';
  odd[datafiles::offsets::kUserInfo] = '\xFF';
  std::fill_n(odd.begin() + datafiles::offsets::kUserInfo + 1, 56, 'I');
  test_support::WriteFile(site.Data(datafiles::kUserFileName),
                          odd + Encoded(User("JANE", 0, Answers(1))));

  std::string choices = test_support::ReadFile(site.Data(datafiles::kChoiceFileName));
  choices[0] = '\xFF';
  std::fill_n(choices.begin() + 1, 72, 'Q');
  test_support::WriteFile(site.Data(datafiles::kChoiceFileName), choices);

  const auto ends = RunNodes(
      site, {{site.Chain("JANE"), "U V" + std::string(30, 'N') + "\r      A" + Answers(6) + "Q "}});
  ASSERT_EQ(ends[0].exit_code, 0) << ends[0].err;
  const std::string& out = ends[0].out;
  // The name as the list shows it: 30 characters and the line end.
  EXPECT_THAT(out, HasSubstr("\x1b[32;40m" + std::string(30, 'N') + "\r"));
  // The view found the record by its 30 characters and shows line 0 cut to 56.
  EXPECT_THAT(out, HasSubstr("Label 0: \x1b[36;40m" + std::string(56, 'I') + "\r"));
  EXPECT_THAT(out, Not(HasSubstr(std::string(57, 'I'))));
  EXPECT_THAT(out, HasSubstr("1.  " + std::string(72, 'Q') + "\r"));
  // The questionnaire's save leaves both records whole.
  EXPECT_EQ(site.UserFileBytes().size(), 2 * datafiles::kUserRecordSize);
  EXPECT_EQ(site.Users()[1].Answers.View(), Answers(6));
}

}  // namespace
}  // namespace reliability
