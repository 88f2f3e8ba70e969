// SPDX-License-Identifier: MIT
#include "channel/linux/hidraw_device.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "channel/linux/report_descriptor.h"
#include "channel/report_channel.h"
#include "ports/trace.h"

namespace tavix {
namespace {

// hidraw never delivers a report longer than this.
constexpr std::size_t kLargestHidrawReport = 16384;

bool DeviceVanished(int error) { return error == ENODEV || error == EIO || error == ENXIO; }

std::string ErrorText(int error) { return std::strerror(error); }

// The descriptor through the node itself, or through sysfs when the ioctl
// is refused.
bool ReadReportDescriptor(int fd, const std::string& path, std::vector<std::uint8_t>& descriptor, int& error) {
  int size = 0;
  if (ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size >= 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
    hidraw_report_descriptor raw{};
    raw.size = static_cast<std::uint32_t>(size);
    if (ioctl(fd, HIDIOCGRDESC, &raw) == 0) {
      descriptor.assign(raw.value, raw.value + raw.size);
      return true;
    }
  }
  error = errno;
  const std::string node = path.substr(path.find_last_of('/') + 1);
  std::ifstream sysfs("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
  if (!sysfs) return false;
  descriptor.assign(std::istreambuf_iterator<char>(sysfs), std::istreambuf_iterator<char>());
  return !descriptor.empty();
}

// One program per unit: the window, the demo and the CLI take an exclusive
// flock on the node before they send anything, so none of them talks into
// another's transfer. A scan reopens its unit while the report threads may
// still hold the previous opening for a moment; the process's hold is kept
// once per node and shared by every opening of it, on a duplicate of the
// descriptor it was taken on.
std::mutex locksMutex;
std::map<dev_t, std::weak_ptr<UnitLock>> heldLocks;

}  // namespace

class UnitLock {
 public:
  explicit UnitLock(int fd) : fd_(fd) {}
  ~UnitLock() { close(fd_); }
  UnitLock(const UnitLock&) = delete;
  UnitLock& operator=(const UnitLock&) = delete;

  // A node that was unplugged may come back under the same device number;
  // the hold taken on the old one then no longer covers it.
  bool OnLiveNode() const {
    pollfd state{fd_, 0, 0};
    return poll(&state, 1, 0) >= 0 && !(state.revents & (POLLHUP | POLLERR | POLLNVAL));
  }

