// SPDX-License-Identifier: MIT
#include "cli/ops_view.h"

#include "cli/event_view.h"

namespace tavix::cli {

void OpsView::Operation(const nlohmann::ordered_json& op) { EmitJsonLine(out_, op); }

void OpsView::Result(bool success, const Words&, int) {
  EmitJsonLine(out_, {{"result", success ? "success" : "failure"}});
}

}  // namespace tavix::cli
