// Inside morvanti-pack: what its commands share. Files are read whole or
// record by record through the DOS layer, and written under a name of their
// own beside their place, then renamed into it; every fault ends the program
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

// The exit procedure that erases files left unfinished by a run that ends
// early, also through a signal.
void InstallCleanUp();
// Ends the program, nothing written, once a signal has been noted.
void StopWhenSignalled();

void Say(std::string_view text);  // a line on standard error
[[noreturn]] void Fail(std::string_view message);
[[noreturn]] void FailInput(const std::vector<question_pack::Error>& errors);
[[noreturn]] void Busy(std::string_view message);
void Warn(const std::vector<question_pack::Error>& warnings);
std::string ErrorText(int error);

std::string InDirectory(const std::string& directory, std::string_view name);
// An input, read to its end whatever size it says it has: "-" is standard
// input; a file is opened for reading only.
int TryReadBytes(const std::string& name, std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadBytes(const std::string& name);
// A text the sysop gives, read whole; a line longer than any such text holds
// is refused where it appears, and the reading stops there.
std::vector<std::uint8_t> ReadText(const std::string& name);
std::string_view AsText(const std::vector<std::uint8_t>& bytes);
// "a FIFO", "a directory", ...: what stands at a name, for messages.
std::string KindText(dos::FileKind kind);
// Ends the program unless the name leads to a file or to nothing.
void RefuseUnlessQuestionFile(const std::string& name);

// Where an output goes.
enum class Place {
  // One of the data directory's own files: written beside its name and
  // renamed over whatever stands there, which is never followed.
  kDataFile,
  // A file the sysop names: "-" is standard output; a device or a FIFO is
  // written straight into; a link writes the file it leads to, beside that
  // file, and stays a link. Never one of the data directory's own files.
  kSysopFile,
};

// One file to be written whole: its place and its bytes.
struct Output {
  std::string name;
  std::vector<std::uint8_t> bytes;
  Place place = Place::kDataFile;
};
// Writes every output beside its place first, so that a failure leaves all
// of the old files as they were; then renames each into place. Sysop files
// are checked against `data_directory`'s files.
void WriteAll(const std::vector<Output>& outputs, const std::string& data_directory);

// A file written beside its place piece by piece, in large writes, and put
// into place by Finish: committed to the disk, renamed over the old file,
// the directory committed. Abandon erases it instead. Every way out of the
// program erases an unfinished one.
class OutputFile {
 public:
  OutputFile(std::string name, Place place, const std::string& data_directory);
  void Append(std::string_view bytes);
  void Append(std::span<const std::uint8_t> bytes);
  // Written and committed, not yet in place.
  void Prepare();
  // Renamed into place (after Prepare).
  void PutInPlace();
  // Prepare, then into place unless a signal came.
  void Finish();
  void Abandon();

 private:
  void Flush();
  [[noreturn]] void Failed(int error) const;
  std::string name_;    // as given
  std::string target_;  // where it is renamed to; "" when written straight
  dos::ByteStream stream_;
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
