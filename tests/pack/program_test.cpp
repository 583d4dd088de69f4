// morvanti-pack as a sysop runs it: the real program on real files.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Program;
using test_support::ProgramOptions;
using test_support::ReadFile;
using test_support::RunResult;
using test_support::TempDir;
using test_support::WriteFile;

const char* const kQuestionFiles[] = {"MORVANTI.MC", "MORVANTI.KEY", "MORVANTI.FIB"};

fs::path Sample(const std::string& name) {
  return test_support::SourceDir() / "samples" / name;
}

// An argument to the program: text, or a path as the host spells it (so
// that a case can list both, as it would for the program).
struct Arg {
  Arg(const char* given) : text(given) {}
  Arg(std::string given) : text(std::move(given)) {}
  Arg(const fs::path& path) : text(path.string()) {}
  std::string text;
};

RunResult Pack(std::vector<std::string> args, std::map<std::string, std::string> env = {},
               std::string_view input = "", int timeout_ms = 10000) {
  // Injected faults need the test copy of the program.
  const char* program = env.empty() ? "morvanti-pack" : "test-faults/morvanti-pack";
  ProgramOptions options;
  options.args = std::move(args);
  options.env = std::move(env);
  return test_support::RunWithPipes(Program(program), options, input, timeout_ms);
}

RunResult Pack(std::initializer_list<Arg> args, std::map<std::string, std::string> env = {},
               std::string_view input = "", int timeout_ms = 10000) {
  std::vector<std::string> texts;
  for (const Arg& arg : args) texts.push_back(arg.text);
  return Pack(std::move(texts), std::move(env), input, timeout_ms);
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Windows' C run-time writes a line end of text output as CR LF.
std::string AsText(std::string out) {
#ifdef _WIN32
  for (auto at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at)) {
    out.erase(at, 1);
  }
#endif
  return out;
}

// Under Wine a rename over a file that a handle holds open is refused, and
// so is every replacement of a user file that exists.
constexpr const char* kWineKeepsOpenFiles =
    "Wine refuses a rename over a file that a handle holds open";

// A length byte, that many bytes of text and zeros up to the capacity.
std::string PString(const std::string& text, std::size_t capacity) {
  std::string bytes(1, static_cast<char>(text.size()));
  return bytes + text + std::string(capacity - text.size(), '\0');
}

TEST(PackProgram, BuildsTheSamplePackAndUnpacksItUnchanged) {
  TempDir dir;
  const auto built = Pack({"build", Sample("questions.pack"), dir.path()});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  EXPECT_EQ(built.err, "");
  EXPECT_EQ(fs::file_size(dir / "MORVANTI.MC"), 60U * 1533);
  EXPECT_EQ(fs::file_size(dir / "MORVANTI.KEY"), 40U * 71);
  EXPECT_EQ(fs::file_size(dir / "MORVANTI.FIB"), 20U * 17);
  EXPECT_EQ(Names(dir.path()),
            (std::vector<std::string>{"MORVANTI.FIB", "MORVANTI.KEY", "MORVANTI.MC"}));
  // Record 1 of the multiple-choice file: the second question, then choice A.
  const std::string choice = ReadFile(dir / "MORVANTI.MC");
  const std::string question = "How would your friends describe you?";
  EXPECT_EQ(choice.substr(1533, 73), PString(question, 72));
  EXPECT_EQ(choice.substr(1533 + 73, 73), PString("Funny", 72));

  const auto unpacked = Pack({"unpack", dir.path(), dir / "again.pack"});
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  EXPECT_EQ(ReadFile(dir / "again.pack"), ReadFile(Sample("questions.pack")));
}

TEST(PackProgram, FilesRoundTripWithEveryByteValue) {
  // Files as the editor may leave them: bytes 1 to 255 in the texts, colour
  // codes, blanks at both ends, empty records and gaps between choices.
  std::string choice;
  for (int i = 0; i < 60; ++i) {
    std::string record = PString(i == 0 ? " \x03"
                                          "4Red question\\ "
                                        : "",
                                 72);
    for (int j = 0; j < 20; ++j) {
      std::string text;
      if ((i + j) % 3 != 0) {
        for (int k = 0; k < 1 + (i * 7 + j) % 72; ++k) {
          text += static_cast<char>(1 + (i * 31 + j * 11 + k) % 255);
        }
      }
      record += PString(text, 72);
    }
    choice += record;
  }
  std::string short_file;
  for (int i = 0; i < 40; ++i)
    short_file += PString(std::string(i + 30, static_cast<char>(200 + i)), 70);
  std::string prompt;
  for (int i = 0; i < 20; ++i) prompt += PString(i % 2 ? "\t\r\n\x1A" : "  City  ", 16);

  TempDir from;
  TempDir to;
  WriteFile(from / "MORVANTI.MC", choice);
  WriteFile(from / "MORVANTI.KEY", short_file);
  WriteFile(from / "MORVANTI.FIB", prompt);
  const auto unpacked = Pack({"unpack", from.path(), from / "all.pack"});
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  const auto built = Pack({"build", from / "all.pack", to.path()});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  EXPECT_EQ(ReadFile(to / "MORVANTI.MC"), choice);
  EXPECT_EQ(ReadFile(to / "MORVANTI.KEY"), short_file);
  EXPECT_EQ(ReadFile(to / "MORVANTI.FIB"), prompt);
}

