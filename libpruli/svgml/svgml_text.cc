// Character references in markup text, the stored-text check, and the
// small text routines of the datatype parsers.
#include "svgml/svgml_text.h"

#include <string.h>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_inspector.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_refs.h"
#include "svgml/svgml_style.h"
#include "svgml/svgml_text_elem.h"

using namespace svgml_detail;

namespace {

// Positions are stored through int16_t casts, which cannot exceed 0x7FFF, so this value never
// collides with a real one. It marks both entity_start and mark as unset.
constexpr uint16_t kNoEntity = 0x8000;
// Stands in entity_base for a reference by name. It must stay different from 10 and 16, which
// text_fsm_add_number_digit accepts as number bases.
constexpr uint8_t kNamedBase = 128;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr int kResultSpace = kPruliTooLarge;

// One named reference. The name is stored without the ampersand and semicolon, and matching is
// case sensitive, so "Eacute" (201) and "eacute" (233) are separate entries.
struct Entity {
  const char* name;
  uint32_t code_point;
};

// In byte order of the names.
const Entity kEntities[kSvgmlEntityCount] = {
    {"AElig", 198},  {"Aacute", 193}, {"Acirc", 194},   {"Agrave", 192}, {"Aring", 197},   {"Atilde", 195},
    {"Auml", 196},   {"Ccedil", 199}, {"ETH", 208},     {"Eacute", 201}, {"Ecirc", 202},   {"Egrave", 200},
    {"Euml", 203},   {"Iacute", 205}, {"Icirc", 206},   {"Igrave", 204}, {"Iuml", 207},    {"Ntilde", 209},
    {"Oacute", 211}, {"Ocirc", 212},  {"Ograve", 210},  {"Oslash", 216}, {"Otilde", 213},  {"Ouml", 214},
    {"THORN", 222},  {"Uacute", 218}, {"Ucirc", 219},   {"Ugrave", 217}, {"Uuml", 220},    {"Yacute", 221},
    {"aacute", 225}, {"acirc", 226},  {"acute", 180},   {"aelig", 230},  {"agrave", 224},  {"amp", 38},
    {"apos", 39},    {"aring", 229},  {"ast", 42},      {"atilde", 227}, {"auml", 228},    {"brvbar", 166},
    {"bsol", 92},    {"ccedil", 231}, {"cedil", 184},   {"cent", 162},   {"check", 10003}, {"colon", 58},
    {"comma", 44},   {"copy", 169},   {"cross", 10060}, {"curren", 164}, {"deg", 176},     {"divide", 247},
    {"dollar", 36},  {"eacute", 233}, {"ecirc", 234},   {"egrave", 232}, {"equals", 61},   {"eth", 240},
    {"euml", 235},   {"excl", 33},    {"frac12", 189},  {"frac14", 188}, {"frac34", 190},  {"grave", 96},
    {"gt", 62},      {"hat", 94},     {"iacute", 237},  {"icirc", 238},  {"iexcl", 161},   {"igrave", 236},
    {"iquest", 191}, {"iuml", 239},   {"laquo", 171},   {"lbrace", 123}, {"lbrack", 91},   {"lowbar", 95},
    {"lpar", 40},    {"lt", 60},      {"macr", 175},    {"micro", 181},  {"middot", 183},  {"nbsp", 160},
    {"nl", 10},      {"not", 172},    {"ntilde", 241},  {"num", 35},     {"oacute", 243},  {"ocirc", 244},
    {"ograve", 242}, {"ordf", 170},   {"ordm", 186},    {"oslash", 248}, {"otilde", 245},  {"ouml", 246},
    {"para", 182},   {"percnt", 37},  {"period", 46},   {"plus", 43},    {"plusmn", 177},  {"pound", 163},
    {"quest", 63},   {"quot", 34},    {"raquo", 187},   {"rbrace", 125}, {"rbrack", 93},   {"reg", 174},
    {"rpar", 41},    {"sect", 167},   {"semi", 59},     {"shy", 173},    {"sol", 47},      {"sup1", 185},
    {"sup2", 178},   {"sup3", 179},   {"szlig", 223},   {"thorn", 254},  {"times", 215},   {"uacute", 250},
    {"ucirc", 251},  {"ugrave", 249}, {"uml", 168},     {"uuml", 252},   {"verbar", 124},  {"yacute", 253},
    {"yen", 165},    {"yuml", 255},
};

// Binary search that relies on the byte order of kEntities; an entry added out of order could
// become unfindable. The name is given by pointer and length because it lies inside the input,
// without a NUL after it. Nothing is written to out when the result is 0.
int FindEntity(const char* name, int length, uint32_t* out) {
  int low = 0, high = kSvgmlEntityCount - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int order = strncmp(kEntities[mid].name, name, static_cast<size_t>(length));
    // strncmp compares just the first length bytes, so "sup" would equal "sup1". A longer table
    // name sorts after the searched one, and order 1 sends the search to the lower half.
    if (order == 0 && kEntities[mid].name[length] != '\0') order = 1;
    if (order == 0) {
      *out = kEntities[mid].code_point;
      return 1;
    }
    if (order < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return 0;
}

// Text the decoder copies byte for byte: single-byte characters without
// NUL, references and tags.
bool IsPlainText(const char* text, int length) {
  for (int i = 0; i < length; i++) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == 0 || c >= 0x80 || c == '&' || c == '<') return false;
  }
  return true;
}

