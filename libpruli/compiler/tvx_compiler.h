#pragma once

// The expression compiler: formulas of attribute expressions (one
// expression of the script grammar over literals, arithmetic, comparison,
// logic, the conditional operator and calls of built-in functions) become
// bytecode in two phases. While a document is read every formula is parsed
// into one tree the view shares (tvs_parse_compile_tvx), and gets its
// function numbers at once: the next number for its main function and, when
// it reads trove values or time properties, the one after for its
// activation function. At the end of the document tvs_finish_tvx compiles
// the tree into the view's one block. A formula set at run time is parsed
// alone and finished into its own block in the view data heap.
//
// Update modes: 0 no dependency, bit 0 (1) time properties, bit 1 (2)
// trove values; the interval is the shortest period of the time properties
// read (ms, 0 for none).
//
// Runs on the view's context thread; the shared parser in the view record
// has no other protection.

#include <stdint.h>

#include "compiler/tvs_parser.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Where the string literals of a formula go (the text of text elements is
// prepared for shaping): callback(user, element, text) returns 0 or a code.
typedef struct tvx_string_literal_context {
  void* user;
  uint32_t element;
  int (*callback)(void* user, uint32_t element, const char* text);
} tvx_string_literal_context;

// Parses one formula into the view's shared tree. Both numbers are 0x8000
// until given; 0 with both still 0x8000 when the text holds no expression;
// 22 after a syntax error, which discards every formula parsed so far for
// the view.
int tvs_parse_compile_tvx(svgml* view, const char* text, int length, uint16_t* out_main, uint16_t* out_activation,
                          uint16_t* out_mode, uint32_t* out_interval, const tvx_string_literal_context* literals);
// Compiles the shared tree into the view's block (into the view data heap
// with the handle through out_handle, else as the view's shared block) and
// discards the parser. 0 when the view has no pending formulas; a write
// failure leaves the view without a block and still answers 0.
int tvs_finish_tvx(svgml* view, uint32_t* out_handle);
// Discards the view's pending formulas.
void tvs_discard_tvx(svgml* view);

#ifdef __cplusplus
}  // extern "C"

namespace tvx {

struct UpdateInterval {
  uint16_t mode = 0;
  uint32_t interval = 0;
};
UpdateInterval AnalyzeExpressionUpdateInterval(tvs_ast_node* tree, tvs_parser* parser);
int ProcessStringLiterals(tvs_ast_node* tree, tvs_parser* parser, const tvx_string_literal_context* literals);

}  // namespace tvx

#endif
