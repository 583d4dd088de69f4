// morvanti-pack's user administration and statistics bulletin, beside
// running doors, over the user-file library and its locks (userfile.h).
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "datafiles/datafiles.h"
#include "tools/pack/program.h"
#include "userfile/userfile.h"

namespace pack_program {
namespace {

using datafiles::kUserRecordSize;
using question_pack::UserBytes;
using Record = std::array<std::uint8_t, kUserRecordSize>;

std::string UserFileName(const std::string& directory) {
  return InDirectory(directory, datafiles::kUserFileName);
}

[[noreturn]] void NotAUserFile(const std::string& name, int error) {
  if (const auto kind = dos::KindOf(name); error == dos::kAccessDenied &&
                                           kind != dos::FileKind::kRegular &&
                                           kind != dos::FileKind::kMissing) {
    Fail(name + " is " + KindText(kind) +
         ", not a user file: nothing read. The door takes only a regular file under that name");
  }
  Fail("cannot open " + name + ": " + ErrorText(error));
}

// As the door opens it: only a regular file under the name, never a link's
// target, a pipe or a device. Gives false when there is none: a board that
// no caller has reached yet has no users. A command that only reads it
// opens it for reading.
bool OpenUserFile(const std::string& name, dos::RecordFile& users,
                  userfile::Access access = userfile::Access::kReadWrite) {
  const int error = userfile::TryOpen(users, name, access);
  if (error == dos::kFileNotFound) return false;
  if (error != dos::kOk) NotAUserFile(name, error);
  return true;
}

void OpenDoorWatch(const std::string& directory, userfile::DoorWatch& doors) {
  const std::string name = InDirectory(directory, datafiles::kLockFileName);
  if (const int error = doors.TryOpen(name, directory); error != dos::kOk) {
    Fail("cannot open " + name + ", which tells whether doors run: " + ErrorText(error));
  }
}

[[noreturn]] void AnotherTool(const std::string& directory) {
  Busy("another morvanti-pack is replacing or compacting the user file of " + directory +
       ": nothing written; try again when it has ended");
}

// Holds the doors off until this program ends; refuses while a door runs or
// another tool holds them.
void HoldOffDoors(const std::string& directory, userfile::DoorWatch& doors, std::string_view what) {
  OpenDoorWatch(directory, doors);
  int error = dos::kOk;
  const auto held = doors.TryHoldOffDoors(error);
  using HoldOff = userfile::DoorWatch::HoldOff;
  const std::string busy = "a door is running on " + directory + ": nothing written. " +
                           std::string(what) +
                           " moves records, which a running door addresses by number; try "
                           "again when no caller is in the door";
  switch (held) {
    case HoldOff::kHeld:
      return;
    case HoldOff::kCannotLock:
      Fail("cannot lock " + InDirectory(directory, datafiles::kLockFileName) + ": " +
           ErrorText(error) + "; run morvanti-pack as the user that the doors run as");
    case HoldOff::kAnotherTool:
      AnotherTool(directory);
    case HoldOff::kDoorRuns:
      Busy(busy);
    case HoldOff::kDoorRunsUnseen:
      Busy(busy + " (its " + std::string(datafiles::kLockFileName) +
           " was removed or replaced while it ran)");
  }
}

// The doors held off and the old user file locked, then its replacement
// opened beside it: until `file` is finished, or abandoned, nothing changes.
struct UserFileReplacement {
  explicit UserFileReplacement(const std::string& directory)
      : file(HoldAndLock(directory, doors, old), Place::kDataFile, directory) {}

  // Other tools' scans of the old file end first; one waiting to change a
  // record of it finds the file replaced and changes nothing.
  static std::string HoldAndLock(const std::string& directory, userfile::DoorWatch& doors,
                                 dos::RecordFile& old) {
    HoldOffDoors(directory, doors, "Replacing the user file");
    std::string name = UserFileName(directory);
    if (userfile::TryOpen(old, name, userfile::Access::kReadWrite) == dos::kOk) {
      userfile::LockEveryRecord(old);
    }
    return name;
  }

