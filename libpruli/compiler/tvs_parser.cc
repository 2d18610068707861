/*
 * Turns script text into a tree of nodes by recursive descent with one token of lookahead.
 * Characters pass through the tokenizer into tvs_parse_next_token, which adds names, strings and
 * comments, and the parse functions look at the current token and consume it once they have used
 * its value. Nodes are carved from a pool owned by the parser, so the tree lives until
 * tvs_delete_parser. A caller creates the parser, gives it a name buffer, sets the source, which
 * loads the first token, and then parses. Failure comes back as null or false, with details in the
 * parser's syntax_errors and error.
 */
#include "compiler/tvs_parser.h"

#include <stdarg.h>

#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml_names.h"

namespace {

using Node = tvs_ast_node;

constexpr int kMaxIdentifierLength = 65534;
// Applies to names passed in by tvs_make_identifier_from_string; names read from the source have
// the larger limit above.
constexpr int kMaxMadeIdentifierLength = 255;

int Kind(tvs_parser* parser) { return parser->tokenizer.kind; }
bool Is(tvs_parser* parser, int kind) { return parser->tokenizer.kind == kind; }
// Moves on just when the kind matches. The next token overwrites the tokenizer's value, so a
// caller that needs the value of the current token reads it before advancing.
bool Accept(tvs_parser* parser, int kind) {
  if (!Is(parser, kind)) return false;
  tvs_parse_next_token(parser);
  return true;
}

// Records the position that tvs_create_ast_node stamps on new nodes. Nested parse calls overwrite
// it, so a node built after its operands, such as the operator of "a + b", gets the position
// recorded last, while b was the current token.
void TraceStart(tvs_parser* parser) {
  tvs_tokenizer_save_buffer_position(&parser->tokenizer, &parser->trace.column, &parser->trace.line,
                                     &parser->trace.offset);
}

// Like Accept, but a mismatch is a counted syntax error. The unexpected token stays current.
bool Require(tvs_parser* parser, int kind) {
  if (Accept(parser, kind)) return true;
  tvs_print_syntax_error(parser, "Expected '%s' but got '%s'", tvs_tokenizer_to_string(kind),
                         tvs_tokenizer_to_string(Kind(parser)));
  return false;
}

// T has to begin with a tvs_ast_node header, since the pool hands out a header pointer that is
// cast to T. The fields behind the header start as zero.
template <typename T>
T* Make(tvs_parser* parser, uint32_t kind) {
  return reinterpret_cast<T*>(tvs_create_ast_node(parser, kind, sizeof(T)));
}

// What value means depends on literal_kind: a name number for strings, packed bytes for inline
// strings, 0 or 1 for booleans.
Node* MakeLiteral(tvs_parser* parser, uint8_t literal_kind, uint32_t value) {
  auto* node = Make<tvs_ast_literal>(parser, TVS_NODE_LITERAL);
  if (node == nullptr) return nullptr;
  node->literal_kind = literal_kind;
  node->value = value;
  return &node->header;
}

Node* MakeIdentifier(tvs_parser* parser, uint16_t name) {
  auto* node = Make<tvs_ast_identifier>(parser, TVS_NODE_IDENTIFIER);
  if (node == nullptr) return nullptr;
  node->name = name;
  return &node->header;
}

// Either child may be null. An empty array literal has no first child, and a call without
// arguments has no second one.
Node* MakePair(tvs_parser* parser, uint32_t kind, Node* first, Node* second) {
  auto* node = Make<tvs_ast_pair>(parser, kind);
  if (node == nullptr) return nullptr;
  node->first = first;
  node->second = second;
  return &node->header;
}

// The operator is kept as its token kind. Prefix and postfix operators pass a null right operand.
Node* MakeOperator(tvs_parser* parser, uint32_t kind, Node* left, Node* right, int op) {
  auto* node = Make<tvs_ast_operator>(parser, kind);
  if (node == nullptr) return nullptr;
  node->left = left;
  node->right = right;
  node->op = static_cast<uint32_t>(op);
  return &node->header;
}

Node* MakeTriple(tvs_parser* parser, uint32_t kind, Node* a, Node* b, Node* c) {
  auto* node = Make<tvs_ast_triple>(parser, kind);
  if (node == nullptr) return nullptr;
  node->a = a;
  node->b = b;
  node->c = c;
  return &node->header;
}

// The operand, if there is one, always goes into expression, also for break and continue; label is
// left null.
Node* MakeControl(tvs_parser* parser, uint32_t control_kind, Node* expression) {
  auto* node = Make<tvs_ast_control>(parser, TVS_NODE_CONTROL);
  if (node == nullptr) return nullptr;
  node->control_kind = control_kind;
  node->label = nullptr;
  node->expression = expression;
  return &node->header;
}

Node* MakeFunction(tvs_parser* parser, uint32_t kind, Node* parameters, Node* body, Node* name) {
  auto* node = Make<tvs_ast_function>(parser, kind);
  if (node == nullptr) return nullptr;
  node->parameters = parameters;
  node->body = body;
  node->name = name;
  node->flags[0] = node->flags[1] = 0;
  return &node->header;
}

// Nesting shared by nested expressions and prefix operators.
struct Nesting {
  explicit Nesting(tvs_parser* p) : parser(p) { ok = ++parser->depth <= kTvsMaxNesting; }
  ~Nesting() { parser->depth--; }
  tvs_parser* parser;
  bool ok;
};

// Raising syntax_errors tells callers that compare the count before and after a call that the
// failure is already reported, so they add no message of their own.
bool TooDeep(tvs_parser* parser) {
  parser->syntax_errors++;
  write_log_entry(__FILE__, __LINE__, kPruliTooLarge, "Cannot parse expression (max. recursion limit exceeded)",
                  nullptr, nullptr, kPruliTooLarge);
  return true;
}

Node* ParseBinary(tvs_parser* parser, int level);
Node* ParseUnary(tvs_parser* parser);
Node* ParseBlockStatement(tvs_parser* parser);

// Expressions separated by commas up to the closing token (not eaten);
// one element is the element itself.
bool ParseExpressionList(tvs_parser* parser, int close, Node** out) {
  *out = nullptr;
  if (Is(parser, close)) return true;
  for (;;) {
    // A null element may or may not have been reported: ParseLiteral returns null silently for a
    // token that starts no expression. Comparing the error count avoids a second message for one
    // failure.
    uint32_t errors = parser->syntax_errors;
    Node* element = tvs_parse_expression(parser);
    if (element == nullptr) {
      if (parser->syntax_errors == errors) tvs_print_syntax_error(parser, "Expected an expression");
      return false;
    }
    if (tvs_append_ast_list_node(parser, out, element) != 0) return false;
    // After a comma the loop goes straight to another expression, so "[1,]" is refused.
    if (!Accept(parser, TVS_TOKEN_COMMA)) return true;
  }
}

// Yields null for "()", the parameter itself for one and a list for several. The closing
// parenthesis is tested at the top of the loop, so a comma may stand before it.
bool ParseParameters(tvs_parser* parser, Node** out) {
  *out = nullptr;
  if (!Require(parser, TVS_TOKEN_LPAREN)) return false;
  while (!Is(parser, TVS_TOKEN_RPAREN)) {
    if (!Is(parser, TVS_TOKEN_IDENTIFIER)) {
      tvs_print_syntax_error(parser, "Expected an identifier name");
      return false;
    }
    Node* parameter = MakeIdentifier(parser, static_cast<uint16_t>(parser->tokenizer.value));
    tvs_parse_next_token(parser);
    if (Accept(parser, TVS_TOKEN_ASSIGN)) {
      Node* value = tvs_parse_expression(parser);
      if (value == nullptr) {
        tvs_print_syntax_error(parser, "Expected a default value expression after '=' token.");
        return false;
      }
      // A default value is stored as an assignment with the parameter on its left: "(a, b = 2)"
      // gives the identifier a and a binary node for b = 2.
      parameter = MakeOperator(parser, TVS_NODE_BINARY, parameter, value, TVS_TOKEN_ASSIGN);
    }
    if (parameter == nullptr || tvs_append_ast_list_node(parser, out, parameter) != 0) return false;
    if (!Accept(parser, TVS_TOKEN_COMMA)) break;
  }
  return Require(parser, TVS_TOKEN_RPAREN);
}

// Entered with the "function" keyword already consumed. A statement needs a name to be reached by;
// an expression may leave it out, and the node's name is then null.
Node* ParseFunction(tvs_parser* parser, bool statement) {
  TraceStart(parser);
  Node* name = nullptr;
  if (Is(parser, TVS_TOKEN_IDENTIFIER)) {
    name = MakeIdentifier(parser, static_cast<uint16_t>(parser->tokenizer.value));
    tvs_parse_next_token(parser);
  } else if (statement) {
    tvs_print_syntax_error(parser, "Function statements must have a name");
    return nullptr;
  }
  Node* parameters = nullptr;
  if (!ParseParameters(parser, &parameters)) return nullptr;
  if (!Is(parser, TVS_TOKEN_LBRACE)) {
    tvs_print_syntax_error(parser, "Expected an opening '{' at the start of a function body.");
    return nullptr;
  }
  Node* body = ParseBlockStatement(parser);
  if (body == nullptr) return nullptr;
  return MakeFunction(parser, statement ? TVS_NODE_FUNCTION_STATEMENT : TVS_NODE_FUNCTION, parameters, body, name);
}

// Entered after "=>" was consumed. A "{" here opens a block, not an object literal. Any other body
// is wrapped in a return, so "x => x + 1" and "x => { return x + 1; }" both end in a return
// control node.
Node* ParseArrowBody(tvs_parser* parser, Node* parameters) {
  Node* body;
  if (Is(parser, TVS_TOKEN_LBRACE)) {
    body = ParseBlockStatement(parser);
  } else {
    Node* value = tvs_parse_expression(parser);
    if (value == nullptr) {
      tvs_print_syntax_error(parser, "Expected a statement expression after '=>' operator");
      return nullptr;
    }
    body = MakeControl(parser, TVS_CONTROL_RETURN, value);
  }
  if (body == nullptr) return nullptr;
  return MakePair(parser, TVS_NODE_ARROW_FUNCTION, parameters, body);
}

// Literal text between the previous boundary and the position, interned.
Node* TemplateText(tvs_parser* parser, int32_t from, int32_t to) {
  // An empty stretch, as between "${a}" and "${b}" written side by side, is no error: null comes
  // back and parser->error stays untouched.
  if (to <= from) return nullptr;
  const char* text = tvs_tokenizer_source_buffer_at_position(&parser->tokenizer, from);
  uint16_t name = svgml_name_buffer_intern(parser->allocator, parser->names, text, to - from);
  if (name == 0) {
    parser->error = kPruliInvalid;
    return nullptr;
  }
  return MakeLiteral(parser, TVS_LITERAL_STRING, name);
}

// Builds a chain of additions from left to right and skips null pieces, so "`a${x}b`" becomes ("a"
// + x) + "b".
bool JoinPiece(tvs_parser* parser, Node** joined, Node* piece) {
  if (piece == nullptr) return true;
  if (*joined == nullptr) {
    *joined = piece;
  } else {
    *joined = MakeOperator(parser, TVS_NODE_BINARY, *joined, piece, TVS_TOKEN_PLUS);
  }
  return *joined != nullptr;
}

// After the opening "`" (current position just past it).
Node* ParseTemplateLiteral(tvs_parser* parser) {
  Node* joined = nullptr;
  // In this mode tvs_parse_next_token steps over characters it would otherwise intern as names and
  // treats quotes as plain text. Tokens are read just to find the closing backquote or the start
  // of an embedded expression; the text itself is cut out of the source by offset.
  parser->raw_template = 1;
  int32_t from = parser->tokenizer.offset;
  for (;;) {
    int32_t before = parser->tokenizer.offset;
    int kind = tvs_parse_next_token(parser);
    if (kind == TVS_TOKEN_EOF) {
      parser->raw_template = 0;
      tvs_print_syntax_error(parser, "Unterminated template literal");
      return nullptr;
    }
    // Other tokens are part of the text, which is taken as one piece from `from` up to the next
    // boundary.
    if (kind != TVS_TOKEN_BACKQUOTE && kind != TVS_TOKEN_TEMPLATE_OPEN) continue;
    // The token started where the previous one ended, after any spaces.
    int32_t token_start = parser->tokenizer.offset - parser->tokenizer.length;
    if (token_start < before) token_start = before;
    if (!JoinPiece(parser, &joined, TemplateText(parser, from, token_start)) && parser->error != 0) {
      parser->raw_template = 0;
      return nullptr;
    }
    if (kind == TVS_TOKEN_BACKQUOTE) break;
    // Raw mode has to end before the first token of the embedded expression is read, or its names
    // would be skipped as text.
    parser->raw_template = 0;
    tvs_parse_next_token(parser);
    Node* value = tvs_parse_expression(parser);
    if (value == nullptr || !Is(parser, TVS_TOKEN_RBRACE)) {
      tvs_print_syntax_error(parser, "Expected '}' after a template expression");
      return nullptr;
    }
    if (!JoinPiece(parser, &joined, value)) return nullptr;
    // The "}" is still the current token and nothing after it has been read, so the next text
    // piece begins at the present offset. Raw mode is set again here because a template nested in
    // the expression will have cleared it.
    parser->raw_template = 1;
    from = parser->tokenizer.offset;
  }
  parser->raw_template = 0;
  tvs_parse_next_token(parser);
  // A template without text or expressions still has to give a node. Number 0 is also what
  // tvs_parse_next_token stores for an empty quoted string.
  if (joined == nullptr) joined = MakeLiteral(parser, TVS_LITERAL_STRING, 0);
  return joined;
}

// Entered after the "{". Properties collect in the usual way, null for none, the node itself for
// one, a list for more, and a comma may stand before the closing brace.
Node* ParseObjectLiteral(tvs_parser* parser) {
  Node* properties = nullptr;
  while (!Is(parser, TVS_TOKEN_RBRACE)) {
    Node* key;
    if (Is(parser, TVS_TOKEN_IDENTIFIER)) {
      key = MakeIdentifier(parser, static_cast<uint16_t>(parser->tokenizer.value));
    } else if (Is(parser, TVS_TOKEN_STRING)) {
      key = MakeLiteral(parser, TVS_LITERAL_STRING, parser->tokenizer.value);
    } else {
      tvs_print_syntax_error(parser, "Expected a property name");
      return nullptr;
    }
    // Names are looked up when printed: interning more of them may move
    // the name buffer.
    uint16_t name = static_cast<uint16_t>(parser->tokenizer.value);
    tvs_parse_next_token(parser);
    if (!Accept(parser, TVS_TOKEN_COLON)) {
      tvs_print_syntax_error(parser, "Expected a ':' following the property name '%s'",
                             tvs_get_name_or(parser, name, ""));
      return nullptr;
    }
    Node* value = tvs_parse_expression(parser);
    if (value == nullptr) {
      tvs_print_syntax_error(parser, "Expected an expression or literal following the property name '%s'",
                             tvs_get_name_or(parser, name, ""));
      return nullptr;
    }
    auto* property = Make<tvs_ast_object_property>(parser, TVS_NODE_OBJECT_PROPERTY);
    if (property == nullptr) return nullptr;
    property->property_kind = 3;
    property->key = key;
    property->value = value;
    if (tvs_append_ast_list_node(parser, &properties, &property->header) != 0) return nullptr;
    if (!Accept(parser, TVS_TOKEN_COMMA)) break;
  }
  if (!Require(parser, TVS_TOKEN_RBRACE)) return nullptr;
  return MakePair(parser, TVS_NODE_OBJECT_LITERAL, properties, nullptr);
}

// Returns null without a message and without consuming anything when the token starts no literal;
// the callers decide whether that is an error and how to word it.
Node* ParseLiteral(tvs_parser* parser) {
  TraceStart(parser);
  // This refers to the live tokenizer, not to a copy, so its value has to be read before the token
  // is consumed at the end.
  const tvs_tokenizer& token = parser->tokenizer;
  Node* node = nullptr;
  switch (token.kind) {
    case TVS_TOKEN_UNSIGNED:
      node = MakeLiteral(parser, TVS_LITERAL_UNSIGNED, token.value);
      break;
    case TVS_TOKEN_SIGNED:
      node = MakeLiteral(parser, TVS_LITERAL_SIGNED, token.value);
      break;
    case TVS_TOKEN_FLOAT:
      node = MakeLiteral(parser, TVS_LITERAL_FLOAT, token.value);
      break;
    case TVS_TOKEN_TRUE:
      node = MakeLiteral(parser, TVS_LITERAL_BOOL, 1);
      break;
    case TVS_TOKEN_FALSE:
      node = MakeLiteral(parser, TVS_LITERAL_BOOL, 0);
      break;
    case TVS_TOKEN_NULL:
      node = MakeLiteral(parser, TVS_LITERAL_NULL, 0);
      break;
    case TVS_TOKEN_UNDEFINED:
      node = MakeLiteral(parser, TVS_LITERAL_UNDEFINED, 0);
      break;
    case TVS_TOKEN_STRING:
      node = MakeLiteral(parser, TVS_LITERAL_STRING, token.value);
      break;
    case TVS_TOKEN_INLINE_STRING:
      node = MakeLiteral(parser, TVS_LITERAL_INLINE_STRING, token.value);
      break;
    case TVS_TOKEN_THIS:
      node = reinterpret_cast<Node*>(Make<tvs_ast_node>(parser, TVS_NODE_THIS));
      break;
    case TVS_TOKEN_LBRACE:
      // The bracketed forms and templates consume their own closing token, so they return directly
      // and bypass the shared advance below the switch.
      tvs_parse_next_token(parser);
      return ParseObjectLiteral(parser);
    case TVS_TOKEN_LBRACKET: {
      tvs_parse_next_token(parser);
      Node* elements = nullptr;
      if (!ParseExpressionList(parser, TVS_TOKEN_RBRACKET, &elements) || !Require(parser, TVS_TOKEN_RBRACKET)) {
        return nullptr;
      }
      return MakePair(parser, TVS_NODE_ARRAY_LITERAL, elements, nullptr);
    }
    case TVS_TOKEN_BACKQUOTE:
      return ParseTemplateLiteral(parser);
    default:
      return nullptr;
  }
  // The token is consumed once its node exists; if no memory was left it stays current.
  if (node != nullptr) tvs_parse_next_token(parser);
  return node;
}

Node* ParsePrimary(tvs_parser* parser) {
  TraceStart(parser);
  switch (Kind(parser)) {
    case TVS_TOKEN_NEW: {
      tvs_parse_next_token(parser);
      if (!Is(parser, TVS_TOKEN_IDENTIFIER)) {
        tvs_print_syntax_error(parser, "Expected a class or function that specifies the type of the object instance");
        return nullptr;
      }
      Node* type = MakeIdentifier(parser, static_cast<uint16_t>(parser->tokenizer.value));
      tvs_parse_next_token(parser);
      Node* arguments = nullptr;
      // The argument list may be missing: "new A" and "new A()" give the same node. Because it is
      // consumed here, ParsePostfix applies what follows to the instance, so "new A(1).b" reads b
      // from the new object.
      if (Accept(parser, TVS_TOKEN_LPAREN)) {
        if (!ParseExpressionList(parser, TVS_TOKEN_RPAREN, &arguments) || !Require(parser, TVS_TOKEN_RPAREN)) {
          return nullptr;
        }
      }
      return MakePair(parser, TVS_NODE_NEW, type, arguments);
    }
    // Whether this is a group or a parameter list shows only at the token after ")", so the
    // contents are parsed as expressions first and reused as parameters if "=>" follows. "()" is
    // therefore accepted in front of an arrow and refused elsewhere.
    case TVS_TOKEN_LPAREN: {
      tvs_parse_next_token(parser);
      Node* list = nullptr;
      if (!ParseExpressionList(parser, TVS_TOKEN_RPAREN, &list) || !Require(parser, TVS_TOKEN_RPAREN)) return nullptr;
      if (Accept(parser, TVS_TOKEN_ARROW)) return ParseArrowBody(parser, list);
      if (list == nullptr) {
        tvs_print_syntax_error(parser, "Expected an expression");
        return nullptr;
      }
      // The list is wrapped so that it counts as one expression. tvs_append_ast_list_node would
      // otherwise extend a bare list, and "f((a, b), c)" would end up with three arguments instead
      // of two.
      if (list->kind == TVS_NODE_LIST) return MakePair(parser, TVS_NODE_COMPOUND, list, nullptr);
      return list;
    }
    case TVS_TOKEN_IDENTIFIER:
    case TVS_TOKEN_PRIVATE_IDENTIFIER: {
      Node* name = MakeIdentifier(parser, static_cast<uint16_t>(parser->tokenizer.value));
      tvs_parse_next_token(parser);
      if (Accept(parser, TVS_TOKEN_ARROW)) return ParseArrowBody(parser, name);
      return name;
    }
    // A leading "=>" is accepted as a function without parameters.
    case TVS_TOKEN_ARROW:
      tvs_parse_next_token(parser);
      return ParseArrowBody(parser, nullptr);
    case TVS_TOKEN_FUNCTION:
      tvs_parse_next_token(parser);
      return ParseFunction(parser, false);
    default:
      return ParseLiteral(parser);
  }
}

// Wraps the node once for each access, call or index, so "a.b(1)[2]" becomes an index of a call of
// a property. A null node from a failed primary passes straight through.
Node* ParsePostfix(tvs_parser* parser, Node* node) {
  while (node != nullptr) {
    // The flag covers a single step: in "a?.b.c" the access to b is wrapped as optional, and the
    // access to c is an ordinary one on top of it.
    bool optional = false;
    while (Accept(parser, TVS_TOKEN_OPTIONAL_DOT)) optional = true;
    Node* step = nullptr;
    // After "?." the name follows without a further dot, so an identifier alone is enough in that
    // case.
    if (Accept(parser, TVS_TOKEN_DOT) || (optional && Is(parser, TVS_TOKEN_IDENTIFIER))) {
      if (!Is(parser, TVS_TOKEN_IDENTIFIER) && !Is(parser, TVS_TOKEN_CONSTRUCTOR)) {
        tvs_print_syntax_error(parser, "Expected a property name after '.'");
        return nullptr;
      }
      // "constructor" arrives as a token kind of its own rather than as an identifier, so its name
      // is interned here. 11 is the length of the word.
      uint16_t name = Is(parser, TVS_TOKEN_IDENTIFIER)
                          ? static_cast<uint16_t>(parser->tokenizer.value)
                          : svgml_name_buffer_intern(parser->allocator, parser->names, "constructor", 11);
      step = MakePair(parser, TVS_NODE_PROPERTY_ACCESS, node, MakeIdentifier(parser, name));
      tvs_parse_next_token(parser);
    } else if (Accept(parser, TVS_TOKEN_LPAREN)) {
      Node* arguments = nullptr;
      if (!ParseExpressionList(parser, TVS_TOKEN_RPAREN, &arguments) || !Require(parser, TVS_TOKEN_RPAREN)) {
        return nullptr;
      }
      // "f()" leaves arguments null.
      step = MakePair(parser, TVS_NODE_CALL, node, arguments);
    } else if (Accept(parser, TVS_TOKEN_LBRACKET)) {
      Node* index = tvs_parse_expression(parser);
      if (index == nullptr || !Require(parser, TVS_TOKEN_RBRACKET)) return nullptr;
      step = MakePair(parser, TVS_NODE_BRACKET, node, index);
    } else if (optional) {
      tvs_print_syntax_error(parser, "Expected a property, call or index after '?.'");
      return nullptr;
    } else {
      break;
    }
    if (step == nullptr) return nullptr;
    node = optional ? MakePair(parser, TVS_NODE_OPTIONAL_CHAINING, step, nullptr) : step;
  }
  // Taken once, after the last access, so nothing can be accessed on the result. The target is not
  // checked here: "(1)++" parses, and the emitter refuses it.
  if (node != nullptr && (Is(parser, TVS_TOKEN_INC) || Is(parser, TVS_TOKEN_DEC))) {
    int op = Kind(parser);
    tvs_parse_next_token(parser);
    node = MakeOperator(parser, TVS_NODE_UPDATE, node, nullptr, op);
  }
  return node;
}

// The operand is another unary expression and in the end a postfix one, so "-a.b" negates the
// property and "!x == y" compares the result of "!x".
Node* ParseUnary(tvs_parser* parser) {
  TraceStart(parser);
  switch (Kind(parser)) {
    case TVS_TOKEN_MINUS:
    case TVS_TOKEN_PLUS:
    case TVS_TOKEN_DELETE:
    case TVS_TOKEN_INC:
    case TVS_TOKEN_DEC:
    case TVS_TOKEN_TILDE:
    case TVS_TOKEN_NOT:
    case TVS_TOKEN_TYPEOF:
    case TVS_TOKEN_VOID: {
      Nesting nesting(parser);
      if (!nesting.ok) {
        TooDeep(parser);
        return nullptr;
      }
      int op = Kind(parser);
      tvs_parse_next_token(parser);
      uint32_t errors = parser->syntax_errors;
      Node* operand = ParseUnary(parser);
      if (operand == nullptr) {
        if (parser->syntax_errors == errors) tvs_print_syntax_error(parser, "Expected an expression");
        return nullptr;
      }
      return MakeOperator(parser, TVS_NODE_UNARY, operand, nullptr, op);
    }
    default:
      return ParsePostfix(parser, ParsePrimary(parser));
  }
}

// Operator sets from loosest to tightest binding, each ended by 0, which is where IsOneOf stops. A
// token kind of value 0 could not be listed.
constexpr int kLevel0[] = {
    TVS_TOKEN_AND, TVS_TOKEN_OR, TVS_TOKEN_NULLISH, TVS_TOKEN_AMP, TVS_TOKEN_BAR, TVS_TOKEN_CARET, 0};
constexpr int kLevel1[] = {TVS_TOKEN_EQ, TVS_TOKEN_INSTANCEOF, TVS_TOKEN_NE, TVS_TOKEN_STRICT_EQ, TVS_TOKEN_STRICT_NE,
                           TVS_TOKEN_GT, TVS_TOKEN_GE,         TVS_TOKEN_LT, TVS_TOKEN_LE,        0};
constexpr int kLevel2[] = {TVS_TOKEN_SHL, TVS_TOKEN_SHR, TVS_TOKEN_USHR, 0};
constexpr int kLevel3[] = {TVS_TOKEN_PLUS, TVS_TOKEN_MINUS, 0};
constexpr int kLevel4[] = {TVS_TOKEN_STAR, TVS_TOKEN_SLASH, TVS_TOKEN_PERCENT, 0};
constexpr int kLevel5[] = {TVS_TOKEN_ASSIGN,
                           TVS_TOKEN_ADD_ASSIGN,
                           TVS_TOKEN_SUB_ASSIGN,
                           TVS_TOKEN_MUL_ASSIGN,
                           TVS_TOKEN_POW_ASSIGN,
                           TVS_TOKEN_DIV_ASSIGN,
                           TVS_TOKEN_MOD_ASSIGN,
                           TVS_TOKEN_SHL_ASSIGN,
                           TVS_TOKEN_SHR_ASSIGN,
                           TVS_TOKEN_NULLISH_ASSIGN,
                           0};
// Indexed by the level that ParseBinary is given.
const int* const kLevels[] = {kLevel0, kLevel1, kLevel2, kLevel3, kLevel4, kLevel5};
// Has to be the last index of kLevels: ParseBinary goes one level deeper per call and ends its
// descent here.
constexpr int kAssignmentLevel = 5;

// Returns null in each case, so callers can pass it on directly. The message is left out if the
// operand's own parse has already reported something.
Node* MissingOperand(tvs_parser* parser, int op, uint32_t errors_before) {
  if (parser->syntax_errors == errors_before) {
    tvs_print_syntax_error(parser, "Expected an expression after '%s'", tvs_tokenizer_to_string(op));
  }
  return nullptr;
}

bool IsOneOf(int kind, const int* set) {
  for (; *set != 0; ++set) {
    if (*set == kind) return true;
  }
  return false;
}

// Reads one operand from the next tighter level, then folds operators of its own level around it.
// In "1 + 2 * 3" the right side of the plus comes from the level of "*", giving 1 + (2 * 3).
Node* ParseBinary(tvs_parser* parser, int level) {
  TraceStart(parser);
  if (level == kAssignmentLevel) {
    // Assignment binds tightest on its left, where it takes one unary expression, and loosest on
    // its right, where it takes a whole expression. "a = b = c" thus becomes a = (b = c), and "x =
    // a ? b : c" stores the result of the choice.
    Node* left = ParseUnary(parser);
    while (left != nullptr && IsOneOf(Kind(parser), kLevels[level])) {
      int op = Kind(parser);
      tvs_parse_next_token(parser);
      uint32_t errors = parser->syntax_errors;
      Node* right = tvs_parse_expression(parser);
      if (right == nullptr) return MissingOperand(parser, op, errors);
      left = MakeOperator(parser, TVS_NODE_BINARY, left, right, op);
    }
    return left;
  }
  Node* left = ParseBinary(parser, level + 1);
  while (left != nullptr && IsOneOf(Kind(parser), kLevels[level])) {
    int op = Kind(parser);
    tvs_parse_next_token(parser);
    uint32_t errors = parser->syntax_errors;
    // Asking for a tighter level on the right leaves a second operator of this level to the loop,
    // so "a - b - c" groups as (a - b) - c.
    Node* right = ParseBinary(parser, level + 1);
    if (right == nullptr) return MissingOperand(parser, op, errors);
    left = MakeOperator(parser, TVS_NODE_BINARY, left, right, op);
  }
  return left;
}

// Entered on the keyword itself. Returns the variable for one declarator and a list for several,
// and leaves the token after them to the caller, since a statement expects ";" there and a for
// loop may also expect "in" or "of".
Node* ParseVariables(tvs_parser* parser) {
  // 0 stands for var, 1 for const and 2 for let.
  uint32_t declaration = Is(parser, TVS_TOKEN_VAR) ? 0 : Is(parser, TVS_TOKEN_CONST) ? 1 : 2;
  tvs_parse_next_token(parser);
  Node* list = nullptr;
  do {
    if (!Is(parser, TVS_TOKEN_IDENTIFIER)) {
      tvs_print_syntax_error(parser, "Expected an identifier name");
      return nullptr;
    }
    uint16_t name = static_cast<uint16_t>(parser->tokenizer.value);
    tvs_parse_next_token(parser);
    Node* initializer = nullptr;
    if (Accept(parser, TVS_TOKEN_ASSIGN)) {
      // A comma is no operator in the level sets, so the initializer stops in front of it and "var
      // i = 0, n = 1" gives two variables.
      initializer = tvs_parse_expression(parser);
      if (initializer == nullptr) {
        tvs_print_syntax_error(parser, "Expexted an initializer expression after '=' token");
        return nullptr;
      }
    } else if (declaration == 1 && !Is(parser, TVS_TOKEN_IN) && !Is(parser, TVS_TOKEN_OF)) {
      tvs_print_syntax_error(parser, "const declared variable '%s' must have an initializer",
                             tvs_get_name_or(parser, name, ""));
      return nullptr;
    }
    auto* variable = Make<tvs_ast_variable>(parser, TVS_NODE_VARIABLE);
    if (variable == nullptr) return nullptr;
    variable->declaration_kind = declaration;
    variable->initializer = initializer;
    variable->name = MakeIdentifier(parser, name);
    if (tvs_append_ast_list_node(parser, &list, &variable->header) != 0) return nullptr;
  } while (Accept(parser, TVS_TOKEN_COMMA));
  return list;
}

// An empty body is still a statement: for "while (x);" it is a node of kind TVS_NODE_EMPTY, so
// null always means failure.
Node* ParseLoopBody(tvs_parser* parser) {
  Node* body = tvs_parse_statement(parser);
  if (body == nullptr) tvs_print_syntax_error(parser, "Expected a statement as the body of a loop.");
  return body;
}

// One node type serves the five loop kinds. For "for ... in" and "for ... of" the condition slot
// holds the value that is looped over; while loops fill just condition and body.
Node* MakeLoop(tvs_parser* parser, uint32_t loop_kind, Node* initializer, Node* condition, Node* update, Node* body) {
  auto* loop = Make<tvs_ast_loop>(parser, TVS_NODE_LOOP);
  if (loop == nullptr) return nullptr;
  loop->loop_kind = loop_kind;
  loop->initializer = initializer;
  loop->condition = condition;
  loop->update = update;
  loop->body = body;
  return &loop->header;
}

Node* ParseFor(tvs_parser* parser) {
  if (!Require(parser, TVS_TOKEN_LPAREN)) return nullptr;
  Node* initializer = nullptr;
  if (Is(parser, TVS_TOKEN_VAR) || Is(parser, TVS_TOKEN_LET) || Is(parser, TVS_TOKEN_CONST)) {
    initializer = ParseVariables(parser);
    if (initializer == nullptr) return nullptr;
  } else if (!Is(parser, TVS_TOKEN_SEMICOLON)) {
    // "in" and "of" are in none of the operator sets, so in "for (k in obj)" this expression ends
    // after k and the check below sees the keyword.
    initializer = tvs_parse_expression(parser);
    if (initializer == nullptr) {
      tvs_print_syntax_error(parser, "Expected a for-loop initializer after '(' token.");
      return nullptr;
    }
  }
  if (Is(parser, TVS_TOKEN_IN) || Is(parser, TVS_TOKEN_OF)) {
    uint32_t kind = Is(parser, TVS_TOKEN_IN) ? TVS_LOOP_FOR_IN : TVS_LOOP_FOR_OF;
    // The keyword's text is fetched before the token is consumed, since an error message further
    // down needs it.
    const char* keyword = tvs_tokenizer_to_string(Kind(parser));
    tvs_parse_next_token(parser);
    Node* value = tvs_parse_expression(parser);
    if (value == nullptr) {
      tvs_print_syntax_error(parser, "Expected an update expression after '%s' keyword", keyword);
      return nullptr;
    }
    if (!Require(parser, TVS_TOKEN_RPAREN)) return nullptr;
    Node* body = ParseLoopBody(parser);
    return body != nullptr ? MakeLoop(parser, kind, initializer, value, nullptr, body) : nullptr;
  }
  if (!Accept(parser, TVS_TOKEN_SEMICOLON)) {
    tvs_print_syntax_error(parser, "Expected 'in', 'of' or ';'");
    return nullptr;
  }
  // Each of the three parts may be missing. "for (;;)" gives null for initializer, condition and
  // update.
  Node* condition = Is(parser, TVS_TOKEN_SEMICOLON) ? nullptr : tvs_parse_expression(parser);
  if (!Require(parser, TVS_TOKEN_SEMICOLON)) return nullptr;
  Node* update = nullptr;
  if (!ParseExpressionList(parser, TVS_TOKEN_RPAREN, &update) || !Require(parser, TVS_TOKEN_RPAREN)) return nullptr;
  Node* body = ParseLoopBody(parser);
  return body != nullptr ? MakeLoop(parser, TVS_LOOP_FOR, initializer, condition, update, body) : nullptr;
}

// Handles the five keywords that tvs_parse_statement sends here; the last branch of the chain
// below takes it for granted that what remains is "continue". The closing ";" is mandatory.
Node* ParseControl(tvs_parser* parser) {
  int keyword = Kind(parser);
  tvs_parse_next_token(parser);
  uint32_t control = keyword == TVS_TOKEN_RETURN     ? TVS_CONTROL_RETURN
                     : keyword == TVS_TOKEN_THROW    ? TVS_CONTROL_THROW
                     : keyword == TVS_TOKEN_DEBUGGER ? TVS_CONTROL_DEBUGGER
                     : keyword == TVS_TOKEN_BREAK    ? TVS_CONTROL_BREAK
                                                     : TVS_CONTROL_CONTINUE;
  Node* expression = nullptr;
  // throw needs an operand, the others may go without: "return;" gives a node with a null
  // expression.
  if (!Is(parser, TVS_TOKEN_SEMICOLON)) {
    expression = tvs_parse_expression(parser);
    if (expression == nullptr) {
      if (control == TVS_CONTROL_THROW) {
        tvs_print_syntax_error(parser, "Expected expression after '%s'.", tvs_tokenizer_to_string(keyword));
      } else {
        tvs_print_syntax_error(parser, "Expected a semicolon or an expression after '%s' statement.",
                               tvs_tokenizer_to_string(keyword));
      }
      return nullptr;
    }
  } else if (control == TVS_CONTROL_THROW) {
    tvs_print_syntax_error(parser, "Expected expression after '%s'.", tvs_tokenizer_to_string(keyword));
    return nullptr;
  }
  if (!Require(parser, TVS_TOKEN_SEMICOLON)) return nullptr;
  return MakeControl(parser, control, expression);
}

Node* ParseBlockStatement(tvs_parser* parser) {
  if (!Require(parser, TVS_TOKEN_LBRACE)) return nullptr;
  // New nodes are zeroed, so an empty block needs no further work: first and last are null and
  // count is 0.
  auto* block = Make<tvs_ast_block>(parser, TVS_NODE_BLOCK);
  if (block == nullptr) return nullptr;
  Node* statements = nullptr;
  // Testing for the end of the text keeps an unclosed block from looping; the Require after the
  // loop then reports the missing brace.
  while (!Is(parser, TVS_TOKEN_RBRACE) && !Is(parser, TVS_TOKEN_EOF)) {
    Node* statement = tvs_parse_statement(parser);
    if (statement == nullptr) return nullptr;
    if (tvs_append_ast_list_node(parser, &statements, statement) != 0) return nullptr;
  }
  if (!Require(parser, TVS_TOKEN_RBRACE)) return nullptr;
  // A block keeps its statements as links, whatever their number.
  if (statements != nullptr && statements->kind == TVS_NODE_LIST) {
    auto* list = reinterpret_cast<tvs_ast_list*>(statements);
    // The links are taken over as they are, and the list node itself remains unused in the pool.
    block->first = list->first;
    block->last = list->last;
    block->count = list->count;
  } else if (statements != nullptr) {
    // A single statement was not wrapped by tvs_append_ast_list_node, so it gets its link here.
    // Readers of a block can then walk links without a special case.
    auto* link = Make<tvs_ast_link>(parser, TVS_NODE_LINK);
    if (link == nullptr) return nullptr;
    link->element = statements;
    link->next = nullptr;
    block->first = block->last = link;
    block->count = 1;
  }
  return &block->header;
}

}  // namespace