// Number of bytes a UTF-8 sequence takes, judged from its first byte. Continuation bytes (0x80 to
// 0xBF) and bytes from 0xF8 up count as 1, which lets the decoder pass the rest of a sequence
// through one byte at a time.
int SequenceLength(uint8_t c) {
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  if (c < 0xF8) return 4;
  return 1;
}

// Appends all n bytes or none. The test uses >= to keep one byte free for the final NUL: a
// capacity of 8 takes at most 7 bytes of text.
int Append(svgml_text_decoder* d, const char* bytes, int n) {
  if (d->output_length + n >= d->output_capacity) return kResultSpace;
  memmove(d->output + d->output_length, bytes, static_cast<size_t>(n));
  d->output_length = static_cast<uint16_t>(d->output_length + n);
  return 0;
}

int is_hash(int c) { return c == '#'; }
int is_x(int c) { return c == 'x' || c == 'X'; }
int is_hex_digit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int is_amp(int c) { return c == '&'; }
int is_less(int c) { return c == '<'; }

int is_slash_char(int c) { return c == '/'; }
int is_greater(int c) { return c == '>'; }
int is_colon_char(int c) { return c == ':'; }
int is_equal_char(int c) { return c == '='; }
int is_apostrophe(int c) { return c == '\''; }
int is_quote(int c) { return c == '"'; }

// Compared with the low byte of the attribute argument; parse_xml_text refuses to decode into an
// element for any other value.
constexpr uint32_t kTextBufferId = 0x6C;
// Placed in the decoder's attribute field to route an "apply-style" value to its own setter
// instead of the general one.
constexpr uint32_t kApplyStyleTemplate = 0x05;
// Byte offset of a 16-bit length in the record. It is used for the text element as well as for its
// spans.
constexpr uint32_t kLengthOffset = 108;
// Byte offset, in a span record, of the position where the span's text starts in the decoded text
// of its parent.
constexpr uint32_t kBufferOffsetOffset = 106;
constexpr uint32_t kCapacityOffset = 166;
// Read as a signed 16-bit number from the text element. A value above zero turns on inline tags.
constexpr uint32_t kMaxTspansOffset = 168;
constexpr int kDetailSize = 64;
// Used as a code in the log entry alone. Running out of spans does not end decoding.
constexpr int kTooManySpans = 7;

// The input from `from` as a NUL-terminated detail for a log entry.
void Detail(const svgml_text_decoder* d, int from, char* out) {
  // The copy is limited to 63 bytes plus the NUL, and a start past the end of the input gives an
  // empty string. The cut is by bytes, so it may fall inside a multi-byte character.
  int n = d->input_length - from;
  if (n < 0) n = 0;
  if (n > kDetailSize - 1) n = kDetailSize - 1;
  memcpy(out, d->input + from, static_cast<size_t>(n));
  out[n] = '\0';
}

// Element mode: the output (and an input in the same buffer) after records
// may have moved.
int Refresh(svgml_text_decoder* d) {
  if (d->element == 0) return 0;
  svgelement* element = get_svgelem(d->view, d->element, nullptr);
  uint32_t offset = element != nullptr ? get_text_buffer_offset(TagType(element)) : 0;
  if (offset == 0) return SVGML_FAIL(kPruliInvalid);
  char* buffer = reinterpret_cast<char*>(element) + offset;
  if (d->input_in_record != 0) d->input = buffer;
  d->output = buffer;
  return 0;
}

// Emits the input from `from` through the current position as text.
int EmitInput(svgml_text_decoder* d, int from) {
  int saved = d->position;
  int result = 0;
  // The loop moves d->position itself because text_fsm_output_input_code measures the remaining
  // input from it. The saved value is put back afterwards, also on failure, so the main loop goes
  // on from the same character.
  for (d->position = static_cast<int16_t>(from); d->position <= saved && result == 0; d->position++) {
    result = text_fsm_output_input_code(d, static_cast<uint8_t>(d->input[d->position]));
  }
  d->position = static_cast<int16_t>(saved);
  return result;
}

// Logs the input from the given position on. It leaves the decoder state alone, so the caller
// decides whether decoding goes on.
void LogInline(svgml_text_decoder* d, int code, const char* message, int from) {
  char detail[kDetailSize];
  Detail(d, from, detail);
  glueWriteLogEntry(__FILE__, __LINE__, code, message, detail, nullptr);
}

void Log(svgml* view, int code, const char* message, const char* detail, uint16_t id_name) {
  const char* id = view != nullptr && id_name > SVGML_NAME_NONE ? get_svgml_name(view, id_name) : nullptr;
  // With a valid view the entry names the view's own path as its source; otherwise it names this
  // source file.
  const char* source = IsView(view) ? view->record->path : __FILE__;
  glueWriteLogEntry(source, get_parsed_line_number(view), code, message, detail, id);
}

}  // namespace

