// SPDX-License-Identifier: MIT
#pragma once
// Opens a device into the report channel as a scan does: its report lengths
// first, then the handle, so the report threads never see the new device
// with the lengths of the one before.
#include <memory>
#include <utility>

#include "channel/hid_backend.h"
#include "channel/report_channel.h"

namespace tavix {

inline void OpenForChannel(ReportChannel& channel, std::shared_ptr<HidDevice> device) {
  const ReportLengths lengths = device->Lengths();
  channel.DeviceCaps.InputReportByteLength = lengths.input;
  channel.DeviceCaps.OutputReportByteLength = lengths.output;
  channel.DeviceHandle.Replace(std::move(device));
}

}  // namespace tavix
