#pragma once

// The framework's log: the Android log with an empty tag in libostel, the
// firmware's log in its configuration.

#if defined(VEK_HOST)
#include <android/log.h>
#define TIVRO_APP_LOG_INFO(...) __android_log_print(ANDROID_LOG_INFO, "", __VA_ARGS__)
#define TIVRO_APP_LOG_WARN(...) __android_log_print(ANDROID_LOG_WARN, "", __VA_ARGS__)
#define TIVRO_APP_LOG_ERROR(...) __android_log_print(ANDROID_LOG_ERROR, "", __VA_ARGS__)
#else
#ifndef PW_LOG_MODULE_NAME
#define PW_LOG_MODULE_NAME "TivroApp"
#endif
#include "pw_log/log.h"
#define TIVRO_APP_LOG_INFO(...) PW_LOG_INFO(__VA_ARGS__)
#define TIVRO_APP_LOG_WARN(...) PW_LOG_WARN(__VA_ARGS__)
#define TIVRO_APP_LOG_ERROR(...) PW_LOG_ERROR(__VA_ARGS__)
#endif