extern "C" {

// A marker more than a state: parse_xml_text compares against its address and drops back to depth
// 0 as soon as an entry leads here.
const svgml_text_fsm_entry text_pop_fsm[] = {{text_pop_fsm, is_anything, nullptr}};
// Entries are tried from top to bottom, so the special characters must come before is_anything.
// The same holds for the tables below, and the final is_anything is what ends the search in
// parse_xml_text.
const svgml_text_fsm_entry text_reset[] = {{text_reset, is_amp, text_fsm_call_entity_fsm},
                                           {tspan_elem_reset, is_less, text_fsm_start_elem},
                                           {text_reset, is_anything, text_fsm_output_input_code}};
// State right after "&". With "&;" the name is empty, so the reference is unknown and is kept as
// written. In "&&amp;" the first "&" becomes text and the second starts a new reference.
const svgml_text_fsm_entry entity_start[] = {{entity_name, is_letter, nullptr},
                                             {entity_number, is_hash, text_fsm_set_entity_base},
                                             {entity_start, is_amp, text_fsm_finish_and_start_entity},
                                             {text_pop_fsm, is_anything, text_fsm_finish_entity}};
// Digits are accepted after the first letter for names such as "frac12" and "sup1". Any other
// character ends the name, so the semicolon is optional.
const svgml_text_fsm_entry entity_name[] = {{entity_name, is_letter, nullptr},
                                            {entity_name, is_digit, nullptr},
                                            {entity_start, is_amp, text_fsm_finish_and_start_entity},
                                            {text_pop_fsm, is_anything, text_fsm_finish_entity}};
// State after "&#", with the base already set to 10. An "x" changes it to 16. If no digit follows,
// the value stays 0 and the reference is kept as written.
const svgml_text_fsm_entry entity_number[] = {{entity_number_10, is_digit, text_fsm_add_number_digit},
                                              {entity_number_16, is_x, text_fsm_set_entity_base},
                                              {entity_start, is_amp, text_fsm_finish_and_start_entity},
                                              {text_pop_fsm, is_anything, text_fsm_finish_entity}};
// A letter ends a decimal reference: "&#65b" gives "A" for 65, and text_fsm_finish_entity then
// writes the "b" that ended it.
const svgml_text_fsm_entry entity_number_10[] = {{entity_number_10, is_digit, text_fsm_add_number_digit},
                                                 {entity_start, is_amp, text_fsm_finish_and_start_entity},
                                                 {text_pop_fsm, is_anything, text_fsm_finish_entity}};
const svgml_text_fsm_entry entity_number_16[] = {{entity_number_16, is_hex_digit, text_fsm_add_number_digit},
                                                 {entity_start, is_amp, text_fsm_finish_and_start_entity},
                                                 {text_pop_fsm, is_anything, text_fsm_finish_entity}};

// State after "<". A character that cannot start a tag, as the space in "a < b", makes
// text_fsm_cancel_elem write out the "<" together with that character.
const svgml_text_fsm_entry tspan_elem_reset[] = {{tspan_end_elem, is_slash_char, nullptr},
                                                 {tspan_elem_name, is_letter, nullptr},
                                                 {text_reset, is_anything, text_fsm_cancel_elem}};
// The name is checked once the character after it arrives, which is why three entries share
// text_fsm_alloc_elem. For a tag that is to be text, that action also overrides the next state
// chosen here.
const svgml_text_fsm_entry tspan_elem_name[] = {{tspan_elem_name, is_alphanum, nullptr},
                                                {tspan_attr_reset, is_space, text_fsm_alloc_elem},
                                                {tspan_complete_elem, is_slash_char, text_fsm_alloc_elem},
                                                {text_reset, is_greater, text_fsm_alloc_elem},
                                                {text_reset, is_anything, text_fsm_cancel_elem}};
// Between attributes. A ">" needs no action here, because text_fsm_alloc_elem has already opened
// the span and it stays open for the text that follows.
const svgml_text_fsm_entry tspan_attr_reset[] = {{tspan_attr_reset, is_space, nullptr},
                                                 {tspan_complete_elem, is_slash_char, nullptr},
                                                 {tspan_attr_name, is_letter, text_fsm_start_attr_name},
                                                 {text_reset, is_greater, nullptr},
                                                 {tspan_skip_elem, is_anything, text_fsm_invalid_char}};
const svgml_text_fsm_entry tspan_attr_name[] = {{tspan_attr_name, is_alphanum, nullptr},
                                                {tspan_attr_name, is_colon_char, nullptr},
                                                {tspan_attr_equal, is_space, text_fsm_set_attr_handle},
                                                {tspan_attr_value, is_equal_char, text_fsm_set_attr_handle},
                                                {tspan_skip_elem, is_anything, text_fsm_invalid_char}};
const svgml_text_fsm_entry tspan_attr_equal[] = {{tspan_attr_equal, is_space, nullptr},
                                                 {tspan_attr_value, is_equal_char, nullptr},
                                                 {tspan_skip_elem, is_anything, text_fsm_invalid_char}};
// Values must be quoted. Anything else before the quote, apart from space, sends the decoder to
// skip the rest of the tag.
const svgml_text_fsm_entry tspan_attr_value[] = {{tspan_attr_value, is_space, nullptr},
                                                 {tspan_single_quote, is_apostrophe, text_fsm_start_attr_value},
                                                 {tspan_double_quote, is_quote, text_fsm_start_attr_value},
                                                 {tspan_skip_elem, is_anything, text_fsm_invalid_char}};
// The value is decoded into the ordinary output, references included, and taken from there at the
// closing quote. A double quote is plain content here, just as an apostrophe is in the next table.
const svgml_text_fsm_entry tspan_single_quote[] = {{tspan_attr_reset, is_apostrophe, text_fsm_set_attr_value},
                                                   {tspan_single_quote, is_amp, text_fsm_call_entity_fsm},
                                                   {tspan_single_quote, is_anything, text_fsm_output_input_code}};
const svgml_text_fsm_entry tspan_double_quote[] = {{tspan_attr_reset, is_quote, text_fsm_set_attr_value},
                                                   {tspan_double_quote, is_amp, text_fsm_call_entity_fsm},
                                                   {tspan_double_quote, is_anything, text_fsm_output_input_code}};
const svgml_text_fsm_entry tspan_end_elem[] = {{tspan_end_elem, is_alphanum, nullptr},
                                               {text_reset, is_greater, text_fsm_end_elem},
                                               {tspan_skip_elem, is_anything, text_fsm_invalid_char}};
// After the "/" of a tag such as "<tspan/>". The span was opened at the "/", so closing it at ">"
// gives it a length of 0.
const svgml_text_fsm_entry tspan_complete_elem[] = {{text_reset, is_greater, text_fsm_close_elem},
                                                    {tspan_skip_elem, is_anything, text_fsm_invalid_char}};
// Drops the rest of a malformed tag up to and including ">". A span opened by that tag remains
// open.
const svgml_text_fsm_entry tspan_skip_elem[] = {{text_reset, is_greater, nullptr},
                                                {tspan_skip_elem, is_anything, nullptr}};

// Writes one byte but checks for the whole sequence at its first byte, so a character is not split
// at the end of the output. For C3 A9, the byte C3 needs two bytes of input and of room; A9 then
// counts as a sequence of one.
int text_fsm_output_input_code(svgml_text_decoder* d, uint8_t c) {
  int n = SequenceLength(c);
  if (d->input_length - d->position < n) return kPruliInvalid;
  if (d->output_length + n >= d->output_capacity) return kResultSpace;
  d->output[d->output_length++] = static_cast<char>(c);
  return 0;
}

// The main loop has already stored the state to return to in states[0], so the reference can run
// at depth 1 and be popped back into text or into a quoted value. References do not nest, hence
// the check on depth.
int text_fsm_call_entity_fsm(svgml_text_decoder* d, uint8_t) {
  if (d->depth != 0) return SVGML_FAIL(kPruliInvalid);
  d->depth = 1;
  d->states[1] = entity_start;
  d->entity_base = kNamedBase;
  d->entity_value = 0;
  d->entity_start = static_cast<uint16_t>(d->position);
  return 0;
}

// Runs for "#" and again for the "x" of "&#x", so the base becomes 10 first and then 16 where
// needed.
int text_fsm_set_entity_base(svgml_text_decoder* d, uint8_t c) {
  d->entity_value = 0;
  d->entity_base = is_x(c) ? 16 : 10;
  return 0;
}

int text_fsm_add_number_digit(svgml_text_decoder* d, uint8_t c) {
  if (d->entity_base != 10 && d->entity_base != 16) return SVGML_FAIL(kPruliInvalid);
  uint32_t digit;
  if (c >= '0' && c <= '9') {
    digit = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    digit = c - 'a' + 10u;
  } else if (c >= 'A' && c <= 'F') {
    digit = c - 'A' + 10u;
  } else {
    return SVGML_FAIL(kPruliInvalidPost);
  }
  // Keeps the next step within 31 bits: the largest allowed values give 214748363 * 10 + 9 =
  // 2147483639 and 0x7FFFFFF * 16 + 15 = 0x7FFFFFFF. Larger numbers stop the decoding instead of
  // wrapping round to a valid code point.
  if ((d->entity_base == 10 && d->entity_value >= 214748364u) ||
      (d->entity_base == 16 && d->entity_value >= 0x8000000u)) {
    return SVGML_FAIL(kPruliInvalid);
  }
  d->entity_value = d->entity_value * d->entity_base + digit;
  return 0;
}

// Replaces the reference by its character, or copies it unchanged if it is unknown. It runs on the
// character after the reference, or from parse_xml_text with the position set to the input length
// when the text ends inside one.
int text_fsm_finish_entity(svgml_text_decoder* d, uint8_t c) {
  if (d->entity_start == kNoEntity) return SVGML_FAIL(kPruliInvalid);
  int start = d->entity_start;
  int end = d->position;  // the character that ended the reference
  bool at_end = end >= d->input_length;
  uint32_t code_point = 0;
  bool known;
  if (d->entity_base == kNamedBase) {
    // The name lies between the "&" and the ending character. For "&amp;" at position 0, end is 4
    // and the length is 4 - 0 - 1 = 3.
    known = end - start - 1 > 0 && FindEntity(d->input + start + 1, end - start - 1, &code_point) != 0;
  } else {
    code_point = d->entity_value;
    known = true;
  }
  // Zero, and values past the last code point, are kept as written.
  if (code_point == 0 || code_point > kMaxCodePoint) known = false;
  // Cleared before anything is written, so that parse_xml_text does not finish the same reference
  // a second time.
  d->entity_start = kNoEntity;
  int result;
  if (!known) {
    // The semicolon belongs to the copied text, but not at the end of the input, where the ";"
    // passed in is not a real character. "&foo;" copies 4 + 1 = 5 bytes; "&foo" at the end copies
    // 4.
    int n = end - start + (c == ';' && !at_end ? 1 : 0);
    if (d->output_length + n >= d->output_capacity) return kResultSpace;
    // In place the output never passes the input, so the copy may overlap.
    memmove(d->output + d->output_length, d->input + start, static_cast<size_t>(n));
    d->output_length = static_cast<uint16_t>(d->output_length + n);
    result = 0;
  } else {
    // UTF-8 encoding: the lead byte carries the length and the top bits, and the following bytes
    // carry six bits each. Code point 10003 is 0x2713 and becomes E2 9C 93.
    char bytes[4];
    int n;
    if (code_point < 0x80) {
      bytes[0] = static_cast<char>(code_point);
      n = 1;
    } else if (code_point < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | code_point >> 6);
      bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
      n = 2;
    } else if (code_point <= 0xFFFF) {
      bytes[0] = static_cast<char>(0xE0 | code_point >> 12);
      bytes[1] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
      n = 3;
    } else {
      bytes[0] = static_cast<char>(0xF0 | code_point >> 18);
      bytes[1] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
      bytes[3] = static_cast<char>(0x80 | (code_point & 0x3F));
      n = 4;
    }
    result = Append(d, bytes, n);
    if (result != 0) return result;
  }
  // A semicolon is used up by the reference, and an "&" is left to
  // text_fsm_finish_and_start_entity. Another ending character was read but not yet written, so it
  // is written now.
  if (at_end || c == '&' || c == ';') return result;
  return text_fsm_output_input_code(d, c);
}

