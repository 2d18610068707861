// Character references in markup text, the stored-text check, and the
// small text routines of the datatype parsers.
#include "svgml/svgml_text.h"

#include <string.h>

#include "glue/glue_host_bridge.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"

using namespace svgml_detail;

namespace {

constexpr uint16_t kNoEntity = 0x8000;
constexpr uint8_t kNamedBase = 128;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr int kResultSpace = kPruliTooLarge;

struct Entity {
  const char* name;
  uint32_t code_point;
};

// In byte order of the names.
const Entity kEntities[kSvgmlEntityCount] = {
    {"AElig", 198},   {"Aacute", 193}, {"Acirc", 194},  {"Agrave", 192}, {"Aring", 197},   {"Atilde", 195},
    {"Auml", 196},    {"Ccedil", 199}, {"ETH", 208},    {"Eacute", 201}, {"Ecirc", 202},   {"Egrave", 200},
    {"Euml", 203},    {"Iacute", 205}, {"Icirc", 206},  {"Igrave", 204}, {"Iuml", 207},    {"Ntilde", 209},
    {"Oacute", 211},  {"Ocirc", 212},  {"Ograve", 210}, {"Oslash", 216}, {"Otilde", 213},  {"Ouml", 214},
    {"THORN", 222},   {"Uacute", 218}, {"Ucirc", 219},  {"Ugrave", 217}, {"Uuml", 220},    {"Yacute", 221},
    {"aacute", 225},  {"acirc", 226},  {"acute", 180},  {"aelig", 230},  {"agrave", 224},  {"amp", 38},
    {"apos", 39},     {"aring", 229},  {"ast", 42},     {"atilde", 227}, {"auml", 228},    {"brvbar", 166},
    {"bsol", 92},     {"ccedil", 231}, {"cedil", 184},  {"cent", 162},   {"check", 10003}, {"colon", 58},
    {"comma", 44},    {"copy", 169},   {"cross", 10060}, {"curren", 164}, {"deg", 176},    {"divide", 247},
    {"dollar", 36},   {"eacute", 233}, {"ecirc", 234},  {"egrave", 232}, {"equals", 61},   {"eth", 240},
    {"euml", 235},    {"excl", 33},    {"frac12", 189}, {"frac14", 188}, {"frac34", 190},  {"grave", 96},
    {"gt", 62},       {"hat", 94},     {"iacute", 237}, {"icirc", 238},  {"iexcl", 161},   {"igrave", 236},
    {"iquest", 191},  {"iuml", 239},   {"laquo", 171},  {"lbrace", 123}, {"lbrack", 91},   {"lowbar", 95},
    {"lpar", 40},     {"lt", 60},      {"macr", 175},   {"micro", 181},  {"middot", 183},  {"nbsp", 160},
    {"nl", 10},       {"not", 172},    {"ntilde", 241}, {"num", 35},     {"oacute", 243},  {"ocirc", 244},
    {"ograve", 242},  {"ordf", 170},   {"ordm", 186},   {"oslash", 248}, {"otilde", 245},  {"ouml", 246},
    {"para", 182},    {"percnt", 37},  {"period", 46},  {"plus", 43},    {"plusmn", 177},  {"pound", 163},
    {"quest", 63},    {"quot", 34},    {"raquo", 187},  {"rbrace", 125}, {"rbrack", 93},   {"reg", 174},
    {"rpar", 41},     {"sect", 167},   {"semi", 59},    {"shy", 173},    {"sol", 47},      {"sup1", 185},
    {"sup2", 178},    {"sup3", 179},   {"szlig", 223},  {"thorn", 254},  {"times", 215},   {"uacute", 250},
    {"ucirc", 251},   {"ugrave", 249}, {"uml", 168},    {"uuml", 252},   {"verbar", 124},  {"yacute", 253},
    {"yen", 165},     {"yuml", 255},
};

int FindEntity(const char* name, int length, uint32_t* out) {
  int low = 0, high = kSvgmlEntityCount - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int order = strncmp(kEntities[mid].name, name, static_cast<size_t>(length));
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

int SequenceLength(uint8_t c) {
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  if (c < 0xF8) return 4;
  return 1;
}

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

void Log(svgml* view, int code, const char* message, const char* detail, uint16_t id_name) {
  const char* id = view != nullptr && id_name > SVGML_NAME_NONE ? get_svgml_name(view, id_name) : nullptr;
  const char* source = IsView(view) ? view->record->path : __FILE__;
  glueWriteLogEntry(source, get_parsed_line_number(view), code, message, detail, id);
}

}  // namespace

extern "C" {

const svgml_text_fsm_entry text_pop_fsm[] = {{text_pop_fsm, is_anything, nullptr}};
const svgml_text_fsm_entry text_reset[] = {{text_reset, is_amp, text_fsm_call_entity_fsm},
                                           {text_reset, is_less, text_fsm_start_elem},
                                           {text_reset, is_anything, text_fsm_output_input_code}};
const svgml_text_fsm_entry entity_start[] = {{entity_name, is_letter, nullptr},
                                             {entity_number, is_hash, text_fsm_set_entity_base},
                                             {entity_start, is_amp, text_fsm_finish_and_start_entity},
                                             {text_pop_fsm, is_anything, text_fsm_finish_entity}};
const svgml_text_fsm_entry entity_name[] = {{entity_name, is_letter, nullptr},
                                            {entity_name, is_digit, nullptr},
                                            {entity_start, is_amp, text_fsm_finish_and_start_entity},
                                            {text_pop_fsm, is_anything, text_fsm_finish_entity}};
const svgml_text_fsm_entry entity_number[] = {{entity_number_10, is_digit, text_fsm_add_number_digit},
                                              {entity_number_16, is_x, text_fsm_set_entity_base},
                                              {entity_start, is_amp, text_fsm_finish_and_start_entity},
                                              {text_pop_fsm, is_anything, text_fsm_finish_entity}};
const svgml_text_fsm_entry entity_number_10[] = {{entity_number_10, is_digit, text_fsm_add_number_digit},
                                                 {entity_start, is_amp, text_fsm_finish_and_start_entity},
                                                 {text_pop_fsm, is_anything, text_fsm_finish_entity}};
const svgml_text_fsm_entry entity_number_16[] = {{entity_number_16, is_hex_digit, text_fsm_add_number_digit},
                                                 {entity_start, is_amp, text_fsm_finish_and_start_entity},
                                                 {text_pop_fsm, is_anything, text_fsm_finish_entity}};

int text_fsm_output_input_code(svgml_text_decoder* d, uint8_t c) {
  int n = SequenceLength(c);
  if (d->input_length - d->position < n) return kPruliInvalid;
  if (d->output_length + n >= d->output_capacity) return kResultSpace;
  d->output[d->output_length++] = static_cast<char>(c);
  return 0;
}

int text_fsm_call_entity_fsm(svgml_text_decoder* d, uint8_t) {
  if (d->depth != 0) return SVGML_FAIL(kPruliInvalid);
  d->depth = 1;
  d->states[1] = entity_start;
  d->entity_base = kNamedBase;
  d->entity_value = 0;
  d->entity_start = static_cast<uint16_t>(d->position);
  return 0;
}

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
  if ((d->entity_base == 10 && d->entity_value >= 214748364u) ||
      (d->entity_base == 16 && d->entity_value >= 0x8000000u)) {
    return SVGML_FAIL(kPruliInvalid);
  }
  d->entity_value = d->entity_value * d->entity_base + digit;
  return 0;
}

int text_fsm_finish_entity(svgml_text_decoder* d, uint8_t c) {
  if (d->entity_start == kNoEntity) return SVGML_FAIL(kPruliInvalid);
  int start = d->entity_start;
  int end = d->position;  // the character that ended the reference
  bool at_end = end >= d->input_length;
  uint32_t code_point = 0;
  bool known;
  if (d->entity_base == kNamedBase) {
    known = end - start - 1 > 0 && FindEntity(d->input + start + 1, end - start - 1, &code_point) != 0;
  } else {
    code_point = d->entity_value;
    known = true;
  }
  // Zero, and values past the last code point, are kept as written.
  if (code_point == 0 || code_point > kMaxCodePoint) known = false;
  d->entity_start = kNoEntity;
  int result;
  if (!known) {
    int n = end - start + (c == ';' && !at_end ? 1 : 0);
    if (d->output_length + n >= d->output_capacity) return kResultSpace;
    // In place the output never passes the input, so the copy may overlap.
    memmove(d->output + d->output_length, d->input + start, static_cast<size_t>(n));
    d->output_length = static_cast<uint16_t>(d->output_length + n);
    result = 0;
  } else {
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
  if (at_end || c == '&' || c == ';') return result;
  return text_fsm_output_input_code(d, c);
}

int text_fsm_finish_and_start_entity(svgml_text_decoder* d, uint8_t c) {
  int result = text_fsm_finish_entity(d, c);
  if (result != 0) return result;
  d->entity_base = kNamedBase;
  d->entity_value = 0;
  d->entity_start = static_cast<uint16_t>(d->position);
  return 0;
}

int text_fsm_start_elem(svgml_text_decoder* d, uint8_t c) {
  // Inline tags are read only in the text of text elements.
  d->mark = static_cast<uint16_t>(d->position);
  return text_fsm_output_input_code(d, c);
}

int parse_xml_text(svgml* view, uint32_t element, uint32_t attribute, char* output, int capacity, const char* input,
                   int length) {
  (void)attribute;
  if (element != 0) {
    // The text of text elements is decoded by the text element reader.
    SVGML_FAIL(kPruliNotSupported);
    return -1;
  }
  if (output == nullptr || capacity < 1 || capacity >= kSvgmlTextMaxLength || input == nullptr || length < 0 ||
      length >= kSvgmlTextMaxLength) {
    SVGML_FAIL(kPruliInvalid);
    return -1;
  }
  svgml_text_decoder d;
  memset(&d, 0, sizeof(d));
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
  for (; d.position < length && code == 0; d.position++) {
    uint8_t c = static_cast<uint8_t>(input[d.position]);
    if (c == 0) {
      code = kPruliInvalid;
      break;
    }
    const svgml_text_fsm_entry* entry = d.states[d.depth];
    while (!entry->test(c)) entry++;
    d.states[d.depth] = entry->next;
    if (entry->action != nullptr) code = entry->action(&d, c);
    while (d.depth > 0 && d.states[d.depth] == text_pop_fsm) d.depth--;
  }
  if (code == 0 && d.entity_start != kNoEntity) {
    d.position = static_cast<int16_t>(length);
    code = text_fsm_finish_entity(&d, ';');
  }
  output[d.output_length] = '\0';
  if (code != 0) {
    Log(view, code, code == kPruliInvalid ? "Bad input encoding, string truncated to" : "Not enough space, string truncated to",
        output, 0);
  }
  return d.output_length;
}

int parse_svgml_string(svgml* view, char* output, int capacity, const char* input, int length) {
  if (capacity < 0 || length < 0) {
    SVGML_FAIL(kPruliInvalid);
    return -1;
  }
  return parse_xml_text(view, 0, 0, output, capacity, input, length);
}

const char* get_entity_name(uint32_t code_point, const char* default_name) {
  for (const Entity& entity : kEntities) {
    if (entity.code_point == code_point) return entity.name;
  }
  return default_name;
}

int is_keyword(const char* keyword, const char* text, int length) {
  if (keyword == nullptr || text == nullptr || length < 0) return 0;
  return strncmp(keyword, text, static_cast<size_t>(length)) == 0 && keyword[length] == '\0' &&
         memchr(text, '\0', static_cast<size_t>(length)) == nullptr;
}

void trim_whitespace(const char** text, int* length) {
  if (text == nullptr || *text == nullptr || length == nullptr) return;
  while (*length > 0 && is_space(static_cast<uint8_t>(**text))) {
    (*text)++;
    (*length)--;
  }
  while (*length > 0 && is_space(static_cast<uint8_t>((*text)[*length - 1]))) (*length)--;
}

int verify_text_length_and_encoding(svgml* view, char* text, int* length, int capacity, int overflow,
                                    uint16_t id_name) {
  if (text == nullptr || length == nullptr || capacity < 1) return SVGML_FAIL(kPruliInvalid);
  int original = *length < 0 ? 0 : *length;
  int limit = original < capacity - 1 ? original : capacity - 1;
  int cut = limit;
  bool bad = false;
  if (cut > 0 && static_cast<uint8_t>(text[cut - 1]) >= 0x80) {
    int at = cut - 1;
    while (at > 0 && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) at--;
    uint8_t lead = static_cast<uint8_t>(text[at]);
    int n = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (n == 0) {
      cut = at;
      bad = true;
    } else if (at + n > limit) {
      cut = at;
    }
  }
  for (int i = cut; i < limit; i++) text[i] = '\0';
  if (cut < capacity) text[cut] = '\0';
  *length = cut;
  if (cut == original) return 0;
  if (bad) {
    Log(view, kPruliInvalid, "Bad input encoding, string truncated to", text, id_name);
    return kPruliInvalid;
  }
  if (overflow != 81 /* "ignore" */) Log(view, kResultSpace, "Not enough space, string truncated to", text, id_name);
  return kResultSpace;
}

}  // extern "C"
