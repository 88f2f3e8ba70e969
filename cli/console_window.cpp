#include "cli/console_window.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/interrupt_watch.h"
#include "upgrade/upgrade_result.h"

namespace tavix::cli {
namespace {

using json = nlohmann::ordered_json;

const char* FieldLabel(Field box) {
  switch (box) {
    case Field::DeviceStatus:
      return "Device Status";
    case Field::DeviceSerialNo:
      return "Device Serial No";
    case Field::BootloaderVersion:
      return "Bootloader Version";
    case Field::DeviceSoftwareVersion:
      return "Device Software Version";
    case Field::FileSoftwareVersion:
      return "Software Version of File";
    case Field::UpgradeMode:
      return "Upgrade Mode";
  }
  return "";
}

json ControlJson(Control control) {
  if (control == Control::PathEdit) return "PathEdit";
  return static_cast<int>(control);
}

const char* FocusName(FocusTarget target) {
  switch (target) {
    case FocusTarget::BrowseFile:
      return "BrowseFile";
    case FocusTarget::Upgrade:
      return "Upgrade";
    case FocusTarget::DeviceStatus:
      return "DeviceStatus";
    case FocusTarget::LastStatus:
      return "LastStatus";
    case FocusTarget::PercentEdit:
      return "PercentEdit";
  }
  return "";
}

json Op(const char* name) { return json{{"op", name}}; }

// Length of the UTF-8 sequence that starts `bytes` at `i`, or 0 when none
// does (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t Utf8Length(std::string_view bytes, std::size_t i, std::uint32_t& codePoint) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(i);
  std::size_t length;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (at(i + k) & 0x3F);
  }
  if ((length == 3 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF))) ||
      (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)))
    return 0;
  return length;
}

}  // namespace

std::string TerminalText(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t codePoint = 0;
    const std::size_t length = Utf8Length(bytes, i, codePoint);
    const bool control = codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint < 0xA0);
    if (length == 0 || (control && codePoint != '\n' && codePoint != '\t')) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(bytes[i]));
      text += escaped;
      ++i;
      continue;
    }
    text.append(bytes.substr(i, length));
    i += length;
  }
  return text;
}

ConsoleWindow::ConsoleWindow(ConsoleFormat format, std::FILE* out, bool terminal)
    : format_(format), out_(out), terminal_(terminal) {}

bool ConsoleWindow::IsEnabled(Control control) const { return enabled_.at(control); }

void ConsoleWindow::Emit(const std::string& jsonLine) {
  std::fputs(jsonLine.c_str(), out_);
  std::fputc('\n', out_);
  // Each line is complete on its own: a reader (or a pipe) sees it at once,
  // and an interrupted run loses nothing already reported.
  std::fflush(out_);
}

void ConsoleWindow::EndProgressLine() {
  if (!progressLineOpen_) return;
  std::fputc('\n', out_);
  progressLineOpen_ = false;
}

void ConsoleWindow::Line(std::string_view text) {
  EndProgressLine();
  const std::string shown = TerminalText(text);
  std::fputs(shown.c_str(), out_);
  if (shown.empty() || shown.back() != '\n') std::fputc('\n', out_);
  std::fflush(out_);
}

void ConsoleWindow::DrawProgress() {
  constexpr int kWidth = 40;
  const int range = std::max(progressRange_, 1);
  const int filled = std::clamp(progressPos_, 0, range) * kWidth / range;
  std::string bar = "\r[" + std::string(filled, '#') + std::string(kWidth - filled, '-') + "] ";
  bar += TerminalText(percentText_);
  bar += "   ";  // covers the rest of a longer text drawn before
  std::fputs(bar.c_str(), out_);
  std::fflush(out_);
  progressLineOpen_ = true;
}

void ConsoleWindow::PrintDevices(const DeviceLists& lists) {
  if (Json()) {
    json devices = json::array();
    for (std::size_t i = 0; i < lists.paths.size(); ++i) {
      devices.push_back({{"path", lists.paths[i]},
                         {"name", i < lists.names.size() ? lists.names[i] : std::string()},
                         {"chosen", static_cast<int>(i) == lists.selection}});
    }
    Emit(json{{"devices", devices}}.dump(-1, ' ', false, json::error_handler_t::replace));
    return;
  }
  Line("Units found: " + std::to_string(lists.paths.size()));
  for (std::size_t i = 0; i < lists.paths.size(); ++i) {
    std::string entry = static_cast<int>(i) == lists.selection ? "* " : "  ";
    entry += lists.paths[i];
    if (i < lists.names.size()) entry += " (" + lists.names[i] + ")";
    Line(entry);
  }
}

void ConsoleWindow::PrintNote(std::string_view text) {
  if (!Json()) Line(text);
}

void ConsoleWindow::PrintResult(bool success) {
  if (Json()) {
    Emit(json{{"result", success ? "success" : "failure"}}.dump());
    return;
  }
  EndProgressLine();
  std::fflush(out_);
}

// In JSON every operation is one object; the plain output shows what a user
// reads in the dialog: each new message, the boxes with their labels, the
// progress and the result sentence.

void ConsoleWindow::ShowMessage(std::string_view text) {
  const bool changed = text != message_;
  message_ = text;
  if (Json()) {
    Emit(json{{"op", "ShowMessage"}, {"text", text}}.dump(-1, ' ', false, json::error_handler_t::replace));
  } else if (changed && text.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    // A blank message only clears the area: nothing to read.
    Line(text);
  }
}

