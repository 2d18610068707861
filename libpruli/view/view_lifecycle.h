#pragma once

// The view lifecycle: views are constructed above the view they were opened
// from (read pending), read and sent "load", unloaded (finishing), finished,
// reset, reloaded, moved and closed. Most functions only change a view's
// lifecycle marks; the event loop's pending work acts on them.

#include <stdint.h>

#include "glue/glue_types.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Read modes: initial views, views read by the pending work, restarts.
enum {
  kReadInitial = 1,
  kReadPending = 2,
};

// The initial views of an application, bottom first: a path (none: an empty
// root view) and the view's callbacks.
typedef struct svgml_view_entry {
  const char* path;
  svgml_view_callback callback;
  svgml_script_event_callback script_callback;
} svgml_view_entry;
typedef struct svgml_view_list {
  int32_t count;
  const svgml_view_entry* entries;
} svgml_view_list;

// Builds the application's initial views (below them a base view "no
// widget.defs" unless the first is a widget definition file): persistent
// views with a path are read, the others receive "load" at once. 0, 22 for
// an entry without callback, 2 when a view cannot be built.
int load_views(gluecontext* ctx, int width, int height, void* app_context,
               const svgml_view_list* definition);

// Reads the view's document and sends it "load"; with a non-zero mode a
// failure also sends it "error" (x = the failure, y = the mode, z = 1 read
// failed, 2 load failed). 0 or the failure.
int read_svgml_view(svgml* view, int mode);
// Constructs a view from a path above the opener, read pending (deferred
// read with load flag 0x400000); missing callbacks and user data are the
// opener's.
int load_svgml_view(svgml* opener, void* user_data, svgml_view_callback callback,
                    svgml_script_event_callback script_callback, const char* path, uint32_t flags);
int load_svgml_view3(svgml* opener, void* user_data, svgml_view_callback callback,
                     svgml_script_event_callback script_callback, const char* path, uint32_t flags,
                     svgml** out_view);
// Loads and reads a document at once, marked opened; null on failure.
svgml* open_svgml_view(svgml* opener, void* user_data, svgml_view_callback callback,
                       const char* path, uint32_t flags);
// Flags 0 or 0x80000. An opened view cannot be unloaded (9); a view never
// read is deleted at once; any other receives "unload" and starts finishing.
int unload_svgml_view(svgml* view, uint32_t flags);
int close_svgml_view(svgml* view);
int reset_svgml_view(svgml* view);
// Every loaded view from the topmost visible one down to the first covering
// one receives "reload".
int reload_visible_svgml_views(svgml* view, int64_t time);
// Moves the view after the target, or to the top when the target is null.
int move_svgml_view(svgml* view, svgml* target);
int finish_svgml_view(svgml* view);
int finish_svgml_view_without_event(svgml* view);
int finish_svgml_view_implementation(svgml* view, int send_finish);
// Follows the first link element ("a") from the element up to the root
// whose activation event is the event (an undefined one means "click"):
// unloads views along the opener chain as its target says, brings a view
// it reuses to the top, or constructs the view of its path above this one
// (read pending). `follow` = 1 lets a named link send "activate" to its
// parent first. 0, or 22 when the view cannot be constructed.
int load_link(svgml* view, uint32_t element, uint32_t event, int32_t x, int32_t y, void* user_data,
              svgml_view_callback callback, int follow);
// Unloads the view an "_overlay" link opened when the event is the opposite
// of the link's activation event.
int unload_link(svgml* view, uint32_t element, uint32_t event);
// The element offset of an element handle; the codes 1 (engine) and 2 (the
// view) stay as they are, 0 is refused (reported, undefined).
uint32_t get_element_offset(svgml* view, uint32_t element);
// Removes every view of the engine: opened views are closed, others
// unloaded, finishing ones finished, then each is deleted.
int on_remove_app(gluecontext* ctx);
// As on_remove_app, but views are unloaded, never closed (the caller has
// cancelled its animation timer).
int on_finalize_event_context(gluecontext* ctx);

#ifdef __cplusplus
}
#endif
