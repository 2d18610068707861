// The style-sheet grammar and the parser's style steps.
#include "svgml/svgml_style_sheet.h"

#include "prulilib/prulilib.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_events.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_media.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_style.h"
#include "svgml/svgml_style_cache.h"

using namespace svgml_detail;

namespace {

// Attribute ids a `style` element treats apart.
constexpr uint32_t kAttrApplyStyle = 0x05;
constexpr uint32_t kAttrAttributeName = 0x09;
constexpr uint32_t kAttrAttributeType = 0x0A;
constexpr uint32_t kAttrClass = 0x13;
constexpr uint32_t kAttrId = 0x3C;
constexpr uint32_t kAttrNs = 0x48;
constexpr uint32_t kAttrSelector = 0x5C;
constexpr uint32_t kAttrType = 0x75;
constexpr char kMediaPrefix[] = "@media ";
// Counts the blank after "@media" but not the terminating NUL. It has to change together with
// kMediaPrefix, because execute_media_query uses it both for the comparison and to find where the
// query starts.
constexpr int kMediaPrefixLength = 7;

// get_apply_style_mode and set_apply_style_mode, read and written in place.
inline int ModeOf(const svgelement* element) { return static_cast<int>(element->type >> SVGML_APPLY_STYLE_SHIFT & 3); }
// Clears the two mode bits before storing the new ones, so the other bits of the type word, the
// element's tag among them, stay as they were.
inline void SetMode(svgelement* element, int mode) {
  element->type = (element->type & ~static_cast<uint32_t>(SVGML_ELEM_APPLY_STYLE_MASK)) |
                  (static_cast<uint32_t>(mode) & 3) << SVGML_APPLY_STYLE_SHIFT;
}

// Empties the text but keeps the buffer for the next token. The buffer may not exist yet, hence
// the null test.
void ClearText(svgml_parser* parser) {
  parser->text_length = 0;
  if (parser->text != nullptr) parser->text[0] = '\0';
}

// Appends a character only when the collected text has room for it.
void AppendIfRoom(svgml_parser* parser, uint8_t c) {
  // The new character and its NUL must fit with one byte to spare. With a capacity of 16, a length
  // of 13 still takes a character (15 < 16), while at 14 the character is dropped without an
  // error.
  if (parser->text == nullptr || parser->text_length + 2 >= parser->text_capacity) return;
  parser->text[parser->text_length++] = static_cast<char>(c);
  parser->text[parser->text_length] = '\0';
}

// Gives an empty string while no buffer exists, so callers can pass the result on together with
// text_length.
const char* Text(const svgml_parser* parser) { return parser->text != nullptr ? parser->text : ""; }

int no_action(svgml_parser*, uint8_t) { return 0; }

// A sheet halts as markup does, but is reported at once: the ">" that ends
// a halt in markup seldom comes in a sheet, and the line is that of the
// fault.
int css_halt(svgml_parser* parser, uint8_t c) {
  // The offending character joins the collected text first, so that the report shows it in its
  // context.
  add_text_buf(parser, c);
  return syntax_error(parser->view, 0, kPruliInvalid, "Bad SVGML", parser->text != nullptr ? parser->text : "",
                      static_cast<int>(parser->text_length));
}
int is_open_brace(int c) { return c == '{'; }
int is_dot_char(int c) { return c == '.'; }

// Accepts null, so the result of a lookup can be tested directly.
bool IsStyle(const svgelement* element) { return element != nullptr && TagType(element) == SVGML_TYPE_STYLE; }

}  // namespace

