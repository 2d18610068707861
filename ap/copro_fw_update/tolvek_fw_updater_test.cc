// The update session against the co-processor's end of the dfu channel,
// played by the test: the state answers, image and fragment answers, the
// session end, cancels and a restart in the middle of a session.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "android-base/properties.h"
#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_fw_updater.h"
#include "copro_fw_update/tolvek_log.h"
#include "copro_fw_update/tolvek_zlink.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"
#include "testing/image_fixture.h"
#include "testing/peer_node.h"
#include "testing/run_on_clock.h"

namespace {

using namespace std::chrono_literals;
using Status = tolvek_fw_updater::Status;

struct Report {
  std::string text;
  Status status;
};

class Recorder : public tolvek_fw_updater::Callback {
 public:
  void handleDFUResponse(const std::string& text, Status status) override { Add({text, status}); }
  void handleSHMResponse(const std::string& text, Status status) override { Add({text, status}); }
  void onDFUStateRecived(DFUState state) override {
    Add({"state " + std::to_string(dfu_state_value(state)), Status::STATUS_PROGRESS});
  }

  bool WaitFor(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return Find(text) != nullptr; });
  }
  std::optional<Status> StatusOf(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Report* report = Find(text);
    return report ? std::optional<Status>(report->status) : std::nullopt;
  }
  std::vector<Report> reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }

 private:
  void Add(Report report) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(std::move(report));
    changed_.notify_all();
  }
  const Report* Find(const std::string& text) const {
    for (const Report& report : reports_) {
      if (report.text == text) return &report;
    }
    return nullptr;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
};

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (uint32_t word : words) {
    uint8_t le[4];
    dfu_write_le32(le, word);
    bytes.insert(bytes.end(), le, le + 4);
  }
  return bytes;
}

std::vector<uint8_t> Frame(uint32_t type, std::initializer_list<uint32_t> words = {}) {
  const std::vector<uint8_t> payload = Words(words);
  return *build_dfu_frame(type, payload.data(), payload.size());
}

uint32_t Word(const std::vector<uint8_t>& frame, size_t index) {
  return dfu_read_le32(&frame[kDfuHeaderSize + 4 * index]);
}

class UpdateSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    images_.Install();
    updater_ = std::make_unique<tolvek_fw_updater>();
    updater_->startTolvekDownloaderWithCallback(recorder_);
    ASSERT_TRUE(node_.Accept());
  }

  // The next frame the host sends, checked.
  dfu_frame_record Next(std::vector<uint8_t>* bytes = nullptr) {
    std::optional<std::vector<uint8_t>> packet = node_.Receive();
    EXPECT_TRUE(packet.has_value()) << "nothing sent";
    if (!packet) return {};
    pw::Result<dfu_frame_record> record = parse_dfu_frame(packet->data(), packet->size());
    EXPECT_TRUE(record.ok());
    if (bytes != nullptr) *bytes = *packet;
    return record.ok() ? *record : dfu_frame_record{};
  }

  // Resumes: the host asks for the state, the test answers with `state`.
  void AnswerState(uint32_t state, uint32_t id = 0, uint32_t offset = 0, uint32_t length = 0) {
    updater_->getCurrentDFUStateAndContinueDownload();
    const dfu_frame_record query = Next();
    ASSERT_EQ(query.type, DFU_SPCL_OPERATION_REQ);
    ASSERT_EQ(query.payload[0], 1u);
    ASSERT_TRUE(node_.Send(Frame(DFU_SPCL_OPERATION_RESP, {1, 0, 0, state, id, offset, length})));
  }

  vek::pathroot::TempRoot root_{"copro_session_"};
  pw::chrono::stl::ScopedVirtualClock clock_;
  vek::android_log::ScopedCapture log_;
  copro_testing::ImageFixture images_;
  copro_testing::PeerNode node_{kZlinkDfuChannel};
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::unique_ptr<tolvek_fw_updater> updater_;
};

