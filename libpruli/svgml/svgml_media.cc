// Media query evaluation.
#include "svgml/svgml_media.h"

#include <math.h>
#include <string.h>

#include <string>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_parser.h"

using namespace svgml_detail;

namespace {

// Decides whether a comma-separated list of media queries holds for the view's host.
// evaluate_media_string walks the list with get_token and hands each parenthesized group to
// EvaluateGroup, which strips the parentheses and passes nested groups to evaluate_media_condition
// and flat ones to evaluate_media_feature; a condition comes back to EvaluateGroup for the groups
// inside it. Group results travel up as 1, 0 or -1, where -1 marks malformed text and makes the
// list SVGML_MEDIA_FALSE. Nothing is kept between calls: variables and window size are read
// through the view's context during each evaluation.
constexpr int kWindowWidthRead = 6;
constexpr int kWindowHeightRead = 7;
constexpr int kDensityFactor = 15;
// Values this close count as equal.
constexpr float kNearlyEqual = 0.0001f;

// '-', '.', ':' and '_' belong to a name, so "and-x" is one type token and not the keyword "and".
bool IsIdent(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}
// The cast keeps bytes from 0x80 up from being negative where char is signed, which would make
// them spaces. Control characters and NUL do count as space.
bool IsSpace(char c) { return static_cast<uint8_t>(c) < '!'; }

void Error(svgml* view, const char* message, const char* text, int length) {
  syntax_error(view, 0, kPruliInvalid, message, text, length);
}

// The variable's text when it is set and not empty.
const char* Variable(svgml* view, const char* name, int length) {
  if (!IsView(view) || length <= 0) return nullptr;
  const char* value = glueGetEnvironmentVariable(view->ctx, name, length);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// Only the exact text "0" is false among set values: "00" and "false" are both true.
bool VariableTrue(svgml* view, const char* name, int length) {
  const char* value = Variable(view, name, length);
  return value != nullptr && strcmp(value, "0") != 0;
}

// The length test stops a prefix such as "wid" from matching "width"; `text` needs no NUL at its
// end.
bool Equals(const char* text, int length, const char* word) {
  return static_cast<int>(strlen(word)) == length && strncmp(text, word, static_cast<size_t>(length)) == 0;
}

// Splits a feature into at most five parts: operands and operators in turn;
// 6 when there is more.
int SplitFeature(const char* text, int length, const char* parts[5], int lengths[5]) {
  int count = 0;
  int at = 0;
  auto is_op = [](char c) { return c == '!' || c == '<' || c == '=' || c == '>'; };
  while (true) {
    while (at < length && IsSpace(text[at])) at++;
    if (at >= length) break;
    // Tested after the spaces are skipped, so trailing space behind a fifth part still gives 5.
    if (count == 5) return 6;
    int start = at;
    bool operator_position = (count % 2) == 1;
    if (operator_position && is_op(text[at])) {
      while (at < length && is_op(text[at])) at++;
    } else {
      // An operand ends at an operator character, so "width>=384" splits into three parts without
      // spaces. A feature that opens with an operator, such as "< 3", first stores an empty
      // operand; the next turn then takes the "<", so the loop still advances. A word operator
      // such as startsWith runs to the next space or operator character.
      while (at < length && !IsSpace(text[at]) && (operator_position || !is_op(text[at]))) {
        if (operator_position && is_op(text[at])) break;
        at++;
      }
    }
    parts[count] = text + start;
    lengths[count] = at - start;
    count++;
  }
  return count;
}

bool IsSize(const char* text, int length) { return Equals(text, length, "width") || Equals(text, length, "height"); }

}  // namespace

extern "C" {

int is_media_name(const char* text, const char* name, int length) {
  int n = static_cast<int>(strlen(name));
  if (text == nullptr || length < n || strncmp(text, name, static_cast<size_t>(n)) != 0) return 0;
  return length == n || !IsIdent(text[n]) ? 1 : 0;
}

int get_token(const char* text, int length, int* out_kind, int* out_start, int* out_length) {
  int at = 0;
  while (at < length && IsSpace(text[at])) at++;
  *out_start = at;
  if (at >= length) {
    *out_kind = SVGML_TOKEN_END;
    *out_length = 0;
    return 0;
  }
  const char* t = text + at;
  int rest = length - at;
  if (t[0] == '(') {
    int depth = 0;
    bool nested = false;
    int i = 0;
    // For "((a) or (b))" the depth reaches 2 at the second parenthesis, which sets `nested`, and
    // returns to 0 at the last one, giving length 12. A group that is never closed takes all the
    // remaining text.
    for (; i < rest; i++) {
      if (t[i] == '(') {
        if (++depth > 1) nested = true;
      } else if (t[i] == ')' && --depth == 0) {
        i++;
        break;
      }
    }
    *out_kind = nested ? SVGML_TOKEN_CONDITION : SVGML_TOKEN_FEATURE;
    *out_length = i;
    return 0;
  }
  if (t[0] == ',' && (rest == 1 || !IsIdent(t[1]))) {
    *out_kind = SVGML_TOKEN_COMMA;
    *out_length = 1;
    return 0;
  }
  static const struct {
    const char* word;
    int kind;
  } kWords[] = {{"and", SVGML_TOKEN_AND}, {"not", SVGML_TOKEN_NOT}, {"or", SVGML_TOKEN_OR}};
  // The whole-word match leaves "android" a type, while "and(" still yields the keyword.
  for (const auto& w : kWords) {
    if (is_media_name(t, w.word, rest)) {
      *out_kind = w.kind;
      *out_length = static_cast<int>(strlen(w.word));
      return 0;
    }
  }
  // At least one character is taken, so SVGML_TOKEN_END stays the only kind with length 0.
  int i = 0;
  while (i < rest && IsIdent(t[i])) i++;
  if (i == 0) i = 1;  // a character that starts no token stands alone
  *out_kind = SVGML_TOKEN_TYPE;
  *out_length = i;
  return 0;
}

// Returns -1 for a NaN or an operator not listed here, such as "!=". Values within the tolerance
// are equal for every operator: with 1.00005 and 1, "<" and ">" both fail while "<=" and ">=" both
// hold.
int evaluate_feature_value(const char* op, int op_length, float left, float right) {
  if (isnan(left) || isnan(right)) return -1;
  bool equal = fabsf(left - right) < kNearlyEqual;
  if (Equals(op, op_length, "<")) return !equal && left < right;
  if (Equals(op, op_length, ">")) return !equal && left > right;
  if (Equals(op, op_length, "=") || Equals(op, op_length, "==")) return equal;
  if (Equals(op, op_length, "<=")) return equal || left < right;
  if (Equals(op, op_length, ">=")) return equal || left > right;
  return -1;
}

float get_feature_value(svgml* view, int position, const char* text, int length) {
  (void)position;
  if (IsView(view) && Equals(text, length, "width"))
    return static_cast<float>(glueGetValue(view->ctx, kWindowWidthRead));
  if (IsView(view) && Equals(text, length, "height"))
    return static_cast<float>(glueGetValue(view->ctx, kWindowHeightRead));
  // A variable named by the text wins over reading the text itself as a number.
  const char* variable = Variable(view, text, length);
  std::string number = variable != nullptr ? std::string(variable) : std::string(text, static_cast<size_t>(length));
  size_t at = 0;
  float sign = 1.0f;
  // Signs may repeat, each '-' flipping the result: "--5" is 5.
  while (at < number.size() && (number[at] == '+' || number[at] == '-')) {
    if (number[at] == '-') sign = -sign;
    at++;
  }
  size_t digits = at;
  float value = 0.0f;
  while (at < number.size() && number[at] >= '0' && number[at] <= '9')
    value = value * 10.0f + static_cast<float>(number[at++] - '0');
  if (at < number.size() && number[at] == '.') {
    at++;
    float scale = 0.1f;
    while (at < number.size() && number[at] >= '0' && number[at] <= '9') {
      value += scale * static_cast<float>(number[at++] - '0');
      scale *= 0.1f;
    }
  }
  if (at == digits) {
    Error(view, "Invalid media feature", text, length);
    return NAN;
  }
  // The whole remainder must be "dp", so "12px" fails below. With a density factor of 2, "12dp"
  // becomes 24; without a view the factor is 1.
  if (number.compare(at, std::string::npos, "dp") == 0) {
    value *= IsView(view) ? glueGetFloatValue(view->ctx, kDensityFactor) : 1.0f;
    at += 2;
  }
  if (at != number.size()) {
    Error(view, "Invalid media feature", text, length);
    return NAN;
  }
  return sign * value;
}

// Returns 1 or 0, or -1 for a malformed feature. The number of parts picks the form: one is a
// flag, three a comparison, five a range; other counts are malformed, so "(not square)", with its
// two parts, is an error.
int evaluate_media_feature(svgml* view, int position, const char* text, int length) {
  const char* parts[5];
  int lengths[5];
  int count = SplitFeature(text, length, parts, lengths);
  if (count == 0) return -1;
  if (count == 1) {
    if (Equals(parts[0], lengths[0], "all")) return 1;
    if (VariableTrue(view, parts[0], lengths[0])) return 1;
    // Each of these two names also holds when the other one's variable is true; its own variable
    // was tested just above.
    if (Equals(parts[0], lengths[0], "tivroscript")) return VariableTrue(view, "javascript", 10) ? 1 : 0;
    if (Equals(parts[0], lengths[0], "javascript")) return VariableTrue(view, "tivroscript", 11) ? 1 : 0;
    return 0;
  }
  if (count == 3) {
    const char* variable = Variable(view, parts[0], lengths[0]);
    // Away from width and height, "=" compares text, not numbers: a variable set to "1" does not
    // equal "1.0".
    if (Equals(parts[1], lengths[1], "=") && !IsSize(parts[0], lengths[0])) {
      // An unset or empty variable equals only the word "null".
      if (variable == nullptr) return Equals(parts[2], lengths[2], "null") ? 1 : 0;
      return Equals(parts[2], lengths[2], variable) ? 1 : 0;
    }
    if (Equals(parts[1], lengths[1], "startsWith")) {
      return variable != nullptr && strncmp(variable, parts[2], static_cast<size_t>(lengths[2])) == 0 &&
                     strlen(variable) >= static_cast<size_t>(lengths[2])
                 ? 1
                 : 0;
    }
    // A comparison on an unset name is false without an error, unless a side is width or height.
    // "(12dp < width)" therefore goes on to the numbers, though "12dp" is no variable.
    if (variable == nullptr && !IsSize(parts[0], lengths[0]) && !IsSize(parts[2], lengths[2])) return 0;
    float left = get_feature_value(view, position, parts[0], lengths[0]);
    float right = get_feature_value(view, position, parts[2], lengths[2]);
    if (isnan(left) || isnan(right)) return -1;
    int result = evaluate_feature_value(parts[1], lengths[1], left, right);
    if (result < 0) {
      Error(view, "Invalid comparison operator", parts[1], lengths[1]);
      Error(view, "Invalid media feature", text, length);
    }
    return result;
  }
  if (count == 5) {
    float a = get_feature_value(view, position, parts[0], lengths[0]);
    float b = get_feature_value(view, position, parts[2], lengths[2]);
    float c = get_feature_value(view, position, parts[4], lengths[4]);
    if (isnan(a) || isnan(b) || isnan(c)) return -1;
    // The middle operand serves both comparisons: "200 <= width <= 400" at width 384 tests 200 <=
    // 384 and 384 <= 400. Both run even if the first fails, so a bad second operator is still
    // reported.
    int first = evaluate_feature_value(parts[1], lengths[1], a, b);
    int second = evaluate_feature_value(parts[3], lengths[3], b, c);
    if (first < 0 || second < 0) {
      Error(view, "Invalid comparison operator", first < 0 ? parts[1] : parts[3], first < 0 ? lengths[1] : lengths[3]);
      Error(view, "Invalid media feature", text, length);
      return -1;
    }
    return first && second ? 1 : 0;
  }
  Error(view, "Invalid media feature", text, length);
  return -1;
}

// A condition or feature token (with its parentheses).
static int EvaluateGroup(svgml* view, int position, int kind, const char* token, int length) {
  // An unclosed group loses only its opening parenthesis: "(a" and "(a)" both leave an inner
  // length of 1.
  int inner = length >= 2 && token[length - 1] == ')' ? length - 2 : length - 1;
  if (kind == SVGML_TOKEN_CONDITION) return evaluate_media_condition(view, position, token + 1, inner);
  return evaluate_media_feature(view, position, token + 1, inner);
}

int evaluate_media_condition(svgml* view, int position, const char* text, int length) {
  int at = 0;
  int joiner = 0;  // 0 none yet, else SVGML_TOKEN_AND or SVGML_TOKEN_OR
  int result = -1;
  bool negate = false;
  for (;;) {
    int kind, start, n;
    get_token(text + at, length - at, &kind, &start, &n);
    const char* token = text + at + start;
    at += start + n;
    // `not` is taken only before the first group and negates that group alone: "not (square) and
    // (round)" means (not square) and round. After a joiner it is reported as an error below.
    if (result < 0 && !negate && kind == SVGML_TOKEN_NOT) {
      negate = true;
      continue;
    }
    if (kind == SVGML_TOKEN_END) {
      if (result < 0) return -1;  // empty condition
      return result;
    }
    if (kind != SVGML_TOKEN_CONDITION && kind != SVGML_TOKEN_FEATURE) {
      Error(view, "Invalid media condition", token, n);
      return -1;
    }
    int value = EvaluateGroup(view, position, kind, token, n);
    if (value < 0) return -1;
    if (negate) value = !value;
    negate = false;
    // Replacing the earlier result loses nothing: the loop goes on only after a 1 with "and" or a
    // 0 with "or", and then the new value alone decides.
    result = value;
    // Looks ahead only; `at` moves past the joiner once it has been accepted.
    get_token(text + at, length - at, &kind, &start, &n);
    if (kind == SVGML_TOKEN_END) return result;
    if (kind != SVGML_TOKEN_AND && kind != SVGML_TOKEN_OR) {
      Error(view, "Invalid media condition", text + at + start, n);
      return -1;
    }
    if (joiner != 0 && joiner != kind) {
      Error(view, "Ambiguous comparison operators, use parentheses", text, length);
      return -1;
    }
    joiner = kind;
    at += start + n;
    // The rest is not read once the result is settled, so errors behind this point are not
    // reported.
    if (kind == SVGML_TOKEN_OR && result == 1) return 1;
    if (kind == SVGML_TOKEN_AND && result == 0) return 0;
  }
}

int evaluate_media_string(svgml* view, int position, const char* text, int length) {
  if (text == nullptr) return SVGML_MEDIA_TRUE;
  if (length == SVGML_MEDIA_NUL_TERMINATED) length = static_cast<int>(strlen(text));
  int at = 0;
  for (;;) {
    int kind, start, n;
    get_token(text + at, length - at, &kind, &start, &n);
    int query_start = at + start;
    // Nothing consumed yet means an empty or blank list, which is true. An end after a comma, as
    // in "square,", is false.
    if (kind == SVGML_TOKEN_END) return query_start == 0 || at == 0 ? SVGML_MEDIA_TRUE : SVGML_MEDIA_FALSE;
    at += start + n;
    int value;
    const char* token = text + query_start;
    if (kind == SVGML_TOKEN_NOT || kind == SVGML_TOKEN_TYPE) {
      bool negate = kind == SVGML_TOKEN_NOT;
      if (negate) {
        get_token(text + at, length - at, &kind, &start, &n);
        token = text + at + start;
        at += start + n;
        if (kind != SVGML_TOKEN_TYPE) {
          Error(view, "Invalid media query", text + query_start, length - query_start);
          return SVGML_MEDIA_FALSE;
        }
      }
      value = is_media_name(token, "all", n) || VariableTrue(view, token, n) ? 1 : 0;
      // `not` covers the name alone; groups joined by "and" below are not negated.
      if (negate) value = !value;
      for (;;) {
        get_token(text + at, length - at, &kind, &start, &n);
        if (kind != SVGML_TOKEN_AND) break;
        at += start + n;
        get_token(text + at, length - at, &kind, &start, &n);
        if (kind != SVGML_TOKEN_CONDITION && kind != SVGML_TOKEN_FEATURE) {
          Error(view, "Invalid media query", text + query_start, length - query_start);
          return SVGML_MEDIA_FALSE;
        }
        // Evaluated even when `value` is already 0, so a malformed group is still reported.
        int part = EvaluateGroup(view, position, kind, text + at + start, n);
        at += start + n;
        if (part < 0) {
          Error(view, "Invalid media attribute", text, length);
          return SVGML_MEDIA_FALSE;
        }
        value = value && part;
      }
    } else if (kind == SVGML_TOKEN_CONDITION || kind == SVGML_TOKEN_FEATURE) {
      value = EvaluateGroup(view, position, kind, token, n);
      if (value < 0) {
        Error(view, "Invalid media attribute", text, length);
        return SVGML_MEDIA_FALSE;
      }
    } else {
      // A comma or a stray "and" or "or" stands where a query should start. It counts as a false
      // query, and `at` goes back so the check below reads the token again: a comma moves on to
      // the next query, the others are errors.
      value = 0;
      at = query_start;
    }
    // One true query settles the list; the text behind it is not read.
    if (value == 1) return SVGML_MEDIA_TRUE;
    get_token(text + at, length - at, &kind, &start, &n);
    if (kind == SVGML_TOKEN_COMMA) {
      at += start + n;
      continue;
    }
    if (kind == SVGML_TOKEN_END) return SVGML_MEDIA_FALSE;
    if (n > 0) Error(view, "Unexpected token", text + at + start, n);
    if (at + start > 0) Error(view, "Combine operator ',' missing", text + at + start, n);
    Error(view, "Invalid media condition", text, length);
    Error(view, "Invalid media attribute", text, length);
    return SVGML_MEDIA_FALSE;
  }
}

}  // extern "C"
