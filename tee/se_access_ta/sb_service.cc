// StrongBox: the gate on eSE use, the root of trust between the TEE's
// StrongBox service and the eSE's StrongBox applet, and the provisioning
// commands of the legacy command entry. Keys, nonces and MACs live only in
// local buffers that are zeroed before return, and the frames that carry
// them are logged by length only.
#include <cstring>

#include "se_access_ta.h"

uint8_t gWithholdFrameData = 0;

namespace {

constexpr uint32_t kTrace = XTEE_LOG_TRACE;
constexpr uint32_t kError = XTEE_LOG_ERROR;

// StrongBox service ops.
constexpr uint32_t kOpIsDeviceProvisioned = 0;
constexpr uint32_t kOpRotState = 2;
constexpr uint32_t kOpTeeNonce = 3;
constexpr uint32_t kOpWrapRot = 4;
constexpr uint32_t kOpValidate = 6;
constexpr uint32_t kOpMac = 7;
// Provisioning service ops.
constexpr uint32_t kOpGetBaseKey = 0;
constexpr uint32_t kOpCommitKeys = 1;
constexpr uint32_t kOpProvisionLockDevice = 2;

constexpr uint32_t kRotNotEstablished = 1;
constexpr uint32_t kRotEstablished = 3;
constexpr uint32_t kRotFailed = 4;

constexpr size_t kNonceSize = 8;
constexpr size_t kMacSize = 16;
constexpr size_t kIvSize = 12;
constexpr size_t kMaxRotCipher = 261;
constexpr size_t kKeySize = 32;
constexpr size_t kMaxCommandData = 512;
constexpr uint32_t kMinRecord = 520;

constexpr uint8_t kSbAid[] = {0xA0, 0x00, 0x00, 0x00, 0x62, 0x54, 0x53,
                              0x00, 0x00, 0x00, 0x01, 0x00, 0x22};

struct CommandRecord {
  uint8_t channel;
  uint8_t id;
  uint8_t reserved[2];
  uint32_t data_length;
  uint8_t data[kMaxCommandData];
};
struct ResponseRecord {
  int32_t status;
  uint32_t length;
  uint8_t data[kMaxCommandData];
};
static_assert(sizeof(CommandRecord) == kMinRecord && sizeof(ResponseRecord) == kMinRecord);

TesslObj strongboxService{};
TesslObj provisioningService{};

void Wipe(void* p, size_t n) {
  volatile uint8_t* bytes = static_cast<volatile uint8_t*>(p);
  while (n-- > 0) *bytes++ = 0;
}

int32_t Call(TesslObj service, uint32_t op, TesslArg* args, uint32_t counts) {
  if (service.invoke == nullptr) return XTEE_ERROR;
  return service.invoke(service.ctx, op, args, counts);
}

int32_t ConnectStrongBox() {
  if (strongboxService.invoke != nullptr) return 0;
  if (xtee_open(kStrongBoxClassId, &strongboxService) != XTEE_SUCCESS) {
    strongboxService = {};
    xtee_log(kError, " %s Unable to estbalish connection with SB service",
             "establishConnectionWithStrongBoxService");
    return 8;
  }
  return 0;
}

int32_t ConnectProvisioning() {
  if (provisioningService.invoke != nullptr) return 0;
  if (xtee_open(kProvisioningClassId, &provisioningService) != XTEE_SUCCESS) {
    provisioningService = {};
    xtee_log(kError, " %s Unable to estbalish connection with SB-Provisioning service",
             "establishConnectionWithProvisioningService");
    return 8;
  }
  return 0;
}

void ReleaseStrongBox() {
  if (strongboxService.invoke != nullptr) Call(strongboxService, TESSL_OP_RELEASE, nullptr, 0);
  strongboxService = {};
}

void ReleaseProvisioning() {
  if (provisioningService.invoke != nullptr) {
    Call(provisioningService, TESSL_OP_RELEASE, nullptr, 0);
  }
  provisioningService = {};
}

int32_t IsDeviceProvisioned() {
  int32_t status = Call(strongboxService, kOpIsDeviceProvisioned, nullptr, 0);
  xtee_log(kTrace, " %s IStrongBox_isDeviceProvisioned, status: 0x%08x", "SBService",
           static_cast<unsigned>(status));
  return status;
}

int32_t RotState(uint32_t* state) {
  TesslArg args[1] = {{state, sizeof(*state)}};
  int32_t status = Call(strongboxService, kOpRotState, args, TesslCounts(0, 1));
  if (status == 0 && args[0].size != sizeof(*state)) return XTEE_ERROR;
  return status;
}

// One StrongBox APDU; the frames that carry it are logged by length only.
int32_t Exchange(CESEServiceContext* ctx, const uint8_t* apdu, size_t length, uint8_t* answer,
                 size_t capacity, size_t* answer_length) {
  gWithholdFrameData = 1;
  *answer_length = 0;
  int32_t status = ESEService_transceive(ctx, 0, apdu, length, answer, capacity, answer_length);
  gWithholdFrameData = 0;
  return status;
}

int32_t CheckRspApdu(int32_t transport, const uint8_t* answer, size_t length) {
  if (transport != ESE_OK) {
    xtee_log(kError, " %s Failure in command transceive", "checkRspApdu");
    return 1;
  }
  if (length < 2 || answer[length - 2] != 0x90 || answer[length - 1] != 0x00) {
    xtee_log(kError, " %s Success RAPDU not received", "checkRspApdu");
    return 7;
  }
  return 0;
}

bool StatusIs6D00(const uint8_t* answer, size_t length) {
  return length >= 2 && answer[length - 2] == 0x6D && answer[length - 1] == 0x00;
}

uint8_t Proprietary(uint8_t channel) { return setChannelToClassByte(0x80, channel); }

int32_t SelectApplet(CESEServiceContext* ctx, uint8_t channel, uint8_t* answer, size_t capacity,
                     size_t* length) {
  uint8_t apdu[5 + sizeof(kSbAid) + 1] = {setChannelToClassByte(0x00, channel), 0xA4, 0x04, 0x00,
                                          sizeof(kSbAid)};
  std::memcpy(apdu + 5, kSbAid, sizeof(kSbAid));
  apdu[sizeof(apdu) - 1] = 0x00;
  int32_t transport = Exchange(ctx, apdu, sizeof(apdu), answer, capacity, length);
  int32_t status = CheckRspApdu(transport, answer, *length);
  if (status != 0) {
    apdu[3] = 0x02;
    transport = Exchange(ctx, apdu, sizeof(apdu), answer, capacity, length);
    status = CheckRspApdu(transport, answer, *length);
  }
  if (status != 0) {
    xtee_log(kError, " %s StrongBox Applet selection failed", "SBService_selectSBApplet");
    return 2;
  }
  return 0;
}

int32_t GetSha256(const uint8_t* input, uint8_t* output) {
  XteeHashCtx* hash = nullptr;
  int32_t status = xtee_SW_Hash_Init(&hash, XTEE_HASH_SHA256);
  if (status != 0) {
    xtee_log(kError, " %s xtee_SW_Hash_Init failed", "getSha256");
    return status;
  }
  status = xtee_SW_Hash_Update(hash, input, kKeySize);
  if (status != 0) {
    xtee_log(kError, " %s xtee_SW_Hash_Update failed", "getSha256");
  } else {
    status = xtee_SW_Hash_Final(hash, output, kKeySize);
    if (status != 0) xtee_log(kError, " %s xtee_SW_Hash_Final failed", "getSha256");
  }
  xtee_SW_Hash_deinit(hash);
  return status;
}

int32_t ProvisionSharedKeys(CESEServiceContext* ctx, uint8_t channel, ResponseRecord* rsp) {
  if (ConnectStrongBox() != 0) return 8;
  if (IsDeviceProvisioned() == 0) {
    xtee_log(kError, " %s Base keys are already provision locked on device",
             "SBService_provisionSharedKeys");
    return 13;
  }
  if (ConnectProvisioning() != 0) return 8;
  uint8_t key[kKeySize];
  uint8_t check[kKeySize];
  TesslArg args[2] = {{key, sizeof(key)}, {check, sizeof(check)}};
  int32_t status = Call(provisioningService, kOpGetBaseKey, args, TesslCounts(0, 2));
  xtee_log(kTrace, " %s IStrongBox_getBaseKey, status: 0x%08x", "SBService_provisionSharedKeys",
           static_cast<unsigned>(status));
  int32_t result = 0;
  uint8_t apdu[5 + 2 * kKeySize + 1] = {Proprietary(channel), 0xDE, 0x00, 0x00, 0x40};
  if (status != 0 || args[0].size != kKeySize || args[1].size != kKeySize) {
    xtee_log(kError, " %s Failure in obtainig base keys from StrongBox service",
             "SBService_provisionSharedKeys");
    result = 9;
  } else {
    std::memcpy(apdu + 5, key, kKeySize);
    if (GetSha256(key, apdu + 5 + kKeySize) != 0) {
      xtee_log(kError, " %s Failure in appending Hash to CAPDU", "SBService_provisionSharedKeys");
      result = 16;
    }
  }
  if (result == 0) {
    size_t length = 0;
    int32_t transport = Exchange(ctx, apdu, sizeof(apdu), rsp->data, sizeof(rsp->data), &length);
    rsp->length = static_cast<uint32_t>(length);
    if (CheckRspApdu(transport, rsp->data, length) != 0) {
      if (StatusIs6D00(rsp->data, length)) {
        xtee_log(kError, " %s StrongBox is no more in provisioning mode",
                 "SBService_provisionSharedKeys");
        result = 4;
      } else {
        xtee_log(kError, " %s Base key sharing failed with eSE", "SBService_provisionSharedKeys");
        result = 3;
      }
    } else if (length - 2 < kKeySize || std::memcmp(rsp->data, check, kKeySize) != 0) {
      xtee_log(kError, " %s XOR values do not match", "SBService_provisionSharedKeys");
      result = 6;
    } else {
      status = Call(provisioningService, kOpCommitKeys, nullptr, 0);
      xtee_log(kTrace, " %s IStrongBoxProvisioner_commitKeys, status: 0x%08x",
               "SBService_provisionSharedKeys", static_cast<unsigned>(status));
      if (status == 0) {
        xtee_log(kTrace, " %s Base keys shared successfully between TEE and eSE",
                 "SBService_provisionSharedKeys");
      } else if (status == 10) {
        xtee_log(kError, " %s Device is not RPMB provisioned", "SBService_provisionSharedKeys");
        result = 10;
      } else {
        xtee_log(kError, " %s Base keys saving with TEE service failed",
                 "SBService_provisionSharedKeys");
        result = 12;
      }
    }
  }
  Wipe(key, sizeof(key));
  Wipe(check, sizeof(check));
  Wipe(apdu, sizeof(apdu));
  return result;
}

int32_t CommitBaseKeys(CESEServiceContext* ctx, uint8_t channel, ResponseRecord* rsp) {
  if (ConnectStrongBox() != 0) return 8;
  int32_t provisioned = IsDeviceProvisioned();
  if (provisioned == 11) {
    xtee_log(kError, " %s Base keys have not been provisioned on TEE yet",
             "SBService_commitBaseKeys");
    return 11;
  }
  if (provisioned == 0) {
    xtee_log(kError, " %s Base keys are already provision locked on device",
             "SBService_commitBaseKeys");
    return 13;
  }
  if (ConnectProvisioning() != 0) return 8;
  const uint8_t apdu[] = {Proprietary(channel), 0xDF, 0x00, 0x00};
  size_t length = 0;
  int32_t transport = Exchange(ctx, apdu, sizeof(apdu), rsp->data, sizeof(rsp->data), &length);
  rsp->length = static_cast<uint32_t>(length);
  if (CheckRspApdu(transport, rsp->data, length) != 0) {
    xtee_log(kError, " %s Base keys commit with eSE failed", "SBService_commitBaseKeys");
    return 5;
  }
  int32_t status = Call(provisioningService, kOpProvisionLockDevice, nullptr, 0);
  xtee_log(kTrace, " %s IStrongBoxProvisioner_provisionLockDevice, status: 0x%08x",
           "SBService_commitBaseKeys", static_cast<unsigned>(status));
  if (status != 0) {
    xtee_log(kError, " %s Base keys commit with TEE service failed", "SBService_commitBaseKeys");
    return 14;
  }
  xtee_log(kTrace, " %s Base keys successfully committed with eSE and TEE",
           "SBService_commitBaseKeys");
  return 0;
}

int32_t ReprovisionIdentifiers(CESEServiceContext* ctx, uint8_t channel, uint8_t p1,
                               const uint8_t* data, size_t data_length, ResponseRecord* rsp) {
  if (ConnectStrongBox() != 0) return 8;
  if (IsDeviceProvisioned() == 11) return 11;
  const bool extended = data_length + kMacSize > 255;
  const size_t header = extended ? 7 : 5;
  uint8_t apdu[7 + kMaxCommandData + kMacSize + 1];
  apdu[0] = Proprietary(channel);
  apdu[1] = 0x04;
  apdu[2] = p1;
  apdu[3] = 0x01;
  const size_t lc = data_length + kMacSize;
  if (extended) {
    apdu[4] = 0x00;
    apdu[5] = static_cast<uint8_t>(lc >> 8);
    apdu[6] = static_cast<uint8_t>(lc);
  } else {
    apdu[4] = static_cast<uint8_t>(lc);
  }
  if (data_length > 0) std::memcpy(apdu + header, data, data_length);
  uint8_t mac[kMacSize];
  TesslArg args[2] = {{apdu + 1, header - 1 + data_length}, {mac, sizeof(mac)}};
  int32_t status = Call(strongboxService, kOpMac, args, TesslCounts(1, 1));
  int32_t result = 0;
  if (status != 0 || args[1].size != kMacSize) {
    xtee_log(kError, " %s IStrongBox_mac status=0x%08X", "SBService_reprovisionIdentifiers",
             static_cast<unsigned>(status));
    result = 15;
  } else {
    std::memcpy(apdu + header + data_length, mac, kMacSize);
    apdu[header + data_length + kMacSize] = 0x00;
    size_t length = 0;
    int32_t transport = Exchange(ctx, apdu, header + data_length + kMacSize + 1, rsp->data,
                                 sizeof(rsp->data), &length);
    rsp->length = static_cast<uint32_t>(length);
    result = CheckRspApdu(transport, rsp->data, length);
    xtee_log(result == 0 ? kTrace : kError, " %s Device Identifiers re-provisioing %s",
             "SBService_reprovisionIdentifiers", result == 0 ? "succeeded" : "failed");
  }
  Wipe(mac, sizeof(mac));
  Wipe(apdu, sizeof(apdu));
  return result;
}

}  // namespace

