#pragma once

// The script parser: turns the tokens of a source text into a syntax tree
// (tvs_ast.h) with operator precedence, template literals, arrow functions,
// optional chaining and the statements that function bodies hold. Names and
// strings are interned in a view's name buffer, so tokens and nodes carry
// 16-bit name numbers. Errors are counted and reported with the source line;
// parsing goes on after them and the caller decides. Nesting of
// expressions is limited (kTvsMaxNesting): deeper input fails with
// "Cannot parse expression (max. recursion limit exceeded)".
//
// Single-threaded: a parser belongs to one view on its context's thread.

#include <stdint.h>

#include "compiler/tvs_ast.h"
#include "compiler/tvs_tokenizer.h"
#include "glue/glue_types.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kTvsNodeBlockSize = 128,
  kTvsMaxNesting = 127,
  kTvsPool = 13,  // allocation label of the script compiler
};

typedef struct tvs_position {
  int32_t column;
  int32_t line;
  int32_t offset;
} tvs_position;

typedef struct tvs_node_pool {
  uint8_t** blocks;
  uint32_t count;
  uint32_t capacity;
  uint32_t used;       // bytes used in the last block
  uint32_t last_node;  // offset of the node placed last in the last block
} tvs_node_pool;

typedef struct tvs_parser {
  gluecontext* allocator;
  tvs_node_pool pool;
  tvs_ast_node* root;  // a List of the parsed expressions' Function nodes
  const char* path;    // for messages; none for text parsers
  svgml_name_buffer* names;
  tvs_tokenizer tokenizer;
  tvs_position trace;
  tvs_position furthest;
  uint8_t raw_template;
  uint8_t in_class;
  uint8_t pending_static;
  uint8_t intern_strings;
  uint16_t function_counter;
  uint32_t syntax_errors;
  uint32_t last_reported_line;  // plus one; 0 before the first report
  uint32_t depth;
  int32_t error;  // the last internal failure (12 memory, 22)
} tvs_parser;

int tvs_create_parser(gluecontext* allocator, tvs_parser** out_parser);
// A parser over the text (which must outlive it); 22 for a missing or empty
// text, 12 when memory runs out.
int tvs_create_text_parser(gluecontext* allocator, tvs_parser** out_parser, const char* text, int length);
int tvs_delete_parser(tvs_parser* parser);
// Points the tokenizer at a new text and reads its first token.
int tvs_parser_set_source(tvs_parser* parser, const char* text, int length);

// One expression wrapped in a Return inside a Function node without name,
// appended to the root list; none at the end of input or after errors.
tvs_ast_node* tvs_parse_tvxpression(tvs_parser* parser);
tvs_ast_node* tvs_parse_program(tvs_parser* parser);
tvs_ast_node* tvs_parse_statement(tvs_parser* parser);
tvs_ast_node* tvs_parse_expression(tvs_parser* parser);

// Token layer: the next token (identifiers, strings and comments resolved)
// into the parser's current token.
int tvs_parse_next_token(tvs_parser* parser);
const char* tvs_get_name(tvs_parser* parser, uint16_t name);
const char* tvs_get_name_or(tvs_parser* parser, uint16_t name, const char* fallback);

// Nodes.
tvs_ast_node* tvs_create_ast_node(tvs_parser* parser, uint32_t kind, uint32_t size);
int tvs_append_ast_list_node(tvs_parser* parser, tvs_ast_node** list, tvs_ast_node* element);
int tvs_discard_ast_node(tvs_parser* parser, tvs_ast_node* node);
tvs_ast_node* tvs_make_identifier_from_string(tvs_parser* parser, const char* text, int length);
int tvs_is_valid_parameter_list(tvs_parser* parser, tvs_ast_node* list, int minimum, int maximum);

// Errors: counts one and prints at most one report per line.
void tvs_print_syntax_error(tvs_parser* parser, const char* format, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif
