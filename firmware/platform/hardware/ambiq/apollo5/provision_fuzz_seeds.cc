// Writes the seeds of apollo5_provision_fuzz: provisioning windows as the
// factory and the store's own maintenance leave them (trailing erased bytes
// cut; the target reads them as erased):
//
//   cmake --build --preset host --target apollo5_provision_fuzz_seeds
//   build/host/firmware/platform/hardware/ambiq/apollo5/apollo5_provision_fuzz_seeds
//       firmware/platform/hardware/ambiq/apollo5/provision_corpus

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_testing/seed_writer.h"
#include "hardware/ambiq/apollo5/provision.h"
#include "pw_kvs/crc16_checksum.h"
#include "pw_kvs/fake_flash_memory.h"
#include "pw_kvs/key_value_store.h"

namespace {

using vek::hardware::ambiq::apollo5::kProvisionStoreOptions;
using vek::hardware::ambiq::apollo5::Provision;

struct Window {
  std::array<std::byte, Provision::kSizeBytes> bytes;
  pw::kvs::FakeFlashMemory flash{bytes, Provision::kSectorSize, Provision::kSectorCount,
                                 Provision::kAlignment};
  pw::kvs::FlashPartition partition{&flash};
  pw::kvs::ChecksumCrc16 checksum;
  pw::kvs::EntryFormat format{Provision::kEntryMagic, &checksum};
  pw::kvs::KeyValueStoreBuffer<Provision::kMaxEntries, Provision::kSectorCount> store{
      &partition, format, kProvisionStoreOptions};

  Window() {
    bytes.fill(std::byte{0xFF});
    store.Init().IgnoreError();
  }

  vek::fuzz::Seed Trimmed() const {
    size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == std::byte{0xFF}) --end;
    vek::fuzz::Seed seed(end);
    for (size_t i = 0; i < end; ++i) seed[i] = static_cast<uint8_t>(bytes[i]);
    return seed;
  }
};

constexpr std::array<uint8_t, 5> kOctal = {6, 2, 0x14, 5, 12};
constexpr std::array<uint8_t, 5> kHex = {6, 10, 0x17, 6, 14};

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  {
    Window w;
    w.store.Put(Provision::kKeyPsramCalibration, kOctal).IgnoreError();
    writer.Add("factory_octal", w.Trimmed());
  }
  {
    Window w;
    w.store.Put(Provision::kKeyPsramCalibration, kHex).IgnoreError();
    writer.Add("factory_hex", w.Trimmed());
  }
  {
    Window w;
    const std::array<uint8_t, 4> short_record = {6, 2, 0x14, 5};
    w.store.Put(Provision::kKeyPsramCalibration, short_record).IgnoreError();
    writer.Add("short_record", w.Trimmed());
  }
  {
    // Rewrites until garbage collection has moved the record and erased
    // sectors; a deleted key leaves its tombstone.
    Window w;
    w.store.Put(Provision::kKeyPsramCalibration, kOctal).IgnoreError();
    w.store.Put("serial", uint32_t{0x12345678}).IgnoreError();
    for (uint32_t i = 0; i < 70; ++i) w.store.Put("counter", i).IgnoreError();
    w.store.Delete("serial").IgnoreError();
    writer.Add("collected", w.Trimmed());
  }
  {
    // A second entry whose value was damaged after it was written.
    Window w;
    w.store.Put(Provision::kKeyPsramCalibration, kOctal).IgnoreError();
    w.store.Put("serial", uint32_t{0x12345678}).IgnoreError();
    w.bytes[64 + 16 + 6] ^= std::byte{0x10};
    writer.Add("damaged_entry", w.Trimmed());
  }
  writer.Add("erased", {});
  return writer.Finish();
}