uint8_t setChannelToClassByte(uint8_t cla, uint8_t channel) {
  if (channel <= 3) {
    if ((cla & 0x80) != 0 && (cla & 0x20) == 0) return static_cast<uint8_t>((cla & 0xBC) | channel);
    // Interindustry class bytes (bit 7 clear) take the channel too.
    if ((cla & 0x80) == 0 && (cla & 0x40) == 0) return static_cast<uint8_t>((cla & 0xBC) | channel);
    return cla;
  }
  if (channel <= 19 && (cla & 0x40) != 0) {
    uint8_t base = static_cast<uint8_t>((cla & 0xB0) | (channel - 4));
    return static_cast<uint8_t>(base | ((cla & 0x0C) != 0 ? 0x60 : 0x40));
  }
  return cla;
}

int isSBOperationAllowed() {
  TesslObj service{};
  // Without an answer from the StrongBox service the eSE stays closed.
  if (xtee_open(kStrongBoxClassId, &service) != XTEE_SUCCESS || service.invoke == nullptr) {
    xtee_log(kError, " %s StrongBox service unreachable", "isSBOperationAllowed");
    return 0;
  }
  TesslObj kept = strongboxService;
  strongboxService = service;
  uint32_t state = 0;
  int32_t provisioned = IsDeviceProvisioned();
  int32_t status = RotState(&state);
  strongboxService = kept;
  Call(service, TESSL_OP_RELEASE, nullptr, 0);
  (void)provisioned;
  if (status != 0) {
    xtee_log(kError, " %s RoT state unavailable", "isSBOperationAllowed");
    return 0;
  }
  if (state == kRotFailed) {
    xtee_log(kError, " %s RoT establishment was failed with eSE", "isSBOperationAllowed");
    return 0;
  }
  return 1;
}

