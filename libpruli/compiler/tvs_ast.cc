/*
 * Finds the handler for a node from its kind and calls it, or walks the children itself where a
 * list or link has no handler. tvs_ast_visit gets the slot from tvs_ast_visit_slot, which also
 * does the range check on the kind, and recurses through the same table. The two hook slots are
 * not run here, as no kind maps to them; a caller that wants them has to call them around the
 * visit.
 */
#include "compiler/tvs_ast.h"

#include "glue/glue_types.h"
#include "log/log.h"

namespace {

// Handler slot of each node kind (index: node kind).
constexpr int kSlotOfKind[TVS_NODE_KIND_COUNT] = {
    -1,                            // none
    TVS_VISIT_LINK,                // 1
    TVS_VISIT_LIST,                // 2
    TVS_VISIT_LITERAL,             // 3
    TVS_VISIT_IDENTIFIER,          // 4
    TVS_VISIT_BINARY,              // 5
    TVS_VISIT_PROPERTY_ACCESS,     // 6
    TVS_VISIT_OPTIONAL_CHAINING,   // 7
    TVS_VISIT_UNARY,               // 8
    TVS_VISIT_ARRAY_LITERAL,       // 9
    TVS_VISIT_CALL,                // 10
    TVS_VISIT_NEW,                 // 11
    TVS_VISIT_OBJECT_PROPERTY,     // 12
    TVS_VISIT_OBJECT_LITERAL,      // 13
    TVS_VISIT_FUNCTION,            // 14
    TVS_VISIT_ARROW_FUNCTION,      // 15
    TVS_VISIT_TERNARY,             // 16
    TVS_VISIT_BRACKET,             // 17
    TVS_VISIT_IMPORT_SPECIFIER,    // 18
    TVS_VISIT_COMPOUND,            // 19
    TVS_VISIT_UPDATE,              // 20
    TVS_VISIT_CLASS_FIELD,         // 21
    TVS_VISIT_THIS,                // 22
    TVS_VISIT_EMPTY,               // 23
    TVS_VISIT_BLOCK,               // 24
    TVS_VISIT_IF,                  // 25
    TVS_VISIT_LOOP,                // 26
    TVS_VISIT_CONTROL,             // 27
    TVS_VISIT_VARIABLE,            // 28
    TVS_VISIT_CLASS,               // 29
    TVS_VISIT_FUNCTION_STATEMENT,  // 30
    TVS_VISIT_IMPORT,              // 31
    TVS_VISIT_SWITCH,              // 32
    TVS_VISIT_TRY,                 // 33
};

// Indexed by node kind like the slot table, so the order must follow the TVS_NODE_ numbers and a
// new kind needs an entry in both.
constexpr const char* kKindNames[TVS_NODE_KIND_COUNT] = {
    "None",
    "NodeLink",
    "List",
    "[Expression] Literal",
    "identifier",
    "[Expression] Binary",
    "[Expression] PropertyAccess",
    "[Expression] OptionalChaining",
    "[Expression] Unary",
    "[Expression] ArrayLiteral",
    "[Expression] Call",
    "[Expression] New",
    "[Expression] ObjectProperty",
    "[Expression] ObjectLiteral",
    "[Expression] Function",
    "[Expression] ArrowFunction",
    "[Expression] Ternary",
    "[Expression] Bracket",
    "[Expression] ImportSpecifier",
    "[Expression] CompoundExpression",
    "[Expression] Update",
    "[Expression] ClassField",
    "[Expression] This",
    "[Statement] Empty",
    "[Statement] Block",
    "[Statement] If",
    "loop",
    "control statement",
    "[Statement] Variable",
    "[Statement] Class",
    "[Statement] Function",
    "[Statement] Import",
    "[Statement] Switch",
    "[Statement] Try..catch",
};

}  // namespace

extern "C" {

int tvs_ast_visit_slot(const tvs_ast_node* node) {
  if (node == nullptr || node->kind >= TVS_NODE_KIND_COUNT) return -1;
  return kSlotOfKind[node->kind];
}

const char* tvs_ast_node_kind_name(const tvs_ast_node* node) {
  if (node == nullptr || node->kind >= TVS_NODE_KIND_COUNT) return "None";
  return kKindNames[node->kind];
}

int tvs_ast_visit(void* context, const tvs_ast_visitor* table, tvs_ast_node* node) {
  if (table == nullptr || node == nullptr) return PRULI_REPORT(kPruliInvalid);
  int slot = tvs_ast_visit_slot(node);
  // Kind 0 has slot -1 and ends here, as does a kind outside the table.
  if (slot < 0) return PRULI_REPORT(kPruliInvalid);
  tvs_ast_handler handler = table->slots[slot];
  if (handler != nullptr) {
    int result = handler(context, node);
    // Just identifiers get this treatment; for other kinds the not-supported result goes back to
    // the caller to judge.
    if (result == kPruliNotSupported && node->kind == TVS_NODE_IDENTIFIER) return 0;
    return result;
  }
  if (node->kind == TVS_NODE_LIST) {
    for (tvs_ast_link* link = reinterpret_cast<tvs_ast_list*>(node)->first; link != nullptr; link = link->next) {
      // Passes the link itself, not its element, so a handler in the link slot sees each entry
      // even when the list has none. The first failure ends the walk.
      int result = tvs_ast_visit(context, table, &link->header);
      if (result != 0) return result;
    }
    return 0;
  }
  if (node->kind == TVS_NODE_LINK) {
    auto* link = reinterpret_cast<tvs_ast_link*>(node);
    // A link without an element counts as visited.
    return link->element != nullptr ? tvs_ast_visit(context, table, link->element) : 0;
  }
  return kPruliInvalid;
}

}  // extern "C"
