// The line side a UART is wired to in a program: a host character device (a
// serial port, a pseudo-terminal, a socket, /dev/null). Tests wire scripts
// of their own (tests/support/doubles).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/host.h"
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

// A host character device on the line side. Received bytes wait in the host
// (and a small buffer) until the UART takes them; transmitted bytes collect
// in a buffer that an I/O thread writes out in batches, and the holding
// register stays full while that buffer is full.
class HostSerialLine final : public SerialLine {
 public:
  // Null when the path cannot be opened (there is no UART at that port),
  // with the host's reason in `reason` (empty: nothing is at the path).
  static std::unique_ptr<HostSerialLine> Open(const std::string& path, BusAccess& bus,
                                              std::string& reason);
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
  using Kind = host::SerialKind;
  HostSerialLine(std::unique_ptr<host::SerialDevice> device, BusAccess& bus);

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

  std::unique_ptr<host::SerialDevice> device_;
  Kind kind_;
  BusAccess& bus_;
  host::WakeEvent wake_;
  std::atomic<bool> stopping_{false};
  std::thread io_thread_;
  std::thread modem_thread_;
  Uart8250* uart_ = nullptr;

  // Guarded by the bus lock.
  bool hung_up_ = false;
  std::deque<std::uint8_t> received_;
  std::deque<std::uint8_t> to_send_;
};

}  // namespace pc
