// SPDX-License-Identifier: MIT
#pragma once
// The units of a simulation profile on the kernel's HID bus: one uhid device
// per unit and per foreign interface. Output reports that reach a unit go to
// its model; the model's answers go back as input reports at the times the
// unit's AnswerSchedule gives them (the profile's bus and flash times and
// afterMs, in the order of the requests unless an answer lets later ones
// pass). What is not out yet waits in the serving loop while later requests
// are served; CMD_EXIT and the unit vanishing drop it.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/answer_schedule.h"
#include "sim/sim_profile.h"
#include "sim/simulated_unit.h"
#include "sim/uhid/uhid_device.h"

namespace tavix {

class UhidSimulation {
 public:
  // `replugAfter`: how long a unit that vanished at a block stays away
  // before it comes back powered on afresh; negative: it stays away.
  explicit UhidSimulation(SimProfile profile, std::chrono::milliseconds replugAfter = std::chrono::milliseconds(-1));
  ~UhidSimulation();

  // Plugs in every unit and foreign interface. False, with the reason in
  // `why`, when one cannot be made.
  bool Start(std::string* why);

  // Serves the units until `stopFd` becomes readable (-1: never).
  void Serve(int stopFd);

  const SimulatedUnit& Unit(std::size_t index) const { return units_[index].model; }

  // Writes the images the unit rebuilt as `mother.bin` and `slave.bin` in
  // `dir` (made if missing). False, with the reason in `why`, on failure.
  // Call while Serve is not running.
  bool WriteReceivedImages(const std::filesystem::path& dir, std::size_t unit = 0, std::string* why = nullptr) const;

 private:
  struct PluggedUnit {
    SimulatedUnit model;
    UhidDeviceSetup setup;
    std::unique_ptr<UhidDevice> device{};  // null while unplugged
    std::chrono::steady_clock::time_point replugAt{};
    bool replugDue = false;
    AnswerSchedule schedule{};  // what the unit has yet to send, and when
    // Under "usb-full-speed": when the last request is across the bus.
    std::chrono::steady_clock::time_point busFreeAt{};
  };

  void Handle(PluggedUnit& unit, const std::vector<std::uint8_t>& request);
  // Sends the unit's reports that are due by `now`.
  static void SendDue(PluggedUnit& unit, std::chrono::steady_clock::time_point now);

  SimProfile profile_;
  std::chrono::milliseconds replugAfter_;
  std::vector<PluggedUnit> units_;
  std::vector<std::unique_ptr<UhidDevice>> foreign_;
};

}  // namespace tavix
