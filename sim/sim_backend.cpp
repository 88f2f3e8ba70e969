// SPDX-License-Identifier: MIT
#include "sim/sim_backend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <utility>

#include "sim/answer_schedule.h"
#include "sim/hotplug_signal.h"
#include "sim/sim_timing.h"
#include "sim/timed_condition.h"

namespace tavix {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kUnitPrefix = "sim:unit";
constexpr std::string_view kForeignPrefix = "sim:foreign";
// The kernel keeps at most this many unread input reports per open device
// and drops newer ones.
constexpr std::size_t kQueueLimit = 64;
constexpr std::size_t kForeign = static_cast<std::size_t>(-1);

// The index after `prefix` in `path`, or -1.
long IndexIn(const std::string& path, std::string_view prefix) {
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return -1;
  long index = 0;
  for (std::size_t i = prefix.size(); i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9' || index > 1'000'000) return -1;
    index = index * 10 + (path[i] - '0');
  }
  return index;
}

}  // namespace

class SimDevice;

struct SimBackend::Core {
  struct UnitSlot {
    SimulatedUnit unit;
    bool plugged = true;
    std::vector<std::weak_ptr<SimDevice>> devices;  // open devices of this unit
    // What the unit sends when. A report stays in it until its transcript
    // line is written, once it is out; a dropped one leaves without a line.
    AnswerSchedule schedule{};
  };

  mutable std::mutex mutex;  // guards everything below
  std::condition_variable_any arrivalWait;  // the arrivals thread sleeps on it
  SimProfile profile;
  std::vector<UnitSlot> units;
  std::vector<HotplugEvent> events;
  HotplugSignal eventSignal;  // raised while events wait
  std::ofstream transcript;

  explicit Core(SimProfile p);
  ~Core();
  // Writes a line, after the lines of the units' reports out by `now`.
  void Record(const char* direction, std::span<const std::uint8_t> report, Clock::time_point now);
  // Writes the lines of the units' reports out by `now`, in time order.
  void RecordOutUntil(Clock::time_point now);
  void WriteLine(const char* direction, std::span<const std::uint8_t> report);
  // The unit drops what it has not sent by `now`.
  void DropUnsentLocked(std::size_t unit, Clock::time_point now);
  void Notify(HotplugAction action, std::size_t unit);
  void UnplugLocked(std::size_t unit);
};

// One open device: a unit's (or a foreign interface's) end of the cable.
class SimDevice : public HidDevice {
 public:
  SimDevice(std::shared_ptr<SimBackend::Core> core, std::size_t unit, ReportLengths lengths, SimTiming timing)
      : core_(std::move(core)), unit_(unit), lengths_(lengths), timing_(timing) {}

  ReportLengths Lengths() const override { return lengths_; }

  int Read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(state_);
    for (;;) {
      if (gone_) return -1;
      const auto now = Clock::now();
      if (!queue_.empty() && queue_.front().readyAt <= now) {
        const std::vector<std::uint8_t> report = std::move(queue_.front().bytes);
        queue_.pop_front();
        lock.unlock();
        const std::size_t length = std::min(report.size(), into.size());
        std::copy_n(report.begin(), length, into.begin());
        if (unit_ != kForeign) {
          // The report is out: its transcript line need not wait for the
          // next request.
          std::lock_guard coreLock(core_->mutex);
          core_->RecordOutUntil(now);
        }
        return static_cast<int>(length);
      }
      if (now >= deadline) return 0;
      auto wake = deadline;
      if (!queue_.empty()) wake = std::min(wake, queue_.front().readyAt);
      state_.WaitUntil(wake);
    }
  }

  bool Write(std::span<const std::uint8_t> report) override {
    if (report.empty()) return false;
    if (timing_ == SimTiming::UsbFullSpeed) {
      // The report occupies the bus frame by frame; a real write returns
      // when it has gone out.
      const auto sent = Clock::now() + BusTime(report.size());
      std::lock_guard lock(state_);
      while (!gone_ && Clock::now() < sent) state_.WaitUntil(sent);
      if (gone_) return false;
    }
    std::lock_guard coreLock(core_->mutex);
    if (Gone()) return false;
    const auto received = Clock::now();
    core_->Record("out", report, received);
    if (unit_ == kForeign) return true;
    auto& slot = core_->units[unit_];
    UnitResponse response = slot.unit.Receive(report);
    if (response.unplug) {
      core_->UnplugLocked(unit_);
      return true;
    }
    if (response.dropsHeldAnswers) core_->DropUnsentLocked(unit_, received);
    // The reports wait in the queues of the devices open now until the
    // schedule's time for them, counted from the request's arrival.
    for (const AnswerSchedule::Outgoing& out : slot.schedule.Place(response, received, timing_))
      for (const auto& weak : slot.devices)
        if (auto device = weak.lock()) device->Deliver(out.report, out.at);
    core_->RecordOutUntil(received);
    return true;
  }

  // Called with the core's lock held. The queue stays in order of readyAt;
  // reports ready at the same time keep the order they were sent in.
  void Deliver(const std::vector<std::uint8_t>& report, Clock::time_point readyAt) {
    {
      std::lock_guard lock(state_);
      if (gone_ || queue_.size() >= kQueueLimit) return;
      const auto later = std::find_if(queue_.begin(), queue_.end(),
                                      [&](const Pending& pending) { return pending.readyAt > readyAt; });
      queue_.insert(later, {readyAt, report});
    }
    state_.NotifyAll();
  }

  // Called with the core's lock held: the reports not yet out by `now` are
  // never sent.
  void DropAfter(Clock::time_point now) {
    {
      std::lock_guard lock(state_);
      std::erase_if(queue_, [&](const Pending& pending) { return pending.readyAt > now; });
    }
    state_.NotifyAll();
  }

  void Vanish() {
    {
      std::lock_guard lock(state_);
      gone_ = true;
      queue_.clear();
    }
    state_.NotifyAll();
  }

 private:
  struct Pending {
    Clock::time_point readyAt;
    std::vector<std::uint8_t> bytes;
  };

  bool Gone() {
    std::lock_guard lock(state_);
    return gone_;
  }

  std::shared_ptr<SimBackend::Core> core_;  // keeps the units alive while the device is
  const std::size_t unit_;
  const ReportLengths lengths_;
  const SimTiming timing_;

  TimedCondition state_;  // guards the queue and gone_, and wakes the waits on them
  std::deque<Pending> queue_;
  bool gone_ = false;
};

