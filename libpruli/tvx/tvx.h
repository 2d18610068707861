#pragma once

// The expression evaluator: a stack machine with typed values that runs the
// functions of an expression bytecode block (compiler/tvs_emitter.h), on
// both processors. tvx::Evaluate runs an expression element's main function
// and yields the text for its target attribute; tvx::Activate runs its
// activation function, which registers the trove names it reads.
//
// A run allocates nothing: 32 values on the stack, strings in a pool of the
// caller's memory (512 bytes for attribute evaluation and activation),
// numbers printed into 32-byte buffers on the stack. A failing instruction
// ends the run; Evaluate then reports kTvxStatusInstructionError, so that a
// failure is told apart from an empty result.
//
// Runs on the view's context thread; runs share no state.

#include <stddef.h>
#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Opcodes of the expression instruction set.
enum {
  TVX_OP_NOP = 0,
  TVX_OP_PUSH_TRUE = 8,
  TVX_OP_PUSH_FALSE = 9,
  TVX_OP_RETURN = 14,
  TVX_OP_JUMP = 20,
  TVX_OP_JUMP_IF_FALSE = 21,
  TVX_OP_LOAD_CONSTANT = 32,
  TVX_OP_ADD = 41,
  TVX_OP_SUBTRACT = 42,
  TVX_OP_MULTIPLY = 43,
  TVX_OP_DIVIDE = 44,
  TVX_OP_REMAINDER = 45,
  TVX_OP_AND = 47,
  TVX_OP_OR = 48,
  TVX_OP_GREATER = 50,
  TVX_OP_GREATER_EQUAL = 51,
  TVX_OP_EQUAL = 52,
  TVX_OP_NOT = 61,
  TVX_OP_NEGATE = 66,
  TVX_OP_PLUS = 67,
  TVX_OP_MAX = 68,
  TVX_OP_MIN = 69,
  TVX_OP_FMT = 70,
  TVX_OP_GET_DATA_BINDING = 71,
  TVX_OP_TEXT_WIDTH = 72,
  TVX_OP_TEXT_HEIGHT = 73,
  TVX_OP_TEXT_WIDTH_BOXED = 74,
  TVX_OP_TO_COLOR = 75,
  TVX_OP_TO_OPACITY = 76,
  TVX_OP_TEXT_CENTER = 77,
  TVX_OP_SET_VALUE = 78,
  TVX_OP_GET_VALUE = 79,
  TVX_OP_INT_FORMAT = 80,
  TVX_OP_FLOAT_FORMAT = 81,
  TVX_OP_ABS = 82,
  TVX_OP_FLOOR = 83,
  TVX_OP_ROUND = 84,
  TVX_OP_TO_INT = 85,
  TVX_OP_TO_FLOAT = 86,
  TVX_OP_REGISTER_TROVE_NAME = 87,
  TVX_OP_TIME_FORMAT = 88,
  TVX_OP_POW = 89,
};

enum {
  kTvxStackSize = 32,
  kTvxPoolSize = 512,
  kTvxFormatSize = 32,
  kTvxNoFunction = 0x8000,
  kTvxNoPoolString = 0x7FFF,
};

// Status of tvx::Evaluate.
enum {
  kTvxStatusOk = 0,
  kTvxStatusNoBytecode = 1,
  kTvxStatusNoMainFunction = 2,
  kTvxStatusInstructionError = 3,
};

// Record fields of an expression element (`transform`).
enum {
  kTvxExpressionPrivateBlock = 88,  // low word of transform.expression_uint64_t
  kTvxExpressionInterval = 96,
  kTvxExpressionMain = 100,
  kTvxExpressionActivation = 102,
  kTvxExpressionState = 104,
  kTvxExpressionTroveIds = 108,
  kTvxExpressionSize = 10,  // the `expression` value at kTvxExpressionInterval
};

// Update states of an expression element.
enum {
  kTvxStateNone = 0,
  kTvxStateTime = 1,
  kTvxStateTrove = 2,
  kTvxStateBoth = 3,
  kTvxStateTroveSuspended = 4,
  kTvxStateBothSuspended = 5,
};

// 0 when the opcode belongs to the expression set, else 22 with "Unexpected
// op code %u" on the console.
int assert_is_tvx_instruction(uint32_t instruction);

