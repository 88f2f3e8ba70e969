// SPDX-License-Identifier: MIT
// tavix-upgrade.exe: the utility on real units, reached through SetupAPI and
// the HID library.
#include "channel/platform_backend.h"
#include "gui/win32/condrel_app.h"
#include "gui/win32/program_arguments.h"
#include "gui/win32/single_instance.h"

int main() {
  // --trace-file FILE; nothing else is read from the command line.
  const auto arguments = tavix::ArgumentsAfterTraceFile(L"tavix-upgrade");
  if (!arguments) return 2;
  tavix::COndrelApp app([] { return tavix::CreatePlatformBackend(); }, tavix::kInstanceSemaphoreName);
  if (arguments->traceFile) app.EngineSession().trace.SetSink(arguments->traceFile->Sink());
  app.InitInstance();
  return 0;
}
