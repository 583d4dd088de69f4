// A UART's line side on a Windows device: a COM port through the Win32 comm
// API, a named pipe, or NUL. The port is opened for overlapped I/O, so that
// a read is always under way in the background and neither Receive nor Send
// waits; the idle wait watches the events of those reads and writes.
#include <algorithm>
#include <array>
#include <atomic>
#include <cwctype>
#include <map>
#include <mutex>

#include "platform/host/host.h"
#include "platform/host/win32/modem_lines.h"
#include "platform/host/win32/win32.h"

namespace host {
namespace win32 {
namespace {

// The serial driver's request for DTR and RTS as they stand (ntddser.h,
// which needs the driver kit's headers).
constexpr DWORD kGetDtrRts =
    CTL_CODE(FILE_DEVICE_SERIAL_PORT, 30, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kDtrState = 0x1;
constexpr ULONG kRtsState = 0x2;
// A port without a wait for its modem lines' changes is read this often.
constexpr DWORD kModemPollMs = 20;
// How long closing the port waits for the last write to leave.
constexpr DWORD kLastWriteMs = 2'000;
constexpr std::size_t kReadBufferSize = 1024;
constexpr std::size_t kWriteBufferSize = 4096;

// "COM3" or "com3:", as a sysop writes a port, is the device \\.\COM3;
// anything else is a device name or path as it stands.
std::wstring DeviceName(const std::string& path) {
  std::wstring name = Wide(path);
  if (!name.empty() && name.back() == L':') name.pop_back();
  const bool bare_port =
      name.size() > 3 && _wcsnicmp(name.c_str(), L"COM", 3) == 0 &&
      std::all_of(name.begin() + 3, name.end(), [](wchar_t c) { return std::iswdigit(c) != 0; });
  return bare_port ? L"\\\\.\\" + name : Wide(path);
}

std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = size > 0 ? std::wstring(text, size) : std::wstring();
  LocalFree(text);
  while (!message.empty() && (std::iswspace(message.back()) != 0 || message.back() == L'.')) {
    message.pop_back();
  }
  if (message.empty()) return "Windows error " + std::to_string(error);
  return Utf8(message);
}

// An overlapped call's result once it has ended; false while it goes on,
// with `failed` set when it ended in an error.
bool Finished(HANDLE port, OVERLAPPED& overlapped, DWORD& bytes, bool& failed) {
  failed = false;
  if (GetOverlappedResult(port, &overlapped, &bytes, FALSE)) return true;
  if (GetLastError() == ERROR_IO_INCOMPLETE) return false;
  failed = true;
  return true;
}

class PortLines final : public ModemLines {
 public:
  explicit PortLines(HANDLE port)
      : port_(port), changed_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    can_wait_ = changed_ != nullptr && SetCommMask(port_, EV_CTS | EV_DSR | EV_RING | EV_RLSD);
  }
  ~PortLines() override {
    if (changed_ != nullptr) CloseHandle(changed_);
  }
  PortLines(const PortLines&) = delete;
  PortLines& operator=(const PortLines&) = delete;

  bool Status(DWORD& status) override { return GetCommModemStatus(port_, &status) != FALSE; }

  bool Outputs(bool& dtr, bool& rts) override {
    // The port is overlapped: even a quick control call takes its own event.
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return false;
    ULONG lines = 0;
    DWORD bytes = 0;
    bool done = DeviceIoControl(port_, kGetDtrRts, nullptr, 0, &lines, sizeof lines, &bytes,
                                &overlapped) != FALSE;
    if (!done && GetLastError() == ERROR_IO_PENDING) {
      done = GetOverlappedResult(port_, &overlapped, &bytes, TRUE) != FALSE;
    }
    CloseHandle(overlapped.hEvent);
    if (!done || bytes < sizeof lines) return false;
    dtr = (lines & kDtrState) != 0;
    rts = (lines & kRtsState) != 0;
    return true;
  }

  void Escape(DWORD function) override { EscapeCommFunction(port_, function); }

  bool WaitForChange(HANDLE stop) override {
    if (!can_wait_) return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = changed_;
    DWORD events = 0;
    if (WaitCommEvent(port_, &events, &overlapped)) return true;
    if (GetLastError() != ERROR_IO_PENDING) {
      // The driver cannot wait for the lines (Wine's pseudo-terminals): polled from now on.
      can_wait_ = false;
      return false;
    }
    const std::array<HANDLE, 2> handles{changed_, stop};
    if (WaitForMultipleObjects(2, handles.data(), FALSE, INFINITE) != WAIT_OBJECT_0) {
      CancelIoEx(port_, &overlapped);
    }
    DWORD bytes = 0;
    GetOverlappedResult(port_, &overlapped, &bytes, TRUE);
    return true;
  }

