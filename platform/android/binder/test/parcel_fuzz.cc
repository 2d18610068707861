// Reads arbitrary bytes as a parcel with every reader of the stand-in.
// Seeds: parcel_fuzz_seeds (test/parcel_corpus).

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <android/persistable_bundle_aidl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Turns the fuzzer's input into a parcel and runs eight of twelve readers over it, one after the
// other on the same read position. A reader that fails does not end the run, so the next one goes
// on from wherever the position stands. Statuses and binders that were read are released, so that
// long runs do not pile up memory.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the reader sequence; the rest is the parcel.
  uint8_t selector = data[0];
  ndk::ScopedAParcel parcel(AParcel_create());
  if (AParcel_unmarshal(parcel.get(), data + 1, size - 1) != STATUS_OK) return 0;
  const AParcel* p = parcel.get();
  for (int round = 0; round < 8; ++round) {
    // The sum is an int and does not wrap at 256. Selector 10, for example, runs readers 10, 11,
    // 0, 1, 2, 3, 4 and 5.
    switch ((selector + round) % 12) {
      case 0: {
        std::string s;
        ndk::AParcel_readData(p, &s);
        break;
      }
      case 1: {
        std::optional<std::vector<std::optional<std::string>>> v;
        ndk::AParcel_readData(p, &v);
        break;
      }
      case 2: {
        std::vector<int32_t> v;
        ndk::AParcel_readData(p, &v);
        break;
      }
      case 3: {
        std::vector<uint8_t> v;
        ndk::AParcel_readData(p, &v);
        break;
      }
      case 4: {
        std::vector<float> v;
        ndk::AParcel_readData(p, &v);
        break;
      }
      case 5: {
        AStatus* status = nullptr;
        if (AParcel_readStatusHeader(p, &status) == STATUS_OK) AStatus_delete(status);
        break;
      }
      case 6: {
        aidl::android::os::PersistableBundle bundle;
        bundle.readFromParcel(p);
        break;
      }
      case 7: {
        AIBinder* binder = nullptr;
        // A null binder also reads as STATUS_OK, and it has no reference to drop.
        if (AParcel_readStrongBinder(p, &binder) == STATUS_OK && binder != nullptr) {
          AIBinder_decStrong(binder);
        }
        break;
      }
      case 8: {
        int fd = -1;
        AParcel_readParcelFileDescriptor(p, &fd);
        break;
      }
      case 9: {
        int64_t v = 0;
        AParcel_readInt64(p, &v);
        break;
      }
      case 10: {
        std::vector<std::string> v;
        ndk::AParcel_readData(p, &v);
        break;
      }
      default: {
        int32_t position = 0;
        AParcel_readInt32(p, &position);
        // The mask keeps the position within 0 to 65535, so it is never negative; -1 becomes
        // 65535.
        AParcel_setDataPosition(p, position & 0xffff);
        break;
      }
    }
  }
  return 0;
}
