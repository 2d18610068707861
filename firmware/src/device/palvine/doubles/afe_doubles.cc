// Finds an operation by id: the manager passes the board's registry to the matcher, which scans it
// in order and returns a pointer into it.
#define PW_LOG_MODULE_NAME "AFE"

#include "vek/device/palvine/afe/afe_doubles.h"

#include "pw_log/log.h"

namespace vek::device::palvine::afe::ops {

const Operation* OperationMatcher::GetEnabledOperationById(pw::span<const Operation> operations,
                                                           uint16_t id) const {
  for (const Operation& op : operations) {
    // If an id occurs twice, the first entry wins. The pointer is valid only while the registry's
    // storage lives.
    if (op.id == id) return &op;
  }
  return nullptr;
}

const Operation* OperationManager::GetOperationById(uint16_t id) const {
  const Operation* op = matcher_->GetEnabledOperationById(GetOperationRegistry(), id);
  if (op == nullptr) PW_LOG_WARN("Got invalid operation id: %d", id);
  return op;
}

}  // namespace vek::device::palvine::afe::ops
