// SPDX-License-Identifier: MIT
#include "cli/unit_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

#include "channel/platform_backend.h"
#include "channel/report_channel.h"
#include "cli/console_platform.h"
#include "cli/event_view.h"
#include "cli/exit_codes.h"
#include "cli/failure_notes.h"
#include "cli/interrupt_watch.h"
#include "cli/ops_view.h"
#include "cli/output_check.h"
#include "cli/output_width.h"
#include "cli/plain_view.h"
#include "cli/terminal_text.h"
#include "cli/trace_lines.h"
#include "ports/trace.h"
#include "ports/text.h"
#include "ports/trace_file.h"
#include "ports/utf8_path.h"
#include "session/device_scan.h"
#include "sim/sim_backend.h"
#include "sim/sim_profile.h"

namespace tavix::cli {
namespace {

// Between the engine and the real backend: shows the engine only the chosen
// unit once one is chosen (so that several programs can each work on their
// own unit, and the engine's refusal of several units stays the window's),
// and remembers how the last open went, so the front end can tell a unit it
// may not open from one that is silent.
class UnitGate final : public HidBackend {
 public:
  // Holds only a reference, so the inner backend must outlive the gate.
  explicit UnitGate(HidBackend& inner) : inner_(inner) {}

  // What Open last saw. The path is empty until a first open, so comparing it with a real unit's
  // path also tells whether that unit was tried at all.
  struct LastOpen {
    std::string path;
    int error = 0;  // errno of a failed open, -1 when the backend gave none
    std::string reason;
    bool inUse = false;
  };

  // Replaces any earlier choice. An empty path would lift the restriction, since Enumerate filters
  // only when one is set.
  void Restrict(std::string path) {
    std::lock_guard lock(mutex_);
    only_ = std::move(path);
  }

  std::vector<HidInterface> Enumerate() override {
    // The inner backend is asked before the lock is taken, so the mutex guards only the gate's own
    // fields and is not held during device work.
    std::vector<HidInterface> found = inner_.Enumerate();
    std::lock_guard lock(mutex_);
    if (!only_.empty())
      std::erase_if(found, [&](const HidInterface& hid) { return hid.path != only_; });
    return found;
  }
  // Passes the open through whatever path is asked for; the restriction acts on enumeration alone.
  OpenResult Open(const std::string& path) override {
    OpenResult result = inner_.Open(path);
    std::lock_guard lock(mutex_);
    // Error 0 is kept for success: an opened device stores 0, a failure with errno 13 stores 13,
    // and a failure that brought error 0 stores -1. A later test for a positive error therefore
    // finds only real errno values.
    last_ = {path, result.device ? 0 : (result.error != 0 ? result.error : -1), result.reason, result.inUse};
    return result;
  }
  // The hotplug calls pass straight through, so arrivals of other units are still reported after
  // Restrict.
  int HotplugFd() override { return inner_.HotplugFd(); }
  void* HotplugWaitHandle() const override { return inner_.HotplugWaitHandle(); }
  std::vector<HotplugEvent> ReadHotplugEvents() override { return inner_.ReadHotplugEvents(); }

