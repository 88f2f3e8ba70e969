// SPDX-License-Identifier: MIT
#pragma once
// The session thread's state of one session, grouped by the stage of the
// dialog's work that writes it. Every value lives as long as the session
// (the dialog): some carry from one check or run to the next, as the dialog
// has always behaved.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "firmware/firmware_header.h"
#include "protocol/commands.h"
#include "session/check_outcome.h"
#include "session/scan_outcome.h"

namespace tavix {

// The flag the window's message filter sets and the transfer reads. Whether
// an upgrade is in progress and whether the window is closing are the
// session's activity (Session::UpgradeInProgress, Session::Closing).
struct WindowFlags {
  unsigned char TabPressed = 0;  // the message filter saw Tab
};

// The hidden device list: the path of every matching unit found by the last
// scan, sorted; and the device name list, one display text per unit
// ("Tavix is connected" or "Add the name of the device."). The selection of
// the name list is the index of the chosen unit in the device list, or -1.
struct DeviceLists {
  std::vector<std::string> paths;
  std::vector<std::string> names;
  int selection = -1;
};

// What the last scan found.
struct ScanState {
  std::uint8_t deviceCount = 0;  // matching units entered
  DeviceLists lists;
  bool chosenUnitInUse = false;  // the last open found the unit held by another program
  // How the last scan ended; none before the first. Written once, at the
  // scan's end (device_scan.cpp).
  std::optional<ScanOutcome> outcome;
  // Scans begun so far: a scan taken inside another's automatic file check
  // (a device event during its wait) is the later word on the units.
  std::uint64_t scansBegun = 0;
};

struct DeviceIdentityRecord {
  std::string serialNumber;  // or "      NA       " when the unit has none
  bool serialMissing = false;
  std::string softwareVersion;    // or "Unknown"
  std::string motherBootVersion;  // or "   NA   "
  std::string slaveBootVersion;   // or "   NA   "
  std::string hardwareTag;
  int motherType = 0;  // 0 not recognised, else 1 or 2: which image set serves the mother processor
  int slaveType = 0;   // likewise for the slave processor
};

// What the identification learnt of the opened unit.
struct UnitState {
  // One record, overwritten field by field by each identification.
  DeviceIdentityRecord DeviceIdentity;
  // The unit answered and may be checked and upgraded.
  bool deviceReady = false;
  // The last identification ended at the hardware tag check (the scan then
  // gives no multiple-unit warning).
  bool stoppedAtTag = false;
  // A wait ended without its own answer since the unit last answered a
  // CMD_IDENTIFY: a late answer may still come (unit_step.h).
  bool outOfStep = false;
};

// The selected file and what the last check took from it and keeps until
// the next check.
struct FileCheckState {
  std::string selectedPath;     // the file the next check or run reads
  std::string lastCheckedPath;  // the file last chosen with Browse; empty before
  VersionField fileVersionText{};
  VersionField side1Version{};
  VersionField side2Version{};
  // A check is between its start and the unit's verdict; cleared when a
  // Browse or another check begins inside its wait.
  bool fileCheckActive = false;
  // The file the last check told the unit of in the short layout (a unit
  // with the old boot loader, the automatic check); an upgrade of it
  // announces it the same way. Empty after a check in the full layout.
  std::string shortFactsPath;
  // How the last check ended; none before the first. Written once, at the
  // check's end (file_check.cpp). A Browse whose dialog was cancelled
  // checks nothing and leaves it.
  std::optional<FileCheckOutcome> outcome;
};

// The block transfer's state.
struct TransferState {
  unsigned char abortFlag = 0;       // set by "&Cancel"; cleared when a run starts
  unsigned char transferFailed = 0;  // anything in the run's transfer failed (the start included)
  unsigned char startAccepted = 0;   // the unit answered the start ready for the first block
  // The percentage shown last; kept between runs, so the first block of a
  // later run updates the bar only when the previous run ended elsewhere.
  std::uint32_t percentDone = 0;
  std::uint32_t lastPercent = 0;
  // The block being sent; keeps its content between blocks and between
  // runs. Word 3 is never written.
  std::array<std::uint8_t, kImageBlockSize> blockPacket{};
};

inline constexpr std::size_t kImageBufferSize = 4'096'000;
using ImageBuffer = std::array<std::uint8_t, kImageBufferSize>;

// The composed image and the buffers it is made in (12 MB: the session
// keeps them on the heap).
struct ImageState {
  ImageBuffer motherImageBuffer{};  // the chosen mother image (128-byte header only)
  ImageBuffer slaveImageBuffer{};   // the chosen slave image (128-byte header only)
  ImageBuffer imageBuffer{};        // the image to send, then the padding
  std::uint32_t SoF = 0;            // size of the image in bytes
  std::uint32_t SoM = 0;            // size of the mother image written (128-byte header)
  std::uint32_t SoS = 0;            // size of the slave image written (128-byte header)
  // Byte offset in imageBuffer at which the slave image starts: the mother
  // image's exact size, so that a mother image whose size is not a multiple
  // of 4 does not push its last bytes into the slave blocks.
  std::uint32_t slaveOffset = 0;
  // The run's scratch file while it has one; empty otherwise.
  std::filesystem::path scratchFilePath;
};

}  // namespace tavix