  userfile::DoorWatch doors;
  dos::RecordFile old;
  OutputFile file;
};

// Calls `each(record, bytes)` for every whole record of the open, locked user
// file, records numbered from 1; then gives the partial record at its end.
// Both handles stay open, and the locks held.
template <class Each>
std::vector<std::uint8_t> ScanUsers(dos::RecordFile& users, dos::RecordFile& tail_file,
                                    const std::string& name, Each each) {
  userfile::Scan scan(users);
  while (scan.Next()) each(scan.Record() + 1, scan.Bytes());
  return userfile::ReadPartialRecord(name, scan.Record() + 1, tail_file);
}

void ReportFaults(const std::string& name, std::int64_t record, UserBytes bytes) {
  for (const auto& fault : question_pack::RecordFaults(bytes)) {
    std::string line = name + ": user " + std::to_string(record) + ": warning: ";
    line += fault;
    Say(line);
  }
}

void ReportTail(const std::string& name, const std::vector<std::uint8_t>& tail) {
  if (tail.empty()) return;
  Say(name + ": warning: a partial record of " + std::to_string(tail.size()) +
      " bytes ends the file; the door never reads it");
}

std::string Alias(UserBytes bytes) {
  return question_pack::EscapeText(userfile::FieldOf<&datafiles::UserRecord::Name>(bytes));
}

// A user as the command line names one: the record number from 1.
std::int64_t RecordNumber(const std::string& user) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(user.data(), user.data() + user.size(), number);
  if (error != std::errc() || end != user.data() + user.size() || number < 1) {
    Say("morvanti-pack: USER is a record number as list shows it, from 1; not " + user);
    dos::Halt(kBadCommandLine);
  }
  return number;
}

// The field a change writes, whole, and nothing else of the record.
void ApplyEdit(Edit edit, const std::string& value, Record& bytes) {
  namespace offsets = datafiles::offsets;
  const auto clear = [&](std::size_t from, std::size_t to) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from),
              bytes.begin() + static_cast<std::ptrdiff_t>(to), 0);
  };
  switch (edit) {
    case Edit::kDelete:
      clear(0, kUserRecordSize);
      break;
    case Edit::kResetAnswers:
      clear(offsets::kUserAnswers, offsets::kUserReserved);
      break;
    case Edit::kResetRegistry:
      clear(offsets::kUserInfo, kUserRecordSize);
      break;
    case Edit::kSetSex:
      bytes[offsets::kUserMale] = value == "M" ? 1 : 0;
      break;
    case Edit::kSetAlias:
      clear(offsets::kUserName, offsets::kUserMale);
      bytes[offsets::kUserName] = static_cast<std::uint8_t>(value.size());
      std::copy(value.begin(), value.end(), bytes.begin() + offsets::kUserName + 1);
      break;
  }
}

std::string EditDone(Edit edit, const std::string& value) {
  switch (edit) {
    case Edit::kDelete:
      return "deleted (the record stays, blank, until compact)";
    case Edit::kResetAnswers:
      return "answers reset";
    case Edit::kResetRegistry:
      return "registry reset";
    case Edit::kSetSex:
      return "sex set to " + value;
    case Edit::kSetAlias:
      return "alias set to " + question_pack::EscapeText(value);
  }
  return "";
}

void CheckEditValue(Edit edit, const std::string& value) {
  std::string message;
  if (edit == Edit::kSetSex && value != "M" && value != "F") message = "the sex is M or F";
  if (edit == Edit::kSetAlias) {
    if (value.empty() || value.size() > 30) message = "an alias has 1 to 30 characters";
    for (const char c : value) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) {
        message = "an alias holds no control characters";
      }
    }
  }
  if (message.empty()) return;
  Say("morvanti-pack: " + message);
  dos::Halt(kBadCommandLine);
}

// Another record that carries this alias, 0 when none: the door would take
// the last of them for a caller of that name.
std::int64_t OtherWithAlias(dos::RecordFile& users, std::int64_t record, const std::string& alias) {
  std::int64_t found = 0;
  userfile::Scan scan(users);
  while (scan.Next()) {
    if (scan.Record() + 1 != record && scan.Name() == alias) found = scan.Record() + 1;
  }
  return found;
}

std::string Today() {
  const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const std::chrono::year_month_day date(days);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

}  // namespace

