// Parcelables and unions of the display-offload package: framing, markers,
// older and newer senders, and the bytes of their edge cases.

#include <aidl/vendor/norvale_hathwick/displayoffload3/DisplayControlState.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/DisplayOffloadCapabilities.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/DisplayOffloadCycleStats.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/GestureConfig.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffload.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/LocaleConfig.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/RenderSessionMessage.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/RenderSessionProperties.h>
#include <aidl_support/aidl_support.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

namespace d3 = ::aidl::vendor::norvale_hathwick::displayoffload3;

// Copies the whole parcel out as 32-bit words, whatever its current position, so that tests can
// compare exact contents. A 12-byte parcel gives three words.
std::vector<int32_t> Words(const AParcel* parcel) {
  std::vector<int32_t> words(static_cast<size_t>(AParcel_getDataSize(parcel)) / 4);
  EXPECT_EQ(AParcel_marshal(parcel, reinterpret_cast<uint8_t*>(words.data()), 0, words.size() * 4),
            STATUS_OK);
  return words;
}

// The reverse of Words: builds a parcel from hand-written words. Tests may call get() on the
// returned temporary within one expression, since it lives until that full expression ends.
ndk::ScopedAParcel FromWords(const std::vector<int32_t>& words) {
  ndk::ScopedAParcel parcel(AParcel_create());
  AParcel_unmarshal(parcel.get(), reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4);
  return parcel;
}

// Writes a value, reads it into a default-constructed T and returns that copy for the caller to
// compare. It uses EXPECT rather than ASSERT because a fatal assertion needs a function that
// returns void.
template <typename T>
T RoundTrip(const T& value) {
  ndk::ScopedAParcel parcel(AParcel_create());
  EXPECT_EQ(value.writeToParcel(parcel.get()), STATUS_OK);
  AParcel_setDataPosition(parcel.get(), 0);
  T back;
  EXPECT_EQ(back.readFromParcel(parcel.get()), STATUS_OK);
  // The reader must stop exactly at the end of what was written; a field missed by the reader
  // could otherwise go unnoticed.
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), AParcel_getDataSize(parcel.get()));
  return back;
}

TEST(ParcelableTest, SizeWordFraming) {
  d3::GestureConfig config;
  config.wakeOnTilt = true;
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(config.writeToParcel(parcel.get()), STATUS_OK);
  // The first word is the size in bytes and counts itself: 4 for the size plus 4 for each of the
  // two booleans makes 12.
  EXPECT_EQ(Words(parcel.get()), (std::vector<int32_t>{12, 1, 0}));

  // Size 3 is refused; size 4 reads as all defaults and advances 4 bytes.
  d3::GestureConfig read;
  // Since the size word counts itself, 4 is the smallest size that makes sense, and 3 is too small
  // even though two flags follow it.
  EXPECT_EQ(read.readFromParcel(FromWords({3, 1, 1}).get()), STATUS_BAD_VALUE);
  ndk::ScopedAParcel empty = FromWords({4, 1, 1});
  ASSERT_EQ(read.readFromParcel(empty.get()), STATUS_OK);
  EXPECT_EQ(read, d3::GestureConfig());
  EXPECT_EQ(AParcel_getDataPosition(empty.get()), 4);
  // A size word that would overflow the position.
  ndk::ScopedAParcel overflow = FromWords({0, 0x7ffffffc});
  // Starting at position 4, a size of 0x7ffffffc would end at 0x80000000, one more than the
  // largest 32-bit signed position.
  AParcel_setDataPosition(overflow.get(), 4);
  EXPECT_EQ(read.readFromParcel(overflow.get()), STATUS_BAD_VALUE);
}

