// The session-sync DataMessage as the host reads it (protoc over the
// .proto files), built by proto_helper inside a nanoapp on the runtime.

#include "offload_data_provider/proto_helper.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "pw_log/host_sink.h"
#include "pw_protobuf/stream_decoder.h"

namespace {

namespace ph = chre::offload_data_provider::proto_helper;
using nanoapp_test::Harness;

std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char chunk[1024];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// The workout's OEM entries of an upload (type to message bytes), read with
// the stream decoder.
std::map<uint32_t, std::string> OemEntries(const std::vector<uint8_t>& upload) {
  std::map<uint32_t, std::string> entries;
  pw::protobuf::StreamDecoder message(pw::as_bytes(pw::span(upload)));
  while (message.Next().ok()) {
    if (message.FieldNumber().value() != 3) continue;
    auto update = message.GetNestedDecoder();
    while (update->Next().ok()) {
      if (update->FieldNumber().value() != 30) continue;
      auto entry = update->GetNestedDecoder();
      uint32_t type = 0;
      std::string bytes;
      while (entry->Next().ok()) {
        if (entry->FieldNumber().value() == 1) type = entry->ReadUint32().value();
        if (entry->FieldNumber().value() == 5) {
          auto body = entry->ReadBytes().value();
          bytes.assign(reinterpret_cast<const char*>(body.data()), body.size());
        }
      }
      entries[type] = bytes;
    }
  }
  return entries;
}

class ProtoHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    id_ = harness_.Start(app_);
    In([this] {
      ph::Init(buffer_, [this](pw::ConstByteSpan bytes) {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        uploads_.emplace_back(data, data + bytes.size());
        return pw::OkStatus();
      });
    });
  }
  void TearDown() override {
    In([] {
      // Upload whatever is left so the next test starts empty.
      ph::DeInit();
      static std::byte spare[994];
      ph::Init(spare, [](pw::ConstByteSpan) { return pw::OkStatus(); });
      ph::SendMessage();
      ph::DeInit();
    });
  }
  void In(std::function<void()> fn) { harness_.RunIn(id_, std::move(fn)); }

  // A file of this test's own (tests run in parallel).
  static std::string OutputPath(const std::string& name) {
    return std::string(VEK_TEST_OUTPUT_DIR) + "/" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
  }

  // The last upload as protoc prints it: raw, or as the named message.
  std::string Decode(const std::string& type = "") {
    const std::string path = OutputPath("data_message.pb");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(uploads_.back().data()),
               static_cast<std::streamsize>(uploads_.back().size()));
    const std::string how = type.empty()
                                ? " --decode_raw"
                                : " -I" PROTO_DIR " --decode=" + type + " session_sync.proto";
    return RunCommand(std::string(VEK_PROTOC) + how + " < " + path);
  }
  std::string DecodeOem(const std::string& proto, const std::string& dir, const std::string& type,
                        const std::string& bytes) {
    const std::string path = OutputPath("oem.pb");
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return RunCommand(std::string(VEK_PROTOC) + " -I" + dir + " --decode=" + type + " " + proto +
                      " < " + path);
  }

  pw::log_host::ScopedCapture logs_;
  Harness harness_;
  chre_test::TestNanoapp app_{"offload_data_provider", 0x4E6F72766C001005};
  uint16_t id_ = 0;
  std::byte buffer_[994];
  std::vector<std::vector<uint8_t>> uploads_;
};

