// The caller's telnet connection on a socket that the BBS hands the door
// (DOOR32.SYS comm type 2: the handle is inherited).
//
// TelnetFilter is the protocol alone, over bytes, written for what a door
// needs of telnet on a connection its BBS has set up: the client's commands,
// negotiation and sub-negotiations never reach the door as keys, its option
// requests are answered by RFC 1143's rules, and the door's output has its
// 0xFF bytes doubled. It opens no negotiation itself: every BBS negotiates
// echo and character mode with its caller before it starts a door, and one
// that relays the door over a socket of its own (Synchronet) shows whatever
// the door sends as text. SocketLine runs the filter over the socket and offers the
// door the operations of a caller's line: send bytes, a byte waiting,
// receive, line still up, and the handle to sleep on.
//
// On a socket the door is alone with the caller, so every wait of the line
// ends by itself: output that the client takes none of for a minute, a
// hang-up signal (SIGHUP, SIGTERM, SIGINT, see dos::CatchSignals) and the end
// of the time set with EndWaitsAfter all take the line down.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/types.h"

namespace socket_line {

class TelnetFilter {
 public:
  // Nothing is sent until the client negotiates or the door writes.
  TelnetFilter() = default;

  // Bytes from the client, in pieces of any size: the caller's keys go to
  // keys(), answers to its negotiation to ToClient(). A line end comes
  // through as the client sent it (CR NUL or CR LF): the door's terminal
  // takes either as one Enter, as it does on every line. Nothing depends on
  // where a piece ends.
  void FromClient(std::span<const std::uint8_t> bytes);
  // The door's output, with 0xFF doubled, to ToClient().
  void FromDoor(std::string_view bytes);

  std::deque<std::uint8_t>& keys() { return keys_; }
  // Everything for the client not yet taken; the taker clears what it sent.
  std::string& ToClient() { return to_client_; }
  // The client has said that what it sends from now on is compressed
  // (IAC SB COMPRESS2 ... IAC SE), which no client may do and the door does
  // not read: nothing more it sends can be trusted to be keys.
  bool Failed() const { return failed_; }

 private:
  void Take(std::uint8_t byte);
  void AfterIac(std::uint8_t byte);
  void Negotiate(std::uint8_t verb, std::uint8_t option);
  void Answer(std::uint8_t verb, std::uint8_t option);

  // Where the client's stream stands in telnet's framing.
  enum class Framing : std::uint8_t {
    kData,
    kCommand,     // after IAC
    kOption,      // after IAC and WILL, WONT, DO or DONT
    kSubOption,   // after IAC SB
    kSub,         // in a sub-negotiation
    kSubCommand,  // after IAC in a sub-negotiation
  };
  Framing framing_ = Framing::kData;
  std::uint8_t verb_ = 0;        // the WILL, WONT, DO or DONT awaiting its option
  std::uint8_t sub_option_ = 0;  // the option of the sub-negotiation under way
  // The options in force, each side's (RFC 1143's YES; every other is NO:
  // the door asks for nothing, so it never waits for an answer).
  std::bitset<256> door_does_;
  std::bitset<256> client_does_;
  std::deque<std::uint8_t> keys_;
  std::string to_client_;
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
