#pragma once
// Text between the program's UTF-8 and Windows' UTF-16, and GetLastError's numbers in words.

#include <string>

namespace wintext {

// UTF-8 to UTF-16 and back; what is not valid becomes U+FFFD.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

// The system's text for a GetLastError number, in UTF-8 and the user's language, without the
// closing full stop and line break ("The system cannot find the file specified"); "error N"
// when the system has none.
std::string SystemErrorText(unsigned long error);

}  // namespace wintext
