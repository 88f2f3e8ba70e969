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
  ReportChannel channel;
  OpenResult opened = backend.Open(SimBackend::UnitPath(0));
  channel.Open(opened.device);
  channel.StartThreads();

  for (auto _ : state) {
    const RequestNumber request = SendIdentify(channel);
    AnswerWait wait(channel, AnswerWaitKind::Identification, 1.0, nullptr);
    if (wait.Run(request, IsIdentityAnswer) != WaitOutcome::Answered) state.SkipWithError("no answer");
  }

  channel.Close();
}
BENCHMARK(BM_IdentifyRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tavix

BENCHMARK_MAIN();