TEST(PackProgram, UnpackChecksTheRecordCounts) {
  TempDir dir;
  ASSERT_EQ(Pack({"build", Sample("questions.pack"), dir.path()}).exit_code, 0);
  const std::string prompts = ReadFile(dir / "MORVANTI.FIB");

  // More records than the door reads: a warning, and the pack without them.
  WriteFile(dir / "MORVANTI.FIB", prompts + PString("Extra", 16) + "xx");
  auto result = Pack({"unpack", dir.path(), dir / "p.pack"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.err.find("MORVANTI.FIB holds 21 records; those beyond 20 are not in the pack"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("MORVANTI.FIB ends in a partial record"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "p.pack"), ReadFile(Sample("questions.pack")));

  // Fewer: an error, and no pack.
  WriteFile(dir / "MORVANTI.FIB", prompts.substr(0, 19 * 17));
  result = Pack({"unpack", dir.path(), dir / "q.pack"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("MORVANTI.FIB holds 19 records of 20 that the door reads"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(dir / "q.pack"));

  fs::remove(dir / "MORVANTI.KEY");
  result = Pack({"unpack", dir.path(), dir / "q.pack"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("cannot read " + dir.path().string() + "/MORVANTI.KEY: file not found"),
            std::string::npos)
      << result.err;
}

// A build that fails leaves the old files exactly as they were and nothing
// beside them: for faults in the pack and for a disk that fails mid-way.
TEST(PackProgram, FailedBuildLeavesTheOldFiles) {
  TempDir dir;
  ASSERT_EQ(Pack({"build", Sample("questions.pack"), dir.path()}).exit_code, 0);
  std::vector<std::string> old_files;
  for (const char* name : kQuestionFiles) old_files.push_back(ReadFile(dir / name));
  const std::string sample = ReadFile(Sample("questions.pack"));
  const auto changed = [&](const std::string& from, const std::string& to) {
    std::string text = sample;
    return text.replace(text.find(from), from.size(), to);
  };

  struct Case {
    const char* name;
    std::string pack;
    std::string env;
    std::string error;  // a line of standard error
  };
  const Case cases[] = {
      {"question too long", changed("1. What is", "1. " + std::string(70, 'W') + " What is"), "",
       "bad.pack:16: multiple-choice question 1 has 113 characters; it holds at most 72"},
      {"prompt too long", changed("1. Real name", "1. Real name, please"), "",
       "bad.pack:555: registry prompt 1 has 17 characters; it holds at most 16"},
      {"missing question", changed("\n8. Do you like to travel?", "\n# gone"), "",
       "bad.pack:517: yes/no question 8 is missing"},
      {"bad escape", changed("1. Do you smoke?", "1. Do you smoke\\?"), "",
       "bad.pack:509: yes/no question 1: unknown escape \\?; the escapes are \\\\, \\c, \\s and "
       "\\xHH"},
      {"no such pack", "", "", "morvanti-pack: cannot read "},
      {"disk full while writing", sample, "write:MORVANTI.KEY:101:partial=30",
       "morvanti-pack: cannot write "},
      {"create fails", sample, "create:MORVANTI.FIB:5", "morvanti-pack: cannot write "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pack = dir / "bad.pack";
    if (!c.pack.empty()) WriteFile(pack, c.pack);
    const auto result =
        Pack({"build", c.pack.empty() ? dir / "missing.pack" : pack, dir.path()},
             c.env.empty() ? std::map<std::string, std::string>{}
                           : std::map<std::string, std::string>{{"MORVANTI_TEST_FAULTS", c.env}});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    for (std::size_t i = 0; i < old_files.size(); ++i) {
      EXPECT_EQ(ReadFile(dir / kQuestionFiles[i]), old_files[i]) << kQuestionFiles[i];
    }
    fs::remove(pack);
    EXPECT_EQ(Names(dir.path()),
              (std::vector<std::string>{"MORVANTI.FIB", "MORVANTI.KEY", "MORVANTI.MC"}));
  }
}

TEST(PackProgram, BuildsTheUserFile) {
  TempDir dir;
  ASSERT_EQ(Pack({"build", Sample("questions.pack"), dir.path()}).exit_code, 0);
  auto result = Pack({"users", Sample("users.txt"), dir.path()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string users = ReadFile(dir / "MORVANTI.USR");
  ASSERT_EQ(users.size() % 1286, 0U);
  EXPECT_GE(users.size() / 1286, 30U);
  // Each record carries a name and a full answer string at their offsets.
  for (std::size_t at = 0; at < users.size(); at += 1286) {
    EXPECT_GT(users[at], 0);
    EXPECT_EQ(static_cast<unsigned char>(users[at + 32]), 100);
  }

  // An existing user file holds real callers: replaced only on request.
  WriteFile(dir / "MORVANTI.USR", "callers");
  result = Pack({"users", Sample("users.txt"), dir.path()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("add --force to replace it"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(dir / "MORVANTI.USR"), "callers");
  if (test_support::UnderWine()) GTEST_SKIP() << kWineKeepsOpenFiles;
  result = Pack({"users", Sample("users.txt"), dir.path(), "--force"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(dir / "MORVANTI.USR"), users);

  // Answers are checked against the questions in the directory.
  WriteFile(dir / "bad.txt",
            "[user]\nname: Ann\nsex: F\nnumber: 3\nanswers: " + std::string(60, 'T') +
                std::string(20, 'Y') + std::string(20, '1') + "\n");
  result = Pack({"users", dir / "bad.txt", dir.path(), "--force"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find(":5: answer 1 is \"T\", but multiple-choice question 1 has no "
                            "choice T"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadFile(dir / "MORVANTI.USR"), users);
}

// The sysop's commands on a user file that an old or damaged door left: the
// changes touch their field alone, the export comes back byte for byte, and
// what is damaged is reported and left as it lies.
TEST(PackProgram, AdministersADamagedUserFile) {
  TempDir dir;
  ASSERT_EQ(Pack({"build", Sample("questions.pack"), dir.path()}).exit_code, 0);
  ASSERT_EQ(Pack({"users", Sample("users.txt"), dir.path()}).exit_code, 0);
  std::string file = ReadFile(dir / "MORVANTI.USR");
  file[1286 + 20] = 'x';      // behind user 2's name
  file[2 * 1286 + 32] = 101;  // user 3's answers: a length above the capacity
  file += std::string(10, '\x07');
  WriteFile(dir / "MORVANTI.USR", file);
  const std::string d = dir.path().string();

  const auto list = Pack({"list", d});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_NE(AsText(list.out).find("     2     246  F    02/21/94  yes       yes       KATIE R\n"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.err.find("MORVANTI.USR: user 3: warning: answers: length byte 101 above the "
                          "capacity of 100"),
            std::string::npos)
      << list.err;
  EXPECT_NE(list.err.find("a partial record of 10 bytes ends the file"), std::string::npos);

  // Each change writes its field and nothing else of the record.
  struct Change {
    std::vector<std::string> args;
    std::size_t record;
    std::size_t from, to;  // the bytes it may change
  };
  const Change changes[] = {
      {{"set-alias", d, "2", "KATIE"}, 1, 0, 31}, {{"set-sex", d, "2", "M"}, 1, 31, 32},
      {{"reset-answers", d, "3"}, 2, 32, 133},    {{"reset-registry", d, "3"}, 2, 146, 1286},
      {{"delete", d, "4"}, 3, 0, 1286},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.args[0]);
    const std::string before = ReadFile(dir / "MORVANTI.USR");
    const auto result = Pack(c.args);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string after = ReadFile(dir / "MORVANTI.USR");
    ASSERT_EQ(after.size(), before.size());
    const std::size_t at = c.record * 1286;
    EXPECT_EQ(after.substr(0, at + c.from), before.substr(0, at + c.from));
    EXPECT_EQ(after.substr(at + c.to), before.substr(at + c.to));
    EXPECT_NE(after, before);
  }
  file = ReadFile(dir / "MORVANTI.USR");
  EXPECT_EQ(file.substr(1286, 8), std::string("\x05KATIE\0\0", 8));
  EXPECT_EQ(file.substr(3 * 1286, 1286), std::string(1286, '\0'));

  const auto exported = Pack({"export", d, dir / "users.txt"});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  if (test_support::UnderWine()) GTEST_SKIP() << kWineKeepsOpenFiles;
  WriteFile(dir / "MORVANTI.USR", "");
  const auto imported = Pack({"import", dir / "users.txt", d});
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(ReadFile(dir / "MORVANTI.USR"), file);

  // Compact keeps no partial record unasked.
  auto result = Pack({"compact", d});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("compact keeps no partial record"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(dir / "MORVANTI.USR"), file);
  WriteFile(dir / "MORVANTI.USR", file.substr(0, file.size() - 10));
  result = Pack({"compact", d});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string compacted = ReadFile(dir / "MORVANTI.USR");
  EXPECT_EQ(compacted,
            file.substr(0, 3 * 1286) + file.substr(4 * 1286, file.size() - 10 - 4 * 1286));

  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* error;
  } faults[] = {
      {{"delete", d, "999"}, 1, "there is no user 999"},
      {{"delete", d, "0"}, 2, "USER is a record number as list shows it, from 1; not 0"},
      {{"set-sex", d, "1", "X"}, 2, "the sex is M or F"},
      {{"set-alias", d, "1", std::string(31, 'A')}, 2, "an alias has 1 to 30 characters"},
      {{"set-alias", d, "1", "KATIE"}, 1, "user 2 has the alias KATIE already"},
      {{"list", (dir / "none").string()}, 1, "path not found"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.args[0] + " " + f.args.back());
    const auto run = Pack(f.args);
    EXPECT_EQ(run.exit_code, f.exit_code);
    EXPECT_NE(run.err.find(f.error), std::string::npos) << run.err;
  }
  EXPECT_EQ(ReadFile(dir / "MORVANTI.USR"), compacted);
}

TEST(PackProgram, WritesTheBulletins) {
  TempDir dir;
  ASSERT_EQ(Pack({"build", Sample("questions.pack"), dir.path()}).exit_code, 0);
  // A board that no caller has reached yet.
  auto result = Pack({"bulletin", dir.path(), dir / "STATS.MSG"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(ReadFile(dir / "STATS.MSG").find("Users: 0 "), std::string::npos);

  ASSERT_EQ(Pack({"users", Sample("users.txt"), dir.path()}).exit_code, 0);
  result = Pack({"bulletin", dir.path(), dir / "STATS.MSG", dir / "STATS.ANS"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string plain = ReadFile(dir / "STATS.MSG");
  const std::string ansi = ReadFile(dir / "STATS.ANS");
  EXPECT_NE(plain.find("1. What is your idea of a perfect first date?\r\n"), std::string::npos);
  EXPECT_NE(ansi.find("\x1B[1;36m  1. What is your idea of a perfect first date?"),
            std::string::npos);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'),
            std::count(ansi.begin(), ansi.end(), '\n'));
}

TEST(PackProgram, HelpAndCommandLine) {
  const auto help = Pack({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("morvanti-pack build PACK DIR"), std::string::npos);
  EXPECT_NE(help.out.find("build writes zeros there"), std::string::npos);

  for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                {"build", "x"},
                                                                {"unpack", "a", "b", "c"},
                                                                {"users", "a", "b", "--forc"},
                                                                {"zap"},
                                                                {"list"},
                                                                {"delete", "d"},
                                                                {"set-sex", "d", "1"},
                                                                {"bulletin", "d", "a", "b", "c"}}) {
    const auto result = Pack(args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("Usage: morvanti-pack"), std::string::npos);
  }
}

// The build makes the sample data directory that ./dev run starts the door on.
TEST(PackProgram, SampleDataDirectory) {
  const fs::path data = test_support::BuildDir() / "sample-data";
  for (const char* name : kQuestionFiles) EXPECT_TRUE(fs::exists(data / name)) << name;
  EXPECT_EQ(fs::file_size(data / "MORVANTI.MC"), 60U * 1533);
  EXPECT_EQ(fs::file_size(data / "MORVANTI.USR") % 1286, 0U);
  EXPECT_EQ(ReadFile(data / "MORVANTI.HLP"), ReadFile(Sample("MORVANTI.HLP")));
  EXPECT_EQ(ReadFile(data / "CHAIN.TXT"), ReadFile(Sample("CHAIN.TXT")));

  // The help text keeps its CR LF line ends and uses the colour codes.
  const std::string help = ReadFile(Sample("MORVANTI.HLP"));
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), std::count(help.begin(), help.end(), '\r'));
  EXPECT_NE(help.find("\x03"
                      "1[A]"),
            std::string::npos);
}

// A data directory with the sample questions and users.
void SampleDirectory(const fs::path& dir) {
  ASSERT_EQ(Pack({"build", Sample("questions.pack"), dir}).exit_code, 0);
  ASSERT_EQ(Pack({"users", Sample("users.txt"), dir, "--force"}).exit_code, 0);
}

// Links, devices and FIFOs planted at a name are the POSIX host's (Wine
// does not take host links for reparse points).
#ifndef _WIN32
// Whoever can write the data directory may plant a link at the names the
// tool once wrote its temporaries under: nothing is written through one, and
// every output ends up a file of its own.
TEST(PackProgram, NothingIsWrittenThroughANamePlantedBesideAnOutput) {
  TempDir dir;
  SampleDirectory(dir.path());
  const std::string d = dir.path().string();
  const fs::path text = dir / "users.txt";
  ASSERT_EQ(Pack({"export", d, text}).exit_code, 0);
  ASSERT_EQ(Pack({"delete", d, "2"}).exit_code, 0);  // something for compact to do
  const fs::path victim = dir / "victim";
  WriteFile(victim, "precious");

  const struct {
    std::vector<std::string> args;
    std::vector<std::string> outputs;
  } cases[] = {
      {{"compact", d}, {"MORVANTI.USR"}},
      {{"import", text, d}, {"MORVANTI.USR"}},
      {{"users", Sample("users.txt"), d, "--force"}, {"MORVANTI.USR"}},
      {{"build", Sample("questions.pack"), d}, {"MORVANTI.MC", "MORVANTI.KEY", "MORVANTI.FIB"}},
      {{"export", d, dir / "OUT.TXT"}, {"OUT.TXT"}},
      {{"unpack", d, dir / "OUT.PACK"}, {"OUT.PACK"}},
      {{"bulletin", d, dir / "B.MSG", dir / "B.ANS"}, {"B.MSG", "B.ANS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    for (const auto& output : c.outputs) fs::create_symlink(victim, dir / (output + ".new"));
    const auto before = Names(dir.path());
    const auto result = Pack(c.args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(ReadFile(victim), "precious");
    for (const auto& output : c.outputs) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / output))) << output;
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / (output + ".new")))) << output;
      fs::remove(dir / (output + ".new"));
    }
    // Nothing is left beside the outputs.
    auto after = Names(dir.path());
    std::erase_if(after, [&](const std::string& name) {
      return std::find(before.begin(), before.end(), name) != before.end() ||
             std::find(c.outputs.begin(), c.outputs.end(), name) != c.outputs.end();
    });
    EXPECT_EQ(after, std::vector<std::string>{});
  }
}

// "-" is standard output, a device or a FIFO is written into, a link writes
// the file it leads to and stays a link, and the data directory's own files
// are never an output.
TEST(PackProgram, AnOutputIsWrittenAsWhatStandsAtItsName) {
  TempDir dir;
  SampleDirectory(dir.path());
  const std::string d = dir.path().string();
  ASSERT_EQ(Pack({"export", d, dir / "users.txt"}).exit_code, 0);
  const std::string text = ReadFile(dir / "users.txt");

  const auto to_stdout = Pack({"export", d, "-"});
  EXPECT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, text);

  EXPECT_EQ(Pack({"export", d, "/dev/null"}).exit_code, 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  const fs::path fifo = dir / "users.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string through_fifo;
  std::thread reader([&] { through_fifo = ReadFile(fifo); });
  const auto fed = Pack({"export", d, fifo});
  reader.join();
  EXPECT_EQ(fed.exit_code, 0) << fed.err;
  EXPECT_EQ(through_fifo, text);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));

  fs::create_directory(dir / "gfiles");
  WriteFile(dir / "gfiles" / "users.txt", "");
  fs::create_symlink(dir / "gfiles" / "users.txt", dir / "users.lnk");
  EXPECT_EQ(Pack({"export", d, dir / "users.lnk"}).exit_code, 0);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "users.lnk")));
  EXPECT_EQ(ReadFile(dir / "gfiles" / "users.txt"), text);
  EXPECT_EQ(Names(dir / "gfiles"), std::vector<std::string>{"users.txt"});

  fs::create_symlink(dir / "MORVANTI.MC", dir / "questions.lnk");
  fs::create_symlink(dir / "nowhere", dir / "dangling.lnk");
  const auto files = Names(dir.path());
  const std::string user_file = ReadFile(dir / "MORVANTI.USR");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } refused[] = {
      {{"export", d, dir / "MORVANTI.USR"},
       "MORVANTI.USR is one of the data directory's own files"},
      {{"export", d, dir / "morvanti.hlp"}, "one of the data directory's own files"},
      {{"unpack", d, dir / "questions.lnk"}, "MORVANTI.MC, one of the data directory's own files"},
      {{"bulletin", d, dir / "B.MSG", dir / "MORVANTI.LCK"}, "one of the data directory's own"},
      {{"export", d, dir / "dangling.lnk"}, "dangling.lnk is a symbolic link to nothing"},
      {{"export", d, dir / "gfiles"}, "gfiles is a directory"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.args.back());
    const auto result = Pack(r.args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find(r.error), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("nothing written"), std::string::npos) << result.err;
  }
  EXPECT_EQ(Names(dir.path()), files);
  EXPECT_EQ(ReadFile(dir / "MORVANTI.USR"), user_file);
}

#endif

// Inputs are read to their end, whatever size they say they have: a pipe
// says 0.
TEST(PackProgram, InputsFromAPipeAreReadToTheirEnd) {
  TempDir dir;
  SampleDirectory(dir.path());
  const std::string d = dir.path().string();
  const std::string user_file = ReadFile(dir / "MORVANTI.USR");
  const std::string text = Pack({"export", d, "-"}).out;
  const std::string pack = ReadFile(Sample("questions.pack"));
  ASSERT_EQ(Pack({"delete", d, "1"}).exit_code, 0);
  // What is read matters here, not what it replaces.
  const auto replaceable = [&] {
    if (test_support::UnderWine()) fs::remove(dir / "MORVANTI.USR");  // kWineKeepsOpenFiles
  };
#ifdef _WIN32
  for (const char* name : {"-"}) {
#else
  for (const char* name : {"-", "/dev/stdin"}) {
#endif
    SCOPED_TRACE(name);
    replaceable();
    auto result = Pack({"import", name, d}, {}, text);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(ReadFile(dir / "MORVANTI.USR"), user_file);
    replaceable();
    result = Pack({"users", name, d, "--force"}, {}, ReadFile(Sample("users.txt")));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(ReadFile(dir / "MORVANTI.USR"), user_file);
    result = Pack({"build", name, d}, {}, pack);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(Pack({"unpack", d, "-"}).out, pack);
  }
  replaceable();
  const auto empty = Pack({"import", "-", d}, {}, "");
  EXPECT_EQ(empty.exit_code, 0) << empty.err;  // an export of no users is no users
  const auto directory = Pack({"import", d, d});
  EXPECT_EQ(directory.exit_code, 1);
  EXPECT_NE(directory.err.find("cannot read " + d + ": it is a directory"), std::string::npos)
      << directory.err;
}

// A text whose line never ends (a device, a file that is no text) is refused
// at the line, not read until memory runs out.
TEST(PackProgram, AnEndlessLineIsRefusedAtItsLine) {
  TempDir dir;
  SampleDirectory(dir.path());
  const std::string d = dir.path().string();
  const std::string user_file = ReadFile(dir / "MORVANTI.USR");
  const fs::path overlong = dir / "overlong.txt";
  WriteFile(overlong, "# a comment\n" + std::string(5000, 'A') + "\n");
#ifdef _WIN32
  const std::vector<std::pair<std::string, int>> endless = {{overlong.string(), 2}};
#else
  const std::vector<std::pair<std::string, int>> endless = {{"/dev/zero", 1}, {overlong, 2}};
#endif
  for (const char* command : {"import", "users", "build"}) {
    for (const auto& [name, line] : endless) {
      SCOPED_TRACE(std::string(command) + " " + name);
      std::vector<std::string> args = {command, name, d};
      if (std::string_view(command) == "users") args.push_back("--force");
      const auto result = Pack(args);
      EXPECT_EQ(result.exit_code, 1) << result.err;
      EXPECT_NE(
          result.err.find(name + ":" + std::to_string(line) + ": a line longer than 4096 bytes"),
          std::string::npos)
          << result.err;
      EXPECT_NE(result.err.find("nothing written"), std::string::npos) << result.err;
      EXPECT_EQ(ReadFile(dir / "MORVANTI.USR"), user_file);
    }
  }
}

// A user file that is not a file is refused at once, saying what it is; a
// directory without one has no users.
TEST(PackProgram, AUserFileThatIsNoFileIsRefusedAtOnce) {
  TempDir dir;
  ASSERT_EQ(Pack({"build", Sample("questions.pack"), dir.path()}).exit_code, 0);
  const std::string d = dir.path().string();
  const fs::path user_file = dir / "MORVANTI.USR";

  const auto list = Pack({"list", d});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(AsText(list.out), "record  number  sex  last on   answered  registry  alias\n");
  const auto edit = Pack({"delete", d, "1"});
  EXPECT_EQ(edit.exit_code, 1);
  EXPECT_NE(edit.err.find("holds no users; there is no user 1"), std::string::npos) << edit.err;
  EXPECT_EQ(Pack({"compact", d}).exit_code, 0);
  EXPECT_FALSE(fs::exists(user_file));

#ifndef _WIN32  // FIFOs, devices and links in the file system
  const struct {
    const char* name;
    std::function<bool()> plant;
    const char* said;
  } kinds[] = {
      {"FIFO", [&] { return mkfifo(user_file.c_str(), 0600) == 0; }, "is a FIFO (named pipe)"},
      {"device", [&] { return mknod(user_file.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0; },
       "is a device"},
      {"link", [&] { return symlink("/dev/zero", user_file.c_str()) == 0; }, "is a symbolic link"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    if (!kind.plant()) {  // a device needs root
      std::printf("not tried: cannot make a %s here\n", kind.name);
      continue;
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", d},
                                                 {"bulletin", d, dir / "B.MSG"},
                                                 {"export", d, dir / "U.TXT"},
                                                 {"delete", d, "1"}}) {
      const auto result = Pack(args);
      EXPECT_EQ(result.exit_code, 1) << args[0];
      EXPECT_NE(result.err.find(d + "/MORVANTI.USR " + kind.said + ", not a user file"),
                std::string::npos)
          << result.err;
    }
    fs::remove(user_file);
  }

  // A question file that is a FIFO would hold every reader up as well.
  fs::remove(dir / "MORVANTI.MC");
  ASSERT_EQ(mkfifo((dir / "MORVANTI.MC").c_str(), 0600), 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"unpack", d, "-"},
                                               {"bulletin", d, dir / "B.MSG"},
                                               {"users", Sample("users.txt"), d}}) {
    const auto result = Pack(args);
    EXPECT_EQ(result.exit_code, 1) << args[0];
    EXPECT_NE(result.err.find("MORVANTI.MC is a FIFO (named pipe), not a question file"),
              std::string::npos)
        << result.err;
  }
#endif
}

// The doors' own user, uid and setpriv, a mount namespace and POSIX signals
// are the POSIX host's.
#ifndef _WIN32
// The doors' own user, as the sysop's manual has the sysop run the tool: it
// only reads what it reads, so root's files and read-only ones serve.
TEST(PackProgram, TheDoorsUserReadsFilesItCannotWrite) {
  if (geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs root and setpriv to run the tool as an unprivileged user";
  }
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path data = dir / "data";
  fs::create_directory(data);
  const auto as_doors = [&](std::vector<std::string> args, std::string_view input = "") {
    ProgramOptions options;
    options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                    Program("morvanti-pack").string()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    return test_support::RunWithPipes("/usr/bin/setpriv", options, input);
  };
  ASSERT_EQ(as_doors({"build", Sample("questions.pack"), data}).exit_code, 1);  // root's
  ASSERT_EQ(chown(data.c_str(), 65534, 65534), 0);
  // Root's own files, read-only to everyone.
  for (const char* name : {"questions.pack", "users.txt"}) {
    fs::copy_file(Sample(name), dir / name);
    fs::permissions(dir / name,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  auto result = as_doors({"build", dir / "questions.pack", data});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  result = as_doors({"users", dir / "users.txt", data});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  for (const char* name : kQuestionFiles) fs::permissions(data / name, fs::perms::owner_read);
  result = as_doors({"unpack", data, "-"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, ReadFile(Sample("questions.pack")));
  result = as_doors({"export", data, "-"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string text = result.out;
  result = as_doors({"import", "-", data}, text);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  result = as_doors({"bulletin", data, data / "B.MSG"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // What it writes stays the doors' to write.
  struct stat info {};
  ASSERT_EQ(stat((data / "MORVANTI.USR").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534U);
  // Root's text it may read; root's directory it may not write.
  result = as_doors({"export", data, dir / "U.TXT"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("access denied"), std::string::npos) << result.err;
}

#endif

// Any file the door can write comes back from its export, byte for byte:
// record numbers beyond five digits too.
TEST(PackProgram, AHundredThousandAndOneUsersComeBackByteForByte) {
  TempDir dir;
  std::string file;
  const int kUsers = 100001;
  file.reserve(static_cast<std::size_t>(kUsers) * 1286);
  for (int i = 0; i < kUsers; ++i) {
    std::string record = PString("USER " + std::to_string(i), 30);
    record += static_cast<char>(i % 2);
    record += PString(
        i % 3 == 0 ? "" : std::string(60, 'A') + std::string(20, 'Y') + std::string(20, '3'), 100);
    record += std::string(4, static_cast<char>(i % 7));
    record += PString("12/24/93", 8);
    for (int line = 0; line < 20; ++line) record += PString(i % 5 == line ? "hello" : "", 56);
    file += record;
  }
  ASSERT_EQ(file.size(), static_cast<std::size_t>(kUsers) * 1286);
  WriteFile(dir / "MORVANTI.USR", file);
  // A sanitizer build takes many times as long as the installed program.
  constexpr int kWhile = 180000;
  auto result = Pack({"export", dir.path(), dir / "users.txt"}, {}, "", kWhile);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(ReadFile(dir / "users.txt").find("[user 100001]\n"), std::string::npos);
  fs::remove(dir / "MORVANTI.USR");
  result = Pack({"import", dir / "users.txt", dir.path()}, {}, "", kWhile);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(ReadFile(dir / "MORVANTI.USR") == file);
}

#ifndef _WIN32
// A full disk is named as such, with the file it was writing; the user file
// stays as it was and nothing is left beside it. The disk is a small tmpfs
// in a mount namespace of the test's own.
TEST(PackProgram, AFullDiskIsSaidToBeFull) {
  if (geteuid() != 0 || system("unshare -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "needs root and unshare to mount a small disk";
  }
  TempDir dir;
  SampleDirectory(dir.path());
  const std::string text = Pack({"export", dir.path(), "-"}).out;
  std::string many;
  for (int i = 0; i < 8; ++i) many += text;  // the same users again and again
  WriteFile(dir / "many.txt", many);
  fs::create_directory(dir / "disk");
  const std::string script =
      "mount -t tmpfs -o size=96k tmpfs \"$1\" || exit 99; "
      "cp \"$2\" \"$1\"/MORVANTI.USR; \"$3\" import \"$4\" \"$1\"; code=$?; "
      "cmp -s \"$2\" \"$1\"/MORVANTI.USR && echo unchanged; ls \"$1\"; exit $code";
  ProgramOptions options;
  options.args = {"-m",
                  "sh",
                  "-c",
                  script,
                  "sh",
                  (dir / "disk").string(),
                  (dir / "MORVANTI.USR").string(),
                  Program("morvanti-pack").string(),
                  (dir / "many.txt").string()};
  const auto result = test_support::RunWithPipes("/usr/bin/unshare", options, "");
  if (result.exit_code == 99) GTEST_SKIP() << "cannot mount a tmpfs here: " << result.err;
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find("the disk is full; " + (dir / "disk").string() +
                            "/MORVANTI.USR is left as it was"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("cannot write " + (dir / "disk").string() + "/MORVANTI.USR.new-"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.out, "unchanged\nMORVANTI.LCK\nMORVANTI.USR\n");
}

// A signal while the tool waits (here on a FIFO that nobody reads, with the
// first bulletin written beside its place) ends it with nothing written
// and nothing left beside the outputs.
TEST(PackProgram, ASignalLeavesNothingBehind) {
  TempDir dir;
  SampleDirectory(dir.path());
  const fs::path fifo = dir / "nobody.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto files = Names(dir.path());
  for (const char* signal : {"TERM", "HUP", "QUIT"}) {
    SCOPED_TRACE(signal);
    ProgramOptions options;
    options.args = {"-c",
                    "\"$1\" bulletin \"$2\" \"$2/B.MSG\" \"$3\" & pid=$!; "
                    "while ! ls \"$2\"/B.MSG.new-* >/dev/null 2>&1; do sleep 0.01; done; "
                    "kill -" +
                        std::string(signal) + " $pid; wait $pid",
                    "sh",
                    Program("morvanti-pack").string(),
                    dir.path().string(),
                    fifo.string()};
    const auto result = test_support::RunWithPipes("/bin/sh", options, "");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("stopped by signal"), std::string::npos) << result.err;
    EXPECT_EQ(Names(dir.path()), files);
  }
}

#endif

}  // namespace
