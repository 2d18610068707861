/*
 * Splits script text into tokens by trying a number, then the operator table, then the keyword
 * table at the current position. Names are not recognised here: they come out as TVS_TOKEN_NONE
 * with the position left on their first byte, and the caller takes over. The state is a cursor
 * over borrowed text, and position, remaining and offset move together in tvs_tokenizer_eat_n.
 * tvs_tokenizer_next skips whitespace and eats the token it finds, while do_tvs_tokenizer_next
 * leaves a found token for the caller to eat.
 */
#include "compiler/tvs_tokenizer.h"

#include <stdlib.h>

#include "glue/glue_types.h"
#include "libc/pruli_string.h"
#include "log/log.h"

namespace {

struct OperatorRow {
  const char* text;
  int kind;
  const char* unless;  // bytes that must not follow; none for nullptr
};

// Tried in this order; the first row that matches wins.
constexpr OperatorRow kOperators[] = {
    {"==", 9, "="},
    {"===", 10, nullptr},
    {"!=", 11, "="},
    {"!==", 12, nullptr},
    {">", 13, "=>"},
    {"&gt;", 13, nullptr},
    {">=", 14, "="},
    {"<", 15, "=<"},
    {"<=", 16, "="},
    {"&lt;", 15, nullptr},
    {"++", 17, nullptr},
    {"+", 18, "+="},
    {"--", 19, nullptr},
    {"-", 20, "-="},
    {"**", 21, "="},
    {"*", 22, "*/="},
    {"/", 23, "*/="},
    {"%", 24, "="},
    // The quote escapes come before "&", which would otherwise take their
    // first byte.
    {"&apos;", 63, nullptr},
    {"&quot;", 64, nullptr},
    {"&", 25, "&"},
    {"|", 26, "|"},
    {"^", 27, nullptr},
    {"~", 28, nullptr},
    {"<<", 29, "="},
    {"<<=", 44, nullptr},
    {">>", 30, ">="},
    {">>=", 45, nullptr},
    {">>>", 31, "="},
    {">>>=", 46, nullptr},
    {"?"
     "?=",
     47, nullptr},
    {"&&", 32, nullptr},
    {"||", 33, nullptr},
    {"!", 34, nullptr},
    {"?"
     "?",
     35, nullptr},
    {";", 72, nullptr},
    {",", 73, nullptr},
    {"=", 37, "=>"},
    {"+=", 38, nullptr},
    {"-=", 39, nullptr},
    {"*=", 40, nullptr},
    {"**=", 41, nullptr},
    {"/=", 42, nullptr},
    {"%=", 43, nullptr},
    {"?", 48, "?."},
    {"(", 49, nullptr},
    {")", 50, nullptr},
    {"{", 51, nullptr},
    {"}", 52, nullptr},
    {"/*", 53, nullptr},
    {"*/", 54, nullptr},
    {"<!--", 55, nullptr},
    {"-->", 56, nullptr},
    {"-->", 56, nullptr},
    {"//", 57, nullptr},
    {"#!", 58, nullptr},
    {"\r", 59, "\n"},
    {"\n", 59, nullptr},
    {"\r\n", 59, nullptr},
    {" ", 60, nullptr},
    {"\t", 60, nullptr},
    {"\\", 61, nullptr},
    {":", 62, nullptr},
    {"'", 63, nullptr},
    {"`", 65, nullptr},
    {"\"", 64, nullptr},
    {".", 66, "."},
    {"?.", 67, "="},
    {"[", 68, nullptr},
    {"]", 69, nullptr},
    {"=>", 70, "=>"},
    {"...", 71, nullptr},
    {"${", 120, nullptr},
};

struct KeywordRow {
  const char* text;
  int kind;
};

// Sorted by text for the binary search.
constexpr KeywordRow kKeywords[] = {
    {"as", 74},      {"await", 78},        {"break", 92},      {"case", 88},       {"catch", 97},      {"class", 110},
    {"const", 106},  {"constructor", 117}, {"continue", 91},   {"debugger", 98},   {"default", 118},   {"delete", 76},
    {"do", 89},      {"else", 87},         {"export", 100},    {"extends", 111},   {"false", 83},      {"finally", 119},
    {"for", 90},     {"from", 113},        {"function", 108},  {"function*", 109}, {"get", 114},       {"if", 86},
    {"import", 101}, {"in", 79},           {"instanceof", 81}, {"let", 104},       {"new", 75},        {"null", 84},
    {"of", 80},      {"return", 93},       {"set", 115},       {"static", 116},    {"switch", 36},     {"this", 85},
    {"throw", 95},   {"true", 82},         {"try", 96},        {"typeof", 77},     {"undefined", 105}, {"var", 102},
    {"void", 103},   {"while", 99},        {"with", 94},       {"yield", 107},
};
constexpr int kKeywordCount = sizeof(kKeywords) / sizeof(kKeywords[0]);
// A new keyword has to change this count as well. The assertion does not check the sort order,
// which the binary search depends on.
static_assert(kKeywordCount == 46, "keyword table");

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// True for bytes that continue a word, so a keyword followed by one of them is not taken as a
// keyword. The hyphen counts, which keeps "for" from matching in "for-each".
bool IsKeywordBoundary(int c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '-'; }

// Past the end this gives 255, which is no digit, letter or operator byte, so lookahead needs no
// bounds check of its own.
uint8_t At(const tvs_tokenizer* state, int index) { return tvs_tokenizer_peek_at(state, index); }

// Only describes the token; the position does not move.
void SetToken(tvs_tokenizer* state, int kind, uint32_t value, int length) {
  state->kind = kind;
  state->value = value;
  state->length = length;
}

bool MatchAt(const tvs_tokenizer* state, const char* text, int length) {
  // The length is tested first so that the comparison stays inside the input.
  if (length > state->remaining) return false;
  return pruli_memcmp(state->position, text, length) == 0;
}

// Collects a number at the position and eats it. Returns true when the
// bytes form a number token; false with nothing eaten when no number starts
// here; with *consumed set when the bytes were eaten but form no number.
bool TokenizeNumber(tvs_tokenizer* state, bool* consumed) {
  *consumed = false;
  int first = At(state, 0);
  // A dot starts a number only when a digit follows, so ".5" is a number and "a.b" keeps its dot
  // operator. A leading minus is not part of the number either.
  if (!IsDigit(first) && !(first == '.' && IsDigit(At(state, 1)))) return false;
  // Holds 63 characters and the terminator. A longer number is still consumed to its end and then
  // refused, so its tail is not read as a second number.
  char text[64];
  int length = 0;
  bool hex = false, dot = false, exponent = false, too_long = false;
  for (;;) {
    int c = At(state, length);
    if (length >= state->remaining) break;
    bool take = false;
    // The flags decide which bytes may still follow. In "0x1E" the "E" is a hex digit, while in
    // "1.5e-3" it opens the exponent and allows the minus straight after it. A second dot ends the
    // number, so "1.2.3" gives 1.2 and then .3.
    if (hex ? IsHexDigit(c) : IsDigit(c)) {
      take = true;
    } else if (c == '.' && !dot && !hex && !exponent) {
      take = dot = true;
    } else if ((c == 'x' || c == 'X') && length == 1 && At(state, 0) == '0') {
      take = hex = true;
    } else if ((c == 'e' || c == 'E') && !hex) {
      take = exponent = true;
    } else if (c == '-' && length > 0 && (At(state, length - 1) == 'e' || At(state, length - 1) == 'E') && !hex) {
      take = true;
    }
    if (!take) break;
    if (length < static_cast<int>(sizeof(text)) - 1) {
      text[length] = static_cast<char>(c);
    } else {
      too_long = true;
    }
    length++;
  }
  text[length < static_cast<int>(sizeof(text)) ? length : static_cast<int>(sizeof(text)) - 1] = '\0';
  // The bytes are eaten before the value is checked, so consumed tells the caller that the
  // position has moved even when false is returned.
  tvs_tokenizer_eat_n(state, length);
  *consumed = true;
  if (too_long) return false;
  if (dot || exponent) {
    float value = strtof(text, nullptr);
    uint32_t bits;
    // The token carries the bit pattern of the float, not a converted integer: 1.5 becomes
    // 0x3FC00000. Readers of value must look at the kind first.
    pruli_memcpy(&bits, &value, 4);
    SetToken(state, TVS_TOKEN_FLOAT, bits, length);
    return true;
  }
  if (hex) {
    // Refuses "0x" without digits and anything over eight digits, so the value fits in 32 bits.
    if (length <= 2 || length > 10) return false;
    uint32_t value = 0;
    for (int i = 2; i < length; ++i) {
      int c = text[i];
      // Setting bit 0x20 turns an upper-case letter into lower case. For "0x1F" the digits are 1
      // and 15, giving 1 * 16 + 15 = 31.
      int digit = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    SetToken(state, TVS_TOKEN_UNSIGNED, value, length);
    return true;
  }
  uint64_t value = 0;
  for (int i = 0; i < length; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    // 4294967295 passes and 4294967296 is refused. Testing after each digit keeps the value below
    // 2^32 before the next multiplication, so the 64-bit sum cannot overflow on a long number.
    if (value > 0xFFFFFFFFull) return false;
  }
  SetToken(state, TVS_TOKEN_UNSIGNED, static_cast<uint32_t>(value), length);
  return true;
}

// For ">>=" the ">" row refuses the second ">", ">=" does not match, ">>" refuses the "=", and the
// ">>=" row gives kind 45.
bool TokenizeOperator(tvs_tokenizer* state) {
  for (const OperatorRow& row : kOperators) {
    int length = pruli_strlen(row.text);
    if (!MatchAt(state, row.text, length)) continue;
    if (row.unless != nullptr && length < state->remaining) {
      int next = At(state, length);
      // A zero byte is tested separately because a strchr search for 0 finds the terminator of the
      // list, which would refuse the operator.
      if (next != 0 && pruli_strchr(row.unless, next) != nullptr) continue;
    }
    SetToken(state, row.kind, 0, length);
    return true;
  }
  return false;
}

// Compares the input with the keyword over the keyword's length.
int CompareKeyword(const tvs_tokenizer* state, const char* keyword, int length) {
  for (int i = 0; i < length; ++i) {
    // Input that has ended counts as 0 and sorts before every keyword byte, so "i" at the end of
    // the text is less than "if".
    int input = i < state->remaining ? static_cast<uint8_t>(state->position[i]) : 0;
    int expected = static_cast<uint8_t>(keyword[i]);
    if (input != expected) return input < expected ? -1 : 1;
  }
  return 0;
}

// Each probe compares only as many bytes as the keyword has, so equality means that the input
// starts with the keyword, not that the word ends there. In "form" the search reaches "for", sees
// that "m" continues the word, and finds nothing further to the right.
bool TokenizeKeyword(tvs_tokenizer* state) {
  int low = 0, high = kKeywordCount;
  while (low < high) {
    int middle = (low + high) / 2;
    const KeywordRow& row = kKeywords[middle];
    int length = pruli_strlen(row.text);
    int order = CompareKeyword(state, row.text, length);
    if (order == 0) {
      if (length < state->remaining && IsKeywordBoundary(At(state, length))) {
        // A keyword that extends this one sorts after it, so the left half can be dropped.
        low = middle + 1;  // a longer word: keep looking to the right
        continue;
      }
      SetToken(state, row.kind, 0, length);
      return true;
    }
    if (order > 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return false;
}

}  // namespace

extern "C" {

// Digits are included, so this tests bytes inside a name and does not tell whether a name may
// start with the byte.
int tvs_is_identifier_char(int c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '$'; }

// The zero byte counts as whitespace, so a loop that skips whitespace must test for the end of the
// text first, as tvs_tokenizer_next does.
int tvs_is_whitespace(int c) { return (c >= 9 && c <= 13) || c == ' ' || c == 0; }

// Keeps the pointer without copying, so the text must outlive the state. Line, column and offset
// start at 0, and no token is read yet.
int set_tvs_tokenizer_source_string(tvs_tokenizer* state, const char* text, int length) {
  if (state == nullptr || text == nullptr || length <= 0) return PRULI_REPORT(kPruliInvalid);
  pruli_memset(state, 0, sizeof(*state));
  state->position = state->source = text;
  state->remaining = state->total = length;
  state->kind = TVS_TOKEN_NONE;
  return 0;
}

// Returns 255 outside the remaining input, before the position as well as past the end. A zero
// byte within the input is returned as 0.
uint8_t tvs_tokenizer_peek_at(const tvs_tokenizer* state, int index) {
  if (state == nullptr || index < 0 || index >= state->remaining) return 255;
  return static_cast<uint8_t>(state->position[index]);
}

int tvs_tokenizer_eat_n(tvs_tokenizer* state, int count) {
  if (state == nullptr || count < 0) return PRULI_REPORT(kPruliInvalid);
  // A count past the end is cut to what remains and is not an error.
  if (count > state->remaining) count = state->remaining;
  for (int i = 0; i < count; ++i) {
    char c = state->position[i];
    // Only "\n" starts a line; the "\r" of a "\r\n" pair counts as a column that is then reset. A
    // tab adds a flat 4 columns and does not align to a tab stop.
    if (c == '\n') {
      state->line++;
      state->column = 0;
    } else {
      state->column += c == '\t' ? 4 : 1;
    }
  }
  // These three change together so that offset stays the distance from source and remaining the
  // rest of total, the relation that restoring a position rebuilds.
  state->position += count;
  state->remaining -= count;
  state->offset += count;
  return 0;
}

// Meant to follow do_tvs_tokenizer_next. After tvs_tokenizer_next the length is still set although
// the token is already eaten, so a call here would skip that many bytes of what follows.
int tvs_tokenizer_eat_token(tvs_tokenizer* state) {
  if (state == nullptr) return PRULI_REPORT(kPruliInvalid);
  return tvs_tokenizer_eat_n(state, state->length);
}

// Whitespace is not skipped, so a space comes back as kind 60 and a line end as kind 59.
int do_tvs_tokenizer_next(tvs_tokenizer* state) {
  if (state == nullptr) return PRULI_REPORT(kPruliInvalid);
  SetToken(state, TVS_TOKEN_NONE, 0, 0);
  if (state->remaining <= 0 || state->position[0] == '\0') {
    SetToken(state, TVS_TOKEN_EOF, 0, 0);
    return TVS_TOKEN_EOF;
  }
  bool consumed = false;
  if (TokenizeNumber(state, &consumed)) {
    // A number is eaten while it is collected: step back so that the
    // caller decides.
    state->position -= state->length;
    state->remaining += state->length;
    state->offset -= state->length;
    state->column -= state->length;
    return state->kind;
  }
  if (!consumed && (TokenizeOperator(state) || TokenizeKeyword(state))) return state->kind;
  return state->kind;
}

int tvs_tokenizer_next(tvs_tokenizer* state) {
  if (state == nullptr) return PRULI_REPORT(kPruliInvalid);
  for (;;) {
    // The zero byte ends the text even when remaining says there is more.
    while (state->remaining > 0 && state->position[0] != '\0' && tvs_is_whitespace(state->position[0])) {
      tvs_tokenizer_eat_n(state, 1);
    }
    if (state->remaining <= 0 || state->position[0] == '\0') {
      SetToken(state, TVS_TOKEN_EOF, 0, 0);
      return TVS_TOKEN_EOF;
    }
    bool consumed = false;
    if (TokenizeNumber(state, &consumed)) return state->kind;  // eaten while collected
    // For "99999999999+1" the number is too large but already eaten, so the loop goes on and
    // returns "+".
    if (consumed) continue;                                    // no number: the bytes after it are tried
    if (TokenizeOperator(state) || TokenizeKeyword(state)) {
      tvs_tokenizer_eat_token(state);
      return state->kind;
    }
    // The byte that nothing matched is not eaten. Calling again without moving the position gives
    // the same result.
    SetToken(state, TVS_TOKEN_NONE, 0, 0);
    return TVS_TOKEN_NONE;
  }
}

int tvs_tokenizer_current_buffer_position(const tvs_tokenizer* state) { return state != nullptr ? state->offset : 0; }

// Takes the three values that tvs_tokenizer_restore_buffer_position needs to go back; a null
// output is skipped.
void tvs_tokenizer_save_buffer_position(const tvs_tokenizer* state, int32_t* column, int32_t* line, int32_t* offset) {
  if (state == nullptr) return;
  if (column != nullptr) *column = state->column;
  if (line != nullptr) *line = state->line;
  if (offset != nullptr) *offset = state->offset;
}

// Moves the cursor only: kind, value and length still describe the last token read, so the caller
// has to read again or restore them. Column and line are stored as given and must come from the
// same save as the offset. An offset equal to total is allowed and means the end of the text.
int tvs_tokenizer_restore_buffer_position(tvs_tokenizer* state, int32_t column, int32_t line, int32_t offset) {
  if (state == nullptr || offset < 0) return PRULI_REPORT(kPruliInvalid);
  if (offset > state->total) return kPruliTooLarge;
  state->column = column;
  state->line = line;
  state->offset = offset;
  state->position = state->source + offset;
  state->remaining = state->total - offset;
  return 0;
}

const char* tvs_tokenizer_source_buffer_at_position(const tvs_tokenizer* state, int32_t offset) {
  // Unlike when restoring, an offset equal to total is refused, because no byte can be read there.
  if (state == nullptr || offset < 0 || offset >= state->total) return nullptr;
  return state->source + offset;
}

int tvs_tokenizer_current_token(const tvs_tokenizer* state) { return state != nullptr ? state->kind : 0; }

const char* tvs_tokenizer_keyword_to_string(int kind) {
  // The table is sorted by text and not by kind, so this lookup scans it.
  for (const KeywordRow& row : kKeywords) {
    if (row.kind == kind) return row.text;
  }
  return nullptr;
}

const char* tvs_tokenizer_operator_to_string(int kind) {
  // Several rows can share a kind and the first one wins, so the row order also decides the text
  // shown: kind 63 gives "&apos;" rather than the plain quote.
  for (const OperatorRow& row : kOperators) {
    if (row.kind == kind) return row.text;
  }
  return nullptr;
}

// Does not return null, so the result can go straight into a format or a std::string. Kinds
// without a fixed spelling are named here; the others come from the two tables, which have no kind
// in common.
const char* tvs_tokenizer_to_string(int kind) {
  switch (kind) {
    case TVS_TOKEN_NONE:
      return "NONE";
    case TVS_TOKEN_EOF:
      return "EOF";
    case TVS_TOKEN_IDENTIFIER:
      return "identifier";
    case TVS_TOKEN_PRIVATE_IDENTIFIER:
      return "private_identifier";
    case TVS_TOKEN_STRING:
    case TVS_TOKEN_INLINE_STRING:
      return "string";
    case TVS_TOKEN_UNSIGNED:
      return "unsigned_number";
    case TVS_TOKEN_SIGNED:
      return "signed_number";
    case TVS_TOKEN_FLOAT:
      return "float_number";
    default:
      break;
  }
  const char* text = tvs_tokenizer_keyword_to_string(kind);
  if (text == nullptr) text = tvs_tokenizer_operator_to_string(kind);
  return text != nullptr ? text : "UNKNOWN TOKEN";
}

// Tests the token already read. On a mismatch nothing moves, so a caller can try one kind after
// another with report off. With advance set the following token is read by tvs_tokenizer_next, and
// the result is 1 whatever that token is.
int tvs_tokenizer_expect(tvs_tokenizer* state, int kind, int report, int advance) {
  if (state == nullptr) return 0;
  if (state->kind != kind) {
    if (report) {
      console_printf("Expected \"%s\" instead got \"%s\"\n", tvs_tokenizer_to_string(kind),
                     tvs_tokenizer_to_string(state->kind));
    }
    return 0;
  }
  if (advance) tvs_tokenizer_next(state);
  return 1;
}

}  // extern "C"
