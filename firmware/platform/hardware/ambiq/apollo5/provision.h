#pragma once

// The board's provisioning store: a key-value store in the last 4 KiB of
// MRAM, written at the factory and read by the firmware. Its only record in
// use is the PSRAM timing calibration, read by the PSRAM bring-up.
//
// The store is read-only in normal operation; its own maintenance (garbage
// collection, recovery of damaged sectors) is what writes. Access is
// serialised by the store's mutex.

#include <cstdint>
#include <string_view>

#include "hardware/ambiq/apollo5/mram.h"
#include "pw_kvs/crc16_checksum.h"
#include "pw_kvs/flash_memory.h"
#include "pw_kvs/format.h"
#include "pw_kvs/key_value_store.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"

namespace vek::hardware::ambiq::apollo5 {

class Provision {
 public:
  // The window and the store's format.
  static constexpr uint32_t kMramAddress = 0x007FF000;
  static constexpr uint32_t kSectorSize = 256;
  static constexpr uint32_t kSectorCount = 16;
  static constexpr uint32_t kSizeBytes = kSectorSize * kSectorCount;
  static constexpr uint32_t kAlignment = 32;
  static constexpr uint32_t kEntryMagic = 0xA5B2C6D3;
  static constexpr size_t kMaxEntries = 256;

  // The PSRAM timing calibration, stored as exactly these 5 bytes.
  struct PsramCalibration {
    uint8_t vendor_id;
    uint8_t device_type;
    uint8_t config;  // the device-configuration timing byte it was measured at
    uint8_t tx_delay;
    uint8_t rx_delay;
  };
  static_assert(sizeof(PsramCalibration) == 5);
  static constexpr std::string_view kKeyPsramCalibration = "PsramCalibrationV1";

  // The board's store over the MRAM window, built (and its Init run) on
  // first use.
  static Provision& Instance();

  // A store over `memory` (the window's driver); runs the store's Init,
  // whose result only says whether damage was found.
  explicit Provision(pw::kvs::FlashMemory& memory);

  // NOT_FOUND when never provisioned; INVALID_ARGUMENT when the stored record
  // is not 5 bytes; DATA_LOSS for a damaged entry.
  pw::Status GetPsramCalibration(PsramCalibration& calibration);

  // The store itself, for its maintenance and for tests.
  pw::kvs::KeyValueStore& store() { return store_; }

 private:
  pw::kvs::FlashPartition partition_;
  pw::kvs::ChecksumCrc16 checksum_;
  pw::kvs::EntryFormat format_;
  pw::kvs::KeyValueStoreBuffer<kMaxEntries, kSectorCount> store_;
  pw::sync::Mutex mutex_;
};

// The options of the provisioning store.
inline constexpr pw::kvs::Options kProvisionStoreOptions = {
    pw::kvs::GarbageCollectOnWrite::kAsManyAsNeeded,
    pw::kvs::ErrorRecovery::kLazy,
    /*verify_on_read=*/true,
    /*verify_on_write=*/true,
};

}  // namespace vek::hardware::ambiq::apollo5
