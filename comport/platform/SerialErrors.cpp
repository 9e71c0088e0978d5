#include <cerrno>
#include <cstring>

#include "comport/platform/SerialDevice.h"

SerialErrorKind TranslateErrno(int err) {
  switch (err) {
    case 0:
      return SerialErrorKind::None;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return SerialErrorKind::NoData;
    case EINTR:
      return SerialErrorKind::Interrupted;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return SerialErrorKind::NoDevice;
    case EBUSY:
      return SerialErrorKind::Busy;
    case EACCES:
    case EPERM:
    case EROFS:
      return SerialErrorKind::Access;
    case EIO:
    case EPIPE:
    case EBADF:
    case ESHUTDOWN:
      return SerialErrorKind::Gone;
    case ENOTTY:
    case EINVAL:
    case EISDIR:
      return SerialErrorKind::NotSerial;
    default:
      return SerialErrorKind::Other;
  }
}

std::string DescribeOpenError(int err) {
  switch (TranslateErrno(err)) {
    case SerialErrorKind::None:
      return {};
    case SerialErrorKind::NoDevice:
      return "no such device";
    case SerialErrorKind::Busy:
    case SerialErrorKind::NoData:  // the exclusive lock is held by someone else
      return "in use by another program";
    case SerialErrorKind::Access:
      return "permission denied: add the user to the dialout group";
    case SerialErrorKind::Gone:
      return "the device does not respond (input/output error)";
    case SerialErrorKind::NotSerial:
      return "not a serial device";
    case SerialErrorKind::Interrupted:
    case SerialErrorKind::Other:
      break;
  }
  return std::strerror(err);
}
