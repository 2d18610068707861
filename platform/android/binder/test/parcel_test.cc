// Parcel layout, reading bad input, status headers, objects and bundles.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <android/persistable_bundle_aidl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using ndk::ScopedAParcel;

// The tests compare parcels with exact bytes, feed the readers malformed ones and send values on a
// round trip. Bytes copies a parcel's content out and FromBytes builds a parcel from raw bytes,
// which is how bad input is made. Reading and writing share one position, so a test that reads
// back what it wrote first sets the position to 0. Bytes works only for parcels without binders or
// descriptors, since marshalling refuses those.
std::vector<uint8_t> Bytes(const AParcel* parcel) {
  std::vector<uint8_t> bytes(static_cast<size_t>(AParcel_getDataSize(parcel)));
  EXPECT_EQ(AParcel_marshal(parcel, bytes.data(), 0, bytes.size()), STATUS_OK);
  return bytes;
}

// The tests read from the result without rewinding, so they rely on the position being 0 after
// unmarshalling.
ScopedAParcel FromBytes(const std::vector<uint8_t>& bytes) {
  ScopedAParcel parcel(AParcel_create());
  EXPECT_EQ(AParcel_unmarshal(parcel.get(), bytes.data(), bytes.size()), STATUS_OK);
  return parcel;
}

// One write into an empty parcel and the whole content it must produce, padding included; name
// identifies the case in a failure message.
struct LayoutCase {
  const char* name;
  std::function<binder_status_t(AParcel*)> write;
  std::vector<uint8_t> bytes;
};

TEST(ParcelTest, WritesTheDocumentedLayout) {
  // Values are little-endian and fill units of four bytes: -2 is fe ff ff ff, and a single byte -1
  // is widened with its sign to ff ff ff ff. The string "ab" takes 12 bytes: the length 2, two
  // UTF-16 units, a two-byte terminator and two bytes of padding. A null string or array is just
  // the length -1.
  const std::vector<LayoutCase> cases = {
      {"int32", [](AParcel* p) { return AParcel_writeInt32(p, -2); }, {0xfe, 0xff, 0xff, 0xff}},
      {"bool", [](AParcel* p) { return AParcel_writeBool(p, true); }, {1, 0, 0, 0}},
      {"byte", [](AParcel* p) { return AParcel_writeByte(p, -1); }, {0xff, 0xff, 0xff, 0xff}},
      {"int64",
       [](AParcel* p) { return AParcel_writeInt64(p, 0x0102030405060708); },
       {8, 7, 6, 5, 4, 3, 2, 1}},
      {"float", [](AParcel* p) { return AParcel_writeFloat(p, 1.0f); }, {0, 0, 0x80, 0x3f}},
      {"string",
       [](AParcel* p) { return AParcel_writeString(p, "ab", 2); },
       {2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0, 0}},
      {"null string",
       [](AParcel* p) { return AParcel_writeString(p, nullptr, -1); },
       {0xff, 0xff, 0xff, 0xff}},
      {"byte array",
       [](AParcel* p) {
         // Array bytes are packed, not widened one by one, and only the end is padded: 4 bytes of
         // count, 3 of data and 1 of padding make 8.
         const int8_t data[] = {1, 2, 3};
         return AParcel_writeByteArray(p, data, 3);
       },
       {3, 0, 0, 0, 1, 2, 3, 0}},
      {"int32 array",
       [](AParcel* p) {
         const int32_t data[] = {7, -1};
         return AParcel_writeInt32Array(p, data, 2);
       },
       {2, 0, 0, 0, 7, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}},
      {"null array",
       [](AParcel* p) { return AParcel_writeFloatArray(p, nullptr, -1); },
       {0xff, 0xff, 0xff, 0xff}},
      {"null binder",
       [](AParcel* p) { return AParcel_writeStrongBinder(p, nullptr); },
       {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const LayoutCase& c : cases) {
    ScopedAParcel parcel(AParcel_create());
    // Stops the test when a write fails, because comparing the bytes would then say nothing; a
    // mere difference in bytes lets the other cases run.
    ASSERT_EQ(c.write(parcel.get()), STATUS_OK) << c.name;
    EXPECT_EQ(Bytes(parcel.get()), c.bytes) << c.name;
  }
}

TEST(ParcelTest, StringsRoundTripThroughUtf16) {
  // Two-, three- and four-byte UTF-8 sequences; the last becomes a surrogate pair.
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), text), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), std::optional<std::string>()), STATUS_OK);
  int32_t units = 0;
  AParcel_setDataPosition(parcel.get(), 0);
  ASSERT_EQ(AParcel_readInt32(parcel.get(), &units), STATUS_OK);
  // The length counts UTF-16 units: 1 + 1 + 1 for the first three characters and 2 for the
  // surrogate pair. It is neither the 4 characters nor the 10 UTF-8 bytes.
  EXPECT_EQ(units, 5);
  AParcel_setDataPosition(parcel.get(), 0);
  std::string back;
  // Starts with a value, so the check below proves that reading a null string clears it.
  std::optional<std::string> absent = "x";
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &back), STATUS_OK);
  EXPECT_EQ(back, text);
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &absent), STATUS_OK);
  EXPECT_FALSE(absent.has_value());
}