// Handles adjoining references without semicolons, such as "&lt&gt". The depth stays 1 and the "&"
// that ended the first becomes the start of the second.
int text_fsm_finish_and_start_entity(svgml_text_decoder* d, uint8_t c) {
  int result = text_fsm_finish_entity(d, c);
  if (result != 0) return result;
  d->entity_base = kNamedBase;
  d->entity_value = 0;
  d->entity_start = static_cast<uint16_t>(d->position);
  return 0;
}

int text_fsm_start_elem(svgml_text_decoder* d, uint8_t c) {
  // The mark serves three purposes in turn: the input position of "<", the input position of an
  // attribute name, and the output length at the start of an attribute value. It must be cleared
  // or set anew before its meaning changes.
  d->mark = static_cast<uint16_t>(d->position);
  if ((d->flags & SVGML_TEXT_INLINE_TAGS) != 0) return 0;
  // Without inline tags "<" is text.
  if (d->depth == 0 && d->states[0] == tspan_elem_reset) d->states[0] = text_reset;
  d->mark = kNoEntity;
  return text_fsm_output_input_code(d, c);
}

int text_fsm_cancel_elem(svgml_text_decoder* d, uint8_t) {
  if (d->mark == kNoEntity) return SVGML_FAIL(kPruliInvalid);
  int from = d->mark;
  d->mark = kNoEntity;
  return EmitInput(d, from);
}

