/*
 * Compiles a syntax tree into instructions for a stack machine and packs the result into one byte
 * block. tvs_ast_compile sets up a context, and tvs_ast_compile_node sends each node it is given
 * through the table's before hook, handler and after hook; the handlers compile operands first and
 * then emit the instruction that uses them. They share the context's current function, value or
 * reference modes, nesting depth and returned flag. Nested functions fill their own buffers and
 * then move into the parent's children. tvs_write_tvx_bytecode flattens that tree of functions
 * into a block for view data or for the view's record.
 */
#include "compiler/tvs_emitter.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "svgml/svgml_names.h"
#include "svgml/view_data.h"
#include "tvx/tvx.h"

namespace {

using Node = tvs_ast_node;
using Context = tvs_compile_context;

// The first size refused for a block kept in the view's record. Blocks for view data have their
// own limit, which is itself still allowed.
constexpr uint32_t kSharedBlockLimit = 0x7FFFFFFF;
// Tells tvs_ast_compile_node_opt to leave a mode as it is; 0 and 1 set it.
constexpr int kOptKeep = 2;

Context* Ctx(void* context) { return static_cast<Context*>(context); }

// Turns the index or -1 of tvs_ast_emit_op into a result code, with every failure becoming
// kPruliInvalid. Code that must patch the instruction later calls tvs_ast_emit_op itself, because
// the index is lost here.
int Emit(Context* context, uint32_t opcode, uint32_t immediate = 0) {
  return tvs_ast_emit_op(context, opcode, immediate) < 0 ? kPruliInvalid : 0;
}

// Switches names and properties to value mode, so that the node's own access emits a load.
int CompileValue(Context* context, Node* node) {
  return tvs_ast_compile_node_opt(context, node, 1, 1, kOptKeep, kOptKeep);
}

// Switches names and properties to reference mode, for an operand that is stored to, deleted or
// called. Only the outermost access is affected: in a.b.c the part a.b is compiled by
// VisitPropertyAccess through CompileValue and is loaded.
int CompileReference(Context* context, Node* node) {
  return tvs_ast_compile_node_opt(context, node, 0, 0, kOptKeep, kOptKeep);
}

// Only a name, a property or an index can be stored to.
bool IsAssignable(const Node* target) {
  return target != nullptr && (target->kind == TVS_NODE_IDENTIFIER || target->kind == TVS_NODE_PROPERTY_ACCESS ||
                               target->kind == TVS_NODE_BRACKET);
}

// The code for the value must be emitted before this call; the reference and the store instruction
// follow it. An unsuitable target is refused before anything is emitted.
int Store(Context* context, Node* target) {
  if (!IsAssignable(target)) return PRULI_REPORT(kPruliInvalid);
  int result = CompileReference(context, target);
  return result != 0 ? result : Emit(context, TVS_OP_STORE);
}

// Instructions of the binary operators; a second one of 61 negates.
struct BinaryOp {
  int token;
  uint8_t opcode;
  uint8_t negate;
};
// Greater and less share opcode 50, and their "or equal" forms share 51; VisitBinary tells them
// apart by operand order. A compound assignment uses the opcode of its plain operator. A token
// without a row here is refused by VisitBinary.
constexpr BinaryOp kBinaryOps[] = {
    {TVS_TOKEN_EQ, 52, 0},          {TVS_TOKEN_STRICT_EQ, 53, 0},
    {TVS_TOKEN_NE, 52, 1},          {TVS_TOKEN_STRICT_NE, 53, 1},
    {TVS_TOKEN_GT, 50, 0},          {TVS_TOKEN_GE, 51, 0},
    {TVS_TOKEN_LT, 50, 0},          {TVS_TOKEN_LE, 51, 0},
    {TVS_TOKEN_PLUS, 41, 0},        {TVS_TOKEN_MINUS, 42, 0},
    {TVS_TOKEN_POW, 46, 0},         {TVS_TOKEN_STAR, 43, 0},
    {TVS_TOKEN_SLASH, 44, 0},       {TVS_TOKEN_PERCENT, 45, 0},
    {TVS_TOKEN_AMP, 55, 0},         {TVS_TOKEN_BAR, 54, 0},
    {TVS_TOKEN_CARET, 56, 0},       {TVS_TOKEN_TILDE, 57, 0},
    {TVS_TOKEN_SHL, 60, 0},         {TVS_TOKEN_SHR, 58, 0},
    {TVS_TOKEN_USHR, 59, 0},        {TVS_TOKEN_AND, 47, 0},
    {TVS_TOKEN_OR, 48, 0},          {TVS_TOKEN_NULLISH, 49, 0},
    {TVS_TOKEN_ADD_ASSIGN, 41, 0},  {TVS_TOKEN_SUB_ASSIGN, 42, 0},
    {TVS_TOKEN_MUL_ASSIGN, 43, 0},  {TVS_TOKEN_POW_ASSIGN, 46, 0},
    {TVS_TOKEN_DIV_ASSIGN, 44, 0},  {TVS_TOKEN_MOD_ASSIGN, 45, 0},
    {TVS_TOKEN_SHL_ASSIGN, 60, 0},  {TVS_TOKEN_SHR_ASSIGN, 58, 0},
    {TVS_TOKEN_USHR_ASSIGN, 59, 0}, {TVS_TOKEN_NULLISH_ASSIGN, 49, 0},
};

const BinaryOp* FindBinary(uint32_t token) {
  for (const BinaryOp& op : kBinaryOps) {
    if (static_cast<uint32_t>(op.token) == token) return &op;
  }
  return nullptr;
}

// A range test on the token numbers, so the compound assignments must stay numbered together, with
// these two at the ends.
bool IsCompoundAssignment(uint32_t token) { return token >= TVS_TOKEN_ADD_ASSIGN && token <= TVS_TOKEN_NULLISH_ASSIGN; }

int VisitLiteral(void* context, Node* node) {
  auto* literal = reinterpret_cast<tvs_ast_literal*>(node);
  return tvs_ast_compile_value(Ctx(context), literal->literal_kind, literal->value);
}

int VisitBinary(void* context, Node* node) {
  Context* c = Ctx(context);
  auto* binary = reinterpret_cast<tvs_ast_operator*>(node);
  // The value comes before the reference: x = 5 gives the constant 5, the reference to x, then the
  // store. Plain assignment has no row in kBinaryOps, so it is handled before the lookup.
  if (binary->op == TVS_TOKEN_ASSIGN) {
    int result = CompileValue(c, binary->right);
    return result != 0 ? result : Store(c, binary->left);
  }
  const BinaryOp* op = FindBinary(binary->op);
  if (op == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Checked before code is emitted, because the left side is compiled twice, once as a value and
  // once as a reference. For x += 2 the order is 2, value of x, 41, reference to x, store.
  if (IsCompoundAssignment(binary->op) && !IsAssignable(binary->left)) return PRULI_REPORT(kPruliInvalid);
  // The left operand ends on top, except for "<" and "<=", which compare
  // the other way round.
  bool left_first = binary->op == TVS_TOKEN_LT || binary->op == TVS_TOKEN_LE;
  // For a - b the code is b, a, 42. For a < b it is a, b, 50, the same code as for b > a, so one
  // comparison instruction serves both directions.
  Node* first = left_first ? binary->left : binary->right;
  Node* second = left_first ? binary->right : binary->left;
  int result = CompileValue(c, first);
  if (result == 0) result = CompileValue(c, second);
  if (result == 0) result = Emit(c, op->opcode);
  // a != b becomes b, a, 52, 61: the equality result is inverted by the instruction that
  // VisitUnary also uses for "!".
  if (result == 0 && op->negate) result = Emit(c, 61);
  if (result == 0 && IsCompoundAssignment(binary->op)) result = Store(c, binary->left);
  return result;
}

int VisitUnary(void* context, Node* node) {
  Context* c = Ctx(context);
  auto* unary = reinterpret_cast<tvs_ast_operator*>(node);
  // The operand of an increment is read and then stored: it must be a
  // reference, checked before it is compiled (twice).
  if ((unary->op == TVS_TOKEN_INC || unary->op == TVS_TOKEN_DEC) && !IsAssignable(unary->left)) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // delete needs to know the place, not what is in it, so its operand is compiled as a reference.
  int result = unary->op == TVS_TOKEN_DELETE ? CompileReference(c, unary->left) : CompileValue(c, unary->left);
  if (result != 0) return result;
  uint32_t opcode;
  switch (unary->op) {
    case TVS_TOKEN_PLUS:
      opcode = 67;
      break;
    case TVS_TOKEN_MINUS:
      opcode = 66;
      break;
    case TVS_TOKEN_NOT:
      opcode = 61;
      break;
    case TVS_TOKEN_TILDE:
      opcode = 57;
      break;
    case TVS_TOKEN_INC:
      opcode = 64;
      break;
    case TVS_TOKEN_DEC:
      opcode = 65;
      break;
    case TVS_TOKEN_DELETE:
      opcode = 63;
      break;
    case TVS_TOKEN_TYPEOF:
      opcode = 62;
      break;
    case TVS_TOKEN_VOID:
      opcode = 68;
      break;
    default:
      return PRULI_REPORT(kPruliInvalid);
  }
  result = Emit(c, opcode);
  if (result == 0 && (unary->op == TVS_TOKEN_INC || unary->op == TVS_TOKEN_DEC)) {
    // The copy is taken after the change, so ++x leaves the new value: value of x, 64, duplicate,
    // reference to x, store. VisitUpdate takes it before the change.
    result = Emit(c, TVS_OP_DUPLICATE);
    if (result == 0) result = Store(c, unary->left);
  }
  return result;
}

int VisitUpdate(void* context, Node* node) {
  Context* c = Ctx(context);
  auto* update = reinterpret_cast<tvs_ast_operator*>(node);
  if (!IsAssignable(update->left)) return PRULI_REPORT(kPruliInvalid);
  int result = CompileValue(c, update->left);
  // Duplicating before the change keeps the old value as the result of x++: value of x, duplicate,
  // 64, reference to x, store.
  if (result == 0) result = Emit(c, TVS_OP_DUPLICATE);
  // An operator other than the increment is compiled as a decrement, without a further check.
  if (result == 0) result = Emit(c, update->op == TVS_TOKEN_INC ? 64 : 65);
  if (result == 0) result = Store(c, update->left);
  return result;
}

int VisitTernary(void* context, Node* node) {
  Context* c = Ctx(context);
  auto* ternary = reinterpret_cast<tvs_ast_triple*>(node);
  int result = CompileValue(c, ternary->a);
  return result != 0 ? result : tvs_ast_compile_conditional_expression(c, ternary->b, ternary->c);
}

// Works because both kinds share tvs_ast_triple. A missing else is a null third node, which the
// conditional code accepts.
int VisitIf(void* context, Node* node) { return VisitTernary(context, node); }

int VisitControl(void* context, Node* node) {
  Context* c = Ctx(context);
  auto* control = reinterpret_cast<tvs_ast_control*>(node);
  switch (control->control_kind) {
    case TVS_CONTROL_RETURN: {
      if (control->expression == nullptr) return Emit(c, TVS_OP_RETURN_UNDEFINED);
      int result = CompileValue(c, control->expression);
      if (result == 0) result = Emit(c, TVS_OP_RETURN);
      // Set just for a return with a value. Blocks clear the flag before each statement, so
      // afterwards it speaks for the last one, and CompileChildFunction uses it to choose how the
      // function ends.
      if (result == 0) c->returned = 1;
      return result;
    }
    case TVS_CONTROL_THROW:
      return kPruliNotSupported;
    case TVS_CONTROL_DEBUGGER:
      // With the feature switched on the statement is accepted but leaves no instruction.
      return glueIsEnabled(c->allocator, kGlueFeatureDebuggerOff) ? 0 : Emit(c, TVS_OP_DEBUGGER);
    case TVS_CONTROL_BREAK:
      // enclosing selects the form: 3 leaves a switch, 2 an iteration, and other values a plain
      // loop.
      return Emit(c, c->enclosing == 3   ? TVS_OP_BREAK_SWITCH
                     : c->enclosing == 2 ? TVS_OP_BREAK_ITERATION
                                         : TVS_OP_BREAK_LOOP);
    case TVS_CONTROL_CONTINUE:
      // There is no switch form here; a value of 3 takes the loop form.
      return Emit(c, c->enclosing == 2 ? TVS_OP_CONTINUE_ITERATION : TVS_OP_CONTINUE_LOOP);
    default:
      return 0;  // clauses
  }
}

int CompileParameters(Context* c, Node* parameters) {
  if (parameters == nullptr) return 0;
  // A single parameter that is not in a list gets a temporary link on the stack, so the loop below
  // handles both shapes. No parameters at all is fine and emits nothing.
  tvs_ast_link single{};
  tvs_ast_link* link;
  if (parameters->kind == TVS_NODE_LIST) {
    link = reinterpret_cast<tvs_ast_list*>(parameters)->first;
  } else {
    single.element = parameters;
    link = &single;
  }
  for (uint32_t index = 0; link != nullptr; link = link->next, ++index) {
    Node* parameter = link->element;
    Node* fallback = nullptr;
    // A parameter with a default arrives as a binary node: the name is on the left and the default
    // on the right.
    if (parameter->kind == TVS_NODE_BINARY) {
      fallback = reinterpret_cast<tvs_ast_operator*>(parameter)->right;
      parameter = reinterpret_cast<tvs_ast_operator*>(parameter)->left;
    }
    // Patterns and other targets are refused; a parameter has to be a plain name.
    if (parameter->kind != TVS_NODE_IDENTIFIER) return kPruliInvalid;
    uint16_t name = reinterpret_cast<tvs_ast_identifier*>(parameter)->name;
    int result = tvs_ast_compile_value(c, TVS_LITERAL_STRING, name);
    if (result == 0) result = Emit(c, TVS_OP_DECLARE);
    if (result == 0) result = Emit(c, TVS_OP_LOAD_ARGUMENT, index);
    if (result == 0 && fallback != nullptr) {
      // The argument is compared with undefined by 53, the strict equality, so a null argument
      // does not trigger the default. If they differ, the jump skips the pop and the default and
      // lands on the store.
      result = Emit(c, TVS_OP_DUPLICATE);
      if (result == 0) result = Emit(c, TVS_OP_PUSH_UNDEFINED);
      if (result == 0) result = Emit(c, 53);
      int jump = result == 0 ? tvs_ast_emit_op(c, TVS_OP_JUMP_IF_FALSE, 0) : -1;
      if (jump < 0) return kPruliInvalid;
      result = Emit(c, TVS_OP_POP);
      if (result == 0) result = CompileValue(c, fallback);
      // The target is the next instruction to be emitted, the store. For the first parameter of a
      // function (b = 2) the jump sits at index 7, the pop at 8 and the constant at 9, so it is
      // patched to 10.
      if (result == 0) result = tvs_ast_patch_immediate(c, jump, tvs_ast_op_offset(c));
    }
    if (result == 0) result = Emit(c, TVS_OP_STORE);
    if (result != 0) return result;
    // Counted after the parameter's code has succeeded; parameters with a default count too.
    c->current->parameter_count++;
  }
  return 0;
}

// A child function of the current one; its index through out_index.
int CompileChildFunction(Context* c, Node* parameters, Node* body, uint16_t name, int* out_index) {
  tvs_compiled_function child;
  int result = tvs_ast_initialize_function(&child, c->allocator);
  if (result != 0) return result;
  child.name = name;
  // The context is pointed at the child while its code is emitted. The old function and flag are
  // saved so that a return inside the nested function does not make the outer one look as if it
  // had returned.
  tvs_compiled_function* parent = c->current;
  uint8_t returned = c->returned;
  c->current = &child;
  c->returned = 0;
  result = Emit(c, TVS_OP_ENTER);
  if (result == 0) result = CompileParameters(c, parameters);
  if (result == 0) result = tvs_ast_do_compile_block_statement(c, body);
  if (result == 0) {
    // A set flag does not prove that each path returned: after "if (x) return 1;" as the last
    // statement it is 1, yet a false x runs on to the end. That path gets undefined; with the flag
    // clear the function ends by returning this.
    if (c->returned) {
      result = Emit(c, TVS_OP_RETURN_UNDEFINED);
    } else {
      result = Emit(c, TVS_OP_PUSH_THIS);
      if (result == 0) result = Emit(c, TVS_OP_RETURN);
    }
  }
  // Restored before the result is checked, so a failure leaves the context usable, and before
  // tvs_ast_emit_function, which appends to the current function.
  c->current = parent;
  c->returned = returned;
  if (result != 0) {
    tvs_free_compiled_function(&child);
    return result;
  }
  // The record is copied as it is, so its buffers now belong to the parent's children and must not
  // be freed here. If the copy fails they still belong to child and are freed below.
  int index = tvs_ast_emit_function(c, &child);
  if (index < 0) {
    tvs_free_compiled_function(&child);
    return kPruliNoMemory;
  }
  *out_index = index;
  return 0;
}

// 11 is the length of the text without its terminator.
uint16_t AnonymousName(Context* c) { return svgml_name_buffer_intern(c->allocator, c->names, "(anonymous)", 11); }

int VisitFunction(void* context, Node* node) {
  Context* c = Ctx(context);
  auto* function = reinterpret_cast<tvs_ast_function*>(node);
  uint16_t name = function->name != nullptr && function->name->kind == TVS_NODE_IDENTIFIER
                      ? reinterpret_cast<tvs_ast_identifier*>(function->name)->name
                      : AnonymousName(c);
  int index = 0;
  int result = CompileChildFunction(c, function->parameters, function->body, name, &index);
  if (result != 0) return result;
  // The first flag wins if both are set. The immediate is the index among the current function's
  // children.
  uint32_t closure = function->flags[0] ? 34 : function->flags[1] ? 35 : TVS_OP_CLOSURE;
  return Emit(c, closure, static_cast<uint32_t>(index));
}

int VisitFunctionStatement(void* context, Node* node) {
  Context* c = Ctx(context);
  auto* function = reinterpret_cast<tvs_ast_function*>(node);
  if (function->name == nullptr || function->name->kind != TVS_NODE_IDENTIFIER) return kPruliInvalid;
  uint16_t name = reinterpret_cast<tvs_ast_identifier*>(function->name)->name;
  int result = tvs_ast_compile_value(c, TVS_LITERAL_STRING, name);
  if (result == 0) result = Emit(c, TVS_OP_DECLARE);
  int index = 0;
  // The name is declared in the surrounding function first; the body's instructions go to the
  // child, and the closure and store then go to the surrounding function again.
  if (result == 0) result = CompileChildFunction(c, function->parameters, function->body, name, &index);
  if (result == 0) result = Emit(c, TVS_OP_CLOSURE, static_cast<uint32_t>(index));
  if (result == 0) result = Emit(c, TVS_OP_STORE);
  return result;
}

int VisitArrowFunction(void* context, Node* node) {
  Context* c = Ctx(context);
  auto* arrow = reinterpret_cast<tvs_ast_pair*>(node);
  int index = 0;
  int result = CompileChildFunction(c, arrow->first, arrow->second, AnonymousName(c), &index);
  return result != 0 ? result : Emit(c, TVS_OP_CLOSURE, static_cast<uint32_t>(index));
}

int CompileArguments(Context* c, Node* arguments) {
  if (arguments == nullptr) return 0;
  if (arguments->kind != TVS_NODE_LIST) return CompileValue(c, arguments);
  // Arguments are compiled in source order, and a missing argument node emits nothing. A node that
  // is not a list is taken as one argument.
  for (tvs_ast_link* link = reinterpret_cast<tvs_ast_list*>(arguments)->first; link != nullptr; link = link->next) {
    int result = CompileValue(c, link->element);
    if (result != 0) return result;
  }
  return 0;
}

int VisitCall(void* context, Node* node) {
  Context* c = Ctx(context);
  auto* call = reinterpret_cast<tvs_ast_pair*>(node);
  Node* callee = call->first;
  // A member callee stays a reference, so the call instruction receives more than the loaded
  // function. a.b(1) gives value of a, "b", property reference, 1, call, while f(1) gives "f",
  // name load, 1, call.
  bool by_reference = callee->kind == TVS_NODE_PROPERTY_ACCESS || callee->kind == TVS_NODE_OPTIONAL_CHAINING ||
                      callee->kind == TVS_NODE_BRACKET;
  int result = by_reference ? CompileReference(c, callee) : CompileValue(c, callee);
  if (result == 0) result = CompileArguments(c, call->second);
  if (result != 0) return result;
  // The name is null for a callee that is not an identifier, so just a direct super(...) gets the
  // special call.
  const char* name = tvs_ast_node_id(c, callee);
  return Emit(c, name != nullptr && pruli_strcmp(name, "super") == 0 ? TVS_OP_CALL_SUPER : TVS_OP_CALL);
}

int VisitIdentifier(void* context, Node* node) {
  Context* c = Ctx(context);
  int result = tvs_ast_compile_value(c, TVS_LITERAL_STRING, reinterpret_cast<tvs_ast_identifier*>(node)->name);
  // name_values holds the mode asked for by the nearest CompileValue or CompileReference: a load
  // when the value is wanted, a reference when the name is a target.
  return result != 0 ? result : Emit(c, c->name_values ? TVS_OP_LOAD_NAME : TVS_OP_REFERENCE_NAME);
}

int VisitPropertyAccess(void* context, Node* node) {
  Context* c = Ctx(context);
  auto* access = reinterpret_cast<tvs_ast_pair*>(node);
  int result = CompileValue(c, access->first);
  if (result != 0) return result;
  const char* name = tvs_ast_node_id(c, access->second);
  // This property has its own instruction, which takes the object just compiled. It is the same in
  // value and in reference mode.
  if (name != nullptr && pruli_strcmp(name, "refcount") == 0) return Emit(c, TVS_OP_REFCOUNT);
  if (access->second == nullptr || access->second->kind != TVS_NODE_IDENTIFIER) return kPruliInvalid;
  result = tvs_ast_compile_value(c, TVS_LITERAL_STRING, reinterpret_cast<tvs_ast_identifier*>(access->second)->name);
  // The mode is still this node's own, because compiling the object restored it afterwards.
  return result != 0 ? result : Emit(c, c->property_values ? TVS_OP_LOAD_PROPERTY : TVS_OP_REFERENCE_PROPERTY);
}

int VisitBracket(void* context, Node* node) {
  Context* c = Ctx(context);
  auto* bracket = reinterpret_cast<tvs_ast_pair*>(node);
  int result = CompileValue(c, bracket->first);
  // The index is compiled as a value with in_bracket set, even when the whole access is a store
  // target. It then takes the place of the constant name in a dotted access, and the same property
  // instructions follow.
  if (result == 0) result = tvs_ast_compile_node_opt(c, bracket->second, 1, 1, 1, kOptKeep);
  return result != 0 ? result : Emit(c, c->property_values ? TVS_OP_LOAD_PROPERTY : TVS_OP_REFERENCE_PROPERTY);
}

int VisitVariable(void* context, Node* node) {
  Context* c = Ctx(context);
  auto* variable = reinterpret_cast<tvs_ast_variable*>(node);
  if (variable->name == nullptr || variable->name->kind != TVS_NODE_IDENTIFIER) return kPruliInvalid;
  uint16_t name = reinterpret_cast<tvs_ast_identifier*>(variable->name)->name;
  int result = tvs_ast_compile_value(c, TVS_LITERAL_STRING, name);
  // Kind 1 is const and has its own declaration; var and let share the other one. Without an
  // initializer the declaration is all that is emitted.
  if (result == 0) result = Emit(c, variable->declaration_kind == 1 ? TVS_OP_DECLARE_CONST : TVS_OP_DECLARE);
  if (result == 0 && variable->initializer != nullptr) {
    result = CompileValue(c, variable->initializer);
    if (result == 0) result = tvs_ast_compile_value(c, TVS_LITERAL_STRING, name);
    if (result == 0) result = Emit(c, TVS_OP_STORE);
  }
  return result;
}

int VisitBlock(void* context, Node* node) {
  Context* c = Ctx(context);
  auto* block = reinterpret_cast<tvs_ast_block*>(node);
  int result = Emit(c, TVS_OP_SCOPE_BEGIN);
  for (tvs_ast_link* link = block->first; result == 0 && link != nullptr; link = link->next) {
    // Cleared for each statement, so after the loop the flag tells about the last statement and
    // not about an earlier return.
    c->returned = 0;
    result = tvs_ast_compile_node(c, link->element);
  }
  return result != 0 ? result : Emit(c, TVS_OP_SCOPE_END);
}

int VisitCompound(void* context, Node* node) {
  Context* c = Ctx(context);
  Node* list = reinterpret_cast<tvs_ast_pair*>(node)->first;
  if (list == nullptr || list->kind != TVS_NODE_LIST) return list != nullptr ? CompileValue(c, list) : 0;
  for (tvs_ast_link* link = reinterpret_cast<tvs_ast_list*>(list)->first; link != nullptr; link = link->next) {
    int result = CompileValue(c, link->element);
    // Values of all but the last element are dropped, so a, b, c compiles to a, pop, b, pop, c and
    // the result is that of c.
    if (result == 0 && link->next != nullptr) result = Emit(c, TVS_OP_POP);
    if (result != 0) return result;
  }
  return 0;
}

int VisitThis(void* context, Node*) { return Emit(Ctx(context), TVS_OP_PUSH_THIS); }
int VisitEmpty(void*, Node*) { return 0; }

// The before and after hooks count the nesting of nodes.
int Before(void* context, Node*) {
  Context* c = Ctx(context);
  // Bounds the recursion of the compiler. The check comes before the increment, so a refused node
  // leaves depth unchanged, which matters because tvs_ast_compile_node then skips the after hook.
  if (c->depth >= kTvsMaxCompileDepth) return PRULI_REPORT(kPruliTooLarge);
  c->depth++;
  return 0;
}
int After(void* context, Node*) {
  Context* c = Ctx(context);
  if (c->depth > 0) c->depth--;
  return 0;
}

tvs_ast_visitor DefaultTable() {
  // Slots not filled below stay null. For lists and links tvs_ast_visit then walks the elements
  // itself; for other kinds it answers kPruliInvalid until a caller puts a handler into its own
  // copy of the table.
  tvs_ast_visitor table{};
  table.slots[TVS_VISIT_BEFORE] = Before;
  table.slots[TVS_VISIT_AFTER] = After;
  table.slots[TVS_VISIT_LITERAL] = VisitLiteral;
  table.slots[TVS_VISIT_BINARY] = VisitBinary;
  table.slots[TVS_VISIT_UNARY] = VisitUnary;
  table.slots[TVS_VISIT_UPDATE] = VisitUpdate;
  table.slots[TVS_VISIT_TERNARY] = VisitTernary;
  table.slots[TVS_VISIT_IF] = VisitIf;
  table.slots[TVS_VISIT_CONTROL] = VisitControl;
  table.slots[TVS_VISIT_FUNCTION] = VisitFunction;
  table.slots[TVS_VISIT_FUNCTION_STATEMENT] = VisitFunctionStatement;
  table.slots[TVS_VISIT_ARROW_FUNCTION] = VisitArrowFunction;
  table.slots[TVS_VISIT_CALL] = VisitCall;
  table.slots[TVS_VISIT_IDENTIFIER] = VisitIdentifier;
  table.slots[TVS_VISIT_PROPERTY_ACCESS] = VisitPropertyAccess;
  table.slots[TVS_VISIT_BRACKET] = VisitBracket;
  table.slots[TVS_VISIT_VARIABLE] = VisitVariable;
  table.slots[TVS_VISIT_BLOCK] = VisitBlock;
  table.slots[TVS_VISIT_COMPOUND] = VisitCompound;
  table.slots[TVS_VISIT_THIS] = VisitThis;
  table.slots[TVS_VISIT_EMPTY] = VisitEmpty;
  return table;
}

// ----- the block writer

struct Layout {
  // The functions in the order of their records, with the root at index 0. The array belongs to
  // the writer, while the pointers lead into the compiled tree, which must not change while the
  // block is written.
  const tvs_compiled_function** order;
  uint32_t count;
  uint32_t instructions;
  uint32_t constants;
};

uint32_t CountFunctions(const tvs_compiled_function* function) {
  // Counts the function itself, so the result is the exact length of the order array that Expand
  // fills.
  uint32_t count = 1;
  for (uint32_t i = 0; i < function->children.count; ++i) {
    count += CountFunctions(static_cast<const tvs_compiled_function*>(tvs_generic_buffer_at(&function->children, i)));
  }
  return count;
}

const tvs_compiled_function* Child(const tvs_compiled_function* function, uint32_t index) {
  return static_cast<const tvs_compiled_function*>(tvs_generic_buffer_at(&function->children, index));
}

// The children of the function listed together, then each child's own.
void Expand(Layout* layout, const tvs_compiled_function* function, uint32_t* first_child) {
  uint32_t own = layout->count;
  // Siblings end up side by side, which lets a record name its children by a first index and a
  // count. A root with A and B, where A has A1 and B has B1, gives root, A, B, A1, B1.
  for (uint32_t i = 0; i < function->children.count; ++i) layout->order[layout->count++] = Child(function, i);
  if (first_child != nullptr) *first_child = own;
  for (uint32_t i = 0; i < function->children.count; ++i) Expand(layout, Child(function, i), nullptr);
}

void Put32(uint8_t* base, uint32_t offset, uint32_t value) {
  // Stored lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
  base[offset] = static_cast<uint8_t>(value);
  base[offset + 1] = static_cast<uint8_t>(value >> 8);
  base[offset + 2] = static_cast<uint8_t>(value >> 16);
  base[offset + 3] = static_cast<uint8_t>(value >> 24);
}

void Put16(uint8_t* base, uint32_t offset, uint16_t value) {
  base[offset] = static_cast<uint8_t>(value);
  base[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint32_t IndexOf(const Layout& layout, const tvs_compiled_function* function) {
  for (uint32_t i = 0; i < layout.count; ++i) {
    // Compares addresses, not contents, so equal functions stay distinct. FillBlock asks just for
    // children that Expand has listed.
    if (layout.order[i] == function) return i;
  }
  return 0;
}

// Fills the block (header and sections) of a layout; 22 for a refused
// instruction.
int FillBlock(const Layout& layout, uint8_t* block, uint32_t byte_count) {
  // The sections follow each other as header, function records, instructions, constants; each
  // start is the previous start plus the size of that section.
  uint32_t functions_at = kTvsBytecodeHeaderSize;
  uint32_t instructions_at = functions_at + layout.count * kTvsFunctionRecordSize;
  uint32_t constants_at = instructions_at + layout.instructions * kTvsInstructionSize;
  // Clears the whole allocation, so the gaps in constants and the spare bytes at the end hold
  // zeros.
  pruli_memset(block, 0, static_cast<int>(byte_count));
  uint32_t first_instruction = 0, first_constant = 0;
  for (uint32_t f = 0; f < layout.count; ++f) {
    const tvs_compiled_function* function = layout.order[f];
    uint8_t* record = block + functions_at + f * kTvsFunctionRecordSize;
    // The index leaves the root out, hence the minus 1: a root's first child at index 1 is stored
    // as 0. A function without children also stores 0, so a reader has to look at the child count
    // first.
    uint32_t first_child = function->children.count > 0 ? IndexOf(layout, Child(function, 0)) - 1 : 0;
    Put32(record, kTvsFunctionInstructionCount, function->instructions.count);
    Put32(record, kTvsFunctionFirstInstruction, first_instruction);
    Put32(record, kTvsFunctionConstantCount, function->constants.count);
    Put32(record, kTvsFunctionFirstConstant, first_constant);
    Put32(record, kTvsFunctionChildCount, function->children.count);
    Put32(record, kTvsFunctionFirstChild, first_child);
    Put16(record, kTvsFunctionParameterCount, function->parameter_count);
    Put16(record, kTvsFunctionName, function->name);
    for (uint32_t i = 0; i < function->instructions.count; ++i) {
      uint32_t instruction = *static_cast<const uint32_t*>(tvs_generic_buffer_at(&function->instructions, i));
      // A word that is not a valid instruction stops the writing; the caller then frees the
      // half-filled block.
      if (assert_is_tvx_instruction(instruction) != 0) return kPruliInvalid;
      Put32(block, instructions_at + (first_instruction + i) * kTvsInstructionSize, instruction);
    }
    for (uint32_t i = 0; i < function->constants.count; ++i) {
      const auto* constant = static_cast<const tvs_constant*>(tvs_generic_buffer_at(&function->constants, i));
      uint8_t* place = block + constants_at + (first_constant + i) * kTvsConstantSize;
      // The kind takes byte 0 and the value bytes 4 to 7.
      place[0] = constant->kind;
      Put32(place, 4, constant->value);
    }
    // Running totals: a record holds the position of its first instruction and constant within the
    // shared sections, not a byte offset. With 5 instructions in the root, the next function
    // starts at 5.
    first_instruction += function->instructions.count;
    first_constant += function->constants.count;
  }
  Put32(block, kTvsHeaderInstructionCount, layout.instructions);
  Put32(block, kTvsHeaderConstantCount, layout.constants);
  Put32(block, kTvsHeaderFunctionCount, layout.count);
  // The header holds the section starts as byte offsets from the start of the block.
  Put32(block, kTvsHeaderInstructionOffset, instructions_at);
  Put32(block, kTvsHeaderConstantOffset, constants_at);
  Put32(block, kTvsHeaderFunctionOffset, functions_at);
  Put32(block, kTvsHeaderTag, kTvsBytecodeTag);
  return 0;
}

}  // namespace

extern "C" {

int tvs_generic_buffer_init(tvs_generic_buffer* buffer, gluecontext* allocator, uint32_t element_size) {
  if (buffer == nullptr || element_size == 0) return PRULI_REPORT(kPruliInvalid);
  *buffer = tvs_generic_buffer{allocator, element_size, 0, 0, nullptr};
  return 0;
}

int tvs_generic_buffer_write(tvs_generic_buffer* buffer, const void* element) {
  if (buffer == nullptr || element == nullptr || buffer->element_size == 0) return PRULI_REPORT(kPruliInvalid);
  if (buffer->count == buffer->capacity) {
    // Computed in 64 bits so that neither the new capacity nor the byte size can wrap before the
    // limit check; the allocator takes the size as an int.
    uint64_t capacity = static_cast<uint64_t>(buffer->capacity) + kTvsBufferStep;
    uint64_t bytes = capacity * buffer->element_size;
    if (bytes > 0x7FFFFFFF) return kPruliTooLarge;
    // Growing can move the data, so pointers from tvs_generic_buffer_at do not outlive a write,
    // and element must not point into this same buffer. The fields change only once the new memory
    // is there.
    void* grown = glueReallocMemory(buffer->allocator, kTvsPool, buffer->data, static_cast<int>(bytes));
    if (grown == nullptr) return kPruliNoMemory;
    buffer->data = static_cast<uint8_t*>(grown);
    buffer->capacity = static_cast<uint32_t>(capacity);
  }
  pruli_memcpy(buffer->data + static_cast<size_t>(buffer->count) * buffer->element_size, element,
               static_cast<int>(buffer->element_size));
  buffer->count++;
  return 0;
}

void* tvs_generic_buffer_at(const tvs_generic_buffer* buffer, uint32_t index) {
  if (buffer == nullptr || index >= buffer->count) {
    PRULI_REPORT(kPruliTooLarge);
    return nullptr;
  }
  return buffer->data + static_cast<size_t>(index) * buffer->element_size;
}

uint32_t tvs_generic_buffer_count(const tvs_generic_buffer* buffer) { return buffer != nullptr ? buffer->count : 0; }

void tvs_generic_buffer_free(tvs_generic_buffer* buffer) {
  if (buffer == nullptr) return;
  if (buffer->data != nullptr) glueFreeMemory(buffer->allocator, buffer->data);
  // The allocator and element size stay, so the buffer can be filled again, and a second free
  // finds nothing to do.
  buffer->data = nullptr;
  buffer->count = buffer->capacity = 0;
}

int tvs_ast_initialize_function(tvs_compiled_function* function, gluecontext* allocator) {
  if (function == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Also sets the name and the parameter count to zero. The three buffers then get their element
  // sizes, without which tvs_generic_buffer_write refuses to store.
  pruli_memset(function, 0, sizeof(*function));
  tvs_generic_buffer_init(&function->instructions, allocator, sizeof(uint32_t));
  tvs_generic_buffer_init(&function->constants, allocator, sizeof(tvs_constant));
  tvs_generic_buffer_init(&function->children, allocator, sizeof(tvs_compiled_function));
  return 0;
}

void tvs_free_compiled_function(tvs_compiled_function* function) {
  if (function == nullptr) return;
  // The children go first because their records lie inside the children buffer released below. The
  // function struct itself is not freed, as it may be a local variable or an element of such a
  // buffer.
  for (uint32_t i = 0; i < function->children.count; ++i) {
    tvs_free_compiled_function(static_cast<tvs_compiled_function*>(tvs_generic_buffer_at(&function->children, i)));
  }
  tvs_generic_buffer_free(&function->instructions);
  tvs_generic_buffer_free(&function->constants);
  tvs_generic_buffer_free(&function->children);
}

void tvs_get_default_emitter(tvs_ast_visitor* out_table) {
  if (out_table != nullptr) *out_table = DefaultTable();
}

int tvs_ast_compile_node(tvs_compile_context* context, tvs_ast_node* node) {
  if (context == nullptr || node == nullptr) return PRULI_REPORT(kPruliInvalid);
  tvs_ast_handler before = context->table.slots[TVS_VISIT_BEFORE];
  tvs_ast_handler after = context->table.slots[TVS_VISIT_AFTER];
  int result = before != nullptr ? before(context, node) : 0;
  if (result != 0) return result;
  result = tvs_ast_visit(context, &context->table, node);
  // A handler answering not supported does not stop the compilation; whatever it has emitted
  // stays.
  if (result == kPruliNotSupported) result = 0;
  // Runs even if the handler failed, so that the depth counted by the before hook is taken back.
  // The handler's error takes precedence over one from the hook.
  int closing = after != nullptr ? after(context, node) : 0;
  return result != 0 ? result : closing;
}

int tvs_ast_compile_node_opt(tvs_compile_context* context, tvs_ast_node* node, int property_values, int name_values,
                             int in_bracket, int outside_class) {
  if (context == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The four modes apply to this node's subtree alone. They are put back even after a failure, so
  // a sibling compiled next sees its parent's modes.
  int8_t saved[4] = {context->property_values, context->name_values, context->in_bracket, context->outside_class};
  if (property_values != kOptKeep) context->property_values = static_cast<int8_t>(property_values);
  if (name_values != kOptKeep) context->name_values = static_cast<int8_t>(name_values);
  if (in_bracket != kOptKeep) context->in_bracket = static_cast<int8_t>(in_bracket);
  if (outside_class != kOptKeep) context->outside_class = static_cast<int8_t>(outside_class);
  int result = tvs_ast_compile_node(context, node);
  context->property_values = saved[0];
  context->name_values = saved[1];
  context->in_bracket = saved[2];
  context->outside_class = saved[3];
  return result;
}

int tvs_ast_emit_op(tvs_compile_context* context, uint32_t opcode, uint32_t immediate) {
  if (context == nullptr || context->current == nullptr || opcode > 0xFF) {
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  if (immediate >= static_cast<uint32_t>(kTvsImmediateLimit)) {
    PRULI_REPORT(kPruliTooLarge);
    return -1;
  }
  // The opcode takes the top 8 bits and the immediate the rest: opcode 34 with immediate 5 gives
  // 0x22000005. The index returned is what tvs_ast_patch_immediate expects.
  uint32_t instruction = opcode << 24 | immediate;
  uint32_t index = context->current->instructions.count;
  if (tvs_generic_buffer_write(&context->current->instructions, &instruction) != 0) return -1;
  return static_cast<int>(index);
}

int tvs_ast_emit_function(tvs_compile_context* context, const tvs_compiled_function* function) {
  if (context == nullptr || context->current == nullptr || function == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  uint32_t index = context->current->children.count;
  // A flat copy: on success the parent's children own the buffers of function, on failure the
  // caller still does.
  if (tvs_generic_buffer_write(&context->current->children, function) != 0) return -1;
  return static_cast<int>(index);
}

int tvs_ast_emit_constant(tvs_compile_context* context, uint8_t kind, uint32_t value) {
  if (context == nullptr || context->current == nullptr) return PRULI_REPORT(kPruliInvalid);
  tvs_constant constant{kind, {0, 0, 0}, value};
  // Taken before the write, so it is the position of the new constant. Equal values are not
  // merged: a name used twice has two constants.
  uint32_t index = context->current->constants.count;
  int result = tvs_generic_buffer_write(&context->current->constants, &constant);
  if (result != 0) return result;
  return Emit(context, TVS_OP_LOAD_CONSTANT, index);
}

int tvs_ast_compile_value(tvs_compile_context* context, uint8_t literal_kind, uint32_t value) {
  if (context == nullptr) return PRULI_REPORT(kPruliInvalid);
  switch (literal_kind) {
    case TVS_LITERAL_UNDEFINED:
      return Emit(context, TVS_OP_PUSH_UNDEFINED);
    case TVS_LITERAL_NULL:
      return Emit(context, TVS_OP_PUSH_NULL);
    case TVS_LITERAL_BOOL:
      // Undefined, null and booleans have instructions of their own and take no constant. Just the
      // low byte decides a boolean, so 0x100 counts as false.
      return Emit(context, (value & 0xFF) != 0 ? TVS_OP_PUSH_TRUE : TVS_OP_PUSH_FALSE);
    case TVS_LITERAL_STRING:
    case TVS_LITERAL_INLINE_STRING:
    case TVS_LITERAL_FLOAT:
    case TVS_LITERAL_SIGNED:
    case TVS_LITERAL_UNSIGNED:
      return tvs_ast_emit_constant(context, literal_kind, value);
    case TVS_LITERAL_RAW_TEXT:
      // Raw text has no place in a constant of this tree: it never reaches
      // the emitter.
      return kPruliInvalid;
    default:
      return PRULI_REPORT(kPruliInvalid);
  }
}

uint32_t tvs_ast_op_offset(const tvs_compile_context* context) {
  // The index of the instruction emitted next, which makes it the target of a forward jump that
  // should land there.
  return context != nullptr && context->current != nullptr ? context->current->instructions.count : 0;
}

int tvs_ast_patch_immediate(tvs_compile_context* context, int index, uint32_t immediate) {
  if (context == nullptr || context->current == nullptr || index < 0) return PRULI_REPORT(kPruliInvalid);
  if (immediate >= static_cast<uint32_t>(kTvsImmediateLimit)) return PRULI_REPORT(kPruliTooLarge);
  // Changes the immediate and keeps the opcode byte. Jump targets are instruction indices counted
  // from the start of the function, not distances.
  auto* instruction =
      static_cast<uint32_t*>(tvs_generic_buffer_at(&context->current->instructions, static_cast<uint32_t>(index)));
  if (instruction == nullptr) return kPruliTooLarge;
  *instruction = (*instruction & 0xFF000000u) | immediate;
  return 0;
}

int tvs_ast_compile_conditional_expression(tvs_compile_context* context, tvs_ast_node* first, tvs_ast_node* second) {
  // Both jumps are emitted with target 0 and patched once the length of the branches is known. If
  // the condition fills 0 and 1 and the branches are constants, the first jump is at 2, its branch
  // at 3, the second jump at 4 and the other branch at 5; the targets become 5 and 6.
  int skip_first = tvs_ast_emit_op(context, TVS_OP_JUMP_IF_FALSE, 0);
  if (skip_first < 0) return kPruliInvalid;
  int result = CompileValue(context, first);
  if (result != 0) return result;
  int skip_second = tvs_ast_emit_op(context, TVS_OP_JUMP, 0);
  if (skip_second < 0) return kPruliInvalid;
  // Patched after the second jump is emitted, so a false condition lands behind that jump. Without
  // a second branch both jumps lead to the same place.
  result = tvs_ast_patch_immediate(context, skip_first, tvs_ast_op_offset(context));
  if (result == 0 && second != nullptr) result = CompileValue(context, second);
  if (result == 0) result = tvs_ast_patch_immediate(context, skip_second, tvs_ast_op_offset(context));
  return result;
}

int tvs_ast_do_compile_block_statement(tvs_compile_context* context, tvs_ast_node* node) {
  if (context == nullptr || node == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (node->kind != TVS_NODE_BLOCK) return tvs_ast_compile_node(context, node);
  auto* block = reinterpret_cast<tvs_ast_block*>(node);
  // Unlike VisitBlock this emits no scope instructions: for a function body the statements follow
  // the parameters directly. A body that is not a block is compiled as a single node.
  for (tvs_ast_link* link = block->first; link != nullptr; link = link->next) {
    context->returned = 0;
    int result = tvs_ast_compile_node(context, link->element);
    if (result != 0) return result;
  }
  return 0;
}

int tvs_is_ast_node_id(const tvs_ast_node* node) { return node != nullptr && node->kind == TVS_NODE_IDENTIFIER; }

const char* tvs_ast_node_id(tvs_compile_context* context, const tvs_ast_node* node) {
  if (context == nullptr || !tvs_is_ast_node_id(node) || context->names == nullptr) return nullptr;
  return get_name_buffer_string(context->names, reinterpret_cast<const tvs_ast_identifier*>(node)->name);
}

int tvs_ast_compile(tvs_compiled_function* root, tvs_ast_node* node, tvs_parser* parser, const tvs_ast_visitor* table,
                    void* user) {
  if (root == nullptr || node == nullptr || parser == nullptr || table == nullptr) return PRULI_REPORT(kPruliInvalid);
  tvs_compile_context context{};
  // The table is copied, so a handler that changes the caller's table does not affect the running
  // compilation. root must already be initialized, and after a failure it keeps what was emitted
  // for the caller to free.
  context.table = *table;
  context.user = user;
  context.current = root;
  context.allocator = parser->allocator;
  context.names = parser->names;
  context.parser = parser;
  // The top node starts in value mode and outside a bracket.
  context.property_values = context.name_values = context.outside_class = 1;
  context.in_bracket = 0;
  int result = tvs_ast_compile_node(&context, node);
  if (result != 0) {
    PRULI_REPORT(result);
    return result;
  }
  // A last statement that returned a value has its own return, so the closing one is left out.
  if (!context.returned && Emit(&context, TVS_OP_RETURN) != 0) return kPruliInvalid;
  return 0;
}

uint32_t tvs_bytecode_body_size(const tvs_compiled_function* root) {
  if (root == nullptr) return 0;
  // Counts the function's record, instructions and constants, then adds the same for its
  // descendants; the block header is not included. The result sticks at 0xFFFFFFFF, so the writer
  // sees an oversized tree as too large and not as a small wrapped number.
  uint64_t size = kTvsFunctionRecordSize + static_cast<uint64_t>(root->instructions.count) * kTvsInstructionSize +
                  static_cast<uint64_t>(root->constants.count) * kTvsConstantSize;
  for (uint32_t i = 0; i < root->children.count; ++i) size += tvs_bytecode_body_size(Child(root, i));
  return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

int tvs_write_tvx_bytecode(svgml* view, const tvs_compiled_function* root, uint32_t* out_handle) {
  if (view == nullptr || view->record == nullptr || root == nullptr) return PRULI_REPORT(kPruliInvalid);
  gluecontext* ctx = view->ctx;
  uint64_t body = tvs_bytecode_body_size(root);
  uint64_t byte_count = kTvsBytecodeHeaderSize + body;
  // The size is tested before anything is allocated, so this refusal has nothing to release.
  if (out_handle != nullptr ? byte_count > kTvsViewDataBlockLimit : byte_count >= kSharedBlockLimit) {
    return PRULI_FATAL(kPruliInvalid, "Bytecode block too large", nullptr, nullptr);
  }
  Layout layout{};
  layout.order = static_cast<const tvs_compiled_function**>(
      glueAllocMemory(ctx, kTvsPool, static_cast<int>(CountFunctions(root) * sizeof(void*))));
  if (layout.order == nullptr) return kPruliInvalid;
  // The root must be placed before Expand, which appends behind it; record 0 is therefore the
  // root.
  layout.order[layout.count++] = root;
  Expand(&layout, root, nullptr);
  for (uint32_t i = 0; i < layout.count; ++i) {
    layout.instructions += layout.order[i]->instructions.count;
    layout.constants += layout.order[i]->constants.count;
  }
  // Room for the sections rounded as the writer always has: the byte count
  // rounded down to 8, plus 48.
  uint32_t allocation = static_cast<uint32_t>((byte_count & ~7ull) + 48);
  // A byte count of 100 gives 96 + 48 = 144. The rounding takes off at most 7, so at least 41
  // spare bytes remain.
  auto* block = static_cast<uint8_t*>(glueAllocMemory(ctx, kTvsPool, static_cast<int>(allocation)));
  int result = block != nullptr ? FillBlock(layout, block, allocation) : kPruliNoMemory;
  glueFreeMemory(ctx, layout.order);
  if (result != 0) {
    if (block != nullptr) glueFreeMemory(ctx, block);
    // A failed allocation and a refused instruction both reach the caller as kPruliInvalid. The
    // view's record has not been touched yet and keeps its earlier bytecode.
    return kPruliInvalid;
  }
  if (out_handle != nullptr) {
    datahandle handle = alloc_view_data(view, static_cast<int32_t>(byte_count));
    void* place = handle != 0 ? get_view_data_pointer(view, handle, nullptr) : nullptr;
    if (place == nullptr) {
      glueFreeMemory(ctx, block);
      return PRULI_REPORT(kPruliInvalid);
    }
    *out_handle = handle;
    // Copies the exact size without the spare bytes. The working block is temporary on this path
    // and is freed.
    pruli_memcpy(place, block, static_cast<int>(byte_count));
    glueFreeMemory(ctx, block);
    return 0;
  }
  svgml_record* record = view->record;
  // A block the record does not own is replaced without being freed. From here on the record owns
  // the new block, and a later write releases it.
  if (record->bytecode_owned && record->bytecode != nullptr) glueFreeMemory(ctx, record->bytecode);
  record->bytecode = block;
  record->bytecode_size = static_cast<uint32_t>(byte_count);
  record->bytecode_owned = 1;
  return 0;
}

}  // extern "C"
