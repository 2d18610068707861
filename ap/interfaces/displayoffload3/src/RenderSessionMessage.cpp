#include "aidl/vendor/norvale_hathwick/displayoffload3/RenderSessionMessage.h"

#include <aidl_support/aidl_support.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

const char* RenderSessionMessage::Payload::descriptor =
    "vendor.norvale_hathwick.displayoffload3.RenderSessionMessage.Payload";

binder_status_t RenderSessionMessage::Payload::readFromParcel(const AParcel* parcel) {
  int32_t tag = 0;
  binder_status_t status = AParcel_readInt32(parcel, &tag);
  if (status != STATUS_OK) return status;
  // The union changes only when its new member was read in full.
  switch (static_cast<Tag>(tag)) {
    case Tag::data: {
      std::vector<uint8_t> value;
      status = ndk::AParcel_readData(parcel, &value);
      if (status == STATUS_OK) set<Tag::data>(std::move(value));
      return status;
    }
    case Tag::sharedMemory: {
      ::aidl::android::hardware::common::Ashmem value;
      status = ndk::AParcel_readData(parcel, &value);
      if (status == STATUS_OK) set<Tag::sharedMemory>(std::move(value));
      return status;
    }
    default:
      return STATUS_BAD_VALUE;
  }
}

binder_status_t RenderSessionMessage::Payload::writeToParcel(AParcel* parcel) const {
  binder_status_t status = AParcel_writeInt32(parcel, static_cast<int32_t>(getTag()));
  if (status != STATUS_OK) return status;
  switch (getTag()) {
    case Tag::data:
      return ndk::AParcel_writeData(parcel, get<Tag::data>());
    case Tag::sharedMemory:
      return ndk::AParcel_writeData(parcel, get<Tag::sharedMemory>());
  }
  aidl_support::CannotReachHere();
}

const char* RenderSessionMessage::descriptor =
    "vendor.norvale_hathwick.displayoffload3.RenderSessionMessage";

binder_status_t RenderSessionMessage::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(parcel, &header, &payload);
}

binder_status_t RenderSessionMessage::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, header, payload);
}

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
