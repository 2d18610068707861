#pragma once

// What the engine asks of its host: the host bridge. On the application
// processor the bridge to the watch-face host implements these (android/);
// on the MCU the firmware's low-power engine does.

#include <stddef.h>
#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Start-up: logs "Initializing glue", switches feature flag 36 off and parses
// the command line.
int glueInit(gluecontext* ctx, int* argc, char** argv);
// The host drives the engine: returns at once.
int glueMainLoop(gluecontext* ctx);
// Stores the exit code and asks the host to exit; does not return.
__attribute__((noreturn)) void glueExit(gluecontext* ctx, int code);

int glueInitWindowPosition(gluecontext* ctx, int x, int y);
int glueInitWindowSize(gluecontext* ctx, int width, int height);
int glueCreateWindow(gluecontext* ctx, const char* title);
int glueSetWindowTitle(gluecontext* ctx, const char* title);

// Memory: `kind` says what the block is for (the host may pick a pool by
// it). Size 0 gives null; a negative size is reported.
void* glueAllocMemory(gluecontext* ctx, int kind, int size);
void* glueReallocMemory(gluecontext* ctx, int kind, void* block, int size);
void glueFreeMemory(gluecontext* ctx, void* block);
void* glueGetFrameBuffer(gluecontext* ctx);

// Clocks in milliseconds: monotonic (the frozen debug time when set) and
// wall clock since 1970.
int64_t glueMonotonicTime(gluecontext* ctx);
int64_t glueEpochTime(gluecontext* ctx);

// A wake-up at a monotonic deadline; the host then calls glueTimerEvent.
int glueRequestTimer(gluecontext* ctx, int64_t deadline);
int glueTimerEvent(gluecontext* ctx);
int gluePostRedisplay(gluecontext* ctx);
// Presents the frame just rendered on the host surface.
int glueSwapFrameBuffer(gluecontext* ctx);
// Asks the host to call the engine's signal hook on its main thread.
int glueSignalMainThread(gluecontext* ctx, int signal);

int glueWriteLogEntry(const char* source_path, int line, int code, const char* message, const char* item,
                      const char* location);
