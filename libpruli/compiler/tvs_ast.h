#pragma once

// Syntax tree of the script language: typed nodes placed back to back in
// 128-byte blocks of a node pool (never freed one by one), and the visitor
// that walks them with a table of handlers.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  TVS_NODE_NONE = 0,
  TVS_NODE_LINK = 1,
  TVS_NODE_LIST = 2,
  TVS_NODE_LITERAL = 3,
  TVS_NODE_IDENTIFIER = 4,
  TVS_NODE_BINARY = 5,
  TVS_NODE_PROPERTY_ACCESS = 6,
  TVS_NODE_OPTIONAL_CHAINING = 7,
  TVS_NODE_UNARY = 8,
  TVS_NODE_ARRAY_LITERAL = 9,
  TVS_NODE_CALL = 10,
  TVS_NODE_NEW = 11,
  TVS_NODE_OBJECT_PROPERTY = 12,
  TVS_NODE_OBJECT_LITERAL = 13,
  TVS_NODE_FUNCTION = 14,
  TVS_NODE_ARROW_FUNCTION = 15,
  TVS_NODE_TERNARY = 16,
  TVS_NODE_BRACKET = 17,
  TVS_NODE_IMPORT_SPECIFIER = 18,
  TVS_NODE_COMPOUND = 19,
  TVS_NODE_UPDATE = 20,
  TVS_NODE_CLASS_FIELD = 21,
  TVS_NODE_THIS = 22,
  TVS_NODE_EMPTY = 23,
  TVS_NODE_BLOCK = 24,
  TVS_NODE_IF = 25,
  TVS_NODE_LOOP = 26,
  TVS_NODE_CONTROL = 27,
  TVS_NODE_VARIABLE = 28,
  TVS_NODE_CLASS = 29,
  TVS_NODE_FUNCTION_STATEMENT = 30,
  TVS_NODE_IMPORT = 31,
  TVS_NODE_SWITCH = 32,
  TVS_NODE_TRY = 33,
  TVS_NODE_KIND_COUNT = 34,
};

// Literal kinds (also the kinds of bytecode constants).
enum {
  TVS_LITERAL_UNDEFINED = 0,
  TVS_LITERAL_NULL = 1,
  TVS_LITERAL_STRING = 2,
  TVS_LITERAL_INLINE_STRING = 3,
  TVS_LITERAL_RAW_TEXT = 4,
  TVS_LITERAL_FLOAT = 9,
  TVS_LITERAL_SIGNED = 10,
  TVS_LITERAL_UNSIGNED = 11,
  TVS_LITERAL_BOOL = 12,
};

enum {
  TVS_LOOP_FOR = 0,
  TVS_LOOP_FOR_IN = 1,
  TVS_LOOP_FOR_OF = 2,
  TVS_LOOP_DO_WHILE = 3,
  TVS_LOOP_WHILE = 4,
};

enum {
  TVS_CONTROL_RETURN = 0,
  TVS_CONTROL_THROW = 1,
  TVS_CONTROL_DEBUGGER = 2,
  TVS_CONTROL_BREAK = 3,
  TVS_CONTROL_CONTINUE = 4,
  TVS_CONTROL_DEFAULT = 5,
  TVS_CONTROL_CASE = 6,
  TVS_CONTROL_LABEL = 7,
};

typedef struct tvs_ast_node {
  uint32_t kind;
  uint32_t column;
  uint32_t line;
  uint32_t offset;
} tvs_ast_node;

typedef struct tvs_ast_link {
  tvs_ast_node header;
  tvs_ast_node* element;
  struct tvs_ast_link* next;
} tvs_ast_link;

typedef struct tvs_ast_list {
  tvs_ast_node header;
  tvs_ast_link* first;
  tvs_ast_link* last;
  uint32_t count;
} tvs_ast_list;

typedef struct tvs_ast_literal {
  tvs_ast_node header;
  uint8_t literal_kind;
  uint32_t value;
} tvs_ast_literal;

typedef struct tvs_ast_identifier {
  tvs_ast_node header;
  uint16_t name;
} tvs_ast_identifier;

// Binary, Unary, Update: operands and the operator's token kind.
typedef struct tvs_ast_operator {
  tvs_ast_node header;
  tvs_ast_node* left;  // the operand of a unary or update node
  tvs_ast_node* right;
  uint32_t op;
} tvs_ast_operator;

// PropertyAccess (object, property), Bracket (object, index), Call
// (callee, arguments), New (class, arguments), ArrowFunction (parameters,
// body), ImportSpecifier (local, imported), OptionalChaining (guarded),
// CompoundExpression / ArrayLiteral / ObjectLiteral (list in first).
typedef struct tvs_ast_pair {
  tvs_ast_node header;
  tvs_ast_node* first;
  tvs_ast_node* second;
} tvs_ast_pair;

