#pragma once

// Developer diagnostics of the engine: the dumpsys hook and its commands,
// the shell commands the host forwards (run here or sent to the peer engine
// in a shell command record), the event and callback traces and their
// number formatting.
//
// Shell command record (little-endian), as sent to and received from the
// peer: a sequence of entries {u16 type, u16 length, length bytes}; type 1
// the command name and type 3 a string argument, each NUL-terminated and
// NUL-padded to at least 4 bytes; type 2 one i32 argument (length 4). The
// command comes first, then the integers, then the strings; at most
// kShellMaxArguments of each.
//
// Commands that change the engine's state come from broadcasts any
// application of the device can send; they run only while the host reports
// a debuggable build (glueIsDebuggableBuild), and answer 13 otherwise.

#include <stdint.h>

#include "glue/glue.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kShellMaxArguments = 12,
  kShellEntryCommand = 1,
  kShellEntryInteger = 2,
  kShellEntryString = 3,
  kShellRecordMinimum = 8,
  kTraceNumberSize = 32,
};

int handle_dumpsys_callback(gluecontext* ctx, const void* sink, int argc, const char* const* args);
int handle_shell_command_callback(gluecontext* ctx, const void* sink, const char* command, int remote,
                                  int integer_count, int string_count, const int32_t* integers,
                                  const char* const* strings);
int handle_shell_command_callback_inner(gluecontext* ctx, const char* command, int remote, int integer_count,
                                        int string_count, const int32_t* integers, const char* const* strings);
// Runs a record received from the peer (under the caller's entry).
int handle_remote_shell_command_callback(gluecontext* ctx, const void* record, int size);
// The offload link's entry for a received record: the mutex and in-event
// bit as the shell hook, then handle_remote_shell_command_callback.
int remote_shell_command_event_callback(gluecontext* ctx, const void* record, int size);

// The record's size for these arguments (0 for a missing command or
// argument, or more than 12 of a kind), and the record written into out
// (its size, or 0 when it does not fit).
int shell_command_record_size(const char* command, int integer_count, int string_count, const char* const* strings);
int write_shell_command_record(const char* command, int integer_count, int string_count, const int32_t* integers,
                               const char* const* strings, uint8_t* out, int capacity);

// Whether a command changes the engine's state (and so needs a debuggable
// build).
int is_state_changing_shell_command(const char* command);

// Traces: the handler "trace_events" installs, the per-callback block and
// the trace number format ("UNDEF", "%04X:%04X", "%04X" from 1024, "%d").
void event_trace(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x, int32_t y,
                 int32_t z);
void trace_widget_event(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                        int32_t y, int32_t z);
void callback_trace(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x, int32_t y,
                    int32_t z);
int size_trace(void);
int get_number_value(char* buffer, int size, int32_t value);

#ifdef __cplusplus
}
#endif
