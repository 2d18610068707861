/*
 * Runs the key-value store against a 1024-byte array acting as flash, so tests can check the exact
 * bytes written and flip bits directly. State lives in that array: a second store built over the
 * same partition must recover its keys from flash through Init. The cases cover entry layout,
 * persistence, garbage collection, exhaustion, corruption and rejected arguments.
 */
#include "pw_kvs/key_value_store.h"

#include <array>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "pw_checksum/crc16_ccitt.h"
#include "pw_kvs/crc16_checksum.h"
#include "pw_kvs/fake_flash_memory.h"

namespace pw::kvs {
namespace {

constexpr size_t kSectorSize = 256;
constexpr size_t kSectors = 4;
constexpr uint32_t kMagic = 0xA5B2C6D3;

TEST(Crc16CcittTest, CheckValue) {
  const char* text = "123456789";
  // The length 9 leaves out the terminating null. 0x29B1 is the well-known check value for this
  // CRC started at 0xFFFF.
  EXPECT_EQ(checksum::Crc16Ccitt::Calculate(as_bytes(span(text, 9))), 0x29B1);
}

// GoogleTest builds a new fixture for each test, so no test sees another's flash. Member order
// matters: flash_ views flash_bytes_, partition_ points to flash_, and format_ points to crc_.
// Stores created in a test must not outlive these.
class KvsTest : public ::testing::Test {
 protected:
  // 0xFF matches the default erased content of FlashMemory, so the partition starts out as erased
  // flash.
  KvsTest() { flash_bytes_.fill(std::byte{0xFF}); }

  std::array<std::byte, kSectorSize * kSectors> flash_bytes_;
  FakeFlashMemory flash_{flash_bytes_, kSectorSize, kSectors, 32};
  FlashPartition partition_{&flash_};
  ChecksumCrc16 crc_;
  EntryFormat format_{kMagic, &crc_};
  Options options_{GarbageCollectOnWrite::kAsManyAsNeeded, ErrorRecovery::kLazy, true, true};
};

TEST_F(KvsTest, EntryLayoutOnFlash) {
  KeyValueStoreBuffer<8, kSectors> kvs(&partition_, format_, options_);
  ASSERT_EQ(kvs.Init(), OkStatus());
  const std::array<uint8_t, 5> value = {6, 2, 0x14, 7, 9};
  ASSERT_EQ(kvs.Put("PsramCalibrationV1", value), OkStatus());

  const auto* raw = reinterpret_cast<const uint8_t*>(flash_bytes_.data());
  // The magic is stored low byte first. The cast keeps the top byte, 0xA5, from being shifted into
  // the sign bit of an int.
  EXPECT_EQ(raw[0] | raw[1] << 8 | raw[2] << 16 | static_cast<uint32_t>(raw[3]) << 24, kMagic);
  EXPECT_EQ(raw[8], 1);   // 32-byte alignment
  EXPECT_EQ(raw[9], 18);  // key length
  EXPECT_EQ(raw[10] | raw[11] << 8, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 16), 18), "PsramCalibrationV1");
  // The value follows the key without a gap: 16 header bytes + 18 key bytes = 34.
  EXPECT_EQ(std::memcmp(raw + 34, value.data(), 5), 0);
  // Checksum: header bytes 8-15, key, value.
  uint16_t crc = checksum::Crc16Ccitt::Calculate(as_bytes(span(raw + 8, 8)));
  // Passing the first result as the initial value continues the same CRC. The 23 bytes are 18 of
  // key and 5 of value, so padding is not covered.
  crc = checksum::Crc16Ccitt::Calculate(as_bytes(span(raw + 16, 23)), crc);
  EXPECT_EQ(raw[4] | raw[5] << 8, crc);
  EXPECT_EQ(raw[6] | raw[7], 0);
  // 16 + 18 + 5 = 39 bytes padded to 64 with zeros; then erased flash.
  EXPECT_EQ(raw[39], 0);
  EXPECT_EQ(raw[63], 0);
  EXPECT_EQ(raw[64], 0xFF);
}

TEST_F(KvsTest, PutGetDeleteSurviveInit) {
  {
    // The inner scope ends this store, so the next one can learn its contents only from flash.
    KeyValueStoreBuffer<8, kSectors> kvs(&partition_, format_, options_);
    ASSERT_EQ(kvs.Init(), OkStatus());
    EXPECT_EQ(kvs.Put("a", uint32_t{1}), OkStatus());
    EXPECT_EQ(kvs.Put("b", uint32_t{2}), OkStatus());
    EXPECT_EQ(kvs.Put("a", uint32_t{3}), OkStatus());
    EXPECT_EQ(kvs.Delete("b"), OkStatus());
    EXPECT_EQ(kvs.Delete("b"), Status::NotFound());
  }
  KeyValueStoreBuffer<8, kSectors> kvs(&partition_, format_, options_);
  ASSERT_EQ(kvs.Init(), OkStatus());
  uint32_t a = 0;
  EXPECT_EQ(kvs.Get("a", &a), OkStatus());
  // Both entries for "a" were written to flash; the later one must win after Init.
  EXPECT_EQ(a, 3u);
  uint32_t b = 0;
  EXPECT_EQ(kvs.Get("b", &b), Status::NotFound());
  EXPECT_EQ(kvs.size(), 1u);
  uint16_t wrong_size = 0;
  // A typed read needs the exact size: 2 bytes requested, 4 stored. The span read below instead
  // fills what fits and reports the truncation.
  EXPECT_EQ(kvs.Get("a", &wrong_size), Status::InvalidArgument());
  std::array<std::byte, 2> small;
  StatusWithSize partial = kvs.Get("a", small);
  EXPECT_EQ(partial.status(), Status::ResourceExhausted());
  EXPECT_EQ(partial.size(), 2u);
}

