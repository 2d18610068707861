/*
 * Builds one key-value store over the MRAM window on first use and reads the calibration from it
 * under a mutex.
 */
#include "hardware/ambiq/apollo5/provision.h"

#include <mutex>

#include "hardware/ambiq/apollo5/address_map.h"

namespace vek::hardware::ambiq::apollo5 {

Provision& Provision::Instance() {
  // Declared before the store that keeps a pointer to it, so it is built first and destroyed last.
  static MramMemory memory(DevicePointer<std::byte>(kMramAddress, kSizeBytes), kSectorSize,
                           kSectorCount, kAlignment);
  static Provision provision(memory);
  return provision;
}

Provision::Provision(pw::kvs::FlashMemory& memory)
    : partition_(&memory),
      format_{kEntryMagic, &checksum_},
      store_(&partition_, format_, kProvisionStoreOptions) {
  store_.Init().IgnoreError();
}

pw::Status Provision::GetPsramCalibration(PsramCalibration& calibration) {
  std::lock_guard lock(mutex_);
  return store_.Get(kKeyPsramCalibration, &calibration);
}

}  // namespace vek::hardware::ambiq::apollo5
