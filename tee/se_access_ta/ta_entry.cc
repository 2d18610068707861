// Entry points, object contexts and the object's invoke.
#include <cstdio>
#include <cstring>

#include "se_access_ta.h"

extern "C" {
extern const char TA_APP_NAME[] = "se_access_ta";
extern const char ta_version[] = "1.0";
extern const char ta_description[] = "None";
extern const uint8_t ta_uuid[kUuidSize] = {0x44, 0x4A, 0xB0, 0x05, 0x30, 0xBF, 0xDF, 0x42,
                                           0x9E, 0x2F, 0xB3, 0x66, 0xB9, 0x80, 0xED, 0x19};
extern const uint32_t ta_acceptBufSize = 0x22000;
extern const uint32_t ta_stackSize = 0x8000;
extern const uint32_t ta_heapSize = 0x40000;
extern const uint32_t ta_cryptoSelfTest = 0;
extern const uint32_t ta_multiSession = 1;
extern const uint32_t ta_filesNoPersist = 0;
extern const uint32_t TA_MAX_STORAGE_FILES = 60;
extern const uint32_t ta_minExecTimeout = 800;
extern const uint32_t ta_minWaitTimeout = 50;
extern const uint32_t TA_CUSTOM_PROPERTIES_NUM = 0;
extern const char TA_METADATA[] =
    "n=se_access_ta;p=8:cc7728cf3e4089,61,82:6204,af:01;s=ff;u=444AB00530BFDF429E2FB366B980ED19";
}

EseAppData gEseAppData;
CESEServiceContext* gContext = nullptr;
CESEServiceContext* osuUpdateContext = nullptr;
uint8_t gIsTransmitAllowed = 1;