  // Goes round the restriction, so that FindUnits can still list every unit after Probe has
  // narrowed the gate to one.
  std::vector<HidInterface> EnumerateAll() { return inner_.Enumerate(); }
  // Returns a copy made under the lock, so the caller may read it while another open replaces the
  // record.
  LastOpen Last() const {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  HidBackend& inner_;
  // Guards only_ and last_; mutable so that the const Last can lock it.
  mutable std::mutex mutex_;
  std::string only_;
  LastOpen last_;
};

std::unique_ptr<ConsoleView> MakeView(const UnitOptions& options, const Catalog& catalog) {
  switch (options.form) {
    case OutputForm::Events:
      return std::make_unique<EventView>(stdout);
    case OutputForm::Ops:
      return std::make_unique<OpsView>(stdout);
    case OutputForm::Plain:
      break;
  }
  return std::make_unique<PlainView>(stdout, IsTerminal(stdout), options.verbosity, catalog, options.progress);
}

// How to give the logged-in user the unit: the rule the packages install.
void PrintAccessHelp(const Catalog& catalog) {
  // TRANSLATORS: the commands, the package name and the file name stay as they are.
  const Words help = Words::Of(N_("The unit's device node belongs to root until the udev rule %1$s\n"
                                  "gives the logged-in user access. If that file is missing, install the "
                                  "tavix-upgrade-cli package\n(or run 'sudo cmake --install build'), then:\n"
                                  "  sudo udevadm control --reload\n"
                                  "  unplug the unit and plug it in again in upgrade mode"),
                               {std::string(TAVIX_UDEV_RULE)});
  std::cerr << FitToWidth(Say(help, catalog), stderr);
}

}  // namespace

// SIGTERM and SIGHUP by number: Windows has no SIGHUP.
#ifdef SIGHUP
constexpr int kSigHup = SIGHUP;
#else
// No signal has this number, so the comparison in Stop simply never matches where SIGHUP is not
// defined.
constexpr int kSigHup = -1;
#endif
constexpr int kSigTerm = SIGTERM;

void PrintNote(const Catalog& catalog, const Words& text) {
  std::cerr << FitToWidth("tavix-upgrade-cli: " + Say(text, catalog), stderr) << std::flush;
}

void UnitSession::Note(const Words& text) const { PrintNote(*catalog_, text); }

// Members are destroyed in reverse order, so the gate goes before the backend it refers to. Either
// sim or platform is filled, depending on the simulate option, and the gate wraps that one.
struct UnitSession::Backends {
  std::unique_ptr<SimBackend> sim;
  std::unique_ptr<HidBackend> platform;
  std::unique_ptr<UnitGate> gate;
  std::unique_ptr<TraceLines> trace;
};

std::unique_ptr<UnitSession> UnitSession::Start(const UnitOptions& options, std::string_view command,
                                                const Catalog& catalog, Words& error) {
  std::unique_ptr<UnitSession> session(new UnitSession);
  session->options_ = options;
  session->catalog_ = &catalog;
  session->backends_ = std::make_unique<Backends>();
  Backends& backends = *session->backends_;

  SimProfile profile;
  if (options.simulate && !options.profile.empty()) {
    SimProfileLoad load = LoadSimProfile(PathFromUtf8(options.profile));
    if (!load.profile) {
      error = Words::Of(N_("simulation profile %1$s: %2$s"), {options.profile, load.error});
      return nullptr;
    }
    profile = std::move(*load.profile);
  }

  if (options.trace) {
    backends.trace = std::make_unique<TraceLines>(stderr);
    session->engine_.trace.SetSink([trace = backends.trace.get()](std::string_view line) { trace->Add(line); });
  } else if (!options.traceFile.empty()) {
    std::string why;
    const std::shared_ptr<TraceFile> file = TraceFile::Open(PathFromUtf8(options.traceFile), why);
    if (!file) {
      error = Words::Of(N_("cannot open the trace file %1$s: %2$s"), {options.traceFile, why});
      return nullptr;
    }
    session->engine_.trace.SetSink(file->Sink());
  }

  InstallInterruptWatch(catalog);
  session->view_ = MakeView(options, catalog);
  session->window_ = std::make_unique<ConsoleWindow>(*session->view_, session->engine_);
  session->engine_.SetWindow(session->window_.get());
  session->window_->SetStopAction([raw = session.get()](int signal) { raw->Stop(signal); });
  SetOutputFailureAction([window = session->window_.get()] { window->OutputFailed(); });

  NewThreadsIgnoreInterrupts quiet;
  HidBackend* inner = nullptr;
  if (options.simulate) {
    backends.sim = std::make_unique<SimBackend>(profile);
    session->engine_.SetWaitScale(profile.waitScale);
    if (!options.transcript.empty() && !backends.sim->RecordTranscript(PathFromUtf8(options.transcript))) {
      error = Words::Of(N_("cannot write the transcript %1$s"), {options.transcript});
      return nullptr;  // the destructor undoes what was set up
    }
    inner = backends.sim.get();
  } else {
    backends.platform = CreatePlatformBackend();
    inner = backends.platform.get();
  }
  backends.gate = std::make_unique<UnitGate>(*inner);
  session->engine_.SetBackend(backends.gate.get());
  const std::vector<std::string> threadFailures = session->engine_.channel.StartThreads();
  WatchChannel(&session->engine_.channel);
  session->view_->Start(command);
  for (const std::string& text : threadFailures) session->engine_.Ui().ShowWarningBox(text);
  return session;
}

UnitSession::~UnitSession() {
  SetOutputFailureAction({});
  WatchChannel(nullptr);
  // The report threads and the opened unit go before the backend that made it.
  engine_.channel.StopThreads();
  engine_.channel.DeviceHandle.Replace(nullptr);
  engine_.SetBackend(nullptr);
  engine_.SetWindow(nullptr);
  if (backends_ && backends_->sim) backends_->sim->RecordTranscript({});
  engine_.trace.SetSink({});
  // From here the signals end the program the ordinary way.
  RemoveInterruptWatch();
}

std::vector<UnitFound> UnitSession::FindUnits() {
  std::vector<UnitFound> units;
  for (const HidInterface& hid : backends_->gate->EnumerateAll())
    if (IsTavixUnit(hid.vendorId, hid.productId)) units.push_back({hid.path, hid.productId});
  std::sort(units.begin(), units.end(), [](const UnitFound& a, const UnitFound& b) { return a.path < b.path; });
  return units;
}

UnitFacts UnitSession::Probe(const UnitFound& unit) {
  backends_->gate->Restrict(unit.path);
  window_->SetMuted(true);
  ScanAndIdentify(engine_);
  const UnitGate::LastOpen open = backends_->gate->Last();
  UnitFacts facts{unit.path,
                  window_->BoxText(Field::DeviceSerialNo),
                  window_->BoxText(Field::DeviceSoftwareVersion),
                  window_->BoxText(Field::BootloaderVersion),
                  window_->BoxText(Field::DeviceStatus),
                  unit.productId,
                  open.path == unit.path && open.inUse,
                  window_->BoxTextOf(Field::DeviceStatus)};
  window_->SetMuted(false);
  return facts;
}

// Only --device narrows the wait. A serial is known only after a unit has been probed, so with
// --serial the first Tavix unit to appear ends the wait.
bool UnitSession::Wanted(const std::vector<UnitFound>& units) const {
  if (options_.device.empty()) return !units.empty();
  return std::any_of(units.begin(), units.end(), [&](const UnitFound& unit) { return unit.path == options_.device; });
}

bool UnitSession::WaitForUnit(std::chrono::seconds limit) {
  using Clock = std::chrono::steady_clock;
  // Arrivals are listened to before the first look, so none falls between.
  UnitGate& backend = *backends_->gate;
  const HotplugWake arrival{backend.HotplugFd(), backend.HotplugWaitHandle()};
  if (Wanted(FindUnits())) return true;
  if (options_.verbosity != Verbosity::Quiet)
    Note(limit.count() > 0
             // TRANSLATORS: "s" is seconds: write the word out, in the form for the number.
             ? Words::Count(NP_("waiting up to %1$s s for a Tavix unit; put the unit into upgrade mode and "
                                "connect it",
                                "waiting up to %1$s s for a Tavix unit; put the unit into upgrade mode and "
                                "connect it"),
                            static_cast<unsigned long>(limit.count()), {std::to_string(limit.count())})
             : Words(N_("waiting for a Tavix unit; put the unit into upgrade mode and connect it (Ctrl+C stops)")));
  const Clock::time_point end = limit.count() > 0 ? Clock::now() + limit : Clock::time_point::max();
  // Without arrival events the units are looked for again now and then.
  // After an arrival the system may list the new interface a moment later
  // than it tells of it (Wine's bus does): it is looked for again shortly
  // for a while.
  constexpr std::chrono::seconds kLookAgain{2};
  constexpr std::chrono::milliseconds kLookSoon{100};
  const bool hasEvents = arrival.fd >= 0 || arrival.handle != nullptr;
  Clock::time_point lookSoonUntil{};
  for (;;) {
    window_->PumpPendingMessages();  // Ctrl+C ends the program here
    const Clock::time_point now = Clock::now();
    if (now >= end) return false;
    Clock::time_point wake = end;
    if (!hasEvents) wake = std::min(end, now + kLookAgain);
    if (now < lookSoonUntil) wake = std::min(end, now + kLookSoon);
    WaitInterruptWatch(wake, arrival);
    const std::vector<HotplugEvent> events = backend.ReadHotplugEvents();
    if (std::any_of(events.begin(), events.end(),
                    [](const HotplugEvent& event) { return event.action == HotplugAction::Added; })) {
      engine_.trace.Trace("hotplug: a HID interface arrived\n");
      lookSoonUntil = Clock::now() + kLookAgain;
    } else if (hasEvents && Clock::now() >= lookSoonUntil) {
      continue;  // nothing arrived: nothing to look for
    }
    if (Wanted(FindUnits())) return true;
  }
}

int UnitSession::ChooseUnit() {
  if (options_.wait && !WaitForUnit(*options_.wait))
    // TRANSLATORS: "s" is seconds: write the word out, in the form for the number.
    Note(Words::Count(NP_("no Tavix unit arrived within %1$s s", "no Tavix unit arrived within %1$s s"),
                      static_cast<unsigned long>(options_.wait->count()), {std::to_string(options_.wait->count())}));
  const std::vector<UnitFound> units = FindUnits();
  if (units.empty()) {
    ScanAndIdentify(engine_);  // the window's no-unit state and its instructions
    // No unit, or only an interface of the vendor that is none (a unit
    // plugged in meanwhile waits for the next command).
    const Words note = EndOfScan(engine_.LastScanOutcome().value_or(ScanOutcome::NoUnit)).note;
    return End(kExitNoUnit, note.Empty() ? EndOfScan(ScanOutcome::NoUnit).note : note);
  }
  const auto chosen = [&](const UnitFound& unit) {
    chosen_ = unit;
    backends_->gate->Restrict(unit.path);
    return kExitOk;
  };
  if (!options_.device.empty()) {
    for (const UnitFound& unit : units)
      if (unit.path == options_.device) return chosen(unit);
    return End(kExitNoUnit, Words::Of(N_("no Tavix unit at %1$s; 'tavix-upgrade-cli list' shows the units"),
                                      {options_.device}));
  }
  if (!options_.serial.empty()) {
    for (const UnitFound& unit : units) {
      const UnitFacts facts = Probe(unit);
      if (WithoutBlanks(facts.serial) == options_.serial) return chosen(unit);
    }
    return End(kExitNoUnit, Words::Of(N_("no Tavix unit with serial %1$s; 'tavix-upgrade-cli list' shows the units"),
                                      {options_.serial}));
  }
  if (units.size() > 1)
    return End(kExitUsage,
               Words::Count(NP_("%1$s Tavix unit is attached; choose one with --device PATH or --serial SN "
                                "('tavix-upgrade-cli list' shows them)",
                                "%1$s Tavix units are attached; choose one with --device PATH or --serial SN "
                                "('tavix-upgrade-cli list' shows them)"),
                            static_cast<unsigned long>(units.size()), {std::to_string(units.size())}));
  return chosen(units.front());
}

int UnitSession::Scan() {
  view_->Note(Words::Of(N_("Unit %1$s"), {chosen_.path}));
  ScanAndIdentify(engine_);
  const ScanOutcome outcome = engine_.LastScanOutcome().value_or(ScanOutcome::NoUnit);
  const UnitGate::LastOpen open = backends_->gate->Last();
  switch (outcome) {
    case ScanOutcome::NoUnit:
    case ScanOutcome::ForeignInterface:
      return End(kExitNoUnit, Words::Of(N_("the unit at %1$s has gone; connect it again"), {chosen_.path}));
    case ScanOutcome::UnitInUse:
      return End(kExitUnitInUse, Words::Of(N_("the unit at %1$s is in use by another program; wait until that "
                                              "program has finished with it, then run the command again"),
                                           {open.path}));
    case ScanOutcome::NotOpened: break;  // why, below
    default: return kExitOk;             // the unit was opened; the command decides on its identification
  }
  if (open.error == EACCES || open.error == EPERM) {
    PrintAccessHelp(*catalog_);
    return End(kExitFailure, Words::Of(N_("permission denied opening the unit at %1$s; install the udev rule named "
                                          "above and re-plug the unit"),
                                       {open.path}));
  }
  // The system's own reason stays as the system gives it.
  const Words why = !open.reason.empty() ? Words(open.reason)
                    : open.error > 0     ? Words(std::string(std::strerror(open.error)))
                                         : Words(N_("unknown error"));
  return End(kExitFailure, Words::Of(N_("cannot open the unit at %1$s: %2$s"), {open.path, why}));
}

UnitFacts UnitSession::ChosenUnit() {
  return {chosen_.path,
          window_->BoxText(Field::DeviceSerialNo),
          window_->BoxText(Field::DeviceSoftwareVersion),
          window_->BoxText(Field::BootloaderVersion),
          window_->BoxText(Field::DeviceStatus),
          chosen_.productId,
          false,
          window_->BoxTextOf(Field::DeviceStatus)};
}

bool UnitSession::WriteReceivedImages(Words& reason) {
  std::string why;
  if (!backends_->sim || options_.receivedDir.empty()) return true;
  for (std::size_t unit = 0; unit < backends_->sim->UnitCount(); ++unit) {
    if (SimBackend::UnitPath(unit) != chosen_.path) continue;
    if (backends_->sim->WriteReceivedImages(PathFromUtf8(options_.receivedDir), unit, &why)) return true;
    reason = Words::Of(N_("cannot write the received images to %1$s: %2$s"), {options_.receivedDir, why});
    return false;
  }
  reason = N_("no simulated unit was chosen, so there are no received images to write");
  return false;
}

int UnitSession::End(int exitCode, const Words& note) {
  if (exitCode != kExitOk && !note.Empty()) Note(note);
  Words sentence = window_->LastStatus().Empty() ? note : Words(window_->LastStatus());
  // Errors after the work: each its own note; the first one turns a
  // success into a failure with its own sentence. A command that failed
  // keeps its own exit status and sentence: how it ended (no unit, several
  // units, a refused file) is what its caller acts on.
  const auto laterError = [&](const Words& why) {
    Note(why);
    if (exitCode != kExitOk) return;
    sentence = why;
    exitCode = kExitFailure;
  };
  Words why;
  if (!WriteReceivedImages(why)) laterError(why);
  std::fflush(stdout);
  CheckOutput(stdout);
  if (OutputFailure()) laterError(OutputFailureNote());
  view_->Result(exitCode == kExitOk, sentence, exitCode);
  return exitCode;
}

void UnitSession::Stop(int signal) {
  const bool term = signal == kSigTerm, hup = signal == kSigHup;
  Note(term ? N_("terminated") : hup ? N_("hung up") : N_("interrupted"));
  view_->Result(false,
                term  ? N_("terminated before the command was done")
                : hup ? N_("hung up before the command was done")
                      : N_("interrupted before the command was done"),
                kExitFailure);
  std::fflush(stdout);
  std::fflush(stderr);
  // No destructor runs from inside a wait of the engine: the process ends
  // here (its descriptors, the unit's among them, close with it). Outside a
  // run there is no scratch file to remove.
  std::_Exit(kExitFailure);
}

}  // namespace tavix::cli