TEST(ParcelTest, RefusesMalformedStrings) {
  ScopedAParcel parcel(AParcel_create());
  EXPECT_EQ(AParcel_writeString(parcel.get(), "\xc3", 1), STATUS_BAD_VALUE);      // cut sequence
  EXPECT_EQ(AParcel_writeString(parcel.get(), "\xc0\xaf", 2), STATUS_BAD_VALUE);  // overlong
  // A refused string leaves nothing behind, not even its length.
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), 0);

  const std::vector<std::vector<uint8_t>> bad = {
      {1, 0, 0, 0, 0x00, 0xd8, 0, 0},  // unpaired high surrogate
      {1, 0, 0, 0, 'a', 0, 'b', 0},    // no terminator
      {0xfe, 0xff, 0xff, 0xff},        // length -2
  };
  for (const auto& bytes : bad) {
    ScopedAParcel in = FromBytes(bytes);
    std::string out;
    EXPECT_EQ(ndk::AParcel_readData(in.get(), &out), STATUS_BAD_VALUE);
    // A failed read puts the position back to where the string began, although the length had
    // already been looked at.
    EXPECT_EQ(AParcel_getDataPosition(in.get()), 0);
  }
  // A null string where one is required.
  ScopedAParcel null_string = FromBytes({0xff, 0xff, 0xff, 0xff});
  std::string out;
  // Length -1 is a valid null and gets its own status, unlike -2 above, which is no length at all.
  EXPECT_EQ(ndk::AParcel_readData(null_string.get(), &out), STATUS_UNEXPECTED_NULL);
}

TEST(ParcelTest, ShortDataFailsWithoutMovingOrReadingPast) {
  ScopedAParcel full(AParcel_create());
  AParcel_writeInt64(full.get(), 1);
  std::vector<uint8_t> bytes = Bytes(full.get());
  // Six bytes are too few for the int64 but hold one int32. The first int32 read takes bytes 0 to
  // 3, and the second finds only two left.
  bytes.resize(6);
  ScopedAParcel parcel = FromBytes(bytes);
  int64_t value = 0;
  EXPECT_EQ(AParcel_readInt64(parcel.get(), &value), STATUS_NOT_ENOUGH_DATA);
  // The failed int64 read used up nothing, which is why the int32 below can still be read from the
  // start.
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0);
  int32_t word = 0;
  EXPECT_EQ(AParcel_readInt32(parcel.get(), &word), STATUS_OK);
  EXPECT_EQ(AParcel_readInt32(parcel.get(), &word), STATUS_NOT_ENOUGH_DATA);

  // A position past the end is allowed; reads there fail.
  EXPECT_EQ(AParcel_setDataPosition(parcel.get(), 1000), STATUS_OK);
  EXPECT_EQ(AParcel_readInt32(parcel.get(), &word), STATUS_NOT_ENOUGH_DATA);
  EXPECT_EQ(AParcel_setDataPosition(parcel.get(), -1), STATUS_BAD_VALUE);
}

