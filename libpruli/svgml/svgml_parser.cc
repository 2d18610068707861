// The markup parser: state tables, the driver, the actions that read tags
// and attributes, element saving and closing, and markup error reports.
#include "svgml/svgml_parser.h"
#include "svgml/svgml_reader.h"
#include "svgml/svgml_refs.h"

#include <stddef.h>
#include <string.h>

#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_events.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_inspector.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_media.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_paths.h"
#include "svgml/svgml_style.h"
#include "svgml/svgml_style_sheet.h"
#include "svgml/svgml_text.h"
#include "svgml/svgml_text_elem.h"

using namespace svgml_detail;

namespace {

constexpr int kDetailCopy = 256;
constexpr int kMaxDepth = kSvgmlParserStates - 1;
constexpr uint32_t kApplyStateNotGiven = 0x30000000u;
constexpr uint32_t kWidgetType = SVGML_TYPE_WIDGET;
constexpr uint32_t kAttrHref = 59;
constexpr uint32_t kAttrApplyStyle = 5;
constexpr uint32_t kStyleNumber = SVGML_TYPE_STYLE & 0x3F;
constexpr uint32_t kAttrType = 0x75;
constexpr uint32_t kAttrTextBuffer = 0x6C;
constexpr uint32_t kTextLengthOffset = 108;
constexpr uint32_t kTextCapacityOffset = 166;
constexpr uint32_t kTextFlagsOffset = 178;
constexpr uint32_t kDefsNumber = 9;
constexpr uint32_t kDiscardOffset = 33;
constexpr uint32_t kDefsMediaOffset = 32;
constexpr uint32_t kLinkNumber = 19;
constexpr uint32_t kSetNumber = 25;
constexpr uint32_t kAttrAttributeName = 9;
constexpr uint32_t kAttrTo = 115;
constexpr uint32_t kSetNameSlot = 0x900 | SVGML_ATTR_SET_NAME_SLOT;
constexpr uint32_t kSetValueSlot = 0x900 | SVGML_ATTR_SET_VALUE_SLOT;
constexpr uint32_t kLinkRelOffset = 160;
constexpr uint32_t kLinkMediaOffset = 161;
constexpr uint8_t kRelStylesheet = 11;
constexpr uint8_t kRelJavascript = 12;
constexpr uint8_t kRelImport = 13;
constexpr uint8_t kRelAutotest = 14;
constexpr int kDiscardAfterParse = 119;  // the enum value of "after-parse"
constexpr uint8_t kDisplayDiscard = 3;   // the enum value of "discard"
constexpr int kFinalizeAfterParse = 5;

int SetAttrValue(svgml_parser* parser, svgelement* element);
void ReportRefused(svgml_parser* parser, uint32_t names_refused, const char* value, int length, int result);
int SetAttrValueOf(svgml_parser* parser, svgelement* element, const char* span, int span_length,
                   bool* out_in_place = nullptr);
bool TakesSpan(const svgelement* element, uint32_t type);

svgml_parser* ParserOf(svgml* view) {
  return IsView(view) ? static_cast<svgml_parser*>(view->record->parser) : nullptr;
}

bool IsParsing(svgml* view) { return IsView(view) && (view->state_flags & SVGML_STATE_READING) != 0; }

void ClearText(svgml_parser* parser) {
  parser->text_length = 0;
  if (parser->text != nullptr) parser->text[0] = '\0';
}

uint32_t Number(uint32_t type) { return type & 0x3F; }
uint32_t AttrId(uint32_t handle) { return handle & 0xFF; }  // get_attribute_id

bool IsTopLevelKind(uint32_t type) { return svgml_is_top_level_kind(type) != 0; }
bool IsDefinitionKind(uint32_t type) { return svgml_is_definition_kind(type) != 0; }

bool TakesReference(uint32_t type) {
  uint32_t n = Number(type);
  return IsTopLevelKind(type) || n == 19 /* link */ || n == (SVGML_TYPE_SYMBOL & 0x3F) || n == (SVGML_TYPE_MASK & 0x3F);
}

inline __attribute__((always_inline)) svgelement* Current(svgml_parser* parser) {
  return parser->current_element != 0 ? HeldRecord(parser->view, parser->current_element) : nullptr;
}

uint16_t IdName(const svgelement* element) {
  return element != nullptr && (TagType(element) & SVGML_CLASS_IDENTITY) != 0 ? element->id : 0;
}

// create_attribute_handle for an attribute of the current element, and
// whether ParsesToStore holds for the handle. The handle of a standard
// attribute depends on the element's type alone but for widgets, symbols
// and the type whose own list follows its record (40): the others are
// remembered, with the datatype of values that go straight to their slot
// (`out_direct`, null when there is none or the handle is not remembered).
using HandleMemo = decltype(svgml_parser::handles[0]);

bool MemoHolds(uint32_t tag_type, uint32_t type);

// The memo slot of a standard attribute `type` of an element of `tag_type`
// (one whose handles follow its type alone). Each pair goes to one of two
// neighbouring slots, so that two pairs a tag repeats never take turns in
// one slot: one that is in neither is filled in the first, whose pair moves
// to the second.
// When `unless` is given, a pair it refuses (of a tag_type and type not in
// the memo) gets no slot: null. Only pairs that MemoHolds for are put in.
inline __attribute__((always_inline)) std::remove_reference_t<HandleMemo>* MemoSlot(
    svgml_parser* parser, const svgelement* element, uint32_t tag_type, uint32_t type,
    bool (*unless)(uint32_t, uint32_t) = nullptr) {
  auto* pair =
      &parser
           ->handles[(((tag_type * 0x9E3779B1u) ^ (type * 0x85EBCA77u)) >> 26 & (kSvgmlParserHandleMemo / 2 - 1)) * 2];
  if (pair[0].type == type && pair[0].tag_type == tag_type && type != 0) return &pair[0];
  if (pair[1].type == type && pair[1].tag_type == tag_type && type != 0) return &pair[1];
  if (unless != nullptr && !unless(tag_type, type)) return nullptr;
  pair[1] = pair[0];
  auto& slot = pair[0];
  slot.tag_type = tag_type;
  slot.type = type;
  slot.complete = create_attribute_handle(parser->view, element, type);
  slot.stores = slot.complete != 0 && ParsesToStore(slot.complete) ? 1 : 0;
  slot.direct = DirectParseType(slot.complete);
  return &slot;
}

// Whether the handles of attribute `type` of an element of `tag_type`
// follow the type alone (and are remembered).
bool MemoHolds(uint32_t tag_type, uint32_t type) {
  uint32_t number = Number(tag_type);
  return !(number == 40 || number == Number(kWidgetType) || number == (SVGML_TYPE_SYMBOL & 0x3F) ||
           (type & 0xFF) == SVGML_ATTR_WIDGET || type == 0);
}

uint32_t CompleteHandle(svgml_parser* parser, const svgelement* element, uint32_t type, bool* out_stores,
                        const svgml_datatype** out_direct) {
  *out_direct = nullptr;
  uint32_t tag_type = TagType(element);
  if (!MemoHolds(tag_type, type)) {
    uint32_t complete = create_attribute_handle(parser->view, element, type);
    *out_stores = complete != 0 && ParsesToStore(complete);
    return complete;
  }
  const auto& slot = *MemoSlot(parser, element, tag_type, type);
  *out_stores = slot.stores != 0;
  *out_direct = slot.direct;
  return slot.complete;
}

void ReleaseHandle(svgml* view, uint32_t* handle) {
  if (*handle != 0) delete_xml_elem_handle(view, *handle);
  *handle = 0;
}

// Whether TagTypeOf finds `name` by its bytes as one word: a short name in
// the collected text, whose buffer holds eight bytes.
inline bool IsShortTag(const svgml_parser* parser, const char* name, int length) {
  return length > 0 && length <= 8 && name == parser->text && parser->text_capacity >= 8;
}

// The word of a short tag name and the pair of slots it goes in: two slots
// a hash, the one found or filled last first.
inline auto* ShortTagPair(svgml_parser* parser, const char* name, int length, uint64_t* out_word) {
  uint64_t word;
  memcpy(&word, name, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  if (length < 8) word &= (uint64_t{1} << (8 * length)) - 1;
  *out_word = word;
  const uint64_t mixed = (word ^ static_cast<uint64_t>(length)) * 0x9E3779B97F4A7C15ull;
  return &parser->short_tags[(mixed >> 59 & (kSvgmlParserShortTags / 2 - 1)) * 2];
}

uint32_t LookUpTagType(svgml_parser* parser, const char* name, int length);

// parse_xml_elem_tag_type, remembering the last names found: a document
// repeats a few tags. A short name its slots hold is found here, without a
// call; the rest is left to LookUpTagType.
inline __attribute__((always_inline)) uint32_t TagTypeOf(svgml_parser* parser, const char* name, int length) {
  if (IsShortTag(parser, name, length)) {
    uint64_t word;
    const auto* pair = ShortTagPair(parser, name, length, &word);
    for (int i = 0; i < 2; i++) {
      if (pair[i].length == static_cast<uint32_t>(length) && pair[i].word == word) return pair[i].type;
    }
  }
  return LookUpTagType(parser, name, length);
}

// TagTypeOf for a name its short slots do not hold: a short name is put in
// them when it is a tag, a longer one in the list of the names read last.
__attribute__((noinline)) uint32_t LookUpTagType(svgml_parser* parser, const char* name, int length) {
  if (IsShortTag(parser, name, length)) {
    uint64_t word;
    auto* pair = ShortTagPair(parser, name, length, &word);
    uint32_t type = parse_xml_elem_tag_type(name, length);
    if (type != SVGML_NO_OFFSET) {
      pair[1] = pair[0];
      pair[0].word = word;
      pair[0].length = static_cast<uint32_t>(length);
      pair[0].type = type;
    }
    return type;
  }
  if (length > 0) {
    for (const auto& tag : parser->tags) {
      if (static_cast<uint32_t>(length) == tag.length && name[0] == tag.name[0]) {
        // Names of a few bytes: compared here rather than by the library.
        int i = 1;
        while (i < length && name[i] == tag.name[i]) i++;
        if (i == length) return tag.type;
      }
    }
  }
  uint32_t type = parse_xml_elem_tag_type(name, length);
  if (type != SVGML_NO_OFFSET && length > 0 && length <= kSvgmlParserTagMemo) {
    auto& tag = parser->tags[parser->tags_next];
    parser->tags_next = (parser->tags_next + 1) % kSvgmlParserTagNames;
    memcpy(tag.name, name, static_cast<size_t>(length));
    tag.length = static_cast<uint32_t>(length);
    tag.type = type;
  }
  return type;
}

int Push(svgml_parser* parser, const svgml_fsm_entry* state, bool reset) {
  if (parser->depth >= static_cast<uint32_t>(kMaxDepth))
    return SVGML_FAIL_MSG(kPruliInvalid, "Parser nesting too deep");
  if (reset) {
    parser->element_word = SVGML_ELEM_APPENDED;
    parser->attribute_type = 0;
    ClearText(parser);
    memset(parser->reference, 0, 4);
  }
  parser->states[++parser->depth] = state;
  return 0;
}

const char* TagName(svgml* view, const svgelement* element) {
  if (Number(TagType(element)) == Number(kWidgetType)) {
    uint16_t name = Read16(element, kSvgmlWidgetNameOffset);
    if (name > SVGML_NAME_NONE) return get_svgml_name(view, name);
  }
  const char* tag = xml_elem_tag_type_to_tag_name(TagType(element));
  return tag != nullptr ? tag : "";
}

// Removes the current element (with its subtree) from the buffer.
int RemoveCurrent(svgml_parser* parser) {
  if (parser->current_element == 0) return 0;
  int result = delete_xml_elem(parser->view, parser->current_element);
  parser->current_element = 0;
  return result;
}

bool IsDiscardedRecord(const svgelement* element) {
  return element != nullptr && (TagType(element) & SVGML_CLASS_PRESENTATION) != 0 &&
         Read8(element, kSvgmlDisplayOffset) == kDisplayDiscard;
}

// Appends a character of text content to the open text element.
int AddText(svgml_parser* parser, uint8_t c) {
  svgml* view = parser->view;
  svgelement* element = HeldRecord(view, parser->current_parent, nullptr);
  uint32_t offset = get_text_buffer_offset(TagType(element));
  uint8_t flags = Read8(element, kTextFlagsOffset);
  if ((flags & SVGML_TEXT_COLLECTING) == 0) {
    if (is_space(c)) return 0;
    Write16(element, kTextLengthOffset, 0);
    memset(reinterpret_cast<uint8_t*>(element) + offset, 0, Read16(element, kTextCapacityOffset));
    flags = static_cast<uint8_t>((flags | SVGML_TEXT_COLLECTING) & ~SVGML_TEXT_REFUSED);
    Write8(element, kTextFlagsOffset, flags);
  }
  // A text refused as too long was reported once; the rest of it is dropped.
  if ((flags & SVGML_TEXT_REFUSED) != 0) return kPruliTooLarge;
  uint32_t length = Read16(element, kTextLengthOffset);
  if (length + 1 >= Read16(element, kTextCapacityOffset)) {
    // A record that cannot grow refuses the text once ("Too long string");
    // parsing reads on.
    int resized = resize_text_elem(view, parser->current_parent, static_cast<int>(length + 2));
    if (resized == kPruliTooLarge) {
      element = HeldRecord(view, parser->current_parent, nullptr);
      Write8(element, kTextFlagsOffset, static_cast<uint8_t>(flags | SVGML_TEXT_REFUSED));
      if (view->record->last_error == 0) view->record->last_error = kPruliInvalid;
      return kPruliTooLarge;
    }
    if (resized != 0) return SVGML_FAIL(kPruliInvalid);
    element = HeldRecord(view, parser->current_parent, nullptr);
    if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  }
  uint8_t* buffer = reinterpret_cast<uint8_t*>(element) + offset;
  buffer[length] = c;
  buffer[length + 1] = 0;
  Write16(element, kTextLengthOffset, static_cast<uint16_t>(length + 1));
  return 0;
}

// Stores the collected text of a text element that ends, without its
// leading and trailing spaces and control bytes. `element` is its record as
// the caller holds it; *out_moved is set when the record may have moved.
int FinishText(svgml* view, uint32_t handle, svgelement* element, bool* out_moved) {
  if (element == nullptr) return 0;
  // Only a text kind has the flags byte: other records may end before it.
  uint32_t offset = get_text_buffer_offset(TagType(element));
  if (offset == 0) return 0;
  uint8_t flags = Read8(element, kTextFlagsOffset);
  if ((flags & SVGML_TEXT_COLLECTING) == 0) return 0;
  *out_moved = true;
  Write8(element, kTextFlagsOffset, static_cast<uint8_t>(flags & ~(SVGML_TEXT_COLLECTING | SVGML_TEXT_REFUSED)));
  const char* text = reinterpret_cast<const char*>(element) + offset;
  int length = Read16(element, kTextLengthOffset);
  while (length > 0 && static_cast<uint8_t>(*text) <= 32) {
    text++;
    length--;
  }
  while (length > 0 && static_cast<uint8_t>(text[length - 1]) <= 32) length--;
  return set_text_buffer_attribute(view, handle, text, length, IdName(element), nullptr);
}

// Whether a reference from markup stays inside the folder of the file that
// names it: no absolute paths, no mount or scheme prefixes, no ".." steps.
bool StaysInResourceRoot(const char* reference) {
  if (reference[0] == '/' || reference[0] == '\\' || strchr(reference, ':') != nullptr) return false;
  const char* at = reference;
  while (*at != '\0') {
    size_t n = strcspn(at, "/\\");
    if (n == 2 && at[0] == '.' && at[1] == '.') return false;
    at += n;
    if (*at != '\0') at++;
  }
  return true;
}

// Stops the parse at one of its limits. The first limit reached is reported
// once, as a markup error that names it, and recorded as the view's last
// error with kPruliTooLarge, which ends the driver's loop (and every enclosing
// one of linked files); anything refused after that is only counted.
int StopAtLimit(svgml_parser* parser, uint32_t limit, const char* message, uint32_t figure) {
  svgml* view = parser->view;
  if (parser->limit != SVGML_PARSE_LIMIT_NONE) {
    parser->refused++;
    return kPruliTooLarge;
  }
  parser->limit = limit;
  char detail[32];
  pruli_snprintf(detail, sizeof(detail), "limit %u", static_cast<unsigned>(figure));
  syntax_error(view, 0, kPruliTooLarge, message, detail, static_cast<int>(strlen(detail)));
  view->record->last_error = kPruliTooLarge;
  return kPruliTooLarge;
}

// Whether two paths name the same file (any "#" fragment aside).
bool SameFile(const char* a, const char* b) {
  size_t n = strcspn(a, "#");
  return n == strcspn(b, "#") && strncmp(a, b, n) == 0;
}

// Whether a linked file is one of those being read around the link: the
// file the link stands in or one that (through links) brought it in.
bool OnImportChain(svgml_parser* parser, const char* resolved) {
  svgml* view = parser->view;
  if (SameFile(resolved, view->record->path)) return true;
  for (uint32_t i = 0; i < parser->import_chain_length; i++) {
    if (SameFile(resolved, get_svgml_name(view, parser->import_chain[i]))) return true;
  }
  return false;
}

// A saved `link`: imports the markup file it names where it stands.
int SaveLink(svgml_parser* parser) {
  svgml* view = parser->view;
  svgelement* element = Current(parser);
  uint16_t id = IdName(element);
  bool failed = false;
  if ((element->type & (SVGML_ELEM_APPENDED | SVGML_ELEM_ROOT)) != (SVGML_ELEM_APPENDED | SVGML_ELEM_ROOT)) {
    syntax_error(view, id, kPruliInvalid, "Unclosed element", "link", 4);
    failed = true;
  }
  uint8_t rel = Read8(element, kLinkRelOffset);
  uint8_t media = Read8(element, kLinkMediaOffset);
  if (rel == 0x80) {
    syntax_error(view, id, kPruliInvalid, "Undefined attribute", "rel", 3);
    failed = true;
  } else if (rel != kRelStylesheet && rel != kRelJavascript && rel != kRelImport && rel != kRelAutotest) {
    syntax_error(view, id, kPruliInvalid, "Invalid attribute", "rel", 3);
    failed = true;
  }
  if (parser->reference[0] == '\0') {
    syntax_error(view, id, kPruliInvalid, "Undefined attribute", "href", 4);
    failed = true;
  }
  char resolved[kSvgmlParserReference] = {};
  if (!failed) {
    if (!StaysInResourceRoot(parser->reference)) {
      syntax_error(view, id, kPruliInvalid, "Invalid value", parser->reference, -1);
      failed = true;
    } else if (make_svgml_path(view->ctx, view->record->path, parser->reference, resolved, sizeof(resolved)) != 0 ||
               strlen(resolved) >= sizeof(resolved) - 1) {
      syntax_error(view, id, kPruliInvalid, "Too big string", parser->reference, -1);
      failed = true;
    } else if (check_svgml_path_in_folder(view->record->path, resolved) != 0) {
      failed = true;
    }
  }
  uint16_t saved_path = failed ? 0 : create_svgml_name(view, view->record->path);
  if (!failed && saved_path <= SVGML_NAME_NONE) {
    syntax_error(view, id, kPruliInvalid, "Too big string", view->record->path, -1);
    failed = true;
  }
  if ((view->load_flags & SVGML_LOAD_DEFINITIONS) != 0 && rel == kRelJavascript) {
    ReleaseHandle(view, &parser->current_element);
  } else {
    RemoveCurrent(parser);
  }
  if (failed || (media != 0x80 && media != SVGML_MEDIA_TRUE)) return 0;
  if (rel == kRelJavascript) {
    return syntax_error(view, 0, kPruliInvalid, "Used rel='javascript' but not compiled 'WITH_TIVRO_SCRIPT'", resolved,
                        -1);
  }
  if (rel == kRelAutotest && glueIsEnabled(view->ctx, kGlueFeatureAutotest) == 0) return 0;
  // A file that is being read already would be read again and again, each
  // time with its own links.
  if (OnImportChain(parser, resolved)) {
    syntax_error(view, id, kPruliInvalid, "Import cycle", resolved, -1);
    return 0;
  }
  // Every linked file pushes two levels (the tag and the file), so the
  // bounded state stack bounds the nesting of imports; the file and byte
  // limits bound their fan-out. A sheet's level sits on a guard that its
  // own "}" cannot pop through.
  if (parser->import_files >= static_cast<uint32_t>(kSvgmlParserMaxImportFiles)) {
    return StopAtLimit(parser, SVGML_PARSE_LIMIT_IMPORT_FILES, "Too many linked files", kSvgmlParserMaxImportFiles);
  }
  if (parser->import_chain_length >= static_cast<uint32_t>(kSvgmlParserImportChain)) {
    return SVGML_FAIL_MSG(kPruliInvalid, "Parser nesting too deep");
  }
  bool sheet = rel == kRelStylesheet;
  uint32_t depth = parser->depth;
  const svgml_fsm_entry* below = parser->states[depth];
  if (sheet) parser->states[depth] = css_sheet_guard;
  if (Push(parser, sheet ? css_reset : svg_reset, true) != 0) {
    parser->states[depth] = below;
    return kPruliInvalid;
  }
  parser->import_files++;
  parser->import_chain[parser->import_chain_length++] = saved_path;
  pruli_strlcpy(view->record->path, resolved, kSvgmlPathSize);
  uint32_t line = parser->line;
  parser->line = 1;
  int result = read_and_parse_svgml_file(view);
  if (sheet && result != kPruliNotFound && result != kPruliTooLarge) finish_style_sheet(parser, depth);
  if (parser->depth > depth) parser->depth = depth;
  parser->states[depth] = below;
  parser->import_chain_length--;
  pruli_strlcpy(view->record->path, get_svgml_name(view, saved_path), kSvgmlPathSize);
  parser->line = line;
  if (result == kPruliNotFound) {
    syntax_error(view, 0, kPruliInvalid, "Invalid value", resolved, -1);
    return 0;
  }
  if (result == kPruliTooLarge && parser->limit != SVGML_PARSE_LIMIT_NONE) return result;  // reported once
  if (result != 0) return SVGML_FAIL(result);
  return 0;
}

// Marks, for the element accesses of a parse call, that the engine lock is
// held: the caller holds it throughout the call when it holds it at the
// start (every lock taken inside is released inside).
class HeldLock {
 public:
  explicit HeldLock(svgml* view) : handles_(view->handles) {
    if (handles_ != nullptr && glueGetMultithreadingMutexCount(view->ctx) > 0) {
      handles_->lock_held++;
    } else {
      handles_ = nullptr;
    }
  }
  ~HeldLock() {
    if (handles_ != nullptr) handles_->lock_held--;
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  svgml_handle_context* handles_;
};

// Character classes of the runs the driver takes at once.
enum : uint8_t {
  kClassSpace = 1,
  kClassName = 2,
  kClassAttrName = 4,
  kClassAttrStart = 8,
  kClassDecoded = 16,
  kClassTagMark = 32,  // '<', '/' and '>', whose entries TagMarkEntry finds
};

constexpr uint8_t ClassOf(int c) {
  return static_cast<uint8_t>(
      ((c == '\t' || c == '\n' || c == '\r' || c == ' ') ? kClassSpace : 0) |
      ((c == 0 || c >= 0x80 || c == '&' || c == '<') ? kClassDecoded : 0) |
      (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') ? kClassAttrStart : 0) |
      (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
           ? kClassName | kClassAttrName
           : 0) |
      (c == ':' ? kClassAttrName : 0) | ((c == '<' || c == '/' || c == '>') ? kClassTagMark : 0));
}

struct ClassTable {
  uint8_t of[256];
  constexpr ClassTable() : of() {
    for (int c = 0; c < 256; c++) of[c] = ClassOf(c);
  }
};
constexpr ClassTable kClasses;

size_t CountLines(const char* text, size_t n) {
  size_t lines = 0;
  if (n < 16) {
    // The blanks between tags: shorter than the library call's own steps.
    for (size_t i = 0; i < n; i++) lines += text[i] == '\n';
    return lines;
  }
  for (const char* at = text;
       (at = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(text + n - at)))) != nullptr; at++) {
    lines++;
  }
  return lines;
}

// Appends a run of characters to the collected text, with the capacity
// the text reaches when they are added one at a time; false (nothing done)
// when the text cannot grow, which the character-by-character path
// reports.
// Makes room for a run of characters in the collected text, growing it as
// AppendRun does; false (nothing done) when the text cannot grow.
bool ReserveRun(svgml_parser* parser, size_t n) {
  if (parser->text == nullptr) return false;
  uint64_t length = static_cast<uint64_t>(parser->text_length) + n;
  uint64_t capacity = parser->text_capacity;
  if (length + 1 < capacity) return true;
  while (length + 1 >= capacity) capacity = (capacity / kSvgmlParserTextStep + 1) * kSvgmlParserTextStep;
  if (capacity > 0x7FFFFFFFu) return false;
  char* grown = static_cast<char*>(
      glueReallocMemory(parser->view->ctx, kSvgmlPoolElements, parser->text, static_cast<int>(capacity)));
  if (grown == nullptr) return false;
  parser->text = grown;
  parser->text_capacity = static_cast<uint32_t>(capacity);
  return true;
}

bool GrowAndAppendRun(svgml_parser* parser, const char* run, size_t n);

inline bool AppendRun(svgml_parser* parser, const char* run, size_t n) {
  if (parser->text == nullptr) return false;
  uint64_t length = static_cast<uint64_t>(parser->text_length) + n;
  if (length + 1 >= parser->text_capacity) return GrowAndAppendRun(parser, run, n);
  // Room for the run: the text is not grown.
  memcpy(parser->text + parser->text_length, run, n);
  parser->text_length = static_cast<uint32_t>(length);
  parser->text[length] = '\0';
  return true;
}

// AppendRun for a run the text has no room for yet.
__attribute__((noinline)) bool GrowAndAppendRun(svgml_parser* parser, const char* run, size_t n) {
  if (parser->text == nullptr) return false;
  uint64_t length = static_cast<uint64_t>(parser->text_length) + n;
  uint64_t capacity = parser->text_capacity;
  while (length + 1 >= capacity) capacity = (capacity / kSvgmlParserTextStep + 1) * kSvgmlParserTextStep;
  if (capacity > 0x7FFFFFFFu) return false;
  if (capacity != parser->text_capacity) {
    char* grown = static_cast<char*>(
        glueReallocMemory(parser->view->ctx, kSvgmlPoolElements, parser->text, static_cast<int>(capacity)));
    if (grown == nullptr) return false;
    parser->text = grown;
    parser->text_capacity = static_cast<uint32_t>(capacity);
  }
  memcpy(parser->text + parser->text_length, run, n);
  parser->text_length = static_cast<uint32_t>(length);
  parser->text[length] = '\0';
  return true;
}

// Whether an attribute value has nothing for the text decoder to change
// (no references, markup or multi-byte sequences, no NUL).
bool IsPlainValue(const char* text, int length) {
  for (int i = 0; i < length; i++) {
    if ((kClasses.of[static_cast<uint8_t>(text[i])] & kClassDecoded) != 0) return false;
  }
  return true;
}

size_t SpanOf(const char* text, size_t n, uint8_t mask) {
  size_t i = 0;
  while (i < n && (kClasses.of[static_cast<uint8_t>(text[i])] & mask) != 0) i++;
  return i;
}

// The run of white space at the start of the text, with the line breaks in
// it added to the parser's line.
size_t SpaceSpan(svgml_parser* parser, const char* text, size_t n) {
  size_t i = 0;
  uint32_t lines = 0;
  while (i < n && (kClasses.of[static_cast<uint8_t>(text[i])] & kClassSpace) != 0) lines += text[i++] == '\n';
  parser->line += lines;
  return i;
}

// Eight input bytes as a little-endian word.
inline uint64_t Word8(const char* text) {
  uint64_t word;
  memcpy(&word, text, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kOnes = 0x0101010101010101ull;

// A high bit in the lowest byte of `word` that is zero and in none below
// it; bytes above a zero byte may be marked as well.
inline uint64_t ZeroBytes(uint64_t word) { return (word - kOnes) & ~word & kHighBits; }
inline uint64_t BytesEqual(uint64_t word, uint8_t c) { return ZeroBytes(word ^ (kOnes * c)); }

// Scans a quoted value from its first byte for its closing quote: the
// value's length (`room` when the quote is not there), the line breaks in
// it and whether the text decoder would change it (the byte classes of
// IsPlainValue). Eight bytes a step while none of them needs a closer look.
size_t ScanValue(const char* start, size_t room, char quote, size_t* out_lines, bool* out_decoded) {
  size_t value = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step where the vector unit has them. The marks here
  // take in the other control bytes below a line break as well (as signed
  // bytes, those at 0x80 and above are below it too): a value that holds
  // one goes on in the steps below, which are exact.
  if (value + 16 <= room) {
    // The quote spread from a whole word (a byte kept on the stack and read
    // back as a vector would wait for its store).
    const __m128i quotes =
        _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(static_cast<uint8_t>(quote) * 0x01010101u)), 0);
    const __m128i controls = _mm_set1_epi8('\n' + 1);
    const __m128i refs = _mm_set1_epi8('&');
    const __m128i tags = _mm_set1_epi8('<');
    do {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + value));
      uint32_t ends = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quotes)));
      __m128i marks = _mm_or_si128(_mm_cmplt_epi8(bytes, controls),
                                   _mm_or_si128(_mm_cmpeq_epi8(bytes, refs), _mm_cmpeq_epi8(bytes, tags)));
      uint32_t marked = static_cast<uint32_t>(_mm_movemask_epi8(marks));
      if (ends != 0) {
        if ((marked & ((ends & (0 - ends)) - 1)) != 0) break;
        *out_lines = 0;
        *out_decoded = false;
        return value + static_cast<size_t>(__builtin_ctz(ends));
      }
      if (marked != 0) break;
      value += 16;
    } while (value + 16 <= room);
  }
