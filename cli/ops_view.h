// SPDX-License-Identifier: MIT
#pragma once
// `--json-ops`: every window operation as one JSON object per line, then
// {"result":"success"} or {"result":"failure"}. A diagnostic for tests of
// the engine's behaviour; its form follows the window operations and may
// change with them (the stable interface is --json).
#include <cstdio>

#include "cli/console_view.h"

namespace tavix::cli {

class OpsView final : public ConsoleView {
 public:
  explicit OpsView(std::FILE* out) : out_(out) {}
  void Operation(const nlohmann::ordered_json& op) override;
  void Result(bool success, const Words& sentence, int exitCode) override;

 private:
  std::FILE* out_;
};

}  // namespace tavix::cli