// Finds the first span below the element when previous is 0, or else the one after previous. The
// returned handle is released by the caller with delete_xml_elem_handle. The walk stops at the
// first record that is not a span of this element, so spans behind another kind of child are not
// reached.
uint32_t get_next_tspan_elem(svgml* view, uint32_t element, uint32_t previous, svgelement** out_record) {
  if (out_record != nullptr) *out_record = nullptr;
  uint32_t parent = 0;
  const svgelement* text = get_svgelem(view, element, &parent);
  if (text == nullptr) return 0;
  uint32_t at;
  if (previous == 0) {
    // Children follow directly after the parent's own part of the record, and subtree_size leads
    // past a child and everything below it to its next sibling.
    at = parent + text->own_size;
  } else {
    uint32_t offset = 0;
    const svgelement* last = get_svgelem(view, previous, &offset);
    if (last == nullptr) return 0;
    at = offset + last->subtree_size;
  }
  if (at >= view->end_offset) return 0;
  svgelement* child = get_svgml_elem(view, at, 0);
  if (child == nullptr || child->parent != parent || TagType(child) != SVGML_TYPE_TSPAN) return 0;
  uint32_t handle = get_xml_elem_handle(view, at);
  if (out_record != nullptr) *out_record = child;
  return handle;
}

// Takes an existing span record of the element for the tag and prepares it; no record is created
// here. The decoder holds one span handle at a time, so the previous one is released when the next
// is taken.
int text_fsm_alloc_elem(svgml_text_decoder* d, uint8_t) {
  if (d->mark == kNoEntity || d->input[d->mark] != '<') return SVGML_FAIL(kPruliInvalid);
  const char* name = d->input + d->mark + 1;
  int length = d->position - d->mark - 1;
  if (length < 5 || memcmp(name, "tspan", 5) != 0) {
    // Any other tag is text.
    int from = d->mark;
    d->mark = kNoEntity;
    if (d->depth == 0) d->states[0] = text_reset;
    return EmitInput(d, from);
  }
  // Set even when no span is left, so that the matching end tag is accepted quietly. The text
  // between the tags then still goes into the element, but without a span of its own.
  d->flags |= SVGML_TEXT_IN_TSPAN_TAG;
  if ((d->flags & SVGML_TEXT_TSPANS_USED_UP) != 0) return 0;
  svgelement* record = nullptr;
  uint32_t next = get_next_tspan_elem(d->view, d->element, d->tspan, &record);
  if (next == 0) {
    d->flags |= SVGML_TEXT_TSPANS_USED_UP;
    LogInline(d, kTooManySpans, "Too many 'tspan' elements at", d->mark);
    return 0;
  }
  if (d->tspan != 0) delete_xml_elem_handle(d->view, d->tspan);
  d->tspan = next;
  if (reset_xml_elem(d->view, next) != 0) return SVGML_FAIL(kPruliInvalid);
  // Fetched again after the reset, because the pointer obtained earlier need not be valid any
  // more.
  record = get_svgelem(d->view, next, nullptr);
  record->number = d->view->next_element_number++;
  // With these bits cleared, text_fsm_close_elem applies the matching styles once the attributes
  // and text are in, unless something has set the bits by then.
  record->type &= ~0x30000000u;  // styled at parse
  Write16(record, kLengthOffset, 0);
  // Start of the span's text. In "ab<tspan>cd</tspan>" it is 2. Attribute values pass through the
  // output as well but are removed again, so the number still holds when the text begins.
  Write16(record, kBufferOffsetOffset, d->output_length);
  d->flags |= SVGML_TEXT_FILLING_TSPAN;
  if (glueIsEnabled(d->view->ctx, kGlueFeatureInspector) && is_inspector_enabled(d->view->ctx) &&
      get_svgml_record(d->view) != nullptr) {
    add_inspector_tspan(d->view, get_xml_elem_offset(d->view, d->element), get_xml_elem_offset(d->view, next));
  }
  return 0;
}

