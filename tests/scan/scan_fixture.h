// SPDX-License-Identifier: MIT
#pragma once
// Scans and identifications against simulated units through the real report
// channel, with the answer waits shrunk to a tenth and the trace captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "channel/answer_wait.h"
#include "channel/hid_backend.h"
#include "channel/report_channel.h"
#include "ports/trace.h"
#include "recording_window.h"
#include "session/device_scan.h"
#include "session/identification.h"
#include "session/session.h"
#include "sim/sim_backend.h"

namespace tavix::testing {

// Shows the simulated interfaces under other paths, and refuses to open
// some of them as a node without access rights would.
class AliasBackend : public HidBackend {
 public:
  explicit AliasBackend(SimBackend& sim) : sim_(sim) {}

  std::map<std::string, std::string> aliases;  // simulated path -> shown path
  std::set<std::string> denied;                // shown paths whose open fails with EACCES

  std::vector<HidInterface> Enumerate() override {
    std::vector<HidInterface> all = sim_.Enumerate();
    for (HidInterface& hid : all)
      if (auto alias = aliases.find(hid.path); alias != aliases.end()) hid.path = alias->second;
    return all;
  }
  OpenResult Open(const std::string& path) override {
    if (denied.count(path)) return {nullptr, EACCES, "cannot open " + path + ": Permission denied"};
    for (const auto& [simulated, shown] : aliases)
      if (shown == path) return sim_.Open(simulated);
    return sim_.Open(path);
  }
  int HotplugFd() override { return sim_.HotplugFd(); }
  std::vector<HotplugEvent> ReadHotplugEvents() override { return sim_.ReadHotplugEvents(); }

 private:
  SimBackend& sim_;
};

inline SimProfile OneUnit(SimUnitProfile unit) {
  SimProfile profile;
  profile.units = {std::move(unit)};
  return profile;
}

class ScanTest : public ::testing::Test {
 protected:
  // The dialog's session, as a front end owns it.
  Session session;

  void SetUp() override {
    // Identification gets two seconds: a unit that answers is never run out
    // of time by a loaded machine or a sanitized build; a silent one costs
    // its test those two seconds.
    session.SetWaitScale(2.0);
    session.SetWindow(&window);
    session.trace.SetSink([this](std::string_view line) {
      std::lock_guard lock(traceMutex_);
      traces_.emplace_back(line);
    });
    session.channel.StartThreads();
  }

  void TearDown() override {
    session.channel.Close();
    session.SetBackend(nullptr);
    session.trace.SetSink({});
  }

  // Plugs in the units of `profile` and makes them the backend of the scan.
  SimBackend& Plug(SimProfile profile) {
    backends_.push_back(std::make_unique<SimBackend>(std::move(profile)));
    session.SetBackend(backends_.back().get());
    return *backends_.back();
  }

  std::vector<std::string> Traces() {
    std::lock_guard lock(traceMutex_);
    return traces_;
  }

  bool Traced(const std::string& line) {
    const auto all = Traces();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  // The log from the first line that begins with `first` on.
  std::vector<std::string> LogFrom(const std::string& first) const {
    auto at = std::find_if(window.log.begin(), window.log.end(),
                           [&](const std::string& line) { return line.rfind(first, 0) == 0; });
    return {at, window.log.end()};
  }

  bool Logged(const std::string& line) const {
    return std::find(window.log.begin(), window.log.end(), line) != window.log.end();
  }

  RecordingWindow window;

 private:
  std::vector<std::unique_ptr<SimBackend>> backends_;
  std::mutex traceMutex_;
  std::vector<std::string> traces_;
};

}  // namespace tavix::testing
