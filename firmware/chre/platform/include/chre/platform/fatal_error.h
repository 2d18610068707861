#pragma once

// Unrecoverable errors: the message is logged as "Crash: " and the text, and
// the firmware stops through the crash handler.

#include "pw_assert/check.h"

#define FATAL_ERROR(fmt, ...) PW_CRASH(fmt __VA_OPT__(, ) __VA_ARGS__)
#define FATAL_ERROR_OOM() FATAL_ERROR("Out of memory")
