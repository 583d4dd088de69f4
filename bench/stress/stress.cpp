// The door under load: many nodes of a BBS at once over one data directory,
// each playing scripted sessions one after the other (first calls,
// questionnaires, registries, matching, user lists, calls again). Not a
// unit test: it runs for a while and reports what it found.
//
//   morvanti_stress [--door PATH] [--nodes N] [--sessions N] [--seed N]
//
// It checks that no caller is lost or on file twice, that every record is
// whole, that every session ends with exit code 0, and that every matching
// list holds each user who had answered before the session began, once.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/reliability/site.h"

namespace {

using Clock = std::chrono::steady_clock;
using reliability::Node;
using reliability::Site;

struct Options {
  std::string door;
  int nodes = 16;
  int sessions = 50;
  unsigned seed = 1994;
};

Options ReadOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "--door") options.door = value;
    if (flag == "--nodes") options.nodes = std::atoi(value);
    if (flag == "--sessions") options.sessions = std::atoi(value);
    if (flag == "--seed") options.seed = static_cast<unsigned>(std::atoi(value));
  }
  return options;
}

struct Session {
  std::string caller;
  bool first_call = false;
  bool answers = false;  // the questionnaire is played
  bool matches = false;  // F is pressed
  Clock::time_point started;
  std::set<std::string> answered_before;  // users surely answered at the start
};

struct Failures {
  std::map<std::string, int> counts;
  std::vector<std::string> samples;
  void Add(const std::string& kind, const std::string& detail) {
    if (++counts[kind] <= 3) samples.push_back(kind + ": " + detail);
  }
  int Total() const {
    int total = 0;
    for (const auto& [kind, count] : counts) total += count;
    return total;
  }
};

std::string Keys(const Session& session, int seed) {
  std::string keys;
  if (session.answers) keys += "A" + reliability::Answers(seed);
  if (session.first_call) {
    keys += "P";
    for (int i = 0; i < 20; ++i) keys += session.caller + " line " + std::to_string(i) + "\r";
  }
  if (session.matches) keys += "F  ";
  keys += "U Q ";
  return keys;
}

class Stress {
 public:
  explicit Stress(const Options& options) : options_(options), random_(options.seed) {
    if (!options.door.empty()) site_.program = options.door;
  }

