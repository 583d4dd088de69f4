// Question packs and users files: the plain-text forms of Morvanti's data
// that a sysop can read, edit in any text editor and keep under version
// control.
//
// A question pack holds the contents of MORVANTI.MC, MORVANTI.KEY and
// MORVANTI.FIB. WritePack gives the canonical form (its header comment
// explains the format to whoever opens the file); ParsePack reads that form
// and whatever a sysop makes of it, and reports every fault as file, line and
// message. A users file lists users for MORVANTI.USR, for sample and test data.
//
// Everything here works on byte strings in memory: the caller does the file
// access. Bytes 128 to 255 pass through unchanged (code page 437 text).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/datafiles.h"
#include "userfile/userfile.h"

namespace question_pack {

// One fault in an input file, e.g. {"questions.pack", 12, "..."}.
struct Error {
  std::string file;
  int line = 0;
  std::string message;
};
// "questions.pack:12: message"
std::string FormatError(const Error& error);

// The contents of the three question files, record for record.
struct QuestionFiles {
  std::array<datafiles::ChoiceQuestion, datafiles::kChoiceQuestionCount> choice;
  // Records 0-19 are the yes/no questions, 20-39 the rating questions.
  std::array<datafiles::ShortQuestion, datafiles::kShortQuestionCount> short_questions;
  std::array<datafiles::InfoPrompt, datafiles::kPromptCount> prompts;
};

// Reads a pack. Returns true when it has no faults; otherwise appends them
// all to `errors` (`files` then holds what could be read).
bool ParsePack(std::string_view text, std::string_view file_name, QuestionFiles& files,
               std::vector<Error>& errors);
// The canonical pack: ParsePack of it gives `files` back, and WritePack of
// what ParsePack reads from a canonical pack gives that pack byte for byte.
std::string WritePack(const QuestionFiles& files);

// The files' images, records one after the other as the door reads them,
// with zeros behind each string's length.
std::vector<std::uint8_t> EncodeChoiceFile(const QuestionFiles& files);
std::vector<std::uint8_t> EncodeShortFile(const QuestionFiles& files);
std::vector<std::uint8_t> EncodePromptFile(const QuestionFiles& files);
// Takes the first records of each image; each must hold at least as many
// records as the door reads (60, 40, 20).
void DecodeFiles(std::span<const std::uint8_t> choice_file,
                 std::span<const std::uint8_t> short_file,
                 std::span<const std::uint8_t> prompt_file, QuestionFiles& files);

// Reads a users file into records for MORVANTI.USR, in file order. When
// `choices` is given, every multiple-choice answer must name a choice that is
// present in its question, as the questionnaire would have it.
bool ParseUsers(
    std::string_view text, std::string_view file_name,
    const std::array<datafiles::ChoiceQuestion, datafiles::kChoiceQuestionCount>* choices,
    std::vector<datafiles::UserRecord>& users, std::vector<Error>& errors);
std::vector<std::uint8_t> EncodeUserFile(const std::vector<datafiles::UserRecord>& users);

// ---------------------------------------------------------------------------
// The user file as the sysop's tools see it. A record is handled as the bytes
// it is, so that nothing the door would read differently is changed by the
// way: the bytes behind each text, length bytes above a capacity and other
// damaged fields stay as they lie unless a command changes that very field.
using UserBytes = userfile::RecordBytes;

// A deleted user's record: every byte zero. The door writes none such (a
// record carries its caller's name), lists none and matches none.
bool IsDeletedRecord(UserBytes record);
// What the door would read differently from what it writes, one message
// each: a length byte above its capacity, an answer string neither empty nor
// a complete set, a sex byte other than 0 and 1.
std::vector<std::string> RecordFaults(UserBytes record);

// A line of the user list: record number (from 1), BBS user number, sex,
// last-on date, whether the user has answered and has registry lines, alias.
std::string UserListHeading();
std::string UserListLine(std::int64_t record, UserBytes bytes);

// The whole user file as text, every field of every record, in the form
// that ParseUserText reads back into the same bytes. The text starts with a
// comment that explains the form; each record follows as AppendUserText
// writes it, and a partial last record as AppendUserTail writes it.
std::string UserTextHeader();
void AppendUserText(std::string& text, std::int64_t record, UserBytes bytes);
void AppendUserTail(std::string& text, std::span<const std::uint8_t> tail);
// No line of a sound text comes near this: the longest an export writes is
// a 100-byte field given byte by byte as \xHH, about 420 bytes. A longer line
// (a device, or a file that is not a text) is refused where it grows past
// it, so that reading stops instead of holding an endless line in memory.
inline constexpr std::size_t kLongestLine = 4096;
std::string OverlongLineMessage();

// Follows a text read in pieces, as its lines will be cut, and tells the
// first line that grows longer than kLongestLine.
class LineLengthGuard {
 public:
  // The number of the overlong line (from 1), or 0 while every line fits.
  int Overlong(std::string_view piece);

