#include "tests/door/door_fixture.h"

#include <array>
#include <cstdint>
#include <span>

#include "door/door.h"
#include "platform/dos/dos.h"
#include "tests/support/doubles/doubles.h"
#include "tests/support/records.h"

namespace door_test {
namespace {

[[noreturn]] void ThrowEnd(int exit_code, const std::string& report) {
  throw ProgramEnd{exit_code, report};
}

using test_support::Encoded;

}  // namespace

std::string AnswerString(int seed) {
  return test_support::SampleAnswers(seed);
}

datafiles::UserRecord User(std::string_view name, std::uint8_t male, std::string_view answers) {
  return test_support::MakeUser(name, male, answers, "01/01/93");
}

std::string QuestionText(int i) {
  return "Question " + std::to_string(i + 1);
}
std::string ChoiceText(int i, int choice) {
  return "Q" + std::to_string(i + 1) + " choice " + static_cast<char>('A' + choice);
}
std::string ShortText(int i) {
  return "Short " + std::to_string(i);
}
std::string LabelText(int i) {
  return "Label " + std::to_string(i);
}

void DoorTest::SetUp() {
  dir_ = temp_.path();
  scripted::Reset();
  WriteChain(42, "JANE CALLER");
  WriteChoiceFile();
  WriteShortFile();
  WritePromptFile();
}

bool DoorTest::Exists(std::string_view name) const {
  return std::filesystem::exists(Path(name));
}

void DoorTest::WriteChain(int number, std::string_view alias, std::string_view sex,
                          std::string_view last_on) {
  std::string text = std::to_string(number) + "\r\n" + std::string(alias) +
                     "\r\nJane Q Caller\r\n\r\n31\r\n" + std::string(sex) + "\r\n   100.00\r\n" +
                     std::string(last_on) + "\r\n80\r\n25\r\n30\r\n0\r\n0\r\n1\r\n1\r\n" +
                     "  3540.00\r\n" + dir_.string() + "/\r\n" + dir_.string() +
                     "/\r\nsysop.log\r\n";
  test_support::WriteFile(Path("CHAIN.TXT"), text);
}

void DoorTest::WriteChoiceFile(const std::map<int, std::string>& present) {
  std::string bytes;
  for (int i = 0; i < datafiles::kChoiceQuestionCount; ++i) {
    datafiles::ChoiceQuestion question;
    question.Question.Assign(QuestionText(i));
    const auto given = present.find(i);
    const std::string letters = given == present.end() ? "ABCDE" : given->second;
    for (const char letter : letters)
      question.Choices[letter - 'A'].Assign(ChoiceText(i, letter - 'A'));
    bytes += Encoded(question);
  }
  test_support::WriteFile(Path(datafiles::kChoiceFileName), bytes);
}

void DoorTest::WriteShortFile() {
  std::string bytes;
  for (int i = 0; i < datafiles::kShortQuestionCount; ++i) {
    datafiles::ShortQuestion question;
    question.Text.Assign(ShortText(i));
    bytes += Encoded(question);
  }
  test_support::WriteFile(Path(datafiles::kShortFileName), bytes);
}

void DoorTest::WritePromptFile() {
  std::string bytes;
  for (int i = 0; i < datafiles::kPromptCount; ++i) {
    datafiles::InfoPrompt prompt;
    prompt.Label.Assign(LabelText(i));
    bytes += Encoded(prompt);
  }
  test_support::WriteFile(Path(datafiles::kPromptFileName), bytes);
}

void DoorTest::WriteUsers(const std::vector<datafiles::UserRecord>& users) {
  test_support::WriteFile(Path(datafiles::kUserFileName), test_support::EncodedAll(users));
}

std::vector<datafiles::UserRecord> DoorTest::ReadUsers() const {
  return test_support::DecodeUsers(UserFileBytes());
}

std::string DoorTest::UserFileBytes() const {
  return test_support::ReadFile(Path(datafiles::kUserFileName));
}

ProgramEnd DoorTest::RunProgram(const std::vector<std::string>& params) {
  std::vector<std::string> args = {"morvanti"};
  args.insert(args.end(), params.begin(), params.end());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  dos::SetEndHookForTesting(ThrowEnd);
  try {
    dos::RunProgram(static_cast<int>(args.size()), argv.data(), [] {
      scripted::Program program(scripted::Terminal());
      door::Start(program);
    });
  } catch (const ProgramEnd& end) {
    return end;
  }
}

ProgramEnd DoorTest::RunDoor(std::string_view keys) {
  scripted::Keys(keys);
  return RunProgram({Path("CHAIN.TXT").string(), "1", dir_.string()});
}

ProgramEnd DoorTest::RunDoorThenHangUp(std::string_view keys) {
  scripted::Keys(keys);
  scripted::HangUp();
  return RunProgram({Path("CHAIN.TXT").string(), "1", dir_.string()});
}

}  // namespace door_test
