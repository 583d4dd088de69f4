// morvanti-pack: builds the question files from a question pack and back,
// the user file from a users file; lists, exports, imports and mends the
// user file; writes the statistics bulletin.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datafiles/datafiles.h"
#include "platform/dos/dos.h"
#include "tools/pack/pack.h"
#include "tools/pack/program.h"

namespace {

using namespace pack_program;

// Declared ahead of kCommands because the lambda of the users command calls it. Since it does not
// return, callers need no return after it.
[[noreturn]] void Usage();

// The parts of --help that stand between the commands' own lines.
constexpr std::string_view kQuestionPacksText =
    "Question packs. A question pack is a plain-text file that a sysop can edit in\n"
    "any text editor and keep under version control. Open a pack written by unpack\n"
    "to see its format explained.\n";
// ShowHelp places this after the descriptions of the question pack commands. The counts 60, 40 and
// 20 are typed here by hand, with yes/no and rating questions counted together in the 40, so they
// must follow the counts in datafiles if those change.
constexpr std::string_view kRoundTripsText =
    "Round trips: build, then unpack, gives the pack back byte for byte when it is\n"
    "in the form unpack writes (comments and layout of a hand-edited pack take that\n"
    "form). unpack, then build, gives the question files back byte for byte when\n"
    "the bytes behind each text's length are zeros: build writes zeros there, so\n"
    "any other bytes in that unused space are not kept. A length byte above its\n"
    "field's capacity counts as the capacity, as it does for the door. Records\n"
    "beyond those the door reads (60, 40, 20) are not kept either; unpack warns.\n";
constexpr std::string_view kTheUserFileText =
    "The user file. USER is a record number as list shows it, from 1. Every\n"
    "command takes the door's locks, so it is safe while callers are in the door.\n";
// Closes --help. The exit codes listed here have to agree with the ones the program halts with,
// such as kBadCommandLine in Usage.
constexpr std::string_view kHowItWorksText =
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

// Where --help describes a command.
enum class Section { kNone, kQuestionPacks, kUserFile };

using Parameters = std::vector<std::string>;

// A command of the command line: its name, its parameters as the usage
// shows them and how many it takes, what runs it, and what --help says of
// it (a command with no words of its own is described with the next one).
struct Command {
  // PackMain compares this with the first argument as a whole, so abbreviations and other letter
  // cases do not match.
  std::string_view name;
  // Shown to the user but not parsed. Synopses joins neighbouring commands whose strings are equal
  // here, so a change in wording also changes how the usage groups them.
  std::string_view parameters;
  // Both limits count what follows the command's name. They are checked before run is called,
  // which is why the lambdas may index p up to least - 1 without a test of their own.
  std::size_t least;
  std::size_t most;
  // A plain function pointer, so the lambdas in the table cannot capture anything; PackMain also
  // compares it to recognise ShowHelp.
  void (*run)(const Parameters& p);
  // kNone keeps a command out of Usage's list and out of Descriptions, though ShowHelp still gives
  // its synopsis.
  Section section;
  // A line feed starts a new line in the help column, so the text must not end with one. An empty
  // text passes the synopsis on to the next command of the same section, so the last command of a
  // described section needs words or its synopsis is lost.
  std::string_view help;
};

// The largest size_t, so the test against most in PackMain cannot fail for commands that use it.
inline constexpr std::size_t kAnyCount = SIZE_MAX;

// These functions are declared before kCommands because the table refers to them, while ShowHelp
// in turn walks the table and so has to be defined after it.
void ShowHelp(const Parameters& /*p*/);
void ShowVersion(const Parameters& /*p*/);
void Build(const std::string& pack_name, const std::string& directory);
void Unpack(const std::string& directory, const std::string& pack_name);
void Users(const std::string& users_name, const std::string& directory, bool force);

// Every command, in the order the usage and --help show them.
constexpr Command kCommands[] = {
    {"build", "PACK DIR", 2, 2, [](const Parameters& p) { Build(p[0], p[1]); },
     Section::kQuestionPacks,
     "writes MORVANTI.MC, MORVANTI.KEY and MORVANTI.FIB into\n"
     "the directory DIR from the pack PACK."},
    {"unpack", "DIR PACK", 2, 2, [](const Parameters& p) { Unpack(p[0], p[1]); },
     Section::kQuestionPacks, "writes the question files of DIR out as the pack PACK."},
    {"users", "USERS DIR [--force]", 2, 3,
     [](const Parameters& p) {
       // The table lets two or three parameters through, and a third is accepted only if it is
       // --force. Usage does not return, so on the next line a count of three is proof that
       // --force was given.
       if (p.size() == 3 && p[2] != "--force") Usage();
       Users(p[0], p[1], p.size() == 3);
     },
     Section::kQuestionPacks,
     "writes MORVANTI.USR into DIR from the users file USERS\n"
     "(sample and test data). The multiple-choice answers are\n"
     "checked against DIR/MORVANTI.MC when it is there. An\n"
     "existing MORVANTI.USR holds the callers' records and is\n"
     "replaced only with --force."},
    {"list", "DIR", 1, 1, [](const Parameters& p) { ListUsers(p[0]); }, Section::kUserFile,
     "lists the users of DIR/MORVANTI.USR: record, BBS user\n"
     "number, sex, last-on date, answered, registry, alias."},
    {"export", "DIR TEXT", 2, 2, [](const Parameters& p) { ExportUsers(p[0], p[1]); },
     Section::kUserFile,
     "writes the whole user file out as the text TEXT, every\n"
     "field of every record (open it to see the form)."},
    {"import", "TEXT DIR", 2, 2, [](const Parameters& p) { ImportUsers(p[0], p[1]); },
     Section::kUserFile,
     "writes MORVANTI.USR from such a text: an unchanged export\n"
     "gives the file back byte for byte."},
    {"delete", "DIR USER", 2, 2,
     [](const Parameters& p) { EditUser(p[0], p[1], Edit::kDelete, ""); }, Section::kUserFile,
     "blanks the user's record: the door no longer lists or\n"
     "matches the user, and no record moves."},
    {"reset-answers", "DIR USER", 2, 2,
     [](const Parameters& p) { EditUser(p[0], p[1], Edit::kResetAnswers, ""); }, Section::kUserFile,
     ""},
    {"reset-registry", "DIR USER", 2, 2,
     [](const Parameters& p) { EditUser(p[0], p[1], Edit::kResetRegistry, ""); },
     Section::kUserFile, "empties the user's answers, or registry lines."},
    {"set-sex", "DIR USER M|F", 3, 3,
     [](const Parameters& p) { EditUser(p[0], p[1], Edit::kSetSex, p[2]); }, Section::kUserFile,
     ""},
    {"set-alias", "DIR USER ALIAS", 3, 3,
     [](const Parameters& p) { EditUser(p[0], p[1], Edit::kSetAlias, p[2]); }, Section::kUserFile,
     "changes the user's sex, or alias (the name by which the\n"
     "door finds the caller: CHAIN.TXT's line 2, 30 characters)."},
    {"compact", "DIR", 1, 1, [](const Parameters& p) { CompactUsers(p[0]); }, Section::kUserFile,
     "removes deleted users' records; later records move up."},
    {"bulletin", "DIR TEXT [ANSI]", 2, 3,
     [](const Parameters& p) { WriteBulletins(p[0], p[1], p.size() == 3 ? p[2] : ""); },
     Section::kUserFile,
     "writes the statistics bulletin as plain ASCII to TEXT and,\n"
     "when given, with ANSI colours and code page 437 to ANSI."},
    // These two take whatever follows them.
    {"--help", "", 0, kAnyCount, ShowHelp, Section::kNone, ""},
    {"--version", "", 0, kAnyCount, ShowVersion, Section::kNone, ""},
};

std::string Synopsis(const Command& command) {
  std::string synopsis(command.name);
  if (!command.parameters.empty()) synopsis += " " + std::string(command.parameters);
  return synopsis;
}

// The commands' synopses, those of neighbours with the same parameters
// joined: "delete | reset-answers | reset-registry DIR USER".
std::vector<std::string> Synopses(bool with_help_and_version) {
  // The parameters can stay views because they point at the literals of kCommands. The names are
  // copied, as they grow while neighbours are joined.
  std::vector<std::pair<std::string, std::string_view>> joined;  // names, parameters
  for (const Command& command : kCommands) {
    if (command.section == Section::kNone && !with_help_and_version) continue;
    // Looks at the last entry alone, so commands with equal parameters that stand apart in the
    // table stay apart and the table's order is kept. list and compact both take DIR, for
    // instance, but are not joined.
    if (!joined.empty() && joined.back().second == command.parameters) {
      joined.back().first += " | " + std::string(command.name);
    } else {
      joined.emplace_back(command.name, command.parameters);
    }
  }
  std::vector<std::string> synopses;
  synopses.reserve(joined.size());
  for (const auto& [names, parameters] : joined) {
    synopses.push_back(parameters.empty() ? names : names + " " + std::string(parameters));
  }
  return synopses;
}

// A section's commands as --help describes them: the synopses in a column
// of 20, the words beside them (under them, for a longer synopsis).
std::string Descriptions(Section section) {
  // Width of the synopsis column, its two leading blanks included. The help texts in kCommands are
  // broken by hand to stand to the right of it.
  constexpr std::size_t kColumn = 20;
  std::string text;
  // Gathers synopses until a command with words comes. reset-answers has none, so its synopsis
  // waits here and is printed with that of reset-registry, separated by a comma.
  std::string heading;
  for (const Command& command : kCommands) {
    if (command.section != section) continue;
    heading += (heading.empty() ? "  " : ", ") + Synopsis(command);
    if (command.help.empty()) continue;
    text += heading;
    // The 2 keeps at least two blanks between synopsis and words. "  list DIR" has 10 characters
    // and is filled with 10 blanks to column 20; the synopsis of users is too long, so its words
    // start on the next line.
    if (heading.size() + 2 <= kColumn) {
      text += std::string(kColumn - heading.size(), ' ');
    } else {
      text += "\n" + std::string(kColumn, ' ');
    }
    // Copied one character at a time so that each line feed within the words is followed by 20
    // blanks, which keeps the later lines under the first.
    for (const char c : command.help) {
      text += c;
      if (c == '\n') text += std::string(kColumn, ' ');
    }
    text += '\n';
    // Emptied once printed; otherwise the next command would be listed together with this one.
    heading.clear();
  }
  return text;
}

void ShowHelp(const Parameters& /*p*/) {
  // The whole text is put together first and then written in one call. Only the first synopsis
  // carries "Usage: "; the others get seven blanks, the same width, so the commands line up.
  std::string help;
  for (const std::string& synopsis : Synopses(true)) {
    help +=
        (help.empty() ? "Usage: " : "       ") + std::string("morvanti-pack ") + synopsis + "\n";
  }
  help += "\n" + std::string(kQuestionPacksText) + "\n" + Descriptions(Section::kQuestionPacks) +
          "\n" + std::string(kRoundTripsText) + "\n" + std::string(kTheUserFileText) + "\n" +
          Descriptions(Section::kUserFile) + "\n" + std::string(kHowItWorksText);
  std::fwrite(help.data(), 1, help.size(), stdout);
  std::fflush(stdout);
}

void ShowVersion(const Parameters& /*p*/) {
  std::printf("morvanti-pack %s\n", MORVANTI_VERSION);
  std::fflush(stdout);
}

// The synopses one after the other, in lines of at most 79 characters.
[[noreturn]] void Usage() {
  // Longest line Say is given here, unless a single synopsis is longer by itself.
  constexpr std::size_t kWidth = 79;
  std::string line = "Usage: morvanti-pack";
  bool first = true;
  for (const std::string& synopsis : Synopses(false)) {
    const std::string item = (first ? " " : " | ") + synopsis;
    // The line is sent off before the item that would overflow it. The first item is exempt, since
    // there is no earlier one to break after.
    if (!first && line.size() + item.size() > kWidth) {
      Say(line);
      // Six blanks, and the item that follows starts with " | ", so the bar lands in column 8,
      // just below the start of the program's name.
      line = "      ";
    }
    line += item;
    first = false;
  }
  // The loop says a line only when the next item does not fit, so the last one is still waiting
  // here.
  Say(line);
  Say("Try 'morvanti-pack --help' for more.");
  dos::Halt(kBadCommandLine);
}

// The pack is parsed as a whole before anything is encoded, and ParsePack goes on after a fault,
// so one run can report several. The three images then go to a single WriteAll call as one set.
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

// The text is turned into bytes one for one, line feeds included, which the byte-for-byte round
// trip described in --help depends on.
void Unpack(const std::string& directory, const std::string& pack_name) {
  const question_pack::QuestionFiles files = ReadQuestionFiles(directory, true);
  const std::string text = question_pack::WritePack(files);
  WriteAll({{pack_name, std::vector<std::uint8_t>(text.begin(), text.end()), Place::kSysopFile}},
           directory);
}

void Users(const std::string& users_name, const std::string& directory, bool force) {
  const std::string user_file = InDirectory(directory, datafiles::kUserFileName);
  // Tested before the input is read, so a forgotten --force is reported ahead of any fault in the
  // users file.
  if (!force && dos::FileExists(user_file)) {
    Fail(user_file + " exists and holds the callers' records; add --force to replace it");
  }
  const auto text = ReadText(users_name);

  // Answers are checked against the multiple-choice questions when they are there.
  question_pack::QuestionFiles files;
  // Stays null when there is no usable multiple-choice file; ParseUsers then checks that the
  // letters run from A to T but not whether the question offers that choice.
  const question_pack::QuestionFiles* questions = nullptr;
  std::vector<std::uint8_t> choice;
  const std::string choice_name = InDirectory(directory, datafiles::kChoiceFileName);
  RefuseUnlessQuestionFile(choice_name);
  // A file too short for all the questions is passed over. Decoding it would leave the later
  // questions without choices, and good answers to them would be refused as naming a choice that
  // is not there.
  if (TryReadBytes(choice_name, choice) == dos::kOk &&
      choice.size() >= datafiles::kChoiceQuestionSize * datafiles::kChoiceQuestionCount) {
    // The two empty spans leave the short questions and prompts at their defaults, as only the
    // choices are needed for the check.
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
  // A file of nothing but comments parses without a fault, so the empty list has to be caught here
  // before it could take the place of the user file.
  if (users.empty()) Fail(users_name + " lists no users");
  ReplaceUserFile(directory, question_pack::EncodeUserFile(users));
}

// Finds the command named by the first argument and runs it with the rest. An unknown name and a
// wrong number of parameters both end in Usage.
void PackMain() {
  InstallCleanUp();
  const std::string name = dos::ParamStr(1);
  Parameters parameters;
  // Starts at 2, behind the command's name, so the list agrees with the least and most counts of
  // the table.
  for (int i = 2; i <= dos::ParamCount(); ++i) parameters.push_back(dos::ParamStr(i));
  for (const Command& command : kCommands) {
    // -h is matched through ShowHelp's address rather than an entry of its own, which would show
    // up in the list of synopses.
    if (name != command.name && !(name == "-h" && command.run == ShowHelp)) continue;
    // Leaving the loop is enough, since no two entries share a name and a later one could not
    // match either.
    if (parameters.size() < command.least || parameters.size() > command.most) break;
    return command.run(parameters);
  }
  Usage();
}

}  // namespace

// PackMain takes no arguments; it reads the command line through dos::ParamStr and dos::ParamCount
// once RunProgram has been given argc and argv.
int main(int argc, char** argv) {
  dos::RunProgram(argc, argv, PackMain);
}