int text_fsm_start_attr_name(svgml_text_decoder* d, uint8_t) {
  d->mark = static_cast<uint16_t>(d->position);
  return 0;
}

int text_fsm_set_attr_handle(svgml_text_decoder* d, uint8_t) {
  d->attribute = 0;
  if (d->mark == kNoEntity) return SVGML_FAIL(kPruliInvalid);
  int from = d->mark;
  d->mark = kNoEntity;
  // Leaves the attribute at 0 when the tag got no span. The value is still decoded, to find its
  // closing quote, and is then thrown away.
  if ((d->flags & SVGML_TEXT_FILLING_TSPAN) == 0 || d->tspan == 0) return 0;
  const char* name = d->input + from;
  int length = d->position - from;
  if (length == 11 && memcmp(name, "apply-style", 11) == 0) {
    d->attribute = kApplyStyleTemplate;
    return 0;
  }
  d->attribute = create_xml_elem_attribute_handle_from_string(d->view, d->tspan, name, length);
  if (d->attribute == 0) LogInline(d, kPruliNotFound, "Invalid <tspan> attribute at", from);
  return 0;
}

// From here the mark is an output position, not an input one: the decoded value is about to be
// written behind the text so far.
int text_fsm_start_attr_value(svgml_text_decoder* d, uint8_t) {
  d->mark = d->output_length;
  return 0;
}

// Hands the decoded value to the span and then takes it out of the output again. With attribute 0,
// for an unknown name or a tag without a span, just the removal takes place.
int text_fsm_set_attr_value(svgml_text_decoder* d, uint8_t) {
  int result = 0;
  if (d->attribute != 0) {
    if ((d->flags & SVGML_TEXT_FILLING_TSPAN) == 0 || d->tspan == 0 || d->mark == kNoEntity ||
        d->mark > d->output_length) {
      return SVGML_FAIL(kPruliInvalid);
    }
    // The value is copied out: setting it may move records.
    char value[kDetailSize * 2];
    int length = d->output_length - d->mark;
    // Values longer than 127 bytes are cut to fit the local copy with its NUL.
    if (length > static_cast<int>(sizeof(value)) - 1) length = sizeof(value) - 1;
    memcpy(value, d->output + d->mark, static_cast<size_t>(length));
    value[length] = '\0';
    if (d->attribute == kApplyStyleTemplate) {
      parse_and_set_apply_style_attribute(d->view, d->tspan, value, length);
    } else {
      parse_and_set_xml_elem_attribute(d->view, d->tspan, d->attribute, value, length);
    }
    // Must come before the next write to the output, as setting the attribute may have moved the
    // element's buffer.
    result = Refresh(d);
  }
  // Cuts the output back to where the value started, so that attribute text does not show up in
  // the element's text.
  if (d->mark != kNoEntity && d->mark <= d->output_length) d->output_length = d->mark;
  d->attribute = 0;
  d->mark = kNoEntity;
  return result;
}

// Also called by parse_xml_text for a span still open at the end of the text. A tag that got no
// span passes through with just its flags cleared.
int text_fsm_close_elem(svgml_text_decoder* d, uint8_t c) {
  (void)c;
  if ((d->flags & SVGML_TEXT_FILLING_TSPAN) != 0 && d->tspan != 0) {
    svgelement* record = get_svgelem(d->view, d->tspan, nullptr);
    if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
    // The span's length is what was written since it was opened: with a stored start of 2 and an
    // output length of 4, the length is 2.
    int length = d->output_length - Read16(record, kBufferOffsetOffset);
    if (length < 0) return SVGML_FAIL(kPruliInvalid);
    Write16(record, kLengthOffset, static_cast<uint16_t>(length));
    if ((record->type & 0x30000000u) == 0) {
      int result = apply_matching_styles(d->view, d->tspan);
      if (result != 0) return result;
      // Applying styles may move records, so the buffer pointers are renewed before more text is
      // written.
      result = Refresh(d);
      if (result != 0) return result;
    }
  } else if ((d->flags & SVGML_TEXT_IN_TSPAN_TAG) == 0) {
    return SVGML_FAIL(kPruliInvalid);
  }
  d->flags &= static_cast<uint8_t>(~(SVGML_TEXT_IN_TSPAN_TAG | SVGML_TEXT_FILLING_TSPAN));
  d->mark = kNoEntity;
  return 0;
}

// The mark still points at the "<" of the end tag, so the name starts two characters further on.
int text_fsm_end_elem(svgml_text_decoder* d, uint8_t c) {
  if (d->mark == kNoEntity || d->input[d->mark] != '<' || d->input[d->mark + 1] != '/') {
    return SVGML_FAIL(kPruliInvalid);
  }
  const char* name = d->input + d->mark + 2;
  int length = d->position - d->mark - 2;
  bool open = (d->flags & (SVGML_TEXT_IN_TSPAN_TAG | SVGML_TEXT_FILLING_TSPAN)) != 0;
  if (length < 5 || memcmp(name, "tspan", 5) != 0) {
    LogInline(d, kPruliInvalid, "Invalid end tag at", d->mark);
    // A wrong end tag still closes an open span. With no span open, the tag is kept as text
    // instead.
    if (open) return text_fsm_close_elem(d, c);
    int from = d->mark;
    d->mark = kNoEntity;
    return EmitInput(d, from);
  }
  if (!open) {
    LogInline(d, kPruliInvalid, "Extra '</tspan>' end tag at", d->mark);
    d->mark = kNoEntity;
    return 0;
  }
  return text_fsm_close_elem(d, c);
}

