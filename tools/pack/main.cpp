// morvanti-pack: builds the question files from a question pack and back,
// the user file from a users file; lists, exports, imports and mends the
// user file; writes the statistics bulletin.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/datafiles.h"
#include "platform/dos/dos.h"
#include "tools/pack/pack.h"
#include "tools/pack/program.h"

namespace {

using namespace pack_program;

constexpr std::string_view kHelp =
    "Usage: morvanti-pack build PACK DIR\n"
    "       morvanti-pack unpack DIR PACK\n"
    "       morvanti-pack users USERS DIR [--force]\n"
    "       morvanti-pack list DIR\n"
    "       morvanti-pack export DIR TEXT\n"
    "       morvanti-pack import TEXT DIR\n"
    "       morvanti-pack delete | reset-answers | reset-registry DIR USER\n"
    "       morvanti-pack set-sex DIR USER M|F\n"
    "       morvanti-pack set-alias DIR USER ALIAS\n"
    "       morvanti-pack compact DIR\n"
    "       morvanti-pack bulletin DIR TEXT [ANSI]\n"
    "       morvanti-pack --help | --version\n"
    "\n"
    "Question packs. A question pack is a plain-text file that a sysop can edit in\n"
    "any text editor and keep under version control. Open a pack written by unpack\n"
    "to see its format explained.\n"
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
    "The user file. USER is a record number as list shows it, from 1. Every\n"
    "command takes the door's locks, so it is safe while callers are in the door.\n"
    "\n"
    "  list DIR          lists the users of DIR/MORVANTI.USR: record, BBS user\n"
    "                    number, sex, last-on date, answered, registry, alias.\n"
    "  export DIR TEXT   writes the whole user file out as the text TEXT, every\n"
    "                    field of every record (open it to see the form).\n"
    "  import TEXT DIR   writes MORVANTI.USR from such a text: an unchanged export\n"
    "                    gives the file back byte for byte.\n"
    "  delete DIR USER   blanks the user's record: the door no longer lists or\n"
    "                    matches the user, and no record moves.\n"
    "  reset-answers DIR USER, reset-registry DIR USER\n"
    "                    empties the user's answers, or registry lines.\n"
    "  set-sex DIR USER M|F, set-alias DIR USER ALIAS\n"
    "                    changes the user's sex, or alias (the name by which the\n"
    "                    door finds the caller: CHAIN.TXT's line 2, 30 characters).\n"
    "  compact DIR       removes deleted users' records; later records move up.\n"
    "  bulletin DIR TEXT [ANSI]\n"
    "                    writes the statistics bulletin as plain ASCII to TEXT and,\n"
    "                    when given, with ANSI colours and code page 437 to ANSI.\n"
    "\n"
    "A door in the middle of a call keeps its caller's record in memory and writes\n"
    "it back: a change to that record is refused until the call has ended. import,\n"
    "compact and users move records, and are refused while a door runs on DIR.\n"
    "Neither waits: each says so and ends with exit code 3; run it again later.\n"
    "\n"
    "A fault in an input file is reported as FILE:LINE: message; a damaged record\n"
    "of the user file as a warning, and it is never rewritten on the way. Files\n"
    "are written under a new name of their own beside their place, put on the disk\n"
    "and then renamed into it, so a failed run leaves the old files as they were\n"
    "and never a half-written one.\n"
    "\n"
    "Inputs are only read, to their end; - is standard input. An output named on\n"
    "the command line goes where its name leads: - is standard output, a device or\n"
    "a FIFO is written into, a link writes the file it leads to; the data\n"
    "directory's own files are refused.\n"
    "\n"
    "Exit codes: 0 done; 1 bad input, or a file that could not be read or written;\n"
    "2 a bad command line; 3 not now: a running door needs what would change.\n";

[[noreturn]] void Usage() {
  Say("Usage: morvanti-pack build PACK DIR | unpack DIR PACK | users USERS DIR [--force]");
  Say("       | list DIR | export DIR TEXT | import TEXT DIR | compact DIR");
  Say("       | delete | reset-answers | reset-registry DIR USER");
  Say("       | set-sex DIR USER M|F | set-alias DIR USER ALIAS");
  Say("       | bulletin DIR TEXT [ANSI]");
  Say("Try 'morvanti-pack --help' for more.");
  dos::Halt(kBadCommandLine);
}

void Build(const std::string& pack_name, const std::string& directory) {
  const auto text = ReadText(pack_name);
  question_pack::QuestionFiles files;
  std::vector<question_pack::Error> errors;
  if (!question_pack::ParsePack(AsText(text), pack_name, files, errors)) FailInput(errors);
  WriteAll({{InDirectory(directory, datafiles::kChoiceFileName),
             question_pack::EncodeChoiceFile(files), Place::kDataFile},
            {InDirectory(directory, datafiles::kShortFileName),
             question_pack::EncodeShortFile(files), Place::kDataFile},
            {InDirectory(directory, datafiles::kPromptFileName),
             question_pack::EncodePromptFile(files), Place::kDataFile}},
           directory);
}

void Unpack(const std::string& directory, const std::string& pack_name) {
  const question_pack::QuestionFiles files = ReadQuestionFiles(directory, true);
  const std::string text = question_pack::WritePack(files);
  WriteAll({{pack_name, std::vector<std::uint8_t>(text.begin(), text.end()), Place::kSysopFile}},
           directory);
}

void Users(const std::string& users_name, const std::string& directory, bool force) {
  const std::string user_file = InDirectory(directory, datafiles::kUserFileName);
  if (!force && dos::FileExists(user_file)) {
    Fail(user_file + " exists and holds the callers' records; add --force to replace it");
  }
  const auto text = ReadText(users_name);

  // Answers are checked against the multiple-choice questions when they are there.
  question_pack::QuestionFiles files;
  const question_pack::QuestionFiles* questions = nullptr;
  std::vector<std::uint8_t> choice;
  const std::string choice_name = InDirectory(directory, datafiles::kChoiceFileName);
  RefuseUnlessQuestionFile(choice_name);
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
  ReplaceUserFile(directory, question_pack::EncodeUserFile(users));
}

// The commands and how many parameters each takes after its name.
void RunCommand(const std::string& command, int count) {
  const auto p = [](int n) { return dos::ParamStr(n); };
  const std::pair<const char*, Edit> edits[] = {{"delete", Edit::kDelete},
                                                {"reset-answers", Edit::kResetAnswers},
                                                {"reset-registry", Edit::kResetRegistry}};
  for (const auto& [name, edit] : edits) {
    if (command == name && count == 3) return EditUser(p(2), p(3), edit, "");
  }
  if (count == 4 && command == "set-sex") return EditUser(p(2), p(3), Edit::kSetSex, p(4));
  if (count == 4 && command == "set-alias") {
    return EditUser(p(2), p(3), Edit::kSetAlias, p(4));
  }
  if (count == 3 && command == "build") return Build(p(2), p(3));
  if (count == 3 && command == "unpack") return Unpack(p(2), p(3));
  if (command == "users" && (count == 3 || (count == 4 && p(4) == "--force"))) {
    return Users(p(2), p(3), count == 4);
  }
  if (count == 2 && command == "list") return ListUsers(p(2));
  if (count == 3 && command == "export") return ExportUsers(p(2), p(3));
  if (count == 3 && command == "import") return ImportUsers(p(2), p(3));
  if (count == 2 && command == "compact") return CompactUsers(p(2));
  if (command == "bulletin" && (count == 3 || count == 4)) {
    return WriteBulletins(p(2), p(3), count == 4 ? p(4) : "");
  }
  Usage();
}

void PackMain() {
  InstallCleanUp();
  const std::string command = dos::ParamStr(1);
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
  RunCommand(command, dos::ParamCount());
}

}  // namespace

int main(int argc, char** argv) {
  dos::RunProgram(argc, argv, PackMain);
}
