// SPDX-License-Identifier: MIT
// One request and its answer through the report channel to the simulated
// unit (no timing model): the round trip from raising SendPending to the
// answer byte showing in InputReport.
#include <benchmark/benchmark.h>

#include "channel/answer_wait.h"
#include "channel/report_channel.h"
#include "protocol/answers.h"
#include "protocol/requests.h"
#include "sim/sim_backend.h"

namespace tavix {
namespace {

void BM_IdentifyRoundTrip(benchmark::State& state) {
  SimBackend backend{SimProfile{}};
  OpenResult opened = backend.Open(SimBackend::UnitPath(0));
  DeviceCaps.InputReportByteLength = opened.device->Lengths().input;
  DeviceCaps.OutputReportByteLength = opened.device->Lengths().output;
  DeviceHandle.Replace(opened.device);
  StartReportThreads();

  for (auto _ : state) {
    SendIdentify();
    AnswerWait wait(AnswerWaitKind::Identification);
    if (wait.Run(IsIdentityAnswer) != WaitOutcome::Answered) state.SkipWithError("no answer");
  }

  StopReportThreads();
  DeviceHandle.Replace(nullptr);
}
BENCHMARK(BM_IdentifyRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tavix

BENCHMARK_MAIN();
