// SPDX-License-Identifier: MIT
// Fuzzes the report-descriptor parser: any bytes a device (or a forged
// sysfs file) hands over give a summary or an error, never a crash.
#include <cstddef>
#include <cstdint>

#include "channel/linux/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tavix::SummariseReportDescriptor({data, size});
  return 0;
}