namespace {

constexpr uint32_t kFeatureVerbose = 1u << 8;
constexpr uint32_t kTrace = XTEE_LOG_TRACE;
constexpr uint32_t kError = XTEE_LOG_ERROR;

uint32_t Inputs(uint32_t counts) { return counts & 0xF; }
uint32_t Outputs(uint32_t counts) { return (counts >> 4) & 0xF; }

uint32_t ReadWord(const TesslArg& arg) {
  uint32_t value;
  std::memcpy(&value, arg.ptr, sizeof(value));
  return value;
}

void WriteWord(TesslArg& arg, uint32_t value) { std::memcpy(arg.ptr, &value, sizeof(value)); }

// The expected counts word and the fixed sizes of an op's buffers (0: any).
struct OpShape {
  uint32_t counts;
  size_t sizes[4];
};

bool ShapeMatches(const OpShape& shape, const TesslArg* args, uint32_t counts) {
  if (counts != shape.counts) return false;
  size_t n = Inputs(counts) + Outputs(counts);
  for (size_t i = 0; i < n; ++i) {
    if (args[i].size != 0 && args[i].ptr == nullptr) return false;
    if (shape.sizes[i] != 0 && args[i].size != shape.sizes[i]) return false;
  }
  return true;
}

int32_t InvokeOp(CESEServiceContext* ctx, uint32_t op, TesslArg* args, uint32_t counts) {
  static constexpr OpShape kShapes[] = {
      {0x02, {0, 0}},     // 0 access decision: AID, APDU
      {0x01, {0}},        // 1 raw write
      {0x10, {0}},        // 2 raw read of one frame
      {0x11, {4, 4}},     // 3 setting by id
      {0x12, {1, 0, 4}},  // 4 block-layer write: type, data, result
      {0x20, {0, 4}},     // 5 receive: response, result
      {0x11, {4, 4}},     // 6 ATR property by id
      {0x01, {1}},        // 7 OS-update state
      {0x01, {8}},        // 8 set setting: id, value
  };
  if (op >= sizeof(kShapes) / sizeof(kShapes[0])) return ESE_BAD_ARGS;
  if (!ShapeMatches(kShapes[op], args, counts)) return ESE_BAD_ARGS;
  const bool access_control = ctx->service->ac_on_aid != 0 || ctx->service->ac_on_apdu != 0;
  switch (op) {
    case 0:
      if (args[0].size == 0 && args[1].size == 0) return ESE_EMPTY_OR_REFUSED;
      return ESEService_seac(ctx, static_cast<const uint8_t*>(args[0].ptr), args[0].size,
                             static_cast<const uint8_t*>(args[1].ptr), args[1].size);
    case 1:
      if (args[0].size == 0) return ESE_EMPTY_OR_REFUSED;
      // Raw blocks bypass the rules, so they are not for clients while rules apply.
      if (access_control) return ESE_ACCESS_DENIED;
      return ESEService_write(ctx, static_cast<const uint8_t*>(args[0].ptr), args[0].size);
    case 2: {
      if (args[0].size == 0) return ESE_EMPTY_OR_REFUSED;
      if (access_control) {
        args[0].size = 0;
        return ESE_ACCESS_DENIED;
      }
      size_t length = 0;
      int32_t status =
          ESEService_read(ctx, static_cast<uint8_t*>(args[0].ptr), args[0].size, &length);
      args[0].size = length;
      return status;
    }
    case 3:
      WriteWord(args[1], ESEService_getOemPropertyById(ctx, ReadWord(args[0])));
      return ESE_OK;
    case 4: {
      if (args[1].size == 0) return ESE_EMPTY_OR_REFUSED;
      const uint8_t type = *static_cast<const uint8_t*>(args[0].ptr);
      WriteWord(args[2], static_cast<uint32_t>(EseClientSend(
                             ctx, type, static_cast<const uint8_t*>(args[1].ptr), args[1].size)));
      return ESE_OK;
    }
    case 5: {
      if (args[0].size == 0) return ESE_EMPTY_OR_REFUSED;
      size_t length = 0;
      int32_t status =
          EseClientReceive(ctx, static_cast<uint8_t*>(args[0].ptr), args[0].size, &length);
      args[0].size = length;
      WriteWord(args[1], static_cast<uint32_t>(status));
      return ESE_OK;
    }
    case 6:
      WriteWord(args[1], ESEService_getAtrPropertyById(ctx, ReadWord(args[0])));
      return ESE_OK;
    case 7:
      // The lock is its holder's: another context neither takes nor drops it.
      if (osuUpdateContext != nullptr && osuUpdateContext != ctx) {
        xtee_log(kError, " %s OSU lock held by another context", "ESEService_updateOSUState");
        return ESE_NOT_ALLOWED;
      }
      ESEService_updateOSUState(ctx, *static_cast<const uint8_t*>(args[0].ptr));
      return ESE_OK;
    case 8: {
      uint32_t words[2];
      std::memcpy(words, args[0].ptr, sizeof(words));
      return ESEService_setOemProperty(ctx, words[0], words[1]);
    }
  }
  return ESE_BAD_ARGS;
}

void FreeContext(CESEServiceContext* ctx) {
  std::memset(ctx, 0, sizeof(*ctx));
  xtee_free(ctx);
}

// The legacy commands provision StrongBox keys: only the client that the
// settings name (OEM_ese_provisioning_client_0..3, the UUID as four
// big-endian words) may send them. No name (or the nil UUID): nobody may.
bool IsProvisioningClient() {
  uint8_t expected[kUuidSize];
  bool named = false;
  for (int i = 0; i < 4; ++i) {
    char name[40];
    std::snprintf(name, sizeof(name), "OEM_ese_provisioning_client_%d", i);
    uint32_t record[3] = {};
    size_t length = 0;
    uint32_t word = 0;
    if (xtee_cfg_getpropval(name, std::strlen(name) + 1, 0, record, sizeof(record), &length) ==
        XTEE_SUCCESS) {
      word = record[2];
    }
    named = named || word != 0;  // the nil UUID names nobody
    for (int b = 0; b < 4; ++b) expected[4 * i + b] = static_cast<uint8_t>(word >> (24 - 8 * b));
  }
  TesslObj caller{};
  if (!named || xtee_get_command_caller(&caller) != XTEE_SUCCESS || caller.invoke == nullptr) {
    return false;
  }
  char u = 'u';
  uint8_t uuid[kUuidSize] = {};
  TesslArg args[2] = {{&u, 1}, {uuid, sizeof(uuid)}};
  if (caller.invoke(caller.ctx, XTEE_CRED_OP_GET_PROPERTY, args, 0x11) != 0 ||
      args[1].size != kUuidSize) {
    return false;
  }
  return std::memcmp(uuid, expected, kUuidSize) == 0;
}

}  // namespace

