// SPDX-License-Identifier: MIT
#include "sim/uhid/uhid_simulation.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <utility>

#include "sim/sim_timing.h"
#include "sim/uhid/unit_report_descriptor.h"

namespace tavix {
namespace {

using std::chrono::milliseconds;

UhidDeviceSetup UnitSetup(const SimUnitProfile& unit, std::size_t index) {
  UhidDeviceSetup setup;
  // A unit whose description cannot be read presents no name.
  if (unit.descriptionReadable) setup.name = "Tavix unit in upgrade mode (simulated)";
  setup.phys = "tavix-sim/unit" + std::to_string(index);
  setup.uniq = unit.serial.value_or("");
  setup.vendorId = kTavixVendorId;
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

bool UhidSimulation::Start(std::string* why) {
  for (std::size_t i = 0; i < profile_.units.size(); ++i) {
    PluggedUnit unit{SimulatedUnit(profile_.units[i]), UnitSetup(profile_.units[i], i)};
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

void UhidSimulation::SendDue(PluggedUnit& unit, std::chrono::steady_clock::time_point now) {
  for (const AnswerSchedule::Outgoing& out : unit.schedule.TakeOut(now))
    if (unit.device) unit.device->SendInputReport(out.report);
}

void UhidSimulation::Handle(PluggedUnit& unit, const std::vector<std::uint8_t>& request) {
  const auto now = std::chrono::steady_clock::now();
  // What was due before the request came goes out before anything it
  // brings.
  SendDue(unit, now);
  // The kernel hands the request over at once; under "usb-full-speed" it
  // reaches the unit once its frames are across the bus, after those of the
  // request before it.
  const SimTiming timing = unit.model.Profile().timing;
  auto arrived = now;
  if (timing == SimTiming::UsbFullSpeed) {
    arrived = std::max(now, unit.busFreeAt) + BusTime(request.size());
    unit.busFreeAt = arrived;
  }
  const UnitResponse response = unit.model.Receive(request);
  if (response.unplug) {
    unit.schedule.DropAfter(now);
    unit.device.reset();
    if (replugAfter_.count() >= 0) {
      unit.replugDue = true;
      unit.replugAt = std::chrono::steady_clock::now() + replugAfter_;
    }
    return;
  }
  // CMD_EXIT drops what is not out when it arrives; what is due by then
  // goes out still.
  if (response.dropsHeldAnswers) unit.schedule.DropAfter(arrived);
  // Sent by the serving loop when their time comes, so that requests made
  // meanwhile are served.
  unit.schedule.Place(response, arrived, timing);
}

void UhidSimulation::Serve(int stopFd) {
  for (;;) {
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

    // Sleep until the next report, the next scheduled report's time or the
    // next unit due back; to the microsecond, since the bus and flash
    // times are a few milliseconds each.
    std::optional<std::chrono::steady_clock::time_point> wake;
    for (const PluggedUnit& unit : units_) {
      if (unit.replugDue && (!wake || unit.replugAt < *wake)) wake = unit.replugAt;
      if (const auto next = unit.schedule.Next(); next && (!wake || *next < *wake)) wake = *next;
    }
    timespec timeout{};
    if (wake) {
      const auto left = std::max<std::chrono::nanoseconds>(*wake - std::chrono::steady_clock::now(), {});
      timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
    }
    if (ppoll(waiting.data(), waiting.size(), wake ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) return;

    std::size_t at = 0;
    if (stopFd >= 0 && (waiting[at++].revents & POLLIN)) return;
    for (PluggedUnit* unit : owners) {
      if (!(waiting[at++].revents & POLLIN) || !unit->device) continue;
      if (auto request = unit->device->NextOutputReport(milliseconds(0))) Handle(*unit, *request);
    }
    for (const auto& foreign : foreign_)
      if (waiting[at++].revents & POLLIN) foreign->NextOutputReport(milliseconds(0));

    for (PluggedUnit& unit : units_) SendDue(unit, std::chrono::steady_clock::now());

    for (PluggedUnit& unit : units_) {
      if (!unit.replugDue || std::chrono::steady_clock::now() < unit.replugAt) continue;
      unit.replugDue = false;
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