// Returns 0 on purpose: the table entries that use it lead to tspan_skip_elem, so one bad tag is
// dropped and the text after it is still decoded.
int text_fsm_invalid_char(svgml_text_decoder* d, uint8_t) {
  LogInline(d, kPruliInvalid, "Invalid character in text at", d->position);
  d->mark = kNoEntity;
  return 0;
}

// Decodes into the caller's buffer when element is 0, or else into the text buffer of that
// element, in which case output must be null and capacity 0. Returns the decoded length without
// the NUL. Wrong arguments give -1, whereas bad input or lack of room gives the length of the
// shortened text and a log entry. The input may be the output buffer itself.
int parse_xml_text(svgml* view, uint32_t element, uint32_t attribute, char* output, int capacity, const char* input,
                   int length) {
  if (input == nullptr || length < 0 || length >= kSvgmlTextMaxLength) {
    SVGML_FAIL(kPruliInvalid);
    return -1;
  }
  // The capacity must exceed the length to leave room for the NUL: 7 characters need 8 bytes. Text
  // that does not fit goes through the decoder, which shortens it and logs that.
  if (element == 0 && output != nullptr && capacity > length && capacity < kSvgmlTextMaxLength &&
      IsPlainText(input, length)) {
    // Nothing to decode: the text is copied as the decoder would copy it.
    if (output != input) memmove(output, input, static_cast<size_t>(length));
    output[length] = '\0';
    return length;
  }
  svgml_text_decoder d;
  memset(&d, 0, sizeof(d));
  uint16_t old_length = 0;
  if (element != 0) {
    svgelement* record = IsView(view) ? get_svgelem(view, element, nullptr) : nullptr;
    uint32_t offset = record != nullptr ? get_text_buffer_offset(TagType(record)) : 0;
    if (offset == 0 || (attribute & 0xFF) != kTextBufferId) {
      SVGML_FAIL(kPruliNotSupported);
      return -1;
    }
    if (output != nullptr || capacity != 0) {
      SVGML_FAIL(kPruliInvalid);
      return -1;
    }
    output = reinterpret_cast<char*>(record) + offset;
    capacity = Read16(record, kCapacityOffset);
    // Kept so that the rest of a longer old text can be cleared after decoding.
    old_length = Read16(record, kLengthOffset);
    d.element = element;
    // Remembers that the input is the element's own buffer, so that Refresh moves both pointers
    // together.
    d.input_in_record = input == output ? 1 : 0;
    if (static_cast<int16_t>(Read16(record, kMaxTspansOffset)) > 0) d.flags |= SVGML_TEXT_INLINE_TAGS;
  }
  if (output == nullptr || capacity < 1 || capacity >= kSvgmlTextMaxLength) {
    SVGML_FAIL(kPruliInvalid);
    return -1;
  }
  d.input = input;
  d.input_length = length;
  d.view = view;
  d.states[0] = text_reset;
  d.entity_base = kNamedBase;
  d.entity_start = kNoEntity;
  d.mark = kNoEntity;
  d.output = output;
  d.output_capacity = static_cast<uint16_t>(capacity);
  int code = 0;
  bool filled = false;
  for (; d.position < length && code == 0; d.position++) {
    uint8_t c = static_cast<uint8_t>(d.input[d.position]);
    if (c == 0) {
      code = kPruliInvalid;
      break;
    }
    const svgml_text_fsm_entry* entry = d.states[d.depth];
    while (!entry->test(c)) entry++;
    // Stored before the action runs, so an action can overrule it, as text_fsm_start_elem does,
    // and a reference started by the action finds its return state in place.
    d.states[d.depth] = entry->next;
    if (entry->action != nullptr) code = entry->action(&d, c);
    // The flag itself is cleared when a span closes, so this records that at least one span was
    // filled. The clean-up below needs to know.
    if ((d.flags & SVGML_TEXT_FILLING_TSPAN) != 0) filled = true;
    while (d.depth > 0 && d.states[d.depth] == text_pop_fsm) d.depth--;
  }
  // Text may end inside a reference, as in "a &lt". Setting the position to the length tells
  // text_fsm_finish_entity that no ending character exists.
  if (code == 0 && d.entity_start != kNoEntity) {
    d.position = static_cast<int16_t>(length);
    code = text_fsm_finish_entity(&d, ';');
  }
  // Closes a span left open, also after an error, so that its length matches the text actually
  // written.
  if ((d.flags & SVGML_TEXT_FILLING_TSPAN) != 0 && text_fsm_close_elem(&d, '>') != 0 && code == 0) {
    code = kPruliInvalid;
  }
  if (element != 0 && Refresh(&d) != 0) {
    if (d.tspan != 0) delete_xml_elem_handle(view, d.tspan);
    return -1;
  }
  output = d.output;
  output[d.output_length] = '\0';
  if (element != 0) {
    if (d.output_length < old_length) {
      // Clears from the new end through the old NUL. With an old length of 10 and a new one of 4,
      // in a large enough buffer, the 7 bytes 4 to 10 are set to zero.
      int end = old_length < capacity ? old_length : capacity - 1;
      memset(output + d.output_length, 0, static_cast<size_t>(end - d.output_length + 1));
    }
    // Looked up anew, since the record from the start of the function may have moved during
    // decoding.
    svgelement* record = get_svgelem(view, element, nullptr);
    Write16(record, kLengthOffset, d.output_length);
    uint32_t number = TagType(record) & 0x3F;
    if (number == 29 || number == 31)
      Write8(record, kSvgmlChangeFlagsOffset, Read8(record, kSvgmlChangeFlagsOffset) | 0x20);
    if ((d.flags & SVGML_TEXT_TSPANS_USED_UP) == 0) {
      // Spans the text did not fill are emptied.
      uint32_t previous = filled ? d.tspan : 0;
      uint32_t keep = d.tspan;
      for (uint32_t span = get_next_tspan_elem(view, element, previous, nullptr); span != 0;) {
        reset_xml_elem(view, span);
        svgelement* reset = get_svgelem(view, span, nullptr);
        if (reset != nullptr) reset->number = view->next_element_number++;
        // The next span is found through the current handle, so this has to happen before that
        // handle is deleted.
        uint32_t next = get_next_tspan_elem(view, element, span, nullptr);
        // The decoder's own handle is left out here because it is released once after the loop.
        if (span != keep) delete_xml_elem_handle(view, span);
        span = next;
      }
    }
    if (d.tspan != 0) delete_xml_elem_handle(view, d.tspan);
  }
  if (code != 0) {
    Log(view, code,
        code == kPruliInvalid ? "Bad input encoding, string truncated to" : "Not enough space, string truncated to",
        output, 0);
  }
  return d.output_length;
}

