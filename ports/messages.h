// SPDX-License-Identifier: MIT
#pragma once
// The texts more than one part of the engine shows, each written once. Texts
// only one operation shows stay beside it.

#include "ports/text.h"

namespace tavix {

inline constexpr const char* kConnectNote =
    // TRANSLATORS: how to put the unit into upgrade mode. 'Dot 5', 'Dot 8' and the
    // Right Panning forward button are the names printed on the unit's keys:
    // keep them as they are, in English, with their quotes.
    N_("Note: Connect the device to the PC and put it into upgrade mode. To enter, Firmware Upgrade Mode, "
    "press and hold down the bottom most Right Panning forward button + 'Dot 5' key. Then press and "
    "release the 'Dot 8' key. The other keys can be released after this");
inline constexpr const char* kIncompatibleHardwareText = N_("Incompatible Hardware.");
// The two prompts that name the window's buttons: a unit is ready, and the
// unit accepted the file.
inline constexpr const char* kBrowsePrompt = N_("Do you want to upgrade the device?  Browse a file for upgrade");
// TRANSLATORS: "Upgrade" is the button of that name: use the button's
// translation, without its access key.
inline constexpr const char* kAskUpgrade =
    N_("Do you want to upgrade the device? If yes, then press \"Upgrade\" button.");
// The Device Status box of a ready unit, and the name-list text of a unit
// whose description could be read.
inline constexpr const char* kDeviceConnectedText = N_("Tavix is connected");
inline constexpr const char* kInvalidFileText = N_("Warning: Invalid File");
// TRANSLATORS: the kind of upgrade a file makes (the Upgrade Mode box): the unit's
// own software, as against "Audio Upgrade".
inline constexpr const char* kFirmwareUpgradeModeText = N_("Firmware Upgrade");
// A size the unit would be told in 64 bits but the image cut by 32, or an
// image larger than the unit takes.
inline constexpr const char* kTooLargeText = N_("File size too large");
// The unit fell silent. Some waits end the text with a full stop, some not.
inline constexpr const char* kResetDeviceError = N_("Communication error: Reset the device and try again");
// The unit is held by another program (the window, the demo or the CLI).
inline constexpr const char* kUnitInUseText = N_("The unit is in use by another program");
inline constexpr const char* kResetDeviceErrorWithStop = N_("Communication error: Reset the device and try again.");
// A unit with the old boot loader is told of set 1 alone; a file whose set 1
// is not what the unit's types take cannot be sent to it.
inline constexpr const char* kOldLoaderSetText =
    // TRANSLATORS: the boot loader is the unit's built-in start program that takes
    // new firmware; an image set is one of the file's two groups of images.
    N_("This file cannot be sent: the device's old boot loader takes only the first image set, which does not fit "
    "this device.");

}  // namespace tavix