SimBackend::Core::Core(SimProfile p) : profile(std::move(p)) {
  for (const auto& unit : profile.units) units.push_back({SimulatedUnit(unit), true, {}});
}

SimBackend::Core::~Core() { RecordOutUntil(Clock::now()); }

void SimBackend::Core::Record(const char* direction, std::span<const std::uint8_t> report, Clock::time_point now) {
  RecordOutUntil(now);
  WriteLine(direction, report);
}

void SimBackend::Core::WriteLine(const char* direction, std::span<const std::uint8_t> report) {
  if (!transcript.is_open()) return;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line(direction);
  line += ' ';
  for (std::uint8_t byte : report) {
    line += kHex[byte >> 4];
    line += kHex[byte & 0x0F];
  }
  line += '\n';
  // Flushed line by line, so a test that stops half-way still leaves it.
  transcript << line << std::flush;
}

void SimBackend::Core::RecordOutUntil(Clock::time_point now) {
  std::vector<AnswerSchedule::Outgoing> out;
  for (UnitSlot& slot : units) {
    std::vector<AnswerSchedule::Outgoing> unitOut = slot.schedule.TakeOut(now);
    out.insert(out.end(), std::make_move_iterator(unitOut.begin()), std::make_move_iterator(unitOut.end()));
  }
  // Each unit's reports are in order already; those of several units are
  // merged by time.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  for (const AnswerSchedule::Outgoing& report : out) WriteLine("in", report.report);
}

void SimBackend::Core::DropUnsentLocked(std::size_t unit, Clock::time_point now) {
  for (const auto& weak : units[unit].devices)
    if (auto device = weak.lock()) device->DropAfter(now);
  units[unit].schedule.DropAfter(now);
}

void SimBackend::Core::Notify(HotplugAction action, std::size_t unit) {
  events.push_back({action, UnitPath(unit)});
  eventSignal.Raise();
}

void SimBackend::Core::UnplugLocked(std::size_t unit) {
  // A unit pulled off the bus sends nothing it has not sent yet, and the
  // queues its reports waited in go with its devices.
  DropUnsentLocked(unit, Clock::now());
  UnitSlot& slot = units[unit];
  slot.plugged = false;
  for (const auto& weak : slot.devices)
    if (auto device = weak.lock()) device->Vanish();
  slot.devices.clear();
  Notify(HotplugAction::Removed, unit);
}

SimBackend::SimBackend(SimProfile profile) : core_(std::make_shared<Core>(std::move(profile))) {
  std::vector<std::pair<std::chrono::milliseconds, std::size_t>> arrivals;
  for (std::size_t i = 0; i < core_->units.size(); ++i) {
    const std::chrono::milliseconds after = core_->profile.units[i].arrivesAfter;
    if (after.count() == 0) continue;
    core_->units[i].plugged = false;
    arrivals.emplace_back(after, i);
  }
  if (arrivals.empty()) return;
  std::sort(arrivals.begin(), arrivals.end());
  arrivals_ = std::jthread([core = core_, arrivals, begun = Clock::now()](std::stop_token stop) {
    std::unique_lock lock(core->mutex);
    for (const auto& [after, unit] : arrivals) {
      // Ends early only when the backend goes.
      core->arrivalWait.wait_until(lock, stop, begun + after, [] { return false; });
      if (stop.stop_requested()) return;
      if (core->units[unit].plugged) continue;  // plugged by hand already
      core->units[unit].plugged = true;
      core->Notify(HotplugAction::Added, unit);
    }
  });
}

SimBackend::~SimBackend() = default;

