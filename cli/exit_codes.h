#pragma once
// Exit codes of tavix-upgrade-cli, shared by its commands.
namespace tavix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the command ran and failed (file, unit)
inline constexpr int kExitUsage = 2;    // bad command line

}  // namespace tavix::cli
