// SPDX-License-Identifier: MIT
// Every handler a user can reach while the window waits for the unit, run
// inside every wait that dispatches events: the file checks, the run's
// announcement, the start and a block. Whatever is pressed, the unit hears
// nothing after CMD_EXIT, no block after Cancel, and never a second run;
// the window keeps the messages and buttons the handlers leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "session/dialog_handlers.h"
#include "session/file_check.h"
#include "session/upgrade_result.h"
#include "session/upgrade_run.h"
#include "test_waits.h"
#include "upgrade_fixture.h"

namespace tavix::testing {
namespace {

enum class Wait { AutomaticCheck, BrowseCheck, Announcement, Start, Block };
enum class Press { DeviceArrival, Upgrade, Enter, Cancel, Browse, Close };

const char* NameOf(Press press) {
  switch (press) {
    case Press::DeviceArrival: return "device arrival";
    case Press::Upgrade: return "Upgrade";
    case Press::Enter: return "Enter";
    case Press::Cancel: return "Cancel";
    case Press::Browse: return "Browse";
    case Press::Close: return "close";
  }
  return "";
}

bool IsRunWait(Wait wait) { return wait == Wait::Announcement || wait == Wait::Start || wait == Wait::Block; }

// The reports the unit got, each as its report id and command ("0103"), in
// order.
struct Sent {
  std::vector<std::string> reports;
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(reports.begin(), reports.end(),
                                          [&](const std::string& r) { return r.rfind(prefix, 0) == 0; }));
  }
};

class NestedHandlerTest : public UpgradeFixture, public ::testing::WithParamInterface<Wait> {
 protected:
  // Connects a unit that keeps the window in `wait` (it stays silent there)
  // and returns the operation that enters that wait.
  std::function<void()> Enter(Wait wait, const fs::path& file) {
    SimUnitProfile unit;
    switch (wait) {
      case Wait::AutomaticCheck:
      case Wait::BrowseCheck:
      case Wait::Announcement: unit.validateVerdict = std::nullopt; break;
      case Wait::Start: unit.startAnswers = false; break;
      case Wait::Block: unit.blocks = {{3, BlockFault::Silent}}; break;
    }
    Connect(unit);
    // The waits the unit answers keep their length; the one it leaves
    // unanswered ends soon, shortened once the answered ones have begun.
    window_.onLog = nullptr;
    switch (wait) {
      case Wait::AutomaticCheck:
        session.SetWaitScale(kIdentifyingWaitScale);
        window_.onLog = [this](const std::string& line) {
          if (line.rfind("ShowMessage: Do you want to upgrade the device?  Browse", 0) == 0)
            TimeOutAfter(session, AnswerWaitKind::FileCheck, kSilentWait);
        };
        return [this] { ScanDevices(session); };
      case Wait::BrowseCheck:
        TimeOutAfter(session, AnswerWaitKind::FileCheck, kSilentWait);
        window_.fileDialogAnswer = file.string();
        return [this] { OnBrowseFile(session); };
      case Wait::Announcement: TimeOutAfter(session, AnswerWaitKind::UpgradeAnnouncement, kSilentWait); break;
      case Wait::Start:
        session.SetWaitScale(kAnsweredWaitScale);
        window_.onLog = [this](const std::string& line) {
          if (line.rfind("SetProgressRange", 0) == 0) TimeOutAfter(session, AnswerWaitKind::StartUpgrade, kSilentWait);
        };
        break;
      case Wait::Block: session.SetWaitScale(kAnsweredWaitScale); break;
    }
    return [this] { OnUpgrade(session); };
  }

  // True once the window is inside `wait`.
  bool Inside(Wait wait) {
    switch (wait) {
      case Wait::AutomaticCheck:
      case Wait::BrowseCheck: return session.CurrentActivity() == Activity::CheckingFile;
      case Wait::Announcement: return session.CurrentActivity() == Activity::Announcing;
      case Wait::Start: return session.UpgradeInProgress() && Unit().blocks == 0;
      case Wait::Block: return session.UpgradeInProgress() && Unit().blocks >= 3;
    }
    return false;
  }

  void Do(Press press, const fs::path& file, const fs::path& other) {
    switch (press) {
      case Press::DeviceArrival: OnDeviceChange(session, DeviceEvent::Arrival); break;
      case Press::Upgrade: OnUpgrade(session); break;
      case Press::Enter:
        window_.pathText = file.string();
        OnOK(session);
        break;
      case Press::Cancel: OnCancelUpgrade(session); break;
      case Press::Browse:
        window_.fileDialogAnswer = other.string();
        OnBrowseFile(session);
        break;
      case Press::Close: OnCancel(session); break;
    }
  }

