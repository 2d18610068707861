/*
 * Formulas become bytecode in two phases. tvs_parse_compile_tvx parses one text with a parser kept
 * in the view's record, assigns function numbers, works out how the formula must be updated and
 * can hand its string literals to a callback. tvs_finish_tvx later compiles everything under that
 * parser's root with a reduced emitter, writes the bytecode and deletes the parser. Numbers are
 * given out before any code exists, so compilation must emit functions in the same order: a
 * formula's main function, then its activation function if it binds data names.
 */
#include "compiler/tvx_compiler.h"

#include "compiler/tvs_emitter.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "svgml/svgml_names.h"
#include "tvx/tvx.h"

namespace {

using Node = tvs_ast_node;

constexpr uint16_t kNoFunction = kTvxNoFunction;
constexpr uint32_t kMaxInstructions = 0x7FFFFFFE;
// Limits the distinct names of one formula, as the count returns to 0 after each.
constexpr int kMaxBindingNames = 128;

// ----- analyses of one expression's tree

struct Walk {
  tvs_parser* parser;
  // Mode bit 1 means a built-in time property is bound, bit 2 that some other name is; both can be
  // set. The interval is the shortest period found, 0 while there is none.
  tvx::UpdateInterval result;
  bool in_binding = false;  // string literals are binding names
  const tvx_string_literal_context* literals = nullptr;
  int error = 0;
  const tvs_ast_visitor* table = nullptr;  // the walk's own handlers
};

Walk* W(void* context) { return static_cast<Walk*>(context); }
const tvs_ast_visitor* AnalysisTable();

// A missing child counts as success, so handlers can pass optional parts, such as a function's
// name, without testing them.
int WalkNode(Walk* walk, const tvs_ast_visitor* table, Node* node) {
  return node != nullptr ? tvs_ast_visit(walk, table, node) : 0;
}

// Null for a callee that is no plain identifier; IsBuiltinName takes null as no match.
const char* CalleeName(tvs_parser* parser, const Node* callee) {
  if (callee == nullptr || callee->kind != TVS_NODE_IDENTIFIER) return nullptr;
  return tvs_get_name(parser, reinterpret_cast<const tvs_ast_identifier*>(callee)->name);
}

// Matches by name alone and takes the first row, whatever the number of arguments. The output is
// untouched when nothing matches, so the caller sets it beforehand.
bool IsBuiltinName(const char* name, uint8_t* out_instruction) {
  const tvx::BuiltinFunction* rows;
  size_t count;
  tvx::GetBuiltinFunctions(&rows, &count);
  for (size_t i = 0; name != nullptr && i < count; ++i) {
    if (pruli_strcmp(rows[i].name, name) == 0) {
      *out_instruction = rows[i].instruction;
      return true;
    }
  }
  return false;
}

// A lone argument may stand in the tree without a list around it, so any other node counts as one.
int CountArguments(const Node* arguments) {
  if (arguments == nullptr) return 0;
  if (arguments->kind == TVS_NODE_LIST)
    return static_cast<int>(reinterpret_cast<const tvs_ast_list*>(arguments)->count);
  return 1;
}

// Time-property and binding analysis.
int AnalyzeLiteral(void* context, Node* node) {
  Walk* walk = W(context);
  auto* literal = reinterpret_cast<tvs_ast_literal*>(node);
  // String literals matter here just inside a data binding call; elsewhere they are plain text and
  // must not cause updates.
  if (!walk->in_binding || literal->literal_kind != TVS_LITERAL_STRING) return 0;
  const char* name = tvs_get_name(walk->parser, static_cast<uint16_t>(literal->value));
  // The index refers to the rows fetched below. A name without text gets -1 and so counts as an
  // ordinary data name.
  int index = name != nullptr ? tvx::FindTimeProperty(name, static_cast<size_t>(pruli_strlen(name))) : -1;
  if (index >= 0) {
    const tvx::TimeProperty* rows;
    size_t count;
    tvx::GetBuiltinTimeProperties(&rows, &count);
    walk->result.mode |= 1;
    uint32_t period = rows[index].period_ms;
    // With periods of 60000 and then 1000 the interval goes from 0 to 60000 to 1000, so the
    // fastest property sets the pace.
    if (walk->result.interval == 0 || period < walk->result.interval) walk->result.interval = period;
  } else {
    walk->result.mode |= 2;
  }
  return 0;
}

int Nothing(void*, Node*) { return 0; }

// Like the other handlers, stops at the first nonzero result and passes it up, which ends the
// whole walk.
int AnalyzeFunction(void* context, Node* node) {
  auto* function = reinterpret_cast<tvs_ast_function*>(node);
  Walk* walk = W(context);
  int result = WalkNode(walk, walk->table, function->name);
  if (result == 0) result = WalkNode(walk, walk->table, function->parameters);
  if (result == 0) result = WalkNode(walk, walk->table, function->body);
  return result;
}

// The visitor tables of the analyses (shared by their handlers).
int AnalyzeControl(void* context, Node* node);
int AnalyzeBinary(void* context, Node* node);
int AnalyzeTernary(void* context, Node* node);
int AnalyzeUnary(void* context, Node* node);
int AnalyzeCall(void* context, Node* node);

// Slots not named here stay null. The handlers descend through walk->table rather than this table,
// which lets the literal walk reuse them with its own literal and call handlers.
tvs_ast_visitor MakeAnalysisTable() {
  tvs_ast_visitor table{};
  table.slots[TVS_VISIT_FUNCTION] = AnalyzeFunction;
  table.slots[TVS_VISIT_CONTROL] = AnalyzeControl;
  table.slots[TVS_VISIT_BINARY] = AnalyzeBinary;
  table.slots[TVS_VISIT_TERNARY] = AnalyzeTernary;
  table.slots[TVS_VISIT_UNARY] = AnalyzeUnary;
  table.slots[TVS_VISIT_LITERAL] = AnalyzeLiteral;
  table.slots[TVS_VISIT_IDENTIFIER] = Nothing;
  table.slots[TVS_VISIT_CALL] = AnalyzeCall;
  return table;
}

const tvs_ast_visitor kAnalysisTable = MakeAnalysisTable();
const tvs_ast_visitor* AnalysisTable() { return &kAnalysisTable; }

int AnalyzeControl(void* context, Node* node) {
  auto* control = reinterpret_cast<tvs_ast_control*>(node);
  int result = WalkNode(W(context), W(context)->table, control->expression);
  return result != 0 ? result : WalkNode(W(context), W(context)->table, control->label);
}

int AnalyzeBinary(void* context, Node* node) {
  auto* binary = reinterpret_cast<tvs_ast_operator*>(node);
  int result = WalkNode(W(context), W(context)->table, binary->left);
  return result != 0 ? result : WalkNode(W(context), W(context)->table, binary->right);
}

// Both branches are walked whatever the condition, so the update mode covers a binding in either
// one.
int AnalyzeTernary(void* context, Node* node) {
  auto* ternary = reinterpret_cast<tvs_ast_triple*>(node);
  int result = WalkNode(W(context), W(context)->table, ternary->a);
  if (result == 0) result = WalkNode(W(context), W(context)->table, ternary->b);
  return result != 0 ? result : WalkNode(W(context), W(context)->table, ternary->c);
}

// A unary operator keeps its operand in the left field.
int AnalyzeUnary(void* context, Node* node) {
  return WalkNode(W(context), W(context)->table, reinterpret_cast<tvs_ast_operator*>(node)->left);
}

int AnalyzeCall(void* context, Node* node) {
  Walk* walk = W(context);
  auto* call = reinterpret_cast<tvs_ast_pair*>(node);
  uint8_t instruction = 0;
  // Restoring the old value instead of clearing the flag keeps it set for the rest of an outer
  // binding's arguments after a nested call, and off for literals that follow the outermost one.
  bool before = walk->in_binding;
  if (IsBuiltinName(CalleeName(walk->parser, call->first), &instruction) && instruction == TVX_OP_GET_DATA_BINDING) {
    walk->in_binding = true;
  }
  int result = WalkNode(walk, walk->table, call->second);
  walk->in_binding = before;
  return result;
}

// ----- string literals handed to the caller

int LiteralToCallback(void* context, Node* node) {
  Walk* walk = W(context);
  auto* literal = reinterpret_cast<tvs_ast_literal*>(node);
  if (literal->literal_kind != TVS_LITERAL_STRING) return 0;
  if (literal->value == 0) return 0;  // the empty string
  const char* text = tvs_get_name(walk->parser, static_cast<uint16_t>(literal->value));
  if (text == nullptr) {
    glueLogPrint(__FILE__, __LINE__, 3, "TVX",
                 "Error: Failed to find string for pruli_name %i in `VisitLiteralExpression`",
                 static_cast<int>(literal->value));
    return kPruliInvalid;
  }
  // Each nonempty string literal reached is passed on, in a binding or not. A nonzero result from
  // the callback stops the walk and becomes the result of ProcessStringLiterals.
  int result = walk->literals->callback(walk->literals->user, walk->literals->element, text);
  if (result != 0) {
    glueLogPrint(__FILE__, __LINE__, 3, "TVX",
                 "Error: Callback failed with error %i for string literal '%s' in `VisitLiteralExpression`", result,
                 text);
  }
  return result;
}

int LiteralCall(void* context, Node* node);

// Starts from the analysis slots and replaces two: literals go to the callback, and calls need no
// tracking of bindings.
tvs_ast_visitor MakeLiteralTable() {
  tvs_ast_visitor table = MakeAnalysisTable();
  table.slots[TVS_VISIT_LITERAL] = LiteralToCallback;
  table.slots[TVS_VISIT_CALL] = LiteralCall;
  return table;
}

const tvs_ast_visitor kLiteralTable = MakeLiteralTable();
const tvs_ast_visitor* LiteralTable() { return &kLiteralTable; }

// The literal walk shares the analysis handlers' shape but visits with its
// own table.
int LiteralCall(void* context, Node* node) {
  return WalkNode(W(context), W(context)->table, reinterpret_cast<tvs_ast_pair*>(node)->second);
}

// ----- compiling

struct Bindings {
  // Distinct name ids in order of first appearance; the activation function registers them in this
  // order. Entries from count on are not initialized.
  uint16_t names[kMaxBindingNames];
  int count = 0;
  // Set while the arguments of a data binding call are compiled.
  bool collecting = false;
};

// The object is the one tvs_finish_tvx passes to tvs_ast_compile, shared by all formulas of that
// run.
Bindings* B(tvs_compile_context* context) { return static_cast<Bindings*>(context->user); }

int CompileLiteral(void* context, Node* node) {
  auto* c = static_cast<tvs_compile_context*>(context);
  auto* literal = reinterpret_cast<tvs_ast_literal*>(node);
  Bindings* bindings = B(c);
  if (bindings->collecting) {
    // Raw text is refused as a binding argument, since the activation function can register
    // nothing but name ids.
    if (literal->literal_kind == TVS_LITERAL_RAW_TEXT) return kPruliInvalid;
    if (literal->literal_kind == TVS_LITERAL_STRING) {
      uint16_t name = static_cast<uint16_t>(literal->value);
      bool known = false;
      // A repeated name is registered once and takes no second slot, so it passes even when the
      // table is full; the 129th distinct name fails.
      for (int i = 0; i < bindings->count; ++i) known = known || bindings->names[i] == name;
      if (!known) {
        if (bindings->count == kMaxBindingNames) return PRULI_REPORT(kPruliTooLarge);
        bindings->names[bindings->count++] = name;
      }
    }
  }
  // A collected name is still compiled as a value, because the binding call also needs it as its
  // argument.
  return tvs_ast_compile_value(c, literal->literal_kind, literal->value);
}

int CompileCall(void* context, Node* node) {
  auto* c = static_cast<tvs_compile_context*>(context);
  auto* call = reinterpret_cast<tvs_ast_pair*>(node);
  // Just direct calls of a named function can compile; the name is read here, without visiting the
  // identifier node.
  if (call->first == nullptr || call->first->kind != TVS_NODE_IDENTIFIER) return kPruliInvalid;
  const char* name = tvs_ast_node_id(c, call->first);
  int arguments = CountArguments(call->second);
  const tvx::BuiltinFunction* rows;
  size_t count;
  tvx::GetBuiltinFunctions(&rows, &count);
  const tvx::BuiltinFunction* row = nullptr;
  for (size_t i = 0; name != nullptr && i < count && row == nullptr; ++i) {
    // A call with no or one argument takes the first row of its name. With two or more the count
    // must match as well, so a row for 2 arguments accepts 2 and passes over 3, and rows may share
    // a name.
    if (pruli_strcmp(rows[i].name, name) == 0 && (arguments <= 1 || arguments == rows[i].arguments)) row = &rows[i];
  }
  if (row == nullptr) {
    console_puts("Unknown tvx function\n");
    return kPruliInvalid;
  }
  Bindings* bindings = B(c);
  bool before = bindings->collecting;
  if (row->instruction == TVX_OP_GET_DATA_BINDING) bindings->collecting = true;
  int result = 0;
  // Arguments are compiled from left to right and ahead of the call's own instruction, so their
  // values exist when it runs.
  if (call->second != nullptr && call->second->kind == TVS_NODE_LIST) {
    for (tvs_ast_link* link = reinterpret_cast<tvs_ast_list*>(call->second)->first; result == 0 && link != nullptr;
         link = link->next) {
      result = tvs_ast_compile_node(c, link->element);
    }
  } else if (call->second != nullptr) {
    result = tvs_ast_compile_node(c, call->second);
  }
  // Restored before the result is tested, so the flag is right on failure too.
  bindings->collecting = before;
  if (result != 0) return result;
  return tvs_ast_emit_op(c, row->instruction, 0) < 0 ? kPruliInvalid : 0;
}

// Adds to the current function, with the size limit tested first and a log line for either
// failure. The activation function is built through it.
int EmitChecked(tvs_compile_context* c, uint32_t opcode, uint32_t immediate) {
  if (c->current->instructions.count >= kMaxInstructions) {
    glueLogPrint(__FILE__, __LINE__, 3, "TVX", "Instruction buffer would overflow");
    return kPruliTooLarge;
  }
  if (tvs_ast_emit_op(c, opcode, immediate) < 0) {
    glueLogPrint(__FILE__, __LINE__, 3, "TVX", "Failed to emit Tvx instruction");
    return kPruliInvalid;
  }
  return 0;
}

// Compiles one formula into a main function and, when names were collected on the way, a second
// one that registers them. Each is built as the current function and then emitted into the parent,
// which must be current again by then. A function that fails to be emitted is still owned here and
// has to be freed.
int CompileFunctionExpression(void* context, Node* node) {
  auto* c = static_cast<tvs_compile_context*>(context);
  auto* function = reinterpret_cast<tvs_ast_function*>(node);
  Bindings* bindings = B(c);
  tvs_compiled_function main;
  int result = tvs_ast_initialize_function(&main, c->allocator);
  if (result != 0) return result;
  tvs_compiled_function* parent = c->current;
  c->current = &main;
  // Cleared so that the test below sees a return from this body and not from an earlier formula.
  c->returned = 0;
  result = function->body != nullptr ? tvs_ast_compile_node(c, function->body) : kPruliInvalid;
  bool returned = c->returned != 0;
  c->current = parent;
  // A body that compiles but never returns is refused as well. The names collected so far are
  // dropped with it.
  if (result != 0 || !returned) {
    tvs_free_compiled_function(&main);
    bindings->count = 0;
    return kPruliInvalid;
  }
  if (tvs_ast_emit_function(c, &main) < 0) {
    tvs_free_compiled_function(&main);
    return kPruliNoMemory;
  }
  // Without bound names there is no activation function; tvs_parse_compile_tvx likewise gives out
  // no number for one when the mode is 0.
  if (bindings->count == 0) return 0;
  tvs_compiled_function activation;
  tvs_ast_initialize_function(&activation, c->allocator);
  c->current = &activation;
  // For two names the code is two register instructions, push true and return. An id without text,
  // or with empty text, fails the formula.
  for (int i = 0; result == 0 && i < bindings->count; ++i) {
    const char* text = get_name_buffer_string(c->names, bindings->names[i]);
    if (text == nullptr || text[0] == '\0') {
      result = kPruliInvalid;
      break;
    }
    result = EmitChecked(c, TVX_OP_REGISTER_TROVE_NAME, bindings->names[i]);
  }
  if (result == 0) result = EmitChecked(c, TVX_OP_PUSH_TRUE, 0);
  if (result == 0) result = EmitChecked(c, TVX_OP_RETURN, 0);
  c->current = parent;
  // The table is shared, so leftover names would be registered again by the next formula.
  bindings->count = 0;
  if (result == 0 && tvs_ast_emit_function(c, &activation) < 0) result = kPruliNoMemory;
  if (result != 0) tvs_free_compiled_function(&activation);
  c->returned = 0;
  return result;
}

// Refuses trees nested deeper than the limit before compiling the node. The depth is not raised on
// refusal, and After lowers it again for each node that was entered.
int Before(void* context, Node*) {
  auto* c = static_cast<tvs_compile_context*>(context);
  if (c->depth >= kTvsMaxCompileDepth) return PRULI_REPORT(kPruliTooLarge);
  c->depth++;
  return 0;
}

int After(void* context, Node*) {
  auto* c = static_cast<tvs_compile_context*>(context);
  if (c->depth > 0) c->depth--;
  return 0;
}

// Takes the default script emitter and clears the handlers of constructs that formulas do not use,
// such as loops, classes, property access and object literals. Identifiers have none either, as
// CompileCall reads the callee's name itself.
tvs_ast_visitor ExpressionEmitter() {
  tvs_ast_visitor table;
  tvs_get_default_emitter(&table);
  constexpr int kRemoved[] = {
      TVS_VISIT_ARRAY_LITERAL,
      TVS_VISIT_OBJECT_LITERAL,
      TVS_VISIT_OPTIONAL_CHAINING,
      TVS_VISIT_IDENTIFIER,
      TVS_VISIT_FUNCTION_STATEMENT,
      TVS_VISIT_ARROW_FUNCTION,
      TVS_VISIT_OBJECT_PROPERTY,
      TVS_VISIT_CLASS_FIELD,
      TVS_VISIT_IF,
      TVS_VISIT_LOOP,
      TVS_VISIT_BLOCK,
      TVS_VISIT_UPDATE,
      TVS_VISIT_PROPERTY_ACCESS,
      TVS_VISIT_NEW,
      TVS_VISIT_BRACKET,
      TVS_VISIT_SWITCH,
      TVS_VISIT_COMPOUND,
      TVS_VISIT_TRY,
      TVS_VISIT_CLASS,
      TVS_VISIT_THIS,
      TVS_VISIT_EMPTY,
  };
  for (int slot : kRemoved) table.slots[slot] = nullptr;
  table.slots[TVS_VISIT_FUNCTION] = CompileFunctionExpression;
  table.slots[TVS_VISIT_CALL] = CompileCall;
  table.slots[TVS_VISIT_LITERAL] = CompileLiteral;
  table.slots[TVS_VISIT_BEFORE] = Before;
  table.slots[TVS_VISIT_AFTER] = After;
  return table;
}

// The parser that gathers formulas between two finishes; null before the first formula and after a
// finish or discard.
tvs_parser* Pending(svgml* view) { return static_cast<tvs_parser*>(view->record->expression_context); }

}  // namespace