// Services the built-ins ask of the text engine, the widgets and the host's
// formatters. Each returns 0 or an error code. A null entry keeps the
// default: the text metrics and widget values answer 95, the formatters
// print plain numbers. The engine installs the text engine's metrics when
// it starts; tests and hosts may install their own.
typedef struct tvx_services {
  // Line metrics of a text in a font family at a size: out[0] line height,
  // out[1] line advance, out[2] line width.
  int (*text_metrics_with_font)(svgml* view, const char* text, int length, const char* family, float size,
                                float out[4]);
  // The boxed form (getTextWidth with ten arguments: size, minimum size,
  // size step, weight, width, roundness, ellipsis and width limit); out[0]
  // line height, out[1] line advance, out[2] line width.
  int (*text_metrics)(svgml* view, const char* text, int length, const char* family, float f1, float f2, float f3,
                      int32_t i4, float f5, float f6, int ellipsis, float f7, float out[4]);
  // Metrics of the target element's text, each rounded up: out[0] line
  // width, out[1] element height, out[2] font size, out[3] line advance.
  int (*calculate_text_metrics)(svgml* view, uint32_t element, float out[4]);
  int (*get_widget_value)(svgml* view, uint32_t element, int32_t* out_value);
  int (*set_widget_value)(svgml* view, uint32_t element, int32_t value, int animate);
  int (*format_int)(svgml* view, int32_t value, uint32_t options, char* buffer, int size);
  int (*format_float)(svgml* view, float value, uint32_t options, char* buffer, int size);
  int (*format_time)(svgml* view, float value, uint32_t options, char* buffer, int size);
} tvx_services;

// Installs the services (none: the defaults). Returns the previous table.
const tvx_services* tvx_set_services(const tvx_services* services);

#ifdef __cplusplus
}  // extern "C"

namespace tvx {

enum Type : uint8_t { kNone = 0, kFloat = 1, kInteger = 2, kBool = 3, kName = 4, kPool = 5 };

struct TvxStringPool;

// A typed expression value.
struct TvxVariant {
  Type index = kNone;
  union {
    float f;
    int64_t i;
    bool b;
    uint16_t s;
  };
  TvxVariant() : i(0) {}
  static TvxVariant Float(float v) {
    TvxVariant x;
    x.index = kFloat;
    x.f = v;
    return x;
  }
  static TvxVariant Integer(int64_t v) {
    TvxVariant x;
    x.index = kInteger;
    x.i = v;
    return x;
  }
  static TvxVariant Bool(bool v) {
    TvxVariant x;
    x.index = kBool;
    x.b = v;
    return x;
  }
  static TvxVariant Name(uint16_t v) {
    TvxVariant x;
    x.index = kName;
    x.s = v;
    return x;
  }
  static TvxVariant Pool(uint16_t v) {
    TvxVariant x;
    x.index = kPool;
    x.s = v;
    return x;
  }
  Type type() const { return index >= kFloat && index <= kPool ? index : kNone; }
  bool IsString() const { return index == kName || index == kPool; }
  int64_t AsSignedInt() const;
  float AsFloat() const;
  bool AsBool() const;
};

struct StringView {
  const char* data = "";
  size_t size = 0;
};

// Strings of one run: entries of a length byte (1-254), the bytes and a NUL
// in caller memory; a string is named by the offset of its length byte.
struct TvxStringPool {
  const svgml_name_buffer* names = nullptr;
  uint8_t* memory = nullptr;
  uint16_t capacity = 0;
  uint16_t used = 0;

  uint16_t Intern(const char* text, size_t length);
  uint16_t Find(const char* text, size_t length) const;
  StringView Get(uint16_t offset) const;
  StringView GetName(uint16_t name) const;
  static void EncodeLength(uint8_t* place, size_t length) { *place = static_cast<uint8_t>(length); }
  static size_t DecodeLength(const uint8_t* place) { return *place; }
};

struct TvxValue {
  TvxVariant value;
  const TvxStringPool* pool = nullptr;
};

// The text of a value; a number is printed into the pool and the value
// becomes that pool string (a full pool gives an empty text).
StringView AsString(TvxVariant* value, TvxStringPool* pool);

struct TvxContext {
  TvxVariant stack[kTvxStackSize];
  uint32_t count = 0;
  TvxStringPool pool;
  svgml* view = nullptr;
  svgelement* expression = nullptr;
  uint32_t target = 0;  // element handle, 0 for none
  const uint32_t* instructions = nullptr;
  uint32_t instruction_count = 0;
  const uint8_t* constants = nullptr;
  uint32_t constant_count = 0;
  uint32_t pc = 0;
  bool failed = false;  // an instruction failed in the last run

  // Points the context at a function of a block; false when the block is
  // not a bytecode block or has no such function.
  bool Init(const void* header, uint32_t function);
  TvxValue Evaluate();
  TvxVariant Intern(const char* text, size_t length);
};

// Checks a block of the given size: the tag, alignment and that every
// section lies inside it.
bool IsValidBlock(const void* block, uint32_t size);

struct EvaluateResult {
  StringView text;
  int status = kTvxStatusOk;
};

EvaluateResult Evaluate(svgml* view, uint32_t target, svgelement* expression, char* buffer, size_t size);
int Activate(svgml* view, svgelement* expression);

struct BuiltinFunction {
  const char* name;
  uint8_t instruction;
  uint8_t arguments;
};
struct TimeProperty {
  const char* name;
  uint32_t period_ms;
};
void GetBuiltinFunctions(const BuiltinFunction** first, size_t* count);
void GetBuiltinTimeProperties(const TimeProperty** first, size_t* count);
// The index of a time property by name, or -1.
int FindTimeProperty(const char* name, size_t length);
// The value of a time property for a time in milliseconds (local time).
TvxVariant TimePropertyValue(int index, int64_t milliseconds);

}  // namespace tvx

#endif