int32_t SBService_establishROT(CESEServiceContext* ctx) {
  constexpr const char* kName = "SBService_establishROT";
  xtee_log(kTrace, "+%s ", kName);
  if (ctx == nullptr) return ESE_INVALID;
  if (ConnectStrongBox() != 0) return 8;
  if (IsDeviceProvisioned() != 0) {
    xtee_log(kError, " %s Base keys have not been locked on device yet", kName);
  }
  uint32_t state = 0;
  if (RotState(&state) == 0 && state != kRotNotEstablished) {
    xtee_log(kError, " %s Retrying RoT establishment is not allowed", kName);
    if (state == kRotEstablished) {
      xtee_log(kTrace, " %s RoT was successfully established during device boot-up", kName);
      ReleaseStrongBox();
      return 0;
    }
  }
  uint8_t answer[kResponseCapacity];
  size_t length = 0;
  uint8_t tee_nonce[kNonceSize] = {};
  uint8_t sb_nonce[kNonceSize] = {};
  uint8_t cipher[kMaxRotCipher];
  uint8_t iv[kIvSize];
  uint8_t mac[kMacSize];
  uint8_t apdu[5 + kMaxRotCipher + kMacSize + kIvSize + 1];
  // What the element answered, handed to the TEE service (empty when not obtained).
  TesslArg validate[3] = {{cipher, 0}, {mac, 0}, {iv, 0}};
  if (SelectApplet(ctx, 0, answer, sizeof(answer), &length) != 0) {
    xtee_log(kError, " %s Strongbox applet selection failed", kName);
  } else {
    TesslArg nonce_arg[1] = {{tee_nonce, sizeof(tee_nonce)}};
    int32_t status = Call(strongboxService, kOpTeeNonce, nonce_arg, TesslCounts(0, 1));
    if (status != 0 || nonce_arg[0].size != kNonceSize) {
      xtee_log(kError, " %s Failure in fetching TEE Nonce, status=0x%08X", kName,
               static_cast<unsigned>(status));
    } else {
      uint8_t nonce_apdu[5 + kNonceSize + 1] = {Proprietary(0), 0xDC, 0x00, 0x00, kNonceSize};
      std::memcpy(nonce_apdu + 5, tee_nonce, kNonceSize);
      nonce_apdu[sizeof(nonce_apdu) - 1] = 0x00;
      uint8_t nonce_answer[11];
      size_t nonce_length = 0;
      int32_t transport = Exchange(ctx, nonce_apdu, sizeof(nonce_apdu), nonce_answer,
                                   sizeof(nonce_answer), &nonce_length);
      Wipe(nonce_apdu, sizeof(nonce_apdu));
      if (CheckRspApdu(transport, nonce_answer, nonce_length) != 0 ||
          nonce_length < 1 + kNonceSize + 2) {
        xtee_log(kError, " %s SB NONCE receive failure", "SBService_getStrongboxNonce");
        xtee_log(kError, " %s Failure in obtaining SB Nonce", kName);
      } else {
        std::memcpy(sb_nonce, nonce_answer + 1, kNonceSize);
        size_t cipher_size = 0;
        TesslArg wrap[4] = {{sb_nonce, sizeof(sb_nonce)},
                            {cipher, sizeof(cipher)},
                            {iv, sizeof(iv)},
                            {mac, sizeof(mac)}};
        status = Call(strongboxService, kOpWrapRot, wrap, TesslCounts(1, 3));
        cipher_size = wrap[1].size;
        if (status != 0 || cipher_size > kMaxRotCipher || wrap[2].size != kIvSize ||
            wrap[3].size != kMacSize) {
          xtee_log(kError, " %s Failure in obtainig RoT info", kName);
        } else {
          const size_t lc = cipher_size + kMacSize + kIvSize;
          apdu[0] = Proprietary(0);
          apdu[1] = 0x06;
          apdu[2] = 0x40;
          apdu[3] = 0x00;
          size_t at = 4;
          if (lc > 255) {
            apdu[at++] = 0x00;
            apdu[at++] = static_cast<uint8_t>(lc >> 8);
          }
          apdu[at++] = static_cast<uint8_t>(lc);
          std::memcpy(apdu + at, cipher, cipher_size);
          std::memcpy(apdu + at + cipher_size, mac, kMacSize);
          std::memcpy(apdu + at + cipher_size + kMacSize, iv, kIvSize);
          at += lc;
          apdu[at++] = 0x00;
          transport = Exchange(ctx, apdu, at, answer, sizeof(answer), &length);
          if (CheckRspApdu(transport, answer, length) != 0) {
            xtee_log(kError, " %s RoT establishment with eSE failed", kName);
          } else if (length <= 30 || length - 30 > kMaxRotCipher) {
            xtee_log(kError, " %s Inconsistent response received for SET_BOOT_PARAMS CAPDU", kName);
          } else {
            const size_t answer_cipher = length - 30;
            std::memcpy(cipher, answer, answer_cipher);
            std::memcpy(mac, answer + answer_cipher, kMacSize);
            std::memcpy(iv, answer + answer_cipher + kMacSize, kIvSize);
            validate[0].size = answer_cipher;
            validate[1].size = kMacSize;
            validate[2].size = kIvSize;
          }
        }
      }
      Wipe(nonce_answer, sizeof(nonce_answer));
    }
  }
  int32_t status = Call(strongboxService, kOpValidate, validate, TesslCounts(3, 0));
  if (status != 0) {
    xtee_log(kError, " %s RoT establishment with TEE failed", kName);
  } else {
    xtee_log(kTrace, " %s RoT establishment succeeded", kName);
  }
  Wipe(answer, sizeof(answer));
  Wipe(apdu, sizeof(apdu));
  Wipe(cipher, sizeof(cipher));
  Wipe(mac, sizeof(mac));
  Wipe(iv, sizeof(iv));
  Wipe(tee_nonce, sizeof(tee_nonce));
  Wipe(sb_nonce, sizeof(sb_nonce));
  ReleaseStrongBox();
  xtee_log(kTrace, "-%s result=0x%08X", kName, static_cast<unsigned>(status));
  return status;
}