#endif
  while (value + 8 <= room) {
    uint64_t word = Word8(start + value);
    uint64_t ends = BytesEqual(word, static_cast<uint8_t>(quote));
    uint64_t marked =
        BytesEqual(word, '\n') | ZeroBytes(word) | (word & kHighBits) | BytesEqual(word, '&') | BytesEqual(word, '<');
    if (ends != 0) {
      // The lowest mark of the quote is exact; marks below it are too.
      uint64_t before = (ends & (0 - ends)) - 1;
      if ((marked & before) != 0) break;
      *out_lines = 0;
      *out_decoded = false;
      return value + static_cast<size_t>(__builtin_ctzll(ends) / 8);
    }
    if (marked != 0) break;
    value += 8;
  }
  // Line breaks or bytes to decode (or the last bytes): one at a time.
  size_t lines = 0;
  bool plain = true;
  while (value < room && start[value] != quote) {
    uint8_t c = static_cast<uint8_t>(start[value++]);
    lines += c == '\n';
    if ((kClasses.of[c] & kClassDecoded) != 0) plain = false;
  }
  *out_lines = lines;
  *out_decoded = !plain;
  return value;
}

size_t SpanUntil(const char* text, size_t n, char stop) {
  const void* found = memchr(text, stop, n);
  return found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - text) : n;
}