extern "C" {

// Zeroing the parser leaves the pool empty and the name buffer unset; the caller assigns names
// before tokens are read. On failure *out_parser is null, on success the caller releases it with
// tvs_delete_parser.
int tvs_create_parser(gluecontext* allocator, tvs_parser** out_parser) {
  if (out_parser == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_parser = nullptr;
  auto* parser = static_cast<tvs_parser*>(glueAllocMemory(allocator, kTvsPool, sizeof(tvs_parser)));
  if (parser == nullptr) return kPruliNoMemory;
  pruli_memset(parser, 0, sizeof(*parser));
  parser->allocator = allocator;
  *out_parser = parser;
  return 0;
}

// Starts over on a new text while keeping the pool, so nodes from an earlier text stay valid. The
// parser's syntax_errors, error and root carry over too. The name buffer has to be set first,
// because a name as the first token cannot be interned without one.
int tvs_parser_set_source(tvs_parser* parser, const char* text, int length) {
  if (parser == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result = set_tvs_tokenizer_source_string(&parser->tokenizer, text, length);
  if (result != 0) return result;
  parser->furthest = parser->trace = tvs_position{0, 0, 0};
  parser->last_reported_line = 0;
  parser->raw_template = 0;
  // The parse functions expect a current token, so the first one is loaded here, after the
  // position and raw mode have been reset.
  tvs_parse_next_token(parser);
  return 0;
}

// Empty text is refused up front. On success no token is current yet: the caller sets names and
// then loads the first token, for example through tvs_parser_set_source.
int tvs_create_text_parser(gluecontext* allocator, tvs_parser** out_parser, const char* text, int length) {
  if (out_parser == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_parser = nullptr;
  if (text == nullptr || length <= 0 || text[0] == '\0') return PRULI_REPORT(kPruliInvalid);
  tvs_parser* parser = nullptr;
  int result = tvs_create_parser(allocator, &parser);
  if (result != 0) return result;
  // The first token is read once the caller has given the name buffer.
  result = set_tvs_tokenizer_source_string(&parser->tokenizer, text, length);
  if (result != 0) {
    tvs_delete_parser(parser);
    return result;
  }
  *out_parser = parser;
  return 0;
}

// Releases the node blocks, their table and the parser, which makes each node pointer obtained
// from it invalid. The name buffer is left alone, as the parser merely points to it.
int tvs_delete_parser(tvs_parser* parser) {
  if (parser == nullptr) return PRULI_REPORT(kPruliInvalid);
  for (uint32_t i = 0; i < parser->pool.count; ++i) glueFreeMemory(parser->allocator, parser->pool.blocks[i]);
  if (parser->pool.blocks != nullptr) glueFreeMemory(parser->allocator, parser->pool.blocks);
  glueFreeMemory(parser->allocator, parser);
  return 0;
}

// Hands out zeroed memory from the end of the newest block. Nodes are not freed one by one; they
// go with the parser. The size covers the header plus the fields of the concrete node type and may
// not exceed one block.
tvs_ast_node* tvs_create_ast_node(tvs_parser* parser, uint32_t kind, uint32_t size) {
  if (parser == nullptr || size < sizeof(tvs_ast_node) || size > kTvsNodeBlockSize) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  tvs_node_pool& pool = parser->pool;
  // Rounds up to a multiple of 8 to keep nodes aligned: 45 used bytes put the next node at 48.
  uint32_t at = (pool.used + 7u) & ~7u;
  // A node that does not fit starts a new block, and the rest of the old one is given up. A node
  // that would end exactly at the block's end moves on as well.
  if (pool.count == 0 || at + size >= kTvsNodeBlockSize) {
    if (pool.count == pool.capacity) {
      // The table of blocks grows to 16, 32, 64 entries and so on. Just the table may move; the
      // blocks stay where they are, so pointers to existing nodes remain valid.
      uint32_t capacity = pool.capacity == 0 ? 16 : pool.capacity * 2;
      void* grown =
          glueReallocMemory(parser->allocator, kTvsPool, pool.blocks, static_cast<int>(capacity * sizeof(uint8_t*)));
      if (grown == nullptr) {
        parser->error = kPruliNoMemory;
        return nullptr;
      }
      pool.blocks = static_cast<uint8_t**>(grown);
      pool.capacity = capacity;
    }
    auto* block = static_cast<uint8_t*>(glueAllocMemory(parser->allocator, kTvsPool, kTvsNodeBlockSize));
    if (block == nullptr) {
      parser->error = kPruliNoMemory;
      return nullptr;
    }
    pool.blocks[pool.count++] = block;
    at = 0;
  }
  uint8_t* place = pool.blocks[pool.count - 1] + at;
  // Callers rely on the zeroes, for instance for the next pointer of a new link and the counts of
  // lists and blocks.
  pruli_memset(place, 0, static_cast<int>(size));
  pool.used = at + size;
  // Remembered so that tvs_discard_ast_node can take this node back.
  pool.last_node = at;
  auto* node = reinterpret_cast<tvs_ast_node*>(place);
  node->kind = kind;
  node->column = static_cast<uint32_t>(parser->trace.column);
  node->line = static_cast<uint32_t>(parser->trace.line);
  node->offset = static_cast<uint32_t>(parser->trace.offset);
  return node;
}

// Undoes the latest allocation by moving the fill mark back to where that node began. It reaches
// one step: last_node is not moved to the node before, so an attempt to discard that one next
// returns kPruliInvalid.
int tvs_discard_ast_node(tvs_parser* parser, tvs_ast_node* node) {
  if (parser == nullptr || node == nullptr || parser->pool.count == 0) return PRULI_REPORT(kPruliInvalid);
  uint8_t* last = parser->pool.blocks[parser->pool.count - 1] + parser->pool.last_node;
  if (reinterpret_cast<uint8_t*>(node) != last) return kPruliInvalid;
  parser->pool.used = parser->pool.last_node;
  return 0;
}

// Grows *list in three stages: the first element is stored as it is, the second turns it into a
// list node with two links, and later ones are added at the end. Callers test for null, a plain
// node and TVS_NODE_LIST accordingly. An element that is itself a list and comes first becomes the
// list that later elements join.
int tvs_append_ast_list_node(tvs_parser* parser, tvs_ast_node** list, tvs_ast_node* element) {
  if (parser == nullptr || list == nullptr || element == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (*list == nullptr) {
    *list = element;
    return 0;
  }
  tvs_ast_list* target;
  if ((*list)->kind != TVS_NODE_LIST) {
    target = reinterpret_cast<tvs_ast_list*>(tvs_create_ast_node(parser, TVS_NODE_LIST, sizeof(tvs_ast_list)));
    if (target == nullptr) return kPruliNoMemory;
    auto* link = reinterpret_cast<tvs_ast_link*>(tvs_create_ast_node(parser, TVS_NODE_LINK, sizeof(tvs_ast_link)));
    if (link == nullptr) return kPruliNoMemory;
    // The earlier element moves into the first link. *list is switched to the list node after both
    // allocations have succeeded, so a failure up to here leaves it unchanged.
    link->element = *list;
    target->first = target->last = link;
    target->count = 1;
    *list = &target->header;
  } else {
    target = reinterpret_cast<tvs_ast_list*>(*list);
  }
  auto* link = reinterpret_cast<tvs_ast_link*>(tvs_create_ast_node(parser, TVS_NODE_LINK, sizeof(tvs_ast_link)));
  if (link == nullptr) return kPruliNoMemory;
  link->element = element;
  // last is null for a list node created empty, as tvs_parse_tvxpression does for the root.
  if (target->last != nullptr) {
    target->last->next = link;
  } else {
    target->first = link;
  }
  target->last = link;
  target->count++;
  return 0;
}

// Null when the parser has no name buffer. The text belongs to that buffer and may move when
// another name is interned, so use it before reading further tokens.
const char* tvs_get_name(tvs_parser* parser, uint16_t name) {
  if (parser == nullptr || parser->names == nullptr) return nullptr;
  return get_name_buffer_string(parser->names, name);
}

const char* tvs_get_name_or(tvs_parser* parser, uint16_t name, const char* fallback) {
  const char* text = tvs_get_name(parser, name);
  return text != nullptr ? text : fallback;
}

tvs_ast_node* tvs_make_identifier_from_string(tvs_parser* parser, const char* text, int length) {
  if (parser == nullptr || text == nullptr) return nullptr;
  if (length < 1 || length > kMaxMadeIdentifierLength) {
    parser->error = kPruliTooLarge;
    return nullptr;
  }
  // Name number 0 means that interning failed, here as in the rest of the parser.
  uint16_t name = svgml_name_buffer_intern(parser->allocator, parser->names, text, length);
  if (name == 0) return nullptr;
  return MakeIdentifier(parser, name);
}

// Loads the next token that matters to the grammar. The tokenizer knows the fixed tokens and
// answers TVS_TOKEN_NONE, without moving, at a character that starts none of them; this function
// builds names and strings from there and skips comments. A name or string that cannot be interned
// sets parser->error and yields TVS_TOKEN_NONE.
int tvs_parse_next_token(tvs_parser* parser) {
  if (parser == nullptr) return PRULI_REPORT(kPruliInvalid);
  tvs_tokenizer* state = &parser->tokenizer;
  for (;;) {
    int kind = tvs_tokenizer_next(state);
    switch (kind) {
      case TVS_TOKEN_NONE: {
        // Template text is cut out by offset later, so a character in it is just stepped over.
        if (parser->raw_template) {
          tvs_tokenizer_eat_n(state, 1);
          continue;
        }
        const char* start = state->position;
        // Starting at 1 guarantees progress: a character that cannot be part of a name is consumed
        // alone and reported as TVS_TOKEN_NONE.
        int length = 1;
        while (length < state->remaining && tvs_is_identifier_char(static_cast<uint8_t>(start[length]))) length++;
        tvs_tokenizer_eat_n(state, length);
        if (length > kMaxIdentifierLength || parser->names == nullptr) {
          parser->error = kPruliInvalid;
          state->kind = TVS_TOKEN_NONE;
          return TVS_TOKEN_NONE;
        }
        uint16_t name = svgml_name_buffer_intern(parser->allocator, parser->names, start, length);
        if (name == 0) {
          parser->error = kPruliInvalid;
          state->kind = TVS_TOKEN_NONE;
          return TVS_TOKEN_NONE;
        }
        int first = static_cast<uint8_t>(start[0]);
        int second = length > 1 ? static_cast<uint8_t>(start[1]) : 0;
        // Setting bit 0x20 folds upper case onto lower case, 'A' (0x41) to 'a' (0x61), so one
        // range check covers both. Digits and bytes above 0x7F do not start a name.
        auto starts_name = [](int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? true : c == '_' || c == '$'; };
        if (starts_name(first)) {
          state->kind = TVS_TOKEN_IDENTIFIER;
        } else if (first == '#' && length > 1 && starts_name(second)) {
          state->kind = TVS_TOKEN_PRIVATE_IDENTIFIER;
        } else {
          state->kind = TVS_TOKEN_NONE;
        }
        state->value = name;
        state->length = length;
        return state->kind;
      }
      case TVS_TOKEN_BLOCK_COMMENT: {
        int inner;
        do {
          inner = tvs_tokenizer_next(state);
          // Text inside the comment runs through the tokenizer like code, and what it does not
          // know is skipped byte by byte. The first end mark closes the comment, so comments do
          // not nest.
          if (inner == TVS_TOKEN_NONE) tvs_tokenizer_eat_n(state, 1);
        } while (inner != TVS_TOKEN_BLOCK_COMMENT_END && inner != TVS_TOKEN_EOF);
        if (inner == TVS_TOKEN_EOF) console_puts("Unclosen block comment\n");
        continue;
      }
      case TVS_TOKEN_LINE_COMMENT: {
        // Whitespace (and so newlines) is skipped by the character layer:
        // the comment ends at the next line break in the text.
        while (state->remaining > 0 && state->position[0] != '\n' && state->position[0] != '\0') {
          tvs_tokenizer_eat_n(state, 1);
        }
        continue;
      }
      case TVS_TOKEN_SINGLE_QUOTE:
      case TVS_TOKEN_DOUBLE_QUOTE: {
        // Inside template text a quote is an ordinary character, as in "`it's`", and must not
        // start a string.
        if (parser->raw_template) continue;
        int32_t from = state->offset;
        int inner;
        int32_t to = from;
        do {
          // `to` is set in front of each inner token, so at the closing quote it marks the end of
          // the text. The tokenizer skips spaces before a token; stepping over them here keeps
          // them in the string, so 'ab ' has length 3.
          to = state->offset;
          while (to < state->total && state->source[to] != '\0' && tvs_is_whitespace(state->source[to])) to++;
          inner = tvs_tokenizer_next(state);
          if (inner == TVS_TOKEN_NONE) tvs_tokenizer_eat_n(state, 1);
        } while (inner != kind && inner != TVS_TOKEN_EOF);
        if (inner == TVS_TOKEN_EOF) {
          // An unclosed string is reported on the console, and the loop then returns the end of
          // the text as the next token.
          console_puts(kind == TVS_TOKEN_SINGLE_QUOTE ? "Expected '\n" : "Expected \"\n");
          continue;
        }
        int length = to - from;
        const char* text = state->source + from;
        // An empty string gets number 0 without interning, since 0 from the name buffer would mean
        // failure.
        if (length <= 0) {
          state->kind = TVS_TOKEN_STRING;
          state->value = 0;
        } else if (length <= 3 && !parser->intern_strings) {
          uint32_t value = 0;
          for (int i = 0; i < length; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
          state->kind = TVS_TOKEN_INLINE_STRING;
          state->value = value;
        } else {
          uint16_t name =
              parser->names != nullptr ? svgml_name_buffer_intern(parser->allocator, parser->names, text, length) : 0;
          if (name == 0) {
            parser->error = kPruliInvalid;
            state->kind = TVS_TOKEN_NONE;
            return TVS_TOKEN_NONE;
          }
          state->kind = TVS_TOKEN_STRING;
          state->value = name;
        }
        // The length of the text without its quotes.
        state->length = length;
        return state->kind;
      }
      default:
        return kind;
    }
  }
}

// Parses one expression, including an optional "? :" choice, and stops before a comma, which
// callers handle as a separator. Grouped, nested and right-hand expressions come back through
// here, so the nesting limit is counted here.
tvs_ast_node* tvs_parse_expression(tvs_parser* parser) {
  if (parser == nullptr) return nullptr;
  Nesting nesting(parser);
  if (!nesting.ok) {
    TooDeep(parser);
    return nullptr;
  }
  Node* condition = ParseBinary(parser, 0);
  if (condition == nullptr || !Accept(parser, TVS_TOKEN_QUESTION)) return condition;
  Node* first = tvs_parse_expression(parser);
  if (first == nullptr) {
    tvs_print_syntax_error(parser, "Expected an left hand side expression after a '?' token.");
    return nullptr;
  }
  if (!Require(parser, TVS_TOKEN_COLON)) return nullptr;
  // The part after the colon is a full expression again, so "a ? b : c ? d : e" groups as a ? b :
  // (c ? d : e).
  Node* second = tvs_parse_expression(parser);
  if (second == nullptr) {
    tvs_print_syntax_error(parser, "Expected an right hand side expression after a ':' token.");
    return nullptr;
  }
  return MakeTriple(parser, TVS_NODE_TERNARY, condition, first, second);
}

// Chooses the statement form by its first token. Null means failure, or silently that no statement
// starts here; a lone ";" gives an empty node instead. As "{" opens a block, a statement cannot
// begin with an object literal.
tvs_ast_node* tvs_parse_statement(tvs_parser* parser) {
  if (parser == nullptr) return nullptr;
  TraceStart(parser);
  switch (Kind(parser)) {
    case TVS_TOKEN_NONE:
    case TVS_TOKEN_EOF:
      return nullptr;
    case TVS_TOKEN_LBRACE:
      return ParseBlockStatement(parser);
    case TVS_TOKEN_SEMICOLON:
      tvs_parse_next_token(parser);
      return Make<tvs_ast_node>(parser, TVS_NODE_EMPTY);
    case TVS_TOKEN_RETURN:
    case TVS_TOKEN_THROW:
    case TVS_TOKEN_BREAK:
    case TVS_TOKEN_CONTINUE:
    case TVS_TOKEN_DEBUGGER:
      return ParseControl(parser);
    case TVS_TOKEN_FOR:
      tvs_parse_next_token(parser);
      return ParseFor(parser);
    case TVS_TOKEN_WHILE: {
      tvs_parse_next_token(parser);
      if (!Require(parser, TVS_TOKEN_LPAREN)) return nullptr;
      Node* condition = tvs_parse_expression(parser);
      if (condition == nullptr || !Require(parser, TVS_TOKEN_RPAREN)) return nullptr;
      Node* body = ParseLoopBody(parser);
      return body != nullptr ? MakeLoop(parser, TVS_LOOP_WHILE, nullptr, condition, nullptr, body) : nullptr;
    }
    case TVS_TOKEN_DO: {
      tvs_parse_next_token(parser);
      // A do loop takes a block, not a single statement, and its closing ";" is mandatory.
      Node* body = ParseBlockStatement(parser);
      if (body == nullptr) return nullptr;
      if (!Accept(parser, TVS_TOKEN_WHILE)) {
        tvs_print_syntax_error(parser, "Expected 'while' to end a do-while loop.");
        return nullptr;
      }
      if (!Require(parser, TVS_TOKEN_LPAREN)) return nullptr;
      Node* condition = tvs_parse_expression(parser);
      if (condition == nullptr || !Require(parser, TVS_TOKEN_RPAREN) || !Require(parser, TVS_TOKEN_SEMICOLON)) {
        return nullptr;
      }
      return MakeLoop(parser, TVS_LOOP_DO_WHILE, nullptr, condition, nullptr, body);
    }
    case TVS_TOKEN_STATIC:
      tvs_print_syntax_error(parser, "Invalid use of 'static' keyword outside of class");
      return nullptr;
    case TVS_TOKEN_FUNCTION:
      tvs_parse_next_token(parser);
      return ParseFunction(parser, true);
    case TVS_TOKEN_IF: {
      tvs_parse_next_token(parser);
      if (!Require(parser, TVS_TOKEN_LPAREN)) return nullptr;
      Node* condition = tvs_parse_expression(parser);
      if (condition == nullptr) {
        tvs_print_syntax_error(parser, "Invalid 'if' expression");
        return nullptr;
      }
      if (!Require(parser, TVS_TOKEN_RPAREN)) return nullptr;
      Node* statement = tvs_parse_statement(parser);
      if (statement == nullptr) {
        tvs_print_syntax_error(parser, "Invalid if statement");
        return nullptr;
      }
      Node* otherwise = nullptr;
      // The innermost if sees "else" first, so in "if (a) if (b) x; else y;" the else belongs to
      // the test of b.
      if (Accept(parser, TVS_TOKEN_ELSE)) {
        otherwise = tvs_parse_statement(parser);
        if (otherwise == nullptr) {
          tvs_print_syntax_error(parser, "Invalid else statement");
          return nullptr;
        }
      }
      return MakeTriple(parser, TVS_NODE_IF, condition, statement, otherwise);
    }
    case TVS_TOKEN_VAR:
    case TVS_TOKEN_LET:
    case TVS_TOKEN_CONST: {
      Node* variables = ParseVariables(parser);
      if (variables == nullptr || !Require(parser, TVS_TOKEN_SEMICOLON)) return nullptr;
      return variables;
    }
    case TVS_TOKEN_SWITCH:
    case TVS_TOKEN_TRY:
    case TVS_TOKEN_IMPORT:
    case TVS_TOKEN_CLASS:
      // Not part of what function bodies in formulas may hold.
      tvs_print_syntax_error(parser, "Invalid statement");
      return nullptr;
    default: {
      Node* list = nullptr;
      if (!ParseExpressionList(parser, TVS_TOKEN_SEMICOLON, &list) || list == nullptr ||
          !Accept(parser, TVS_TOKEN_SEMICOLON)) {
        tvs_print_syntax_error(parser, "Invalid statement");
        return nullptr;
      }
      // Several expressions separated by commas become one compound node, so the statement stays a
      // single element when it is added to a block.
      if (list->kind == TVS_NODE_LIST) return MakePair(parser, TVS_NODE_COMPOUND, list, nullptr);
      return list;
    }
  }
}

// Keeps going after errors to report more of them, so a non-null result does not mean that the
// text was correct; syntax_errors tells. The result is null for no statements, the statement
// itself for one and a list for more.
tvs_ast_node* tvs_parse_program(tvs_parser* parser) {
  if (parser == nullptr) return nullptr;
  Node* statements = nullptr;
  while (!Is(parser, TVS_TOKEN_EOF)) {
    int32_t before = parser->tokenizer.offset;
    Node* statement = tvs_parse_statement(parser);
    if (statement != nullptr) {
      if (tvs_append_ast_list_node(parser, &statements, statement) != 0) return nullptr;
    } else if (parser->tokenizer.offset == before) {
      tvs_parse_next_token(parser);
    }
  }
  return statements;
}

// Parses one expression and wraps it as a function without parameters that returns it, so "x + 1"
// can be compiled like any function body. The function is added to parser->root and returned; text
// behind the expression stays unread for a further call.
tvs_ast_node* tvs_parse_tvxpression(tvs_parser* parser) {
  if (parser == nullptr) return nullptr;
  while (!Is(parser, TVS_TOKEN_EOF)) {
    int32_t before = parser->tokenizer.offset;
    int kind = Kind(parser);
    Node* expression = tvs_parse_expression(parser);
    if (expression != nullptr && parser->syntax_errors == 0) {
      Node* body = MakeControl(parser, TVS_CONTROL_RETURN, expression);
      Node* function = body != nullptr ? MakeFunction(parser, TVS_NODE_FUNCTION, nullptr, body, nullptr) : nullptr;
      if (function == nullptr) return nullptr;
      if (parser->root == nullptr) {
        // Created as an empty list node on purpose: handing a null list to
        // tvs_append_ast_list_node would make a single function the root itself.
        parser->root = tvs_create_ast_node(parser, TVS_NODE_LIST, sizeof(tvs_ast_list));
        if (parser->root == nullptr) return nullptr;
      }
      if (tvs_append_ast_list_node(parser, &parser->root, function) != 0) return nullptr;
      return function;
    }
    if (parser->syntax_errors != 0 || parser->error != 0) return nullptr;
    // No expression and no error means that the token cannot start one. It is skipped, unless the
    // attempt has already moved on.
    if (parser->tokenizer.offset == before && Kind(parser) == kind) tvs_parse_next_token(parser);
  }
  return nullptr;
}

// A missing list or a lone identifier is accepted at once; the bounds are tested for list nodes,
// and a maximum of 0 or less means no upper bound. A count out of bounds returns 0 silently, while
// a node of another kind also prints an error.
int tvs_is_valid_parameter_list(tvs_parser* parser, tvs_ast_node* list, int minimum, int maximum) {
  if (list == nullptr || list->kind == TVS_NODE_IDENTIFIER) return 1;
  if (list->kind == TVS_NODE_LIST) {
    uint32_t count = reinterpret_cast<tvs_ast_list*>(list)->count;
    return count >= static_cast<uint32_t>(minimum) && (maximum <= 0 || count <= static_cast<uint32_t>(maximum));
  }
  tvs_print_syntax_error(parser, "Unexpected %s in parameter list, expected a parameter pattern",
                         tvs_ast_node_kind_name(list));
  return 0;
}

void tvs_print_syntax_error(tvs_parser* parser, const char* format, ...) {
  if (parser == nullptr) return;
  // Counted before the checks that may suppress the output, because callers compare this count to
  // learn whether a failure was reported.
  parser->syntax_errors++;
  tvs_tokenizer* state = &parser->tokenizer;
  // The reported position moves forward only: it is refreshed from the tokenizer unless the last
  // recorded start lies before the furthest error so far.
  if (parser->trace.offset >= parser->furthest.offset) {
    tvs_tokenizer_save_buffer_position(state, &parser->furthest.column, &parser->furthest.line,
                                       &parser->furthest.offset);
  }
  uint32_t line = static_cast<uint32_t>(parser->furthest.line) + 1;
  // One message per line. Several callers may report the same failure on the way up, and the
  // first, most specific text is the one printed. Lines count from 1 here, so the 0 set by
  // tvs_parser_set_source means that nothing was reported yet.
  if (line == parser->last_reported_line) return;
  parser->last_reported_line = line;
  char text[512];
  int used = pruli_snprintf_without_locale(text, sizeof(text),
                                           "%s:%d:%d: Error: ", parser->path != nullptr ? parser->path : "no path",
                                           static_cast<int>(line), static_cast<int>(parser->furthest.column));
  // If a long path fills the buffer, the returned length is larger than the buffer. Clamping it to
  // 511 leaves one byte, so the size passed to the next call cannot wrap around.
  if (used < 0 || used >= static_cast<int>(sizeof(text))) used = static_cast<int>(sizeof(text)) - 1;
  va_list arguments;
  va_start(arguments, format);
  int more = pruli_vsnprintf_without_locale(text + used, sizeof(text) - static_cast<size_t>(used), format, arguments);
  va_end(arguments);
  console_puts(text);
  (void)more;
  console_puts("\n\n");
  // The source lines around the error, with a marker under the column.
  if (state->source == nullptr) return;
  int32_t error_line = parser->furthest.line;
  int32_t current = 0;
  const char* start = state->source;
  const char* end = state->source + state->total;
  for (const char* at = start; at < end && *at != '\0'; current++) {
    const char* eol = at;
    while (eol < end && *eol != '\n' && *eol != '\0') eol++;
    int length = static_cast<int>(eol - at);
    if (length > 0 && current >= error_line - 1 && current <= error_line + 1) {
      console_printf(current == error_line ? "> %4d | %.*s\n" : "  %4d | %.*s\n", static_cast<int>(current + 1), length,
                     at);
      if (current == error_line)
        console_printf("       \xC2\xB7 %*s^\n", static_cast<int>(parser->furthest.column), "");
    }
    // Stops at a zero byte as well as at the given length, because the source length may include
    // the terminator.
    if (eol >= end || *eol == '\0') break;
    at = eol + 1;
  }
}

}  // extern "C"
