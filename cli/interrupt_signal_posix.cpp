// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <thread>

#include "cli/interrupt_press.h"
#include "cli/interrupt_watch.h"

namespace tavix::cli {
namespace {

int wakeFd = -1;
// The handler writes a byte here for each press; the relay thread reads it
// and interrupts the waits that sleep in the report channel (a condition
// variable, which a signal handler may not touch).
int relayPipe[2] = {-1, -1};

// Each of these is a request to stop: during a transfer the Cancel button,
// so the unit is not left half-written; otherwise the end of the program.
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

void Say(std::string_view text) { [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size()); }

const std::string& StopLine(int signal) {
  const InterruptLines& lines = TheInterruptLines();
  return signal == SIGTERM ? lines.terminated : signal == SIGHUP ? lines.hungUp : lines.interrupted;
}

void WriteWake() {
  if (wakeFd >= 0) {
    const std::uint64_t one = 1;
    // A full counter only means the descriptor is already readable.
    [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
  }
  if (relayPipe[1] >= 0) {
    const char press = 'p';
    [[maybe_unused]] const ssize_t written = write(relayPipe[1], &press, 1);
  }
}

void OnInterrupt(int signal) {
  const int savedErrno = errno;
  switch (QueueInterruptPress(signal)) {
    case PressAction::Cancel:
      Say(TheInterruptLines().cancelling);
      WriteWake();
      break;
    case PressAction::StillGoing:
      Say(TheInterruptLines().stillCancelling);
      WriteWake();
      break;
    case PressAction::Stop:
      WriteWake();
      break;
    case PressAction::Quit:
      std::signal(signal, SIG_DFL);
      Say(StopLine(signal));
      _exit(1);
  }
  errno = savedErrno;
}

void RelayPresses() {
  char press;
  for (;;) {
    const ssize_t got = read(relayPipe[0], &press, 1);
    if (got == 1) {
      InterruptWatchedChannel();
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace

void InstallInterruptWatch(const Catalog& catalog) {
  MakeInterruptLines(catalog);
  if (wakeFd < 0) wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (relayPipe[0] < 0 && pipe2(relayPipe, O_CLOEXEC) == 0) {
    // The write end never blocks the handler: a full pipe already holds a
    // press for the relay.
    fcntl(relayPipe[1], F_SETFL, O_NONBLOCK);
    NewThreadsIgnoreInterrupts quiet;
    // Lives as long as the process, blocked in read() between presses.
    std::thread(RelayPresses).detach();
  }
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked poll() returns at once
  for (const int signal : kCancelSignals) sigaction(signal, &action, nullptr);
}

void RemoveInterruptWatch() {
  DisarmInterrupts();
  for (const int signal : kCancelSignals) std::signal(signal, SIG_DFL);
}

void WakeInterruptWatch() {
  if (wakeFd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
}

void WaitInterruptWatch(std::chrono::steady_clock::time_point deadline, HotplugWake hotplug) {
  if (wakeFd < 0) return;
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left > std::chrono::nanoseconds::zero()) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pollfd watched[2] = {{wakeFd, POLLIN, 0}, {hotplug.fd, POLLIN, 0}};
    // EINTR: a signal came, which is an event too.
    ppoll(watched, hotplug.fd >= 0 ? 2 : 1, &timeout, nullptr);
  }
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = read(wakeFd, &count, sizeof count);
}

// SIGINT goes to any thread that does not block it: the report threads and
// the simulator's inherit the block and leave Ctrl+C to the UI thread.
struct NewThreadsIgnoreInterrupts::Saved {
  sigset_t mask;
};

NewThreadsIgnoreInterrupts::NewThreadsIgnoreInterrupts() : saved_(std::make_unique<Saved>()) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kCancelSignals) sigaddset(&set, signal);
  pthread_sigmask(SIG_BLOCK, &set, &saved_->mask);
}

NewThreadsIgnoreInterrupts::~NewThreadsIgnoreInterrupts() {
  pthread_sigmask(SIG_SETMASK, &saved_->mask, nullptr);
}

}  // namespace tavix::cli
