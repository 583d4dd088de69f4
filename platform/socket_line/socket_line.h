// The caller's telnet connection on a socket that the BBS hands the door
// (DOOR32.SYS comm type 2: the descriptor is inherited).
//
// TelnetFilter is the protocol alone, over bytes: Debian's libtelnet parses
// the client's stream and answers its option negotiation, so commands and
// negotiation never reach the door as keys; the door's output has its 0xFF
// bytes doubled. SocketLine runs the filter over the socket and offers the
// door the operations of a caller's line: send bytes, a byte waiting,
// receive, line still up, and the descriptor to sleep on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace socket_line {

class TelnetFilter {
 public:
  // Queues the opening offer for the client: WILL ECHO (the door echoes, the
  // client does not) and WILL SUPPRESS-GO-AHEAD, which together put a telnet
  // client in character mode.
  TelnetFilter();
  ~TelnetFilter();
  TelnetFilter(const TelnetFilter&) = delete;
  TelnetFilter& operator=(const TelnetFilter&) = delete;

  // Bytes from the client, in pieces of any size: the caller's keys go to
  // keys(), answers to its negotiation to ToClient(). CR NUL and CR LF are
  // one CR, also when the pair is split between two pieces.
  void FromClient(std::span<const std::uint8_t> bytes);
  // The door's output, with 0xFF doubled, to ToClient().
  void FromDoor(std::string_view bytes);

  std::deque<std::uint8_t>& keys() { return keys_; }
  // Everything for the client not yet taken; the taker clears what it sent.
  std::string& ToClient() { return to_client_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void OnData(const char* bytes, std::size_t size);

  struct Free {
    void operator()(telnet_t* telnet) const;
  };
  std::unique_ptr<telnet_t, Free> telnet_;
  std::deque<std::uint8_t> keys_;
  std::string to_client_;
  bool after_cr_ = false;  // the last data byte was a CR
};

class SocketLine {
 public:
  // Takes over the connected socket `fd` (closed at the end) and sends the
  // opening offer at once.
  explicit SocketLine(int fd);
  ~SocketLine();  // sends what is left, then closes the socket
  SocketLine(const SocketLine&) = delete;
  SocketLine& operator=(const SocketLine&) = delete;

  // Output is collected and sent when enough has gathered, before every
  // look at the input and at Flush; once the line is down it is dropped.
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
  int fd() const { return fd_; }
  bool WaitForInput(int timeout_ms);

 private:
  void ReadAvailable();
  void WriteAll(std::string_view bytes);
  void LineDown();

  int fd_;
  bool up_ = true;
  TelnetFilter filter_;
};

}  // namespace socket_line
