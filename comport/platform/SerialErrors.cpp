/*
 * Sorts errno values into a few kinds and turns them into the reason an open failed. OpenReasonOf
 * classifies through TranslateErrno, so moving a number to another kind there changes the reported
 * code too. Neither keeps state or reads errno itself.
 */
#include <cerrno>
#include <cstring>

#include "comport/OpenReason.h"
#include "comport/platform/SerialDevice.h"

SerialErrorKind TranslateErrno(int err) {
  switch (err) {
    case 0:
      return SerialErrorKind::None;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names share one value, a second case label for it would not compile.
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

TOpenReason OpenReasonOf(int err) {
  using TCode = TOpenReason::TCode;
  TOpenReason r;
  // Kept whatever the code: EBUSY gives InUse with EBUSY still beside it.
  r.error = err;
  switch (TranslateErrno(err)) {
    case SerialErrorKind::None:
      r.code = TCode::None;
      return r;
    case SerialErrorKind::NoDevice:
      r.code = TCode::NoDevice;
      return r;
    case SerialErrorKind::Busy:
    case SerialErrorKind::NoData:  // the exclusive lock is held by someone else
      r.code = TCode::InUse;
      return r;
    case SerialErrorKind::Access:
      r.code = TCode::Access;
      return r;
    case SerialErrorKind::Gone:
      r.code = TCode::NotResponding;
      return r;
    case SerialErrorKind::NotSerial:
      r.code = TCode::NotSerial;
      return r;
    case SerialErrorKind::Interrupted:
    case SerialErrorKind::Other:
      break;
  }
  // Kinds without a code of their own end here, EINTR or ENOMEM for instance, so the system's
  // wording is added.
  r.code = TCode::System;
  r.errorText = std::strerror(err);
  return r;
}
