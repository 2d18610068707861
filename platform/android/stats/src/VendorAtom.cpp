/*
 * Reads and writes vendor atoms and their values in the parcel layout both ends agree on. An atom
 * is its name, id and value list, in that order; a value is an int32 tag followed by the data of
 * the member it names. Reader and writer must change together, since a differing order or type
 * shifts all that follows.
 */
#include "aidl/android/frameworks/stats/VendorAtom.h"

#include <aidl_support/aidl_support.h>

namespace aidl::android::frameworks::stats {

const char* VendorAtomValue::descriptor = "android.frameworks.stats.VendorAtomValue";

binder_status_t VendorAtomValue::readFromParcel(const AParcel* parcel) {
  // Read as a plain integer, because the sender may use a number that no Tag has; such a tag ends
  // in STATUS_BAD_VALUE with the union untouched.
  int32_t tag = 0;
  binder_status_t status = AParcel_readInt32(parcel, &tag);
  if (status != STATUS_OK) return status;
  // The union changes only when its new member was read in full.
  auto read = [&](auto value, auto setter) {
    // The type of the initial value passed in selects the parcel read, so int64_t{0} reads 64 bits
    // and 0.0f a float.
    status = ndk::AParcel_readData(parcel, &value);
    if (status == STATUS_OK) setter(std::move(value));
    return status;
  };
  switch (static_cast<Tag>(tag)) {
    case Tag::intValue:
      return read(int32_t{0}, [this](int32_t v) { set<Tag::intValue>(v); });
    case Tag::longValue:
      return read(int64_t{0}, [this](int64_t v) { set<Tag::longValue>(v); });
    case Tag::floatValue:
      return read(0.0f, [this](float v) { set<Tag::floatValue>(v); });
    case Tag::stringValue:
      return read(std::string(), [this](std::string v) { set<Tag::stringValue>(std::move(v)); });
    case Tag::boolValue:
      return read(false, [this](bool v) { set<Tag::boolValue>(v); });
    default:
      return STATUS_BAD_VALUE;
  }
}

binder_status_t VendorAtomValue::writeToParcel(AParcel* parcel) const {
  binder_status_t status = AParcel_writeInt32(parcel, static_cast<int32_t>(getTag()));
  if (status != STATUS_OK) return status;
  // Without a default label the compiler can warn when a new Tag has no case here.
  switch (getTag()) {
    case Tag::intValue:
      return ndk::AParcel_writeData(parcel, get<Tag::intValue>());
    case Tag::longValue:
      return ndk::AParcel_writeData(parcel, get<Tag::longValue>());
    case Tag::floatValue:
      return ndk::AParcel_writeData(parcel, get<Tag::floatValue>());
    case Tag::stringValue:
      return ndk::AParcel_writeData(parcel, get<Tag::stringValue>());
    case Tag::boolValue:
      return ndk::AParcel_writeData(parcel, get<Tag::boolValue>());
  }
  aidl_support::CannotReachHere();
}

const char* VendorAtom::descriptor = "android.frameworks.stats.VendorAtom";

binder_status_t VendorAtom::readFromParcel(const AParcel* parcel) {
  // The fields must be listed in the same order as in writeToParcel.
  return aidl_support::ReadParcelable(parcel, &reverseDomainName, &atomId, &values);
}

binder_status_t VendorAtom::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, reverseDomainName, atomId, values);
}

}  // namespace aidl::android::frameworks::stats