  int Run() {
    std::printf("stress: %d nodes x %d sessions, seed %u, door %s\n", options_.nodes,
                options_.sessions, options_.seed, site_.program.c_str());
    const auto start = Clock::now();
    std::vector<Lane> lanes(static_cast<std::size_t>(options_.nodes));
    for (std::size_t l = 0; l < lanes.size(); ++l) StartNext(lanes[l], static_cast<int>(l));
    for (;;) {
      std::vector<Node*> running;
      for (Lane& lane : lanes) {
        if (lane.node) running.push_back(lane.node.get());
      }
      if (running.empty()) break;
      Node::PumpAll(running, 5);
      for (std::size_t l = 0; l < lanes.size(); ++l) {
        Lane& lane = lanes[l];
        if (!lane.node) continue;
        if (lane.node->Running()) {
          // A door that hangs is killed and shows as a failed exit code.
          if (Clock::now() - lane.session.started < std::chrono::seconds(60)) continue;
          lane.node->Kill();
        }
        Finished(lane);
        StartNext(lane, static_cast<int>(l));
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    CheckUserFile();
    Report(seconds);
    return failures_.Total() == 0 ? 0 : 1;
  }

 private:
  struct Lane {
    std::unique_ptr<Node> node;
    Session session;
    int played = 0;
  };

  void StartNext(Lane& lane, int number) {
    lane.node.reset();
    if (lane.played == options_.sessions) return;
    const int s = lane.played++;
    Session session;
    const int kind = static_cast<int>(random_() % 10);
    if (s % 10 == 5) {
      // The same new caller on every node at about the same moment.
      session.caller = "SHARED " + std::to_string(s);
      session.first_call = created_.count(session.caller) == 0;
      session.answers = true;
    } else if (kind < 6 || created_.empty()) {
      session.caller = "NODE " + std::to_string(number) + " CALL " + std::to_string(s);
      session.first_call = true;
      session.answers = true;
    } else {
      auto it = created_.begin();
      std::advance(it, static_cast<long>(random_() % created_.size()));
      session.caller = *it;
      session.answers = kind == 6 || answered_.count(session.caller) == 0;
    }
    session.matches = true;
    session.started = Clock::now();
    for (const auto& [name, when] : answered_) session.answered_before.insert(name);
    names_.insert(session.caller);
    ++sessions_;
    lane.session = session;
    lane.node = std::make_unique<Node>(
        site_, reliability::NodeCall{site_.Chain(session.caller, random_() % 2 == 0),
                                     Keys(session, static_cast<int>(random_() % 1000))});
  }

  void Finished(Lane& lane) {
    const Session& session = lane.session;
    const Node& node = *lane.node;
    if (node.exit_code() != 0) {
      failures_.Add("exit code", session.caller + " ended with " +
                                     std::to_string(node.exit_code()) + " " + node.err());
      return;
    }
    created_.insert(session.caller);
    if (session.answers) answered_[session.caller] = Clock::now();
    if (!session.matches) return;
    const reliability::MatchLists lists = reliability::ParseMatchLists(node.out());
    if (!lists.shown) {
      failures_.Add("matching", session.caller + ": no lists shown");
      return;
    }
    ++lists_checked_;
    std::map<std::string, int> listed;
    for (const auto& list : {lists.female, lists.male}) {
      for (const auto& match : list) ++listed[match.name];
    }
    for (const auto& [name, count] : listed) {
      if (count > 1) failures_.Add("matching", session.caller + " saw " + name + " twice");
      if (names_.count(name) == 0) failures_.Add("matching", session.caller + " saw " + name);
    }
    for (const std::string& name : session.answered_before) {
      if (name != session.caller && listed.count(name) == 0) {
        failures_.Add("matching", session.caller + " did not see " + name);
      }
    }
  }

  void CheckUserFile() {
    const std::string bytes = site_.UserFileBytes();
    if (bytes.size() % datafiles::kUserRecordSize != 0) {
      failures_.Add("user file", "a partial record at the end");
    }
    std::map<std::string, int> on_file;
    for (const auto& user : site_.Users()) {
      const std::string name = user.Name.Str();
      ++on_file[name];
      if (names_.count(name) == 0) failures_.Add("user file", "a record no caller made");
      const auto answers = user.Answers.View();
      if (!answers.empty() && answers.size() != 100) failures_.Add("user file", name + " answers");
    }
    users_ = on_file.size();
    records_ = site_.Users().size();
    for (const auto& [name, count] : on_file) {
      if (count > 1) failures_.Add("duplicated", name + " on file " + std::to_string(count) + "x");
    }
    for (const std::string& name : created_) {
      if (on_file.count(name) == 0) failures_.Add("lost", name);
    }
    for (const auto& [name, when] : answered_) {
      if (on_file.count(name) == 0) continue;
      for (const auto& user : site_.Users()) {
        if (user.Name.Str() == name && user.Answers.Empty()) {
          failures_.Add("lost answers", name);
          break;
        }
      }
    }
  }

  void Report(double seconds) {
    std::printf("sessions %d, matching lists checked %d, users on file %zu (%zu records), %.1f s\n",
                sessions_, lists_checked_, users_, records_, seconds);
    if (failures_.Total() == 0) {
      std::printf("no failures\n");
      return;
    }
    std::printf("FAILURES: %d\n", failures_.Total());
    for (const auto& [kind, count] : failures_.counts)
      std::printf("  %-14s %d\n", kind.c_str(), count);
    for (const auto& sample : failures_.samples) std::printf("  e.g. %s\n", sample.c_str());
  }

  Options options_;
  std::mt19937 random_;
  Site site_;
  std::set<std::string> names_;    // every name a session called with
  std::set<std::string> created_;  // callers whose session ended well
  std::map<std::string, Clock::time_point> answered_;
  Failures failures_;
  int sessions_ = 0;
  int lists_checked_ = 0;
  std::size_t users_ = 0;
  std::size_t records_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  return Stress(ReadOptions(argc, argv)).Run();
}
