#pragma once

// Offload debug flags: eight switches in the offload context that force
// failures at chosen points of the offload sequence, so that its recovery
// paths can be exercised. They start cleared at every initialisation and are
// set through the debug-flag command ("list", "get <name>",
// "set <name> 1|0|true|false").

#include <stdint.h>

#include "log/log.h"
#include "offload/offload.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kForceOffloadFail = 0x01,
  kForceOffloadTimeout = 0x02,
  kForceDeoffloadTimeout = 0x04,
  kForceOffloadSvgmlCorruption = 0x08,
  kForceTroveMessageFailure = 0x10,
  kForceFileNotFoundError = 0x20,
  kForceFatalOffloadFailure = 0x40,
  kForceRecoverableOffloadFailure = 0x80,
};

int offload_debug_flags_command(offload_context* offload, const printwriter* writer, int argc,
                                const char* const* argv);
// The low-power side's flag functions: nothing to do (0).
int set_lopower_debug_flags(offload_context* offload);
int get_lopower_debug_flags(offload_context* offload);
int list_lopower_debug_flags(offload_context* offload);

// Each flag's test (a missing context is a report and reads as clear).
int hipower_is_force_offload_failure_set(offload_context* offload);
int hipower_is_force_offload_timeout_set(offload_context* offload);
int hipower_is_force_deoffload_timeout_set(offload_context* offload);
int hipower_is_force_offload_svgml_corruption(offload_context* offload);
int hipower_is_force_trove_message_failure_set(offload_context* offload);
int hipower_is_force_file_not_found_error_set(offload_context* offload);
int hipower_is_force_fatal_offload_failure_set(offload_context* offload);
int hipower_is_force_recoverable_offload_failure_set(offload_context* offload);

#ifdef __cplusplus
}
#endif
