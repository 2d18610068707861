#pragma once

// The script emitter: walks a syntax tree with a table of node handlers and
// builds compiled functions (instructions, constants, child functions), and
// the bytecode writer that lays a tree of compiled functions out as one
// block, the format the evaluator reads on both processors:
//
//   header (40 bytes, little-endian words)
//     0 instruction count   4 constant count   8 function count
//    12 names size (0)     16 instruction offset  20 constant offset
//    24 function offset    28 names offset (0)    32 tag 0x10000028  36 0
//   function records (28 bytes): instruction count, first instruction,
//     constant count, first constant, child count, first child (child j is
//     record first child + 1 + j), parameter count (16), name (16)
//   instructions (32-bit: opcode in bits 31-24, immediate in 23-0)
//   constants (8 bytes: kind byte, three zero bytes, 32-bit value)
//
// Functions are listed as the root, then all of its children, then for each
// child in order its own children the same way; their instructions and
// constants follow in that order. Every written instruction is checked
// against the expression instruction set.
//
// Single-threaded, on the view's context thread.

#include <stdint.h>

#include "compiler/tvs_ast.h"
#include "compiler/tvs_parser.h"
#include "glue/glue_types.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kTvsBytecodeHeaderSize = 40,
  kTvsFunctionRecordSize = 28,
  kTvsInstructionSize = 4,
  kTvsConstantSize = 8,
  kTvsBytecodeTag = 0x10000028,
  kTvsImmediateLimit = 1 << 24,
  kTvsBufferStep = 1024,
  kTvsMaxCompileDepth = 127,
  // A block in the view data heap, header included.
  kTvsViewDataBlockLimit = 65534,
};

// Header field offsets.
enum {
  kTvsHeaderInstructionCount = 0,
  kTvsHeaderConstantCount = 4,
  kTvsHeaderFunctionCount = 8,
  kTvsHeaderNamesSize = 12,
  kTvsHeaderInstructionOffset = 16,
  kTvsHeaderConstantOffset = 20,
  kTvsHeaderFunctionOffset = 24,
  kTvsHeaderNamesOffset = 28,
  kTvsHeaderTag = 32,
};

// Function record field offsets.
enum {
  kTvsFunctionInstructionCount = 0,
  kTvsFunctionFirstInstruction = 4,
  kTvsFunctionConstantCount = 8,
  kTvsFunctionFirstConstant = 12,
  kTvsFunctionChildCount = 16,
  kTvsFunctionFirstChild = 20,
  kTvsFunctionParameterCount = 24,
  kTvsFunctionName = 26,
};

// Opcodes the emitter produces (the expression set is in tvx/tvx.h).
enum {
  TVS_OP_NOP = 0,
  TVS_OP_DEBUGGER = 2,
  TVS_OP_ENTER = 3,
  TVS_OP_SCOPE_BEGIN = 4,
  TVS_OP_SCOPE_END = 5,
  TVS_OP_PUSH_NULL = 6,
  TVS_OP_PUSH_UNDEFINED = 7,
  TVS_OP_PUSH_TRUE = 8,
  TVS_OP_PUSH_FALSE = 9,
  TVS_OP_PUSH_THIS = 11,
  TVS_OP_DUPLICATE = 12,
  TVS_OP_RETURN_UNDEFINED = 13,
  TVS_OP_RETURN = 14,
  TVS_OP_BREAK_SWITCH = 15,
  TVS_OP_BREAK_LOOP = 16,
  TVS_OP_BREAK_ITERATION = 17,
  TVS_OP_CONTINUE_LOOP = 18,
  TVS_OP_CONTINUE_ITERATION = 19,
  TVS_OP_JUMP = 20,
  TVS_OP_JUMP_IF_FALSE = 21,
  TVS_OP_POP = 23,
  TVS_OP_DECLARE_CONST = 24,
  TVS_OP_DECLARE = 25,
  TVS_OP_LOAD_ARGUMENT = 27,
  TVS_OP_LOAD_NAME = 29,
  TVS_OP_REFERENCE_NAME = 30,
  TVS_OP_STORE = 31,
  TVS_OP_LOAD_CONSTANT = 32,
  TVS_OP_CLOSURE = 33,
  TVS_OP_CALL = 69,
  TVS_OP_CALL_SUPER = 70,
  TVS_OP_LOAD_PROPERTY = 75,
  TVS_OP_REFERENCE_PROPERTY = 76,
  TVS_OP_REFCOUNT = 85,
  TVS_OP_REGISTER_TROVE_NAME = 87,
};

