#include "tests/reliability/site.h"
#include "tests/support/records.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <span>
#include <stdexcept>

namespace reliability {
namespace {

using Clock = std::chrono::steady_clock;

using test_support::Encoded;

// A question file's bytes: `count` records, each filled in by `fill`.
template <class Record, class Fill>
std::string Records(int count, Fill fill) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    Record record;
    fill(i, record);
    bytes += Encoded(record);
  }
  return bytes;
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

// Reads what is there now; false once the other end has closed.
bool ReadAvailable(int fd, std::string& into) {
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got > 0) {
      into.append(buffer.data(), static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;
  }
}

}  // namespace

std::string Answers(int seed) {
  return test_support::SampleAnswers(seed);
}

datafiles::UserRecord User(std::string_view name, std::uint8_t male, std::string_view answers) {
  return test_support::MakeUser(name, male, answers, "12/24/93");
}

std::string RegistryKeys(std::string_view word) {
  std::string keys = "P";
  for (int i = 0; i < datafiles::kPromptCount; ++i) {
    keys += std::string(word) + std::to_string(i) + "\r";
  }
  return keys;
}

// ---------------------------------------------------------------------------
Site::Site()
    : program(test_support::Program("morvanti-nc")), data_(dir_ / "data"), chains_(dir_ / "nodes") {
  std::filesystem::create_directories(data_);
  std::filesystem::create_directories(chains_);
  test_support::WriteFile(
      Data(datafiles::kChoiceFileName),
      Records<datafiles::ChoiceQuestion>(datafiles::kChoiceQuestionCount, [](int i, auto& q) {
        q.Question.Assign("Question " + std::to_string(i + 1));
        for (int c = 0; c < 5; ++c) q.Choices[c].Assign("Choice " + std::string(1, 'A' + c));
      }));
  test_support::WriteFile(
      Data(datafiles::kShortFileName),
      Records<datafiles::ShortQuestion>(datafiles::kShortQuestionCount, [](int i, auto& q) {
        q.Text.Assign("Short " + std::to_string(i));
      }));
  test_support::WriteFile(
      Data(datafiles::kPromptFileName),
      Records<datafiles::InfoPrompt>(datafiles::kPromptCount, [](int i, auto& prompt) {
        prompt.Label.Assign("Label " + std::to_string(i));
      }));
}

std::filesystem::path Site::Chain(std::string_view name, bool male, std::string_view last_on) {
  const std::filesystem::path folder = chains_ / std::to_string(next_chain_++);
  std::filesystem::create_directories(folder);
  const std::string text = "7\r\n" + std::string(name) + "\r\nA Caller\r\n\r\n31\r\n" +
                           (male ? "M" : "F") + "\r\n   100.00\r\n" + std::string(last_on) +
                           "\r\n80\r\n25\r\n30\r\n0\r\n0\r\n1\r\n1\r\n  3540.00\r\n" +
                           folder.string() + "/\r\n" + data_.string() + "/\r\nsysop.log\r\n";
  test_support::WriteFile(folder / "CHAIN.TXT", text);
  return folder / "CHAIN.TXT";
}

void Site::WriteUsers(const std::vector<datafiles::UserRecord>& users) const {
  test_support::WriteFile(Data(datafiles::kUserFileName), test_support::EncodedAll(users));
}

std::vector<datafiles::UserRecord> Site::Users() const {
  return test_support::DecodeUsers(UserFileBytes());
}

std::string Site::UserFileBytes() const {
  return test_support::ReadFile(Data(datafiles::kUserFileName));
}

