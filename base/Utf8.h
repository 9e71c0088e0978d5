#pragma once
// Text from outside bytes (a process's name, a device's strings) made valid UTF-8 where it is
// read, so that every window, the command line and its JSON get text they can show.

#include <string>
#include <string_view>

namespace utf8 {

// `bytes` with every ill-formed sequence replaced by U+FFFD (one for each maximal part of a
// sequence, as the Unicode standard recommends). With cutAtEnd, a sequence that is sound but
// incomplete at the very end (text cut at a byte count, as the kernel cuts process names) is
// dropped instead.
std::string Valid(std::string_view bytes, bool cutAtEnd = false);

// The length of the well-formed sequence that begins bytes[at] (1 to 4), 0 when none does.
size_t SequenceAt(std::string_view bytes, size_t at);
// The code point of the well-formed sequence of `length` bytes at bytes[at].
char32_t CodePointAt(std::string_view bytes, size_t at, size_t length);

}  // namespace utf8
