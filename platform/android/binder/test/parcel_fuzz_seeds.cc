// Seeds of parcel_fuzz: for each first byte (the reader sequence), a parcel
// that holds, in order, what those eight readers read, written with the
// stand-in's parcel writers and marshalled.
//   parcel_fuzz_seeds platform/android/binder/test/parcel_corpus
#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <android/persistable_bundle_aidl.h>

#include <optional>
#include <string>
#include <vector>

#include "fuzz_testing/seed_writer.h"

namespace {

// Writes what reader `reader` of the fuzz target reads.
void WriteFor(AParcel* parcel, int reader) {
  switch (reader) {
    case 0:
      ndk::AParcel_writeData(parcel, std::string("display"));
      break;
    case 1:
      ndk::AParcel_writeData(parcel, std::optional<std::vector<std::optional<std::string>>>(
                                         {{std::string("a"), std::nullopt, std::string("bcd")}}));
      break;
    case 2:
      ndk::AParcel_writeData(parcel, std::vector<int32_t>{1, -2, 300000});
      break;
    case 3:
      ndk::AParcel_writeData(parcel, std::vector<uint8_t>{0, 1, 2, 0xFF, 5});
      break;
    case 4:
      ndk::AParcel_writeData(parcel, std::vector<float>{0.5f, -1.0f});
      break;
    case 5: {
      const ndk::ScopedAStatus status =
          ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(7, "busy");
      AParcel_writeStatusHeader(parcel, status.get());
      break;
    }
    case 6: {
      aidl::android::os::PersistableBundle bundle;
      bundle.putBoolean("enabled", true);
      bundle.putString("name", "watch");
      bundle.writeToParcel(parcel);
      break;
    }
    case 7:
      AParcel_writeStrongBinder(parcel, nullptr);
      break;
    case 8:
      AParcel_writeParcelFileDescriptor(parcel, -1);
      break;
    case 9:
      AParcel_writeInt64(parcel, 0x0102030405060708);
      break;
    case 10:
      ndk::AParcel_writeData(parcel, std::vector<std::string>{"x", "", "yz"});
      break;
    default:
      // A position: just past itself, so the readers go on in order.
      AParcel_writeInt32(parcel, AParcel_getDataPosition(parcel) + 4);
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  int failures = 0;
  for (int selector = 0; selector < 12; ++selector) {
    ndk::ScopedAParcel parcel(AParcel_create());
    for (int round = 0; round < 8; ++round) WriteFor(parcel.get(), (selector + round) % 12);
    const size_t size = static_cast<size_t>(AParcel_getDataSize(parcel.get()));
    vek::fuzz::Seed seed(1 + size);
    seed[0] = static_cast<uint8_t>(selector);
    if (AParcel_marshal(parcel.get(), seed.data() + 1, 0, size) != STATUS_OK) {
      ++failures;
      continue;
    }
    writer.Add("readers_" + std::to_string(selector), seed);
  }
  return failures == 0 ? writer.Finish() : 1;
}