// The bytes of a text element's content up to the next tag, added as
// AddText adds them one at a time (the same record at the end), with the
// record grown once for the whole run. 0 leaves the run to AddText: when
// the element is not collecting into a buffer it could hold the run in.
size_t TakeText(svgml_parser* parser, const char* text, size_t n) {
  size_t run = SpanUntil(text, n, '<');
  if (run == 0) return 0;
  svgml* view = parser->view;
  svgelement* element = HeldRecord(view, parser->current_parent, nullptr);
  if (element == nullptr) return 0;
  const uint32_t tag_type = TagType(element);
  const uint32_t offset = get_text_buffer_offset(tag_type);
  if (offset == 0) return 0;
  uint8_t flags = Read8(element, kTextFlagsOffset);
  const bool collecting = (flags & SVGML_TEXT_COLLECTING) != 0;
  if (collecting && (flags & SVGML_TEXT_REFUSED) != 0) return 0;
  // Spaces before the text are not collected.
  size_t skip = 0;
  if (!collecting) {
    while (skip < run && is_space(static_cast<uint8_t>(text[skip]))) skip++;
    if (skip == run) return run;
  }
  const size_t add = run - skip;
  const uint32_t length = collecting ? Read16(element, kTextLengthOffset) : 0;
  const size_t need = length + add + 1;
  if (need > static_cast<size_t>(get_text_elem_max_capacity(tag_type))) return 0;
  if (!collecting) {
    Write16(element, kTextLengthOffset, 0);
    memset(reinterpret_cast<uint8_t*>(element) + offset, 0, Read16(element, kTextCapacityOffset));
    Write8(element, kTextFlagsOffset, static_cast<uint8_t>((flags | SVGML_TEXT_COLLECTING) & ~SVGML_TEXT_REFUSED));
  }
  if (length + add >= Read16(element, kTextCapacityOffset)) {
    if (resize_text_elem(view, parser->current_parent, static_cast<int>(need)) != 0) {
      SVGML_FAIL(kPruliInvalid);
      return run;
    }
    element = HeldRecord(view, parser->current_parent, nullptr);
    if (element == nullptr) {
      SVGML_FAIL(kPruliInvalid);
      return run;
    }
  }
  uint8_t* buffer = reinterpret_cast<uint8_t*>(element) + offset;
  memcpy(buffer + length, text + skip, add);
  buffer[length + add] = 0;
  Write16(element, kTextLengthOffset, static_cast<uint16_t>(length + add));
  return run;
}

// Takes a run of characters at once where the state table would keep the
// state and only collect them (names and quoted values), do nothing with
// them (comment text) or pass over them (white space between tags outside
// text content): the count taken, 0 when the state takes no run here.
size_t TakeRun(svgml_parser* parser, const svgml_fsm_entry* state, const char* text, size_t n) {
  size_t run = 0;
  bool collect = true;
  // The blanks between tags first: the runs met most here.
  if (state == svg_reset) {
    // White space: passed over, except as text content.
    if (parser->current_parent != 0) {
      const svgelement* parent = HeldRecord(parser->view, parser->current_parent);
      if (parent == nullptr) return 0;
      if (get_text_buffer_offset(TagType(parent)) != 0) {
        run = TakeText(parser, text, n);
        if (run > 0) parser->line += static_cast<uint32_t>(CountLines(text, run));
        return run;
      }
    }
    return SpaceSpan(parser, text, n);
  }
  if (state == elem_name || state == end_elem) {
    run = SpanOf(text, n, kClassName);
  } else if (state == single_quote) {
    run = SpanUntil(text, n, '\'');
  } else if (state == double_quote) {
    run = SpanUntil(text, n, '"');
  } else if (state == attr_name || state == widget_attr_name) {
    run = SpanOf(text, n, kClassAttrName);
  } else if (state == comment_text) {
    run = SpanUntil(text, n, '-');
    collect = false;
  } else if (state == attr_reset || state == attr_equal || state == attr_value || state == elem_reset) {
    // White space: passed over.
    return SpaceSpan(parser, text, n);
  }
  if (run == 0) return 0;
  if (collect && !AppendRun(parser, text, run)) return 0;
  // Names hold no line breaks.
  if (!collect || state == single_quote || state == double_quote) {
    parser->line += static_cast<uint32_t>(CountLines(text, run));
  }
  return run;
}

