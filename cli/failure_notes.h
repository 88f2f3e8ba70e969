#pragma once
// The command line's own words for how a command ended: the engine's last
// message is the unit's instruction as the dialog shows it; the note says
// in command-line terms what went wrong and what to do.
#include <string>

namespace tavix::cli {

// What the engine's message `engineMessage` means for a command-line user,
// or empty when the message is none the engine ends a run with.
std::string NoteForMessage(const std::string& engineMessage);

}  // namespace tavix::cli