TEST(ParcelTest, ArrayCountsAreCheckedBeforeAllocating) {
  struct Case {
    std::vector<uint8_t> bytes;
    binder_status_t expected;
  };
  // Each case pairs a count with too little or no data. The first would ask for almost 8 GiB if
  // the count were believed; the second needs 12 bytes and has 4.
  const std::vector<Case> cases = {
      {{0xff, 0xff, 0xff, 0x7f, 1, 0, 0, 0}, STATUS_NOT_ENOUGH_DATA},  // count 2^31-1
      {{3, 0, 0, 0, 1, 0, 0, 0}, STATUS_NOT_ENOUGH_DATA},              // 3 of 1 present
      {{0xfe, 0xff, 0xff, 0xff}, STATUS_BAD_VALUE},                    // count -2
      {{0xff, 0xff, 0xff, 0xff}, STATUS_UNEXPECTED_NULL},              // null, not nullable
  };
  for (const Case& c : cases) {
    ScopedAParcel parcel = FromBytes(c.bytes);
    // Static, because the allocator is passed as a plain function pointer and its lambda cannot
    // capture a local. It keeps its value between cases, hence the reset.
    static int allocations;
    allocations = 0;
    std::vector<int32_t> out;
    binder_status_t status = AParcel_readInt32Array(
        parcel.get(), &out, [](void* data, int32_t length, int32_t** buffer) {
          ++allocations;
          return ndk::AParcel_stdVectorAllocator<int32_t>(data, length, buffer);
        });
    EXPECT_EQ(status, c.expected);
    // For a null array the allocator itself may be asked, with length -1, whether null is
    // acceptable, so a call is no failure in that case.
    if (c.expected != STATUS_UNEXPECTED_NULL) {
      EXPECT_EQ(allocations, 0);
    }
  }
  // Parcelable and string arrays need at least four bytes per element.
  ScopedAParcel strings = FromBytes({0x00, 0x00, 0x01, 0x00});
  std::vector<std::string> out;
  EXPECT_EQ(ndk::AParcel_readData(strings.get(), &out), STATUS_NOT_ENOUGH_DATA);
}

TEST(ParcelTest, DescriptorArraysRoundTripAndCountsAreChecked) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::vector<ndk::ScopedFileDescriptor> value;
  // The vector takes ownership of both descriptors and closes them at the end of the test. fds[0]
  // stays usable below because value is still alive.
  value.emplace_back(fds[0]);
  value.emplace_back(fds[1]);
  ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), value), STATUS_OK);
  AParcel_setDataPosition(parcel.get(), 0);
  std::vector<ndk::ScopedFileDescriptor> read;
  ASSERT_EQ(ndk::AParcel_readData(parcel.get(), &read), STATUS_OK);
  ASSERT_EQ(read.size(), 2u);
  // The copies are the same pipe: what goes into one end comes out of the other.
  ASSERT_EQ(::write(read[1].get(), "x", 1), 1);
  char c = 0;
  EXPECT_EQ(::read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');

  struct Case {
    std::vector<uint8_t> bytes;
    binder_status_t expected;
  };
  const std::vector<Case> cases = {
      {{0xff, 0xff, 0xff, 0x7f}, STATUS_NOT_ENOUGH_DATA},  // count 2^31-1, nothing behind
      {{0xfe, 0xff, 0xff, 0xff}, STATUS_BAD_VALUE},        // count -2
      {{0xff, 0xff, 0xff, 0xff}, STATUS_UNEXPECTED_NULL},  // null, not nullable
  };
  for (const Case& c : cases) {
    ScopedAParcel in = FromBytes(c.bytes);
    EXPECT_EQ(ndk::AParcel_readData(in.get(), &read), c.expected);
  }
  // A -1 descriptor is not written.
  std::vector<ndk::ScopedFileDescriptor> invalid;
  invalid.emplace_back(-1);
  ScopedAParcel out(AParcel_create());
  EXPECT_EQ(ndk::AParcel_writeData(out.get(), invalid), STATUS_UNEXPECTED_NULL);
}

