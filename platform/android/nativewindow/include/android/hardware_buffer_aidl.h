#pragma once

// Hardware buffers in parcels, and the HardwareBuffer type of interface
// code (an owner of one buffer reference).

#include <android/binder_parcel.h>
#include <android/hardware_buffer.h>

#include <utility>

extern "C" {
// Parcel form: int32 width, height, layers, format, stride, int64 usage,
// then the memory's file descriptor.
binder_status_t AHardwareBuffer_readFromParcel(const AParcel* parcel, AHardwareBuffer** outBuffer);
binder_status_t AHardwareBuffer_writeToParcel(const AHardwareBuffer* buffer, AParcel* parcel);
}

namespace aidl::android::hardware {

class HardwareBuffer {
 public:
  HardwareBuffer() = default;
  // Takes over one reference.
  explicit HardwareBuffer(AHardwareBuffer* buffer) : buffer_(buffer) {}
  HardwareBuffer(const HardwareBuffer&) = delete;
  HardwareBuffer& operator=(const HardwareBuffer&) = delete;
  HardwareBuffer(HardwareBuffer&& other) noexcept
      : buffer_(std::exchange(other.buffer_, nullptr)) {}
  HardwareBuffer& operator=(HardwareBuffer&& other) noexcept {
    if (this != &other) reset(std::exchange(other.buffer_, nullptr));
    return *this;
  }
  ~HardwareBuffer() { reset(); }

  // A holder without a buffer cannot be written (STATUS_BAD_VALUE).
  binder_status_t writeToParcel(AParcel* parcel) const {
    if (buffer_ == nullptr) return STATUS_BAD_VALUE;
    return AHardwareBuffer_writeToParcel(buffer_, parcel);
  }
  binder_status_t readFromParcel(const AParcel* parcel) {
    AHardwareBuffer* buffer = nullptr;
    binder_status_t status = AHardwareBuffer_readFromParcel(parcel, &buffer);
    if (status == STATUS_OK) reset(buffer);
    return status;
  }

  AHardwareBuffer* get() const { return buffer_; }
  void reset(AHardwareBuffer* buffer = nullptr) {
    AHardwareBuffer* old = std::exchange(buffer_, buffer);
    if (old != nullptr) AHardwareBuffer_release(old);
  }
  AHardwareBuffer* release() { return std::exchange(buffer_, nullptr); }

 private:
  AHardwareBuffer* buffer_ = nullptr;
};

}  // namespace aidl::android::hardware
