#pragma once

// The script tokenizer's character layer: numbers, operators and keywords
// at the current position of a source text, with the line and column of the
// position for messages. Markup escapes ("&gt;", "&lt;", "&apos;",
// "&quot;") count as the characters they stand for, since formulas live in
// attribute values. Identifiers, strings and comments are the token layer's
// (tvs_parse_next_token in tvs_parser.h).
//
// Single-threaded: a tokenizer belongs to one parser.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Token kinds. 9-73 are the operator rows, 36 and 74-119 keywords.
enum {
  TVS_TOKEN_NONE = 0,
  TVS_TOKEN_EOF = 1,
  TVS_TOKEN_IDENTIFIER = 2,
  TVS_TOKEN_PRIVATE_IDENTIFIER = 3,
  TVS_TOKEN_STRING = 4,
  TVS_TOKEN_INLINE_STRING = 5,
  TVS_TOKEN_UNSIGNED = 6,
  TVS_TOKEN_SIGNED = 7,
  TVS_TOKEN_FLOAT = 8,
  TVS_TOKEN_EQ = 9,
  TVS_TOKEN_STRICT_EQ = 10,
  TVS_TOKEN_NE = 11,
  TVS_TOKEN_STRICT_NE = 12,
  TVS_TOKEN_GT = 13,
  TVS_TOKEN_GE = 14,
  TVS_TOKEN_LT = 15,
  TVS_TOKEN_LE = 16,
  TVS_TOKEN_INC = 17,
  TVS_TOKEN_PLUS = 18,
  TVS_TOKEN_DEC = 19,
  TVS_TOKEN_MINUS = 20,
  TVS_TOKEN_POW = 21,
  TVS_TOKEN_STAR = 22,
  TVS_TOKEN_SLASH = 23,
  TVS_TOKEN_PERCENT = 24,
  TVS_TOKEN_AMP = 25,
  TVS_TOKEN_BAR = 26,
  TVS_TOKEN_CARET = 27,
  TVS_TOKEN_TILDE = 28,
  TVS_TOKEN_SHL = 29,
  TVS_TOKEN_SHR = 30,
  TVS_TOKEN_USHR = 31,
  TVS_TOKEN_AND = 32,
  TVS_TOKEN_OR = 33,
  TVS_TOKEN_NOT = 34,
  TVS_TOKEN_NULLISH = 35,
  TVS_TOKEN_SWITCH = 36,
  TVS_TOKEN_ASSIGN = 37,
  TVS_TOKEN_ADD_ASSIGN = 38,
  TVS_TOKEN_SUB_ASSIGN = 39,
  TVS_TOKEN_MUL_ASSIGN = 40,
  TVS_TOKEN_POW_ASSIGN = 41,
  TVS_TOKEN_DIV_ASSIGN = 42,
  TVS_TOKEN_MOD_ASSIGN = 43,
  TVS_TOKEN_SHL_ASSIGN = 44,
  TVS_TOKEN_SHR_ASSIGN = 45,
  TVS_TOKEN_USHR_ASSIGN = 46,
  TVS_TOKEN_NULLISH_ASSIGN = 47,
  TVS_TOKEN_QUESTION = 48,
  TVS_TOKEN_LPAREN = 49,
  TVS_TOKEN_RPAREN = 50,
  TVS_TOKEN_LBRACE = 51,
  TVS_TOKEN_RBRACE = 52,
  TVS_TOKEN_BLOCK_COMMENT = 53,
  TVS_TOKEN_BLOCK_COMMENT_END = 54,
  TVS_TOKEN_HTML_COMMENT = 55,
  TVS_TOKEN_HTML_COMMENT_END = 56,
  TVS_TOKEN_LINE_COMMENT = 57,
  TVS_TOKEN_HASHBANG = 58,
  TVS_TOKEN_NEWLINE = 59,
  TVS_TOKEN_SPACE = 60,
  TVS_TOKEN_BACKSLASH = 61,
  TVS_TOKEN_COLON = 62,
  TVS_TOKEN_SINGLE_QUOTE = 63,
  TVS_TOKEN_DOUBLE_QUOTE = 64,
  TVS_TOKEN_BACKQUOTE = 65,
  TVS_TOKEN_DOT = 66,
  TVS_TOKEN_OPTIONAL_DOT = 67,
  TVS_TOKEN_LBRACKET = 68,
  TVS_TOKEN_RBRACKET = 69,
  TVS_TOKEN_ARROW = 70,
  TVS_TOKEN_ELLIPSIS = 71,
  TVS_TOKEN_SEMICOLON = 72,
  TVS_TOKEN_COMMA = 73,
  TVS_TOKEN_AS = 74,
  TVS_TOKEN_NEW = 75,
  TVS_TOKEN_DELETE = 76,
  TVS_TOKEN_TYPEOF = 77,
  TVS_TOKEN_AWAIT = 78,
  TVS_TOKEN_IN = 79,
  TVS_TOKEN_OF = 80,
  TVS_TOKEN_INSTANCEOF = 81,
  TVS_TOKEN_TRUE = 82,
  TVS_TOKEN_FALSE = 83,
  TVS_TOKEN_NULL = 84,
  TVS_TOKEN_THIS = 85,
  TVS_TOKEN_IF = 86,
  TVS_TOKEN_ELSE = 87,
  TVS_TOKEN_CASE = 88,
  TVS_TOKEN_DO = 89,
  TVS_TOKEN_FOR = 90,
  TVS_TOKEN_CONTINUE = 91,
  TVS_TOKEN_BREAK = 92,
  TVS_TOKEN_RETURN = 93,
  TVS_TOKEN_WITH = 94,
  TVS_TOKEN_THROW = 95,
  TVS_TOKEN_TRY = 96,
  TVS_TOKEN_CATCH = 97,
  TVS_TOKEN_DEBUGGER = 98,
  TVS_TOKEN_WHILE = 99,
  TVS_TOKEN_EXPORT = 100,
  TVS_TOKEN_IMPORT = 101,
  TVS_TOKEN_VAR = 102,
  TVS_TOKEN_VOID = 103,
  TVS_TOKEN_LET = 104,
  TVS_TOKEN_UNDEFINED = 105,
  TVS_TOKEN_CONST = 106,
  TVS_TOKEN_YIELD = 107,
  TVS_TOKEN_FUNCTION = 108,
  TVS_TOKEN_FUNCTION_STAR = 109,
  TVS_TOKEN_CLASS = 110,
  TVS_TOKEN_EXTENDS = 111,
  TVS_TOKEN_FROM = 113,
  TVS_TOKEN_GET = 114,
  TVS_TOKEN_SET = 115,
  TVS_TOKEN_STATIC = 116,
  TVS_TOKEN_CONSTRUCTOR = 117,
  TVS_TOKEN_DEFAULT = 118,
  TVS_TOKEN_FINALLY = 119,
  TVS_TOKEN_TEMPLATE_OPEN = 120,  // "${"
};