TEST(ParcelTest, NullableStringArraysKeepAbsentElements) {
  std::optional<std::vector<std::optional<std::string>>> value =
      std::vector<std::optional<std::string>>{"a", std::nullopt, ""};
  ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), value), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), decltype(value)()), STATUS_OK);
  AParcel_setDataPosition(parcel.get(), 0);
  decltype(value) back;
  // Filled beforehand, so that finding it empty shows that the reader reset it.
  decltype(value) absent = value;
  ASSERT_EQ(ndk::AParcel_readData(parcel.get(), &back), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_readData(parcel.get(), &absent), STATUS_OK);
  EXPECT_EQ(back, value);
  EXPECT_FALSE(absent.has_value());
}

TEST(ParcelTest, StatusHeaders) {
  ScopedAParcel parcel(AParcel_create());
  ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
  ndk::ScopedAStatus specific = ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(5, "why");
  ndk::ScopedAStatus state = ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
  ASSERT_EQ(AParcel_writeStatusHeader(parcel.get(), ok.get()), STATUS_OK);
  // Success is a single int32 with no message or further fields.
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), 4);
  ASSERT_EQ(AParcel_writeStatusHeader(parcel.get(), specific.get()), STATUS_OK);
  ASSERT_EQ(AParcel_writeStatusHeader(parcel.get(), state.get()), STATUS_OK);
  // A transport failure is not written but returned.
  ndk::ScopedAStatus failed = ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
  int32_t size = AParcel_getDataSize(parcel.get());
  EXPECT_EQ(AParcel_writeStatusHeader(parcel.get(), failed.get()), STATUS_UNKNOWN_TRANSACTION);
  // The failed status added nothing, so the three headers before it can be read back in the order
  // they were written.
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), size);

  AParcel_setDataPosition(parcel.get(), 0);
  AStatus* read = nullptr;
  ASSERT_EQ(AParcel_readStatusHeader(parcel.get(), &read), STATUS_OK);
  // The temporary takes ownership of the status and deletes it at the end of the statement, which
  // leaves read free for the next header.
  EXPECT_TRUE(ndk::ScopedAStatus(read).isOk());
  ASSERT_EQ(AParcel_readStatusHeader(parcel.get(), &read), STATUS_OK);
  ndk::ScopedAStatus back(read);
  EXPECT_EQ(back.getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(back.getServiceSpecificError(), 5);
  EXPECT_STREQ(back.getMessage(), "why");
  ASSERT_EQ(AParcel_readStatusHeader(parcel.get(), &read), STATUS_OK);
  EXPECT_EQ(ndk::ScopedAStatus(read).getExceptionCode(), EX_ILLEGAL_STATE);
}

TEST(ParcelTest, StatusValues) {
  // These statuses are negated Linux errno values: EINVAL is 22, EPIPE 32 and EBADMSG 74.
  EXPECT_EQ(STATUS_BAD_VALUE, -22);
  EXPECT_EQ(STATUS_DEAD_OBJECT, -32);
  EXPECT_EQ(STATUS_UNKNOWN_TRANSACTION, -74);
  // The value is INT32_MIN + 8, a negative number, so it is compared as unsigned to match the
  // hexadecimal form.
  EXPECT_EQ(static_cast<uint32_t>(STATUS_UNEXPECTED_NULL), 0x80000008u);
  ndk::ScopedAStatus status = ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(status.getExceptionCode(), EX_TRANSACTION_FAILED);
  EXPECT_EQ(status.getStatus(), STATUS_UNKNOWN_TRANSACTION);
  // Only EX_TRANSACTION_FAILED carries a transport status of its own. Other exceptions report the
  // general STATUS_FAILED_TRANSACTION.
  EXPECT_EQ(ndk::ScopedAStatus::fromExceptionCode(EX_SECURITY).getStatus(),
            STATUS_FAILED_TRANSACTION);
}

