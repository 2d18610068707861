// The legacy channel-sounding service and its sessions on the legacy flow
// control over a scripted transport: the test plays the controller, the
// stack (calls and session callbacks), the product property and the
// calibration file under a path root.
#include "bluetooth_hal/legacy/ranging/bluetooth_channel_sounding.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "aidl/android/hardware/bluetooth/ranging/BnBluetoothChannelSoundingSessionCallback.h"
#include "android-base/properties.h"
#include "android/log_capture.h"
#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "bluetooth_hal/legacy/ranging/channel_sounding_algorithm.h"
#include "bluetooth_hal/legacy/ranging/raw_data_records.h"
#include "cs_calibration.pb.h"
#include "google/protobuf/util/json_util.h"
#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth::ranging::aidl::implementation {
namespace {

using ::android::hardware::bluetooth::Watchdog;
using ::android::hardware::bluetooth::hci::testing::Octets;
using ::android::hardware::bluetooth::hci::testing::ScriptedLink;
namespace shim = ::android::hardware::bluetooth::hci::shim;

// Held as Octets so that it compares directly with characteristicUuid and can initialise a
// VendorSpecificData.
const Octets kCapabilityUuid = {0x00, 0x00, 0x8F, 0x01, 0x00, 0x00, 0x10, 0x00,
                                0x80, 0x00, 0x00, 0x80, 0x5F, 0x9C, 0x35, 0xF1};
const Octets kCommandUuid = {0x00, 0x00, 0x8F, 0x02, 0x00, 0x00, 0x10, 0x00,
                             0x80, 0x00, 0x00, 0x80, 0x5F, 0x9C, 0x35, 0xF1};

// Builds an HCI Command Complete event: event code 0x0E, four parameter bytes, one command credit,
// the opcode low byte first, then the status. Complete(0xFD4F) gives 0E 04 01 4F FD 00.
Octets Complete(uint16_t opcode, uint8_t status = 0) {
  return {0x0E,  0x04, 0x01, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
          status};
}

// Parses the recorded procedures from the path in CS_RECORDS. A failure is reported with EXPECT
// because ASSERT cannot be used in a function that returns a value, so the caller must check the
// size before indexing.
std::vector<ranging_aidl::ChannelSoudingRawData> FivemetreProcedures() {
  std::ifstream file(CS_RECORDS);
  std::vector<ranging_aidl::ChannelSoudingRawData> procedures;
  std::string error;
  EXPECT_TRUE(ParseRawDataRecords(file, &procedures, &error)) << error;
  return procedures;
}

// Records each callback in arrival order and answers ok. When two sessions share one Stack, their
// results land in the same list, and back() is the latest from either of them.
class Stack : public ranging_aidl::BnBluetoothChannelSoundingSessionCallback {
 public:
  ndk::ScopedAStatus onOpened(int32_t reason) override {
    opened.push_back(reason);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onOpenFailed(int32_t reason) override {
    failed.push_back(reason);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onResult(const ranging_aidl::RangingResult& result) override {
    results.push_back(result);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onClose(int32_t reason) override {
    closed.push_back(reason);
    return ndk::ScopedAStatus::ok();
  }
  std::vector<int32_t> opened, failed, closed;
  std::vector<ranging_aidl::RangingResult> results;
};

// Each test starts with the service already enabled over the scripted link, which leaves one
// command from enabling unanswered. Tests that go on to send more therefore begin with
// AnswerAll(0).
class LegacyChannelSoundingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/bt_legacy_cs_XXXXXX";
    root_ = mkdtemp(pattern);
    scoped_root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_);
    ::android::hardware::bluetooth::hci::testing::UseLink(link_);
    // The callback keeps a pointer to the fixture, so the flow has to be shut down in TearDown
    // before the fixture goes away. Events that land here are those passed on to the stack.
    flow_ = shim::InitializeHciHandle(
        [this](const Octets& e) {
          std::lock_guard lock(mutex_);
          stack_events_.push_back(e);
        },
        nullptr, nullptr, nullptr);
    // A fatal failure here keeps the test body from running, but TearDown is still called.
    ASSERT_NE(flow_, nullptr);
    service_ = BluetoothChannelSounding::Get();
    BluetoothChannelSounding::OnBluetoothEnabled(flow_);
  }
  void TearDown() override {
    // The service goes first, while the flow_ pointer it was given in SetUp is still valid. The
    // flow control, its watchdog and the backend follow.
    BluetoothChannelSounding::OnBluetoothDisabled();
    shim::Deinitialize();
    Watchdog::Get().Clear();
    shim::SetBackendFactory(nullptr);
    // Path redirection ends before the directory it points to is deleted.
    scoped_root_.reset();
    std::filesystem::remove_all(root_);
  }
  // Type 1 is an HCI command packet, as type 4 in Deliver is an event. The bytes start at the
  // opcode, without the type. The list is a copy covering everything written since SetUp, so tests
  // take its size beforehand to find what an action added.
  std::vector<Octets> Commands() {
    std::vector<Octets> commands;
    for (const auto& written : link_.written()) {
      if (written.type == 1) commands.push_back(written.bytes);
    }
    return commands;
  }
  // The controller answers every command as it comes; returns those sent
  // from `from` on.
  std::vector<Octets> AnswerAll(size_t from) {
    // The size is read again on each pass because an answer can release the next queued command,
    // which then needs an answer too. The opcode is rebuilt from its low and high bytes: 0x4F,
    // 0xFD gives 0xFD4F.
    for (size_t answered = from; answered < Commands().size(); ++answered) {
      const Octets command = Commands()[answered];
      link_.Deliver(4, Complete(static_cast<uint16_t>(command[0] | command[1] << 8)));
    }
    // `from` must not exceed the number of commands sent. Callers pass 0 or an earlier
    // Commands().size().
    const std::vector<Octets> all = Commands();
    return std::vector<Octets>(all.begin() + static_cast<long>(from), all.end());
  }
  // The temporary stream closes at the end of its statement, so the text is in the file on return.
  // Any earlier content is replaced.
  void WriteCalibrationFile(const std::string& text) {
    vek::pathroot::MakeParentDirs(kCalibrationFile);
    std::ofstream(vek::pathroot::Resolve(kCalibrationFile)) << text;
  }
  // Returns a copy taken under the lock, so callers can walk it while more events arrive.
  std::vector<Octets> StackEvents() {
    std::lock_guard lock(mutex_);
    return stack_events_;
  }

