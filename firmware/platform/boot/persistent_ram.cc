// Decides whether the crash region belongs to the running image, and if not clears it and labels
// it with the new build ID. The label lives in the region it describes, so the order is fixed:
// compare, wipe, then store.
#define PW_LOG_MODULE_NAME "BOOT"

#include "boot/persistent_ram.h"

#include <algorithm>

#include "boot/noinit.h"
#include "boot/startup.h"
#include "pw_log/log.h"

namespace vek::boot {

VEK_NOINIT_OBJECT(pw::persistent_ram::PersistentBuffer<kGnuBuildIdSize>, persistent_build_id);

bool ValidatePersistentRam(pw::span<const std::byte> build_id) {
  auto& stored = persistent_build_id();
  // No value means that nothing valid is stored, which includes an ID that no longer matches its
  // checksum.
  if (!stored.has_value()) {
    PW_LOG_INFO(
        "Persistent RAM will be erased as the previous software version (GNU Build ID) is "
        "unknown");
  } else if (stored.size() == build_id.size() &&
             std::equal(build_id.begin(), build_id.end(), stored.data())) {
    PW_LOG_INFO("Re-using persistent RAM");
    return true;
  } else {
    PW_LOG_INFO(
        "Persistent RAM will be erased as the previous software version (GNU Build ID) is "
        "different");
  }

  const auto& wipe = GetStartupTables().persistent_memory_wipe;
  // Must come before the write below, as it would clear a freshly stored ID.
  vek_boot_ZeroOutputSections(wipe.data(), wipe.data() + wipe.size());

  if (build_id.empty()) {
    PW_LOG_WARN(
        "Your linker flags are not set up correctly, the GNU Build ID is missing and ergo "
        "persistent RAM is disabled");
  }
  stored.clear();
  // An ID longer than kGnuBuildIdSize does not fit. The buffer then stays without a value, so the
  // next boot wipes again.
  const pw::Status status = stored.GetWriter().Write(build_id);
  if (!status.ok()) {
    PW_LOG_ERROR(
        "Failed to update the persistent GNU Build ID, persistent RAM will not persist across "
        "reboots: %d",
        static_cast<int>(status.code()));
  }
  PW_LOG_INFO("Wiped persistent RAM");
  return false;
}

}  // namespace vek::boot