TEST_F(UpdateSessionTest, InitStateStartsTheUpdate) {
  AnswerState(dfu_state_value(DFUState::INIT));
  std::vector<uint8_t> bytes;
  const dfu_frame_record request = Next(&bytes);
  EXPECT_EQ(request.type, MG_UPDT_REQ);
  ASSERT_EQ(bytes.size(), 36u);
  EXPECT_EQ(std::string(bytes.begin() + 28, bytes.end()), "IMG UPDT");
  EXPECT_TRUE(recorder_->WaitFor("### Starting Tolvek Firmware Update. ###"));
  EXPECT_EQ(android::base::GetProperty(kTolvekDfuUpdateProperty, ""), "0");
}

TEST_F(UpdateSessionTest, ImageInformationAnswers) {
  struct Case {
    uint32_t id;
    uint32_t size;
  } cases[] = {{1, 10000}, {2, 3000}, {3, 8192}, {9, 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(node_.Send(Frame(IMG_INFO_REQ, {c.id})));
    const dfu_frame_record answer = Next();
    EXPECT_EQ(answer.type, IMG_INFO_RESP);
    EXPECT_EQ(answer.length, 28u);
    EXPECT_EQ(answer.payload[0], c.id);
    EXPECT_EQ(answer.payload[1], c.size) << "image " << c.id;
    EXPECT_EQ(answer.payload[2], 0u);
  }
}

TEST_F(UpdateSessionTest, FragmentsReassembleTheFlashImage) {
  std::string received;
  for (uint32_t offset = 0; offset < images_.flash.size(); offset += 4096) {
    ASSERT_TRUE(node_.Send(Frame(IMG_OFFSET_REQ, {1, offset, 4096})));
    std::vector<uint8_t> bytes;
    const dfu_frame_record answer = Next(&bytes);
    ASSERT_EQ(answer.type, IMG_OFFSET_RESP);
    EXPECT_EQ(answer.payload[0], 1u);
    EXPECT_EQ(answer.payload[1], offset);
    EXPECT_EQ(answer.payload[2], 4096u);
    received.append(bytes.begin() + 28, bytes.end());
  }
  // The last request ran past the end: it got the 1808 bytes that exist.
  EXPECT_EQ(received, images_.flash);
  EXPECT_TRUE(recorder_->WaitFor("Image ID: 1 flash write 81% Completed..."));
}

TEST_F(UpdateSessionTest, OffsetRequestEdges) {
  struct Case {
    std::initializer_list<uint32_t> request;
    size_t frame_size;
  } cases[] = {
      {{1, 0, 0}, 28},            // length 0: the echo only
      {{7, 0, 1024}, 28},         // unknown image
      {{1, 10000, 16}, 28},       // at the end
      {{1, 9990, 100}, 28 + 10},  // the bytes that exist
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(node_.Send(Frame(IMG_OFFSET_REQ, c.request)));
    std::vector<uint8_t> bytes;
    const dfu_frame_record answer = Next(&bytes);
    EXPECT_EQ(answer.type, IMG_OFFSET_RESP);
    EXPECT_EQ(bytes.size(), c.frame_size);
    EXPECT_EQ(Word(bytes, 0), *c.request.begin());
  }
}

TEST_F(UpdateSessionTest, SessionEndIsAnsweredAndRecorded) {
  ASSERT_TRUE(node_.Send(Frame(SESSION_END_REQ)));
  std::vector<uint8_t> bytes;
  const dfu_frame_record answer = Next(&bytes);
  EXPECT_EQ(answer.type, SESSION_END_RESP);
  EXPECT_EQ(bytes.size(), 28u);
  EXPECT_TRUE(recorder_->WaitFor("### Tolvek Firmware Update finished. ###"));
  EXPECT_EQ(recorder_->StatusOf("### Tolvek Firmware Update finished. ###"),
            Status::STATUS_SUCCESS);
  EXPECT_EQ(android::base::GetProperty(kTolvekDfuUpdateProperty, ""), "1");
  // After the end a restart does not ask for the state again; the images
  // are gone (an information request gets size 0).
  node_.HangUp();
  ASSERT_TRUE(node_.Accept());
  ASSERT_TRUE(node_.Send(Frame(IMG_INFO_REQ, {1})));
  const dfu_frame_record next = Next();
  EXPECT_EQ(next.type, IMG_INFO_RESP);
  EXPECT_EQ(next.payload[1], 0u);
}

TEST_F(UpdateSessionTest, OffsetStateSendsTheFragmentThenReports) {
  AnswerState(dfu_state_value(DFUState::OFFSET_REQ), 3, 4096, 1024);
  std::vector<uint8_t> bytes;
  const dfu_frame_record fragment = Next(&bytes);
  ASSERT_EQ(fragment.type, IMG_OFFSET_RESP);
  EXPECT_EQ(std::string(bytes.begin() + 28, bytes.end()), images_.apps.substr(4096, 1024));
  const std::string text =
      "Current Tolvek DFU state = OFFSET_REQ  Image ID: 3 offset: 4096 fragment_len: 1024";
  ASSERT_TRUE(recorder_->WaitFor(text));
  // The fragment went before the report.
  const auto reports = recorder_->reports();
  size_t fragment_at = reports.size();
  size_t state_at = reports.size();
  for (size_t i = 0; i < reports.size(); ++i) {
    if (reports[i].text == "Image ID: 3 flash write 50% Completed...") fragment_at = i;
    if (reports[i].text == text) state_at = i;
  }
  EXPECT_LT(fragment_at, state_at);
}

TEST_F(UpdateSessionTest, CancelIsReportedAndNothingIsSent) {
  ASSERT_TRUE(node_.Send(Frame(CANCEL_UPDT_REQ)));
  ASSERT_TRUE(node_.Send(Frame(IMG_INFO_REQ, {2})));
  // The next frame is the answer to the information request.
  EXPECT_EQ(Next().type, IMG_INFO_RESP);
  EXPECT_EQ(recorder_->StatusOf("Received CANCEL_UPDT_REQ"), Status::STATUS_END);
}

TEST_F(UpdateSessionTest, EraseThenStateQuery) {
  updater_->eraseAllRAWPartitionAndContinueDownload();
  const dfu_frame_record erase = Next();
  ASSERT_EQ(erase.type, DFU_SPCL_OPERATION_REQ);
  EXPECT_EQ(erase.payload[0], 0u);
  EXPECT_EQ(erase.payload[1], 0x300000u);
  EXPECT_EQ(erase.payload[2], 0x10000u);
  // A failed erase is reported and the next step follows: no erasable
  // partition is left, so the state query.
  ASSERT_TRUE(node_.Send(Frame(DFU_SPCL_OPERATION_RESP, {0, 1, 0, 0, 0, 0, 0})));
  const dfu_frame_record query = Next();
  EXPECT_EQ(query.type, DFU_SPCL_OPERATION_REQ);
  EXPECT_EQ(query.payload[0], 1u);
  EXPECT_EQ(recorder_->StatusOf("### Tolvek Flash Erase Failed. ###"), Status::STATUS_PROGRESS);
}

TEST_F(UpdateSessionTest, RestartInTheMiddleResumesFromTheState) {
  AnswerState(dfu_state_value(DFUState::INIT));
  ASSERT_EQ(Next().type, MG_UPDT_REQ);
  ASSERT_TRUE(node_.Send(Frame(IMG_OFFSET_REQ, {1, 0, 4096})));
  ASSERT_EQ(Next().type, IMG_OFFSET_RESP);
  // The co-processor restarts: the channel reopens and the host asks for the
  // state, and then answers the request the co-processor waits for.
  node_.HangUp();
  ASSERT_TRUE(node_.Accept());
  const dfu_frame_record query = Next();
  ASSERT_EQ(query.type, DFU_SPCL_OPERATION_REQ);
  EXPECT_EQ(query.payload[0], 1u);
  ASSERT_TRUE(node_.Send(Frame(DFU_SPCL_OPERATION_RESP,
                               {1, 0, 0, dfu_state_value(DFUState::OFFSET_REQ), 1, 4096, 4096})));
  std::vector<uint8_t> bytes;
  const dfu_frame_record fragment = Next(&bytes);
  ASSERT_EQ(fragment.type, IMG_OFFSET_RESP);
  EXPECT_EQ(std::string(bytes.begin() + 28, bytes.end()), images_.flash.substr(4096, 4096));
}

TEST_F(UpdateSessionTest, StateQueryFailureAndStateWithoutContinuation) {
  // The tool's query without continuation hands the state on.
  updater_->sendGetDFUStateReq();
  ASSERT_EQ(Next().type, DFU_SPCL_OPERATION_REQ);
  ASSERT_TRUE(node_.Send(Frame(DFU_SPCL_OPERATION_RESP,
                               {1, 0, 0, dfu_state_value(DFUState::SESSION_END_REQ), 0, 0, 0})));
  EXPECT_TRUE(recorder_->WaitFor("state 3"));
  ASSERT_TRUE(node_.Send(Frame(DFU_SPCL_OPERATION_RESP, {1, 5, 0, 0, 0, 0, 0})));
  EXPECT_TRUE(recorder_->WaitFor("Get Tolvek DFU State Failed."));
  ASSERT_TRUE(node_.Send(Frame(42)));
  EXPECT_TRUE(recorder_->WaitFor("Received INVALID CMD RESP"));
}

// No channel node: three opens a second apart, then the open failure and
// the end are reported, and the updater is left without a channel (the
// channel is deleted after its connect has returned, not from inside it).
TEST(UpdateChannelTest, OpenFailureEndsTheDownloader) {
  vek::pathroot::TempRoot root{"copro_session_open_"};
  pw::chrono::stl::ScopedVirtualClock clock;
  vek::android_log::ScopedCapture log;
  auto recorder = std::make_shared<Recorder>();
  tolvek_fw_updater updater;
  const int seconds = copro_testing::RunOnClock(
      log, hostsim::kTicksPerSecond, [&] { updater.startTolvekDownloaderWithCallback(recorder); });
  EXPECT_EQ(seconds, 3);
  EXPECT_EQ(recorder->StatusOf("Tolvek dfu channel open failed"), Status::STATUS_CHANNEL_FAILED);
  EXPECT_EQ(recorder->StatusOf("TolvekDownloader END"), Status::STATUS_END);
  // Without a channel nothing more is tried.
  updater.eraseAllRAWPartitionAndContinueDownload();
  EXPECT_TRUE(log.Contains("zlinkInterface == nullptr"));
}

}  // namespace

namespace {

TEST_F(UpdateSessionTest, AFlashImageThatIsNotWholeIsNeverRequested) {
  std::string cut = images_.flash;
  cut.resize(4500);
  copro_testing::WriteFile(std::string(kTolvekImageDir) + "flash.bin", cut);
  updater_->startTolvekDownloaderWithCallback(recorder_);  // loads the image set again
  AnswerState(dfu_state_value(DFUState::INIT));
  const std::string fault =
      "flash.bin of 4500 bytes ends inside its ELF's segment 0 (9744 bytes at ELF offset 256)";
  ASSERT_TRUE(recorder_->WaitFor(fault));
  EXPECT_EQ(recorder_->StatusOf(fault), Status::STATUS_ERROR);
  EXPECT_FALSE(recorder_->StatusOf("### Starting Tolvek Firmware Update. ###").has_value());
  // The refusal is reported after the request would have been sent, on the
  // same thread: nothing is waiting on the channel.
  EXPECT_FALSE(node_.Receive(std::chrono::milliseconds(0)).has_value());
}

}  // namespace