// Passes element 0, so inline tags stay off: references are decoded and "<" remains text. A
// capacity of 0 gets past the check here but is refused by parse_xml_text with -1.
int parse_svgml_string(svgml* view, char* output, int capacity, const char* input, int length) {
  if (capacity < 0 || length < 0) {
    SVGML_FAIL(kPruliInvalid);
    return -1;
  }
  return parse_xml_text(view, 0, 0, output, capacity, input, length);
}

// Reverse lookup, for instance 38 to "amp". The table is sorted by name and not by code point, so
// it is searched from the start.
const char* get_entity_name(uint32_t code_point, const char* default_name) {
  for (const Entity& entity : kEntities) {
    if (entity.code_point == code_point) return entity.name;
  }
  return default_name;
}

// Compares a piece of text, given by its length, with a whole keyword. The text "red" does not
// match the keyword "redder", because the keyword must end at the same length. Case matters.
int is_keyword(const char* keyword, const char* text, int length) {
  if (keyword == nullptr || text == nullptr || length < 0) return 0;
  return strncmp(keyword, text, static_cast<size_t>(length)) == 0 && keyword[length] == '\0' &&
         memchr(text, '\0', static_cast<size_t>(length)) == nullptr;
}

// Narrows the pointer and length without changing the text, so the result has no NUL at its new
// end. " 12 " with length 4 becomes "12" with length 2, and text of spaces alone ends with length
// 0.
void trim_whitespace(const char** text, int* length) {
  if (text == nullptr || *text == nullptr || length == nullptr) return;
  while (*length > 0 && is_space(static_cast<uint8_t>(**text))) {
    (*text)++;
    (*length)--;
  }
  while (*length > 0 && is_space(static_cast<uint8_t>((*text)[*length - 1]))) (*length)--;
}

// Shortens stored text to fit the capacity without splitting its last character. Of the encoding,
// just that last character is examined. The buffer is written to even when nothing is cut, because
// the NUL is set at the final length.
int verify_text_length_and_encoding(svgml* view, char* text, int* length, int capacity, int overflow,
                                    uint16_t id_name) {
  if (text == nullptr || length == nullptr || capacity < 1) return SVGML_FAIL(kPruliInvalid);
  int original = *length < 0 ? 0 : *length;
  int limit = original < capacity - 1 ? original : capacity - 1;
  int cut = limit;
  bool bad = false;
  // A final byte below 0x80 is a complete character, so the search back to a lead byte is needed
  // just for the others.
  if (cut > 0 && static_cast<uint8_t>(text[cut - 1]) >= 0x80) {
    int at = cut - 1;
    while (at > 0 && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) at--;
    uint8_t lead = static_cast<uint8_t>(text[at]);
    int n = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (n == 0) {
      cut = at;
      bad = true;
    } else if (at + n > limit) {
      // The last character does not fit completely, so it is dropped. For "a" and C3 A9 with
      // capacity 3, the limit is 2, the lead byte is at 1, and 1 + 2 exceeds 2, so the cut is at
      // 1.
      cut = at;
    }
  }
  // Overwrites the bytes of the dropped character, so no partial sequence remains behind the new
  // end.
  for (int i = cut; i < limit; i++) text[i] = '\0';
  if (cut < capacity) text[cut] = '\0';
  *length = cut;
  if (cut == original) return 0;
  if (bad) {
    Log(view, kPruliInvalid, "Bad input encoding, string truncated to", text, id_name);
    return kPruliInvalid;
  }
  // This overflow value silences the log entry, but the caller still gets the code for shortened
  // text.
  if (overflow != 81 /* "ignore" */) Log(view, kResultSpace, "Not enough space, string truncated to", text, id_name);
  return kResultSpace;
}

}  // extern "C"
