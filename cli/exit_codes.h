// SPDX-License-Identifier: MIT
#pragma once
// Exit codes of tavix-upgrade-cli, shared by its commands.
namespace tavix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the command ran and failed (file, unit), or was refused
inline constexpr int kExitUsage = 2;    // bad command line
inline constexpr int kExitNoUnit = 3;   // a scan found no Tavix unit
inline constexpr int kExitUnitInUse = 4;  // another program holds the unit

}  // namespace tavix::cli