namespace tvx {

UpdateInterval AnalyzeExpressionUpdateInterval(tvs_ast_node* tree, tvs_parser* parser) {
  Walk walk{parser, {}, false, nullptr, 0, AnalysisTable()};
  int result = WalkNode(&walk, walk.table, tree);
  // A failed walk gives an empty result rather than a partial one, so the formula counts as having
  // no bindings.
  if (result != 0) {
    PRULI_REPORT(result);
    return UpdateInterval{};
  }
  return walk.result;
}

int ProcessStringLiterals(tvs_ast_node* tree, tvs_parser* parser, const tvx_string_literal_context* literals) {
  // Without a callback there is nothing to do, and this counts as success.
  if (literals == nullptr || literals->callback == nullptr) return 0;
  Walk walk{parser, {}, false, literals, 0, LiteralTable()};
  int result = WalkNode(&walk, walk.table, tree);
  if (result != 0) {
    glueLogPrint(__FILE__, __LINE__, 3, "TVX",
                 "TVX Error: AST traversal failed with error %i in `ProcessStringLiterals`", result);
  }
  return result;
}

}  // namespace tvx

extern "C" {

// Drops all formulas gathered since the last finish along with their function counter, so the next
// formula is number 1 again. The record's pointer is cleared before the parser is deleted and
// never refers to a dead one.
void tvs_discard_tvx(svgml* view) {
  if (view == nullptr || view->record == nullptr) return;
  tvs_parser* parser = Pending(view);
  view->record->expression_context = nullptr;
  if (parser != nullptr) tvs_delete_parser(parser);
}

int tvs_parse_compile_tvx(svgml* view, const char* text, int length, uint16_t* out_main, uint16_t* out_activation,
                          uint16_t* out_mode, uint32_t* out_interval, const tvx_string_literal_context* literals) {
  // Set before any check, so a caller sees "no function" on the early failures too.
  if (out_main != nullptr) *out_main = kNoFunction;
  if (out_activation != nullptr) *out_activation = kNoFunction;
  if (out_main == nullptr || out_activation == nullptr || view == nullptr || view->record == nullptr ||
      view->ctx == nullptr || text == nullptr || length <= 0 || text[0] == '\0') {
    return PRULI_REPORT(kPruliInvalid);
  }
  tvs_parser* parser = Pending(view);
  int result;
  if (parser != nullptr) {
    parser->intern_strings = 1;
    result = tvs_parser_set_source(parser, text, length);
    // The parser stays pending here, with the formulas gathered before; a failure while setting up
    // a new one discards it.
    if (result != 0) return result;
  } else {
    result = tvs_create_text_parser(view->ctx, &parser, text, length);
    if (result != 0) return result;
    parser->function_counter = 0;
    parser->intern_strings = 1;
    parser->names = &view->record->names;
    // Stored before the root is made, because tvs_discard_tvx finds the parser through the record
    // when a later step fails.
    view->record->expression_context = parser;
    parser->root = tvs_create_ast_node(parser, TVS_NODE_LIST, sizeof(tvs_ast_list));
    if (parser->root == nullptr) {
      tvs_discard_tvx(view);
      return kPruliNoMemory;
    }
    // Set again now that interning and the view's names are in place, so that strings are read as
    // name ids of this view.
    result = tvs_parser_set_source(parser, text, length);
    if (result != 0) {
      tvs_discard_tvx(view);
      return result;
    }
  }
  parser->syntax_errors = 0;
  parser->error = 0;
  tvs_ast_node* function = tvs_parse_tvxpression(parser);
  if (parser->syntax_errors != 0 || parser->error != 0) {
    // Running out of memory keeps its own code; other parse errors are reported as invalid. Either
    // way the formulas gathered earlier go too.
    int error = parser->error == kPruliNoMemory ? kPruliNoMemory : kPruliInvalid;
    tvs_discard_tvx(view);
    return error;
  }
  // A text that yields no function is a success, with both outputs still at "no function".
  if (function == nullptr) return 0;
  tvx::UpdateInterval update = tvx::AnalyzeExpressionUpdateInterval(function, parser);
  *out_main = ++parser->function_counter;
  // Follows the order of emission. If the first formula binds a name and the second does not, the
  // first gets 1 and 2 and the second gets 3.
  if (update.mode != 0) *out_activation = ++parser->function_counter;
  if (out_mode != nullptr) *out_mode = update.mode;
  if (out_interval != nullptr) *out_interval = update.interval;
  if (literals != nullptr && literals->callback != nullptr &&
      tvx::ProcessStringLiterals(function, parser, literals) != 0) {
    return kPruliInvalid;
  }
  return 0;
}

int tvs_finish_tvx(svgml* view, uint32_t* out_handle) {
  if (view == nullptr || view->record == nullptr || view->ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  tvs_parser* parser = Pending(view);
  // With no formulas pending there is nothing to write; this is a success and the handle is left
  // as it was.
  if (parser == nullptr) return 0;
  // Detached first, so a formula parsed after this starts a new parser.
  view->record->expression_context = nullptr;
  tvs_ast_visitor table = ExpressionEmitter();
  Bindings bindings;
  tvs_compiled_function root;
  tvs_ast_initialize_function(&root, view->ctx);
  if (parser->root != nullptr) {
    // A formula that fails to compile leaves it and the later ones without
    // functions; those before it are written.
    int compiled = tvs_ast_compile(&root, parser->root, parser, &table, &bindings);
    if (compiled != 0) {
      // The opcode sits in the top byte and the immediate, here 0, in the lower 24 bits. It closes
      // the root function, which the failed compilation left without its end.
      uint32_t instruction = static_cast<uint32_t>(TVX_OP_RETURN) << 24;
      tvs_generic_buffer_write(&root.instructions, &instruction);
    }
  }
  int written = tvs_write_tvx_bytecode(view, &root, out_handle);
  if (written != 0) PRULI_REPORT(kPruliInvalid);
  // The root owns the functions emitted into it, so it is freed after the bytecode is written. The
  // parser goes last, since compiling reads its trees.
  tvs_free_compiled_function(&root);
  return tvs_delete_parser(parser);
}

}  // extern "C"