extern "C" {

int is_css_selector(int c) {
  return is_alphanum(c) || is_space(c) || c == '#' || c == '*' || c == '+' || c == '.' || c == '>';
}
int is_css_at(int c) { return c == '@'; }
int is_css_begin(int c) { return is_open_brace(c); }
int is_css_end(int c) { return c == '}'; }
int is_semicolon(int c) { return c == ';'; }
int is_open_parent(int c) { return c == '('; }
int is_close_parent(int c) { return c == ')'; }

// ----- state tables

const svgml_fsm_entry css_reset[] = {{css_reset, is_space, no_action},
                                     {css_reset, is_slash, call_comment_fsm},
                                     {css_reset, is_css_at, call_media_fsm},
                                     {pop_fsm, is_css_end, nullptr},
                                     {css_selector, is_anything, add_text_buf}};
// Blanks belong to the selector set, so "a b {" is handed to alloc_style_elem as "a b " with its
// trailing blank. The first character came in through css_reset unchecked; only the later ones are
// tested here. The is_anything row matches what the rows above leave and has to stay last.
const svgml_fsm_entry css_selector[] = {{css_selector, is_slash, call_comment_fsm},
                                        {css_selector, is_css_selector, add_text_buf},
                                        {css_start, is_css_begin, alloc_style_elem},
                                        {halt_fsm, is_anything, css_halt}};
// Stray semicolons between declarations are skipped. A "}" here ends the rule even when no
// declaration was read, as in "a{}".
const svgml_fsm_entry css_start[] = {{css_start, is_space, no_action},        {css_start, is_semicolon, no_action},
                                     {css_start, is_slash, call_comment_fsm}, {css_property, is_alphanum, add_text_buf},
                                     {css_reset, is_css_end, save_elem},      {halt_fsm, is_anything, css_halt}};
// The name ends at a blank or at a colon, and both rows call set_attr_type, so it runs once per
// name. Only the blank still needs css_colon to find the ":".
const svgml_fsm_entry css_property[] = {{css_property, is_alphanum, add_text_buf},
                                        {css_colon, is_space, set_attr_type},
                                        {css_value, is_colon, set_attr_type},
                                        {widget_property, is_dot_char, add_text_buf},
                                        {halt_fsm, is_anything, css_halt}};
// The part of a name after its dot. There is no dot row here, so a second dot, as in "a.b.c",
// halts the sheet.
const svgml_fsm_entry widget_property[] = {{widget_property, is_alphanum, add_text_buf},
                                           {css_colon, is_space, set_attr_type},
                                           {css_value, is_colon, set_attr_type},
                                           {halt_fsm, is_anything, css_halt}};
// The name was already taken at the blank before, so the colon itself needs no action.
const svgml_fsm_entry css_colon[] = {{css_colon, is_space, no_action},
                                     {css_colon, is_slash, call_comment_fsm},
                                     {css_value, is_colon, no_action},
                                     {halt_fsm, is_anything, css_halt}};
// Quotes choose the state that reads the value and are not collected themselves. A slash starts a
// comment only before the value: css_space_quote has no slash row, so "a/b" stays whole.
const svgml_fsm_entry css_value[] = {{css_value, is_space, no_action},
                                     {css_value, is_slash, call_comment_fsm},
                                     {css_single_quote, is_single_quote, no_action},
                                     {css_double_quote, is_double_quote, no_action},
                                     {css_space_quote, is_anything, add_text_buf}};
// Only the same kind of quote ends the value; semicolons, braces and double quotes inside it are
// plain text. A backslash has no row of its own and escapes nothing.
const svgml_fsm_entry css_single_quote[] = {{css_end, is_single_quote, set_attr_value},
                                            {css_single_quote, is_anything, add_text_buf}};
const svgml_fsm_entry css_double_quote[] = {{css_end, is_double_quote, set_attr_value},
                                            {css_double_quote, is_anything, add_text_buf}};
// An unquoted value ends at a blank, so in "x: 1 2;" the value is "1" and the "2" then halts in
// css_end. The "}" ends value and rule with one character, which is why its row needs the combined
// action.
const svgml_fsm_entry css_space_quote[] = {{css_end, is_space, set_attr_value},
                                           {css_start, is_semicolon, set_attr_value},
                                           {css_parent_quote, is_open_parent, add_text_buf},
                                           {css_reset, is_css_end, set_attr_value_and_save_elem},
                                           {css_space_quote, is_anything, add_text_buf}};
// Keeps blanks, semicolons and braces inside parentheses in the value, as in "f(1, 2)". Depth is
// not counted: the first ")" returns to css_space_quote.
const svgml_fsm_entry css_parent_quote[] = {{css_space_quote, is_close_parent, add_text_buf},
                                            {css_parent_quote, is_anything, add_text_buf}};
// After a complete value only ";" or "}" may follow, apart from blanks and comments.
const svgml_fsm_entry css_end[] = {{css_end, is_space, no_action},
                                   {css_end, is_slash, call_comment_fsm},
                                   {css_start, is_semicolon, no_action},
                                   {css_reset, is_css_end, save_elem},
                                   {halt_fsm, is_anything, css_halt}};
// Collects everything from the "@" up to "{" or ";". Both leave this level; for "{",
// execute_media_query then puts the level of the block in its place.
const svgml_fsm_entry media_reset[] = {{pop_fsm, is_css_begin, execute_media_query},
                                       {pop_fsm, is_semicolon, invalid_media_query},
                                       {media_reset, is_anything, add_text_buf}};
// Each nested "{" pushes one more level and each "}" pops one, so in "{ a { } b { } }" only the
// last brace ends the skipped block. Quotes and comments are not recognised here, so braces inside
// them count too.
const svgml_fsm_entry ignore_block[] = {{pop_fsm, is_css_end, nullptr},
                                        {ignore_block, is_css_begin, call_ignore_block_fsm},
                                        {ignore_block, is_anything, nullptr}};
const svgml_fsm_entry css_sheet_guard[] = {{css_sheet_guard, is_anything, nullptr}};

// ----- actions

int alloc_style_elem(svgml_parser* parser, uint8_t) {
  svgml* view = parser->view;
  // The handle of an earlier element is given back before the field is reused. Zeroing the field
  // keeps a failed allocation below from leaving a stale handle behind.
  if (parser->current_element != 0) delete_xml_elem_handle(view, parser->current_element);
  parser->current_element = 0;
  uint32_t handle =
      alloc_xml_elem_to_svgml_buffer(view, view->end_offset, parser->current_parent, SVGML_STYLE_SHEET_RULE_WORD);
  if (handle == 0) {
    ClearText(parser);
    return SVGML_FAIL(kPruliNoMemory);
  }
  // Declarations arrive with later characters, long after this call, so the parser needs a handle
  // that outlasts the temporary one.
  parser->current_element = promote_to_persistent_xml_elem_handle(view, handle);
  if (parser->current_element == 0) {
    ClearText(parser);
    return SVGML_FAIL(kPruliNoMemory);
  }
  int result =
      parse_and_set_style_selector(view, parser->current_element, Text(parser), static_cast<int>(parser->text_length));
  // Cleared only after the selector is compiled, since Text points into this buffer. Left in
  // place, the selector would become the start of the first property name.
  ClearText(parser);
  return result;
}

int set_attr_value_and_save_elem(svgml_parser* parser, uint8_t c) {
  // The value has to be stored before save_elem ends the rule. Its result is not passed on: a
  // refused value does not keep the rule from being saved.
  set_attr_value(parser, c);
  return save_elem(parser, c);
}

int call_media_fsm(svgml_parser* parser, uint8_t c) {
  // The level is pushed first, so a failed push leaves the text untouched. The "@" is then
  // collected because execute_media_query compares the text from its first character.
  int result = push_svgml_fsm(parser, media_reset, 1);
  if (result != 0) return result;
  return add_text_buf(parser, c);
}

int execute_media_query(svgml_parser* parser, uint8_t c) {
  svgml* view = parser->view;
  AppendIfRoom(parser, c);
  const char* text = Text(parser);
  int length = static_cast<int>(parser->text_length);
  // Skipping is the default: a malformed prelude, or any result other than SVGML_MEDIA_TRUE, still
  // has a block that must be read past to its closing brace.
  const svgml_fsm_entry* next = ignore_block;
  if (length < kMediaPrefixLength || pruli_memcmp(text, kMediaPrefix, kMediaPrefixLength) != 0) {
    syntax_error(view, 0, kPruliInvalid, "Invalid media query", text, length);
  } else {
    // Takes off the prefix and the "{" appended above, which is missing if the buffer was full.
    // "@media (x) {" has 12 characters, and 12 - 7 - 1 leaves the 4 of "(x) ". The length is at
    // least 7 here, so text[length - 1] exists.
    int query = length - kMediaPrefixLength - (text[length - 1] == '{' ? 1 : 0);
    if (evaluate_media_string(view, 0, text + kMediaPrefixLength, query) == SVGML_MEDIA_TRUE) next = css_reset;
  }
  // The block's grammar has to start with empty text, or the prelude would run into its first
  // selector.
  ClearText(parser);
  return push_svgml_fsm(parser, next, 1);
}

int invalid_media_query(svgml_parser* parser, uint8_t c) {
  AppendIfRoom(parser, c);
  syntax_error(parser->view, 0, kPruliInvalid, "Invalid media query", Text(parser),
               static_cast<int>(parser->text_length));
  ClearText(parser);
  // Without a block there is no level to push, and reading goes on after the ";".
  return 0;
}

int call_ignore_block_fsm(svgml_parser* parser, uint8_t) { return push_svgml_fsm(parser, ignore_block, 1); }
int call_css_fsm(svgml_parser* parser, uint8_t) { return push_svgml_fsm(parser, css_reset, 1); }

// ----- the parser's style steps

uint32_t set_style_attr_type(svgml_parser* parser, const char* name, int length) {
  svgml* view = parser->view;
  uint32_t type = parse_standard_attribute_type(name, length);
  // Only the low byte is compared. A result of 0 matches no case, so such a name goes on to become
  // a declaration.
  switch (type & 0xFF) {
    case kAttrSelector:
      if (type != 0) return type;
      break;
    case kAttrApplyStyle:
    case kAttrAttributeName:
    case kAttrAttributeType:
    case kAttrClass:
    case kAttrId:
    case kAttrNs:
    case kAttrType:
      if (type != 0) {
        // These names are refused in a `style`. The 0 returned here is what makes
        // set_style_attr_value pass over a value.
        syntax_error(view, 0, kPruliInvalid, "Invalid attribute", name, length);
        return 0;
      }
      break;
    default:
      break;
  }
  uint32_t key = 0;
  // An empty name, or a declaration that cannot be added, also gives 0.
  if (length <= 0 || add_style_declaration(view, parser->current_element, name, length, &key) != 0) return 0;
  return key;
}

int set_style_attr_value(svgml_parser* parser, const char* text, int length) {
  svgml* view = parser->view;
  uint32_t type = parser->attribute_type;
  // The name was refused, so its value is dropped without a second report.
  if (type == 0) return 0;
  // The flag is tested first because the key of a declaration may happen to have 0x5C as its low
  // byte and must not be taken for `selector`.
  if ((type & SVGML_STYLE_NAME_KEY) == 0 && (type & 0xFF) == kAttrSelector) {
    return parse_and_set_style_selector(view, parser->current_element, text, length);
  }
  // No key is passed, so the value goes to the declaration added last. Names and values must
  // therefore come strictly in turn.
  return set_style_declaration_value(view, parser->current_element, text, length);
}

int finish_style_rule(svgml* view, uint32_t style) {
  // Resizing comes before the lookup, so the record pointer below is fetched only after the buffer
  // has changed.
  if (resize_svgstyle_buffer(view, style, 0) != 0) return kPruliInvalid;
  const svgelement* record = get_svgelem(view, style, nullptr);
  if (!IsStyle(record)) return SVGML_FAIL(kPruliInvalid);
  if (Read16(record, kStyleSelectorNameOffset) <= SVGML_NAME_NONE || Read16(record, kStyleSelectorLengthOffset) == 0) {
    syntax_error(view, 0, kPruliInvalid, "Undefined attribute", "selector", 8);
    return kPruliInvalid;
  }
  return 0;
}

int link_style_rule(svgml* view, uint32_t style) {
  uint32_t offset = 0;
  svgelement* record = get_svgelem(view, style, &offset);
  if (!IsStyle(record)) return SVGML_FAIL(kPruliInvalid);
  // The rule goes to the front of the chain. With rules at 100 and then 260, the head becomes 260
  // and its link holds 100. Linking the rule that is already the head would make it point to
  // itself, so a rule is linked once.
  Write32(record, kSvgmlStyleLinkOffset, view->record->style_chain_head);
  view->record->style_chain_head = offset;
  return style_cache_add(view, record);
}

int style_saved_element(svgml* view, uint32_t handle, uint32_t parent_handle, int outside_definitions) {
  return style_saved_record(view, handle, HeldRecord(view, handle, nullptr), parent_handle, outside_definitions,
                            svgml_view_has_style_rules(view));
}

int style_saved_record(svgml* view, uint32_t handle, svgelement* element, uint32_t parent_handle,
                       int outside_definitions, int has_style_rules) {
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  int mode = ModeOf(element);
  uint32_t number = TagType(element) & 0x3F;
  // These kinds do not inherit a mode from their parent. Without one of their own they keep
  // SVGML_APPLY_NOT_GIVEN, which counts as "now" below.
  bool definition_kind = number == (SVGML_TYPE_STYLE & 0x3F) || number == 20 /* manifest */ ||
                         number == (SVGML_TYPE_MASK & 0x3F) || number == (SVGML_TYPE_SYMBOL & 0x3F);
  if (mode == SVGML_APPLY_NOT_GIVEN && !definition_kind && IsDefined(element->parent)) {
    uint32_t held_at = SVGML_NO_OFFSET;
    const svgelement* parent = parent_handle != 0 ? HeldRecord(view, parent_handle, &held_at) : nullptr;
    // The caller's handle is used only if its record lies at the offset the element names as its
    // parent; otherwise the parent is looked up by that offset.
    if (parent == nullptr || held_at != element->parent) parent = HeldElement(view, element->parent);
    if (parent == nullptr) return SVGML_FAIL(kPruliInvalid);
    mode = ModeOf(parent);
    // The inherited mode is stored in the element, so its own children need to look only one level
    // up.
    SetMode(element, mode);
  }
  // At-load is left out and so waits: a child without a mode under an at-load parent takes that
  // mode and returns unstyled. At-use counts only outside definitions.
  bool now = mode == SVGML_APPLY_AT_PARSE || mode == SVGML_APPLY_NOT_GIVEN ||
             (mode == SVGML_APPLY_AT_USE && outside_definitions != 0);
  if (!now) return 0;
  if (has_style_rules != 0) return apply_matching_styles_to(view, handle, element);
  // What apply_matching_styles_to does without rules to look in.
  if (mode == SVGML_APPLY_AT_USE || mode == SVGML_APPLY_AT_LOAD) SetMode(element, SVGML_APPLY_AT_PARSE);
  return 0;
}

int finish_style_sheet(svgml_parser* parser, uint32_t depth) {
  svgml* view = parser->view;
  if (parser->depth <= depth) {
    // The sheet closed more blocks than it opened.
    syntax_error(view, 0, kPruliInvalid, "Bad SVGML", "}", 1);
  }
  bool halted = false;
  // A halt can lie on any level the sheet still has open, so all of them are searched. The second
  // bound keeps the index within the state array.
  for (uint32_t level = depth + 1; level <= parser->depth && level < kSvgmlParserStates; level++) {
    halted = halted || parser->states[level] == halt_fsm;
  }
  const svgelement* current =
      parser->current_element != 0 ? get_svgelem(view, parser->current_element, nullptr) : nullptr;
  // Only an open rule is removed; a current element of another type is left alone.
  if (IsStyle(current)) {
    // A rule the sheet left open is not kept half-read (a halted one was
    // reported when it halted).
    if (!halted) syntax_error(view, 0, kPruliInvalid, "Unclosed element", "style", 5);
    delete_xml_elem(view, parser->current_element);
    parser->current_element = 0;
  }
  // Drops a half-read selector, name or value, which would otherwise run into the text of the
  // markup that follows. parser->depth is not changed here: putting the levels back is up to the
  // caller.
  ClearText(parser);
  return 0;
}

}  // extern "C"
