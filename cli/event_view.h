// SPDX-License-Identifier: MIT
#pragma once
// The JSON interface (`--json`, schema 1): one object per line, each with an
// "event" key; docs/json.md describes every event. Its texts are English
// under every locale, so that scripts never depend on a language. The first line is
// "start", the last "result".
#include <cstdio>

#include "cli/console_view.h"

namespace tavix::cli {

inline constexpr int kJsonSchema = 1;

class EventView final : public ConsoleView {
 public:
  explicit EventView(std::FILE* out) : out_(out) {}

  void Start(std::string_view command) override;
  void Message(const Text& message) override;
  void LastStatus(const Text& text) override;
  void Warning(const Text& text) override;
  void Progress(int percent, int block, int blocks) override;
  void Unit(const UnitFacts& unit) override;
  void File(const FileFacts& file) override;
  void Result(bool success, const Words& sentence, int exitCode) override;

 private:
  void Emit(const nlohmann::ordered_json& event);
  std::FILE* out_;
};

// A unit as the "unit" event and `list --json` give it.
nlohmann::ordered_json UnitJson(const UnitFacts& unit);

// One JSON line, complete and flushed: a reader (or a pipe) sees it at once,
// and an interrupted run loses nothing already reported. Bytes that are not
// UTF-8 become U+FFFD.
void EmitJsonLine(std::FILE* out, const nlohmann::ordered_json& object);

}  // namespace tavix::cli
