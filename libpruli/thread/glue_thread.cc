// Engine threads started through the context.
#include "thread/thread.h"

#include "glue/glue_host_bridge.h"
#include "log/log.h"

// Starts engine threads by passing the context, entry function and user pointer to
// thread_func_internal in an allocated record, which the new thread frees before it calls the
// entry.
extern "C" void glue_thread_function(void) {}

namespace {

struct StartRecord {
  gluecontext* ctx;
  glue_thread_entry function;
  void* user;
};

}  // namespace

extern "C" {

int glueCreateThread(gluecontext* ctx, glue_thread_entry function, void* user) {
  if (function == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* record = static_cast<StartRecord*>(glueAllocMemory(ctx, 1, sizeof(StartRecord)));
  if (record == nullptr) return PRULI_REPORT(kPruliNoMemory);
  record->ctx = ctx;
  record->function = function;
  record->user = user;
  int result = create_thread(thread_func_internal, record);
  if (result != 0) {
    glueFreeMemory(ctx, record);
    return PRULI_REPORT(result);
  }
  return 0;
}

void* thread_func_internal(void* start_record) {
  auto* record = static_cast<StartRecord*>(start_record);
  if (record == nullptr || record->ctx == nullptr || record->function == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  // Copied out first because the record is freed before the entry runs. The context must stay
  // alive at least until that free.
  glue_thread_entry function = record->function;
  void* user = record->user;
  glueFreeMemory(record->ctx, record);
  if (start_thread() == 0) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  int result = function(user);
  int cleaned = clean_thread(nullptr);
  if (cleaned != 0) PRULI_REPORT(cleaned);
  // The thread is detached and nobody collects its result, so a nonzero one is only reported.
  if (result != 0) PRULI_REPORT(result);
  return nullptr;
}

}  // extern "C"