// One log line at priority level + 3 (levels 0-4), tag "pruli" when none.
void glueLogPrint(const char* source_path, unsigned line, int level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Asks the host to play a sound file ("./Resources/" names go without that
// prefix); no name stops the sound playing.
int gluePlaySound(gluecontext* ctx, const char* name);
// Stops the sound playing: the host receives the empty name.
int glueStopSound(gluecontext* ctx);
// Speech is not available on this host: logs the text and reports 95.
int glueTextToSpeech(gluecontext* ctx, int unused, const char* text);
// 1 when the platform log writes lines of the level (0-4, as glueLogPrint)
// under the tag ("pruli" when none).
int glueIsLoggable(int level, const char* tag);
// The name after "./Resources/" of a resource path, else null.
const char* glueIsResource(gluecontext* ctx, const char* path);
// The host's resource data (glueGetResource, on the Java host) is handed out
// under handle -1: 0 for it, any other handle is reported (22).
int glueReleaseResource(gluecontext* ctx, int32_t handle);

// The code points of digits and separators that a font subset for the
// peer keeps, as the host's locale has them: a new array from
// glueAllocMemory (kind 5; the caller frees it with glueFreeMemory) with
// their count in out_count. None, or none the host knows: "No codepoints
// found for locale" (2) and null; a count whose bytes do not fit in an int,
// or no memory: "Out of memory" (12) and null; a null out_count: "Invalid
// argument" (22). Each is an engine error report.
uint32_t* glueGetCodepointsForFontSubset(gluecontext* ctx, int* out_count);

// Asks the host to resize the engine window.
int glueReshapeWindow(gluecontext* ctx, int width, int height);
// The host's work directory into out (zero-filled first; empty on this
// platform); 7 when it does not fit.
int glueGetWorkPath(gluecontext* ctx, char* out, int size);
// The host's directory of compiled markup files, or null.
const char* glueGetCompiledXmlDirectory(gluecontext* ctx);
// Tell the host that a compiled markup file was read or written; 22 for a
// missing path.
int glueDidReadCompiledXml(gluecontext* ctx, const char* path);
int glueDidWriteCompiledXml(gluecontext* ctx, const char* path);

// A view was deleted (nothing to do on the application processor).
void glueSvgmlDeleted(gluecontext* ctx);

// The engine's environment: the variables set through the engine first,
// then the host's own. A returned value stays valid until the variable is
// set or unset again, or the engine is deleted.
const char* glueGetEnvironmentVariable(gluecontext* ctx, const char* name, int length);
// 22 for a null name or value; sets or replaces the variable.
int glueSetEnvironmentVariable(gluecontext* ctx, const char* name, const char* value);
// 22 for a null name; an absent name is not a fault.
int glueUnsetEnvironmentVariable(gluecontext* ctx, const char* name);
// Drops every variable the engine set (glueDelete calls it).
void glueReleaseEnvironment(gluecontext* ctx);
// The host's application callback of a view's event: the view, the element,
// the event's name (or null) and its three arguments. 0 when the host has
// none.
int glueCallJavaApplicationCallback(gluecontext* ctx, void* view, uint32_t element, const char* event_name, int32_t x,
                                    intptr_t y, intptr_t z);
// The modifier bits (1 shift, 2 control, 4 alt) of the key being reported.
int glueGetModifiers(gluecontext* ctx);
// 24 when the host uses the 24-hour format, else 12 (also through `out`).
int glueGetClockType(gluecontext* ctx, int* out);

// 1 when the host reports a debuggable build of the device, else 0.
int glueIsDebuggableBuild(gluecontext* ctx);

// The engine's error report reaches the host: on the MCU the Ostel session
// the engine serves fails with the code and message (an empty one when
// there is none); the application processor's host has nothing to do (95).
// `ctx` may be null.
int glueOffloadFatalError(gluecontext* ctx, const char* source_path, int line, int code, const char* message);

// Raises the host's exception with the message (nothing when one is
// already pending or there is no host).
void throwTivroException(const char* message);

// While `hold` is non-zero the engine's error reports are logged but raise
// no host exception: for work the engine does ahead of a later call (which
// reports its own failures). Returns the previous setting.
int glue_host_hold_exceptions(int hold);

// The accessibility tree the host reads while voice-over is on. A host that
// registers no table (or leaves a slot empty) gets nothing; each call then
// returns 0.
typedef struct glue_a11y_host {
  void* user;
  int (*start)(void* user);
  int (*start_element)(void* user, void* view, uint32_t element, const char* id, int number, int is_root);
  int (*set_class_id)(void* user, uint32_t element, const char* tag);
  int (*set_aria_label)(void* user, uint32_t element, const char* label);
  int (*set_bounding_box)(void* user, uint32_t element, int left, int top, int right, int bottom);
  int (*set_is_enabled)(void* user, uint32_t element, int enabled);
  int (*end_element)(void* user, uint32_t element);
  int (*end)(void* user);
} glue_a11y_host;

// The table stays the caller's; null unregisters it.
int glueSetA11yHost(gluecontext* ctx, const glue_a11y_host* host);
int glueA11yStart(gluecontext* ctx);
int glueA11yStartElement(gluecontext* ctx, void* view, uint32_t element, const char* id, int number, int is_root);
int glueA11ySetClassId(gluecontext* ctx, uint32_t element, const char* tag);
int glueA11ySetAriaLabel(gluecontext* ctx, uint32_t element, const char* label);
int glueA11ySetBoundingBox(gluecontext* ctx, uint32_t element, int left, int top, int right, int bottom);
int glueA11ySetIsEnabled(gluecontext* ctx, uint32_t element, int enabled);
int glueA11yEndElement(gluecontext* ctx, uint32_t element);
int glueA11yEnd(gluecontext* ctx);

#ifdef __cplusplus
}
#endif