void LogHexBuffer(const uint8_t* data, size_t length, const char* title) {
  constexpr size_t kMaxBytes = 762;
  constexpr size_t kPerLine = 35;
  if ((xtee_log_get_mask() & 1u) == 0 || data == nullptr) return;
  if (gWithholdFrameData != 0) {
    xtee_log(kTrace, " %s: [%03d] withheld", title, static_cast<int>(length));
    return;
  }
  size_t total = length > kMaxBytes ? kMaxBytes : length;
  size_t done = 0;
  do {
    size_t n = total - done > kPerLine ? kPerLine : total - done;
    char hex[kPerLine * 2 + 1];
    for (size_t i = 0; i < n; ++i) std::snprintf(hex + 2 * i, 3, "%02X", data[done + i]);
    hex[2 * n] = '\0';
    char mark = done + n >= total ? ']' : '>';
    if (done == 0) {
      xtee_log(kTrace, " %s: [%03d%c%s", title, static_cast<int>(length), mark, hex);
    } else {
      xtee_log(kTrace, " %s: <...%c%s", title, mark, hex);
    }
    done += n;
  } while (done < total);
}

CESEServiceContext* CESEService_ctx_new() {
  xtee_log(kTrace, "+%s ", "CESEService_ctx_new");
  auto* ctx = static_cast<CESEServiceContext*>(xtee_malloc(sizeof(CESEServiceContext)));
  if (ctx == nullptr) {
    xtee_log(kError, " %s out of memory", "CESEService_ctx_new");
    return nullptr;
  }
  std::memset(ctx, 0, sizeof(*ctx));
  ctx->service = &gEseAppData;
  gEseAppData.open = ESEService_spiOpen;
  gEseAppData.close = ESEService_spiClose;
  gEseAppData.write = ESEService_write;
  gEseAppData.read = ESEService_read;
  int32_t status = Teq1Open(ctx);
  if (status != ESE_OK) {
    xtee_log(kError, " %s Teq1Open failed, result=0x%08X", "CESEService_ctx_new",
             static_cast<unsigned>(status));
    FreeContext(ctx);
    return nullptr;
  }
  ctx->refs = 1;
  xtee_log(kTrace, "-%s ", "CESEService_ctx_new");
  return ctx;
}

int32_t CESEService_release(CESEServiceContext* ctx) {
  xtee_log(kTrace, "+%s pContext 0x%08X", "CESEService_release",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(ctx)));
  if (ctx == nullptr) return ESE_INVALID;
  int32_t status = ESE_OK;
  if (ctx->refs > 1) {
    --ctx->refs;
  } else if (ctx->refs == 1) {
    EseClientClose(ctx);
    // The OS-update lock belongs to a live context only, even one whose
    // session cannot be closed.
    if (osuUpdateContext == ctx) ESEService_updateOSUState(ctx, 0);
    status = Teq1Close(ctx);
    if (status == ESE_OK) {
      if (gContext == ctx) gContext = nullptr;
      ctx->refs = 0;
      FreeContext(ctx);
    }
  }
  xtee_log(kTrace, "-%s result=0x%08X", "CESEService_release", static_cast<unsigned>(status));
  return status;
}

int32_t CESEService_invoke(void* opaque, uint32_t op, TesslArg* args, uint32_t counts) {
  auto* ctx = static_cast<CESEServiceContext*>(opaque);
  op &= 0xFFFF;
  if (ctx == nullptr || ctx->service == nullptr) return ESE_INVALID;
  if (Inputs(counts) + Outputs(counts) > 0 && args == nullptr) return ESE_BAD_ARGS;
  xtee_log(kTrace, "+%s op=%u, counts=0x%02X", "CESEService_invoke", op, counts);
  int32_t status;
  if (op == TESSL_OP_RETAIN) {
    if (counts != 0) return ESE_BAD_ARGS;
    xtee_log(kTrace, "+%s pContext 0x%08X", "CESEService_retain",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(ctx)));
    ++ctx->refs;
    status = ESE_OK;
  } else if (op == TESSL_OP_RELEASE) {
    if (counts != 0) return ESE_BAD_ARGS;
    return CESEService_release(ctx);  // the context may be gone
  } else {
    status = InvokeOp(ctx, op, args, counts);
  }
  xtee_log(kTrace, "-%s result=0x%08X", "CESEService_invoke", static_cast<unsigned>(status));
  return status;
}

void ESEService_updateOSUState(CESEServiceContext* ctx, uint8_t state) {
  xtee_log(kTrace, "+%s state=%u", "ESEService_updateOSUState", state);
  if (ctx == nullptr || ctx->service == nullptr) return;
  if (state == 1) {
    ctx->service->osu_flag = 1;
    osuUpdateContext = ctx;
    ctx->service->wtx_budget = 60;
  } else {
    ctx->service->osu_flag = 0;
    osuUpdateContext = nullptr;
    ctx->service->wtx_budget = ESEService_getOemProperty("OEM_ese_wtx_max_count", 30) & 0xFF;
  }
  xtee_log(kTrace, "-%s ", "ESEService_updateOSUState");
}

