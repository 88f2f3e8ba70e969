// SPDX-License-Identifier: MIT
#pragma once
// SimBackend: the simulated units as HID devices in the process. The scan
// enumerates and opens them like hidraw nodes; the report channel writes and
// reads them like real units. Each opened device keeps its own queue of
// input reports (as the kernel keeps one per open file); a write hands the
// report to the unit model and queues its answers on every open device of
// that unit, each readable from the time the unit's AnswerSchedule gives
// it: at once, after the bus and flash times of "usb-full-speed" timing or
// after the profile holds it (afterMs), and never before the answers to
// earlier requests unless those let it pass (overtake). A held answer
// blocks no thread; CMD_EXIT and unplugging drop whatever is not out yet. A
// unit whose profile has it arrive later is plugged in at its time by a
// thread of the backend's. Safe to use from any thread: the unit models and
// their schedules are guarded by one mutex, each device's queue by its own.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/hid_backend.h"
#include "sim/sim_profile.h"
#include "sim/simulated_unit.h"

namespace tavix {

class SimBackend : public HidBackend {
 public:
  explicit SimBackend(SimProfile profile);
  ~SimBackend() override;
  SimBackend(const SimBackend&) = delete;
  SimBackend& operator=(const SimBackend&) = delete;

  // Plugged units ("sim:unit0", …) first, then the foreign interfaces
  // ("sim:foreign0", …).
  std::vector<HidInterface> Enumerate() override;
  OpenResult Open(const std::string& path) override;
  // An eventfd, readable while Added or Removed events wait (-1 on Windows).
  int HotplugFd() override;
  // On Windows, an event object signalled while events wait (else null).
  void* HotplugWaitHandle() const override;
  std::vector<HotplugEvent> ReadHotplugEvents() override;

  const SimProfile& Profile() const;
  std::size_t UnitCount() const;
  static std::string UnitPath(std::size_t unit);
  static std::string ForeignPath(std::size_t index);

  // Pulls the unit off the bus: its open devices fail (Read gives -1, Write
  // false), it leaves the enumeration and a Removed event waits. False when
  // it is not plugged.
  bool Unplug(std::size_t unit);
  // Plugs it back in: a fresh unit in boot mode (nothing received, spent
  // block faults stay spent), enumerated again, an Added event waits. False
  // when it is plugged.
  bool Replug(std::size_t unit);
  bool IsPlugged(std::size_t unit) const;

  // From now on, one line per report in the order the units receive and
  // send them: "out" or "in", a blank, the report's bytes in lowercase hex.
  // A report's "in" line comes when it is out (written at once, at the next
  // report or read after that, or when the recording stops); a dropped one
  // has none. An empty path stops the recording. False when the file cannot
  // be made.
  bool RecordTranscript(const std::filesystem::path& file);

  // Writes the images the unit rebuilt as `mother.bin` and `slave.bin` in
  // `dir` (made if missing). False, with the reason in `why`, on failure.
  bool WriteReceivedImages(const std::filesystem::path& dir, std::size_t unit = 0, std::string* why = nullptr) const;

  // How many answers of the unit's are held, not out yet: later than its
  // work alone would send them, by their own afterMs or behind an earlier
  // answer.
  std::size_t HeldAnswers(std::size_t unit) const;

  // Lets `look` see the unit model under the models' lock.
  void InspectUnit(std::size_t unit, const std::function<void(const SimulatedUnit&)>& look) const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
  // Plugs in the units that arrive later; stopped before the core goes.
  std::jthread arrivals_;
};

}  // namespace tavix