// The memo slot of a name of `length` bytes held in `word`.
inline auto& NameSlot(svgml_parser* parser, uint64_t word, size_t length) {
  uint64_t mixed = (word ^ length) * 0x9E3779B97F4A7C15ull;
  return parser->names[mixed >> 58 & (kSvgmlParserNameMemo - 1)];
}

// The memo slot of a name of 9 to 15 bytes, its first eight in `word` and
// the rest in the low bytes of `rest`.
inline auto& LongNameSlot(svgml_parser* parser, uint64_t word, uint64_t rest, size_t length) {
  uint64_t mixed = (word ^ (rest * 0xC2B2AE3D27D4EB4Full) ^ length) * 0x9E3779B97F4A7C15ull;
  return parser->long_names[mixed >> 58 & (kSvgmlParserLongNameMemo - 1)];
}

// An attribute name of fewer than sixteen bytes followed by '=', as the
// memos find it: its first eight bytes in `word` and the rest in `rest`,
// from their lowest byte (length 0: the name is not in that form, or the
// piece is too short to read it so).
struct NameKey {
  uint64_t word;
  uint64_t rest;
  size_t length;
};

inline NameKey NameKeyOf(const char* text, size_t n) {
  NameKey key{0, 0, 0};
  if (n < 8) return key;
  uint64_t word = Word8(text);
  uint64_t equals = BytesEqual(word, '=');
  if (equals != 0) {
    size_t length = static_cast<size_t>(__builtin_ctzll(equals) / 8);
    if (length == 0) return key;
    key.word = word & ((uint64_t{1} << (8 * length)) - 1);
    key.length = length;
    return key;
  }
  if (n < 16) return key;
  uint64_t rest = Word8(text + 8);
  equals = BytesEqual(rest, '=');
  if (equals == 0) return key;
  size_t length = 8 + static_cast<size_t>(__builtin_ctzll(equals) / 8);
  key.word = word;
  key.rest = length == 8 ? 0 : rest & ((uint64_t{1} << (8 * (length - 8))) - 1);
  key.length = length;
  return key;
}

// The length of the name read as `key` when the memo of names holds it,
// with its type; 0 when it holds none (only names read in full are put in
// the memo).
size_t RememberedName(svgml_parser* parser, const NameKey& key, uint32_t* out_type) {
  if (key.length == 0) return 0;
  if (key.length <= 8) {
    const auto& slot = NameSlot(parser, key.word, key.length);
    if (slot.length != key.length || slot.word != key.word) return 0;
    *out_type = slot.type;
    return key.length;
  }
  const auto& slot = LongNameSlot(parser, key.word, key.rest, key.length);
  if (slot.length != key.length || slot.word != key.word || slot.rest != key.rest) return 0;
  *out_type = slot.type;
  return key.length;
}

// The pair of slots of the memo of values set straight from the input for
// a name read as `key` on an element of `tag_type` (the one found or filled
// last first): its number, whose bit in `direct_filled` tells whether the
// pair has been filled in this parse.
inline uint32_t DirectNamePair(const NameKey& key, uint32_t tag_type) {
  uint64_t mixed =
      (key.word ^ (key.rest * 0xC2B2AE3D27D4EB4Full) ^ key.length ^ (static_cast<uint64_t>(tag_type) << 40)) *
      0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(mixed >> 58 & (kSvgmlParserDirectNames / 2 - 1));
}

inline const std::remove_reference_t<decltype(svgml_parser::direct_names[0])>* FindDirectName(
    const svgml_parser* parser, const NameKey& key, uint32_t tag_type) {
  uint32_t number = DirectNamePair(key, tag_type);
  if ((parser->direct_filled >> number & 1) == 0) return nullptr;
  const auto* pair = &parser->direct_names[number * 2];
  for (int i = 0; i < 2; i++) {
    if (pair[i].length == key.length && pair[i].word == key.word && pair[i].rest == key.rest &&
        pair[i].tag_type == tag_type) {
      return &pair[i];
    }
  }
  return nullptr;
}

void RememberDirectName(svgml_parser* parser, const NameKey& key, uint32_t tag_type, uint32_t type, uint32_t complete,
                        const svgml_datatype* direct) {
  uint32_t number = DirectNamePair(key, tag_type);
  auto* pair = &parser->direct_names[number * 2];
  if ((parser->direct_filled >> number & 1) == 0) {
    // The slots of a pair not filled yet hold nothing to keep.
    parser->direct_filled |= uint64_t{1} << number;
    pair[1].length = 0;
  } else {
    pair[1] = pair[0];
  }
  pair[0].word = key.word;
  pair[0].rest = key.rest;
  pair[0].length = static_cast<uint32_t>(key.length);
  pair[0].tag_type = tag_type;
  pair[0].type = type;
  pair[0].complete = complete;
  pair[0].direct = direct;
}

// parse_standard_attribute_type, remembering the short names found: a tag
// repeats the attributes of the tags before it.
// `readable` is how many bytes may be read from `name` on.
uint32_t StandardAttributeType(svgml_parser* parser, const char* name, size_t length, size_t readable) {
  if (length > 8 && length <= 16 && readable >= 16) {
    uint64_t word = Word8(name);
    uint64_t rest = Word8(name + 8);
    if (length < 16) rest &= (uint64_t{1} << (8 * (length - 8))) - 1;
    auto& slot = LongNameSlot(parser, word, rest, length);
    if (slot.length != length || slot.word != word || slot.rest != rest) {
      slot.word = word;
      slot.rest = rest;
      slot.length = static_cast<uint32_t>(length);
      slot.type = parse_standard_attribute_type(name, static_cast<int>(length));
    }
    return slot.type;
  }
  if (length == 0 || length > 8) return parse_standard_attribute_type(name, static_cast<int>(length));
  uint64_t word = 0;
  if (readable >= 8) {
    // The name's bytes as the low bytes of a little-endian word.
    memcpy(&word, name, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    if (length < 8) word &= (uint64_t{1} << (8 * length)) - 1;
  } else {
    for (size_t i = 0; i < length; i++) word |= static_cast<uint64_t>(static_cast<uint8_t>(name[i])) << (8 * i);
  }
  auto& slot = NameSlot(parser, word, length);
  if (slot.length != length || slot.word != word) {
    slot.word = word;
    slot.length = static_cast<uint32_t>(length);
    slot.type = parse_standard_attribute_type(name, static_cast<int>(length));
  }
  return slot.type;
}

// Whether the parse goes on where an action left it: the same level in the
// state it was given, and no error that ends the parse.
bool GoesOn(svgml_parser* parser, uint32_t depth, const svgml_fsm_entry* state) {
  int last_error = parser->view->record->last_error;
  return parser->depth == depth && parser->states[depth] == state && (last_error == 0 || last_error == kPruliInvalid);
}

// Takes an attribute written as name='value' (or "value") at once, from
// the first character of its name after the tag's white space: the steps
// the state table takes character by character, stopping wherever an
// action leaves the parse elsewhere or the piece ends. The count taken, 0
// when the attribute is not in that form (nothing is done then).
// `held` is the current element's record when the attribute before it in
// the tag left it where it was (else null), and is left so for the next.
size_t TakeAttribute(svgml_parser* parser, const char* text, size_t n, svgelement** held) {
  uint32_t depth = parser->depth;
  const NameKey key = NameKeyOf(text, n);
  // A standard attribute of an element that is not a style rule, widget or
  // symbol is only noted: what set_attr_type comes to for it.
  svgelement* element = nullptr;
  if (parser->text_length == 0) element = *held != nullptr ? *held : Current(parser);
  *held = nullptr;
  // An attribute of this name on an element of this type went straight to
  // its slot before: what the steps below find for it is remembered.
  const auto* found = element != nullptr && key.length != 0 ? FindDirectName(parser, key, TagType(element)) : nullptr;
  uint32_t remembered = 0;
  size_t name = found != nullptr ? key.length : RememberedName(parser, key, &remembered);
  bool known = name != 0;
  if (!known) name = SpanOf(text, n, kClassAttrName);
  // A remembered name is followed by its '='.
  if (name + 1 >= n || (!known && text[name] != '=') || (text[name + 1] != '\'' && text[name + 1] != '"')) return 0;
  uint32_t type = 0;
  if (found != nullptr) {
    type = found->type;
  } else {
    uint32_t number = element != nullptr ? Number(TagType(element)) : 0;
    type = element != nullptr && number != kStyleNumber && number != Number(kWidgetType) &&
                   number != (SVGML_TYPE_SYMBOL & 0x3F)
               ? (known ? remembered : StandardAttributeType(parser, text, name, n))
               : 0;
  }
  size_t taken = name + 1;
  // The current record, when only the parser's own text changes before its
  // value is set.
  svgelement* noted = nullptr;
  if (found != nullptr || (type != 0 && type != SVGML_NO_OFFSET && AttrId(type) != kAttrType)) {
    // The level goes on to the quoted state below with nothing between
    // that reads it, so attr_value is not written on the way.
    parser->attribute_type = type;
    // ClearText, the count being 0 already (an element is found only then).
    if (parser->text != nullptr) parser->text[0] = '\0';
    noted = element;
  } else {
    if (!AppendRun(parser, text, name)) return 0;
    parser->states[depth] = attr_value;
    set_attr_type(parser, '=');
    if (!GoesOn(parser, depth, attr_value)) return taken;
  }
  char quote = text[taken];
  // The level is in the quoted state from here; it is written only where
  // the value is left there, as every other way out ends the value.
  const svgml_fsm_entry* quoted = quote == '\'' ? single_quote : double_quote;
  taken++;
  // Short values are scanned here for their quote and lines, longer ones
  // by the library.
  const char* start = text + taken;
  size_t room = n - taken;
  size_t lines = 0;
  bool decoded = false;
  size_t value = ScanValue(start, room, quote, &lines, &decoded);
  if (taken + value >= n) {
    // The value goes on in the next piece.
    parser->states[depth] = quoted;
    return taken;
  }
  if (noted != nullptr && !decoded && (found != nullptr || TakesSpan(noted, type))) {
    // A value with nothing to decode is set straight from the input: the
    // collected text only grows and counts it, as if it held it.
    if (!ReserveRun(parser, value)) {
      parser->states[depth] = quoted;
      return taken;
    }
    uint32_t room_left = parser->text_capacity < kSvgmlTextMaxLength ? parser->text_capacity : kSvgmlTextMaxLength - 1;
    if (value < room_left) {
      parser->line += static_cast<uint32_t>(lines);
      taken += value;
      parser->states[depth] = attr_reset;
      uint32_t complete = 0;
      const svgml_datatype* direct = nullptr;
      if (found != nullptr) {
        complete = found->complete;
        direct = found->direct;
      } else {
        uint32_t tag_type = TagType(noted);
        // A pair found in the memo is one MemoHolds for.
        const auto* slot = MemoSlot(parser, noted, tag_type, type, MemoHolds);
        if (slot != nullptr && slot->direct != nullptr) {
          complete = slot->complete;
          direct = slot->direct;
          if (key.length != 0 && name == key.length) {
            // Every step to here follows the name's bytes and the element's
            // type alone.
            RememberDirectName(parser, key, tag_type, type, complete, direct);
          }
        }
      }
      if (direct != nullptr) {
        // SetAttrValueOf's steps for a value that goes straight to its slot.
        svgml* view = parser->view;
        parser->text_length = static_cast<uint32_t>(value);
        uint32_t names_refused = view->record->names.refused;
        int result =
            StoreDirect(view, parser->current_element, noted, complete, direct, start, static_cast<int>(value));
        // A refused value is reported: the record is read again after that.
        if (result != 0) ReportRefused(parser, names_refused, start, static_cast<int>(value), result);
        // The text was cleared when the attribute was noted, and nothing has
        // written it since (a report's detail goes behind the counted value):
        // only its count is taken back.
        parser->text_length = 0;
        if (result == 0) *held = noted;
        return taken + 1;
      }
      bool in_place = false;
      SetAttrValueOf(parser, noted, start, static_cast<int>(value), &in_place);
      if (in_place) *held = noted;
      return taken + 1;
    }
  }
  if (value > 0 && !AppendRun(parser, start, value)) {
    parser->states[depth] = quoted;
    return taken;
  }
  if (value > 0) {
    parser->line += static_cast<uint32_t>(lines);
    taken += value;
  }
  parser->states[depth] = attr_reset;
  if (noted != nullptr) {
    SetAttrValue(parser, noted);
  } else {
    set_attr_value(parser, static_cast<uint8_t>(quote));
  }
  return taken + 1;
}

// TakeAttribute for a run of attributes with white space between them, as
// long as each leaves the tag's level in attr_reset and no error ends the
// parse: the white space is passed over as the state table passes it. The
// count taken, 0 when the first attribute is not in that form.
// Kept out of the driver's loop: inlined there, the attribute steps and the
// loop's own share one set of registers and spill each other's on every
// attribute.
__attribute__((noinline)) size_t TakeAttributes(svgml_parser* parser, const char* text, size_t n) {
  uint32_t depth = parser->depth;
  size_t total = 0;
  svgelement* held = nullptr;
  // The view's record stays the same for the whole parse.
  const svgml_record* record = parser->view->record;
  for (;;) {
    size_t taken = TakeAttribute(parser, text + total, n - total, &held);
    total += taken;
    if (taken == 0 || parser->depth != depth || parser->states[depth] != attr_reset) break;
    int last_error = record->last_error;
    if (last_error != 0 && last_error != kPruliInvalid) break;
    // Mostly one blank between attributes.
    if (total + 2 <= n && text[total] == ' ' &&
        (kClasses.of[static_cast<uint8_t>(text[total + 1])] & kClassAttrStart) != 0) {
      total++;
      continue;
    }
    size_t space = SpanOf(text + total, n - total, kClassSpace);
    if (space == 0 || total + space >= n ||
        (kClasses.of[static_cast<uint8_t>(text[total + space])] & kClassAttrStart) == 0) {
      break;
    }
    SpaceSpan(parser, text + total, space);
    total += space;
  }
  return total;
}

// Takes a start tag's name and the white space after it at once, from the
// name's first letter: the name collected and the element made, as the
// state table does it character by character. The count taken, 0 when the
// name is not followed by white space in this piece (nothing is done then).
// Kept out of the driver's loop, as TakeAttributes is.
__attribute__((noinline)) size_t TakeElementName(svgml_parser* parser, const char* text, size_t n) {
  if (parser->text_length != 0) return 0;
  size_t name = SpanOf(text, n, kClassName);
  if (name >= n || (kClasses.of[static_cast<uint8_t>(text[name])] & kClassSpace) == 0) return 0;
  if (!AppendRun(parser, text, name)) return 0;
  uint8_t space = static_cast<uint8_t>(text[name]);
  if (space == '\n') parser->line++;
  parser->states[parser->depth] = attr_reset;
  alloc_elem(parser, space);
  return name + 1;
}

}  // namespace

