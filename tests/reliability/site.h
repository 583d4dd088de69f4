// A BBS site for the reliability tests and the stress run: one data
// directory shared by several nodes, a chain file per caller, and the
// console door started as real processes on pipes, several at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/datafiles.h"
#include "tests/support/support.h"

namespace reliability {

// A whole questionnaire's keys, which are also the answer string stored:
// 60 letters A-E, 20 Y/N, 20 digits 1-5, varied by seed.
std::string Answers(int seed);
datafiles::UserRecord User(std::string_view name, std::uint8_t male, std::string_view answers);
// The keys of a whole registry: P, then line i typed as `word` and i.
std::string RegistryKeys(std::string_view word);

class Site {
 public:
  // Question files in place (every multiple-choice question offers A to E),
  // no user file.
  Site();
  const std::filesystem::path& data() const { return data_; }
  std::filesystem::path Data(std::string_view name) const { return data_ / name; }

  // A chain file for this caller, in a folder of its own beside the data.
  std::filesystem::path Chain(std::string_view name, bool male = false,
                              std::string_view last_on = "12/24/93");

  void WriteUsers(const std::vector<datafiles::UserRecord>& users) const;
  // The user file's whole records; a partial tail is left out.
  std::vector<datafiles::UserRecord> Users() const;
  std::string UserFileBytes() const;

  // The door the nodes run: this build's morvanti-nc unless set.
  std::filesystem::path program;

 private:
  test_support::TempDir dir_;
  std::filesystem::path data_;
  std::filesystem::path chains_;
  int next_chain_ = 0;
};

// The console door as one node of the BBS: started on pipes with the
// caller's keys written to its standard input (closed after them, as a
// caller who hangs up after the last key).
struct NodeCall {
  std::filesystem::path chain;
  std::string keys;
  std::map<std::string, std::string> env = {};  // added to the environment
  bool stays = false;                           // the line stays open after the keys, until HangUp
  // The program runs as a user whom the files' modes bind, as the BBS's user
  // is: a test run as root drops the capabilities that override them. A
  // program that could not be started so ends with kNotBoundByModes.
  bool bound_by_file_modes = false;
};
inline constexpr int kNotBoundByModes = 126;

class Node {
 public:
  Node(const Site& site, const NodeCall& call);
  ~Node();  // kills the program if it still runs
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  pid_t pid() const { return pid_; }
  bool Running() const { return status_ < 0; }
  // Reads what the program writes until `until`; true while it still runs.
  bool Pump(std::chrono::steady_clock::time_point until);
  // Waits for the end (killing the program after `timeout_ms`): the exit
  // code, 128 + signal when a signal ended it.
  int Finish(int timeout_ms = 20000);
  void Kill();  // SIGKILL, then reaped
  // For a caller who stays on the line: more keys, and the hang-up.
  void Send(std::string_view keys);
  void HangUp();
  // Reads the program's output until it shows `text`; false when it ends
  // or `timeout_ms` passes first.
  bool WaitFor(std::string_view text, int timeout_ms = 10000);
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  int exit_code() const { return status_; }

  // Reads all running nodes' output for a while (one poll over all).
  static void PumpAll(const std::vector<Node*>& nodes, int milliseconds);

 private:
  void Reap(bool wait);
  void ReadOutput();
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  int status_ = -1;
};

// Starts a node per call, all at once, and waits for every one to end.
struct NodeEnd {
  int exit_code = -1;
  std::string out;
  std::string err;
};
std::vector<NodeEnd> RunNodes(const Site& site, const std::vector<NodeCall>& calls,
                              int timeout_ms = 30000);

// A matching list as the caller saw it: the names in order with their
// percentages.
struct Match {
  std::string name;
  int percent = 0;
  bool operator==(const Match&) const = default;
};
struct MatchLists {
  bool shown = false;  // both headings were seen
  std::vector<Match> female;
  std::vector<Match> male;
};
// The first matching run in a console door's output.
MatchLists ParseMatchLists(std::string_view out);

}  // namespace reliability
