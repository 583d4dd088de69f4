/*
 * Builds a complete small door site under one root directory and runs morvanti-nc in it with
 * scripted keys. The constructor writes the question, prompt, help and user files, then a chain
 * file that names the site's own directories. Run passes that chain file and the data directory to
 * the program and returns its result. AnswerAllKeys supplies keys that fit the questions written
 * here, and Screens cuts the captured output into pieces for checking.
 */
#include "tests/console/fixture.h"

#include <cstdint>
#include <span>

#include "tests/support/records.h"

namespace console_test {
namespace {

template <class Record>
void WriteRecords(const std::filesystem::path& path, const std::vector<Record>& records) {
  test_support::WriteFile(path, test_support::EncodedAll(records));
}

datafiles::UserRecord User(const std::string& name, bool male, const std::string& answers,
                           std::int16_t number) {
  datafiles::UserRecord user;
  user.Name.Assign(name);
  user.Male = male ? 1 : 0;
  user.Answers.Assign(answers);
  user.UserNumber = number;
  user.LastOn.Assign("12/01/26");
  return user;
}

}  // namespace

// The three paths are built from root, so root has to be initialised before them.
DoorSite::DoorSite() : data(root / "data"), gfiles(root / "gfiles"), chain(root / "CHAIN.TXT") {
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(gfiles);

  std::vector<datafiles::ChoiceQuestion> choice(datafiles::kChoiceQuestionCount);
  for (std::size_t i = 0; i < choice.size(); ++i) {
    choice[i].Question.Assign("Question " + std::to_string(i + 1));
    choice[i].Choices[0].Assign("Apple");
    choice[i].Choices[1].Assign("Banana");
  }
  // Leaves a gap in question 1: A, B and D have text, while the other questions have only A and B.
  choice[0].Choices[3].Assign("Date");  // C stays absent
  WriteRecords(data / "MORVANTI.MC", choice);

  std::vector<datafiles::ShortQuestion> short_questions(datafiles::kShortQuestionCount);
  for (std::size_t i = 0; i < short_questions.size(); ++i) {
    // Numbers 1 to 20 read "Yes or no", and from 21 on "Rate", in step with the y and 3 keys of
    // AnswerAllKeys.
    short_questions[i].Text.Assign((i < 20 ? "Yes or no " : "Rate ") + std::to_string(i + 1));
  }
  WriteRecords(data / "MORVANTI.KEY", short_questions);

  std::vector<datafiles::InfoPrompt> prompts(datafiles::kPromptCount);
  for (std::size_t i = 0; i < prompts.size(); ++i)
    prompts[i].Label.Assign("Line " + std::to_string(i));
  WriteRecords(data / "MORVANTI.FIB", prompts);

  // Split after \x03, or the hex escape would also take in the 2 and the c of "2colour".
  test_support::WriteFile(data / "MORVANTI.HLP",
                          "Help line\r\nwith \x03"
                          "2colour code\r\n");

  // TESTER is already known, last on the same day as the chain file says,
  // so start-up rewrites the record unchanged.
  datafiles::UserRecord tester = User("TESTER", true, kBobAnswers, 7);
  tester.LastOn.Assign("12/22/26");
  // Four records, so a caller not listed here is added as the fifth, at index 4. TESTER's number 7
  // is deliberately not its position.
  WriteRecords(UserFile(), std::vector<datafiles::UserRecord>{
                               User("ALICE", false, kAliceAnswers, 1),
                               User("BOB", true, kBobAnswers, 2),
                               User("DAVE", true, "", 3),
                               tester,
                           });

  test_support::WriteFile(chain,
                          "7\r\nTESTER\r\nTest Caller\r\n\r\n30\r\nM\r\n0.00\r\n"
                          "12/22/26\r\n80\r\n25\r\n50\r\n0\r\n0\r\n1\r\n1\r\n3540.00\r\n" +
                              gfiles.string() + "/\r\n" + data.string() + "\r\nSYSOP.LOG\r\n");
}

test_support::RunResult DoorSite::Run(const std::string& keys) const {
  test_support::ProgramOptions options;
  options.args = {chain.string(), data.string()};
  options.working_dir = root.path();
  return test_support::RunWithPipes(test_support::Program("morvanti-nc"), options, keys, 10000);
}

// 101 keys: the A command, then 60 choice answers, 20 yes answers and 20 ratings of 3.
std::string AnswerAllKeys() {
  return "A" + std::string(60, 'a') + std::string(20, 'y') + std::string(20, '3');
}

// Each piece starts with its clear sequence. Output before the first one is dropped, and output
// without any gives an empty list.
std::vector<std::string> Screens(const std::string& output) {
  static const std::string kClear = "\x1b[2J";
  std::vector<std::string> screens;
  std::size_t start = output.find(kClear);
  while (start != std::string::npos) {
    // Searches past the current sequence, or it would find the same one again and never advance.
    std::size_t next = output.find(kClear, start + kClear.size());
    screens.push_back(output.substr(start, next == std::string::npos ? next : next - start));
    start = next;
  }
  return screens;
}

}  // namespace console_test