int32_t CESEService_open(uint32_t class_id, TesslObj credentials, TesslObj* obj_out) {
  xtee_log(kTrace, "+%s class=%u", "CESEService_open", class_id);
  if (obj_out == nullptr) return ESE_INVALID;
  uint8_t uuid[kUuidSize] = {};
  const bool access_control = gEseAppData.ac_on_aid != 0 || gEseAppData.ac_on_apdu != 0;
  if (access_control) {
    char name = 'u';
    TesslArg args[2] = {{&name, 1}, {uuid, sizeof(uuid)}};
    int32_t rv = credentials.invoke == nullptr
                     ? XTEE_ERROR
                     : credentials.invoke(credentials.ctx, XTEE_CRED_OP_GET_PROPERTY, args, 0x11);
    if (rv != 0 || args[1].size != kUuidSize) {
      xtee_log(kError, " %s Client TA's UUID, not found. rv=%X, uuid_size=%d", "CESEService_open",
               static_cast<unsigned>(rv), static_cast<int>(args[1].size));
      return ESE_NO_CLIENT_UUID;
    }
    LogHexBuffer(uuid, sizeof(uuid), "UUID");
  }
  CESEServiceContext* ctx = CESEService_ctx_new();
  if (ctx == nullptr) return ESE_EMPTY_OR_REFUSED;
  std::memcpy(ctx->client_uuid, uuid, sizeof(uuid));
  *obj_out = TesslObj{CESEService_invoke, ctx};
  xtee_log(kTrace, "-%s ", "CESEService_open");
  return ESE_OK;
}

extern "C" {

void tz_app_init(void) {
  uint32_t old_mask = xtee_log_get_mask();
  xtee_log_set_mask(old_mask | 1u);
  xtee_log(kTrace, "+%s current_xtee_log_mask=0x%02x", "tz_app_init", old_mask);
  std::memset(&gEseAppData, 0, sizeof(gEseAppData));
  ESEService_Init(&gEseAppData);
  CESEServiceContext* ctx = CESEService_ctx_new();
  if (ctx == nullptr) {
    xtee_log(kError, " %s Unable to create new context", "tz_app_init");
  } else {
    SBService_establishROT(ctx);
    CESEService_release(ctx);
    if (!isSBOperationAllowed()) gIsTransmitAllowed = 0;
  }
  xtee_log(kTrace, "-%s ", "tz_app_init");
  if ((gEseAppData.feature_mask & kFeatureVerbose) == 0) xtee_log_set_mask(old_mask);
}

void tz_app_cmd_handler(void* req, uint32_t req_len, void* rsp, uint32_t rsp_len) {
  xtee_log(kTrace, "+%s ", "tz_app_cmd_handler");
  if (!IsProvisioningClient()) {
    xtee_log(kError, " %s caller is not the provisioning client", "tz_app_cmd_handler");
    return;
  }
  if (gContext == nullptr || gContext->service == nullptr) {
    gContext = CESEService_ctx_new();
    if (gContext == nullptr) {
      xtee_log(kError, " %s Unable to create new context", "tz_app_cmd_handler");
      return;
    }
  }
  SBService_write(gContext, req, req_len, rsp, rsp_len);
  xtee_log(kTrace, "-%s ", "tz_app_cmd_handler");
}

int32_t tz_module_open(uint32_t class_id, TesslObj credentials, TesslObj* obj_out) {
  if (class_id != kEseClassId) return ESE_BAD_ARGS;
  return CESEService_open(class_id, credentials, obj_out);
}

void tz_app_shutdown(void) {
  xtee_log_set_mask(xtee_log_get_mask() | 1u);
  xtee_log(kTrace, "+%s ", "tz_app_shutdown");
  xtee_log(kTrace, "-%s ", "tz_app_shutdown");
}

}  // extern "C"

void EseTaUnload() {
  if (gContext != nullptr) FreeContext(gContext);
  gContext = nullptr;
  osuUpdateContext = nullptr;
  gIsTransmitAllowed = 1;
  std::memset(&gEseAppData, 0, sizeof(gEseAppData));
  Teq1ResetState();
  EseClientResetState();
  SEACResetStore();
  SBServiceResetState();
}
