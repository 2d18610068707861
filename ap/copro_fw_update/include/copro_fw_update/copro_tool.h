#pragma once

// copro_fw_update_tool: one operation on the co-processor per option (boot
// from the host or from flash, update, erase, wipe, boot mode, DFU state,
// versions, misc data, reset). The selected operations run in the table's
// order whatever the command line's; an operation that waits ends through
// the updater's last report, which ends the tool.
//
// The tool writes to `out` and `err` and reads answers from `in`; `exit` ends
// the process (tests record the code instead, and the waiting operation then
// returns it).

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "copro_fw_update/tolvek_com.h"
#include "copro_fw_update/tolvek_fw_updater.h"

inline constexpr char kTolvekModemConfig[] = "/vendor/firmware_mnt/image/modemr.jsn";
inline constexpr char kToolShortOptions[] = "hufe::grscvwm";

struct CoproToolIo {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::FILE* in = stdin;
  // Ends the tool with a code; by default the process.
  std::function<void(int)> exit;
};

// Runs the tool with `argv` and gives its exit code. `updater` serves the
// operations (the process's own by default).
int copro_tool_main(int argc, char** argv, CoproToolIo io, tolvek_fw_updater* updater = nullptr);