TEST(ParcelableTest, OlderAndNewerSenders) {
  // An older sender of DisplayOffloadCapabilities without field 3.
  d3::DisplayOffloadCapabilities caps;
  // A value other than the default is set beforehand, so the check can tell a field that was left
  // alone from one that was reset.
  caps.supportedSystemFeatures.flags = 9;  // kept: the field is not sent
  // The 12 bytes hold the size word, enabled = 1 and a renderer count of 0, so the parcelable ends
  // before the third field.
  ASSERT_EQ(caps.readFromParcel(FromWords({12, 1, 0}).get()), STATUS_OK);
  EXPECT_TRUE(caps.enabled);
  EXPECT_TRUE(caps.supportedRenderers.empty());
  EXPECT_EQ(caps.supportedSystemFeatures.flags, 9);

  // A newer sender with a field appended: skipped, position after it.
  ndk::ScopedAParcel newer = FromWords({16, 1, 1, 77, 5});
  d3::GestureConfig config;
  // Size 16 covers itself, the two flags and the unknown 77. The 5 lies outside, so reading it
  // next proves that the position moved to 16 and not just past the known fields.
  ASSERT_EQ(config.readFromParcel(newer.get()), STATUS_OK);
  EXPECT_TRUE(config.wakeOnTilt && config.interactiveOnTilt);
  int32_t next = 0;
  ASSERT_EQ(AParcel_readInt32(newer.get(), &next), STATUS_OK);
  EXPECT_EQ(next, 5);
}