typedef struct tvs_generic_buffer {
  gluecontext* allocator;
  uint32_t element_size;
  uint32_t count;
  uint32_t capacity;
  uint8_t* data;
} tvs_generic_buffer;

int tvs_generic_buffer_init(tvs_generic_buffer* buffer, gluecontext* allocator, uint32_t element_size);
// Appends one element, growing by kTvsBufferStep elements; 12 without memory.
int tvs_generic_buffer_write(tvs_generic_buffer* buffer, const void* element);
void* tvs_generic_buffer_at(const tvs_generic_buffer* buffer, uint32_t index);
uint32_t tvs_generic_buffer_count(const tvs_generic_buffer* buffer);
void tvs_generic_buffer_free(tvs_generic_buffer* buffer);

typedef struct tvs_constant {
  uint8_t kind;
  uint8_t zero[3];
  uint32_t value;
} tvs_constant;

typedef struct tvs_compiled_function {
  tvs_generic_buffer instructions;  // uint32_t
  tvs_generic_buffer constants;     // tvs_constant
  tvs_generic_buffer children;      // tvs_compiled_function
  uint16_t parameter_count;
  uint16_t name;
} tvs_compiled_function;

typedef struct tvs_compile_context {
  tvs_ast_visitor table;
  void* user;
  tvs_compiled_function* current;
  tvs_compiled_function* constructor;
  gluecontext* allocator;
  svgml_name_buffer* names;
  tvs_parser* parser;
  // Mode switches: load values (1) or references (0) of properties and
  // elements, and of names; inside brackets; outside a class.
  int8_t property_values;
  int8_t name_values;
  int8_t in_bracket;
  int8_t outside_class;
  uint8_t returned;
  uint8_t enclosing;  // 1 loop, 2 for-in or for-of, 3 switch
  uint32_t depth;
} tvs_compile_context;

int tvs_ast_initialize_function(tvs_compiled_function* function, gluecontext* allocator);
void tvs_free_compiled_function(tvs_compiled_function* function);
// The default script handlers (a copy of the table).
void tvs_get_default_emitter(tvs_ast_visitor* out_table);
// Compiles the node into the root function with the table and appends a
// return unless the last statement returned.
int tvs_ast_compile(tvs_compiled_function* root, tvs_ast_node* node, tvs_parser* parser, const tvs_ast_visitor* table,
                    void* user);
int tvs_ast_compile_node(tvs_compile_context* context, tvs_ast_node* node);
// Keep a mode with 2.
int tvs_ast_compile_node_opt(tvs_compile_context* context, tvs_ast_node* node, int property_values, int name_values,
                             int in_bracket, int outside_class);
// The index of the new instruction, or -1 (75 for an immediate of 2^24 or
// more).
int tvs_ast_emit_op(tvs_compile_context* context, uint32_t opcode, uint32_t immediate);
int tvs_ast_emit_function(tvs_compile_context* context, const tvs_compiled_function* function);
int tvs_ast_emit_constant(tvs_compile_context* context, uint8_t kind, uint32_t value);
int tvs_ast_compile_value(tvs_compile_context* context, uint8_t literal_kind, uint32_t value);
int tvs_ast_compile_conditional_expression(tvs_compile_context* context, tvs_ast_node* first, tvs_ast_node* second);
int tvs_ast_patch_immediate(tvs_compile_context* context, int index, uint32_t immediate);
uint32_t tvs_ast_op_offset(const tvs_compile_context* context);
int tvs_ast_do_compile_block_statement(tvs_compile_context* context, tvs_ast_node* node);
const char* tvs_ast_node_id(tvs_compile_context* context, const tvs_ast_node* node);
int tvs_is_ast_node_id(const tvs_ast_node* node);

// Writes the block of the root function: into the view data heap with its
// handle stored through out_handle (at most kTvsViewDataBlockLimit bytes),
// else as the view's shared block. 22 on failure; the view's block is
// unchanged then.
int tvs_write_tvx_bytecode(svgml* view, const tvs_compiled_function* root, uint32_t* out_handle);
// The bytes of the block after its header, for the size checks.
uint32_t tvs_bytecode_body_size(const tvs_compiled_function* root);

#ifdef __cplusplus
}
#endif