 private:
  HANDLE port_;
  HANDLE changed_;
  bool can_wait_ = false;
};

}  // namespace

std::unique_ptr<ModemLines> PortModemLines(HANDLE port) {
  return std::make_unique<PortLines>(port);
}

}  // namespace win32

using win32::Finished;

struct SerialDevice::State {
  HANDLE port = INVALID_HANDLE_VALUE;
  SerialKind kind = SerialKind::kSinkOnly;
  bool found_hung_up = false;
  bool comm_port = false;  // the comm API's, not a pipe's or NUL's
  bool have_saved_settings = false;
  DCB saved_settings{};
  COMMTIMEOUTS saved_timeouts{};
  std::unique_ptr<win32::ModemLines> modem;
  // DTR and RTS as last set, for a port that cannot tell.
  bool dtr = true;
  bool rts = true;

  // Reads and writes: the I/O thread's, and the idle wait's.
  std::mutex mutex;
  OVERLAPPED read{};
  bool reading = false;      // a read is under way
  bool read_failed = false;  // the port or the far side has gone
  std::array<std::uint8_t, win32::kReadBufferSize> received{};
  std::size_t received_from = 0;
  std::size_t received_to = 0;
  OVERLAPPED write{};
  bool writing = false;
  bool write_failed = false;
  DWORD write_error = 0;
  std::array<std::uint8_t, win32::kWriteBufferSize> to_send{};

  // The wait for a modem line's change.
  HANDLE stop_modem_waits = nullptr;
  std::atomic<bool> stopping{false};
  std::atomic<bool> modem_waiting{false};

  ~State() {
    for (HANDLE event : {read.hEvent, write.hEvent, stop_modem_waits}) {
      if (event != nullptr) CloseHandle(event);
    }
  }

  // Lock held. A read under way unless the last one's bytes wait to be taken.
  void StartRead() {
    while (!reading && !read_failed && received_from == received_to) {
      received_from = received_to = 0;
      // A COM port's read asks for one byte, for a read that ends on the
      // first is one that waits for no time-out, which Windows and Wine
      // keep alike; the rest that came with it is taken at once after.
      const DWORD asked = comm_port ? 1 : static_cast<DWORD>(received.size());
      if (ReadFile(port, received.data(), asked, nullptr, &read) ||
          GetLastError() == ERROR_IO_PENDING) {
        reading = true;
        TakeRead();
        // A read that ended at once with nothing would be started again and
        // again: the port is looked at again at the next wait instead.
        if (!reading && received_to == 0 && !read_failed) return;
      } else {
        read_failed = true;
      }
    }
  }

  // Lock held. The read under way, if it has ended, with what the port
  // holds beside its byte.
  void TakeRead() {
    DWORD bytes = 0;
    bool failed = false;
    if (!reading || !Finished(port, read, bytes, failed)) return;
    reading = false;
    read_failed = failed;
    received_to = failed ? 0 : bytes;
    DWORD errors = 0;
    COMSTAT status{};
    if (failed || !comm_port || bytes == 0 || !ClearCommError(port, &errors, &status)) return;
    const DWORD more = std::min<DWORD>(status.cbInQue, received.size() - received_to);
    if (more == 0) return;
    if (ReadFile(port, received.data() + received_to, more, nullptr, &read) ||
        GetLastError() == ERROR_IO_PENDING) {
      if (GetOverlappedResult(port, &read, &bytes, TRUE)) received_to += bytes;
    }
  }

  // Lock held. The write under way, if it has ended.
  void TakeWrite() {
    DWORD bytes = 0;
    bool failed = false;
    if (!writing || !Finished(port, write, bytes, failed)) return;
    writing = false;
    if (failed) {
      write_failed = true;
      write_error = GetLastError();
    }
  }
};