// ---------------------------------------------------------------------------
Node::Node(const Site& site, const NodeCall& call) {
  std::array<int, 2> in{};
  std::array<int, 2> out{};
  std::array<int, 2> err{};
  // Close-on-exec, so that no other node started meanwhile holds these open.
  if (pipe2(in.data(), O_CLOEXEC) != 0 || pipe2(out.data(), O_CLOEXEC) != 0 ||
      pipe2(err.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> words = {site.program.string(), call.chain.string(),
                                    site.data().string()};
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (const auto& [name, value] : call.env) setenv(name.c_str(), value.c_str(), 1);
    if (call.bound_by_file_modes && geteuid() == 0 &&
        (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
         prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
      _exit(kNotBoundByModes);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  // The keys fit in the pipe: written at once, then the caller is gone
  // unless it stays.
  in_fd_ = in[1];
  Send(call.keys);
  if (!call.stays) HangUp();
  out_fd_ = out[0];
  err_fd_ = err[0];
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

Node::~Node() {
  if (Running()) Kill();
  HangUp();
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

void Node::Reap(bool wait) {
  if (!Running()) return;
  int status = 0;
  if (waitpid(pid_, &status, wait ? 0 : WNOHANG) != pid_) return;
  status_ = DecodeStatus(status);
  // What the door wrote between the last read and its end is still in the
  // pipes; once it is seen to have ended, its output must be whole.
  ReadOutput();
}

void Node::ReadOutput() {
  for (int* fd : {&out_fd_, &err_fd_}) {
    if (*fd < 0) continue;
    if (!ReadAvailable(*fd, fd == &out_fd_ ? out_ : err_)) {
      close(*fd);
      *fd = -1;
    }
  }
}

void Node::PumpAll(const std::vector<Node*>& nodes, int milliseconds) {
  std::vector<pollfd> fds;
  for (Node* node : nodes) {
    if (node->out_fd_ >= 0) fds.push_back({node->out_fd_, POLLIN, 0});
    if (node->err_fd_ >= 0) fds.push_back({node->err_fd_, POLLIN, 0});
  }
  if (fds.empty()) {
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
  } else {
    poll(fds.data(), fds.size(), milliseconds);
  }
  for (Node* node : nodes) {
    node->ReadOutput();
    node->Reap(false);
  }
}

bool Node::Pump(Clock::time_point until) {
  while (Running() && Clock::now() < until) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    PumpAll({this}, static_cast<int>(std::max<long long>(left, 0)));
  }
  return Running();
}

int Node::Finish(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Running() && Clock::now() < deadline) PumpAll({this}, 10);
  if (Running()) Kill();  // reaped, and its output read to the end
  return status_;
}

void Node::Send(std::string_view keys) {
  while (in_fd_ >= 0 && !keys.empty()) {
    const ssize_t done = write(in_fd_, keys.data(), keys.size());
    if (done <= 0) break;
    keys.remove_prefix(static_cast<std::size_t>(done));
  }
}

void Node::HangUp() {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
}

bool Node::WaitFor(std::string_view text, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out_.find(text) == std::string::npos) {
    if (!Running() || Clock::now() >= deadline) return false;
    PumpAll({this}, 10);
  }
  return true;
}

void Node::Kill() {
  if (!Running()) return;
  kill(pid_, SIGKILL);
  Reap(true);
}

std::vector<NodeEnd> RunNodes(const Site& site, const std::vector<NodeCall>& calls,
                              int timeout_ms) {
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<Node*> running;
  for (const NodeCall& call : calls) {
    nodes.push_back(std::make_unique<Node>(site, call));
    running.push_back(nodes.back().get());
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    bool any = false;
    for (Node* node : running) any = any || node->Running();
    if (!any || Clock::now() >= deadline) break;
    Node::PumpAll(running, 10);
  }
  std::vector<NodeEnd> ends;
  for (auto& node : nodes) {
    const int code = node->Finish(0);
    ends.push_back({code, node->out(), node->err()});
  }
  return ends;
}

// ---------------------------------------------------------------------------
namespace {

// The entries of one list: blue name, cyan " (", percent, "%)".
std::vector<Match> ParseList(std::string_view text) {
  constexpr std::string_view kName = "\x1b[34;40m";
  constexpr std::string_view kPercent = "\x1b[36;40m (";
  std::vector<Match> list;
  for (std::size_t at = text.find(kName); at != std::string_view::npos; at = text.find(kName, at)) {
    at += kName.size();
    const std::size_t end = text.find(kPercent, at);
    if (end == std::string_view::npos) break;
    Match match;
    match.name = std::string(text.substr(at, end - at));
    match.percent = std::atoi(std::string(text.substr(end + kPercent.size(), 4)).c_str());
    list.push_back(match);
    at = end;
  }
  return list;
}

}  // namespace

MatchLists ParseMatchLists(std::string_view out) {
  MatchLists lists;
  const std::size_t female = out.find("Female Compatibility:");
  if (female == std::string_view::npos) return lists;
  const std::size_t male = out.find("Male Compatibility:", female);
  if (male == std::string_view::npos) return lists;
  const std::size_t end = out.find("(Pause)", male);
  if (end == std::string_view::npos) return lists;
  lists.shown = true;
  lists.female = ParseList(out.substr(female, male - female));
  lists.male = ParseList(out.substr(male, end - male));
  return lists;
}

}  // namespace reliability
