#pragma once

// Media queries of markup (`media` attributes and "@media" blocks): a
// comma-separated list of queries over media types, conditions and
// features, tested against the host's environment variables and the size
// of the display.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SVGML_MEDIA_TRUE = 31,
  SVGML_MEDIA_FALSE = 32,
};
#define SVGML_MEDIA_NUL_TERMINATED ((int)0x80000000u)

enum {
  SVGML_TOKEN_END = 0,
  SVGML_TOKEN_FEATURE,
  SVGML_TOKEN_CONDITION,
  SVGML_TOKEN_COMMA,
  SVGML_TOKEN_AND,
  SVGML_TOKEN_NOT,
  SVGML_TOKEN_OR,
  SVGML_TOKEN_TYPE,
};

int evaluate_media_string(svgml* view, int position, const char* text, int length);
int get_token(const char* text, int length, int* out_kind, int* out_start, int* out_length);
int evaluate_media_condition(svgml* view, int position, const char* text, int length);
int evaluate_media_feature(svgml* view, int position, const char* text, int length);
int is_media_name(const char* text, const char* name, int length);
float get_feature_value(svgml* view, int position, const char* text, int length);
int evaluate_feature_value(const char* op, int op_length, float left, float right);

#ifdef __cplusplus
}
#endif
