// morvanti-pack: builds the question files from a question pack and back, and
// the user file from a users file.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/datafiles.h"
#include "platform/dos/dos.h"
#include "tools/pack/pack.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: morvanti-pack build PACK DIR\n"
    "       morvanti-pack unpack DIR PACK\n"
    "       morvanti-pack users USERS DIR [--force]\n"
    "       morvanti-pack --help | --version\n"
    "\n"
    "Converts between a question pack, a plain-text file that a sysop can edit in\n"
    "any text editor and keep under version control, and the question files that\n"
    "the door reads. Open a pack written by unpack to see its format explained.\n"
    "\n"
    "  build PACK DIR    writes MORVANTI.MC, MORVANTI.KEY and MORVANTI.FIB into\n"
    "                    the directory DIR from the pack PACK.\n"
    "  unpack DIR PACK   writes the question files of DIR out as the pack PACK.\n"
    "  users USERS DIR   writes MORVANTI.USR into DIR from the users file USERS\n"
    "                    (sample and test data). The multiple-choice answers are\n"
    "                    checked against DIR/MORVANTI.MC when it is there. An\n"
    "                    existing MORVANTI.USR holds the callers' records and is\n"
    "                    replaced only with --force.\n"
    "\n"
    "Round trips: build, then unpack, gives the pack back byte for byte when it is\n"
    "in the form unpack writes (comments and layout of a hand-edited pack take that\n"
    "form). unpack, then build, gives the question files back byte for byte when\n"
    "the bytes behind each text's length are zeros: build writes zeros there, so\n"
    "any other bytes in that unused space are not kept. A length byte above its\n"
    "field's capacity counts as the capacity, as it does for the door. Records\n"
    "beyond those the door reads (60, 40, 20) are not kept either; unpack warns.\n"
    "\n"
    "A fault in an input file is reported as FILE:LINE: message. Files are written\n"
    "under a temporary name beside their place and then renamed into it, so a\n"
    "failed run leaves the old files as they were and never a half-written one.\n"
    "\n"
    "Exit codes: 0 done; 1 bad input, or a file that could not be read or written;\n"
    "2 a bad command line.\n";

constexpr int kBadInput = 1;
constexpr int kBadCommandLine = 2;
constexpr std::size_t kMaxErrorsShown = 20;

// Temporary files written but not yet renamed into place. The exit procedure
// erases them, so that no way of ending the program leaves one behind.
std::vector<std::string> pending_files;
dos::ExitProcedure previous_exit_procedure = nullptr;

void EraseUnfinishedFiles() {
  for (const auto& name : pending_files) dos::RecordFile::TryErase(name);
  pending_files.clear();
  dos::SetExitProc(previous_exit_procedure);
}

std::string ErrorText(int error) {
  switch (error) {
    case dos::kFileNotFound:
      return "file not found";
    case dos::kPathNotFound:
      return "path not found";
    case dos::kAccessDenied:
      return "access denied";
    case dos::kDiskReadError:
      return "disk read error";
    case dos::kDiskWriteError:
      return "disk write error";
    default:
      return "DOS error " + std::to_string(error);
  }
}

