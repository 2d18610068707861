#pragma once

// The engine's own runtime routines: number parsing, the formatter with
// locale separators, the 131-multiplier hash, the pseudo-random generator,
// calendar conversion and approximate math. They behave the same in every
// build of the engine.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// Numbers.
double pruli_atof(const char* text, char** end);
int32_t pruli_strtol(const char* text, char** end, int base);
uint32_t pruli_strtoul(const char* text, char** end, int base);
int32_t pruli_divi(int32_t a, int32_t b);
int pruli_sscanf(const char* text, const char* format, ...);

// Hash and random numbers.
void pruli_hash_init(uint32_t* h, uint32_t seed);
void pruli_hash_add(uint32_t* h, uint32_t value);
uint32_t pruli_hash_finalize(const uint32_t* h);
uint32_t pruli_hash(const void* data, int length);
void pruli_srand(uint32_t seed);
uint32_t pruli_rand(void);

// Calendar (proleptic Gregorian, UTC).
struct tm* pruli_gmtime_r(int32_t time, struct tm* out);
struct tm* pruli_gmtime(int32_t time);
double pruli_difftime(int32_t a, int32_t b);

// The formatter. The forms with locale use the separators set with
// set_decimal_separator / set_grouping_separator; the others "." and ",".
// Each returns the length the whole output needs and always terminates the
// buffer when size > 0.
int pruli_snprintf(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int pruli_vsnprintf(char* buf, size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
int pruli_snprintf_without_locale(char* buf, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int pruli_vsnprintf_without_locale(char* buf, size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
int console_vsnprintf(int with_locale, char* buf, size_t size, const char* format, va_list arguments);
int set_decimal_separator(const char* utf8);
int set_grouping_separator(const char* utf8);
const char* get_decimal_separator(void);
const char* get_grouping_separator(void);

// Math: the C functions of the same name, computed the engine's way.
float pruli_fabsf(float x);
double pruli_fabs(double x);
float pruli_ceilf(float x);
float pruli_floorf(float x);
float pruli_truncf(float x);
float pruli_roundf(float x);
double pruli_ceil(double x);
double pruli_floor(double x);
double pruli_trunc(double x);
double pruli_round(double x);
float pruli_fmodf(float a, float b);
double pruli_fmod(double a, double b);
double pruli_frexp(double x, int* exponent);
float pruli_expf(float x);
double pruli_exp(double x);
float pruli_logf(float x);
double pruli_log(double x);
float pruli_log2f(float x);
float pruli_log10f(float x);
double pruli_log2(double x);
double pruli_log10(double x);
float pruli_powf(float x, float y);
double pruli_pow(double x, double y);
float pruli_cbrtf(float x);
double pruli_cbrt(double x);
float pruli_sqrtf(float x);
float pruli_sinf(float x);
float pruli_cosf(float x);
float pruli_tanf(float x);
float pruli_atanf(float x);
double pruli_atan(double x);
float pruli_atan2f(float y, float x);
double pruli_atan2(double y, double x);
float pruli_asinf(float x);
double pruli_asin(double x);
float pruli_acosf(float x);
double pruli_acos(double x);

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
// The checked snprintf of fortified callers: an object size smaller than
// `size` is reported (22) and gives 0; otherwise pruli_vsnprintf. The MCU
// build exports it under the C library's name for the firmware's fortified
// code; the host build keeps it in this namespace so that it does not replace
// the C library's own for the whole process.
#if defined(VEK_MCU)
extern "C" int __snprintf_chk(char* buf, size_t size, int flag, size_t object_size, const char* format, ...);
#else
namespace pruli::fortify {
int __snprintf_chk(char* buf, size_t size, int flag, size_t object_size, const char* format, ...);
}  // namespace pruli::fortify
#endif
#endif
