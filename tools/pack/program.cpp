// morvanti-pack's shared parts: messages and ends, file reading, and the
// writing of files beside their place.
#include "tools/pack/program.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "datafiles/datafiles.h"
#include "text/text.h"

namespace pack_program {
namespace {

// Caps the lines that Warn and FailInput print from a list; both then add one line with the number
// left out.
constexpr std::size_t kMaxErrorsShown = 20;
// Used twice: as the buffer size at which OutputFile writes to its stream, and in Failed as the
// free space below which a failed write is put down to a full disk.
constexpr std::size_t kOutputPiece = 1 << 20;

// Files written but not yet renamed into place. The exit procedure erases
// them, so that no way of ending the program leaves one behind.
std::vector<std::string> pending_files;
dos::ExitProcedure previous_exit_procedure = nullptr;

// Runs at program end and hands the exit chain back to the procedure that InstallCleanUp found.
// The list holds only names that are not yet in place, so finished outputs are not touched.
void EraseUnfinishedFiles() {
  for (const auto& name : pending_files) dos::RecordFile::TryErase(name);
  pending_files.clear();
  dos::SetExitProc(previous_exit_procedure);
}

std::string BaseName(const std::string& name) {
  const auto slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// "out.txt" gives ".", "/out.txt" gives "/" and "a/out.txt" gives "a", so the result can always be
// passed on as a directory.
std::string DirectoryOf(const std::string& name) {
  const auto slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// The data file of `directory` that `name` would write, "" for none: an
// existing file is compared as the file it is, a new one by its directory
// and its name.
std::string DataFileAt(const std::string& name, const std::string& directory) {
  const std::string_view files[] = {datafiles::kUserFileName,  datafiles::kChoiceFileName,
                                    datafiles::kShortFileName, datafiles::kPromptFileName,
                                    datafiles::kMatchFileName, datafiles::kHelpFileName,
                                    datafiles::kLockFileName};
  const bool exists = dos::KindOf(name, true) != dos::FileKind::kMissing;
  for (const auto file : files) {
    std::string data_file = InDirectory(directory, file);
    // A new file has no identity to compare, so its directory must be the same and its last part
    // must match once upcased: a new "morvanti.usr" in the data directory counts as MORVANTI.USR.
    if (exists ? dos::SameFile(name, data_file)
               : dos::SameFile(DirectoryOf(name), directory) &&
                     text::UpCased(BaseName(name)) == file) {
      return data_file;
    }
  }
  return "";
}

// Where a sysop's output is renamed to: the file itself, or the file a link
// leads to; "" for one written straight into.
std::string SysopTarget(const std::string& name, const std::string& data_directory) {
  if (name == "-") return "";
  // Two looks at one name: `kind` is what stands at the end of any links, `link` is whether the
  // name itself is a link. A link with a missing end is refused here, before FinalName is asked to
  // follow it.
  const dos::FileKind kind = dos::KindOf(name, true);
  const bool link = dos::KindOf(name) == dos::FileKind::kLink;
  if (link && kind == dos::FileKind::kMissing) {
    Fail(name + " is a symbolic link to nothing: nothing written");
  }
  if (kind == dos::FileKind::kDirectory || kind == dos::FileKind::kSocket) {
    Fail(name + " is " + KindText(kind) + ": nothing written");
  }
  if (!data_directory.empty()) {
    if (const std::string data_file = DataFileAt(name, data_directory); !data_file.empty()) {
      Fail((name == data_file ? name + " is" : name + " is " + data_file + ",") +
           " one of the data directory's own files: nothing written; name another file");
    }
  }
  // Renaming a new file over a FIFO or a device would replace it by a plain file, so the empty
  // target makes OutputFile write into it directly.
  if (kind == dos::FileKind::kFifo || kind == dos::FileKind::kDevice) return "";
  if (!link) return name;
  // The new file is then made beside the link's end and renamed over that end, which leaves the
  // link itself standing.
  std::string target = dos::FinalName(name);
  if (target.empty()) Fail("cannot follow the symbolic link " + name + ": nothing written");
  return target;
}

// A question file's image, checked for the records the door reads.
std::vector<std::uint8_t> ReadQuestionFile(const std::string& name, std::size_t record_size,
                                           std::size_t records, bool warn) {
  RefuseUnlessQuestionFile(name);
  auto bytes = ReadBytes(name);
  // Only complete records count: with 60 needed, a file of 59 records and a part of the next has
  // `whole` 59 and is refused. DecodeFiles depends on this minimum, while a surplus or a partial
  // tail only brings a warning.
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

// To be called once, before the first output is opened. A second call would save
// EraseUnfinishedFiles as its own predecessor, and the chain would lead back to it.
void InstallCleanUp() {
  previous_exit_procedure = dos::GetExitProc();
  dos::SetExitProc(EraseUnfinishedFiles);
  // A signal is noted and acted on between writes and before a rename, so
  // that the exit procedure erases what is unfinished; a second one ends
  // the program at once.
  dos::CatchSignals(dos::SignalsNoted::kEvery);
}

// Returns at once when no signal is noted. Its message says that nothing was written, so it
// belongs before a rename and not between the renames of one set.
void StopWhenSignalled() {
  if (const int signal = dos::StopSignal(); signal != 0) {
    Fail("stopped by signal " + std::to_string(signal) + ": nothing written");
  }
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

// Written by length and not as a format, so the text needs no closing zero and a percent sign in a
// file name prints as it is.
void Say(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

// Does not return, which callers rely on to go on without a check of their own. The halt leads
// through the exit procedure, which erases pending files.
void Fail(std::string_view message) {
  Say("morvanti-pack: " + std::string(message));
  dos::Halt(kBadInput);
}

// Ends like Fail but with its own exit code, so that a calling script can tell a running door from
// bad input.
void Busy(std::string_view message) {
  Say("morvanti-pack: " + std::string(message));
  dos::Halt(kDoorInTheWay);
}

// Returns to the caller, unlike FailInput. With 25 warnings it prints the first 20 and then a line
// that says 5 more are not shown.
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

// An empty directory gives the bare name. "data" and "data/" both give "data/NAME", and a closing
// backslash is also taken as a separator, so none is doubled.
std::string InDirectory(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  const char last = directory.back();
  return directory + (last == '/' || last == '\\' ? "" : "/") + std::string(name);
}

// A missing file passes, so that the read which follows reports it with the usual message.
void RefuseUnlessQuestionFile(const std::string& name) {
  // Followed through links, as the door reads them; but a pipe or a device
  // would hold the reading up, or never end it.
  if (const auto kind = dos::KindOf(name, true);
      kind != dos::FileKind::kRegular && kind != dos::FileKind::kMissing) {
    Fail(name + " is " + KindText(kind) + ", not a question file: nothing read");
  }
}

std::string KindText(dos::FileKind kind) {
  switch (kind) {
    case dos::FileKind::kMissing:
      return "missing";
    case dos::FileKind::kRegular:
      return "a file";
    case dos::FileKind::kDirectory:
      return "a directory";
    case dos::FileKind::kLink:
      return "a symbolic link";
    case dos::FileKind::kFifo:
      return "a FIFO (named pipe)";
    case dos::FileKind::kDevice:
      return "a device";
    case dos::FileKind::kSocket:
      return "a socket";
  }
  return "";
}

// `bytes` is cleared only once the input is open, so a failed open leaves it as it was. The stream
// is closed even after a failed read, and the read's error is then the one returned.
int TryReadBytes(const std::string& name, std::vector<std::uint8_t>& bytes) {
  dos::ByteStream input;
  if (name == "-") {
    input.UseStandardInput();
  } else if (const int error = input.TryOpenRead(name); error != dos::kOk) {
    return error;
  }
  bytes.clear();
  const int error = input.ReadAll(bytes);
  const int closed = input.Close();
  return error != dos::kOk ? error : closed;
}

std::vector<std::uint8_t> ReadBytes(const std::string& name) {
  std::vector<std::uint8_t> bytes;
  if (const int error = TryReadBytes(name, bytes); error != dos::kOk) {
    // The kind is looked up only after a failure, to give a directory a clearer message than the
    // bare error code would.
    if (const auto kind = dos::KindOf(name, true); kind == dos::FileKind::kDirectory) {
      Fail("cannot read " + name + ": it is " + KindText(kind));
    }
    Fail("cannot read " + name + ": " + ErrorText(error));
  }
  return bytes;
}

std::vector<std::uint8_t> ReadText(const std::string& name) {
  dos::ByteStream input;
  if (name == "-") {
    input.UseStandardInput();
  } else if (input.TryOpenRead(name) != dos::kOk) {
    return ReadBytes(name);  // reports why, as every command does
  }
  std::vector<std::uint8_t> text;
  std::vector<std::uint8_t> piece(1 << 16);
  question_pack::LineLengthGuard guard;
  for (;;) {
    std::size_t got = 0;
    if (const int error = input.Read(piece, got); error != dos::kOk) {
      Fail("cannot read " + name + ": " + ErrorText(error));
    }
    if (got == 0) break;
    const auto read = std::span(piece).first(got);
    // Checked before the piece is added, so an endless line stops the reading while little is
    // held. The guard carries line number and length from piece to piece and must see each one in
    // order. Only the first `got` bytes are new; those behind them may be left from an earlier
    // read.
    if (const int line = guard.Overlong(AsText(piece).substr(0, got)); line != 0) {
      FailInput({{name, line, question_pack::OverlongLineMessage()}});
    }
    text.insert(text.end(), read.begin(), read.end());
  }
  if (const int error = input.Close(); error != dos::kOk) {
    Fail("cannot read " + name + ": " + ErrorText(error));
  }
  return text;
}

// A view into the vector, not a copy: it holds only while the vector lives and is not resized.
std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void WriteAll(const std::vector<Output>& outputs, const std::string& data_directory) {
  std::vector<std::unique_ptr<OutputFile>> files;
  for (const auto& output : outputs) {
    files.push_back(std::make_unique<OutputFile>(output.name, output.place, data_directory));
    files.back()->Append(output.bytes);
    files.back()->Prepare();
  }
  // The last look for a signal. The loop below makes none, so a signal noted during the renames
  // does not leave some files new and others old.
  StopWhenSignalled();
  for (auto& file : files) file->PutInPlace();
}

OutputFile::OutputFile(std::string name, Place place, const std::string& data_directory)
    : name_(std::move(name)) {
  // A data file's target is the name itself, so a link there is replaced by the rename. A sysop's
  // file goes through SysopTarget, which may end the program before anything is opened.
  target_ = place == Place::kDataFile ? name_ : SysopTarget(name_, data_directory);
  if (name_ == "-") {
    stream_.UseStandardOutput();
    return;
  }
  // Opening a FIFO waits for its reader, and only a signal that comes during
  // the wait ends it: one noted while an earlier output was put on the disk
  // ends the program here instead.
  StopWhenSignalled();
  const int error =
      target_.empty() ? stream_.TryOpenWrite(name_) : stream_.TryCreateBeside(target_);
  if (error != dos::kOk) Failed(error);
  // Listed only after the file was created, under its temporary name. Output written straight into
  // a device or FIFO is not listed, so the exit procedure does not erase that.
  if (!target_.empty()) pending_files.push_back(stream_.Name());
}

// Reached before any rename of this file, which is why the message can say that an existing target
// is left as it was.
void OutputFile::Failed(int error) const {
  StopWhenSignalled();  // what failed was a wait that the signal ended
  std::string message = "cannot write " + name_;
  if (!target_.empty() && stream_.Name() != target_ && !stream_.Name().empty()) {
    message = "cannot write " + stream_.Name() + ", the new " + target_;
  }
  // A full disk says no more than that a write failed; the free space tells.
  const std::string at = stream_.Name().empty() ? name_ : stream_.Name();
  // A negative result counts as unknown and falls back to the plain error text. With 600,000 bytes
  // free, less than the 1,048,576 of one output piece, a write error is reported as a full disk.
  const std::int64_t free = dos::DiskFree(DirectoryOf(at));
  if (error == dos::kDiskWriteError && free >= 0 &&
      free < static_cast<std::int64_t>(kOutputPiece)) {
    message += ": the disk is full";
  } else {
    message += ": " + ErrorText(error);
  }
  if (!target_.empty() && dos::KindOf(target_) != dos::FileKind::kMissing) {
    message += "; " + target_ + " is left as it was";
  }
  Fail(message);
}

void OutputFile::Append(std::string_view bytes) {
  buffer_ += bytes;
  // The bytes are added first and the size tested after, so one large Append goes out in a single
  // write larger than a piece.
  if (buffer_.size() >= kOutputPiece) Flush();
}

void OutputFile::Append(std::span<const std::uint8_t> bytes) {
  Append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void OutputFile::Flush() {
  if (buffer_.empty()) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer_.data());
  if (const int error = stream_.Write({bytes, buffer_.size()}); error != dos::kOk) Failed(error);
  buffer_.clear();
  StopWhenSignalled();
}

// Does nothing once the stream is closed, so a repeated call is harmless. The commit comes before
// the rename so that a crash cannot leave the final name on data that never reached the disk.
void OutputFile::Prepare() {
  if (!stream_.IsOpen()) return;
  Flush();
  if (const int error = stream_.Commit(); error != dos::kOk) Failed(error);
  if (const int error = stream_.Close(); error != dos::kOk) Failed(error);
}

void OutputFile::Finish() {
  Prepare();
  // The commit can take a while; a signal noted meanwhile still ends the program here with the old
  // file untouched.
  StopWhenSignalled();
  PutInPlace();
}

void OutputFile::PutInPlace() {
  if (target_.empty()) return;
  if (const int error = dos::RenameFile(stream_.Name(), target_); error != dos::kOk) {
    Fail("cannot rename " + stream_.Name() + " to " + target_ + ": " + ErrorText(error) +
         (dos::KindOf(target_) == dos::FileKind::kMissing ? ""
                                                          : "; " + target_ + " is left as it was"));
  }
  // Dropped from the list only after the rename worked. When it fails, Fail ends the program with
  // the name still listed, and the exit procedure erases the new file.
  std::erase(pending_files, stream_.Name());
}

// Bytes still in the buffer are dropped, and the result of the close does not matter for a file
// about to be erased. What already went straight into a device or FIFO cannot be taken back.
void OutputFile::Abandon() {
  (void)stream_.Close();
  if (target_.empty()) return;
  dos::RecordFile::TryErase(stream_.Name());
  std::erase(pending_files, stream_.Name());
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
  // Each image has passed the record count check by now, which DecodeFiles requires; it takes the
  // first 60, 40 and 20 records and leaves out the rest.
  question_pack::DecodeFiles(choice, short_questions, prompts, files);
  return files;
}

}  // namespace pack_program