  std::string root_;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped_root_;
  ScriptedLink link_;
  ::android::hardware::bluetooth::hci::HciFlowControl* flow_ = nullptr;
  // Guards stack_events_, which the flow's event callback appends to.
  std::mutex mutex_;
  std::vector<Octets> stack_events_;
  std::shared_ptr<BluetoothChannelSounding> service_;
};

// Builds a calibration file with `count` commands. Opcode 64847 is 0xFD4F, and the payload is
// seven subOpcode bytes plus two data bytes, hence 9. With three header bytes each packet is 12
// bytes long. declared_extra falsifies the length of the first command alone: FileOf(4, 1)
// declares 10 there and 9 in the rest.
std::string FileOf(int count, int declared_extra = 0) {
  std::ostringstream json;
  json << "{\"commands\": [";
  for (int i = 0; i < count; ++i) {
    // Values are printed in decimal, as JSON requires: the id 0x30 + i appears as 48 for the first
    // command. The data value 256 + i does not fit in a byte, which lets the reset test see how it
    // is cut down.
    json << (i ? "," : "") << "{\"packetType\": 1, \"opcode\": 64847, \"payloadLength\": "
         << 9 + (i == 0 ? declared_extra : 0) << ", \"subOpcode\": [0, 0, " << 0x30 + i
         << ", 0, 0, 0, 1], \"data\": [" << 256 + i << ", 7]}";
  }
  json << "]}";
  return json.str();
}

TEST_F(LegacyChannelSoundingTest, EnableReadsTheCapabilityWhichTheOfferCarries) {
  const std::vector<Octets> commands = Commands();
  // Enabling in SetUp sent exactly one command, the capability read.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], (Octets{0x0B, 0xFF, 0x01, 0x01}));
  // The length 0x09 counts the bytes after it. The last four, 03 00 00 00, must come back in the
  // first opaqueValue behind a leading 0x00.
  link_.Deliver(4, {0x0E, 0x09, 0x01, 0x0B, 0xFF, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00});
  VendorList offer;
  ASSERT_TRUE(service_->getVendorSpecificData(&offer).isOk());
  ASSERT_TRUE(offer.has_value());
  ASSERT_EQ(offer->size(), 2u);
  EXPECT_EQ((*offer)[0]->characteristicUuid, kCapabilityUuid);
  EXPECT_EQ((*offer)[0]->opaqueValue, (Octets{0x00, 0x03, 0x00, 0x00, 0x00}));
  EXPECT_EQ((*offer)[1]->opaqueValue, Octets{0x00});
  // Nothing outstanding: the stack gets the next one.
  const Octets again = {0x0E, 0x09, 0x01, 0x0B, 0xFF, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00};
  // The first event answered the read and was consumed. This one has the same opcode but no
  // command waiting for it, so it must reach the stack unchanged.
  link_.Deliver(4, again);
  EXPECT_EQ(StackEvents().back(), again);
}

TEST_F(LegacyChannelSoundingTest, ResetSendsTheCalibrationOfTheProductOrOfTheFile) {
  // Answers the read from SetUp, so that nothing is outstanding when the first reset sends its
  // commands.
  AnswerAll(0);
  android::base::SetProperty("ro.product.name", "ulvane");
  struct Case {
    const char* name;
    std::string file;  // empty: none
    const char* error;
    uint8_t first_id;
    size_t size;
  };
  // The first four rows expect the product's own table, with first id 0x17 and 172-byte commands.
  // In three of them a file exists but is refused with a logged error, so a bad file falls back to
  // the table instead of stopping calibration. The valid file of four replaces the table.
  const Case cases[] = {
      {"table, no file", "", nullptr, 0x17, 172},
      {"file of three", FileOf(3), "hci_command is 4. But got 3", 0x17, 172},
      {"declared length wrong", FileOf(4, 1), "declares payloadLength 10 but holds 9", 0x17, 172},
      {"not JSON", "{commands", "Failed to parse json file", 0x17, 172},
      {"file of four", FileOf(4), nullptr, 0x30, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's file. Removing a file that does not exist is no error here, which
    // the first row needs.
    std::filesystem::remove(vek::pathroot::Resolve(kCalibrationFile));
    if (!c.file.empty()) WriteCalibrationFile(c.file);
    // Started for each row just before the reset, so a message logged for an earlier row cannot
    // satisfy this one.
    vek::android_log::ScopedCapture capture;
    const size_t before = Commands().size();
    BluetoothChannelSounding::OnBluetoothCommandReset();
    const std::vector<Octets> sent = AnswerAll(before);
    if (c.error) {
      EXPECT_TRUE(capture.Contains(c.error));
    }
    // The send line gives the size that goes out.
    EXPECT_TRUE(capture.Contains(", " + std::to_string(c.size) + " bytes"));
    // Fatal, because a count above four would make the loop below read past the end of table_ids.
    ASSERT_EQ(sent.size(), 4u);
    for (size_t i = 0; i < sent.size(); ++i) {
      ASSERT_EQ(sent[i].size(), c.size);
      EXPECT_EQ(sent[i][0], 0x4F);
      EXPECT_EQ(sent[i][1], 0xFD);
      // The length byte leaves out the two opcode bytes and itself: 172 gives 169, and 12 gives 9.
      EXPECT_EQ(sent[i][2], c.size - 3);
      const uint8_t table_ids[] = {0x17, 0x18, 0x21, 0x22};
      // Offset 5 is the third subOpcode byte, after three header bytes. The table's ids have a gap
      // between 0x18 and 0x21 and so are listed, while the file's run on from 0x30 to 0x33.
      EXPECT_EQ(sent[i][5], c.first_id == 0x17 ? table_ids[i] : c.first_id + i);
    }
    // Applies to the file's commands alone. Offset 10 is the first data byte: three header bytes
    // plus seven subOpcode bytes.
    if (c.size == 12) {
      EXPECT_EQ(sent[0][10], 0x00);  // 256: its low byte
    }
    // Each answer was the calibration's: none reached the stack.
    for (const Octets& event : StackEvents()) EXPECT_NE(event, Complete(0xFD4F));
  }
}

TEST_F(LegacyChannelSoundingTest, ProductsWithoutCalibrationAndResetsBeforeEnable) {
  AnswerAll(0);
  {
    android::base::SetProperty("ro.product.name", "ulvane");  // set once per process
    // With the service disabled, a reset must send nothing and log that it skipped calibration,
    // even though the product has a table.
    BluetoothChannelSounding::OnBluetoothDisabled();
    vek::android_log::ScopedCapture capture;
    const size_t before = Commands().size();
    BluetoothChannelSounding::OnBluetoothCommandReset();
    EXPECT_EQ(Commands().size(), before);
    EXPECT_TRUE(capture.Contains("cs calibration skipped"));
    // Puts the service back in the state SetUp left it in, and answers what enabling sends.
    BluetoothChannelSounding::OnBluetoothEnabled(flow_);
    AnswerAll(before);
  }
  // An unknown product gets no value at all, not some default set.
  EXPECT_FALSE(BuiltInCalibration("someother").has_value());
  for (const char* product : {"dunmere", "quorna", "brisko", "paldor_btwifi", "paldor_lte",
                              "wostel_btwifi", "wostel_lte"}) {
    SCOPED_TRACE(product);
    EXPECT_TRUE(BuiltInCalibration(product).has_value());
  }
  // Sets differ from one another.
  EXPECT_NE(BuiltInCalibration("dunmere")->at(0).bytes, BuiltInCalibration("ulvane")->at(0).bytes);
  // The two variants of this product must agree in their fourth command.
  EXPECT_EQ(BuiltInCalibration("paldor_lte")->at(3).bytes,
            BuiltInCalibration("paldor_btwifi")->at(3).bytes);
}

// Opening a session with a peer's reply in the vendor data sends the matching commands and returns
// ok with a null session. A malformed reply is reported through onOpenFailed, not through the
// returned status.
TEST_F(LegacyChannelSoundingTest, APeersReplyIsAppliedWithoutASession) {
  AnswerAll(0);
  auto stack = ndk::SharedRefBase::make<Stack>();
  struct Case {
    const char* name;
    Octets reply;
    std::vector<Octets> commands;
    bool failed;
  };
  // In the 7-byte reply the second byte becomes the enable value, 0x05 goes out as the mask 05 00
  // 00 00, and the last byte ends the third command. The 4-byte reply ending in 0x02 sends no
  // third command, and a disable leaves out the mask command. Both bad replies must fail before
  // anything is sent: one has three bytes, the other a command value of 0x03.
  const Case cases[] = {
      {"7-byte layout",
       {0x01, 0x01, 0x00, 0x00, 0x00, 0x05, 0x01},
       {{0x0B, 0xFF, 0x02, 0x02, 0x01},
        {0x0B, 0xFF, 0x07, 0x03, 0x21, 0x00, 0x05, 0x00, 0x00, 0x00},
        {0x0B, 0xFF, 0x04, 0x04, 0x21, 0x00, 0x01}},
       false},
      {"4-byte layout, mask 7, mode-0 unchanged",
       {0x01, 0x01, 0x01, 0x02},
       {{0x0B, 0xFF, 0x02, 0x02, 0x01},
        {0x0B, 0xFF, 0x07, 0x03, 0x21, 0x00, 0x07, 0x00, 0x00, 0x00}},
       false},
      {"disable: no event mask",
       {0x01, 0x00, 0x01, 0x00},
       {{0x0B, 0xFF, 0x02, 0x02, 0x00}, {0x0B, 0xFF, 0x04, 0x04, 0x21, 0x00, 0x00}},
       false},
      {"wrong length", {0x01, 0x01, 0x01}, {}, true},
      {"invalid command value", {0x01, 0x03, 0x01, 0x01}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ranging_aidl::BluetoothChannelSoundingParameters parameters;
    // Shows up in the expected commands as 0x21, 0x00, low byte first.
    parameters.aclHandle = 0x21;
    ranging_aidl::VendorSpecificData capability{kCapabilityUuid, {0x01, 0x00, 0x00, 0x00, 0x00}};
    ranging_aidl::VendorSpecificData command{kCommandUuid, c.reply};
    parameters.vendorSpecificData =
        std::vector<std::optional<ranging_aidl::VendorSpecificData>>{capability, command};
    // The link and the stack accumulate over the rows, so each row is judged by what it adds to
    // these counts.
    const size_t before = Commands().size();
    const size_t failures = stack->failed.size();
    std::shared_ptr<ranging_aidl::IBluetoothChannelSoundingSession> session;
    ASSERT_TRUE(service_->openSession(parameters, stack, &session).isOk());
    EXPECT_EQ(session, nullptr);
    // Compares the whole list, so an extra, missing or reordered command fails the row.
    EXPECT_EQ(AnswerAll(before), c.commands);
    EXPECT_EQ(stack->failed.size(), failures + (c.failed ? 1 : 0));
  }
  EXPECT_TRUE(stack->opened.empty());
  std::shared_ptr<ranging_aidl::IBluetoothChannelSoundingSession> session;
  // Without a callback there is nobody to tell through onOpenFailed, so this refusal comes back as
  // the call's own status.
  const auto refused = service_->openSession({}, nullptr, &session);
  EXPECT_EQ(refused.getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_STREQ(refused.getMessage(), "Invalid nullptr callback");
}

TEST(CalibrationSchemaTest, TheStandardJsonMappingWithUnknownFieldsIgnored) {
  struct Case {
    const char* name;
    const char* json;
    int commands;
    int sub_opcodes;
  };
  // The second row spells payload_length in snake case, which the JSON mapping accepts alongside
  // payloadLength. The empty object parses successfully with no commands, so parsing alone does
  // not prove that a file has enough of them.
  const Case cases[] = {
      {"comment key", R"({"comment": "board 2", "commands": [{"opcode": 1, "subOpcode": [1, 2]}]})",
       1, 2},
      {"no subOpcode", R"({"commands": [{"opcode": 64847, "payload_length": 1, "data": [3]}]})", 1,
       0},
      {"empty object", "{}", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::android::hardware::bluetooth::config::proto::CsCalibrationCommands message;
    google::protobuf::util::JsonParseOptions options;
    // Without this option the "comment" key in the first row would make the whole parse fail.
    options.ignore_unknown_fields = true;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(c.json, &message, options).ok());
    ASSERT_EQ(message.commands_size(), c.commands);
    // commands(0) is valid only when there is at least one command.
    if (c.commands > 0) {
      EXPECT_EQ(message.commands(0).sub_opcode_size(), c.sub_opcodes);
    }
    // The binary round trip keeps it.
    ::android::hardware::bluetooth::config::proto::CsCalibrationCommands copy;
    ASSERT_TRUE(copy.ParseFromString(message.SerializeAsString()));
    EXPECT_EQ(copy.SerializeAsString(), message.SerializeAsString());
  }
}

// Sessions are built directly, without the service or a link. The steps depend on their order:
// both sessions feed one algorithm that outlives them, and the properties set along the way stay
// set for the steps that follow.
TEST(LegacySessionTest, ResultsOfTheSharedAlgorithm) {
  const std::vector<ranging_aidl::ChannelSoudingRawData> procedures = FivemetreProcedures();
  // Procedures 0 to 2 are indexed below.
  ASSERT_GE(procedures.size(), 3u);
  auto stack = ndk::SharedRefBase::make<Stack>();
  auto first = ndk::SharedRefBase::make<BluetoothChannelSoundingSession>(stack, 0);
  auto second = ndk::SharedRefBase::make<BluetoothChannelSoundingSession>(stack, 0);

  // Construction values (MUSIC): a distance near 5 m.
  ASSERT_TRUE(first->writeRawData(procedures[0]).isOk());
  ASSERT_EQ(stack->results.size(), 1u);
  EXPECT_NEAR(stack->results[0].resultMeters, 5.0, 0.5);
  EXPECT_TRUE(stack->results[0].confidenceLevel == 0 || stack->results[0].confidenceLevel == 100);

  // An empty first initiator tone list; tone lists that are absent.
  ranging_aidl::ChannelSoudingRawData empty = procedures[0];
  (*empty.initiatorData.stepTonePcts)[0]->tonePcts.clear();
  // Each variant is a full copy of a good procedure with one part spoiled, so a refusal can be put
  // down to that part.
  ranging_aidl::ChannelSoudingRawData absent = procedures[0];
  absent.initiatorData.stepTonePcts.reset();
  ranging_aidl::ChannelSoudingRawData no_reflector = procedures[0];
  // The list is present but its single entry is null, unlike the case above, where the list itself
  // is absent.
  no_reflector.reflectorData.stepTonePcts =
      std::vector<std::optional<ranging_aidl::StepTonePct>>{std::nullopt};
  for (const auto* raw : {&empty, &absent, &no_reflector}) {
    ASSERT_TRUE(second->writeRawData(*raw).isOk());
    // Refused data still produces a result, with 999.0 standing for no distance and zero
    // confidence, so the stack hears about each procedure that has steps.
    EXPECT_EQ(stack->results.back().resultMeters, 999.0);
    EXPECT_EQ(stack->results.back().confidenceLevel, 0);
  }
  // No step channels: no result at all.
  const size_t results = stack->results.size();
  ranging_aidl::ChannelSoudingRawData no_steps = procedures[0];
  no_steps.stepChannels.clear();
  // The call succeeds although the procedure is skipped; the unchanged count is what shows the
  // skip.
  ASSERT_TRUE(first->writeRawData(no_steps).isOk());
  EXPECT_EQ(stack->results.size(), results);

  // The ZP-IFFT estimator from this procedure on: confidence 0.
  android::base::SetProperty("bluetooth.vendor.cs.change_algo_config", "true");
  // Has an effect because change_algo_config is now true, which makes writeRawData configure the
  // algorithm again before each procedure.
  android::base::SetProperty("bluetooth.vendor.cs.algo_type", "ZP_IFFT");
  ASSERT_TRUE(first->writeRawData(procedures[1]).isOk());
  EXPECT_EQ(stack->results.back().confidenceLevel, 0);
  // Goes through the same calls in the same order as writeRawData, so the distances must be
  // exactly equal and no tolerance is needed.
  ChannelSoundingAlgorithm zp_ifft;
  zp_ifft.change_config();
  zp_ifft.reset_variables();
  EXPECT_EQ(stack->results.back().resultMeters, zp_ifft.estimate_distance(procedures[1]));

  // Two sessions, one history: with distance filtering on, the second
  // session's result is filtered with the first session's, unlike that of
  // a fresh algorithm.
  android::base::SetProperty("bluetooth.vendor.cs.algo_type", "MUSIC");
  android::base::SetProperty("bluetooth.vendor.cs.use_distance_filtering", "true");
  android::base::SetProperty("bluetooth.vendor.cs.use_post_combining", "true");
  android::base::SetProperty("bluetooth.vendor.cs.ranging_algorithm_threshold_music_svd", "15");
  android::base::SetProperty("bluetooth.vendor.cs.ranging_algorithm_shift_distance", "1");
  // The first session's peer at another distance: the phase slope of
  // its tones turned round.
  ranging_aidl::ChannelSoudingRawData other = procedures[0];
  // Negating the imaginary part conjugates each tone: 3+4i becomes 3-4i, which reverses its phase.
  // The reflector's tones stay as recorded.
  for (auto& path : *other.initiatorData.stepTonePcts) {
    // Entries are optional, and a null one has no tones to change.
    if (!path) continue;
    for (auto& tone : path->tonePcts) tone.imaginary = -tone.imaginary;
  }
  // The other peer has to go first, so that its distance is already in the shared history when the
  // second session's procedure is filtered.
  ASSERT_TRUE(first->writeRawData(other).isOk());
  ASSERT_TRUE(second->writeRawData(procedures[2]).isOk());
  const double shared = stack->results.back().resultMeters;
  // Runs with the same properties and data as the second session but has no history, so the gap
  // between the two distances comes from the first session's result.
  ChannelSoundingAlgorithm alone;
  alone.change_config();
  alone.reset_variables();
  const double alone_distance = alone.estimate_distance(procedures[2]);
  // The other peer's 140 m, reported with confidence, pulls the filtered
  // distance away from the 5 m of this one.
  ASSERT_EQ(stack->results[stack->results.size() - 2].confidenceLevel, 100);
  EXPECT_NEAR(alone_distance, 5.0, 0.5);
  // With the lone distance between 4.5 and 5.5 m, the shared one has to be above 14.5 m, far more
  // than estimation noise would explain.
  EXPECT_GT(shared, alone_distance + 10.0);
  // Properties belong to the process, not to the test, so filtering is switched off again for
  // whatever runs later.
  android::base::SetProperty("bluetooth.vendor.cs.use_distance_filtering", "false");
  android::base::SetProperty("bluetooth.vendor.cs.use_post_combining", "false");

  // Only the first session is closed, so the shared Stack must hold that single reason, passed
  // through unchanged.
  ASSERT_TRUE(first->close(3).isOk());
  EXPECT_EQ(stack->closed, std::vector<int32_t>{3});
  // From here on writeRawData stops reconfiguring the algorithm from the properties.
  android::base::SetProperty("bluetooth.vendor.cs.change_algo_config", "false");
}

}  // namespace
}  // namespace android::hardware::bluetooth::ranging::aidl::implementation
