#pragma once

// The markup parser: a character-level state machine driven by tables of
// states. One character is consumed per step; the first entry of the
// current state whose test accepts it gives the next state and an action.
// Nested machines (tags, comments) are pushed on a stack of 16 levels.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kSvgmlParserStates = 16,
  kSvgmlParserReference = 128,
  kSvgmlParserTextStart = 512,
  kSvgmlParserTextStep = 8000,
  // Bounds of the work one parse may do, whatever the markup asks for. A
  // document that goes past one is refused: the parse stops with kPruliTooLarge,
  // one markup error names the limit, and what is cut off is counted.
  // Elements open at once: far deeper than any watch face nests, well below
  // what the walks over ancestors and the element buffer handle with ease.
  kSvgmlParserMaxOpenDepth = 256,
  // Files that `link` elements bring in (imports and style sheets, counted
  // over the whole parse, nested ones included) and their bytes together:
  // a face's parts and sheets come to a few kilobytes. Fan-out multiplies
  // at every level of nesting, so the depth bound of the state stack alone
  // does not bound the work.
  kSvgmlParserMaxImportFiles = 64,
  kSvgmlParserMaxImportBytes = 256 * 1024,
  // Files of the import chain open at once (each takes two state levels).
  kSvgmlParserImportChain = kSvgmlParserStates / 2,
  // Fresh records kept to start new elements from (the element types met
  // last, records up to this size: every type but `set`). Faces repeat
  // rounds of five to eight element types after a start of others (the
  // root, symbols, the dial); with fewer slots than the round the slots
  // taken in turn never hold the type that comes next, and with room for
  // the start as well its types are not made again from a reset.
  kSvgmlParserFreshRecords = 16,
  kSvgmlParserFreshRecordSize = 288,
  // Tag names up to this length are remembered with their type.
  kSvgmlParserTagMemo = 24,
  kSvgmlParserTagNames = 8,
  kSvgmlParserShortTags = 64,     // a power of two, at most 64
  kSvgmlParserHandleMemo = 128,   // a power of two
  kSvgmlParserNameMemo = 64,      // a power of two
  kSvgmlParserLongNameMemo = 32,  // a power of two
  kSvgmlParserDirectNames = 128,  // a power of two, at most 128 (a bit of direct_filled a pair)
  // Element types whose `mask` slot is remembered: one for each type
  // number; the slot lies above this shift, the type below it.
  kSvgmlParserMaskSlots = 64,
  kSvgmlParserMaskShift = 20,
  kSvgmlParserColorMemo = 4,
};

// The limit that stopped a parse (svgml_parser.limit).
enum {
  SVGML_PARSE_LIMIT_NONE = 0,
  SVGML_PARSE_LIMIT_DEPTH = 1,
  SVGML_PARSE_LIMIT_IMPORT_FILES = 2,
  SVGML_PARSE_LIMIT_IMPORT_BYTES = 3,
};

// Element flags the parser sets in the type word: start tag read
// (SVGML_ELEM_APPENDED), written self-closing (SVGML_ELEM_ROOT), closed.
enum {
  SVGML_ELEM_COMPLETE = 0x7000000,
  SVGML_ELEM_APPLY_STYLE_MASK = 0x30000000,
};
#define SVGML_NO_DEFINITION 0x80000000u

typedef struct svgml_parser svgml_parser;
typedef struct svgml_fsm_entry svgml_fsm_entry;
struct svgml_fsm_entry {
  const svgml_fsm_entry* next;
  int (*test)(int c);
  int (*action)(svgml_parser* parser, uint8_t c);
};

