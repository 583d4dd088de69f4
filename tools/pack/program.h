// Inside morvanti-pack: what its commands share. Files are read whole or
// record by record through the DOS layer, and written under a temporary name
// beside their place, then renamed into it; every fault ends the program
// with a message on standard error and an exit code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "tools/pack/pack.h"

namespace pack_program {

inline constexpr int kBadInput = 1;        // nothing written: a fault in a file or on the disk
inline constexpr int kBadCommandLine = 2;  // the command line is wrong
inline constexpr int kDoorInTheWay = 3;    // nothing written: a running door needs what it changes

// The exit procedure that erases temporary files left by an unfinished run.
void InstallCleanUp();

void Say(std::string_view text);  // a line on standard error
[[noreturn]] void Fail(std::string_view message);
[[noreturn]] void FailInput(const std::vector<question_pack::Error>& errors);
[[noreturn]] void Busy(std::string_view message);
void Warn(const std::vector<question_pack::Error>& warnings);
std::string ErrorText(int error);

std::string InDirectory(const std::string& directory, std::string_view name);
int TryReadBytes(const std::string& name, std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadBytes(const std::string& name);
std::string_view AsText(const std::vector<std::uint8_t>& bytes);

// One file to be written: its place and its records, one after the other.
struct Output {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::size_t record_size;
};
// Writes every output beside its place first, so that a failure leaves all
// of the old files as they were; then renames each into place.
void WriteAll(const std::vector<Output>& outputs);

// A file written beside its place piece by piece, in large writes, and
// renamed into place by Finish; Abandon erases it instead.
class OutputFile {
 public:
  explicit OutputFile(std::string name);
  void Append(std::string_view bytes);
  void Append(std::span<const std::uint8_t> bytes);
  void Finish();
  void Abandon();

 private:
  void Flush();
  std::string name_;
  std::string temporary_;
  dos::RecordFile file_;
  std::string buffer_;
};

// The question files of a directory, each with at least the records the door
// reads; `warn` reports records beyond them and partial tails.
question_pack::QuestionFiles ReadQuestionFiles(const std::string& directory, bool warn);

// User administration, the statistics bulletin and the writing of a whole
// user file: the commands of admin.cpp.
void ListUsers(const std::string& directory);
void ExportUsers(const std::string& directory, const std::string& text_name);
void ImportUsers(const std::string& text_name, const std::string& directory);
// Replaces the directory's user file with these bytes, once no door runs.
void ReplaceUserFile(const std::string& directory, std::span<const std::uint8_t> bytes);
enum class Edit { kDelete, kResetAnswers, kResetRegistry, kSetSex, kSetAlias };
void EditUser(const std::string& directory, const std::string& user, Edit edit,
              const std::string& value);
void CompactUsers(const std::string& directory);
void WriteBulletins(const std::string& directory, const std::string& plain_name,
                    const std::string& ansi_name);

}  // namespace pack_program