 private:
  int fd_;
};

namespace {

enum class LockOutcome { Held, HeldElsewhere };

// Takes the unit behind `fd` for this process, or shares the hold it has.
// A file system without locks leaves the unit unlocked rather than unusable.
LockOutcome TakeUnit(int fd, std::shared_ptr<const UnitLock>& lock) {
  struct stat node {};
  if (fstat(fd, &node) != 0) return LockOutcome::Held;
  std::lock_guard guard(locksMutex);
  std::weak_ptr<UnitLock>& slot = heldLocks[node.st_rdev];
  if (std::shared_ptr<UnitLock> held = slot.lock(); held && held->OnLiveNode()) {
    lock = std::move(held);
    return LockOutcome::Held;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return LockOutcome::HeldElsewhere;
    return LockOutcome::Held;
  }
  const int holder = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (holder < 0) return LockOutcome::Held;  // the lock lives on fd alone
  auto fresh = std::make_shared<UnitLock>(holder);
  slot = fresh;
  lock = std::move(fresh);
  return LockOutcome::Held;
}

OpenResult Refuse(int fd, int error, std::string reason) {
  close(fd);
  OpenResult result;
  result.error = error;
  result.reason = std::move(reason);
  return result;
}

}  // namespace

HidrawDevice::HidrawDevice(int fd, bool numbered, ReportLengths lengths, std::shared_ptr<const UnitLock> lock)
    : fd_(fd), numbered_(numbered), lengths_(lengths), lock_(std::move(lock)) {}

HidrawDevice::~HidrawDevice() { close(fd_); }

int HidrawDevice::Read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) {
  if (gone_.load()) return -1;
  pollfd waiting{fd_, POLLIN, 0};
  const int ready = poll(&waiting, 1, static_cast<int>(timeout.count()));
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  if (!(waiting.revents & POLLIN)) {
    // Hang-up or error without a queued report: the unit has gone.
    gone_.store(true);
    return -1;
  }
  // Reports still queued when the unit left are delivered first.
  std::array<std::uint8_t, kLargestHidrawReport + 1> report;
  const std::size_t start = numbered_ ? 0 : 1;
  report[0] = 0;
  const ssize_t got = read(fd_, report.data() + start, kLargestHidrawReport);
  if (got < 0) {
    if (errno == EINTR || errno == EAGAIN) return 0;
    gone_.store(true);
    return -1;
  }
  if (got == 0) {  // end of file: the node is closed under us
    gone_.store(true);
    return -1;
  }
  const std::size_t length = std::min(start + static_cast<std::size_t>(got), into.size());
  std::copy_n(report.begin(), length, into.begin());
  return static_cast<int>(length);
}

bool HidrawDevice::Write(std::span<const std::uint8_t> report) {
  if (gone_.load()) return false;
  for (;;) {
    const ssize_t sent = write(fd_, report.data(), report.size());
    if (sent >= 0) return static_cast<std::size_t>(sent) == report.size();
    if (errno == EINTR) continue;
    if (DeviceVanished(errno)) gone_.store(true);
    return false;
  }
}

OpenResult OpenHidraw(const std::string& path, const Tracer& trace) {
  OpenResult result;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    result.error = errno;
    result.reason = "cannot open " + path + ": " + ErrorText(result.error);
    return result;
  }
  std::shared_ptr<const UnitLock> lock;
  if (TakeUnit(fd, lock) == LockOutcome::HeldElsewhere) {
    trace.TraceF("\nhidraw: %s is in use by another program\n", path.c_str());
    OpenResult busy = Refuse(fd, EBUSY, path + " is in use by another program");
    busy.inUse = true;
    return busy;
  }

  std::vector<std::uint8_t> descriptor;
  int error = 0;
  if (!ReadReportDescriptor(fd, path, descriptor, error)) {
    trace.TraceF("\nhidraw: %s: cannot read its report descriptor: %s\n", path.c_str(), ErrorText(error).c_str());
    return Refuse(fd, error, "cannot read the report descriptor of " + path + ": " + ErrorText(error));
  }
  const ReportDescriptorSummary summary = SummariseReportDescriptor(descriptor);
  if (!summary.valid) {
    trace.TraceF("\nhidraw: %s: unreadable report descriptor: %s\n", path.c_str(), summary.error.c_str());
    return Refuse(fd, EINVAL, "unreadable report descriptor of " + path + ": " + summary.error);
  }
  // The report threads read and send whole reports through 1024-byte
  // buffers: a unit with longer reports is never read into them.
  if (summary.inputReportByteLength > kReportBufferSize || summary.outputReportByteLength > kReportBufferSize) {
    trace.TraceF("\nhidraw: refusing %s: input reports of %llu bytes and output reports of %llu bytes "
           "(with the report id) do not fit the %zu-byte report buffers\n",
           path.c_str(), static_cast<unsigned long long>(summary.inputReportByteLength),
           static_cast<unsigned long long>(summary.outputReportByteLength), kReportBufferSize);
    return Refuse(fd, EMSGSIZE,
                  "the reports of " + path + " (input " + std::to_string(summary.inputReportByteLength) +
                      " bytes, output " + std::to_string(summary.outputReportByteLength) +
                      " bytes) do not fit the " + std::to_string(kReportBufferSize) + "-byte report buffers");
  }

  const ReportLengths lengths{static_cast<std::uint16_t>(summary.inputReportByteLength),
                              static_cast<std::uint16_t>(summary.outputReportByteLength)};
  result.device = std::make_shared<HidrawDevice>(fd, summary.numbered, lengths, std::move(lock));
  return result;
}

}  // namespace tavix