typedef struct tvs_tokenizer {
  const char* position;
  const char* source;
  int32_t remaining;
  int32_t total;  // includes the terminating NUL the callers pass
  int32_t kind;
  uint32_t value;
  int32_t length;
  int32_t column;  // a tab counts 4
  int32_t line;    // from 0
  int32_t offset;  // of the position from the source start
} tvs_tokenizer;

// 22 for no state, no text or a length of 0 or less.
int set_tvs_tokenizer_source_string(tvs_tokenizer* state, const char* text, int length);
// Skips whitespace, then the first of number, operator and keyword at the
// position, eaten. NONE (length 0, nothing eaten) when none matches; EOF at
// the end or at a NUL byte.
int tvs_tokenizer_next(tvs_tokenizer* state);
// The same without skipping whitespace and without eating.
int do_tvs_tokenizer_next(tvs_tokenizer* state);
int tvs_tokenizer_eat_n(tvs_tokenizer* state, int count);
int tvs_tokenizer_eat_token(tvs_tokenizer* state);
// The byte at that distance from the position; 255 beyond the end.
uint8_t tvs_tokenizer_peek_at(const tvs_tokenizer* state, int index);
int tvs_tokenizer_current_buffer_position(const tvs_tokenizer* state);
void tvs_tokenizer_save_buffer_position(const tvs_tokenizer* state, int32_t* column, int32_t* line, int32_t* offset);
// 75 when the offset lies beyond the text.
int tvs_tokenizer_restore_buffer_position(tvs_tokenizer* state, int32_t column, int32_t line, int32_t offset);
const char* tvs_tokenizer_source_buffer_at_position(const tvs_tokenizer* state, int32_t offset);
int tvs_tokenizer_current_token(const tvs_tokenizer* state);
// The token kind's name for messages.
const char* tvs_tokenizer_to_string(int kind);
const char* tvs_tokenizer_keyword_to_string(int kind);
const char* tvs_tokenizer_operator_to_string(int kind);
// False (with "Expected ..." on the console when asked) when the current
// kind differs; else advances when asked.
int tvs_tokenizer_expect(tvs_tokenizer* state, int kind, int report, int advance);

// Character classes.
int tvs_is_identifier_char(int c);
int tvs_is_whitespace(int c);

#ifdef __cplusplus
}
#endif
