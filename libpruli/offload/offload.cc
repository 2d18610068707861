// The offload link's context.
#include "offload/offload.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"

extern "C" void offload_function(void) {}

extern "C" {

int offload_create(gluecontext* ctx) {
  if (glueGetOffload(ctx) != nullptr) {
    glueLogPrint(__FILE__, __LINE__, 1, nullptr, "Using existing offload context!");
    return 0;
  }
  auto* offload = static_cast<offload_context*>(glueAllocMemory(ctx, kGlueAllocContext, sizeof(offload_context)));
  if (offload == nullptr) return PRULI_REPORT(kPruliInvalid);
  *offload = offload_context{ctx, nullptr, nullptr};
  return glueSetOffload(ctx, offload);
}

int offload_delete(gluecontext* ctx) {
  void* offload = glueGetOffload(ctx);
  if (offload == nullptr) return 0;
  glueSetOffload(ctx, nullptr);
  glueFreeMemory(ctx, offload);
  return 0;
}

}  // extern "C"