void ListUsers(const std::string& directory) {
  const std::string name = UserFileName(directory);
  std::string out = question_pack::UserListHeading();
  const auto flush = [&] {
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  };
  dos::RecordFile users;
  if (!OpenUserFile(name, users, userfile::Access::kRead)) {
    flush();
    std::fflush(stdout);
    return;
  }
  userfile::LockForScan(users);
  dos::RecordFile tail_file;
  const auto tail = ScanUsers(users, tail_file, name, [&](std::int64_t record, UserBytes bytes) {
    out += question_pack::UserListLine(record, bytes);
    ReportFaults(name, record, bytes);
    if (out.size() > (1 << 16)) flush();
  });
  users.Close();
  flush();
  std::fflush(stdout);
  ReportTail(name, tail);
}

void ExportUsers(const std::string& directory, const std::string& text_name) {
  const std::string name = UserFileName(directory);
  OutputFile text(text_name, Place::kSysopFile, directory);
  text.Append(question_pack::UserTextHeader());
  dos::RecordFile users;
  if (!OpenUserFile(name, users, userfile::Access::kRead)) return text.Finish();
  userfile::LockForScan(users);
  std::string piece;
  dos::RecordFile tail_file;
  const auto tail = ScanUsers(users, tail_file, name, [&](std::int64_t record, UserBytes bytes) {
    question_pack::AppendUserText(piece, record, bytes);
    ReportFaults(name, record, bytes);
    text.Append(piece);
    piece.clear();
  });
  users.Close();
  ReportTail(name, tail);
  if (!tail.empty()) question_pack::AppendUserTail(piece, tail);
  text.Append(piece);
  text.Finish();
}

// The text is read and its records written to the new file in pieces, so
// that a file of any size takes little memory; a text with a fault leaves the
// user file as it was.
void ImportUsers(const std::string& text_name, const std::string& directory) {
  dos::ByteStream input;
  if (text_name == "-") {
    input.UseStandardInput();
  } else if (const int error = input.TryOpenRead(text_name); error != dos::kOk) {
    (void)ReadBytes(text_name);  // reports why, as every command does
    Fail("cannot read " + text_name + ": " + ErrorText(error));
  }
  UserFileReplacement replacement(directory);
  std::vector<question_pack::Error> errors;
  std::vector<question_pack::Error> warnings;
  question_pack::UserTextReader reader(
      text_name, [&](std::span<const std::uint8_t> bytes) { replacement.file.Append(bytes); },
      errors, warnings);
  std::vector<std::uint8_t> piece(1 << 20);
  for (;;) {
    std::size_t got = 0;
    if (const int error = input.Read(piece, got); error != dos::kOk) {
      replacement.file.Abandon();
      Fail("cannot read " + text_name + ": " + ErrorText(error));
    }
    if (got == 0) break;
    reader.Feed(AsText(piece).substr(0, got));
    if (reader.Ended()) break;
  }
  if (const int error = input.Close(); error != dos::kOk) {
    replacement.file.Abandon();
    Fail("cannot read " + text_name + ": " + ErrorText(error));
  }
  const bool read = reader.Finish();
  Warn(warnings);
  if (!read) {
    replacement.file.Abandon();
    FailInput(errors);
  }
  replacement.file.Finish();
}

void ReplaceUserFile(const std::string& directory, std::span<const std::uint8_t> bytes) {
  UserFileReplacement replacement(directory);
  replacement.file.Append(bytes);
  replacement.file.Finish();
}