TEST(ParcelableTest, NonNullableNestedParcelablesNeedTheirMarker) {
  d3::RenderSessionProperties properties;
  // sessionId, then a 0 marker for rendererInfo.
  EXPECT_EQ(properties.readFromParcel(FromWords({16, 5, 0, 0}).get()), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(properties.sessionId, 5);  // fields read so far stay changed

  d3::RendererInfo info;
  info.rendererType = d3::RendererType::OSTEL;
  info.version = "2.1";
  info.capabilities.putString("font", "sans");
  info.featureFlags.putBoolean("arcs", true);
  properties.rendererInfo = info;
  // The null messageSender is left as it is, so this also checks that a missing binder is accepted
  // where a missing rendererInfo was refused.
  d3::RenderSessionProperties back = RoundTrip(properties);
  EXPECT_EQ(back.rendererInfo, info);
  EXPECT_EQ(back.messageSender, nullptr);

  // Once reset, the bundle cannot be written, and the error comes back as the result of writing
  // the whole RendererInfo.
  info.featureFlags.reset();
  ndk::ScopedAParcel parcel(AParcel_create());
  EXPECT_EQ(info.writeToParcel(parcel.get()), STATUS_BAD_VALUE);
}

TEST(ParcelableTest, MessagesWithAndWithoutPayload) {
  d3::RenderSessionMessage message;
  message.header = {9, 8};
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(message.writeToParcel(parcel.get()), STATUS_OK);
  // Size word, the header array (count and padded bytes), a single 0.
  EXPECT_EQ(Words(parcel.get()), (std::vector<int32_t>{16, 2, 0x0809, 0}));
  EXPECT_FALSE(RoundTrip(message).payload.has_value());

  message.payload.emplace();  // empty inline data
  // A fresh parcel is needed because writing continues at the current position, and the old bytes
  // would stay in front of the new ones.
  parcel.set(AParcel_create());
  ASSERT_EQ(message.writeToParcel(parcel.get()), STATUS_OK);
  // After the header come the presence marker 1, tag 0 for data and a count of 0. Two more words
  // than before raise the size from 16 to 24.
  EXPECT_EQ(Words(parcel.get()), (std::vector<int32_t>{24, 2, 0x0809, 1, 0, 0}));
  d3::RenderSessionMessage back = RoundTrip(message);
  ASSERT_TRUE(back.payload.has_value());
  EXPECT_EQ(back.payload->getTag(), d3::RenderSessionMessage::Payload::Tag::data);

  // Shared memory travels as its descriptor and size.
  int fd = ::memfd_create("payload", MFD_CLOEXEC);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  aidl::android::hardware::common::Ashmem shared;
  // From here the region owns the descriptor and closes it, so the test must not close fd itself.
  shared.fd.set(fd);
  shared.size = 3;
  // The region has to be moved in, because its descriptor has a single owner and cannot be copied.
  message.payload->set<d3::RenderSessionMessage::Payload::Tag::sharedMemory>(std::move(shared));
  back = RoundTrip(message);
  const auto& region = back.payload->get<d3::RenderSessionMessage::Payload::Tag::sharedMemory>();
  EXPECT_EQ(region.size, 3);
  char text[4] = {};
  // pread takes its own offset; a plain read could start at the file offset left behind by the
  // write. The zeroed fourth byte of text ends the string.
  EXPECT_EQ(::pread(region.fd.get(), text, 3, 0), 3);
  EXPECT_STREQ(text, "abc");
}

TEST(ParcelableTest, UnionTagsOutsideTheMembers) {
  d3::RenderSessionMessage::Payload payload;
  payload.set<d3::RenderSessionMessage::Payload::Tag::data>(std::vector<uint8_t>{1});
  // Tag 2 belongs to no member. The union is given a value first so that the next line can show
  // that a refused tag leaves the old member in place.
  EXPECT_EQ(payload.readFromParcel(FromWords({2, 0}).get()), STATUS_BAD_VALUE);
  EXPECT_EQ(payload.get<d3::RenderSessionMessage::Payload::Tag::data>(), std::vector<uint8_t>{1});
}

TEST(ParcelableDeathTest, WritingAUnionWithoutAMemberAborts) {
  // The members of these unions never leave a union without a member (their
  // moves cannot throw), so the writer's fallback is reached only by a
  // corrupted union; it ends the process.
  EXPECT_DEATH(aidl_support::CannotReachHere(), "can't reach here");
}

TEST(ParcelableTest, RenderSessionParamsBindingLists) {
  d3::IDisplayOffload::RenderSessionParams params;
  EXPECT_STREQ(d3::IDisplayOffload::RenderSessionParams::descriptor,
               "vendor.norvale_hathwick.displayoffload3.IDisplayOffload.RenderSessionParams");
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(params.writeToParcel(parcel.get()), STATUS_OK);
  // rendererType, reserved, sessionId, zOrder, RectF (marker, size, 4 edges),
  // two null binders (2 words each), two absent lists.
  std::vector<int32_t> absent = {4 * 17, 0, 0, 0, 0, 1, 20, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1};
  // The 17 words are 5 up to zOrder, 6 for the rectangle, 4 for the binders and 2 for the lists.
  // The rectangle's own size is 20: its size word and four edges.
  EXPECT_EQ(Words(parcel.get()), absent);
  params.authorizedBindings.emplace();
  params.prohibitedBindings.emplace();
  parcel.set(AParcel_create());
  ASSERT_EQ(params.writeToParcel(parcel.get()), STATUS_OK);
  std::vector<int32_t> empty = absent;
  // Words 15 and 16 are the two lists. An absent list is written as -1 and a present but empty one
  // as a count of 0, so the total size does not change.
  empty[15] = empty[16] = 0;
  EXPECT_EQ(Words(parcel.get()), empty);
  EXPECT_EQ(RoundTrip(params).authorizedBindings, params.authorizedBindings);
}

TEST(ParcelableTest, StatisticsAndConfigurationsRoundTrip) {
  d3::DisplayOffloadCycleStats stats;
  stats.array2 = {1, 2};
  stats.float1 = 0.5f;
  stats.value19 = 19;
  stats.sessionStats.resize(2);
  // Only the second element is changed, so a mix-up between the elements would show in the
  // comparison.
  stats.sessionStats[1].value11 = 11;
  stats.sessionStats[1].array4 = {4};
  EXPECT_EQ(RoundTrip(stats), stats);

  d3::LocaleConfig locale;
  // Text outside ASCII and a negative group size check that neither is altered on the way.
  locale.minusSign = "\xe2\x88\x92";
  locale.groupSizePrimary = 3;
  locale.groupSizeMin = -1;
  locale.digits = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(RoundTrip(locale), locale);

  // A parcelable array element sent as absent.
  d3::DisplayOffloadCapabilities caps;
  // The words are the size, enabled, a count of 1 and then a 0 marker where the element should
  // start.
  EXPECT_EQ(caps.readFromParcel(FromWords({16, 1, 1, 0}).get()), STATUS_UNEXPECTED_NULL);
}

TEST(ParcelableTest, DisplayControlStateText) {
  d3::DisplayControlState state;
  state.displayBrightness = 0.25f;
  state.displayPowerMode = d3::DisplayPowerMode::DOZE;
  EXPECT_EQ(state.toString(),
            "DisplayControlState{displayBrightness: 0.250000, displayPowerMode: DOZE}");
  // 7 has no enumerator here, so the text falls back to the number instead of a name.
  state.displayPowerMode = static_cast<d3::DisplayPowerMode>(7);
  EXPECT_EQ(state.toString(),
            "DisplayControlState{displayBrightness: 0.250000, displayPowerMode: 7}");
}

}  // namespace