TEST_F(ProtoHelperTest, AnEmptySecondStillCarriesItsTime) {
  harness_.AdvanceBy(std::chrono::seconds(3));
  In([] { ph::SendMessage(); });
  ASSERT_EQ(uploads_.size(), 1u);
  const std::string raw = Decode();
  EXPECT_EQ(raw.rfind("1: ", 0), 0u) << raw;
  EXPECT_EQ(raw.find("\n2"), std::string::npos);
  EXPECT_EQ(raw.find("\n3"), std::string::npos);
  EXPECT_GE(std::stoull(raw.substr(3)), 3'000'000'000ull);
}

TEST_F(ProtoHelperTest, KeepsTheLastThreeFixesAndSendsOemEntriesOnce) {
  In([] {
    for (int i = 1; i <= 4; ++i) ph::SetLocationDataPoint(i * 100'000'000, -i * 10'000'000, i, 5);
    ph::SetAzm({{1, 2, 3}});
    ph::SetHeartrateZones({{10, 20, 30, 0xFFFFFFFFu}});
    ph::SetCardioLoad({{1.5f, 2.5f}});
    ph::SetExerciseDistance(1234.5f);
    ph::SetSegmentDistance(10.0f, 2);
    ph::SetSegmentStepCount(-3, 5);  // another segment number: the last wins
    ph::SendMessage();
  });
  EXPECT_TRUE(logs_.Contains(
      "Too many location data points received between uploads. Dropping oldest data point"));
  ASSERT_EQ(uploads_.size(), 1u);
  const std::string text = Decode("android.healthservices.sessionsync.DataMessage");
  EXPECT_NE(text.find("location_data_points {\n  latitude_deg: 20\n  longitude_deg: -2\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("latitude_deg: 40"), std::string::npos);
  EXPECT_EQ(text.find("latitude_deg: 10\n"), std::string::npos);
  EXPECT_NE(text.find("distance_m: 1234.5"), std::string::npos);
  EXPECT_NE(text.find("segment_number: 5\nsegment {\n  step_count: -3\n  distance_m: 10\n"),
            std::string::npos)
      << text;

  // Field 30 of the workout: zone minutes, cardio load, heart-rate zones.
  const std::string raw = Decode();
  const size_t azm = raw.find("1: 131073");
  const size_t cardio = raw.find("1: 131078");
  const size_t zones = raw.find("1: 131076");
  ASSERT_NE(azm, std::string::npos) << raw;
  EXPECT_LT(azm, cardio);
  EXPECT_LT(cardio, zones);
  size_t points = 0;
  for (size_t at = raw.find("\n2 {"); at != std::string::npos; at = raw.find("\n2 {", at + 1)) {
    ++points;
  }
  EXPECT_EQ(points + (raw.rfind("2 {", 0) == 0 ? 1 : 0), 3u);

  // The OEM messages as their own .proto files read them.
  const auto oem = OemEntries(uploads_.back());
  ASSERT_EQ(oem.size(), 3u);
  EXPECT_EQ(DecodeOem("hsvq_hal_oem.proto", HEALTH_PROTO_DIR, "hsvq_hal.oem.ActiveZoneMinutesData",
                      oem.at(ph::kActiveZoneMinutesEntry)),
            "total_minutes: 6\nfat_burn_minutes: 1\ncardio_minutes: 2\npeak_minutes: 3\n");
  EXPECT_EQ(DecodeOem("hsvq_hal_oem_heart_rate_zones.proto", HEALTH_PROTO_DIR,
                      "hsvq_hal.oem.heart_rate_zones.HeartRateZonesData",
                      oem.at(ph::kHeartRateZonesEntry)),
            "zone_1: 10\nzone_2: 20\nzone_3: 30\nzone_4: 4294967295\n");
  EXPECT_EQ(DecodeOem("hsvq_hal_oem_cardio_load.proto", HEALTH_PROTO_DIR,
                      "hsvq_hal.oem.cardio_load.CardioLoadData", oem.at(ph::kCardioLoadEntry)),
            "value_1: 1.5\nvalue_2: 2.5\n");

  In([] { ph::SendMessage(); });  // sent once: the next upload has no entries
  EXPECT_EQ(Decode().find("131073"), std::string::npos);
}

TEST_F(ProtoHelperTest, HeartRateAccuracyIsMappedToTheStreamsValues) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 5}, {2, 4}, {3, 1},
                                               {4, 2}, {5, 3}, {6, 0}};
  for (const auto& [ui, stream] : cases) {
    In([ui = ui] {
      ph::SetHeartRate(80);
      ph::SetHeartRateAccuracy(ui);
      ph::SendMessage();
    });
    const std::string text = Decode("android.healthservices.sessionsync.DataMessage");
    EXPECT_NE(text.find("heart_rate_accuracy: " + std::to_string(stream)), std::string::npos)
        << ui << "\n"
        << text;
  }
}

TEST_F(ProtoHelperTest, AnUploadThatDoesNotFitKeepsEverything) {
  std::vector<uint8_t> sent;
  In([&] {
    ph::DeInit();
    static std::byte small[40];
    ph::Init(small, [&](pw::ConstByteSpan bytes) {
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
      sent.assign(data, data + bytes.size());
      return pw::OkStatus();
    });
    ph::SetLocationDataPoint(1, 2, 3, 4);
    ph::SetLocationDataPoint(5, 6, 7, 8);
    ph::SetCardioLoad({{1, 2}});
    ph::SendMessage();
  });
  EXPECT_TRUE(logs_.Contains("Unable to encode message with status RESOURCE_EXHAUSTED"));
  EXPECT_TRUE(sent.empty());
  // With room again, the points and the cardio load go with the next upload.
  In([this] {
    ph::DeInit();
    ph::Init(buffer_, [this](pw::ConstByteSpan bytes) {
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
      uploads_.emplace_back(data, data + bytes.size());
      return pw::OkStatus();
    });
    ph::SendMessage();
  });
  ASSERT_EQ(uploads_.size(), 1u);
  const std::string raw = Decode();
  EXPECT_NE(raw.find("131078"), std::string::npos) << raw;
  const std::string text = Decode("android.healthservices.sessionsync.DataMessage");
  size_t points = 0;
  for (size_t at = text.find("location_data_points"); at != std::string::npos;
       at = text.find("location_data_points", at + 1)) {
    ++points;
  }
  EXPECT_EQ(points, 2u);
}

TEST_F(ProtoHelperTest, NothingHappensUntilInitAndValuesSurviveDeInit) {
  In([] {
    ph::SetExerciseStepCount(7);
    ph::DeInit();
    ph::SetExerciseStepCount(99);  // ignored
    ph::SendMessage();
  });
  EXPECT_TRUE(logs_.Contains("proto_helper is un-initialized"));
  EXPECT_TRUE(uploads_.empty());
  In([this] {
    ph::Init(buffer_, [this](pw::ConstByteSpan bytes) {
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
      uploads_.emplace_back(data, data + bytes.size());
      return pw::OkStatus();
    });
    ph::Init(buffer_, nullptr);
    ph::SendMessage();
  });
  EXPECT_TRUE(logs_.Contains("proto_helper is already initialized"));
  ASSERT_EQ(uploads_.size(), 1u);
  EXPECT_NE(Decode("android.healthservices.sessionsync.DataMessage").find("step_count: 7"),
            std::string::npos);
}

}  // namespace
