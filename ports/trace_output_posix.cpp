// SPDX-License-Identifier: MIT
#include <syslog.h>

#include "ports/trace_output.h"

namespace tavix {

// Syslog at debug priority: the closest thing Linux has to a debugger's
// output stream.
void WriteSystemTrace(std::string_view line) {
  syslog(LOG_DEBUG, "%.*s", static_cast<int>(line.size()), line.data());
}

}  // namespace tavix
