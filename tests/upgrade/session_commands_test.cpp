// SPDX-License-Identifier: MIT
// The window's input as commands from another thread, taken where the
// session pumps: Cancel and the close reach even a block wait the unit
// holds up, and a press of a control the session has disabled meanwhile
// presses nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "session/session.h"
#include "session/upgrade_run.h"
#include "upgrade_fixture.h"

namespace tavix::testing {
namespace {

using namespace std::chrono_literals;

using SessionCommandTest = UpgradeFixture;

// A unit that holds its answer to block 5 for 8 s.
SimUnitProfile HoldsBlockFive() {
  SimUnitProfile unit;
  unit.blocks = {BlockFaultRule{5, BlockFault::Ack, 8000ms}};
  return unit;
}

TEST_F(SessionCommandTest, CancelAndCloseEndAHeldBlockWaitAtOnce) {
  for (const Command command : {Command::Cancel, Command::Close}) {
    SCOPED_TRACE(command == Command::Cancel ? "Cancel" : "close");
    RenewSession();
    Connect(HoldsBlockFive());
    Select(FileOf(HeaderForm::Header128, 20 * 1008, 10 * 1008));
    std::chrono::steady_clock::time_point pressed{};
    std::thread window([&] {
      // The window's thread: the press comes once block 5 is out.
      while (Unit().blocks < 6) std::this_thread::sleep_for(5ms);
      std::this_thread::sleep_for(200ms);
      pressed = std::chrono::steady_clock::now();
      session.Post(command);
    });
    OnUpgrade(session);
    const auto ended = std::chrono::steady_clock::now();
    window.join();
    // The close holds the window still for its second of grace.
    EXPECT_LT(ended - pressed, command == Command::Close ? 2s : 1s);
    EXPECT_EQ(session.LastRunOutcome(), command == Command::Cancel ? RunOutcome::Cancelled : RunOutcome::WindowClosed);
    EXPECT_LE(Unit().blocks, 6u);
  }
}

TEST_F(SessionCommandTest, APressOfAControlTheSessionHasDisabledIsDropped) {
  Connect();
  Select(FileOf(HeaderForm::Header128, 2 * 1008, 1008));
  // "&Upgrade" was pressed on screen, but the session disabled it (a run
  // began) before it took the press.
  session.Ui().SetControlEnabled(Control::Upgrade, false);
  session.Post(Command::Upgrade);
  session.PumpPendingMessages();
  EXPECT_FALSE(session.LastRunOutcome());
  EXPECT_FALSE(Unit().toldOfFile);
  // Enabled again, the same press runs the upgrade.
  session.Ui().SetControlEnabled(Control::Upgrade, true);
  session.Post(Command::Upgrade);
  session.PumpPendingMessages();
  EXPECT_EQ(session.LastRunOutcome(), RunOutcome::Success);
}

}  // namespace
}  // namespace tavix::testing