TEST_F(KvsTest, RewritesCollectGarbageAndKeepEverything) {
  KeyValueStoreBuffer<8, kSectors> kvs(&partition_, format_, options_);
  ASSERT_EQ(kvs.Init(), OkStatus());
  // 64-byte entries: 4 per sector, 3 usable sectors; 100 writes need many
  // collections.
  for (uint32_t i = 0; i < 100; ++i) {
    ASSERT_EQ(kvs.Put("counter", i), OkStatus()) << i;
    ASSERT_EQ(kvs.Put("fixed", uint32_t{7}), OkStatus()) << i;
  }
  EXPECT_GT(kvs.GetStorageStats().sector_erase_count, 0u);
  KeyValueStoreBuffer<8, kSectors> again(&partition_, format_, options_);
  ASSERT_EQ(again.Init(), OkStatus());
  uint32_t value = 0;
  EXPECT_EQ(again.Get("counter", &value), OkStatus());
  // The loop's last i is 99, so an older surviving entry would show up as a smaller number.
  EXPECT_EQ(value, 99u);
  EXPECT_EQ(again.Get("fixed", &value), OkStatus());
  EXPECT_EQ(value, 7u);
}

TEST_F(KvsTest, FullStoreWithoutCollectionIsExhausted) {
  Options no_gc = options_;
  no_gc.gc_on_write = GarbageCollectOnWrite::kDisabled;
  KeyValueStoreBuffer<8, kSectors> kvs(&partition_, format_, no_gc);
  ASSERT_EQ(kvs.Init(), OkStatus());
  Status status = OkStatus();
  // Each entry takes 16 + 1 + 4 = 21 bytes, padded to 32, so even the whole 1024-byte partition
  // holds only 32. Forty attempts must therefore run out, and the loop stops at the first failure
  // to preserve its status.
  for (uint32_t i = 0; i < 40 && status.ok(); ++i) status = kvs.Put("k", i);
  EXPECT_EQ(status, Status::ResourceExhausted());
}

TEST_F(KvsTest, DamageIsFoundReadsVerifyAndLazyRecoveryRepairs) {
  {
    KeyValueStoreBuffer<8, kSectors> kvs(&partition_, format_, options_);
    ASSERT_EQ(kvs.Init(), OkStatus());
    ASSERT_EQ(kvs.Put("first", uint32_t{1}), OkStatus());
    ASSERT_EQ(kvs.Put("second", uint32_t{2}), OkStatus());
  }
  // Flip a value byte of the second entry (32-byte entries: it starts at 32).
  flash_bytes_[32 + 16 + 6] ^= std::byte{0x01};
  KeyValueStoreBuffer<8, kSectors> kvs(&partition_, format_, options_);
  // Init reports the damage, yet the store stays usable: the intact key can still be read, while
  // the damaged one is simply absent.
  EXPECT_EQ(kvs.Init(), Status::DataLoss());
  EXPECT_TRUE(kvs.error_detected());
  uint32_t value = 0;
  EXPECT_EQ(kvs.Get("first", &value), OkStatus());
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(kvs.Get("second", &value), Status::NotFound());
  // The next write relocates the sound entry and erases the damaged sector.
  ASSERT_EQ(kvs.Put("third", uint32_t{3}), OkStatus());
  EXPECT_FALSE(kvs.error_detected());
  EXPECT_EQ(kvs.GetStorageStats().corrupt_sectors_recovered, 1u);
  KeyValueStoreBuffer<8, kSectors> again(&partition_, format_, options_);
  EXPECT_EQ(again.Init(), OkStatus());
  EXPECT_EQ(again.Get("first", &value), OkStatus());
  EXPECT_EQ(value, 1u);

  // Damage after Init is caught by the read's verification.
  const size_t first_at = [&] {
    // Entries start on 32-byte boundaries with the key 16 bytes in. Taking the first match relies
    // on the old copy having been erased; otherwise the flip below could hit a stale entry.
    for (size_t at = 0; at < flash_bytes_.size(); at += 32) {
      if (std::memcmp(&flash_bytes_[at + 16], "first", 5) == 0) return at;
    }
    return size_t{0};
  }();
  flash_bytes_[first_at + 16 + 5] ^= std::byte{0x80};
  // The key was indexed before the damage, so the result is DataLoss, not NotFound.
  EXPECT_EQ(again.Get("first", &value), Status::DataLoss());
}

TEST_F(KvsTest, BadKeysAndOversizedValues) {
  KeyValueStoreBuffer<8, kSectors> kvs(&partition_, format_, options_);
  ASSERT_EQ(kvs.Init(), OkStatus());
  std::array<std::byte, kSectorSize> big{};
  EXPECT_EQ(kvs.Put("", uint32_t{1}), Status::InvalidArgument());
  EXPECT_EQ(kvs.Put(std::string(64, 'k'), uint32_t{1}), Status::InvalidArgument());
  // Header, key and value need 16 + 3 + 256 = 275 bytes, more than a 256-byte sector.
  EXPECT_EQ(kvs.Put("big", big), Status::InvalidArgument());
}

}  // namespace
}  // namespace pw::kvs
