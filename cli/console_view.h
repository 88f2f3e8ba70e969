// SPDX-License-Identifier: MIT
#pragma once
// What the console shows. The console window keeps the dialog's state and
// hands a view what a reader of the dialog would notice (a new message, a
// box that changed, the progress, a warning box), together with the front
// end's own facts and verdict. One view per output form: plain lines
// (plain_view), the JSON events (event_view) and the window-operation
// stream (ops_view).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli_text.h"
#include "ports/window_ops.h"

namespace tavix::cli {

// A unit as the commands describe it: what the dialog's boxes showed after
// its identification, and where it was found.
struct UnitFacts {
  std::string path;
  std::string serial;
  std::string softwareVersion;
  std::string bootloaderVersion;
  std::string status;  // the Device Status box, in English
  std::uint16_t productId = 0;
  bool inUse = false;  // held by another program: nothing was asked of it
  Text statusText;     // the Device Status box as the engine gave it
};

// The firmware file the upgrade works with, as its header says.
struct FileFacts {
  std::string path;
  std::string form;         // "Header64" or "Header128"
  std::string upgradeMode;  // "F", "A" or empty
  std::string version;      // the Software Version of File box
  std::uint64_t fileLength = 0;
  std::vector<std::pair<std::string, std::uint64_t>> sizes;  // image name, size in bytes
};

enum class Verbosity { Quiet, Normal, Verbose };

class ConsoleView {
 public:
  virtual ~ConsoleView() = default;

  // A command begins (`list`, `identify`, `upgrade`).
  virtual void Start(std::string_view command) { (void)command; }
  // Every window operation, as one object of the operation stream.
  virtual void Operation(const nlohmann::ordered_json& op) { (void)op; }

  // What changed in the dialog. Texts come as the engine gave them (bytes of
  // the unit included); each view renders them in its language (the plain
  // view in the user's, the JSON in English) and makes them fit its output.
  virtual void Message(const Text& message) { (void)message; }
  virtual void Box(Field box, const Text& text) { (void)box, (void)text; }
  virtual void LastStatus(const Text& text) { (void)text; }
  virtual void Warning(const Text& text) { (void)text; }
  // `percent` as the percent box shows it; `block` counts from 1.
  virtual void Progress(int percent, int block, int blocks) { (void)percent, (void)block, (void)blocks; }

  // The front end's own facts and lines.
  virtual void Unit(const UnitFacts& unit) { (void)unit; }
  virtual void File(const FileFacts& file) { (void)file; }
  virtual void Note(const Words& text) { (void)text; }
  // The last word: success or failure, the sentence that says so (the
  // Last Status sentence when the run reached it) and the exit code.
  virtual void Result(bool success, const Words& sentence, int exitCode) {
    (void)success, (void)sentence, (void)exitCode;
  }
};

}  // namespace tavix::cli
