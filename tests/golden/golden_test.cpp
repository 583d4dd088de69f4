// Every session of the golden transcripts, replayed through this build: the
// caller's bytes, the local screen and the user file must be as recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "tests/golden/sessions.h"
#include "tests/support/support.h"

namespace golden {
void PrintTo(const Session& session, std::ostream* out) {
  *out << session.name;
}
}  // namespace golden

namespace {

class Golden : public ::testing::TestWithParam<golden::Session> {};

void ExpectRecorded(const std::vector<golden::Transcript>& transcripts) {
  for (const golden::Transcript& t : transcripts) {
    const std::filesystem::path path = golden::TranscriptDir() / t.name;
    ASSERT_TRUE(std::filesystem::exists(path)) << t.name << " is missing: golden_tool writes it";
    const std::string recorded = test_support::ReadFile(path);
    // The first differing byte says more than two long strings.
    std::size_t at = 0;
    while (at < recorded.size() && at < t.bytes.size() && recorded[at] == t.bytes[at]) ++at;
    EXPECT_EQ(t.bytes.size(), recorded.size()) << t.name;
    EXPECT_EQ(at, recorded.size())
        << t.name << " differs from byte " << at << ": recorded \"" << recorded.substr(at, 60)
        << "\", now \"" << t.bytes.substr(at, 60) << "\"";
  }
}

TEST_P(Golden, SerialEditionShowsWhatWasRecorded) {
  ExpectRecorded(golden::RunSerial(GetParam()));
}

TEST_P(Golden, ConsoleEditionShowsWhatWasRecorded) {
  if (!GetParam().console_too) GTEST_SKIP() << "a serial-only session";
  ExpectRecorded(golden::RunConsole(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Sessions, Golden, ::testing::ValuesIn(golden::Sessions()),
                         [](const auto& param_info) {
                           std::string name = param_info.param.name;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