void ConsoleWindow::ShowLastStatus(std::string_view text) {
  lastStatus_ = text;
  if (Json()) {
    Emit(json{{"op", "ShowLastStatus"}, {"text", text}}.dump(-1, ' ', false, json::error_handler_t::replace));
  } else {
    Line("Last Status: " + std::string(text));
  }
}

void ConsoleWindow::SetFieldText(Field box, std::string_view text) {
  std::string& shown = fields_[box];
  const bool changed = text != shown;
  shown = text;
  if (Json()) {
    Emit(json{{"op", "SetFieldText"}, {"field", static_cast<int>(box)}, {"text", text}}.dump(
        -1, ' ', false, json::error_handler_t::replace));
  } else if (changed && !text.empty()) {
    Line(std::string(FieldLabel(box)) + ": " + std::string(text));
  }
}

void ConsoleWindow::SetControlEnabled(Control control, bool on) {
  enabled_[control] = on;
  if (Json()) Emit(json{{"op", "SetControlEnabled"}, {"control", ControlJson(control)}, {"enabled", on}}.dump());
}

void ConsoleWindow::MakeDefaultButton(Control button) {
  if (Json()) Emit(json{{"op", "MakeDefaultButton"}, {"control", ControlJson(button)}}.dump());
}

void ConsoleWindow::SetProgressRange(int maximum) {
  progressRange_ = maximum;
  if (Json()) Emit(json{{"op", "SetProgressRange"}, {"maximum", maximum}}.dump());
}

void ConsoleWindow::SetProgressPos(int position) {
  progressPos_ = position;
  if (Json()) Emit(json{{"op", "SetProgressPos"}, {"position", position}}.dump());
}

void ConsoleWindow::SetPercentText(std::string_view text) {
  const bool changed = text != percentText_;
  percentText_ = text;
  if (Json()) {
    Emit(json{{"op", "SetPercentText"}, {"text", text}}.dump(-1, ' ', false, json::error_handler_t::replace));
  } else if (text.empty()) {
    EndProgressLine();
  } else if (terminal_) {
    DrawProgress();
  } else if (changed) {
    Line("Progress: " + std::string(text));
  }
}

void ConsoleWindow::ErrorBeep() {
  if (Json()) Emit(Op("ErrorBeep").dump());
}

void ConsoleWindow::DoneBeep() {
  if (Json()) Emit(Op("DoneBeep").dump());
}

void ConsoleWindow::SetFocus(FocusTarget target) {
  if (Json()) Emit(json{{"op", "SetFocus"}, {"target", FocusName(target)}}.dump());
}

void ConsoleWindow::ShowFocusCues() {
  if (Json()) Emit(Op("ShowFocusCues").dump());
}

void ConsoleWindow::SetPercentTabStop(bool tabStop) {
  if (Json()) Emit(json{{"op", "SetPercentTabStop"}, {"tabStop", tabStop}}.dump());
}

void ConsoleWindow::SetPathText(std::string_view text) {
  pathText_ = text;
  if (Json()) Emit(json{{"op", "SetPathText"}, {"text", text}}.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::string ConsoleWindow::PathText() { return pathText_; }

void ConsoleWindow::ShowWarningBox(std::string_view text) {
  if (Json()) {
    Emit(json{{"op", "ShowWarningBox"}, {"text", text}}.dump(-1, ' ', false, json::error_handler_t::replace));
  } else {
    Line(text);
  }
}

std::optional<std::string> ConsoleWindow::AskFirmwareFile(const FileDialogRequest& request) {
  if (Json()) {
    Emit(json{{"op", "AskFirmwareFile"},
              {"title", request.title},
              {"filter", request.filter},
              {"initialFile", request.initialFile},
              {"answer", fileAnswer_ ? json(*fileAnswer_) : json(nullptr)}}
             .dump(-1, ' ', false, json::error_handler_t::replace));
  }
  return fileAnswer_;
}

void ConsoleWindow::ShowDeviceLists(const std::vector<std::string>& paths, const std::vector<std::string>& names,
                                    int selection) {
  if (Json()) {
    Emit(json{{"op", "ShowDeviceLists"}, {"paths", paths}, {"names", names}, {"selection", selection}}.dump(
        -1, ' ', false, json::error_handler_t::replace));
  }
}

// The only event a console delivers is Ctrl+C, and it counts as a click on
// "&Cancel": taken only while Cancel is enabled, as a user could only then
// press it. A press made before (while the transfer is being set up) waits
// for the button. Once Cancel has been clicked, the next Ctrl+C ends the
// program.
void ConsoleWindow::PumpPendingMessages() {
  if (!InterruptPending() || !IsEnabled(Control::Cancel)) return;
  if (!TakeInterrupt()) return;
  ArmInterrupts(false);
  OnCancelUpgrade();
}

// Nothing of the window's own waits to be dispatched in a console.
void ConsoleWindow::PumpWindowMessages() {}

void ConsoleWindow::WaitForEvents(std::chrono::steady_clock::time_point deadline) { WaitInterruptWatch(deadline); }

void ConsoleWindow::WakeUp() { WakeInterruptWatch(); }

}  // namespace tavix::cli
