// SPDX-License-Identifier: MIT
// tavix-upgrade-demo.exe [PROFILE.json]: the utility's window on the
// simulated unit, under a caption of its own and its own single-instance
// guard. The unit arrives shortly after start, as a unit plugged in by hand
// would; a sample firmware file waits in a scratch working directory, where
// the automatic file check finds it.
#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "gui/win32/condrel_app.h"
#include "gui/win32/program_arguments.h"
#include "gui/win32/single_instance.h"
#include "gui/win32/wide_text.h"
#include "ports/text.h"
#include "ports/utf8_path.h"
#include "sim/demo_unit.h"
#include "sim/firmware_builder.h"
#include "sim/sim_backend.h"
#include "sim/sim_profile.h"

namespace {

constexpr UINT kArrivalDelayMs = 1500;
// The demonstration must not pass for the utility on real units: its
// caption, the window's name for screen readers and the taskbar, says so
// first.
constexpr const char* kDemoCaption = N_("Demonstration (simulated unit) - Tavix Firmware Upgrade Utility");

tavix::SimBackend* simulatedBus = nullptr;

int Fail(const std::string& text) {
  MessageBoxW(nullptr, tavix::Widen(text).c_str(), L"tavix-upgrade-demo", MB_OK | MB_ICONERROR);
  return 2;
}

// Plugs the simulated units in, once, from the window's message loop.
void CALLBACK PlugUnitsIn(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (!simulatedBus) return;
  for (std::size_t unit = 0; unit < simulatedBus->UnitCount(); ++unit) simulatedBus->Replug(unit);
}

}  // namespace

int main() {
  const auto arguments = tavix::ArgumentsAfterTraceFile(L"tavix-upgrade-demo");
  if (!arguments) return 2;
  const std::vector<std::string>* args = &arguments->rest;
  if (args->size() > 1) return Fail("usage: tavix-upgrade-demo [--trace-file FILE] [PROFILE.json]");
  tavix::SimProfile profile = tavix::DemoProfile();
  if (args->size() == 1) {
    const tavix::SimProfileLoad load = tavix::LoadSimProfile(tavix::PathFromUtf8(args->front()));
    if (!load.profile) return Fail(args->front() + ": " + load.error);
    profile = *load.profile;
  }

  std::error_code error;
  const std::filesystem::path work =
      std::filesystem::temp_directory_path(error) / ("tavix-demo-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(work, error);
  if (error || !tavix::WriteFileBytes((work / tavix::kDemoSampleFile).string(), tavix::DemoFirmware()))
    return Fail("cannot write the sample firmware file");
  std::filesystem::current_path(work, error);

  tavix::COndrelApp app(
      [&]() -> std::unique_ptr<tavix::HidBackend> {
        auto backend = std::make_unique<tavix::SimBackend>(profile);
        // Off the bus at start; the events of pulling them are not news.
        for (std::size_t unit = 0; unit < backend->UnitCount(); ++unit) backend->Unplug(unit);
        backend->ReadHotplugEvents();
        simulatedBus = backend.get();
        SetTimer(nullptr, 0, kArrivalDelayMs, PlugUnitsIn);
        return backend;
      },
      tavix::kDemoInstanceSemaphoreName, kDemoCaption);
  app.EngineSession().SetWaitScale(profile.waitScale);
  if (arguments->traceFile) app.EngineSession().trace.SetSink(arguments->traceFile->Sink());
  app.InitInstance();

  std::filesystem::current_path(work.parent_path(), error);
  std::filesystem::remove_all(work, error);
  return 0;
}
