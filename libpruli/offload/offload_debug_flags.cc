// The offload debug flags and their command.
#include "offload/offload_debug_flags.h"

#include "libc/pruli_string.h"

// Turns the words of a text command into bits of the context's debug_flags and lets other code ask
// whether a bit is set. One table pairs each bit with its name, and the list, get and set forms
// all work from it; the hipower functions read the same bits directly through IsSet. Setting a
// flag does nothing by itself: it counts when some later step asks for it.
extern "C" void offload_debug_flags_function(void) {}

namespace {

struct Flag {
  uint32_t bit;
  const char* name;
};

// The order here is the order the list prints. A flag left out of this table could still be tested
// for, but never listed, read or set by name.
constexpr Flag kFlags[] = {
    {kForceOffloadFail, "force_offload_fail"},
    {kForceOffloadTimeout, "force_offload_timeout"},
    {kForceDeoffloadTimeout, "force_deoffload_timeout"},
    {kForceOffloadSvgmlCorruption, "force_offload_svgml_corruption"},
    {kForceTroveMessageFailure, "force_trove_message_failure"},
    {kForceFileNotFoundError, "force_file_not_found_error"},
    {kForceFatalOffloadFailure, "force_fatal_offload_failure"},
    {kForceRecoverableOffloadFailure, "force_recoverable_offload_failure"},
};

const Flag* Find(const char* name) {
  if (name == nullptr) return nullptr;
  for (const Flag& flag : kFlags) {
    if (pruli_strcmp(flag.name, name) == 0) return &flag;
  }
  return nullptr;
}

// Gives exactly 1 or 0 whatever the bit: with 0x80 set the answer is 1, not 128.
int IsSet(offload_context* offload, uint32_t bit) {
  if (offload == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  return (offload->debug_flags & bit) != 0 ? 1 : 0;
}

}  // namespace

extern "C" {

// Returns non-zero only for a missing context. A bad word, name or value also returns 0, so a
// caller learns of it from the written text alone.
int offload_debug_flags_command(offload_context* offload, const printwriter* writer, int argc,
                                const char* const* argv) {
  if (offload == nullptr) return PRULI_REPORT(kPruliInvalid);
  const char* word = argc >= 1 && argv != nullptr ? argv[0] : nullptr;
  if (word != nullptr && pruli_strcmp(word, "list") == 0) {
    printwriter_puts(writer, "Offload debug flags\n");
    for (const Flag& flag : kFlags) {
      printwriter_printf(writer, "0x%05x: %-5s : %s\n", static_cast<unsigned>(flag.bit),
                         (offload->debug_flags & flag.bit) != 0 ? "set" : "unset", flag.name);
    }
    return 0;
  }
  // The name is looked up before the word is known, so an unknown flag and an unknown word end in
  // the same answer below.
  const Flag* flag = argc >= 2 ? Find(argv[1]) : nullptr;
  if (word != nullptr && flag != nullptr && pruli_strcmp(word, "get") == 0) {
    printwriter_puts(writer, (offload->debug_flags & flag->bit) != 0 ? "1\n" : "0\n");
    return 0;
  }
  if (word != nullptr && flag != nullptr && argc >= 3 && pruli_strcmp(word, "set") == 0) {
    const char* value = argv[2];
    if (pruli_strcmp(value, "1") == 0 || pruli_strcmp(value, "true") == 0) {
      offload->debug_flags |= flag->bit;
      return 0;
    }
    if (pruli_strcmp(value, "0") == 0 || pruli_strcmp(value, "false") == 0) {
      // Clears this bit and keeps the rest: 0x22 without 0x02 leaves 0x20.
      offload->debug_flags &= ~flag->bit;
      return 0;
    }
  }
  printwriter_puts(writer, "Invalid argument\n");
  return 0;
}

int set_lopower_debug_flags(offload_context* offload) {
  (void)offload;
  return 0;
}
int get_lopower_debug_flags(offload_context* offload) {
  (void)offload;
  return 0;
}
int list_lopower_debug_flags(offload_context* offload) {
  (void)offload;
  return 0;
}

int hipower_is_force_offload_failure_set(offload_context* o) { return IsSet(o, kForceOffloadFail); }
int hipower_is_force_offload_timeout_set(offload_context* o) {
  return IsSet(o, kForceOffloadTimeout);
}
int hipower_is_force_deoffload_timeout_set(offload_context* o) {
  return IsSet(o, kForceDeoffloadTimeout);
}
int hipower_is_force_offload_svgml_corruption(offload_context* o) {
  return IsSet(o, kForceOffloadSvgmlCorruption);
}
int hipower_is_force_trove_message_failure_set(offload_context* o) {
  return IsSet(o, kForceTroveMessageFailure);
}
int hipower_is_force_file_not_found_error_set(offload_context* o) {
  return IsSet(o, kForceFileNotFoundError);
}
int hipower_is_force_fatal_offload_failure_set(offload_context* o) {
  return IsSet(o, kForceFatalOffloadFailure);
}
int hipower_is_force_recoverable_offload_failure_set(offload_context* o) {
  return IsSet(o, kForceRecoverableOffloadFailure);
}

}  // extern "C"
