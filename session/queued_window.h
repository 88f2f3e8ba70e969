// SPDX-License-Identifier: MIT
#pragma once
// The window of a session that runs on a thread of its own: every operation
// the session calls is queued to the window's thread and carried out there
// in the order it was called, so the session never waits for the window to
// draw or speak. A question (the path box, the warning box, the open-file
// dialog) waits for the window's answer; commands that come meanwhile wait
// in the session's queue.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ports/window_ops.h"

namespace tavix {

class QueuedWindow final : public Window {
 public:
  // Runs a call on the window's thread, after the calls queued before it.
  using Post = std::function<void(std::function<void()>)>;

  // `window` is used on the window's thread only.
  QueuedWindow(Window& window, Post post);

  // From the window's thread, once it answers no more (it is going): a
  // question waiting is released, and later ones are answered as a user
  // who dismissed them (no file, the box closed, the path box as last set).
  void Close();

  void ShowMessage(const Text& text) override;
  void ShowLastStatus(const Text& text) override;
  void SetFieldText(Field box, const Text& text) override;
  void SetControlEnabled(Control control, bool enabled) override;
  void MakeDefaultButton(Control button) override;
  void SetProgressRange(int maximum) override;
  void SetProgressPos(int position) override;
  void SetPercentText(std::string_view text) override;
  void ErrorBeep() override;
  void DoneBeep() override;
  void SetFocus(FocusTarget target) override;
  void ShowFocusCues() override;
  void SetPercentTabStop(bool tabStop) override;
  void SetPathText(std::string_view text) override;
  std::string PathText() override;
  void ShowWarningBox(const Text& text) override;
  std::optional<std::string> AskFirmwareFile(const FileDialogRequest& request) override;
  void ShowDeviceLists(const std::vector<std::string>& paths, const std::vector<Text>& names,
                       int selection) override;
  void EndDialog() override;
  void UpgradeRunning(bool running) override;
  void ShowMessageReason(const Text& reason) override;
  void ReportingResult(bool reporting) override;

 private:
  struct Answer;
  void Queue(std::function<void()> call);
  // Runs `question` on the window's thread and waits for its answer;
  // `dismissed` when the window is closed.
  template <class Result>
  Result Ask(std::function<Result()> question, Result dismissed);

  Window& window_;
  Post post_;
  std::shared_ptr<Answer> pending_;
  std::string lastPath_;  // the path box as the session last set it
};

}  // namespace tavix
