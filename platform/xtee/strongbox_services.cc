// The TEE's StrongBox and provisioning services (strongbox_services.h).
#include "xtee/strongbox_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <openssl/crypto.h>

namespace xtee {
namespace {

constexpr uint32_t kStrongBoxClass = 136;
constexpr uint32_t kProvisioningClass = 175;
constexpr int32_t kNotProvisioned = 11;
constexpr int32_t kNotLocked = 1;
constexpr int32_t kRpmbNotProvisioned = 10;
constexpr char kRotAad[] = "rot";
constexpr char kRotAnswerAad[] = "rot answer";
constexpr size_t kStateSize = 2 + sb::kBaseKeySize + sb::kRotRecordSize;

bool Shape(uint32_t counts, uint32_t inputs, uint32_t outputs) {
  return counts == TesslCounts(inputs, outputs);
}

}  // namespace

StrongBoxServices::StrongBoxServices(std::string state_path) : path_(std::move(state_path)) {
  if (!Load()) {
    // A device fresh from the factory: its boot record, no keys yet.
    sb::RandomBytes(boot_record_, sizeof(boot_record_));
    Save();
  }
}

StrongBoxServices::~StrongBoxServices() {
  sb::Wipe(base_key_, sizeof(base_key_));
  sb::Wipe(rot_key_, sizeof(rot_key_));
  sb::Wipe(tee_nonce_, sizeof(tee_nonce_));
}

void StrongBoxServices::Register() {
  RegisterService(kStrongBoxClass, TesslObj{InvokeStrongBox, this});
  RegisterService(kProvisioningClass, TesslObj{InvokeProvisioning, this});
}

int32_t StrongBoxServices::InvokeStrongBox(void* ctx, uint32_t op, TesslArg* args,
                                           uint32_t counts) {
  return static_cast<StrongBoxServices*>(ctx)->StrongBox(op, args, counts);
}

int32_t StrongBoxServices::InvokeProvisioning(void* ctx, uint32_t op, TesslArg* args,
                                              uint32_t counts) {
  return static_cast<StrongBoxServices*>(ctx)->Provisioning(op, args, counts);
}

int32_t StrongBoxServices::StrongBox(uint32_t op, TesslArg* args, uint32_t counts) {
  switch (op) {
    case TESSL_OP_RETAIN:
    case TESSL_OP_RELEASE:
      return XTEE_SUCCESS;
    case 0:  // provisioned and locked?
      if (!Shape(counts, 0, 0)) return XTEE_ERROR_INVALID;
      if (!provisioned_) return kNotProvisioned;
      return locked_ ? XTEE_SUCCESS : kNotLocked;
    case 2:  // RoT state
      if (!Shape(counts, 0, 1) || args[0].size != 4) return XTEE_ERROR_INVALID;
      std::memcpy(args[0].ptr, &rot_state_, 4);
      return XTEE_SUCCESS;
    case 3:  // TEE nonce
      if (!Shape(counts, 0, 1) || args[0].size < sb::kNonceSize) return XTEE_ERROR_INVALID;
      if (!sb::RandomBytes(tee_nonce_, sizeof(tee_nonce_))) return XTEE_ERROR;
      have_nonce_ = true;
      std::memcpy(args[0].ptr, tee_nonce_, sb::kNonceSize);
      args[0].size = sb::kNonceSize;
      return XTEE_SUCCESS;
    case 4: {  // wrap the RoT record: in StrongBox nonce; out cipher, IV, MAC
      if (!Shape(counts, 1, 3) || args[0].size != sb::kNonceSize ||
          args[1].size < sb::kRotRecordSize || args[2].size < sb::kIvSize ||
          args[3].size < sb::kTagSize) {
        return XTEE_ERROR_INVALID;
      }
      if (!locked_ || !have_nonce_ || rot_state_ != 1) return XTEE_ERROR;
      sb::RotKey(base_key_, tee_nonce_, static_cast<const uint8_t*>(args[0].ptr), rot_key_);
      sb::Wipe(tee_nonce_, sizeof(tee_nonce_));
      have_nonce_ = false;
      auto* iv = static_cast<uint8_t*>(args[2].ptr);
      if (!sb::RandomBytes(iv, sb::kIvSize) ||
          !sb::GcmSeal(rot_key_, iv, kRotAad, boot_record_, sizeof(boot_record_),
                       static_cast<uint8_t*>(args[1].ptr), static_cast<uint8_t*>(args[3].ptr))) {
        sb::Wipe(rot_key_, sizeof(rot_key_));
        return XTEE_ERROR;
      }
      args[1].size = sb::kRotRecordSize;
      args[2].size = sb::kIvSize;
      args[3].size = sb::kTagSize;
      wrapped_ = true;
      return XTEE_SUCCESS;
    }
    case 6: {  // validate the element's answer: in cipher, MAC, IV
      if (!Shape(counts, 3, 0)) return XTEE_ERROR_INVALID;
      if (!locked_) return XTEE_ERROR;  // nothing to establish the RoT with yet
      if (rot_state_ != 1) return XTEE_ERROR;
      bool ok = wrapped_ && args[0].size == 32 && args[1].size == sb::kTagSize &&
                args[2].size == sb::kIvSize;
      uint8_t plain[32];
      if (ok) {
        ok = sb::GcmOpen(rot_key_, static_cast<const uint8_t*>(args[2].ptr), kRotAnswerAad,
                         static_cast<const uint8_t*>(args[0].ptr), 32,
                         static_cast<const uint8_t*>(args[1].ptr), plain);
      }
      if (ok) {
        uint8_t digest[32];
        sb::Sha256(boot_record_, sizeof(boot_record_), digest);
        ok = CRYPTO_memcmp(digest, plain, sizeof(digest)) == 0;
      }
      sb::Wipe(plain, sizeof(plain));
      sb::Wipe(rot_key_, sizeof(rot_key_));
      wrapped_ = false;
      rot_state_ = ok ? 3 : 4;
      return ok ? XTEE_SUCCESS : XTEE_ERROR;
    }
    case 7:  // MAC over command bytes
      if (!Shape(counts, 1, 1) || args[1].size < sb::kMacSize) return XTEE_ERROR_INVALID;
      if (!provisioned_) return XTEE_ERROR;
      sb::CommandMac(base_key_, static_cast<const uint8_t*>(args[0].ptr), args[0].size,
                     static_cast<uint8_t*>(args[1].ptr));
      args[1].size = sb::kMacSize;
      return XTEE_SUCCESS;
    default:
      return XTEE_ERROR_INVALID;
  }
}

int32_t StrongBoxServices::Provisioning(uint32_t op, TesslArg* args, uint32_t counts) {
  switch (op) {
    case TESSL_OP_RETAIN:
    case TESSL_OP_RELEASE:
      return XTEE_SUCCESS;
    case 0:  // base key and check value
      if (!Shape(counts, 0, 2) || args[0].size < sb::kBaseKeySize ||
          args[1].size < sb::kBaseKeySize) {
        return XTEE_ERROR_INVALID;
      }
      if (locked_) return XTEE_ERROR;
      if (!keyed_) {
        if (!sb::RandomBytes(base_key_, sizeof(base_key_))) return XTEE_ERROR;
        keyed_ = true;
        if (!Save()) return XTEE_ERROR;
      }
      std::memcpy(args[0].ptr, base_key_, sb::kBaseKeySize);
      sb::CheckValue(base_key_, static_cast<uint8_t*>(args[1].ptr));
      args[0].size = sb::kBaseKeySize;
      args[1].size = sb::kBaseKeySize;
      return XTEE_SUCCESS;
    case 1:  // commit: the keys are the device's
      if (!Shape(counts, 0, 0)) return XTEE_ERROR_INVALID;
      if (!keyed_) return XTEE_ERROR;
      provisioned_ = true;
      return Save() ? XTEE_SUCCESS : kRpmbNotProvisioned;
    case 2:  // lock
      if (!Shape(counts, 0, 0)) return XTEE_ERROR_INVALID;
      if (!provisioned_) return XTEE_ERROR;
      locked_ = true;
      return Save() ? XTEE_SUCCESS : XTEE_ERROR;
    default:
      return XTEE_ERROR_INVALID;
  }
}

bool StrongBoxServices::Load() {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t record[kStateSize];
  const bool ok = ::read(fd, record, sizeof(record)) == static_cast<ssize_t>(sizeof(record));
  ::close(fd);
  if (ok) {
    keyed_ = (record[0] & 1) != 0;
    provisioned_ = (record[0] & 2) != 0;
    locked_ = (record[0] & 4) != 0;
    std::memcpy(base_key_, record + 2, sb::kBaseKeySize);
    std::memcpy(boot_record_, record + 2 + sb::kBaseKeySize, sb::kRotRecordSize);
  }
  sb::Wipe(record, sizeof(record));
  return ok;
}

bool StrongBoxServices::Save() {
  const std::string temp = path_ + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  uint8_t record[kStateSize] = {};
  record[0] = static_cast<uint8_t>((keyed_ ? 1 : 0) | (provisioned_ ? 2 : 0) | (locked_ ? 4 : 0));
  std::memcpy(record + 2, base_key_, sb::kBaseKeySize);
  std::memcpy(record + 2 + sb::kBaseKeySize, boot_record_, sb::kRotRecordSize);
  bool ok = ::write(fd, record, sizeof(record)) == static_cast<ssize_t>(sizeof(record));
  sb::Wipe(record, sizeof(record));
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (ok) ok = std::rename(temp.c_str(), path_.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace xtee