 private:
  int line_ = 1;
  std::size_t length_ = 0;  // of the line not yet ended
  bool ended_ = false;      // a Ctrl-Z ended the text
};

// Reads such a text into the file's bytes. Faults go to `errors`; what the
// text carries that the door would read as damaged (as the export of a
// damaged file does) is written as it stands and reported in `warnings`.
bool ParseUserText(std::string_view text, std::string_view file_name,
                   std::vector<std::uint8_t>& file, std::vector<Error>& errors,
                   std::vector<Error>& warnings);

// The same reading of a text that comes in pieces of any size, so that a
// file of any size is read in little memory: each record's bytes, and a
// partial record's at the end, go to the sink as soon as they are read.
// Finish gives whether the text had no fault; what the sink took is then to
// be thrown away.
using UserFileSink = std::function<void(std::span<const std::uint8_t>)>;
class UserTextParser;
class UserTextReader {
 public:
  UserTextReader(std::string_view file_name, UserFileSink file, std::vector<Error>& errors,
                 std::vector<Error>& warnings);
  ~UserTextReader();
  UserTextReader(const UserTextReader&) = delete;
  UserTextReader& operator=(const UserTextReader&) = delete;
  void Feed(std::string_view piece);
  // Whether the text has ended, at a Ctrl-Z or at a fault that stops the
  // reading: what follows need not be read.
  bool Ended() const { return ended_; }
  bool Finish();

 private:
  void Overlong();

  std::unique_ptr<UserTextParser> parser_;
  std::string file_name_;
  std::vector<Error>& errors_;
  std::size_t errors_before_;
  std::string partial_;  // a line not yet ended
  int lines_ = 0;
  bool ended_ = false;  // a Ctrl-Z or an overlong line ended the text
  bool overlong_ = false;
};

// ---------------------------------------------------------------------------
// The statistics bulletin: what the users are and what they answered,
// counted in one pass over the user file's records.
struct UserStatistics {
  std::int64_t users = 0;  // deleted users' records left out
  std::int64_t men = 0;    // the door's rule: any sex byte but 0
  std::int64_t answered = 0;
  // by_position[p][b]: answered users whose answer at position p (from 0)
  // is the byte b. A damaged answer string counts as far as it reaches.
  // Each row is padded past 256 counters: rows 2,048 bytes apart would put
  // one answer's counters of every position in the same few cache sets.
  static constexpr std::size_t kCountersPerRow = 256 + 8;
  std::array<std::array<std::int64_t, kCountersPerRow>, datafiles::kAnswerLength> by_position{};
};
// Counts whole records, one after the other as in the file.
void CountUsers(std::span<const std::uint8_t> records, UserStatistics& statistics);
// Counts every whole record of an open user file, read in place in runs.
void CountUserFile(dos::RecordFile& users, UserStatistics& statistics);

// The bulletin as a DOS text file (CR LF): plain ASCII, or with ANSI colours
// and code page 437 bars and texts. For each question the share of each
// answer among those who gave one, with the question files' texts.
std::string WriteBulletin(const UserStatistics& statistics, const QuestionFiles& questions,
                          std::string_view date, bool ansi);

// The escape syntax of text in both files: \\ a backslash, \c a Ctrl-C (the
// door's colour code lead-in), \s a blank, \xHH any byte. Blanks at either end
// of a text must be written as \s, since the reader trims blanks around it.
std::string EscapeText(std::string_view text);
// Gives false and a message for a bad escape or a raw control byte.
bool UnescapeText(std::string_view written, std::string& text, std::string& message);

}  // namespace question_pack
