// The Win32 parts under Wine: GetLastError's numbers sorted and worded, COM names, a port that
// is not there or not a port, and the file writer's Windows branch.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/AtomicFile.h"
#include "base/SmallFile.h"
#include "base/WinText.h"
#include "comport/OpenReason.h"
#include "comport/platform/WinSerialDevice.h"
#include "comport/ports/PortNames.h"

namespace {

namespace fs = std::filesystem;
using TCode = TOpenReason::TCode;

// GetLastError's numbers (winerror.h).
constexpr int kInvalidFunction = 1, kFileNotFound = 2, kAccessDenied = 5, kNotEnoughMemory = 8,
              kGenFailure = 31, kSharingViolation = 32, kNotSupported = 50,
              kDeviceNotConnected = 1167;

// A folder of its own under the system's temporary folder, removed afterwards.
struct Folder {
  // A random number in the name keeps test runs that overlap from sharing a folder.
  Folder() {
    std::random_device random;
    path = fs::temp_directory_path() / ("quillet-win-" + std::to_string(random()));
    fs::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    // Windows will not delete a read-only file, so the one RefusesBeforeAnyWork makes gets its
    // write permission back first. In the other tests there is no such file, and the failure just
    // lands in ec; these overloads do not throw filesystem errors, which must not leave a
    // destructor.
    fs::permissions(path / "locked", fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  std::string File(const char* name) const { return (path / name).string(); }
  fs::path path;
};

std::string Contents(const std::string& path) {
  std::string text;
  int err = 0;
  // The limit is 1 << 20, 1048576 bytes. EXPECT does not end the test, so after a failed read the
  // caller goes on with whatever text holds.
  EXPECT_EQ(files::ReadSmallFile(path, 1 << 20, &text, &err), files::ReadStatus::Read) << err;
  return text;
}

TEST(WinSerialErrors, EachFailureIsSortedAndKeepsTheSystemsWords) {
  struct Case {
    int error;
    TCode code;
  };
  const Case cases[] = {
      {kFileNotFound, TCode::NoDevice},
      {kAccessDenied, TCode::InUse},
      {kSharingViolation, TCode::InUse},
      {kGenFailure, TCode::NotResponding},
      {kDeviceNotConnected, TCode::NotResponding},
      {kInvalidFunction, TCode::NotSerial},
      {kNotEnoughMemory, TCode::System},
  };
  for (const Case& c : cases) {
    // Puts the error number into each failure message, since all cases share the same checks.
    SCOPED_TRACE(c.error);
    const TOpenReason r = OpenReasonOf(c.error);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.errorText, wintext::SystemErrorText(static_cast<unsigned long>(c.error)));
    // ASSERT, because back() below is undefined on an empty string.
    ASSERT_FALSE(r.errorText.empty());
    // One line, without the full stop the system ends its sentences with.
    EXPECT_EQ(r.errorText.find_first_of("\r\n"), std::string::npos) << r.errorText;
    EXPECT_NE(r.errorText.back(), '.') << r.errorText;
  }
  // Zero means no failure, so it gets neither a reason nor a text.
  EXPECT_EQ(OpenReasonOf(0).code, TCode::None);
  EXPECT_TRUE(OpenReasonOf(0).errorText.empty());
}

// The byte 0xFF never occurs in UTF-8, so it becomes U+FFFD (EF BF BD) and its neighbours survive.
// The literals are split there because "b" would otherwise be read as another hex digit of the
// escape.
TEST(WinText, Utf8AndUtf16RoundTrip) {
  // The last text begins with a four-byte UTF-8 character, which needs a surrogate pair in UTF-16.
  for (const std::string text : {"", "COM5", "Весы на линии", "\xF0\x9F\x93\x8F ok"}) {
    EXPECT_EQ(wintext::Narrow(wintext::Widen(text)), text);
  }
  // A round trip alone would also pass if both directions were wrong in the same way; this checks
  // one of them against a wide literal.
  EXPECT_EQ(wintext::Widen("Весы"), L"Весы");
  // An invalid byte does not stop the rest.
  EXPECT_EQ(wintext::Narrow(wintext::Widen("a\xFF"
                                           "b")),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(WinPortNames, ComNamesAreDevicePathsUnlessOverridden) {
  EXPECT_EQ(portnames::ComDevicePath(5), "\\\\.\\COM5");
  EXPECT_EQ(portnames::ComDevicePath(256), "\\\\.\\COM256");
  EXPECT_EQ(portnames::ComDevicePath(0), "");
  EXPECT_FALSE(portnames::ComOverridden(7));
  // The override appears after port 7 was already asked about, so the variable has to be looked up
  // at each call, not remembered.
  ASSERT_EQ(_putenv_s("QUILLET_COM7", "\\\\.\\COM9"), 0);
  EXPECT_EQ(portnames::ComDevicePath(7), "\\\\.\\COM9");
  EXPECT_TRUE(portnames::ComOverridden(7));
  EXPECT_EQ(portnames::ComOverrides().count(7), 1u);
  bool listed = false;
  for (const auto& p : portnames::ListComPorts()) listed = listed || p.number == 7;
  EXPECT_TRUE(listed) << "an overridden port is listed";
  // On Windows an empty value removes the variable, so later tests in this process do not see the
  // override.
  ASSERT_EQ(_putenv_s("QUILLET_COM7", ""), 0);
  EXPECT_EQ(portnames::ComDevicePath(7), "\\\\.\\COM7");
}

TEST(WinSerialDevice, AMissingPortAndAFileAreToldApart) {
  WinSerialDevice device;
  EXPECT_EQ(OpenReasonOf(device.Open("\\\\.\\COM231")).code, TCode::NoDevice);
  EXPECT_EQ(device.Open(""), kFileNotFound);
  // A port that never opened does not count as lost.
  EXPECT_TRUE(device.Lost() == false);

  Folder folder;
  const std::string file = folder.File("not-a-port");
  // The temporary stream closes at the end of the statement, so the byte is on disk and no handle
  // is left when the device tries the file.
  std::ofstream(file) << "x";
  const int err = device.Open(file);
  ASSERT_NE(err, 0) << "a file opened as a port";
  EXPECT_EQ(OpenReasonOf(err).code, TCode::NotSerial)
      << err << " " << wintext::SystemErrorText(err);
  // The failed open must not have truncated the file or written to it.
  EXPECT_EQ(Contents(file), "x");
  // Nothing stays open: the file can be removed at once.
  EXPECT_TRUE(fs::remove(file));
  (void)kNotSupported;
}

TEST(WinFileWriter, WritesAsideAndReplacesWhole) {
  Folder folder;
  const std::string path = folder.File("check.xml");
  // The first text meets no file, the second a shorter one, and "3" replaces 29 characters, so a
  // leftover tail of the old text would show.
  for (const std::string text : {"first", "second, longer than the first", "3"}) {
    files::TAtomicFile f(path);
    ASSERT_TRUE(f.Open()) << f.Error();
    ASSERT_TRUE(f.Write(text)) << f.Error();
    // Until the commit the old file (or none) is what is there.
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_EQ(Contents(path), text);
  }
  {
    // Leaving this block destroys the writer without a commit, before the file is read again.
    files::TAtomicFile f(path);
    ASSERT_TRUE(f.Open());
    ASSERT_TRUE(f.Write("never committed"));
  }
  EXPECT_EQ(Contents(path), "3");
  // No temporary file is left behind, committed or not.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
  EXPECT_EQ(files::ReplaceFile(path, "Весы"), 0);
  EXPECT_EQ(Contents(path), "Весы");
}

TEST(WinFileWriter, RefusesBeforeAnyWork) {
  Folder folder;
  const std::string locked = folder.File("locked");
  std::ofstream(locked) << "kept";
  // On Windows this sets the read-only attribute.
  fs::permissions(locked, fs::perms::owner_write, fs::perm_options::remove);
  struct Case {
    std::string path;
    int error;
  };
  // The expected numbers are errno values, not GetLastError's. A trailing backslash names a folder
  // even where none exists, hence EISDIR for "sub\".
  const Case cases[] = {
      {folder.path.string(), EISDIR},
      {folder.File("sub") + "\\", EISDIR},
      {folder.File("missing\\file.xml"), ENOENT},
      {locked, EACCES},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The check made in advance and the real Open must give the same number for the same path.
    EXPECT_EQ(files::CheckWritable(c.path), c.error);
    files::TAtomicFile f(c.path);
    EXPECT_FALSE(f.Open());
    EXPECT_EQ(f.ErrorNumber(), c.error);
    EXPECT_FALSE(f.Error().empty());
  }
  EXPECT_EQ(Contents(locked), "kept");
  std::string text;
  int err = 0;
  // An absent file has a status of its own; a folder is a failure with its number in err.
  EXPECT_EQ(files::ReadSmallFile(folder.File("none"), 10, &text, &err), files::ReadStatus::Missing);
  EXPECT_EQ(files::ReadSmallFile(folder.path.string(), 10, &text, &err), files::ReadStatus::Failed);
  EXPECT_EQ(err, EISDIR);
}

}  // namespace
