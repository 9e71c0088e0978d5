#pragma once
// Text for a person's terminal: what a device or a file gave, with nothing in it that a terminal
// would act on.

#include <string>
#include <string_view>

namespace cli {

// text with its control characters written out, so that it stays on one line and no escape
// sequence reaches the terminal: C0 controls and DEL as \xNN; C1 controls, line and paragraph
// separators and the marks that reorder text (bidirectional controls) as \uNNNN; bytes that are
// not UTF-8 as \xNN of each byte. Everything else passes as it is.
std::string Printable(std::string_view text);

}  // namespace cli