struct svgml_parser {
  uint32_t line;
  uint32_t depth;
  const svgml_fsm_entry* states[kSvgmlParserStates];
  uint32_t element_word;
  uint32_t attribute_type;
  uint32_t current_parent;   // persistent handle, 0 at top level
  uint32_t current_element;  // persistent handle, 0 between tags
  svgml* view;
  uint32_t open_depth;
  uint32_t definition_depth;
  uint32_t widget_data_resized;
  uint32_t widget_type_copied;
  uint32_t text_length;
  uint32_t text_capacity;
  char* text;
  char reference[kSvgmlParserReference];
  // Linked files: those read so far and their bytes, and the interned paths
  // of the files that are being read around the current one (the outermost
  // first), against which an import cycle is found.
  uint32_t import_files;
  uint32_t import_bytes;
  uint32_t import_chain_length;
  uint16_t import_chain[kSvgmlParserImportChain];
  // The limit that stopped the parse, and the items refused since then (the
  // elements left open, the names refused for a full name buffer).
  uint32_t limit;
  uint32_t refused;
  // Name refusals of the view's name buffer already reported while parsing.
  uint32_t names_refused_seen;
  // Records of the element types met last as a reset leaves them, copied
  // into new elements of those types (size 0: a free slot).
  struct {
    uint32_t tag_type;
    uint32_t size;
    uint8_t bytes[kSvgmlParserFreshRecordSize];
  } fresh[kSvgmlParserFreshRecords];
  uint32_t fresh_next;
  // The slot filled last for each element type number, plus one (0: none).
  uint8_t fresh_of[64];
  // The tag names read last with their element types (length 0: none),
  // the next one to replace.
  struct {
    char name[kSvgmlParserTagMemo];
    uint32_t length;
    uint32_t type;
  } tags[kSvgmlParserTagNames];
  uint32_t tags_next;
  // Tag names of up to 8 bytes with their element types, in the slot a hash
  // of their bytes gives (length 0: a free slot).
  struct {
    uint64_t word;
    uint32_t length;
    uint32_t type;
  } short_tags[kSvgmlParserShortTags];
  // The display density, read once when a parse call starts and used by the
  // value parsers while parse calls are under way (density_held deep).
  float density;
  uint32_t density_held;
  // Complete attribute handles found for element types whose handles depend
  // on the type alone, with whether their values only parse and store and
  // the datatype of those that go from the value parser straight to their
  // slot (type 0: a free slot).
  struct {
    uint32_t tag_type;
    uint32_t type;
    uint32_t complete;
    uint32_t stores;
    const struct svgml_datatype* direct;
  } handles[kSvgmlParserHandleMemo];
  // Standard attribute types of names up to 8 bytes (their bytes in the
  // word from the lowest; length 0: a free slot).
  struct {
    uint64_t word;
    uint32_t length;
    uint32_t type;
  } names[kSvgmlParserNameMemo];
  // The same for names of 9 to 16 bytes (the bytes after the first eight
  // in `rest`).
  struct {
    uint64_t word;
    uint64_t rest;
    uint32_t length;
    uint32_t type;
  } long_names[kSvgmlParserLongNameMemo];
  // The slot of the `mask` attribute in the records of the element type
  // saved last that has it (type 0: none yet).
  uint32_t mask_tag_type;
  uint32_t mask_offset;
  // The same for the element types whose attribute slots follow their type
  // alone, by their number: the type | the slot << kSvgmlParserMaskShift
  // (0: none yet).
  uint32_t masks[kSvgmlParserMaskSlots];
  // Colour keywords of up to 8 bytes read last (their bytes in the word
  // from the lowest; length 0: a free slot), the next to replace.
  struct {
    uint64_t word;
    uint32_t length;
    uint32_t color;
  } colors[kSvgmlParserColorMemo];
  uint32_t colors_next;
  // Attributes whose values went straight from the input to their slot, by
  // their name (as the memos of names read it) and element type, with the
  // attribute type, complete handle and datatype found for them then
  // (length 0: a free slot). A pair of slots is read only once its bit in
  // `direct_filled` is set (these last bytes are not cleared when the
  // parser is made).
  uint64_t direct_filled;
  struct {
    uint64_t word;
    uint64_t rest;
    uint32_t length;
    uint32_t tag_type;
    uint32_t type;
    uint32_t complete;
    const struct svgml_datatype* direct;
  } direct_names[kSvgmlParserDirectNames];
};

