// The line sides a UART can be wired to: a host character device (a serial
// port, a pseudo-terminal, a socket, /dev/null) or a test script.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/pc_serial/pc_serial.h"
#include "platform/pc_serial/uart8250.h"

namespace pc {

// What a line needs of the machine: its bus lock for events from the far
// side, after which the machine passes on any change of the interrupt lines.
class BusAccess {
 public:
  virtual ~BusAccess() = default;
  virtual void WithBus(const std::function<void()>& event) = 0;
};

// A script in place of the far end. Transmitted bytes are kept for the test;
// with auto-drain off the holding register stays full until Drain.
class ScriptedSerialLine final : public SerialLine, public TestLine {
 public:
  explicit ScriptedSerialLine(BusAccess& bus) : bus_(bus) {}
  void Attach(Uart8250& uart) { uart_ = &uart; }

  void SetCarrier(bool present) override;
  void SetModemInputs(bool cts, bool dsr, bool ri, bool dcd) override;
  void Receive(const std::string& bytes) override;
  std::string TakeTransmitted() override;
  void SetAutoDrain(bool on) override;
  void Drain(int bytes) override;

  bool TakeReceived(std::uint8_t& byte) override;
  bool OfferTransmit(std::uint8_t byte) override;

 private:
  BusAccess& bus_;
  Uart8250* uart_ = nullptr;
  // Guarded by the bus lock.
  ModemInputs inputs_;
  std::deque<std::uint8_t> pending_;
  std::string transmitted_;
  bool auto_drain_ = true;
  int drain_credit_ = 0;
};

// A host character device on the line side. Received bytes wait in the host
// (and a small buffer) until the UART takes them; transmitted bytes collect
// in a buffer that an I/O thread writes out in batches, and the holding
// register stays full while that buffer is full.
class HostSerialLine final : public SerialLine {
 public:
  // Null when the path cannot be opened (there is no UART at that port),
  // with the system's reason in `error`.
  static std::unique_ptr<HostSerialLine> Open(const std::string& path, BusAccess& bus, int& error);
  ~HostSerialLine() override;
  HostSerialLine(const HostSerialLine&) = delete;
  HostSerialLine& operator=(const HostSerialLine&) = delete;

  // The modem control bits the line was found with (DTR and RTS).
  std::uint8_t InitialModemControl() const;
  // Starts carrying bytes for this UART.
  void Start(Uart8250& uart);
  // Writes out what the line has taken (for a short while at most) and stops.
  void Stop();

  bool TakeReceived(std::uint8_t& byte) override;
  bool OfferTransmit(std::uint8_t byte) override;
  void SetModemOutputs(bool dtr, bool rts) override;

 private:
  enum class Kind {
    kModem,     // a serial port: modem lines from the device
    kPeer,      // a pseudo-terminal or socket: carrier while the far side is open
    kSinkOnly,  // no line behind it (/dev/null): output only, no carrier
  };
  HostSerialLine(int fd, Kind kind, BusAccess& bus);

  void Run();
  // A serial port's modem lines, on a thread of their own: the driver's wait
  // for a change blocks.
  void WatchModemLines();
  void ReadFromHost();
  void WriteToHost();
  void FlushBeforeStop();
  void HangUp();
  ModemInputs InputsNow() const;
  void Wake() const;

  int fd_;
  Kind kind_;
  BusAccess& bus_;
  int wake_fd_ = -1;
  bool have_saved_settings_ = false;
  termios saved_settings_{};
  std::atomic<bool> stopping_{false};
  std::thread io_thread_;
  std::thread modem_thread_;
  std::atomic<bool> modem_watch_ended_{false};
  Uart8250* uart_ = nullptr;

  // Guarded by the bus lock.
  bool hung_up_ = false;
  std::deque<std::uint8_t> received_;
  std::deque<std::uint8_t> to_send_;
};

}  // namespace pc
