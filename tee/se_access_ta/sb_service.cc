// The StrongBox gate: whether the eSE may be used, and the root of trust.
#include <cstring>

#include "se_access_ta.h"

namespace {

constexpr uint32_t kTrace = XTEE_LOG_TRACE;
constexpr uint32_t kError = XTEE_LOG_ERROR;
constexpr uint32_t kOpIsDeviceProvisioned = 0;
constexpr uint32_t kOpRotState = 2;
constexpr uint32_t kRotEstablished = 3;
constexpr uint32_t kRotFailed = 4;

int32_t ReadWordOp(TesslObj service, uint32_t op, uint32_t* value) {
  TesslArg args[1] = {{value, sizeof(*value)}};
  int32_t status = service.invoke(service.ctx, op, args, TesslCounts(0, 1));
  if (status == 0 && args[0].size != sizeof(*value)) return XTEE_ERROR;
  return status;
}

void Release(TesslObj service) { service.invoke(service.ctx, TESSL_OP_RELEASE, nullptr, 0); }

// The StrongBox service's root-of-trust state; false when it cannot be read.
bool RotState(uint32_t* state) {
  TesslObj service{};
  if (xtee_open(kStrongBoxClassId, &service) != XTEE_SUCCESS || service.invoke == nullptr) {
    return false;
  }
  uint32_t provisioned = 0;
  bool ok = ReadWordOp(service, kOpIsDeviceProvisioned, &provisioned) == 0 &&
            ReadWordOp(service, kOpRotState, state) == 0;
  Release(service);
  return ok;
}

}  // namespace

int isSBOperationAllowed() {
  uint32_t state = 0;
  // Without an answer from the StrongBox service the eSE stays closed.
  if (!RotState(&state)) {
    xtee_log(kError, " %s StrongBox service state unavailable", "isSBOperationAllowed");
    return 0;
  }
  if (state == kRotFailed) {
    xtee_log(kError, " %s RoT establishment was failed with eSE", "isSBOperationAllowed");
    return 0;
  }
  return 1;
}

int32_t SBService_establishROT(CESEServiceContext* ctx) {
  xtee_log(kTrace, "+%s ", "SBService_establishROT");
  if (ctx == nullptr) return ESE_INVALID;
  uint32_t state = 0;
  int32_t result = ESE_OK;
  if (!RotState(&state)) {
    result = ESE_NOT_ALLOWED;
  } else if (state != kRotEstablished) {
    xtee_log(kError, " %s RoT exchange with the applet is not available", "SBService_establishROT");
    result = ESE_NOT_ALLOWED;
  }
  xtee_log(kTrace, "-%s result=0x%08X", "SBService_establishROT", static_cast<unsigned>(result));
  return result;
}

void SBService_write(CESEServiceContext* ctx, void* req, uint32_t req_len, void* rsp,
                     uint32_t rsp_len) {
  (void)ctx;
  (void)req;
  (void)req_len;
  if (rsp != nullptr) std::memset(rsp, 0, rsp_len);
  xtee_log(kError, " %s provisioning commands are not available", "SBService_write");
}
