#pragma once

// Records of the engine's modules, allocated through the context.

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"

// A zero-filled T of the given allocation kind; null (reported with 12)
// when the host has no memory left.
template <typename T>
T* glue_new_record(gluecontext* ctx, int kind = kGlueAllocContext) {
  auto* record = static_cast<T*>(glueAllocMemory(ctx, kind, static_cast<int>(sizeof(T))));
  if (record == nullptr) {
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  pruli_memset(record, 0, static_cast<int>(sizeof(T)));
  return record;
}
