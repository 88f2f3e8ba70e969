#pragma once
// Bytes from the unit or a file made fit for a terminal.
#include <string>
#include <string_view>

namespace tavix::cli {

// Valid UTF-8 and printable: anything else (control characters but line
// feed and tab, broken sequences) as \xHH.
std::string TerminalText(std::string_view bytes);

// The unit's boxes come padded with blanks ("      NA       "): the text
// without them.
std::string WithoutBlanks(std::string_view text);

}  // namespace tavix::cli
