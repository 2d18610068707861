#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include "framework/Log.h"

// Module log lines: "[thread(pid,tid)] function: " and the text, tag "AIDL".
#define MODEM_LOG(level, fmt, ...)                                                           \
  ovt::ril::logger::Logger::log(level, "AIDL", __FILE__, __LINE__, "[%s(%ld,%ld)] %s: " fmt, \
                                ovril_get_thread_name(), static_cast<long>(::getpid()),      \
                                static_cast<long>(::syscall(SYS_gettid)),                    \
                                __func__ __VA_OPT__(, ) __VA_ARGS__)
#define MODEM_LOG_DEBUG(text) \
  ovt::ril::logger::Logger::log(kRilLogDebug, "AIDL", __FILE__, __LINE__, "%s", (text).c_str())
