#pragma once

// Character-level routines of the text modules: UTF-8 / UTF-16 conversion
// and counting, the case transform and invisible-character replacement of
// text runs, locale-free case mapping, a UTF-8-safe truncating copy, the
// digit-string test, and the character classes of line breaking.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int get_utf8_char_size(uint8_t lead);
uint32_t decode_utf8_char(const char* text, int* byte_count);
int convert_utf8_to_unicode(const char* text, int length, uint32_t* out, int capacity);
int get_unicode_length(const char* text, int length);
int convert_unicode_to_utf16(const uint32_t* text, int count, uint16_t* out, int capacity);
int get_utf16_length(const uint32_t* text, int count);
uint32_t convert_utf16_char_to_unicode(const uint16_t** units, int* remaining);
uint32_t get_text_replacement_char(int ignored, uint32_t style_low, uint32_t style_high,
                                   int keep_bidi_controls, int show_hyphen, uint32_t previous,
                                   uint32_t code);
uint32_t nolocale_towupper(uint32_t code);
uint32_t nolocale_towlower(uint32_t code);
int utf8_truncating_string_copy(char* destination, const char* source, size_t size);
int is_arabic_numerals_with_separators(const uint32_t* text, int count, int allow_separators);

// Line breaking.
int is_line_separator(uint32_t c);
int is_wrappable_whitespace(uint32_t c);
int is_wrappable_hyphen(uint32_t c);
int is_non_wrappable_non_whitespace(uint32_t c);
int is_no_break_char(uint32_t c);
int is_opening_char(uint32_t c);
int is_sol_restricted(uint32_t c);
int is_alphabetic(uint32_t c);
int is_katakana(uint32_t c);
int is_soft_hyphen(uint32_t c);
int is_printable(uint32_t c);
int is_hidden_unicode(uint32_t c);
int is_breakable(uint32_t c, int* soft_hyphen);
void get_text_language_splitting_rules(const char* language, const char* country,
                                       int* hyphens_break, int* no_break_between_letters);
int can_split(int hyphens_break, int no_break_between_letters, uint32_t before, uint32_t after);

#ifdef __cplusplus
}
#endif