void Say(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

[[noreturn]] void Fail(std::string_view message) {
  Say("morvanti-pack: " + std::string(message));
  dos::Halt(kBadInput);
}

[[noreturn]] void FailInput(const std::vector<question_pack::Error>& errors) {
  const std::size_t shown = std::min(errors.size(), kMaxErrorsShown);
  for (std::size_t i = 0; i < shown; ++i) Say(question_pack::FormatError(errors[i]));
  if (errors.size() > shown) {
    Say("morvanti-pack: " + std::to_string(errors.size() - shown) + " more faults not shown");
  }
  Say("morvanti-pack: nothing written");
  dos::Halt(kBadInput);
}

[[noreturn]] void Usage() {
  Say("Usage: morvanti-pack build PACK DIR | unpack DIR PACK | users USERS DIR [--force]");
  Say("Try 'morvanti-pack --help' for more.");
  dos::Halt(kBadCommandLine);
}

std::string InDirectory(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  const char last = directory.back();
  return directory + (last == '/' || last == '\\' ? "" : "/") + std::string(name);
}

// The whole file, byte for byte: a file of bytes is a file of one-byte records.
int TryReadBytes(const std::string& name, std::vector<std::uint8_t>& bytes) {
  dos::RecordFile file;
  if (const int error = file.TryOpen(name, 1); error != dos::kOk) return error;
  bytes.resize(static_cast<std::size_t>(file.Size()));
  for (auto& byte : bytes) file.Read(std::span<std::uint8_t>(&byte, 1));
  file.Close();
  return dos::kOk;
}

std::vector<std::uint8_t> ReadBytes(const std::string& name) {
  std::vector<std::uint8_t> bytes;
  if (const int error = TryReadBytes(name, bytes); error != dos::kOk) {
    Fail("cannot read " + name + ": " + ErrorText(error));
  }
  return bytes;
}

std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One file to be written: its place and its records, one after the other.
struct Output {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::size_t record_size;
};

std::string TemporaryName(const std::string& name) {
  return name + ".new";
}

void WriteTemporary(const Output& output) {
  const std::string temporary = TemporaryName(output.name);
  dos::RecordFile file;
  pending_files.push_back(temporary);
  int error = file.TryCreate(temporary, output.record_size);
  for (std::size_t at = 0; error == dos::kOk && at < output.bytes.size();
       at += output.record_size) {
    error = file.TryWrite(std::span(output.bytes).subspan(at, output.record_size));
  }
  if (error != dos::kOk) Fail("cannot write " + output.name + ": " + ErrorText(error));
  file.Close();
}

// Writes every output beside its place first, so that a failure leaves all
// of the old files as they were; then renames each into place.
void WriteAll(const std::vector<Output>& outputs) {
  for (const auto& output : outputs) WriteTemporary(output);
  for (const auto& output : outputs) {
    const std::string temporary = TemporaryName(output.name);
    if (const int error = dos::RenameFile(temporary, output.name); error != dos::kOk) {
      Fail("cannot rename " + temporary + " to " + output.name + ": " + ErrorText(error));
    }
    std::erase(pending_files, temporary);
  }
}

void Build(const std::string& pack_name, const std::string& directory) {
  const auto text = ReadBytes(pack_name);
  question_pack::QuestionFiles files;
  std::vector<question_pack::Error> errors;
  if (!question_pack::ParsePack(AsText(text), pack_name, files, errors)) FailInput(errors);
  WriteAll({
      {InDirectory(directory, datafiles::kChoiceFileName), question_pack::EncodeChoiceFile(files),
       datafiles::kChoiceQuestionSize},
      {InDirectory(directory, datafiles::kShortFileName), question_pack::EncodeShortFile(files),
       datafiles::kShortQuestionSize},
      {InDirectory(directory, datafiles::kPromptFileName), question_pack::EncodePromptFile(files),
       datafiles::kInfoPromptSize},
  });
}

// A question file's image, checked for the records the door reads.
std::vector<std::uint8_t> ReadQuestionFile(const std::string& name, std::size_t record_size,
                                           std::size_t records) {
  auto bytes = ReadBytes(name);
  const std::size_t whole = bytes.size() / record_size;
  if (whole < records) {
    Fail(name + " holds " + std::to_string(whole) + " records of " + std::to_string(records) +
         " that the door reads");
  }
  if (whole > records) {
    Say("morvanti-pack: warning: " + name + " holds " + std::to_string(whole) +
        " records; those beyond " + std::to_string(records) + " are not in the pack");
  }
  if (bytes.size() % record_size != 0) {
    Say("morvanti-pack: warning: " + name + " ends in a partial record, not in the pack");
  }
  return bytes;
}

void Unpack(const std::string& directory, const std::string& pack_name) {
  const auto choice =
      ReadQuestionFile(InDirectory(directory, datafiles::kChoiceFileName),
                       datafiles::kChoiceQuestionSize, datafiles::kChoiceQuestionCount);
  const auto short_questions =
      ReadQuestionFile(InDirectory(directory, datafiles::kShortFileName),
                       datafiles::kShortQuestionSize, datafiles::kShortQuestionCount);
  const auto prompts = ReadQuestionFile(InDirectory(directory, datafiles::kPromptFileName),
                                        datafiles::kInfoPromptSize, datafiles::kPromptCount);
  question_pack::QuestionFiles files;
  question_pack::DecodeFiles(choice, short_questions, prompts, files);
  const std::string text = question_pack::WritePack(files);
  // The pack is written as one record: one write, with a result code.
  WriteAll({{pack_name, std::vector<std::uint8_t>(text.begin(), text.end()), text.size()}});
}

void Users(const std::string& users_name, const std::string& directory, bool force) {
  const std::string user_file = InDirectory(directory, datafiles::kUserFileName);
  if (!force && dos::FileExists(user_file)) {
    Fail(user_file + " exists and holds the callers' records; add --force to replace it");
  }
  const auto text = ReadBytes(users_name);

  // Answers are checked against the multiple-choice questions when they are there.
  question_pack::QuestionFiles files;
  const question_pack::QuestionFiles* questions = nullptr;
  std::vector<std::uint8_t> choice;
  const std::string choice_name = InDirectory(directory, datafiles::kChoiceFileName);
  if (TryReadBytes(choice_name, choice) == dos::kOk &&
      choice.size() >= datafiles::kChoiceQuestionSize * datafiles::kChoiceQuestionCount) {
    question_pack::DecodeFiles(choice, {}, {}, files);
    questions = &files;
  }

  std::vector<datafiles::UserRecord> users;
  std::vector<question_pack::Error> errors;
  if (!question_pack::ParseUsers(AsText(text), users_name,
                                 questions != nullptr ? &questions->choice : nullptr, users,
                                 errors)) {
    FailInput(errors);
  }
  if (users.empty()) Fail(users_name + " lists no users");
  WriteAll({{user_file, question_pack::EncodeUserFile(users), datafiles::kUserRecordSize}});
}

void PackMain() {
  previous_exit_procedure = dos::GetExitProc();
  dos::SetExitProc(EraseUnfinishedFiles);

  const std::string command = dos::ParamStr(1);
  const int count = dos::ParamCount();
  if (command == "--help" || command == "-h") {
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
    std::fflush(stdout);
    return;
  }
  if (command == "--version") {
    std::printf("morvanti-pack %s\n", MORVANTI_VERSION);
    std::fflush(stdout);
    return;
  }
  if (command == "build" && count == 3) return Build(dos::ParamStr(2), dos::ParamStr(3));
  if (command == "unpack" && count == 3) return Unpack(dos::ParamStr(2), dos::ParamStr(3));
  if (command == "users" && (count == 3 || (count == 4 && dos::ParamStr(4) == "--force"))) {
    return Users(dos::ParamStr(2), dos::ParamStr(3), count == 4);
  }
  Usage();
}

}  // namespace

int main(int argc, char** argv) {
  dos::RunProgram(argc, argv, PackMain);
}
