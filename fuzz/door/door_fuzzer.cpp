// The door driven by a caller's random keys over random data files. The
// input splits into the keys, the user file's bytes and a pattern for each
// question file, with choices from its end: the caller's name and sex, and
// each question file whole, short, long or missing.
//
// After every run, what the door may do to its files and no more: it ends
// normally, on a missing question file's message, or with a read error from
// a short question file; it writes only the caller's record (found by its
// name with control characters cleaned, or appended right behind the last
// whole record); an answer string it wrote is 100 valid answers; registry
// lines hold only what a caller can type; the question and help files are
// left alone; the match work file is gone after a normal end.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/datafiles.h"
#include "door/door.h"
#include "door/terminal.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/question_files.h"
#include "platform/dos/dos.h"
#include "tests/support/scripted_call/scripted_call.h"

namespace {

using datafiles::kUserRecordSize;
using fuzz::Check;

constexpr std::string_view kChainName = "CHAIN.TXT";
constexpr std::string_view kNewCaller = "JANE CALLER";
constexpr std::int16_t kCallerNumber = 42;
constexpr std::string_view kLastOn = "12/24/93";

std::string ChainFile(std::string_view alias, bool male) {
  const std::string dir = fuzz::ScratchDirectory() + "/";
  return std::to_string(kCallerNumber) + "\r\n" + std::string(alias) + "\r\nJane Q Caller\r\n\r\n" +
         "31\r\n" + (male ? "M" : "F") + "\r\n   100.00\r\n" + std::string(kLastOn) +
         "\r\n80\r\n25\r\n30\r\n0\r\n0\r\n1\r\n1\r\n  3540.00\r\n" + dir + "\r\n" + dir +
         "\r\nsysop.log\r\n";
}

datafiles::UserRecord DecodeUser(std::string_view file, std::size_t index) {
  datafiles::UserRecord user;
  const auto* first = reinterpret_cast<const std::uint8_t*>(file.data()) + index * kUserRecordSize;
  datafiles::Decode(std::span<const std::uint8_t, kUserRecordSize>(first, kUserRecordSize), user);
  return user;
}

std::string_view RecordBytes(std::string_view file, std::size_t index) {
  return file.substr(index * kUserRecordSize, kUserRecordSize);
}

bool IsValidAnswerString(std::string_view answers) {
  if (answers.size() != datafiles::kAnswerLength) return false;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const char c = answers[i];
    const bool valid = i < 60   ? (c >= 'A' && c <= 'T')
                       : i < 80 ? (c == 'Y' || c == 'N')
                                : (c >= '1' && c <= '5');
    if (!valid) return false;
  }
  return true;
}

bool IsTyped(std::string_view line) {
  for (const char c : line) {
    if (c < 32 || c > 126) return false;
  }
  return true;
}

// The name the door will read from the chain file for the caller: one
// already in the user file when the input asks for it and the name fits on
// a chain file line.
std::string CallerName(std::string_view users, bool existing, std::uint8_t pick) {
  const std::size_t records = users.size() / kUserRecordSize;
  if (!existing || records == 0) return std::string(kNewCaller);
  std::string name = DecodeUser(users, pick % records).Name.Str();
  if (name.find_first_of("\r\n\x1a") != std::string::npos) return std::string(kNewCaller);
  return name;
}

// The name as the door stores it: each control character becomes '?', so a
// name picked from a record that holds them belongs to another record (or
// a new one).
std::string StoredName(std::string name) {
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return name;
}

void CheckUserFile(std::string_view before, std::string_view after, const std::string& name,
                   bool male) {
  const std::size_t whole = before.size() / kUserRecordSize;
  std::size_t caller = whole;
  for (std::size_t i = 0; i < whole; ++i) {
    if (DecodeUser(before, i).Name == name) caller = i;
  }

  Check(after.size() == before.size() || after.size() == (whole + 1) * kUserRecordSize,
        "the user file grew by more than one record, shrank, or lost its tail");
  Check(after.size() >= (caller + 1) * kUserRecordSize, "the caller's record was not written");
  for (std::size_t i = 0; i < after.size() / kUserRecordSize; ++i) {
    if (i != caller) {
      Check(RecordBytes(after, i) == RecordBytes(before, i), "another user's record changed");
    }
  }
  if (after.size() == before.size() && caller < whole) {
    Check(after.substr(whole * kUserRecordSize) == before.substr(whole * kUserRecordSize),
          "the partial tail changed");
  }

  datafiles::UserRecord original;
  if (caller < whole) {
    original = DecodeUser(before, caller);
  } else {
    original.Name.Assign(name);
    original.Male = male ? 1 : 0;
    original.UserNumber = kCallerNumber;
  }
  const datafiles::UserRecord written = DecodeUser(after, caller);
  Check(written.Name == original.Name && written.Male == original.Male &&
            written.Reserved == original.Reserved && written.UserNumber == original.UserNumber,
        "a field that no command changes changed");
  Check(written.LastOn == kLastOn, "LastOn is not the chain file's");
  Check(written.Answers == original.Answers || IsValidAnswerString(written.Answers.View()),
        "a written answer string is not 100 valid answers");
  bool registry_written = false;
  for (std::size_t i = 0; i < written.Info.size(); ++i) {
    registry_written = registry_written || !(written.Info[i] == original.Info[i]);
  }
  if (registry_written) {
    for (const auto& line : written.Info) {
      Check(IsTyped(line.View()), "a registry line holds what no caller can type");
    }
  }
}