std::vector<HidInterface> SimBackend::Enumerate() {
  std::lock_guard lock(core_->mutex);
  std::vector<HidInterface> interfaces;
  for (std::size_t i = 0; i < core_->units.size(); ++i) {
    if (!core_->units[i].plugged) continue;
    const SimUnitProfile& unit = core_->profile.units[i];
    interfaces.push_back({UnitPath(i), kTavixVendorId, unit.productId, unit.descriptionReadable});
  }
  for (std::size_t i = 0; i < core_->profile.foreign.size(); ++i) {
    const SimForeignInterface& foreign = core_->profile.foreign[i];
    interfaces.push_back({ForeignPath(i), foreign.vendorId, foreign.productId, true});
  }
  return interfaces;
}

OpenResult SimBackend::Open(const std::string& path) {
  std::lock_guard lock(core_->mutex);
  const long unit = IndexIn(path, kUnitPrefix);
  if (unit >= 0 && static_cast<std::size_t>(unit) < core_->units.size() && core_->units[unit].plugged) {
    const SimUnitProfile& profile = core_->profile.units[unit];
    if (profile.inUse) {
      OpenResult busy{nullptr, EBUSY, path + " is in use by another program"};
      busy.inUse = true;
      return busy;
    }
    auto device = std::make_shared<SimDevice>(core_, static_cast<std::size_t>(unit),
                                              ReportLengths{profile.inputReportLength, profile.outputReportLength},
                                              profile.timing);
    auto& devices = core_->units[unit].devices;
    std::erase_if(devices, [](const std::weak_ptr<SimDevice>& weak) { return weak.expired(); });
    devices.push_back(device);
    return {device, 0, {}};
  }
  const long foreign = IndexIn(path, kForeignPrefix);
  if (foreign >= 0 && static_cast<std::size_t>(foreign) < core_->profile.foreign.size()) {
    const SimForeignInterface& profile = core_->profile.foreign[foreign];
    return {std::make_shared<SimDevice>(core_, kForeign,
                                        ReportLengths{profile.inputReportLength, profile.outputReportLength},
                                        SimTiming::None),
            0, {}};
  }
  return {nullptr, ENOENT, "no simulated device at " + path};
}

int SimBackend::HotplugFd() { return core_->eventSignal.Fd(); }

void* SimBackend::HotplugWaitHandle() const { return core_->eventSignal.WaitHandle(); }

std::vector<HotplugEvent> SimBackend::ReadHotplugEvents() {
  std::lock_guard lock(core_->mutex);
  core_->eventSignal.Clear();
  return std::exchange(core_->events, {});
}

const SimProfile& SimBackend::Profile() const { return core_->profile; }

std::size_t SimBackend::UnitCount() const { return core_->units.size(); }

std::string SimBackend::UnitPath(std::size_t unit) { return std::string(kUnitPrefix) + std::to_string(unit); }

std::string SimBackend::ForeignPath(std::size_t index) { return std::string(kForeignPrefix) + std::to_string(index); }

bool SimBackend::Unplug(std::size_t unit) {
  std::lock_guard lock(core_->mutex);
  if (unit >= core_->units.size() || !core_->units[unit].plugged) return false;
  core_->UnplugLocked(unit);
  return true;
}

bool SimBackend::Replug(std::size_t unit) {
  std::lock_guard lock(core_->mutex);
  if (unit >= core_->units.size() || core_->units[unit].plugged) return false;
  core_->units[unit].unit.PowerCycle();
  core_->units[unit].plugged = true;
  core_->Notify(HotplugAction::Added, unit);
  return true;
}

bool SimBackend::IsPlugged(std::size_t unit) const {
  std::lock_guard lock(core_->mutex);
  return unit < core_->units.size() && core_->units[unit].plugged;
}

bool SimBackend::RecordTranscript(const std::filesystem::path& file) {
  std::lock_guard lock(core_->mutex);
  // Reports already out belong to the file being closed; the others go to
  // the next one, if any.
  core_->RecordOutUntil(Clock::now());
  core_->transcript.close();
  if (file.empty()) return true;
  core_->transcript.open(file, std::ios::out | std::ios::trunc);
  return core_->transcript.is_open();
}

bool SimBackend::WriteReceivedImages(const std::filesystem::path& dir, std::size_t unit, std::string* why) const {
  auto fail = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  std::vector<std::uint8_t> mother;
  std::vector<std::uint8_t> slave;
  {
    std::lock_guard lock(core_->mutex);
    if (unit >= core_->units.size()) return fail("no simulated unit " + std::to_string(unit));
    mother = core_->units[unit].unit.MotherImage();
    slave = core_->units[unit].unit.SlaveImage();
  }
  return WriteImageFiles(dir, mother, slave, why);
}

std::size_t SimBackend::HeldAnswers(std::size_t unit) const {
  std::lock_guard lock(core_->mutex);
  return unit < core_->units.size() ? core_->units[unit].schedule.HeldAnswers(Clock::now()) : 0;
}

void SimBackend::InspectUnit(std::size_t unit, const std::function<void(const SimulatedUnit&)>& look) const {
  std::lock_guard lock(core_->mutex);
  if (unit < core_->units.size()) look(core_->units[unit].unit);
}

}  // namespace tavix