void SBService_write(CESEServiceContext* ctx, void* req, uint32_t req_len, void* rsp_buf,
                     uint32_t rsp_len) {
  constexpr const char* kName = "SBService_write";
  if (req == nullptr || rsp_buf == nullptr) {
    xtee_log(kError, " %s cmd or rsp is NULL", kName);
    return;
  }
  if (req_len < kMinRecord || rsp_len < kMinRecord) {
    xtee_log(kError, " %s Inconsistent cmd or rsp", kName);
    return;
  }
  CommandRecord cmd;
  std::memcpy(&cmd, req, sizeof(cmd));
  ResponseRecord rsp{};
  if (cmd.data_length > kMaxCommandData) {
    xtee_log(kError, " %s CMD length received execeeds buffer size", kName);
    rsp.status = 16;
  } else {
    xtee_log(kTrace, "cmd_id: %d, channel number: %d", cmd.id, cmd.channel);
    size_t length = 0;
    switch (cmd.id) {
      case 1: {
        static const uint8_t kOpen[] = {0x00, 0x70, 0x00, 0x00, 0x01};
        int32_t transport =
            Exchange(ctx, kOpen, sizeof(kOpen), rsp.data, sizeof(rsp.data), &length);
        rsp.length = static_cast<uint32_t>(length);
        rsp.status = CheckRspApdu(transport, rsp.data, length);
        break;
      }
      case 2:
        rsp.status = SelectApplet(ctx, cmd.channel, rsp.data, sizeof(rsp.data), &length);
        rsp.length = static_cast<uint32_t>(length);
        break;
      case 3:
        rsp.status = ProvisionSharedKeys(ctx, cmd.channel, &rsp);
        break;
      case 4:
        rsp.status = CommitBaseKeys(ctx, cmd.channel, &rsp);
        break;
      case 5: {
        const uint8_t apdu[] = {setChannelToClassByte(0x00, cmd.channel), 0x70, 0x80, cmd.channel};
        int32_t transport = Exchange(ctx, apdu, sizeof(apdu), rsp.data, sizeof(rsp.data), &length);
        rsp.length = static_cast<uint32_t>(length);
        rsp.status = CheckRspApdu(transport, rsp.data, length);
        ReleaseStrongBox();
        ReleaseProvisioning();
        CESEService_release(ctx);
        gContext = nullptr;
        break;
      }
      case 6:
      case 7:
        rsp.status = ReprovisionIdentifiers(ctx, cmd.channel, cmd.id == 6 ? 0x00 : 0xFF, cmd.data,
                                            cmd.data_length, &rsp);
        break;
      default:
        break;
    }
  }
  std::memcpy(rsp_buf, &rsp, sizeof(rsp));
  Wipe(&cmd, sizeof(cmd));
  Wipe(&rsp, sizeof(rsp));
}

void SBServiceResetState() {
  strongboxService = {};
  provisioningService = {};
  gWithholdFrameData = 0;
}
