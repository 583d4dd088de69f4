// The door's telnet filter as it was over Debian's libtelnet, kept for the
// tests and the fuzzer to hold the project's own filter to: the same client
// bytes must give the same keys and the same answers. Linux only, as long as
// libtelnet is a test dependency there.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct telnet_t;
union telnet_event_t;

namespace telnet_reference {

class LibtelnetFilter {
 public:
  LibtelnetFilter();
  ~LibtelnetFilter();
  LibtelnetFilter(const LibtelnetFilter&) = delete;
  LibtelnetFilter& operator=(const LibtelnetFilter&) = delete;

  void FromClient(std::span<const std::uint8_t> bytes);
  void FromDoor(const std::string& bytes);

  const std::string& keys() const { return keys_; }
  const std::string& ToClient() const { return to_client_; }
  bool Failed() const { return failed_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void OnData(const char* bytes, std::size_t size);
  void FollowFraming(std::uint8_t byte);

  struct Free {
    void operator()(telnet_t* telnet) const;
  };
  std::unique_ptr<telnet_t, Free> telnet_;
  std::string keys_;
  std::string to_client_;
  // Followed beside libtelnet so that no byte between IAC SB and IAC SE is
  // a key, also where libtelnet gives a sub-negotiation up.
  enum class Framing : std::uint8_t { kData, kCommand, kOption, kSub, kSubCommand };
  Framing framing_ = Framing::kData;
  bool failed_ = false;
};

// Whether the former filter reads `stream` soundly, so that the two must
// agree on it: libtelnet takes IAC SB COMPRESS2 as the start of a compressed
// stream, gives up on a sub-negotiation beyond its 16 kB buffer, and reads
// IAC and a stray byte inside one as a command, after which it negotiates
// with what is still sub-negotiation; and the framing beside it took an IAC
// naming a sub-negotiation's option for the start of a command, and so the
// keys after that sub-negotiation for a part of it. The door's own filter
// swallows a sub-negotiation whole up to IAC SE, whatever its option, and
// ends the call at COMPRESS2.
bool FormerFilterReadsSoundly(std::span<const std::uint8_t> stream);

}  // namespace telnet_reference