namespace win32 {
namespace {

// The open ports by handle, for the idle wait.
struct OpenPorts {
  std::mutex mutex;
  std::map<HANDLE, SerialDevice::State*> by_handle;
};

OpenPorts& TheOpenPorts() {
  static OpenPorts& ports = *new OpenPorts;
  return ports;
}

SerialDevice::State* PortState(HANDLE handle) {
  OpenPorts& ports = TheOpenPorts();
  const std::lock_guard guard(ports.mutex);
  const auto found = ports.by_handle.find(handle);
  return found == ports.by_handle.end() ? nullptr : found->second;
}

}  // namespace

bool IsSerialPort(HANDLE handle) {
  return PortState(handle) != nullptr;
}

void LookAtSerialPort(Watch& watch) {
  SerialDevice::State& state = *PortState(Native(watch.handle));
  const std::lock_guard guard(state.mutex);
  if (state.kind != SerialKind::kSinkOnly) {
    state.TakeRead();
    state.StartRead();
    const bool received = state.received_from < state.received_to;
    watch.readable = watch.read && (received || state.read_failed);
    watch.hung_up = state.read_failed && !received;
  }
  state.TakeWrite();
  watch.writable = watch.write && !state.writing;
}

void AddSerialPortEvents(const Watch& watch, std::vector<HANDLE>& events) {
  SerialDevice::State& state = *PortState(Native(watch.handle));
  if (watch.read && state.kind != SerialKind::kSinkOnly) events.push_back(state.read.hEvent);
  if (watch.write) events.push_back(state.write.hEvent);
}

}  // namespace win32

namespace {

// A COM port as the door needs it: every byte passing unchanged (eight
// bits, no parity, no flow control by characters, nothing replaced or
// dropped), at the speed and with the hardware flow control the BBS set;
// reads and writes with no time-outs (a read ends when the bytes it asks
// for are there).
bool MakeRaw(SerialDevice::State& state) {
  state.saved_settings.DCBlength = sizeof state.saved_settings;
  if (!GetCommState(state.port, &state.saved_settings)) return false;
  GetCommTimeouts(state.port, &state.saved_timeouts);
  state.have_saved_settings = true;
  DCB raw = state.saved_settings;
  raw.fBinary = TRUE;
  raw.fParity = FALSE;
  raw.Parity = NOPARITY;
  raw.ByteSize = 8;
  raw.StopBits = ONESTOPBIT;
  raw.fOutX = FALSE;
  raw.fInX = FALSE;
  raw.fErrorChar = FALSE;
  raw.fNull = FALSE;
  raw.fDsrSensitivity = FALSE;
  raw.fAbortOnError = FALSE;
  SetCommState(state.port, &raw);
  state.dtr = raw.fDtrControl != DTR_CONTROL_DISABLE;
  state.rts = raw.fRtsControl != RTS_CONTROL_DISABLE;
  COMMTIMEOUTS timeouts{};
  SetCommTimeouts(state.port, &timeouts);
  state.comm_port = true;
  return true;
}

}  // namespace