typedef struct tvs_ast_function {
  tvs_ast_node header;
  tvs_ast_node* parameters;
  tvs_ast_node* body;
  tvs_ast_node* name;
  uint8_t flags[2];
} tvs_ast_function;

// Ternary (condition, first, second), If (condition, statement, else).
typedef struct tvs_ast_triple {
  tvs_ast_node header;
  tvs_ast_node* a;
  tvs_ast_node* b;
  tvs_ast_node* c;
} tvs_ast_triple;

typedef struct tvs_ast_object_property {
  tvs_ast_node header;
  uint32_t property_kind;  // 0 getter, 1 setter, 2 method, 3 value
  tvs_ast_node* key;
  tvs_ast_node* value;
} tvs_ast_object_property;

typedef struct tvs_ast_block {
  tvs_ast_node header;
  tvs_ast_link* first;
  tvs_ast_link* last;
  uint32_t count;
} tvs_ast_block;

typedef struct tvs_ast_loop {
  tvs_ast_node header;
  uint32_t loop_kind;
  tvs_ast_node* initializer;
  tvs_ast_node* condition;  // or the iterated value
  tvs_ast_node* update;
  tvs_ast_node* body;
} tvs_ast_loop;

typedef struct tvs_ast_control {
  tvs_ast_node header;
  uint32_t control_kind;
  tvs_ast_node* label;  // or the clause's statements
  tvs_ast_node* expression;
} tvs_ast_control;

typedef struct tvs_ast_variable {
  tvs_ast_node header;
  uint32_t declaration_kind;  // 0 var, 1 const, 2 let
  tvs_ast_node* initializer;
  tvs_ast_node* name;
} tvs_ast_variable;

// Visitor: one handler per slot; slots 0 and 1 are hooks run before and
// after each node by the compiler.
enum {
  TVS_VISIT_BEFORE = 0,
  TVS_VISIT_AFTER = 1,
  TVS_VISIT_LINK = 2,
  TVS_VISIT_LIST = 3,
  TVS_VISIT_LITERAL = 4,
  TVS_VISIT_ARRAY_LITERAL = 5,
  TVS_VISIT_OBJECT_LITERAL = 6,
  TVS_VISIT_OPTIONAL_CHAINING = 7,
  TVS_VISIT_IDENTIFIER = 8,
  TVS_VISIT_VARIABLE = 9,
  TVS_VISIT_FUNCTION_STATEMENT = 10,
  TVS_VISIT_FUNCTION = 11,
  TVS_VISIT_ARROW_FUNCTION = 12,
  TVS_VISIT_BINARY = 13,
  TVS_VISIT_TERNARY = 14,
  TVS_VISIT_OBJECT_PROPERTY = 15,
  TVS_VISIT_CLASS_FIELD = 16,
  TVS_VISIT_IF = 17,
  TVS_VISIT_CONTROL = 18,
  TVS_VISIT_LOOP = 19,
  TVS_VISIT_BLOCK = 20,
  TVS_VISIT_UNARY = 21,
  TVS_VISIT_UPDATE = 22,
  TVS_VISIT_PROPERTY_ACCESS = 23,
  TVS_VISIT_CALL = 24,
  TVS_VISIT_NEW = 25,
  TVS_VISIT_BRACKET = 26,
  TVS_VISIT_IMPORT = 27,
  TVS_VISIT_SWITCH = 28,
  TVS_VISIT_IMPORT_SPECIFIER = 29,
  TVS_VISIT_COMPOUND = 30,
  TVS_VISIT_TRY = 31,
  TVS_VISIT_CLASS = 32,
  TVS_VISIT_THIS = 33,
  TVS_VISIT_EMPTY = 34,
  TVS_VISIT_SLOTS = 35,
};

typedef int (*tvs_ast_handler)(void* context, tvs_ast_node* node);
typedef struct tvs_ast_visitor {
  tvs_ast_handler slots[TVS_VISIT_SLOTS];
} tvs_ast_visitor;

// Calls the handler of the node's kind. A List or NodeLink without handler
// has its elements visited in order; any other kind without handler is 22.
// An identifier handler answering 95 counts as success.
int tvs_ast_visit(void* context, const tvs_ast_visitor* table, tvs_ast_node* node);
// The handler slot of a node kind (-1 for none).
int tvs_ast_visit_slot(const tvs_ast_node* node);
const char* tvs_ast_node_kind_name(const tvs_ast_node* node);

#ifdef __cplusplus
}
#endif