// The serial edition without its end delay, over a scripted line.
const door::Edition kFuzzEdition = [] {
  door::Edition edition = door::kSerialEdition;
  edition.end_delay_ms = 0;
  return edition;
}();
std::unique_ptr<scripted::Call> call;

void RunDoorBody() {
  scripted::Program program(call->terminal);
  door::Start(program);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::Initialize(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InScratchDirectory here;
  FuzzedDataProvider input(data, size);
  const auto flags = input.ConsumeIntegral<std::uint8_t>();
  const auto pick = input.ConsumeIntegral<std::uint8_t>();
  const std::array<std::uint8_t, 3> shapes = {input.ConsumeIntegral<std::uint8_t>(),
                                              input.ConsumeIntegral<std::uint8_t>(),
                                              input.ConsumeIntegral<std::uint8_t>()};
  const auto keys_length = input.ConsumeIntegralInRange<std::size_t>(0, 4096);
  const auto users_length = input.ConsumeIntegralInRange<std::size_t>(0, 16 * kUserRecordSize);
  std::array<std::size_t, 3> pattern_lengths{};
  for (auto& length : pattern_lengths) length = input.ConsumeIntegralInRange<std::size_t>(0, 2048);
  const std::string keys = input.ConsumeBytesAsString(keys_length);
  const std::string users = input.ConsumeBytesAsString(users_length);

  std::array<fuzz::QuestionFile, 3>& questions = fuzz::QuestionFiles();
  for (std::size_t i = 0; i < questions.size(); ++i) {
    questions[i].Place(shapes[i], input.ConsumeBytesAsString(pattern_lengths[i]));
  }

  const bool male = (flags & 1) != 0;
  const std::string name = CallerName(users, (flags & 2) != 0, pick);
  const bool help_present = (flags & 4) != 0;
  const std::string help =
      "Help for \x03"
      "2callers\r\n";
  fuzz::WriteFile(kChainName, ChainFile(name, male));
  fuzz::WriteFile(datafiles::kUserFileName, users);
  if (help_present) {
    fuzz::WriteFile(datafiles::kHelpFileName, help);
  } else {
    fuzz::RemoveFile(datafiles::kHelpFileName);
  }
  fuzz::RemoveFile(datafiles::kMatchFileName);

  call = std::make_unique<scripted::Call>(kFuzzEdition);
  call->line.Keys(keys);
  std::array<char*, 4> argv = {const_cast<char*>("morvanti"), const_cast<char*>("CHAIN.TXT"),
                               const_cast<char*>("1"), nullptr};
  fuzz::ProgramEnd end{-1, ""};
  try {
    dos::RunProgram(3, argv.data(), RunDoorBody);
  } catch (const fuzz::ProgramEnd& caught) {
    end = caught;
  }

  const bool normal_end = end.exit_code == 0 && end.report.empty();
  const bool short_file_end = end.exit_code == dos::kDiskReadError;
  Check(normal_end || short_file_end, "the door ended with " + end.report);
  CheckUserFile(users, fuzz::ReadFile(datafiles::kUserFileName), StoredName(name), male);
  for (fuzz::QuestionFile& file : questions) {
    Check(file.LeftAlone(), "a question file changed, came or went");
  }
  if (help_present) {
    Check(fuzz::ReadFile(datafiles::kHelpFileName) == help, "the help file changed");
  } else if (fuzz::FileExists(datafiles::kHelpFileName)) {
    Check(fuzz::ReadFile(datafiles::kHelpFileName).empty(), "a created help file is not empty");
  }
  if (normal_end) {
    Check(!fuzz::FileExists(datafiles::kMatchFileName), "the match work file was left behind");
  }
  return 0;
}