// Counts bytes of a linked file against the import limit; 0, or kPruliTooLarge (the
// parse is stopped) when the limit is passed.
int count_svgml_import_bytes(svgml_parser* parser, int length);

int create_parser(svgml* view);
int delete_parser(svgml* view);
// Feeds text (NUL-terminated when length is negative) through the parser.
int parse_svgml(svgml* view, int length, const char* text);
// Closes what is left open at the end of the markup.
int parse_svgml_finish(svgml* view);
int syntax_error(svgml* view, uint16_t id_name, int code, const char* message, const char* detail, int detail_length);
int get_svgml_parsing_line_number(svgml* view, int* out_line);
int get_parsed_line_number(svgml* view);
// The four 16-bit components of an `easing` text as 32-bit values (0x8000
// gives 0x80000000, 0xC000 gives 0xC0000000, any other v gives v * 256).
int get_easing_values(int32_t* out_x1, int32_t* out_y1, int32_t* out_x2, int32_t* out_y2, const char* text);
// Deletes every `defs` element (with its subtree) whose `discard` holds the
// value.
int discard_defs_elements(svgml* view, int value);

// Character tests (bytes; 0x80 and above are never letters, digits or
// spaces). The single-character tests are shared with the event scanner.
int is_space(int c);
int is_letter(int c);
int is_alphanum(int c);
int is_digit(int c);
int is_anything(int c);

// Actions.
int add_text_buf(svgml_parser* parser, uint8_t c);
int call_elem_fsm(svgml_parser* parser, uint8_t c);
int call_svg_fsm(svgml_parser* parser, uint8_t c);
int call_comment_fsm(svgml_parser* parser, uint8_t c);
int add_text_elem(svgml_parser* parser, uint8_t c);
int remove_elem(svgml_parser* parser, uint8_t c);
int alloc_elem(svgml_parser* parser, uint8_t c);
int alloc_complete_elem(svgml_parser* parser, uint8_t c);
int alloc_and_save_elem(svgml_parser* parser, uint8_t c);
int set_complete_elem(svgml_parser* parser, uint8_t c);
int set_attr_type(svgml_parser* parser, uint8_t c);
int set_attr_value(svgml_parser* parser, uint8_t c);
int save_elem(svgml_parser* parser, uint8_t c);
int close_elem(svgml_parser* parser, uint8_t c);
int close_current_depth(svgml* view, uint32_t element, uint32_t subtree_size);
// Pushes a state machine (resetting the element word, attribute type,
// collected text and reference when `reset` is set); 22 when too deep.
int push_svgml_fsm(svgml_parser* parser, const svgml_fsm_entry* state, int reset);
// The finalisation pass over all elements: mode 5 after parsing, mode 3 at
// preload. Styles elements left for it and removes discarded ones.
int finalize_svgml(svgml* view, int mode);

// State tables.
extern const svgml_fsm_entry pop_fsm[];
extern const svgml_fsm_entry svg_reset[];
extern const svgml_fsm_entry elem_reset[];
extern const svgml_fsm_entry elem_name[];
extern const svgml_fsm_entry attr_reset[];
extern const svgml_fsm_entry attr_name[];
extern const svgml_fsm_entry widget_attr_name[];
extern const svgml_fsm_entry attr_equal[];
extern const svgml_fsm_entry attr_value[];
extern const svgml_fsm_entry single_quote[];
extern const svgml_fsm_entry double_quote[];
extern const svgml_fsm_entry end_elem[];
extern const svgml_fsm_entry complete_elem[];
extern const svgml_fsm_entry halt_fsm[];
extern const svgml_fsm_entry comment_reset[];
extern const svgml_fsm_entry comment_begin[];
extern const svgml_fsm_entry comment_text[];
extern const svgml_fsm_entry comment_end[];
extern const svgml_fsm_entry comment_stop[];
extern const svgml_fsm_entry css_comment_text[];
extern const svgml_fsm_entry css_comment_stop[];

#ifdef __cplusplus
}
#endif
