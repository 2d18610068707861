#pragma once

// The in-memory markup document: a view (`svgml`), its view record, the
// blocks of its element buffer, its name buffer, the element handle context
// shared by the views of one engine context, and the record header common to
// every element.
//
// Element records live in a chain of blocks and are addressed by 32-bit
// logical byte offsets that run over all blocks, starting at 4. A record is
// followed directly by the records of its children, so a subtree is one
// contiguous run of offsets. Records are little-endian and hold no pointers:
// they are written to compiled markup files and sent to the peer engine as
// they stand.

#include <stdint.h>

#include "glue/glue_types.h"
#include "trove/trove.h"

#ifdef __cplusplus
extern "C" {
#endif

// "No element": offsets, parent offsets and chain links.
#define SVGML_NO_OFFSET 0x80000000u

enum {
  kSvgmlPathSize = 512,
  kSvgmlBlockSize = 8000,  // element blocks, name buffer steps, data heap buffers
  kSvgmlFirstOffset = 4,   // offset 0 never names an element
  kSvgmlFirstElementNumber = 4,
  kSvgmlElemHeaderSize = 24,
  kSvgmlTrackedOffsets = 6,  // element offsets the event loop keeps (pointer gesture, focus)
  kSvgmlWidgetListeners = 8,
  kSvgmlPointerHandles = 5,
};

// Memory pools (labels of the allocations).
enum {
  kSvgmlPoolElements = 4,  // element data, names, handle context
  kSvgmlPoolRecord = 6,
  kSvgmlPoolView = 10,
  kSvgmlPoolBlock = 11,
};

// Load flags (the creation argument).
enum {
  SVGML_LOAD_APPLICATION = 0x1,
  SVGML_LOAD_DEFINITIONS = 0x2,
  SVGML_LOAD_READ_ONLY = 0x4,
  SVGML_LOAD_SINGLE_BLOCK = 0x10,
  SVGML_LOAD_STATIC = 0x80,
  SVGML_LOAD_CONSTRUCT_ONLY = 0x10000,
  SVGML_LOAD_READ_OPTIONS = 0x60000,
  SVGML_LOAD_UNLOADED = 0x80000,
  SVGML_LOAD_AFTER_PARENT = 0x100000,
  SVGML_LOAD_RESETTABLE = 0x2000000,
  SVGML_LOAD_NO_VIEW_DATA = 0x4000000,
};
#define SVGML_LOAD_INVALID_BITS 0xF800FF00u

// State flags.
enum {
  SVGML_STATE_MAPPED = 0x1,
  SVGML_STATE_READ_ONLY_BUFFER = 0x2,
  SVGML_STATE_READING = 0x8,
  SVGML_STATE_READING_TEXT = 0x10,
  SVGML_STATE_CHANGED = 0x40,
  SVGML_STATE_PASSIVE = 0x200,
  SVGML_STATE_COVERED = 0x400,
  SVGML_STATE_NOT_FOUND_BY_PATH = 0x100,
  SVGML_STATE_SECTION_MOVED = 0x8000,
  SVGML_STATE_LOADED = 0x10000,
  SVGML_STATE_DISPLAYABLE = 0x20000,
  SVGML_STATE_EDITABLE = 0x40000,
  SVGML_STATE_ANIMATED = 0x80000,
  SVGML_STATE_VISIBLE = 0x100000,
  SVGML_STATE_OPAQUE = 0x200000,
  SVGML_STATE_EVENTS = 0x400000,
  SVGML_STATE_KEEP = 0x10000000,
};

// Element flags (bits 20-31 of the type word).
enum {
  SVGML_ELEM_APPENDED = 0x1000000,
  SVGML_ELEM_ROOT = 0x2000000,
  SVGML_ELEM_CLOSED = 0x4000000,
  SVGML_ELEM_TYPE_MASK = 0xFFFFF,
};

typedef struct svgml svgml;
// The name applications and widget callbacks use for a view.
typedef struct svgml svgview;
typedef struct svgml_block svgml_block;
typedef struct svgml_handle_context svgml_handle_context;
typedef struct view_data_buffer view_data_buffer;

// Callbacks through which the event loop reports a view's events to its
// owner. y and z are pointer-wide: requests and key events pass references
// to records, buffers and the key being dispatched there.
typedef int (*svgml_view_callback)(svgml* view, uint32_t source, void* user_data, int64_t time, int event, int32_t x,
                                   intptr_t y, intptr_t z);
typedef int (*svgml_script_event_callback)(svgml* view, uint32_t source, uint32_t target, void* user_data, int64_t time,
                                           int event, int32_t x, intptr_t y, intptr_t z);
// The view's post hook: the event loop's post_event_handler.
typedef int (*svgml_post_event_handler)(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event,
                                        int32_t x, intptr_t y, intptr_t z);
// Called for each changed trove value the view listens to: (view, source 1,
// target 2, the view's user data, time, event 51 "signal", id, name, value,
// the callback's user value).
typedef int (*svgml_trove_callback)(svgml* view, uint32_t source, uint32_t target, void* view_user_data, int64_t time,
                                    int event, int id, const char* name, const trove_value* value, void* user_data);

// Element record header, common to all element types.
typedef struct svgelement {
  uint32_t number;        // unique within the view, never below 4
  uint32_t type;          // bits 0-19 tag type, 20-31 element flags
  uint32_t parent;        // parent's offset, SVGML_NO_OFFSET at top level
  uint32_t subtree_size;  // this record and all its descendants
  uint16_t own_size;      // this record: 24..8000, a multiple of 4
  uint16_t id;            // name id (identity group)
  uint16_t ns;
  uint16_t class_name;
} svgelement;

// The view's interned names: a read-only part (inside a compiled markup file
// used in place) followed by a growing RAM part. A name id is half the
// byte position of its entry over both parts. Once the RAM part holds many
// names, its allocation also carries a hash index of both parts.
typedef struct svgml_name_buffer {
  uint32_t rom_size;
  const uint8_t* rom;
  uint32_t ram_capacity;
  uint32_t ram_used;
  uint8_t* ram;
  uint32_t index_size;  // bytes of the lookup index kept after the RAM part; 0 for none
  uint32_t refused;     // names refused because the buffer was full (reported at the first)
} svgml_name_buffer;

// One widget's trove ids.
typedef struct svgml_widget_listener {
  uint32_t element;  // widget element offset; 0 when the slot is free
  trove_id_set ids;
} svgml_widget_listener;

// The script drawing context of a canvas element: its own view and a
// persistent handle of the canvas element. The drawing code extends it.
typedef struct svgml_drawing_context svgml_drawing_context;
struct svgml_drawing_context {
  svgml_drawing_context* next;
  svgml* view;
  uint32_t element;
};

typedef struct svgml_record {
  char path[kSvgmlPathSize];
  int32_t last_error;
  int32_t view_width;
  int32_t view_height;
  int32_t undefined_values[2];  // set to 0x80000000 at creation
  float nan_values[2];          // set to NaN at creation
  uint32_t element_handle;      // persistent handle held by the view
  uint32_t view_handle;
  void* user_data;
  svgml_view_callback view_callback;
  svgml_script_event_callback script_event_callback;
  svgml_post_event_handler post_event_handler;
  uint32_t event_offsets[kSvgmlTrackedOffsets];
  // The pointer gesture of the view: when and where it was pressed, and
  // whether a monitor or the host consumed the event being dispatched.
  int64_t press_time;
  int32_t press_x, press_y;
  uint8_t pointer_consumed;
  uint8_t bytecode_owned;
  uint32_t bytecode_size;
  void* bytecode;
  void* expression_context;
  svgml_drawing_context* drawing_contexts;
  const uint8_t* file_body;
  void* mapping;
  uint32_t mapping_size;
  svgml_name_buffer names;
  uint32_t style_chain_head;
  struct svgml_style_cache* style_cache;  // created with the first rule
  trove_id_set bindings;
  uint8_t bindings_rebuild;
  trove_id_set combined;
  trove_id_set own;
  svgml_trove_callback trove_callback;
  void* trove_user_data;
  svgml_widget_listener widgets[kSvgmlWidgetListeners];
  view_data_buffer* data_heap;
  void* parser;  // the markup parser while the view is read
  // Where removed elements were last drawn (x, y, width, height), for the
  // next partial area; nothing while the width or height is 0.
  int16_t vacated[4];
  int32_t final_value;  // set to 0x80000000 at the end of creation
} svgml_record;

// One loaded view.
struct svgml {
  svgml* next;        // toward the tail (top of the display stack)
  svgml* prev;        // toward the head
  svgml* definition;  // the view this one was constructed through
  gluecontext* ctx;
  svgml_record* record;
  svgml_block* current_block;  // block found last; none while empty
  uint32_t next_element_number;
  svgml_handle_context* handles;
  uint32_t load_flags;
  uint32_t state_flags;
  uint32_t first_offset;
  uint32_t end_offset;
  // Lifecycle in the event loop (SVGML_VIEW_* bits) and its animation
  // times in monotonic ms, 0 when not set.
  uint32_t view_flags;
  int64_t next_animation_time;
  int64_t finish_deadline;
  // Blocks freed so far, and the first and last blocks of the chain as they
  // were found while that count stood at end_blocks_frees: every block is
  // freed through the count and stays in its chain while it lives, so the
  // kept pointers hold while the count is unchanged (the first block stays
  // first; blocks may have been linked after the last).
  uint64_t freed_blocks;
  uint64_t end_blocks_frees;
  svgml_block* first_block;
  svgml_block* last_block;
};

// Lifecycle bits of a view (view_flags): what its handlers asked for and
// what the pending-work loop has done with it.
enum {
  SVGML_VIEW_READ_PENDING = 0x1,
  SVGML_VIEW_DEFERRED_READ = 0x2,
  SVGML_VIEW_RESET_REQUESTED = 0x4,
  SVGML_VIEW_FINISHING = 0x8,
  SVGML_VIEW_DELETED = 0x10,
  SVGML_VIEW_UNLOADED = 0x20,
  SVGML_VIEW_UNCOVERED = 0x40,
  SVGML_VIEW_REDRAW_REQUESTED = 0x80,
  SVGML_VIEW_FULL_REDRAW = 0x100,
  SVGML_VIEW_PRELOADING = 0x200,
  SVGML_VIEW_BEING_DESTROYED = 0x400,
  SVGML_VIEW_COVERING = 0x800,
  SVGML_VIEW_ANIMATING = 0x1000,
  SVGML_VIEW_PERSISTENT = 0x2000,
  SVGML_VIEW_TRANSIENT = 0x4000,
  SVGML_VIEW_ANIMATE_HIDDEN = 0x8000,
  SVGML_VIEW_HANDLERS_RUN = 0x10000,
  SVGML_VIEW_ALREADY_CLOSED = 0x20000,
  SVGML_VIEW_NO_FINISH = 0x40000,  // excluded from finishing
};

// Block flags.
enum { SVGML_BLOCK_OWNS_DATA = 0x1 };

struct svgml_block {
  svgml_block* next;
  svgml_block* prev;
  uint32_t flags;
  uint32_t planned;  // used size planned while bytes are moved
  uint32_t start;    // logical offset of the first byte
  uint32_t used;
  uint32_t capacity;
  uint8_t* data;
};

// Element handles: bits 0-15 the entry index, 16-29 the entry's generation.
enum {
  SVGML_HANDLE_MARK = 0x1,
  SVGML_HANDLE_IN_USE = 0x2,
  SVGML_HANDLE_PERSISTENT = 0x4,
  SVGML_HANDLE_BY_USER = 0x8,
};
// Fixed entries: the empty entry and the heads of the three lists.
enum {
  SVGML_HANDLE_EMPTY = 0,
  SVGML_LIST_FREE = 1,
  SVGML_LIST_TEMPORARY = 2,
  SVGML_LIST_PERSISTENT = 3,
  SVGML_FIRST_HANDLE_ENTRY = 4,
};
// A scope mark that could not be made.
#define SVGML_NO_SCOPE_MARK 0x80000000u
// The mark of a deferred scope (OpenDeferredHandleScope): no handle value.
#define SVGML_DEFERRED_SCOPE_MARK 0x40000000u

typedef struct svgml_handle_entry {
  svgml* owner;
  svgml_block* block;
  uint32_t offset;
  uint16_t generation;
  uint16_t flags;
  uint16_t next;
  uint16_t prev;
} svgml_handle_entry;

struct svgml_handle_context {
  gluecontext* ctx;
  uint32_t view_counter;
  void** pointers[kSvgmlPointerHandles];
  uint32_t pointer_count;
  int32_t user_available;
  int16_t used;
  int16_t peak;
  uint32_t entry_count;
  uint32_t exhausted;  // requests refused in the current shortage of free entries (lists print at the first)
  // Nesting of the stretches of work (a parse call) that checked once, at
  // their start, that the engine lock is held and keep it throughout:
  // element accesses inside them skip the per-access check.
  uint32_t lock_held;
  // The open deferred scope: 0 none, 1 its mark counted but holding no
  // entry yet (the free list keeps one for it), 2 its mark in the entry
  // `deferred_mark` names.
  uint32_t deferred_scope;
  uint32_t deferred_mark;
  svgml_handle_entry entries[1];  // entry_count entries
};

#ifdef __cplusplus
}
#endif