  Sent ReadSent(const fs::path& transcript) {
    Sent sent;
    std::istringstream lines(ReadText(transcript));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("out ", 0) == 0) sent.reports.push_back(line.substr(4, 4));
    return sent;
  }
};

TEST_P(NestedHandlerTest, EachHandlerInsideTheWait) {
  const Wait wait = GetParam();
  for (Press press : {Press::DeviceArrival, Press::Upgrade, Press::Enter, Press::Cancel, Press::Browse,
                      Press::Close}) {
    SCOPED_TRACE(NameOf(press));
    // A window of its own for each press: a closed one stays closing.
    RenewSession();
    window_.message.clear();
    window_.lastStatus.clear();
    window_.beeps.clear();
    window_.fileDialogs.clear();

    const fs::path file = dir_ / "Tavix Target Software 01.00.00.bin";
    const fs::path other = dir_ / "other.bin";
    const std::function<void()> operation = Enter(wait, file);
    Select(FileOf(HeaderForm::Header128, 10'000, 5'000), file.filename());
    Select(FileOf(HeaderForm::Header128, 10'000, 5'000), other.filename());
    Select(FileOf(HeaderForm::Header128, 10'000, 5'000), file.filename());
    const fs::path transcript = dir_ / "transcript.txt";
    ASSERT_TRUE(backend_->RecordTranscript(transcript));

    bool pressed = false;
    window_.onPump = [&] {
      if (pressed || !Inside(wait)) return;
      pressed = true;
      // The block about to be sent is the one the unit leaves unanswered.
      if (wait == Wait::Block) TimeOutAfter(session, AnswerWaitKind::ImageBlock, kSilentWait);
      Do(press, file, other);
    };
    operation();
    window_.onPump = nullptr;
    window_.onLog = nullptr;
    session.channel.StopThreads();
    backend_->RecordTranscript({});
    ASSERT_TRUE(pressed);
    const Sent sent = ReadSent(transcript);

    // Never a second run, never a run inside a file check.
    EXPECT_LE(sent.Count("0102"), IsRunWait(wait) ? 1 : 0);
    // Nothing after the exit request.
    if (sent.Count("0104") > 0) {
      EXPECT_EQ(sent.Count("0104"), 1);
      EXPECT_EQ(sent.reports.back(), "0104");
    }
    EXPECT_FALSE(ScratchLeft());

    switch (press) {
      case Press::Close:
        EXPECT_EQ(sent.Count("0104"), 1);
        EXPECT_EQ(session.CurrentActivity(), Activity::Closing);
        break;
      case Press::Cancel:
        if (!IsRunWait(wait)) break;
        // Before the first block the run ends without starting the unit;
        // later it ends at the next block wait.
        EXPECT_LE(sent.Count("0102"), wait == Wait::Announcement ? 0 : 1);
        EXPECT_LE(sent.Count("02"), wait == Wait::Block ? 4 : 0);
        EXPECT_EQ(window_.message, kDiscontinued);
        // Only a block wait comes after the unit took firmware.
        EXPECT_EQ(window_.lastStatus, wait == Wait::Block ? Failure("SN000123", "01.02.03", "01.00.00")
                                                          : FailureNothingSent("SN000123", "01.02.03", "01.00.00"));
        // The start wait's end enables Cancel, as after every start.
        EXPECT_EQ(window_.enabled[Control::Cancel], wait == Wait::Start);
        EXPECT_TRUE(window_.enabled[Control::PathEdit]);
        if (wait == Wait::Announcement) {
          EXPECT_EQ(window_.beeps.back(), "error");
        }
        break;
      case Press::Upgrade:
      case Press::Enter:
        // Dropped: the only announcement is the one of the wait's own check
        // or run.
        EXPECT_EQ(sent.Count("0103"), 1);
        break;
      case Press::DeviceArrival:
        // A run owns the unit; inside a file check the scan runs as ever.
        EXPECT_EQ(sent.Count("0101"), IsRunWait(wait) ? 0 : wait == Wait::AutomaticCheck ? 2 : 1);
        break;
      case Press::Browse:
        EXPECT_EQ(window_.fileDialogs.size(),
                  IsRunWait(wait) ? 0u : wait == Wait::BrowseCheck ? 2u : 1u);
        break;
    }
    if (IsRunWait(wait) && press != Press::Close) {
      EXPECT_EQ(session.CurrentActivity(), Activity::Idle);
    }
  }
}

std::string WaitName(const ::testing::TestParamInfo<Wait>& info) {
  constexpr const char* kNames[] = {"AutomaticCheck", "BrowseCheck", "Announcement", "Start", "Block"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Waits, NestedHandlerTest,
                         ::testing::Values(Wait::AutomaticCheck, Wait::BrowseCheck, Wait::Announcement, Wait::Start,
                                           Wait::Block),
                         WaitName);

}  // namespace
}  // namespace tavix::testing
