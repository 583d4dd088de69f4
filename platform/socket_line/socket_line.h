// The caller's telnet connection on a socket that the BBS hands the door
// (DOOR32.SYS comm type 2: the handle is inherited).
//
// TelnetFilter is the protocol alone, over bytes: Debian's libtelnet parses
// the client's stream and answers its option negotiation, so commands and
// negotiation never reach the door as keys; the door's output has its 0xFF
// bytes doubled. It opens no negotiation itself: every BBS negotiates echo
// and character mode with its caller before it starts a door, and one that
// relays the door over a socket of its own (Synchronet) shows whatever the
// door sends as text. SocketLine runs the filter over the socket and offers the
// door the operations of a caller's line: send bytes, a byte waiting,
// receive, line still up, and the handle to sleep on.
//
// On a socket the door is alone with the caller, so every wait of the line
// ends by itself: output that the client takes none of for a minute, a
// hang-up signal (SIGHUP, SIGTERM, SIGINT, see dos::CatchSignals) and the end
// of the time set with EndWaitsAfter all take the line down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/types.h"

struct telnet_t;
union telnet_event_t;

namespace socket_line {

class TelnetFilter {
 public:
  // Nothing is sent until the client negotiates or the door writes.
  TelnetFilter();
  ~TelnetFilter();
  TelnetFilter(const TelnetFilter&) = delete;
  TelnetFilter& operator=(const TelnetFilter&) = delete;

  // Bytes from the client, in pieces of any size: the caller's keys go to
  // keys(), answers to its negotiation to ToClient(). A line end comes
  // through as the client sent it (CR NUL or CR LF): the door's terminal
  // takes either as one Enter, as it does on every line.
  void FromClient(std::span<const std::uint8_t> bytes);
  // The door's output, with 0xFF doubled, to ToClient().
  void FromDoor(std::string_view bytes);

  std::deque<std::uint8_t>& keys() { return keys_; }
  // Everything for the client not yet taken; the taker clears what it sent.
  std::string& ToClient() { return to_client_; }
  // libtelnet met an error it cannot recover from: nothing the client sends
  // from now on can be trusted to be keys.
  bool Failed() const { return failed_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void OnData(const char* bytes, std::size_t size);
  void FollowFraming(std::uint8_t byte);

  struct Free {
    void operator()(telnet_t* telnet) const;
  };
  std::unique_ptr<telnet_t, Free> telnet_;
  std::deque<std::uint8_t> keys_;
  std::string to_client_;
  // Where the client's stream stands in telnet's framing, followed byte by
  // byte beside libtelnet for one purpose: no byte between IAC SB and IAC SE
  // is ever a key. libtelnet gives up on a sub-negotiation that outgrows its
  // 16 kB buffer, or that holds IAC and a stray byte, and passes the rest of
  // it on as data; that rest is dropped here up to its IAC SE.
  enum class Framing : std::uint8_t { kData, kCommand, kOption, kSub, kSubCommand };
  Framing framing_ = Framing::kData;
  bool failed_ = false;
};

// Whether `socket` is an open, connected stream socket: what a BBS hands
// over for a call. A file, a pipe, a terminal or a closed handle is not.
bool IsConnectedSocket(host::Handle socket);

class SocketLine {
 public:
  // Takes over the connected socket (closed at the end).
  explicit SocketLine(host::Handle socket);
  ~SocketLine();  // sends what is left, then closes the socket
  SocketLine(const SocketLine&) = delete;
  SocketLine& operator=(const SocketLine&) = delete;

  // Output that a client has not taken this long after it first had to
  // wait for room is a hang-up. A piece of output is at most 64 kB (what
  // gathers between two looks at the input), so a client that reads at all
  // takes it in far less.
  static constexpr double kStallLimitSeconds = 60;

  // Output is collected and sent when enough has gathered, before every
  // look at the input and at Flush; once the line is down it is dropped.
  // A client that does not read keeps Send waiting, up to the stall limit,
  // a hang-up signal or the end set by EndWaitsAfter.
  void Send(std::string_view bytes);
  void Flush();
  // Reads what the socket holds without waiting; true when a key is there.
  bool ByteWaiting();
  // The next key, 0 when none is waiting.
  std::uint8_t Receive();
  // False for good once the client has closed the connection or it failed.
  bool LineUp() const { return up_; }
  // Readable when input (or the end of the connection) is waiting: for the
  // idle wait to sleep on. WaitForInput sleeps on it itself, at most
  // `timeout_ms` (-1: no limit), and tells whether a key or the end came.
  host::Handle handle() const { return socket_; }
  bool WaitForInput(int timeout_ms);
  // The call ends `seconds` from now (on the DOS clock): a write still
  // waiting then gives up, and the line is down.
  void EndWaitsAfter(double seconds);

 private:
  void ReadAvailable();
  void WriteAll(std::string_view bytes);
  // While output waits for room: false once it is to wait no longer.
  bool WaitForRoom(double waiting_since);
  double SecondsToGiveUp(double waiting_since) const;
  void LineDown();

  host::Handle socket_;
  bool up_ = true;
  bool call_end_set_ = false;
  double call_end_start_ = 0;  // on the DOS clock
  double call_end_after_ = 0;
  TelnetFilter filter_;
};

}  // namespace socket_line