extern "C" {

// ----- character tests

int is_space(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
int is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
int is_digit(int c) { return c >= '0' && c <= '9'; }
int is_alphanum(int c) { return is_letter(c) || is_digit(c) || c == '_' || c == '-'; }
int is_anything(int) { return 1; }
static int is_exclmark(int c) { return c == '!'; }
static int is_hyphen(int c) { return c == '-'; }
static int is_asterisk(int c) { return c == '*'; }
static int is_dot(int c) { return c == '.'; }
static int is_underscore(int c) { return c == '_'; }
// The empty action.
static int no_action(svgml_parser*, uint8_t) { return 0; }

// ----- state tables

const svgml_fsm_entry pop_fsm[] = {{pop_fsm, is_anything, nullptr}};
const svgml_fsm_entry svg_reset[] = {{svg_reset, is_begin_elem, call_elem_fsm},
                                     {svg_reset, is_anything, add_text_elem}};
const svgml_fsm_entry elem_reset[] = {{elem_reset, is_space, no_action},    {end_elem, is_slash, no_action},
                                      {elem_name, is_letter, add_text_buf}, {pop_fsm, is_exclmark, call_comment_fsm},
                                      {pop_fsm, is_end_elem, remove_elem},  {halt_fsm, is_anything, add_text_buf}};
const svgml_fsm_entry elem_name[] = {{elem_name, is_alphanum, add_text_buf},
                                     {attr_reset, is_space, alloc_elem},
                                     {complete_elem, is_slash, alloc_complete_elem},
                                     {pop_fsm, is_end_elem, alloc_and_save_elem},
                                     {halt_fsm, is_anything, add_text_buf}};
const svgml_fsm_entry attr_reset[] = {
    {attr_reset, is_space, no_action},    {complete_elem, is_slash, set_complete_elem},
    {attr_name, is_letter, add_text_buf}, {attr_name, is_underscore, add_text_buf},
    {pop_fsm, is_end_elem, save_elem},    {halt_fsm, is_anything, add_text_buf}};
const svgml_fsm_entry attr_name[] = {{attr_name, is_alphanum, add_text_buf},   {attr_name, is_colon, add_text_buf},
                                     {attr_equal, is_space, set_attr_type},    {attr_value, is_equal, set_attr_type},
                                     {widget_attr_name, is_dot, add_text_buf}, {halt_fsm, is_anything, add_text_buf}};
const svgml_fsm_entry widget_attr_name[] = {{widget_attr_name, is_alphanum, add_text_buf},
                                            {widget_attr_name, is_colon, add_text_buf},
                                            {attr_equal, is_space, set_attr_type},
                                            {attr_value, is_equal, set_attr_type},
                                            {halt_fsm, is_anything, add_text_buf}};
const svgml_fsm_entry attr_equal[] = {
    {attr_equal, is_space, no_action}, {attr_value, is_equal, no_action}, {halt_fsm, is_anything, add_text_buf}};
const svgml_fsm_entry attr_value[] = {{attr_value, is_space, no_action},
                                      {single_quote, is_single_quote, no_action},
                                      {double_quote, is_double_quote, no_action},
                                      {halt_fsm, is_anything, add_text_buf}};
const svgml_fsm_entry single_quote[] = {{attr_reset, is_single_quote, set_attr_value},
                                        {single_quote, is_anything, add_text_buf}};
const svgml_fsm_entry double_quote[] = {{attr_reset, is_double_quote, set_attr_value},
                                        {double_quote, is_anything, add_text_buf}};
const svgml_fsm_entry end_elem[] = {
    {end_elem, is_alphanum, add_text_buf}, {pop_fsm, is_end_elem, close_elem}, {halt_fsm, is_anything, add_text_buf}};
const svgml_fsm_entry complete_elem[] = {{pop_fsm, is_end_elem, save_elem}, {halt_fsm, is_anything, add_text_buf}};
const svgml_fsm_entry halt_fsm[] = {{pop_fsm, is_end_elem, remove_elem}, {halt_fsm, is_anything, add_text_buf}};
const svgml_fsm_entry comment_reset[] = {{comment_begin, is_hyphen, no_action},
                                         {css_comment_text, is_asterisk, no_action},
                                         {halt_fsm, is_anything, add_text_buf}};
const svgml_fsm_entry comment_begin[] = {{comment_text, is_hyphen, no_action}, {halt_fsm, is_anything, add_text_buf}};
const svgml_fsm_entry comment_text[] = {{comment_end, is_hyphen, no_action}, {comment_text, is_anything, no_action}};
const svgml_fsm_entry comment_end[] = {{comment_stop, is_hyphen, no_action}, {comment_text, is_anything, no_action}};
const svgml_fsm_entry comment_stop[] = {
    {pop_fsm, is_end_elem, no_action}, {comment_stop, is_hyphen, no_action}, {comment_text, is_anything, no_action}};
const svgml_fsm_entry css_comment_text[] = {{css_comment_stop, is_asterisk, no_action},
                                            {css_comment_text, is_anything, no_action}};
const svgml_fsm_entry css_comment_stop[] = {{pop_fsm, is_slash, no_action},
                                            {css_comment_stop, is_asterisk, no_action},
                                            {css_comment_text, is_anything, no_action}};

// ----- context

int create_parser(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  if (view->record->parser != nullptr) return SVGML_FAIL(kPruliBusy);
  auto* parser = static_cast<svgml_parser*>(glueAllocMemory(view->ctx, kSvgmlPoolElements, sizeof(svgml_parser)));
  if (parser == nullptr) return SVGML_FAIL(kPruliNoMemory);
  // Everything starts cleared but the bytes of the fresh records, which are
  // only read once their slot has a size.
  memset(parser, 0, offsetof(svgml_parser, fresh));
  for (auto& fresh : parser->fresh) {
    fresh.tag_type = 0;
    fresh.size = 0;
  }
  // The slots of the values set straight from the input are read only once
  // `direct_filled` marks them.
  memset(&parser->fresh_next, 0, offsetof(svgml_parser, direct_names) - offsetof(svgml_parser, fresh_next));
  parser->text = static_cast<char*>(glueAllocMemory(view->ctx, kSvgmlPoolElements, kSvgmlParserTextStart));
  if (parser->text == nullptr) {
    glueFreeMemory(view->ctx, parser);
    return SVGML_FAIL(kPruliInvalid);
  }
  parser->text[0] = '\0';
  parser->text_capacity = kSvgmlParserTextStart;
  parser->line = 1;
  parser->view = view;
  parser->definition_depth = (view->load_flags & SVGML_LOAD_DEFINITIONS) != 0 ? 0 : SVGML_NO_DEFINITION;
  view->record->parser = parser;
  view->record->style_chain_head = SVGML_NO_OFFSET;
  return 0;
}

int delete_parser(svgml* view) {
  svgml_parser* parser = ParserOf(view);
  if (parser == nullptr) return 0;
  ReleaseHandle(view, &parser->current_element);
  ReleaseHandle(view, &parser->current_parent);
  glueFreeMemory(view->ctx, parser->text);
  glueFreeMemory(view->ctx, parser);
  view->record->parser = nullptr;
  return 0;
}

// The entry of `state` whose test a tag's '<', '/' or '>' passes first,
// for the states that meet them at every tag; null for the others (the
// tests are asked then). The tests before each entry refuse the character.
static inline const svgml_fsm_entry* TagMarkEntry(const svgml_fsm_entry* state, uint8_t c) {
  if (c == '<') return state == svg_reset ? &svg_reset[0] : nullptr;
  if (c == '/') {
    if (state == attr_reset) return &attr_reset[1];
    return state == elem_reset ? &elem_reset[1] : nullptr;
  }
  if (state == complete_elem) return &complete_elem[0];
  if (state == end_elem) return &end_elem[1];
  return state == attr_reset ? &attr_reset[4] : nullptr;
}

int parse_svgml(svgml* view, int length, const char* text) {
  svgml_parser* parser = ParserOf(view);
  if (parser == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  bool outer = (view->state_flags & SVGML_STATE_READING) == 0;
  view->state_flags |= SVGML_STATE_READING | SVGML_STATE_EDITABLE;
  uint32_t scope = OpenHandleScope(view->handles);
  if (parser->states[0] == nullptr) parser->states[0] = svg_reset;
  size_t count = length < 0 ? strlen(text) : static_cast<size_t>(length);
  HeldLock held(view);
  if (parser->density_held++ == 0) parser->density = glueGetFloatValue(view->ctx, GLUE_DEVICE_PIXEL_SCALE);
  // The view's record stays the same for the whole parse.
  const svgml_record* record = view->record;
  for (size_t i = 0; i < count; i++) {
    int last_error = record->last_error;
    if (last_error != 0 && last_error != kPruliInvalid) break;
    uint8_t c = static_cast<uint8_t>(text[i]);
    const svgml_fsm_entry* state = parser->states[parser->depth];
    // The byte's class first: most bytes here are tag marks and blanks,
    // which end the test at once (a letter is an attribute name's first
    // byte other than '_').
    const uint8_t kind = kClasses.of[c];
    if ((kind & kClassAttrStart) != 0) {
      if (state == attr_reset) {
        size_t taken = TakeAttributes(parser, text + i, count - i);
        if (taken > 0) {
          i += taken - 1;
          while (parser->depth > 0 && parser->states[parser->depth] == pop_fsm) parser->depth--;
          continue;
        }
      } else if (state == elem_reset && c != '_') {
        // A name taken leaves its level in attr_reset: nothing to pop.
        size_t taken = TakeElementName(parser, text + i, count - i);
        if (taken > 0) {
          i += taken - 1;
          continue;
        }
      } else if (state == end_elem) {
        // An end tag's name: the state's first entry keeps it, collecting
        // each byte, as a run.
        size_t run = TakeRun(parser, state, text + i, count - i);
        if (run > 0) {
          i += run - 1;
          continue;
        }
      }
    }
    // A tag mark's entry neither keeps its state with a run-taking action
    // nor reads a line break.
    const svgml_fsm_entry* entry = (kind & kClassTagMark) != 0 ? TagMarkEntry(state, c) : nullptr;
    if (entry == &svg_reset[0]) {
      // A tag's '<': the entry keeps its state and calls the element's level
      // (call_elem_fsm), on which nothing is popped.
      Push(parser, elem_reset, true);
      continue;
    }
    if (entry == &elem_reset[1]) {
      // An end tag's '/': the level goes on to end_elem, with nothing done.
      parser->states[parser->depth] = end_elem;
      continue;
    }
    if (entry == nullptr) {
      if ((kind & kClassSpace) != 0 && state == svg_reset) {
        // A blank between tags: only the last of the state's tests (the
        // first is a tag's '<') passes it.
        entry = &svg_reset[1];
      } else {
        entry = state;
        while (!entry->test(c)) entry++;
      }
      if (entry->next == state &&
          (entry->action == add_text_buf || entry->action == no_action || entry->action == add_text_elem)) {
        // A character that keeps the state may start a run of them.
        size_t run = TakeRun(parser, state, text + i, count - i);
        if (run > 0) {
          i += run - 1;
          continue;
        }
      }
      if (c == '\n') parser->line++;
    }
    parser->states[parser->depth] = entry->next;
    if (entry->action != nullptr) entry->action(parser, c);
    if (entry == &attr_reset[1] && i + 1 < count && text[i + 1] == '>') {
      // A tag's "/>": the '>' is taken at once by complete_elem's first entry
      // (set_complete_elem leaves the level there), after the loop's check.
      last_error = record->last_error;
      if (last_error != 0 && last_error != kPruliInvalid) break;
      i++;
      parser->states[parser->depth] = complete_elem[0].next;
      save_elem(parser, '>');
    }
    while (parser->depth > 0 && parser->states[parser->depth] == pop_fsm) parser->depth--;
  }
  parser->density_held--;
  int result = CloseHandleScope(view->handles, scope) != 0 ? kPruliInvalid : 0;
  if (outer) view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READING | SVGML_STATE_EDITABLE);
  if (result == 0 && parser->limit != SVGML_PARSE_LIMIT_NONE) result = kPruliTooLarge;
  return result;
}

int count_svgml_import_bytes(svgml_parser* parser, int length) {
  if (parser == nullptr || length < 0) return SVGML_FAIL(kPruliInvalid);
  if (parser->import_chain_length == 0) return 0;  // the view's own file
  uint64_t total = static_cast<uint64_t>(parser->import_bytes) + static_cast<uint32_t>(length);
  if (total > static_cast<uint64_t>(kSvgmlParserMaxImportBytes)) {
    return StopAtLimit(parser, SVGML_PARSE_LIMIT_IMPORT_BYTES, "Too much linked markup", kSvgmlParserMaxImportBytes);
  }
  parser->import_bytes = static_cast<uint32_t>(total);
  return 0;
}

int syntax_error(svgml* view, uint16_t id_name, int code, const char* message, const char* detail, int detail_length) {
  if (!IsParsing(view)) return 0;
  if (code != 0 && view->record->last_error == 0) view->record->last_error = code;
  svgml_parser* parser = ParserOf(view);
  int line = parser != nullptr ? static_cast<int>(parser->line) : -1;
  const char* id = id_name > SVGML_NAME_NONE ? get_svgml_name(view, id_name) : nullptr;
  if (detail != nullptr && detail_length >= 0 && parser != nullptr && parser->text != nullptr) {
    // The detail is copied behind the collected text, cut to the free space.
    uint32_t at = parser->text_length + 1;
    uint32_t room = parser->text_capacity > at ? parser->text_capacity - at - 1 : 0;
    uint32_t n = static_cast<uint32_t>(detail_length) < room ? static_cast<uint32_t>(detail_length) : room;
    char* copy = parser->text + at;
    if (parser->text_capacity > at) {
      memmove(copy, detail, n);
      copy[n] = '\0';
    }
    int result = glueWriteLogEntry(view->record->path, line, code, message, parser->text_capacity > at ? copy : "", id);
    if (parser->text_capacity > at) memset(copy, 0, n + 1);
    return result;
  }
  if (detail != nullptr && detail_length >= 0) {
    // Without a collected-text buffer the detail is cut in a local copy.
    char copy[kDetailCopy];
    int n = detail_length < kDetailCopy - 1 ? detail_length : kDetailCopy - 1;
    memcpy(copy, detail, static_cast<size_t>(n));
    copy[n] = '\0';
    return glueWriteLogEntry(view->record->path, line, code, message, copy, id);
  }
  return glueWriteLogEntry(view->record->path, line, code, message, detail, id);
}

int get_svgml_parsing_line_number(svgml* view, int* out_line) {
  svgml_parser* parser = ParserOf(view);
  if (out_line == nullptr || parser == nullptr || !IsParsing(view)) return kPruliInvalid;
  *out_line = static_cast<int>(parser->line);
  return 0;
}

int get_parsed_line_number(svgml* view) {
  int line = 0;
  return get_svgml_parsing_line_number(view, &line) == 0 ? line : 0;
}

// ----- actions

int add_text_buf(svgml_parser* parser, uint8_t c) {
  svgml* view = parser->view;
  if (parser->text == nullptr || parser->text_length + 2 >= parser->text_capacity) {
    uint32_t capacity = (parser->text_capacity / kSvgmlParserTextStep + 1) * kSvgmlParserTextStep;
    char* grown =
        static_cast<char*>(glueReallocMemory(view->ctx, kSvgmlPoolElements, parser->text, static_cast<int>(capacity)));
    if (grown == nullptr) {
      glueFreeMemory(view->ctx, parser->text);
      parser->text = nullptr;
      parser->text_capacity = 0;
      parser->text_length = 0;
      syntax_error(view, 0, kPruliNoMemory, "Out of memory while parsing", nullptr, -1);
      return SVGML_FAIL(kPruliNoMemory);
    }
    if (parser->text == nullptr) grown[0] = '\0';
    parser->text = grown;
    parser->text_capacity = capacity;
  }
  parser->text[parser->text_length++] = static_cast<char>(c);
  parser->text[parser->text_length] = '\0';
  return 0;
}

int push_svgml_fsm(svgml_parser* parser, const svgml_fsm_entry* state, int reset) {
  if (parser == nullptr || state == nullptr) return SVGML_FAIL(kPruliInvalid);
  return Push(parser, state, reset != 0);
}

int call_elem_fsm(svgml_parser* parser, uint8_t) { return Push(parser, elem_reset, true); }
int call_svg_fsm(svgml_parser* parser, uint8_t) { return Push(parser, svg_reset, true); }
int call_comment_fsm(svgml_parser* parser, uint8_t) { return Push(parser, comment_reset, false); }

int add_text_elem(svgml_parser* parser, uint8_t c) {
  if (parser->current_parent == 0) return 0;
  svgml* view = parser->view;
  const svgelement* parent = HeldRecord(view, parser->current_parent);
  if (parent == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (get_text_buffer_offset(TagType(parent)) != 0) return AddText(parser, c);
  if (is_space(c)) return 0;
  char detail = static_cast<char>(c);
  return syntax_error(view, 0, kPruliInvalid, "Non-whitespace character between tags", &detail, 1);
}

int remove_elem(svgml_parser* parser, uint8_t) {
  svgml* view = parser->view;
  uint16_t id = IdName(Current(parser));
  RemoveCurrent(parser);
  if (!IsParsing(view)) return 0;
  const char* text = parser->text != nullptr ? parser->text : "";
  return syntax_error(view, id, kPruliInvalid, "Bad SVGML", text, static_cast<int>(strlen(text)));
}

int alloc_elem(svgml_parser* parser, uint8_t) {
  svgml* view = parser->view;
  ReleaseHandle(view, &parser->current_element);
  // The reference is read as text: its end is all that needs clearing.
  parser->reference[0] = '\0';
  const char* name = parser->text != nullptr ? parser->text : "";
  int length = static_cast<int>(parser->text_length);
  uint32_t type = TagTypeOf(parser, name, length);
  uint16_t widget_name = 0;
  if (type == SVGML_NO_OFFSET) {
    int copy = length < kSvgmlParserReference - 1 ? length : kSvgmlParserReference - 1;
    memcpy(parser->reference, name, static_cast<size_t>(copy));
    parser->reference[copy] = '\0';
    uint32_t found = find_svgml_elem(view, 0, view->end_offset, 0, 0, parser->reference);
    const svgelement* model = IsDefined(found) ? get_svgml_elem(view, found, 0) : nullptr;
    type = model != nullptr ? TagType(model) : kWidgetType;
    if (Number(type) == Number(kWidgetType)) {
      widget_name = create_svgml_name(view, parser->reference);
      if (widget_name <= SVGML_NAME_NONE) return SVGML_FAIL(kPruliNoMemory);
    }
  }
  parser->element_word = (parser->element_word & ~static_cast<uint32_t>(SVGML_ELEM_TYPE_MASK)) | type;
  ClearText(parser);
  uint32_t word = parser->element_word | kApplyStateNotGiven;
  uint32_t tag_type = word & SVGML_ELEM_TYPE_MASK;
  // A slot is filled only for a type whose number leads to none of its own.
  static_assert(kSvgmlParserFreshRecords < 256, "a slot's number plus one is kept in a byte");
  int slot = parser->fresh_of[Number(tag_type)] - 1;
  if (slot >= 0 && (parser->fresh[slot].tag_type != tag_type || parser->fresh[slot].size == 0)) slot = -1;
  uint32_t handle =
      AllocFresh(view, view->end_offset, parser->current_parent, word, slot >= 0 ? parser->fresh[slot].bytes : nullptr,
                 slot >= 0 ? parser->fresh[slot].size : 0);
  if (handle == 0) return SVGML_FAIL(kPruliNoMemory);
  parser->current_element = handle;  // a persistent handle
  const svgelement* made = slot < 0 && tag_type != 0 ? Current(parser) : nullptr;
  if (made != nullptr && made->own_size <= kSvgmlParserFreshRecordSize) {
    // The first of its type in a while: later ones start from a copy.
    auto& fresh = parser->fresh[parser->fresh_next];
    if (fresh.size != 0 && parser->fresh_of[Number(fresh.tag_type)] == parser->fresh_next + 1) {
      parser->fresh_of[Number(fresh.tag_type)] = 0;
    }
    parser->fresh_of[Number(tag_type)] = static_cast<uint8_t>(parser->fresh_next + 1);
    parser->fresh_next = (parser->fresh_next + 1) % kSvgmlParserFreshRecords;
    fresh.tag_type = tag_type;
    fresh.size = made->own_size;
    memcpy(fresh.bytes, made, made->own_size);
  }
  if (widget_name != 0) Write16(Current(parser), kSvgmlWidgetNameOffset, widget_name);
  parser->widget_data_resized = 0;
  parser->widget_type_copied = 0;
  return 0;
}

int alloc_complete_elem(svgml_parser* parser, uint8_t c) {
  alloc_elem(parser, c);
  return set_complete_elem(parser, c);
}

int alloc_and_save_elem(svgml_parser* parser, uint8_t c) {
  alloc_elem(parser, c);
  return save_elem(parser, c);
}

int set_complete_elem(svgml_parser* parser, uint8_t) {
  svgelement* element = Current(parser);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  element->type = (element->type & (static_cast<uint32_t>(SVGML_ELEM_TYPE_MASK) | SVGML_ELEM_APPLY_STYLE_MASK)) |
                  SVGML_ELEM_COMPLETE;
  return 0;
}

int set_attr_type(svgml_parser* parser, uint8_t) {
  svgml* view = parser->view;
  const char* name = parser->text != nullptr ? parser->text : "";
  int length = static_cast<int>(parser->text_length);
  uint32_t type = parse_standard_attribute_type(name, length);
  if (type == SVGML_NO_OFFSET) type = 0;
  svgelement* element = Current(parser);
  if (element != nullptr && Number(TagType(element)) == kStyleNumber) {
    // The attributes of a `style` are its selector and its declarations.
    parser->attribute_type = set_style_attr_type(parser, name, length);
    ClearText(parser);
    return 0;
  }
  if (element != nullptr && type != 0 && AttrId(type) == kAttrType && parser->widget_data_resized != 0) {
    syntax_error(view, IdName(element), kPruliInvalid, "Cannot override 'type' after using widget specific attributes",
                 nullptr, -1);
    type = 0;
  } else if (element != nullptr &&
             (Number(TagType(element)) == Number(kWidgetType) ||
              Number(TagType(element)) == (SVGML_TYPE_SYMBOL & 0x3F)) &&
             (type == 0 || (AttrId(type) != kAttrApplyStyle &&
                            !is_existing_xml_elem_attribute(view, parser->current_element, type)))) {
    type = set_widget_attr_type(parser, name, length);
  } else if (type == 0 && memchr(name, ':', static_cast<size_t>(length)) == nullptr) {
    syntax_error(view, IdName(element), kPruliInvalid, "Unknown attribute or widget type not seen", name, length);
  }
  parser->attribute_type = type;
  ClearText(parser);
  return 0;
}

int set_attr_value(svgml_parser* parser, uint8_t) { return SetAttrValue(parser, Current(parser)); }

}  // extern "C"

namespace {

// set_attr_value with the current element's record.
int SetAttrValue(svgml_parser* parser, svgelement* element) { return SetAttrValueOf(parser, element, nullptr, 0); }

// Whether a value of attribute `type` on `element` can be set from the
// input itself: one the value parsers read by its length only.
bool TakesSpan(const svgelement* element, uint32_t type) {
  uint32_t number = Number(TagType(element));
  uint32_t id = AttrId(type);
  return number != kStyleNumber && number != kSetNumber && id != kAttrTextBuffer && id != kAttrApplyStyle &&
         id != kAttrHref;
}

// A value the setter refused: a markup error on the tag's line; a name the
// full name buffer refused has been reported with the first such refusal
// and is only counted.
void ReportRefused(svgml_parser* parser, uint32_t names_refused, const char* value, int length, int result) {
  svgml* view = parser->view;
  if (result == kPruliTooLarge && AttrId(parser->attribute_type) == kAttrTextBuffer) {
    // The text setter reported the text it cut ("Too long string").
    if (view->record->last_error == 0) view->record->last_error = kPruliInvalid;
  } else if (view->record->names.refused != names_refused) {
    parser->refused++;
    if (view->record->last_error == 0) view->record->last_error = kPruliInvalid;
  } else {
    syntax_error(view, IdName(Current(parser)), kPruliInvalid, "Invalid value", value, length);
  }
}

// SetAttrValue with the value at `span` (plain, shorter than the collected
// text's room, which has grown for it) rather than in the collected text.
// `out_in_place`, when given, tells whether the value went only into the
// record's own slot, with nothing reported, so that the record is still
// where it was.
int SetAttrValueOf(svgml_parser* parser, svgelement* element, const char* span, int span_length, bool* out_in_place) {
  svgml* view = parser->view;
  if (element == nullptr) {
    ClearText(parser);
    return SVGML_FAIL(kPruliInvalid);
  }
  const char* value = parser->text != nullptr ? parser->text : "";
  int length = static_cast<int>(parser->text_length);
  if (span != nullptr) {
    // Messages cut their detail to the room behind the value, as when the
    // collected text holds it.
    value = span;
    length = span_length;
    parser->text_length = static_cast<uint32_t>(span_length);
  }
  uint32_t type = parser->attribute_type;
  int result = 0;
  bool style = Number(TagType(element)) == kStyleNumber;
  // Text content, and the value slot of a `set`, keep their text as written.
  bool set_value = Number(TagType(element)) == kSetNumber && AttrId(type) == kAttrTo;
  bool raw = style ? (type & SVGML_STYLE_NAME_KEY) == 0 && AttrId(type) == kAttrTextBuffer
                   : AttrId(type) == kAttrTextBuffer || set_value;
  if (type != 0 && !raw && parser->text != nullptr && span == nullptr) {
    // Character references are decoded in place; text content keeps them
    // for the text reader.
    uint32_t room = parser->text_capacity < kSvgmlTextMaxLength ? parser->text_capacity : kSvgmlTextMaxLength - 1;
    int decoded = length < static_cast<int>(room) && IsPlainValue(parser->text, length)
                      ? length
                      : parse_xml_text(view, 0, 0, parser->text, static_cast<int>(room), parser->text, length);
    if (decoded < 0) {
      ClearText(parser);
      return SVGML_FAIL(kPruliInvalid);
    }
    parser->text_length = static_cast<uint32_t>(decoded);
    length = decoded;
  }
  if (style) {
    result = set_style_attr_value(parser, value, length);
  } else if (type != 0) {
    if (AttrId(type) == kAttrApplyStyle) {
      result = parse_and_set_apply_style_attribute(view, parser->current_element, value, length);
    } else if (AttrId(type) == kAttrHref && TakesReference(TagType(element))) {
      if (parser->reference[0] != '\0') {
        syntax_error(view, IdName(element), kPruliInvalid, "Conflicting use of attribute", "href", 4);
        syntax_error(view, IdName(element), kPruliInvalid, "Ignored attribute value", value, length);
      } else if (length > kSvgmlParserReference - 1) {
        syntax_error(view, IdName(element), kPruliInvalid, "Too big string", value, length);
      } else {
        memcpy(parser->reference, value, static_cast<size_t>(length));
        parser->reference[length] = '\0';
      }
    } else {
      if (Number(TagType(element)) == kSetNumber) {
        // A `set` keeps its target name and value as text.
        if (AttrId(type) == kAttrAttributeName) type = kSetNameSlot;
        if (AttrId(type) == kAttrTo) type = kSetValueSlot;
      }
      // `element` is the current element's record: nothing has moved it.
      bool stores = false;
      const svgml_datatype* direct = nullptr;
      uint32_t handle = CompleteHandle(parser, element, type, &stores, &direct);
      if (handle == 0) {
        syntax_error(view, IdName(element), kPruliInvalid, "Invalid attribute", get_attr_name_by_handle(type, ""), -1);
      } else {
        uint32_t names_refused = view->record->names.refused;
        // The handle is complete and exists on `element`: it is not checked again.
        if (direct != nullptr) {
          result = StoreDirect(view, parser->current_element, element, handle, direct, value, length);
        } else if (stores) {
          result = ParseAndStore(view, parser->current_element, element, handle, value, length);
        } else {
          result = ParseAndSetExisting(view, parser->current_element, element, handle, value, length);
        }
        if (out_in_place != nullptr) *out_in_place = stores && result == 0;
        if (result != 0) ReportRefused(parser, names_refused, value, length, result);
      }
    }
  }
  ClearText(parser);
  return result;
}

}  // namespace

extern "C" {

static int SaveElem(svgml_parser* parser) {
  svgml* view = parser->view;
  svgelement* element = Current(parser);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  element->number = view->next_element_number++;
  uint32_t type = TagType(element);
  if (!IsDefined(element->parent)) {
    bool identity = (type & SVGML_CLASS_IDENTITY) != 0;
    if (!identity || element->id <= SVGML_NAME_NONE) {
      if (glueIsEnabled(view->ctx, kGlueFeatureUnnamedTopLevel) == 0) {
        syntax_error(view, 0, kPruliInvalid, "Unnamed top-level element", TagName(view, element), -1);
      }
      if (identity) {
        uint16_t unnamed = create_svgml_name(view, "unnamed");
        element = Current(parser);
        if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
        element->id = unnamed;
      }
    }
    if (Number(type) == 20 /* manifest */) {
      view->load_flags |= SVGML_LOAD_DEFINITIONS;
    } else if (!IsTopLevelKind(type)) {
      syntax_error(view, IdName(element), kPruliInvalid, "Illegal element", TagName(view, element), -1);
    }
  }
  int outside = !IsDefinitionKind(type) && parser->definition_depth == SVGML_NO_DEFINITION ? 1 : 0;
  int failed = 0;
  svgml* definition_view = nullptr;
  uint32_t definition = 0;
  // Nothing since the record was read has moved it.
  svgelement* held = element;
  int result = save_elem_definition(parser, &held, outside, &definition_view, &definition, &failed);
  if (result != 0) return result;
  // The inspector's record comes first: the styles applied next are
  // recorded as changes of the element's attributes.
  if (glueIsEnabled(view->ctx, kGlueFeatureInspector) && is_inspector_enabled(view->ctx)) {
    int line = get_parsed_line_number(view);
    save_inspector_element(view, get_xml_elem_offset(view, parser->current_element), line > 0 ? line : 0);
    held = nullptr;
  }
  if (Number(type) == kStyleNumber) {
    if (finish_style_rule(view, parser->current_element) != 0) return RemoveCurrent(parser);
  } else {
    element = held != nullptr ? held : Current(parser);
    if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
    // An instance without its own mode styles as its definition does.
    const svgelement* model = definition != 0 ? get_svgelem(definition_view, definition, nullptr) : nullptr;
    if (model != nullptr && get_apply_style_mode(element) == SVGML_APPLY_NOT_GIVEN) {
      set_apply_style_mode(element, get_apply_style_mode(model));
    }
    // Without style rules styling moves no record.
    int rules = svgml_view_has_style_rules(view);
    if (rules != 0) held = nullptr;
    style_saved_record(view, parser->current_element, element, parser->current_parent, outside, rules);
  }
  element = Number(type) != kStyleNumber && held != nullptr ? held : Current(parser);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (Number(type) == kLinkNumber) return SaveLink(parser);
  held = element;
  result = save_elem_references(parser, &held, outside, definition_view, definition, &failed);
  if (result != 0) return result;
  uint32_t offset = 0;
  element = held != nullptr && failed == 0 ? held : HeldRecord(view, parser->current_element, &offset);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  type = TagType(element);
  if (failed != 0 || Number(type) == kSetNumber) {
    element->subtree_size = view->end_offset - offset;
    return RemoveCurrent(parser);
  }
  bool closed = (element->type & SVGML_ELEM_CLOSED) != 0;
  if (Number(type) == kStyleNumber && link_style_rule(view, parser->current_element) != 0) {
    return SVGML_FAIL(kPruliInvalid);
  }
  // Only a style rule's link may have moved the record read above.
  if (closed &&
      IsDiscardedRecord(Number(type) == kStyleNumber ? HeldRecord(view, parser->current_element, nullptr) : element)) {
    return RemoveCurrent(parser);
  }
  if ((element->type & (SVGML_ELEM_APPENDED | SVGML_ELEM_ROOT)) == SVGML_ELEM_APPENDED) {
    if (closed) return SVGML_FAIL(kPruliInvalid);
    if (parser->open_depth >= static_cast<uint32_t>(kSvgmlParserMaxOpenDepth)) {
      RemoveCurrent(parser);
      return StopAtLimit(parser, SVGML_PARSE_LIMIT_DEPTH, "Elements nested too deep", kSvgmlParserMaxOpenDepth);
    }
    ReleaseHandle(view, &parser->current_parent);
    parser->current_parent = parser->current_element;
    parser->current_element = 0;
    parser->open_depth++;
    if (IsDefinitionKind(type) && parser->definition_depth == SVGML_NO_DEFINITION) {
      parser->definition_depth = parser->open_depth;
    }
    return 0;
  }
  ReleaseHandle(view, &parser->current_element);
  return 0;
}

int save_elem(svgml_parser* parser, uint8_t) {
  svgml* view = parser->view;
  uint32_t scope = OpenDeferredHandleScope(view->handles);
  if (scope == SVGML_NO_SCOPE_MARK) return SVGML_FAIL(kPruliInvalid);
  int result = SaveElem(parser);
  if (CloseDeferredHandleScope(view->handles, scope) != 0 && result == 0) result = SVGML_FAIL(kPruliInvalid);
  return result;
}

}  // extern "C"

namespace {

// The parser's parent handle made the one of the record at `parent`
// (none when it is not defined), from `handle` (0 for none), which is let go.
int SetCurrentParent(svgml* view, svgml_parser* parser, uint32_t handle, uint32_t parent) {
  if (!IsDefined(parent)) {
    ReleaseHandle(view, &handle);
    return 0;
  }
  parser->current_parent =
      handle != 0 ? RepointHandle(view, handle, parent) : create_persistent_xml_elem_handle(view, parent);
  return parser->current_parent != 0 ? 0 : SVGML_FAIL(kPruliInvalid);
}

// close_current_depth for the element whose record the caller holds. The
// handle of the parent is made unless `parent_handle` is false (the caller
// makes it), and the parser's parent handle let go.
inline __attribute__((always_inline)) int CloseCurrentDepth(svgml* view, svgelement* element, uint32_t subtree_size,
                                                            bool parent_handle = true) {
  svgml_parser* parser = ParserOf(view);
  if (parser == nullptr || element == nullptr) return SVGML_FAIL(kPruliInvalid);
  element->subtree_size = subtree_size;
  element->type |= SVGML_ELEM_CLOSED;
  uint32_t held = parser->current_parent;
  parser->current_parent = 0;
  if (parent_handle) {
    int result = SetCurrentParent(view, parser, held, element->parent);
    if (result != 0) return result;
  } else {
    ReleaseHandle(view, &held);
  }
  if (parser->open_depth == 0) return SVGML_FAIL(kPruliInvalid);
  if (parser->definition_depth != SVGML_NO_DEFINITION && parser->definition_depth >= parser->open_depth) {
    parser->definition_depth = SVGML_NO_DEFINITION;
  }
  parser->open_depth--;
  return 0;
}

}  // namespace

extern "C" {

int close_current_depth(svgml* view, uint32_t element_handle, uint32_t subtree_size) {
  return CloseCurrentDepth(view, HeldRecord(view, element_handle, nullptr), subtree_size);
}

// The end tag's work; its temporary handles go with the scope close_elem
// opens around it, so that a run of end tags in one read piece holds none.
static int CloseElem(svgml_parser* parser) {
  svgml* view = parser->view;
  const char* name = parser->text != nullptr ? parser->text : "";
  int length = static_cast<int>(parser->text_length);
  if (parser->current_parent == 0) {
    if (IsParsing(view)) syntax_error(view, 0, kPruliInvalid, "Illegal element", name, length);
    ClearText(parser);
    return kPruliInvalid;
  }
  uint32_t type = TagTypeOf(parser, name, length);
  uint16_t widget_name = 0;
  if (type == SVGML_NO_OFFSET) {
    uint16_t interned = find_svgml_name(view, name);
    if (is_existing_name(interned)) {
      widget_name = interned;
      type = kWidgetType;
      uint32_t found = find_svgml_elem(view, 0, view->end_offset, 0, 0, name);
      const svgelement* model = IsDefined(found) ? get_svgml_elem(view, found, 0) : nullptr;
      if (model != nullptr && Number(TagType(model)) != Number(kWidgetType)) {
        type = TagType(model);
        widget_name = 0;
      }
    } else {
      if (IsParsing(view)) syntax_error(view, 0, kPruliInvalid, "Unknown element", name, length);
      ClearText(parser);
      return kPruliInvalid;
    }
  }
  ClearText(parser);
  while (parser->current_parent != 0) {
    uint32_t offset = 0;
    svgelement* parent = HeldRecord(view, parser->current_parent, &offset);
    if (parent == nullptr) return SVGML_FAIL(kPruliInvalid);
    bool ends = TagType(parent) == type && (Number(type) != Number(kWidgetType) || widget_name == 0 ||
                                            Read16(parent, kSvgmlWidgetNameOffset) == widget_name);
    if (!ends && IsParsing(view)) {
      syntax_error(view, IdName(parent), kPruliInvalid, "Unclosed element", TagName(view, parent), -1);
    }
    if (!ends) {
      int result = CloseCurrentDepth(view, parent, view->end_offset - offset);
      if (result != 0) return result;
      continue;
    }
    // The ended element's handle is kept past the close for the end tag's
    // work, and then made the parent's.
    uint32_t handle = parser->current_parent;
    parser->current_parent = 0;
    // The end tag's work changes no record before the ended one.
    uint32_t parent_offset = parent->parent;
    int result = CloseCurrentDepth(view, parent, view->end_offset - offset, false);
    if (result == 0) {
      bool moved = false;
      FinishText(view, handle, parent, &moved);
      const svgelement* ended = moved ? HeldRecord(view, handle, nullptr) : parent;
      bool media_false = ended != nullptr && Number(TagType(ended)) == kDefsNumber &&
                         Read8(ended, kDefsMediaOffset) == SVGML_MEDIA_FALSE;
      if (IsDiscardedRecord(ended) || media_false) {
        // Deleted through a handle of the scope close_elem opens.
        uint32_t dropped = get_copy_of_xml_elem_handle(view, handle);
        ReleaseHandle(view, &handle);
        if (dropped != 0) delete_xml_elem(view, dropped);
      }
      return SetCurrentParent(view, parser, handle, parent_offset);
    }
    ReleaseHandle(view, &handle);
    return result;
  }
  return kPruliInvalid;
}

int close_elem(svgml_parser* parser, uint8_t) {
  svgml* view = parser->view;
  uint32_t scope = OpenDeferredHandleScope(view->handles);
  if (scope == SVGML_NO_SCOPE_MARK) {
    ClearText(parser);
    return SVGML_FAIL(kPruliInvalid);
  }
  int result = CloseElem(parser);
  if (CloseDeferredHandleScope(view->handles, scope) != 0 && result == 0) result = SVGML_FAIL(kPruliInvalid);
  return result;
}

int get_easing_values(int32_t* out_x1, int32_t* out_y1, int32_t* out_x2, int32_t* out_y2, const char* text) {
  if (out_x1 == nullptr || out_y1 == nullptr || out_x2 == nullptr || out_y2 == nullptr || text == nullptr) {
    return SVGML_FAIL(kPruliInvalid);
  }
  uint16_t values[4];
  int result = parse_easing_value(nullptr, 0, 0, text, static_cast<int>(strlen(text)), values, sizeof(values), nullptr);
  if (result != 0) return result;
  int32_t* outs[4] = {out_x1, out_y1, out_x2, out_y2};
  for (int i = 0; i < 4; i++) {
    if (values[i] == 0x8000) {
      *outs[i] = static_cast<int32_t>(0x80000000u);
    } else if (values[i] == 0xC000) {
      *outs[i] = static_cast<int32_t>(0xC0000000u);
    } else {
      *outs[i] = static_cast<int32_t>(values[i]) * 256;
    }
  }
  return 0;
}

int discard_defs_elements(svgml* view, int value) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* element = HeldElement(view, at);
    if (element == nullptr || element->own_size == 0) return SVGML_FAIL(kPruliInvalid);
    if (Number(TagType(element)) == kDefsNumber && Read8(element, kDiscardOffset) == static_cast<uint8_t>(value)) {
      uint32_t handle = get_xml_elem_handle(view, at);
      if (handle == 0 || delete_xml_elem(view, handle) != 0) return SVGML_FAIL(kPruliInvalid);
      continue;  // the next element now lies at this offset
    }
    at += element->own_size;
  }
  return 0;
}

int parse_svgml_finish(svgml* view) {
  svgml_parser* parser = ParserOf(view);
  if (parser == nullptr) return SVGML_FAIL(kPruliInvalid);
  view->state_flags |= SVGML_STATE_READING | SVGML_STATE_EDITABLE;
  ClearText(parser);
  HeldLock held(view);
  int result = 0;
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* element = HeldElement(view, at);
    if (element == nullptr) {
      result = SVGML_FAIL(kPruliInvalid);
      break;
    }
    if ((element->type & SVGML_ELEM_CLOSED) != 0) {
      at += element->subtree_size;
      continue;
    }
    if (parser->limit == SVGML_PARSE_LIMIT_NONE) {
      syntax_error(view, IdName(element), kPruliInvalid, "Unclosed element", TagName(view, element), -1);
    } else {
      parser->refused++;  // cut off by the limit reported already
    }
    element->type |= SVGML_ELEM_CLOSED;
    element->subtree_size = view->end_offset - at;
    if (parser->open_depth == 0) {
      result = SVGML_FAIL(kPruliInvalid);
      break;
    }
    parser->open_depth--;
    if (element->own_size == 0) {
      result = SVGML_FAIL(kPruliInvalid);
      break;
    }
    at += element->own_size;
  }
  ReleaseHandle(view, &parser->current_parent);
  ReleaseHandle(view, &parser->current_element);
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READING | SVGML_STATE_EDITABLE);
  if (result != 0) return result;
  if (parser->open_depth != 0) return SVGML_FAIL(kPruliInvalidPost);
  view->state_flags |= SVGML_STATE_READING | SVGML_STATE_EDITABLE;
  // A walk that met no `defs` and changed nothing leaves none to discard.
  bool defs_or_steps = true;
  result = FinalizeViewElements(view, kFinalizeAfterParse, &defs_or_steps);
  if (result == 0 && defs_or_steps) result = discard_defs_elements(view, kDiscardAfterParse);
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READING | SVGML_STATE_EDITABLE);
  if (result != 0) return SVGML_FAIL(kPruliInvalidPost);
  return update_svgml_state(view);
}

}  // extern "C"