void EditUser(const std::string& directory, const std::string& user, Edit edit,
              const std::string& value) {
  const std::int64_t record = RecordNumber(user);
  CheckEditValue(edit, value);
  const std::string name = UserFileName(directory);
  dos::RecordFile users;
  if (!OpenUserFile(name, users)) Fail(name + " holds no users; there is no user " + user);
  userfile::DoorWatch doors;
  OpenDoorWatch(directory, doors);
  if (doors.DoorRunsUnseen()) {
    Busy("a door is running on " + directory + ", but its " +
         std::string(datafiles::kLockFileName) +
         " was removed or replaced while it ran, so it cannot tell whose record it holds: "
         "nothing written; try again when no caller is in the door");
  }
  // A new alias is looked for in every record: the whole file is locked, as
  // the door locks it to find or append a caller.
  if (edit == Edit::kSetAlias) {
    userfile::LockEveryRecord(users);
  } else {
    userfile::LockRecord(users, record - 1);
  }
  if (!users.StillNamed()) {
    Busy(name +
         " was replaced while this waited for its lock: nothing written; list the "
         "users again, since their numbers may have changed");
  }
  if (record > users.Size()) {
    Fail(name + " holds " + std::to_string(users.Size()) + " users; there is no user " + user);
  }
  Record bytes{};
  users.Seek(record - 1);
  users.Read(bytes);
  const std::string alias = Alias(bytes);
  if (doors.DoorHoldsRecord(record - 1)) {
    Busy("user " + user + " (" + alias +
         ") is in the door now: nothing written. The door writes its copy of the record "
         "back; try again when the call has ended");
  }
  if (edit == Edit::kSetAlias) {
    if (const std::int64_t other = OtherWithAlias(users, record, value)) {
      Fail("user " + std::to_string(other) + " has the alias " + question_pack::EscapeText(value) +
           " already: nothing written. The door would take the later of two records of one "
           "alias as its caller's");
    }
  }
  if (edit != Edit::kDelete) {
    for (const auto& fault : question_pack::RecordFaults(bytes)) {
      std::string line = name + ": user ";
      line += user;
      line += ": warning: ";
      line += fault;
      line += " (left as it is)";
      Say(line);
    }
  }
  ApplyEdit(edit, value, bytes);
  users.Seek(record - 1);
  if (const int error = users.TryWrite(bytes); error != dos::kOk) {
    Fail("cannot write " + name + ": " + ErrorText(error));
  }
  users.Close();
  std::printf("user %s (%s): %s\n", user.c_str(), alias.c_str(), EditDone(edit, value).c_str());
  std::fflush(stdout);
}

void CompactUsers(const std::string& directory) {
  userfile::DoorWatch doors;
  HoldOffDoors(directory, doors, "Compacting");
  const std::string name = UserFileName(directory);
  dos::RecordFile users;
  if (!OpenUserFile(name, users)) {
    std::printf("%s holds no users: nothing to compact\n", name.c_str());
    std::fflush(stdout);
    return;
  }
  userfile::LockEveryRecord(users);
  OutputFile file(name, Place::kDataFile, directory);
  std::int64_t removed = 0;
  dos::RecordFile tail_file;
  const auto tail = ScanUsers(users, tail_file, name, [&](std::int64_t record, UserBytes bytes) {
    if (question_pack::IsDeletedRecord(bytes)) {
      ++removed;
    } else {
      ReportFaults(name, record, bytes);
      file.Append(bytes);
    }
  });
  if (!tail.empty()) {
    file.Abandon();
    ReportTail(name, tail);
    Fail(
        "nothing written: compact keeps no partial record and drops none unasked. Export "
        "the file, leave out its [tail] and import it to drop the partial record");
  }
  if (removed == 0) {
    file.Abandon();
    std::printf("%s holds no deleted users: nothing to compact\n", name.c_str());
  } else {
    file.Finish();
    std::printf("%s: %lld deleted user%s removed; the later users moved up\n", name.c_str(),
                static_cast<long long>(removed), removed == 1 ? "" : "s");
  }
  std::fflush(stdout);
}

void WriteBulletins(const std::string& directory, const std::string& plain_name,
                    const std::string& ansi_name) {
  const question_pack::QuestionFiles questions = ReadQuestionFiles(directory, false);
  const std::string name = UserFileName(directory);
  question_pack::UserStatistics statistics;
  // A board that no caller has reached yet has no user file: no users.
  dos::RecordFile users;
  if (OpenUserFile(name, users, userfile::Access::kRead)) {
    userfile::LockForScan(users);
    question_pack::CountUserFile(users, statistics);
    users.Close();
  }

  const std::string date = Today();
  std::vector<Output> outputs;
  const auto add = [&](const std::string& file, bool ansi) {
    const std::string text = question_pack::WriteBulletin(statistics, questions, date, ansi);
    outputs.push_back(
        {file, std::vector<std::uint8_t>(text.begin(), text.end()), Place::kSysopFile});
  };
  add(plain_name, false);
  if (!ansi_name.empty()) add(ansi_name, true);
  WriteAll(outputs, directory);
}

}  // namespace pack_program
