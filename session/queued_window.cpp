// SPDX-License-Identifier: MIT
#include "session/queued_window.h"

#include <cstdint>
#include <utility>

namespace tavix {

// The state a question shares between the two threads: whether the window
// has closed, and whether the answer has come.
struct QueuedWindow::Answer {
  // Guards the fields below and also the result slot of a question, which the window's thread
  // fills while the session's thread may be reading it.
  std::mutex mutex;
  std::condition_variable ready;
  bool closed = false;
  std::uint64_t asked = 0;
  std::uint64_t answered = 0;
};

QueuedWindow::QueuedWindow(Window& window, Post post)
    : window_(window), post_(std::move(post)), pending_(std::make_shared<Answer>()) {}

// Setting the flag under the lock means a waiter can't test it, miss the change and then sleep
// through the notification.
void QueuedWindow::Close() {
  {
    std::lock_guard lock(pending_->mutex);
    pending_->closed = true;
  }
  pending_->ready.notify_all();
}

void QueuedWindow::Queue(std::function<void()> call) { post_(std::move(call)); }

template <class Result>
Result QueuedWindow::Ask(std::function<Result()> question, Result dismissed) {
  // The queued call shares ownership of the state and the result slot, so an answer that comes
  // after Close has released the waiter still has somewhere to go.
  const std::shared_ptr<Answer> state = pending_;
  auto result = std::make_shared<std::optional<Result>>();
  std::uint64_t number = 0;
  {
    std::lock_guard lock(state->mutex);
    if (state->closed) return dismissed;
    number = ++state->asked;
  }
  Queue([state, result, question = std::move(question), number] {
    // Runs without the lock, so Close can take the mutex while a box or dialog is still open.
    Result answer = question();
    {
      std::lock_guard lock(state->mutex);
      *result = std::move(answer);
      state->answered = number;
    }
    state->ready.notify_all();
  });
  std::unique_lock lock(state->mutex);
  // Numbers tie an answer to its question: the first question gets 1 and sleeps until answered
  // reaches 1 or the window closes. The predicate also covers spurious wakeups and an answer given
  // before the wait began.
  state->ready.wait(lock, [&] { return state->answered >= number || state->closed; });
  // An answer that did arrive wins even if the window has closed since. The outer optional marks
  // arrival, so an answer of "no file" differs from no answer.
  return result->has_value() ? std::move(**result) : dismissed;
}

// Captures a copy, because the caller's text may be gone when the call runs. The captured this
// must still be valid then.
void QueuedWindow::ShowMessage(const Text& text) {
  Queue([this, text] { window_.ShowMessage(text); });
}
void QueuedWindow::ShowLastStatus(const Text& text) {
  Queue([this, text] { window_.ShowLastStatus(text); });
}
void QueuedWindow::SetFieldText(Field box, const Text& text) {
  Queue([this, box, text] { window_.SetFieldText(box, text); });
}
void QueuedWindow::SetControlEnabled(Control control, bool enabled) {
  Queue([this, control, enabled] { window_.SetControlEnabled(control, enabled); });
}
void QueuedWindow::MakeDefaultButton(Control button) {
  Queue([this, button] { window_.MakeDefaultButton(button); });
}
void QueuedWindow::SetProgressRange(int maximum) {
  Queue([this, maximum] { window_.SetProgressRange(maximum); });
}
void QueuedWindow::SetProgressPos(int position) {
  Queue([this, position] { window_.SetProgressPos(position); });
}
void QueuedWindow::SetPercentText(std::string_view text) {
  // A view owns no characters, so the queued call carries its own string.
  Queue([this, text = std::string(text)] { window_.SetPercentText(text); });
}
void QueuedWindow::ErrorBeep() {
  Queue([this] { window_.ErrorBeep(); });
}
void QueuedWindow::DoneBeep() {
  Queue([this] { window_.DoneBeep(); });
}
void QueuedWindow::SetFocus(FocusTarget target) {
  Queue([this, target] { window_.SetFocus(target); });
}
void QueuedWindow::ShowFocusCues() {
  Queue([this] { window_.ShowFocusCues(); });
}
void QueuedWindow::SetPercentTabStop(bool tabStop) {
  Queue([this, tabStop] { window_.SetPercentTabStop(tabStop); });
}
void QueuedWindow::SetPathText(std::string_view text) {
  // Kept on the calling thread, so PathText has a fallback without asking the window; what the
  // user typed since is not in it.
  lastPath_ = text;
  Queue([this, text = std::string(text)] { window_.SetPathText(text); });
}
std::string QueuedWindow::PathText() {
  return Ask<std::string>([this] { return window_.PathText(); }, lastPath_);
}
void QueuedWindow::ShowWarningBox(const Text& text) {
  // The bool carries no information; asking makes the caller wait until the box is dismissed.
  Ask<bool>(
      [this, text] {
        window_.ShowWarningBox(text);
        return true;
      },
      false);
}
std::optional<std::string> QueuedWindow::AskFirmwareFile(const FileDialogRequest& request) {
  return Ask<std::optional<std::string>>([this, request] { return window_.AskFirmwareFile(request); },
                                         std::nullopt);
}
void QueuedWindow::ShowDeviceLists(const std::vector<std::string>& paths, const std::vector<Text>& names,
                                   int selection) {
  Queue([this, paths, names, selection] { window_.ShowDeviceLists(paths, names, selection); });
}
void QueuedWindow::UpgradeRunning(bool running) {
  Queue([this, running] { window_.UpgradeRunning(running); });
}
void QueuedWindow::ShowMessageReason(const Text& reason) {
  Queue([this, reason] { window_.ShowMessageReason(reason); });
}
void QueuedWindow::ReportingResult(bool reporting) {
  Queue([this, reporting] { window_.ReportingResult(reporting); });
}
void QueuedWindow::EndDialog() {
  // Queued like the rest, so updates called earlier are carried out before the dialog ends.
  Queue([this] { window_.EndDialog(); });
}

}  // namespace tavix
