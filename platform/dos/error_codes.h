// The DOS and run-time library error numbers: what every DOS service gives
// back, and what the host seam (platform/host/host.h) gives back too, so
// that a host maps its own errors once, where it makes them.
#pragma once

namespace dos {

// Error numbers: the classic DOS and run-time library codes.
enum ErrorCode : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidDrive = 15,
  kLockViolation = 33,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotAssigned = 102,
  kFileNotOpen = 103,
  kFileNotOpenForInput = 104,
  kFileNotOpenForOutput = 105,
  kInvalidNumericFormat = 106,
  kHeapOverflow = 203,
  kInvalidPointer = 204,
  kInternalError = 217,  // an exception that nothing caught
};

}  // namespace dos
