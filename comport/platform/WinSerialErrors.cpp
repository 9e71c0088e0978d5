// GetLastError's numbers sorted into the kinds the port tells apart, in one place; the reason an
// open failed carries the system's own words besides.

// <windows.h> names its line-settings record DCB, as the port does; here it goes by another name.
#define DCB WinDCB
#include <windows.h>
#undef DCB

#include "base/WinText.h"
#include "comport/OpenReason.h"
#include "comport/platform/SerialDevice.h"

const int kNoMemoryError = ERROR_NOT_ENOUGH_MEMORY;
const int kNoThreadError = ERROR_MAX_THRDS_REACHED;
const int kNoDeviceError = ERROR_DEV_NOT_EXIST;

SerialErrorKind TranslateErrno(int err) {
  switch (static_cast<DWORD>(err)) {
    case ERROR_SUCCESS:
      return SerialErrorKind::None;
    case ERROR_IO_PENDING:
    case ERROR_IO_INCOMPLETE:
      return SerialErrorKind::NoData;
    case ERROR_OPERATION_ABORTED:
      return SerialErrorKind::Interrupted;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return SerialErrorKind::NoDevice;
    case ERROR_ACCESS_DENIED:  // a port another program has open
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return SerialErrorKind::Busy;
    case ERROR_GEN_FAILURE:  // an adapter pulled out while open
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_BAD_COMMAND:
    case ERROR_INVALID_HANDLE:
    case ERROR_BROKEN_PIPE:
      return SerialErrorKind::Gone;
    case ERROR_INVALID_FUNCTION:  // a file or a device that is no port
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_DIRECTORY:
      return SerialErrorKind::NotSerial;
    default:
      return SerialErrorKind::Other;
  }
}

TOpenReason OpenReasonOf(int err) {
  using TCode = TOpenReason::TCode;
  TOpenReason r;
  r.error = err;
  switch (TranslateErrno(err)) {
    case SerialErrorKind::None:
      r.code = TCode::None;
      return r;
    case SerialErrorKind::NoDevice:
      r.code = TCode::NoDevice;
      break;
    case SerialErrorKind::Busy:
    case SerialErrorKind::NoData:
      r.code = TCode::InUse;
      break;
    case SerialErrorKind::Gone:
      r.code = TCode::NotResponding;
      break;
    case SerialErrorKind::NotSerial:
      r.code = TCode::NotSerial;
      break;
    case SerialErrorKind::Access:
    case SerialErrorKind::Interrupted:
    case SerialErrorKind::Other:
      r.code = TCode::System;
      break;
  }
  r.errorText = wintext::SystemErrorText(static_cast<DWORD>(err));
  return r;
}
