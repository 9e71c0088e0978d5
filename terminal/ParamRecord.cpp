// Reading "Param.dat" without Qt (see ParamRecord.h).

#include "terminal/ParamRecord.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace paramrecord {

TPortParametrs Defaults() {
  TPortParametrs p{};
  p.Speed = TBaudRate::br19200;
  p.Parity = TParity::ptNONE;
  p.StopBits = TStopbits::sb1BITS;
  p.Name = 1;
  p.NetNum = 0;
  return p;
}

ReadStatus Read(const std::string& path, TPortParametrs* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return ReadStatus::Failed;
  };
  // O_NONBLOCK: a FIFO of that name does not hang the program; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) {
      if (error) *error = path + ": " + std::strerror(err);
      return ReadStatus::Missing;
    }
    return fail(std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  }
  TPortParametrs p{};
  auto* dst = reinterpret_cast<unsigned char*>(&p);
  size_t done = 0;
  while (done < sizeof p) {
    const ssize_t n = ::read(fd, dst + done, sizeof p - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      if (n < 0) return fail(std::strerror(err));
      return fail("read beyond end of file (" + std::to_string(done) + " of " +
                  std::to_string(sizeof p) + " bytes)");
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  *out = p;
  return ReadStatus::Ok;
}

}  // namespace paramrecord
