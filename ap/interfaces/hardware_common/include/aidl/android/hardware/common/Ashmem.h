#pragma once

// A shared-memory region: its file descriptor and its size in bytes.

#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>

#include <cstdint>

namespace aidl::android::hardware::common {

class Ashmem {
 public:
  ndk::ScopedFileDescriptor fd;
  int64_t size = 0;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  bool operator==(const Ashmem&) const = default;
};

}  // namespace aidl::android::hardware::common