TEST(ParcelTest, ObjectsLiveBesideTheBytes) {
  // Bytes that claim a binder or a descriptor carry no object: refused.
  ScopedAParcel forged = FromBytes({1, 0, 0, 0, 0x3f, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
  AIBinder* binder = nullptr;
  int fd = -1;
  // The parcel keeps its objects apart from its bytes, and unmarshalling brings in bytes only.
  // However the words look, there is no object at this position to return.
  EXPECT_EQ(AParcel_readStrongBinder(forged.get(), &binder), STATUS_BAD_TYPE);
  EXPECT_EQ(AParcel_getDataPosition(forged.get()), 0);
  AParcel_setDataPosition(forged.get(), 8);
  EXPECT_EQ(AParcel_readParcelFileDescriptor(forged.get(), &fd), STATUS_BAD_TYPE);

  // A descriptor travels as a duplicate of the same open file.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(AParcel_writeParcelFileDescriptor(parcel.get(), pipe_fds[1]), STATUS_OK);
  ::close(pipe_fds[1]);
  uint8_t buffer[16];
  // Plain bytes cannot carry an open descriptor, so a parcel that holds one refuses to be
  // marshalled.
  EXPECT_EQ(AParcel_marshal(parcel.get(), buffer, 0, 8), STATUS_INVALID_OPERATION);
  AParcel_setDataPosition(parcel.get(), 0);
  ASSERT_EQ(AParcel_readParcelFileDescriptor(parcel.get(), &fd), STATUS_OK);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
  parcel.set(nullptr);  // the parcel's own copy goes with it
  char c = 0;
  EXPECT_EQ(::read(pipe_fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');
  // A read on a pipe returns 0 only when no write end is open. The original, the parcel's
  // duplicate and the one read back must all be closed by now; with one left over, this read would
  // block.
  EXPECT_EQ(::read(pipe_fds[0], &c, 1), 0);  // every writer closed
  ::close(pipe_fds[0]);
}

TEST(ParcelTest, PersistableBundles) {
  aidl::android::os::PersistableBundle bundle;
  bundle.putString("version", "1.2");
  bundle.putBoolean("fast", true);
  bundle.putBoolean("alpha", false);
  // Does not fit in 32 bits, so a round trip that cut the value to an int32 would show up.
  bundle.putLong("count", -5000000000);
  bundle.putInt("id", -7);
  bundle.putDouble("ratio", 0.25);
  ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(bundle.writeToParcel(parcel.get()), STATUS_OK);
  AParcel_setDataPosition(parcel.get(), 0);
  aidl::android::os::PersistableBundle back;
  ASSERT_EQ(back.readFromParcel(parcel.get()), STATUS_OK);
  EXPECT_EQ(back, bundle);
  EXPECT_EQ(back.getString("version"), "1.2");
  EXPECT_EQ(back.getBoolean("fast"), true);
  // A key answers only to the type it was stored with: a boolean is no string, and an int is not
  // widened to a long.
  EXPECT_EQ(back.getString("fast"), std::nullopt);
  EXPECT_EQ(back.getLong("count"), -5000000000);
  EXPECT_EQ(back.getInt("id"), -7);
  EXPECT_EQ(back.getLong("id"), std::nullopt);
  EXPECT_EQ(back.getInt("count"), std::nullopt);
  EXPECT_EQ(back.getDouble("ratio"), 0.25);
  EXPECT_EQ(back.getLong("ratio"), std::nullopt);
  // "alpha" is listed although its value is false, as the keys tell what is present and not what
  // is true.
  EXPECT_EQ(back.getBooleanKeys(), (std::set<std::string>{"alpha", "fast"}));
  EXPECT_EQ(back.getLongKeys(), (std::set<std::string>{"count"}));
  EXPECT_EQ(back.getDoubleKeys(), (std::set<std::string>{"ratio"}));

  // Wraps no bundle at all, which is different from an empty one, and so cannot be written.
  aidl::android::os::PersistableBundle missing(nullptr);
  EXPECT_EQ(missing.writeToParcel(parcel.get()), STATUS_BAD_VALUE);

  // The parcel still holds the first bundle's bytes, which the two cases below damage one field at
  // a time.
  std::vector<uint8_t> bytes = Bytes(parcel.get());
  bytes[4] ^= 1;  // magic
  ScopedAParcel bad = FromBytes(bytes);
  EXPECT_EQ(back.readFromParcel(bad.get()), STATUS_BAD_VALUE);
  // Flipping the same bit again restores the magic, so the next failure can come only from the
  // length.
  bytes[4] ^= 1;
  bytes[0] = 0xf0;  // length beyond the data
  bad = FromBytes(bytes);
  EXPECT_EQ(back.readFromParcel(bad.get()), STATUS_BAD_VALUE);
}

}  // namespace
