#pragma once

// The TEE's StrongBox (class 136) and StrongBox provisioning (175) services
// of xtee_host. Their state (whether base keys are provisioned and locked,
// the base key, the device's boot record) lives in a file of mode 0600; the
// root-of-trust state (1 not yet, 3 established, 4 failed) lives for one boot.
//
// The base key is drawn at random the first time the provisioning service is
// asked for it; it is never logged. Cryptography: xtee/sb_crypto.h.

#include <cstdint>
#include <string>

#include "xtee/sb_crypto.h"
#include "xtee/xtee.h"

namespace xtee {

class StrongBoxServices {
 public:
  // `state_path`: host path of the state file.
  explicit StrongBoxServices(std::string state_path);
  ~StrongBoxServices();
  StrongBoxServices(const StrongBoxServices&) = delete;
  StrongBoxServices& operator=(const StrongBoxServices&) = delete;

  // Registers both services with the stand-in (xtee::RegisterService).
  void Register();
  uint32_t rot_state() const { return rot_state_; }
  bool locked() const { return locked_; }

 private:
  static int32_t InvokeStrongBox(void* ctx, uint32_t op, TesslArg* args, uint32_t counts);
  static int32_t InvokeProvisioning(void* ctx, uint32_t op, TesslArg* args, uint32_t counts);
  int32_t StrongBox(uint32_t op, TesslArg* args, uint32_t counts);
  int32_t Provisioning(uint32_t op, TesslArg* args, uint32_t counts);
  bool Load();
  bool Save();

  std::string path_;
  bool provisioned_ = false;
  bool locked_ = false;
  bool keyed_ = false;
  uint8_t base_key_[sb::kBaseKeySize] = {};
  uint8_t boot_record_[sb::kRotRecordSize] = {};
  uint32_t rot_state_ = 1;
  uint8_t tee_nonce_[sb::kNonceSize] = {};
  bool have_nonce_ = false;
  uint8_t rot_key_[32] = {};
  bool wrapped_ = false;
};

}  // namespace xtee
