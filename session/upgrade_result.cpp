// SPDX-License-Identifier: MIT
#include "session/upgrade_result.h"

#include <string>

#include "firmware/firmware_header.h"
#include "ports/text.h"
#include "ports/window_ops.h"
#include "session/compose_image.h"
#include "session/file_check.h"
#include "session/identification.h"
#include "session/image_transfer.h"
#include "session/scratch_file.h"
#include "session/session.h"

namespace tavix {

Text ResultSentence(UpgradeOutcome outcome, std::string_view unitLabel, bool noSoftwareLoaded,
                    std::string_view softwareVersion, std::string_view fileVersionText) {
  const bool success = outcome == UpgradeOutcome::Success;
  // One whole sentence per case, so that a language can order it its own way.
  const TextKind kind = success ? TextKind::Note : TextKind::Error;
  if (noSoftwareLoaded)
    // TRANSLATORS: the result of a run. %1$s is the unit's name, %2$s and %3$s
    // are version numbers: keep the placeholders (their order may change) and
    // the quotes, in the form your language uses for quoting.
    return Text::Of(success ? N_("Device \"%1$s\" successfully upgraded to version \"%2$s\". No software was "
                                 "previously loaded on the unit.")
                            : N_("Device \"%1$s\" failed to upgrade to version \"%2$s\"."),
                    kind, {std::string(unitLabel), std::string(fileVersionText)});
  return Text::Of(success ? N_("Device \"%1$s\" successfully upgraded from version \"%2$s\" to \"%3$s\".")
                          : N_("Device \"%1$s\" failed to upgrade from version \"%2$s\" to \"%3$s\"."),
                  kind, {std::string(unitLabel), std::string(softwareVersion), std::string(fileVersionText)});
}

bool NoSoftwareLoaded(std::string_view softwareVersion) {
  // "   NA   " matches at position 3, "Unknown" nowhere. Adding to `at` instead of subtracting
  // from size() keeps an empty text from wrapping round.
  for (std::size_t at = 0; at <= 7 && at + 1 < softwareVersion.size(); ++at)
    if (softwareVersion[at] == 'N' && softwareVersion[at + 1] == 'A') return true;
  return false;
}

void ReportResult(Session& session, RunOutcome runOutcome) {
  // The run's one outcome decides: the sentence, the sounds and the flag.
  session.transfer.transferFailed = runOutcome == RunOutcome::Success ? 0 : 1;
  const UpgradeOutcome outcome = runOutcome == RunOutcome::Success ? UpgradeOutcome::Success : UpgradeOutcome::Failure;
  // The sentence is taken from the identity and the file check before the
  // window is put back into its waiting state.
  // Each text goes in up to its terminating zero byte.
  const std::string_view software = std::string_view(session.unit.DeviceIdentity.softwareVersion)
                                        .substr(0, session.unit.DeviceIdentity.softwareVersion.find('\0'));
  const Text sentence = ResultSentence(
      outcome, session.unit.DeviceIdentity.serialMissing ? "NA" : session.unit.DeviceIdentity.serialNumber,
      NoSoftwareLoaded(software), software, FieldText(session.file.fileVersionText));

  if (outcome == UpgradeOutcome::Success) {
    session.Ui().SetPercentText("100 %");
    session.Ui().ShowMessage(N_("Device upgrade has been completed."));
    session.Ui().DoneBeep();
    session.Ui().SetControlEnabled(Control::BrowseFile, true);
    session.Ui().SetControlEnabled(Control::Cancel, false);
    session.Ui().SetControlEnabled(Control::PathEdit, true);
    ShowNoDevice(session, 0);
  }
  session.Ui().ShowLastStatus(sentence);

  if (!session.image->scratchFilePath.empty()) DeleteScratchFile(session.image->scratchFilePath);
  session.Ui().SetFocus(FocusTarget::LastStatus);
}

void OnCancelUpgrade(Session& session) {
  if (!session.Admits(Handler::CancelUpgrade)) return;
  session.PumpPendingMessages();
  // That pump may have dispatched the close: nothing more is said then.
  if (session.Closing()) return;
  session.Ui().ShowMessage(N_("Upgrade discontinued. Please re-connect the device in upgrade mode"));
  session.transfer.abortFlag = 1;
  session.Ui().SetFocus(FocusTarget::BrowseFile);
  session.Ui().MakeDefaultButton(Control::BrowseFile);
  session.Ui().MakeDefaultButton(Control::BrowseFile);
  session.Ui().ShowFocusCues();
  session.Ui().SetControlEnabled(Control::Cancel, false);
  session.Ui().SetControlEnabled(Control::PathEdit, true);
}

}  // namespace tavix
