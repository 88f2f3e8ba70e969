// SPDX-License-Identifier: MIT
#include "cli/event_view.h"

#include "cli/output_check.h"

namespace tavix::cli {

using json = nlohmann::ordered_json;

void EmitJsonLine(std::FILE* out, const json& object) {
  // An indent of -1 keeps the object on one line, and line breaks inside strings come out escaped.
  // The replace handler matters because texts may hold raw bytes of the unit: the default handler
  // would throw on invalid UTF-8.
  const std::string line = object.dump(-1, ' ', false, json::error_handler_t::replace);
  std::fputs(line.c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
  // Buffered output may fail only when flushed, so the check comes after the flush.
  CheckOutput(out);
}

json UnitJson(const UnitFacts& unit) {
  // Carries no "event" key, so the same object serves `list --json` as it is.
  return {{"path", unit.path},
          {"serial", unit.serial},
          {"softwareVersion", unit.softwareVersion},
          {"bootloaderVersion", unit.bootloaderVersion},
          {"status", unit.status},
          {"productId", unit.productId},
          {"inUse", unit.inUse}};
}

void EventView::Emit(const json& event) { EmitJsonLine(out_, event); }

void EventView::Start(std::string_view command) {
  Emit({{"event", "start"},
        {"schema", kJsonSchema},
        {"program", "tavix-upgrade-cli"},
        {"version", TAVIX_VERSION},
        {"command", command}});
}

void EventView::Message(const Text& message) { Emit({{"event", "message"}, {"text", EnglishText(message)}}); }

void EventView::LastStatus(const Text& text) { Emit({{"event", "status"}, {"text", EnglishText(text)}}); }

void EventView::Warning(const Text& text) { Emit({{"event", "warning"}, {"text", EnglishText(text)}}); }

void EventView::Progress(int percent, int block, int blocks) {
  Emit({{"event", "progress"}, {"percent", percent}, {"block", block}, {"blocks", blocks}});
}

void EventView::Unit(const UnitFacts& unit) {
  json event{{"event", "unit"}};
  // The ordered JSON type keeps insertion order, so "event" stays the first key and the unit's
  // keys follow it.
  event.update(UnitJson(unit));
  Emit(event);
}

void EventView::File(const FileFacts& file) {
  // Starts as an explicit object: a default JSON value is null, and a file without sizes would
  // then print null instead of {}.
  json sizes = json::object();
  for (const auto& [image, size] : file.sizes) sizes[image] = size;
  Emit({{"event", "file"},
        {"path", file.path},
        {"form", file.form},
        {"upgradeMode", file.upgradeMode},
        {"version", file.version},
        {"fileLength", file.fileLength},
        {"sizes", sizes}});
}

void EventView::Result(bool success, const Words& sentence, int exitCode) {
  Emit({{"event", "result"},
        {"result", success ? "success" : "failure"},
        {"sentence", English(sentence)},
        {"exitCode", exitCode}});
}

}  // namespace tavix::cli
