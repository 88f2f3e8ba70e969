#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "cli/interrupt_press.h"
#include "cli/interrupt_watch.h"

namespace tavix::cli {
namespace {

int wakeFd = -1;

// Each of these is a request to stop: during a transfer the Cancel button,
// so the unit is not left half-written; otherwise the end of the program.
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

void WriteNote(int signal) {
  const std::string_view note = signal == SIGTERM  ? "\ntavix-upgrade-cli: terminated\n"
                                : signal == SIGHUP ? "\ntavix-upgrade-cli: hung up\n"
                                                   : "\ntavix-upgrade-cli: interrupted\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, note.data(), note.size());
}

void WriteWake() {
  if (wakeFd < 0) return;
  const std::uint64_t one = 1;
  // A full counter only means the descriptor is already readable.
  [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
}

void OnInterrupt(int signal) {
  const int savedErrno = errno;
  if (QueueInterruptPress()) {
    WriteWake();
    errno = savedErrno;
    return;
  }
  // Not inside a run, or the user pressed again before the first press was
  // taken: leave now.
  std::signal(signal, SIG_DFL);
  WriteNote(signal);
  _exit(1);
}

}  // namespace

void InstallInterruptWatch() {
  if (wakeFd < 0) wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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

void WakeInterruptWatch() { WriteWake(); }

void WaitInterruptWatch(std::chrono::steady_clock::time_point deadline) {
  if (wakeFd < 0) return;
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left > std::chrono::nanoseconds::zero()) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pollfd watched{wakeFd, POLLIN, 0};
    ppoll(&watched, 1, &timeout, nullptr);  // EINTR: a signal came, which is an event too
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
