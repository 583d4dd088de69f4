// morvanti-pack's shared parts: messages and ends, file reading, and the
// writing of files beside their place.
#include "tools/pack/program.h"

#include <algorithm>
#include <cstdio>

#include "datafiles/datafiles.h"

namespace pack_program {
namespace {

constexpr std::size_t kMaxErrorsShown = 20;
constexpr std::size_t kOutputPiece = 1 << 20;

// Temporary files written but not yet renamed into place. The exit procedure
// erases them, so that no way of ending the program leaves one behind.
std::vector<std::string> pending_files;
dos::ExitProcedure previous_exit_procedure = nullptr;

void EraseUnfinishedFiles() {
  for (const auto& name : pending_files) dos::RecordFile::TryErase(name);
  pending_files.clear();
  dos::SetExitProc(previous_exit_procedure);
}

std::string TemporaryName(const std::string& name) {
  return name + ".new";
}

void RenameIntoPlace(const std::string& temporary, const std::string& name) {
  if (const int error = dos::RenameFile(temporary, name); error != dos::kOk) {
    Fail("cannot rename " + temporary + " to " + name + ": " + ErrorText(error));
  }
  std::erase(pending_files, temporary);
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

// A question file's image, checked for the records the door reads.
std::vector<std::uint8_t> ReadQuestionFile(const std::string& name, std::size_t record_size,
                                           std::size_t records, bool warn) {
  auto bytes = ReadBytes(name);
  const std::size_t whole = bytes.size() / record_size;
  if (whole < records) {
    Fail(name + " holds " + std::to_string(whole) + " records of " + std::to_string(records) +
         " that the door reads");
  }
  if (warn && whole > records) {
    Say("morvanti-pack: warning: " + name + " holds " + std::to_string(whole) +
        " records; those beyond " + std::to_string(records) + " are not in the pack");
  }
  if (warn && bytes.size() % record_size != 0) {
    Say("morvanti-pack: warning: " + name + " ends in a partial record, not in the pack");
  }
  return bytes;
}

}  // namespace

void InstallCleanUp() {
  previous_exit_procedure = dos::GetExitProc();
  dos::SetExitProc(EraseUnfinishedFiles);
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

void Fail(std::string_view message) {
  Say("morvanti-pack: " + std::string(message));
  dos::Halt(kBadInput);
}

void Busy(std::string_view message) {
  Say("morvanti-pack: " + std::string(message));
  dos::Halt(kDoorInTheWay);
}

void Warn(const std::vector<question_pack::Error>& warnings) {
  const std::size_t shown = std::min(warnings.size(), kMaxErrorsShown);
  for (std::size_t i = 0; i < shown; ++i) Say(question_pack::FormatError(warnings[i]));
  if (warnings.size() > shown) {
    Say("morvanti-pack: " + std::to_string(warnings.size() - shown) + " more warnings not shown");
  }
}

void FailInput(const std::vector<question_pack::Error>& errors) {
  const std::size_t shown = std::min(errors.size(), kMaxErrorsShown);
  for (std::size_t i = 0; i < shown; ++i) Say(question_pack::FormatError(errors[i]));
  if (errors.size() > shown) {
    Say("morvanti-pack: " + std::to_string(errors.size() - shown) + " more faults not shown");
  }
  Say("morvanti-pack: nothing written");
  dos::Halt(kBadInput);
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
  for (std::size_t at = 0; at < bytes.size();) {
    const auto run = file.ReadRun(static_cast<std::int64_t>(bytes.size() - at));
    std::copy(run.begin(), run.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    at += run.size();
  }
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

void WriteAll(const std::vector<Output>& outputs) {
  for (const auto& output : outputs) WriteTemporary(output);
  for (const auto& output : outputs) RenameIntoPlace(TemporaryName(output.name), output.name);
}

OutputFile::OutputFile(std::string name)
    : name_(std::move(name)), temporary_(TemporaryName(name_)) {
  pending_files.push_back(temporary_);
  if (const int error = file_.TryCreate(temporary_, 1); error != dos::kOk) {
    Fail("cannot write " + name_ + ": " + ErrorText(error));
  }
}

void OutputFile::Append(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= kOutputPiece) Flush();
}

void OutputFile::Append(std::span<const std::uint8_t> bytes) {
  Append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void OutputFile::Flush() {
  if (buffer_.empty()) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer_.data());
  if (const int error = file_.TryWrite({bytes, buffer_.size()}); error != dos::kOk) {
    Fail("cannot write " + name_ + ": " + ErrorText(error));
  }
  buffer_.clear();
}

void OutputFile::Finish() {
  Flush();
  file_.Close();
  RenameIntoPlace(temporary_, name_);
}

void OutputFile::Abandon() {
  file_.Close();
  dos::RecordFile::TryErase(temporary_);
  std::erase(pending_files, temporary_);
}

question_pack::QuestionFiles ReadQuestionFiles(const std::string& directory, bool warn) {
  const auto choice =
      ReadQuestionFile(InDirectory(directory, datafiles::kChoiceFileName),
                       datafiles::kChoiceQuestionSize, datafiles::kChoiceQuestionCount, warn);
  const auto short_questions =
      ReadQuestionFile(InDirectory(directory, datafiles::kShortFileName),
                       datafiles::kShortQuestionSize, datafiles::kShortQuestionCount, warn);
  const auto prompts = ReadQuestionFile(InDirectory(directory, datafiles::kPromptFileName),
                                        datafiles::kInfoPromptSize, datafiles::kPromptCount, warn);
  question_pack::QuestionFiles files;
  question_pack::DecodeFiles(choice, short_questions, prompts, files);
  return files;
}

}  // namespace pack_program