SerialDevice::SerialDevice(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::string SerialDevice::DefaultPath(int port) {
  return "\\\\.\\COM" + std::to_string(port);
}

std::unique_ptr<SerialDevice> SerialDevice::Open(const std::string& path, std::string& reason) {
  reason.clear();
  auto state = std::make_unique<State>();
  state->port = CreateFileW(win32::DeviceName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (state->port == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Nothing at the name is an empty slot, not a fault.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      reason = win32::ErrorText(error);
    }
    return nullptr;
  }
  const DWORD type = GetFileType(state->port);
  if (type == FILE_TYPE_DISK) {
    // Writes at no offset would go over the file's start again and again.
    CloseHandle(state->port);
    reason = "not a device";
    return nullptr;
  }
  state->read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  state->write.hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  state->stop_modem_waits = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (MakeRaw(*state)) {
    state->modem = win32::TestModemLines != nullptr ? win32::TestModemLines(state->port) : nullptr;
    if (!state->modem) state->modem = win32::PortModemLines(state->port);
    DWORD status = 0;
    // A port without modem lines is a null-modem cable to a peer, as a
    // pseudo-terminal is on a POSIX host.
    state->kind = state->modem->Status(status) ? SerialKind::kModem : SerialKind::kPeer;
    bool dtr = false;
    bool rts = false;
    if (state->modem->Outputs(dtr, rts)) {
      state->dtr = dtr;
      state->rts = rts;
    }
  } else if (type == FILE_TYPE_PIPE) {
    state->kind = SerialKind::kPeer;
  }
  {
    const std::lock_guard guard(state->mutex);
    state->StartRead();
    state->found_hung_up = state->kind == SerialKind::kPeer && state->read_failed;
  }
  {
    win32::OpenPorts& ports = win32::TheOpenPorts();
    const std::lock_guard guard(ports.mutex);
    ports.by_handle[state->port] = state.get();
  }
  return std::unique_ptr<SerialDevice>(new SerialDevice(std::move(state)));
}

SerialDevice::~SerialDevice() {
  State& state = *state_;
  {
    win32::OpenPorts& ports = win32::TheOpenPorts();
    const std::lock_guard guard(ports.mutex);
    ports.by_handle.erase(state.port);
  }
  // The last bytes leave before the port is given back, as a POSIX
  // terminal's close lets its output drain.
  if (state.writing) WaitForSingleObject(state.write.hEvent, win32::kLastWriteMs);
  CancelIoEx(state.port, nullptr);
  DWORD bytes = 0;
  if (state.reading) GetOverlappedResult(state.port, &state.read, &bytes, TRUE);
  if (state.writing) GetOverlappedResult(state.port, &state.write, &bytes, TRUE);
  state.modem.reset();
  if (state.have_saved_settings) {
    SetCommState(state.port, &state.saved_settings);
    SetCommTimeouts(state.port, &state.saved_timeouts);
  }
  CloseHandle(state.port);
}

SerialKind SerialDevice::Kind() const {
  return state_->kind;
}

Handle SerialDevice::handle() const {
  return win32::FromNative(state_->port);
}

bool SerialDevice::FoundHungUp() const {
  return state_->found_hung_up;
}

int SerialDevice::Receive(std::span<std::uint8_t> bytes, std::size_t& got) {
  got = 0;
  State& state = *state_;
  const std::lock_guard guard(state.mutex);
  if (state.kind == SerialKind::kSinkOnly) return kWouldBlock;
  state.TakeRead();
  if (state.received_from < state.received_to) {
    got = std::min(bytes.size(), state.received_to - state.received_from);
    std::copy_n(state.received.begin() + static_cast<long>(state.received_from), got,
                bytes.begin());
    state.received_from += got;
    state.StartRead();
    return dos::kOk;
  }
  state.StartRead();
  // The port failed, or the far side of a pipe has closed: nobody is there.
  return state.read_failed ? dos::kOk : kWouldBlock;
}

int SerialDevice::Send(std::span<const std::uint8_t> bytes, std::size_t& sent) {
  sent = 0;
  State& state = *state_;
  const std::lock_guard guard(state.mutex);
  state.TakeWrite();
  if (state.write_failed) return win32::ErrorFromWin32(state.write_error, dos::kDiskWriteError);
  if (state.writing) return kWouldBlock;
  const std::size_t length = std::min(bytes.size(), state.to_send.size());
  if (length == 0) return dos::kOk;
  std::copy_n(bytes.begin(), length, state.to_send.begin());
  // The bytes are the port's from here; the event tells when they have left.
  if (!WriteFile(state.port, state.to_send.data(), static_cast<DWORD>(length), nullptr,
                 &state.write) &&
      GetLastError() != ERROR_IO_PENDING) {
    return win32::ErrorFromWin32(GetLastError(), dos::kDiskWriteError);
  }
  state.writing = true;
  state.TakeWrite();
  sent = length;
  return dos::kOk;
}

ModemLines SerialDevice::Inputs() const {
  DWORD status = 0;
  if (state_->kind != SerialKind::kModem || !state_->modem->Status(status)) return {};
  return {.cts = (status & MS_CTS_ON) != 0,
          .dsr = (status & MS_DSR_ON) != 0,
          .ri = (status & MS_RING_ON) != 0,
          .dcd = (status & MS_RLSD_ON) != 0};
}

bool SerialDevice::Outputs(bool& dtr, bool& rts) const {
  if (state_->kind != SerialKind::kModem) return false;
  if (!state_->modem->Outputs(dtr, rts)) {
    dtr = state_->dtr;
    rts = state_->rts;
  }
  return true;
}

void SerialDevice::SetOutputs(bool dtr, bool rts) {
  State& state = *state_;
  if (state.kind != SerialKind::kModem) return;
  bool dtr_now = state.dtr;
  bool rts_now = state.rts;
  Outputs(dtr_now, rts_now);
  if (dtr != dtr_now) state.modem->Escape(dtr ? SETDTR : CLRDTR);
  if (rts != rts_now) state.modem->Escape(rts ? SETRTS : CLRRTS);
  state.dtr = dtr;
  state.rts = rts;
}

void SerialDevice::WaitForModemChange() {
  State& state = *state_;
  state.modem_waiting = true;
  if (!state.stopping && !state.modem->WaitForChange(state.stop_modem_waits)) {
    WaitForSingleObject(state.stop_modem_waits, win32::kModemPollMs);
  }
  state.modem_waiting = false;
}

void SerialDevice::StopModemWaits() {
  State& state = *state_;
  state.stopping = true;
  SetEvent(state.stop_modem_waits);
  while (state.modem_waiting) ::Sleep(1);
}

}  // namespace host
