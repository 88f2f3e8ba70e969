// SPDX-License-Identifier: MIT
#include "sim/uhid/uhid_simulation.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "sim/sim_timing.h"
#include "sim/uhid/unit_report_descriptor.h"

namespace tavix {
namespace {

using std::chrono::milliseconds;

// A single thread plays all the units: Start creates the devices, then Serve polls them and passes
// each output report to Handle. Handle asks the unit's model for a response and either sends the
// answers at once, queues them in the unit's held list, or unplugs the unit. Serve later sends the
// held answers that have come due and plugs units back in when their time arrives. Start must come
// before Serve, which keeps pointers into units_ during a round, so that vector must not grow
// while it runs.
UhidDeviceSetup UnitSetup(const SimUnitProfile& unit, std::size_t index) {
  UhidDeviceSetup setup;
  // A unit whose description cannot be read presents no name.
  if (unit.descriptionReadable) setup.name = "Tavix unit in upgrade mode (simulated)";
  setup.phys = "tavix-sim/unit" + std::to_string(index);
  setup.uniq = unit.serial.value_or("");
  setup.vendorId = kUnitVendorId;
  setup.productId = unit.productId;
  setup.reportDescriptor = UnitReportDescriptor(unit.inputReportLength, unit.outputReportLength,
                                               kUnitInputReportIds, kUnitOutputReportIds);
  return setup;
}

UhidDeviceSetup ForeignSetup(const SimForeignInterface& foreign, std::size_t index) {
  UhidDeviceSetup setup;
  setup.name = "Foreign HID interface (simulated)";
  setup.phys = "tavix-sim/foreign" + std::to_string(index);
  setup.vendorId = foreign.vendorId;
  setup.productId = foreign.productId;
  // Empty id lists make the descriptor declare one unnumbered report in each direction.
  setup.reportDescriptor = UnitReportDescriptor(foreign.inputReportLength, foreign.outputReportLength, {}, {});
  return setup;
}

}  // namespace

UhidSimulation::UhidSimulation(SimProfile profile, milliseconds replugAfter)
    : profile_(std::move(profile)), replugAfter_(replugAfter) {}

UhidSimulation::~UhidSimulation() = default;

// Stops at the first device that cannot be made. Those already created stay plugged in until the
// simulation is destroyed.
bool UhidSimulation::Start(std::string* why) {
  for (std::size_t i = 0; i < profile_.units.size(); ++i) {
    // The setup is kept with the unit so that a replug can create the device again with the same
    // identity.
    PluggedUnit unit{SimulatedUnit(profile_.units[i]), UnitSetup(profile_.units[i], i), nullptr, {}, false, {}};
    unit.device = UhidDevice::Create(unit.setup, why);
    if (!unit.device) return false;
    units_.push_back(std::move(unit));
  }
  for (std::size_t i = 0; i < profile_.foreign.size(); ++i) {
    auto device = UhidDevice::Create(ForeignSetup(profile_.foreign[i], i), why);
    if (!device) return false;
    foreign_.push_back(std::move(device));
  }
  return true;
}

void UhidSimulation::Handle(PluggedUnit& unit, const std::vector<std::uint8_t>& request) {
  // Taken before the model runs, so that an answer's delay counts from the arrival of its request.
  const auto received = std::chrono::steady_clock::now();
  const UnitResponse response = unit.model.Receive(request);
  // CMD_EXIT drops what is held; an answer already due goes out still.
  if (response.dropsHeldAnswers)
    std::erase_if(unit.held, [&](const HeldAnswer& held) { return held.sendAt > received; });
  // A vanishing unit sends nothing more: answers in this same response are skipped too. With a
  // negative replugAfter_, replugDue stays false and the serving loop leaves the unit away.
  if (response.unplug) {
    unit.held.clear();
    unit.device.reset();
    if (replugAfter_.count() >= 0) {
      unit.replugDue = true;
      unit.replugAt = std::chrono::steady_clock::now() + replugAfter_;
    }
    return;
  }
  if (response.answers.empty()) return;
  const bool fullSpeed = unit.model.Profile().timing == SimTiming::UsbFullSpeed;
  if (response.delay.count() > 0) {
    // Held: sent by the serving loop when its time comes, so that requests
    // made meanwhile are served.
    const std::chrono::microseconds work =
        fullSpeed ? BusTime(request.size()) + FlashTime(response.work) + kAnswerLatency : std::chrono::microseconds{0};
    // The longer of the two times counts, not their sum: 3 ms of work with a 10 ms delay sends
    // after 10 ms, 12 ms of work after 12 ms. Without full-speed timing the work is zero and the
    // delay alone decides.
    const auto sendAt = received + std::max<std::chrono::microseconds>(work, response.delay);
    // Inserting before the first strictly later entry keeps the list sorted and equal times in
    // order of arrival. With answers held for 10 and 20 ms, a new one for 10 ms goes between them.
    for (const std::vector<std::uint8_t>& answer : response.answers) {
      const auto later = std::find_if(unit.held.begin(), unit.held.end(),
                                      [&](const HeldAnswer& h) { return h.sendAt > sendAt; });
      unit.held.insert(later, {sendAt, answer});
    }
    return;
  }
  // This sleep blocks the serving loop, so other units wait as well.
  if (fullSpeed) std::this_thread::sleep_for(BusTime(request.size()) + FlashTime(response.work) + kAnswerLatency);
  for (const std::vector<std::uint8_t>& answer : response.answers) unit.device->SendInputReport(answer);
}

void UhidSimulation::Serve(int stopFd) {
  for (;;) {
    // Rebuilt each round because units come and go. The order is the stop descriptor, the plugged
    // units, then the foreign interfaces, and the reading code below walks it in the same order.
    std::vector<pollfd> waiting;
    std::vector<PluggedUnit*> owners;
    if (stopFd >= 0) waiting.push_back({stopFd, POLLIN, 0});
    for (PluggedUnit& unit : units_) {
      if (!unit.device) continue;
      waiting.push_back({unit.device->Fd(), POLLIN, 0});
      owners.push_back(&unit);
    }
    // Foreign interfaces are read only so that the kernel's queue for them
    // never fills; what reaches them is dropped.
    for (const auto& foreign : foreign_) waiting.push_back({foreign->Fd(), POLLIN, 0});

    // Sleep until the next report, the next held answer's time or the next
    // unit due back.
    int timeout = -1;
    const auto now = std::chrono::steady_clock::now();
    const auto wakeAt = [&](std::chrono::steady_clock::time_point at) {
      // Rounded up, so the loop does not wake just before `at` and spin.
      const auto left = std::chrono::ceil<milliseconds>(at - now).count();
      const int ms = static_cast<int>(std::max<long long>(left, 0));
      // The negative start value means no limit and is replaced by the first time given; after
      // that the smallest wins, so 7 ms and then 3 ms leaves 3.
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    for (const PluggedUnit& unit : units_) {
      if (unit.replugDue) wakeAt(unit.replugAt);
      if (!unit.held.empty()) wakeAt(unit.held.front().sendAt);
    }
    if (poll(waiting.data(), waiting.size(), timeout) < 0 && errno != EINTR) return;

    std::size_t at = 0;
    // The index advances only when a stop descriptor was added, which keeps it in step with the
    // list.
    if (stopFd >= 0 && (waiting[at++].revents & POLLIN)) return;
    for (PluggedUnit* unit : owners) {
      if (!(waiting[at++].revents & POLLIN) || !unit->device) continue;
      // One event is taken per unit and round. If more are queued, the next poll returns at once,
      // so a busy unit does not starve the others.
      if (auto request = unit->device->NextOutputReport(milliseconds(0))) Handle(*unit, *request);
    }
    for (const auto& foreign : foreign_)
      if (waiting[at++].revents & POLLIN) foreign->NextOutputReport(milliseconds(0));

    for (PluggedUnit& unit : units_) {
      const auto sentBy = std::chrono::steady_clock::now();
      // The list is sorted by time, so the loop can stop at the first answer that is not yet due.
      while (unit.device && !unit.held.empty() && unit.held.front().sendAt <= sentBy) {
        unit.device->SendInputReport(unit.held.front().report);
        unit.held.erase(unit.held.begin());
      }
    }

    for (PluggedUnit& unit : units_) {
      if (!unit.replugDue || std::chrono::steady_clock::now() < unit.replugAt) continue;
      unit.replugDue = false;
      // The model is reset before its device exists, so the first request after the replug meets a
      // freshly powered unit.
      unit.model.PowerCycle();
      unit.device = UhidDevice::Create(unit.setup);
    }
  }
}

bool UhidSimulation::WriteReceivedImages(const std::filesystem::path& dir, std::size_t unit, std::string* why) const {
  auto fail = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  if (unit >= units_.size()) return fail("no simulated unit " + std::to_string(unit));
  const SimulatedUnit& model = units_[unit].model;
  return WriteImageFiles(dir, model.MotherImage(), model.SlaveImage(), why);
}

}  // namespace tavix
