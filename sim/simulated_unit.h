// SPDX-License-Identifier: MIT
#pragma once
// The simulated unit: the two boot loaders of a Tavix unit in upgrade mode,
// seen from the unit's side of the cable. It takes one output report at a
// time and says which input reports it sends back; it has no threads and no
// clock of its own (the backend adds both). It identifies itself, judges the
// file facts it is told, takes the image blocks after a start request,
// checks each block's ImageCrc, asks for mother or slave blocks by the sizes
// it was told and rebuilds the two images it received.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <span>
#include <vector>

#include "sim/sim_profile.h"

namespace tavix {

// Flash work the unit does before its answer goes out (timed by the backend).
enum class UnitWork { None, Erase, BlockWrite };

struct UnitResponse {
  std::vector<std::vector<std::uint8_t>> answers;  // input reports, in sending order
  UnitWork work = UnitWork::None;
  bool unplug = false;  // the unit vanishes from the bus instead of answering
  // The profile holds the answers this long after the request arrived (the
  // backend times it, as it times the flash work).
  std::chrono::milliseconds delay{0};
  // Answers to later requests may go out before these; by default they
  // wait for them (AnswerSchedule).
  bool overtake = false;
  // Raw reports sent `after` the answers go out (the request's arrival when
  // there are none), each at the input report length.
  std::vector<FollowUpReport> then{};
  // CMD_EXIT: the unit leaves its upgrade mode, so what it has not sent yet
  // from earlier requests is never sent.
  bool dropsHeldAnswers = false;
};

class SimulatedUnit {
 public:
  explicit SimulatedUnit(SimUnitProfile profile);

  // The unit's handling of one output report (report id first).
  UnitResponse Receive(std::span<const std::uint8_t> report);

  // Power off and on: back to boot mode with nothing received. Block faults
  // that already happened stay spent.
  void PowerCycle();

  const SimUnitProfile& Profile() const { return profile_; }

  // The input reports this unit answers CMD_IDENTIFY and CMD_READ_VERSIONS
  // with, `inputReportLength` bytes each.
  std::vector<std::uint8_t> IdentityReport() const;
  std::vector<std::uint8_t> VersionsReport() const;

  // What the unit was told and has received since it was powered on.
  bool FileToldOf() const { return fileToldOf_; }  // a CMD_VALIDATE_FILE arrived
  std::uint64_t ToldMotherSize() const { return motherSize_; }
  std::uint64_t ToldSlaveSize() const { return slaveSize_; }
  // The last CMD_VALIDATE_FILE report as it arrived.
  const std::vector<std::uint8_t>& LastFileFacts() const { return lastFileFacts_; }
  bool Receiving() const { return receiving_; }  // a start request was taken
  std::uint32_t BlocksReceived() const { return blocksReceived_; }
  // The images rebuilt from the blocks kept, each cut to its told size.
  const std::vector<std::uint8_t>& MotherImage() const { return motherImage_; }
  const std::vector<std::uint8_t>& SlaveImage() const { return slaveImage_; }
  int ExitCount() const { return exitCount_; }

 private:
  UnitResponse TakeBlock(std::span<const std::uint8_t> report);
  std::vector<std::uint8_t> Answer(std::uint8_t byte1, std::uint8_t byte2) const;
  std::vector<std::uint8_t> Sized(std::vector<std::uint8_t> report) const;
  // Sets how the response's answers go out: held `delay`, with `extras`.
  void GoesOut(UnitResponse& response, std::chrono::milliseconds delay, const AnswerExtras& extras) const;
  template <typename T>
  void GoesOut(UnitResponse& response, const AnswerSequence<T>& sequence, std::size_t n) const {
    GoesOut(response, sequence.DelayAt(n), sequence.ExtrasAt(n));
  }

  SimUnitProfile profile_;
  std::vector<bool> faultSpent_;  // one per profile block fault
  // Requests of each kind taken over the unit's life: the index into the
  // profile's answer sequences.
  std::size_t identifyCount_ = 0;
  std::size_t readVersionsCount_ = 0;
  std::size_t validateCount_ = 0;
  std::size_t startCount_ = 0;

  bool fileToldOf_ = false;
  std::uint64_t motherSize_ = 0;
  std::uint64_t slaveSize_ = 0;
  std::vector<std::uint8_t> lastFileFacts_;
  bool receiving_ = false;
  std::uint32_t blocksReceived_ = 0;
  std::vector<std::uint8_t> motherImage_;
  std::vector<std::uint8_t> slaveImage_;
  int exitCount_ = 0;
};

// Writes the images a unit rebuilt as `mother.bin` and `slave.bin` in `dir`
// (made if missing). False, with the reason in `why`, on failure.
bool WriteImageFiles(const std::filesystem::path& dir, const std::vector<std::uint8_t>& mother,
                     const std::vector<std::uint8_t>& slave, std::string* why);

}  // namespace tavix
