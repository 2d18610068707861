// Framebuffer read-back and offload-cycle statistics of the service object,
// on fake links and a clock the test moves.

#include <android/hardware_buffer.h>
#include <android/hardware_buffer_aidl.h>
#include <android/log_capture.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnDisplayOffloadCycleStatsCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnGetFramebufferCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnResetCallback.h"
#include "display_offload_service/display_offload.h"
#include "display_offload_service/framebuffer_png.h"
#include "fake_transport.h"
#include "framebuffer_messages.h"
#include "gtest/gtest.h"
#include "manual_runner.h"
#include "rle_stream.h"

namespace vendor::norvale_hathwick::displayoffload3 {
namespace {

using lumet::testing::RleStream;
using std::chrono::milliseconds;
using testing::AdvanceWait;
using testing::Deliver;
using testing::FakeTransport;
using testing::ManualRunner;
using StatsError = aidl_do::IDisplayOffloadCycleStatsCallback::ErrorCode;

// Answers as they arrive, from any thread.
template <typename Answer>
class Answers {
 public:
  // Notifies under the lock, so a waiter that wakes finds the new answer in place.
  void Add(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
    changed_.notify_all();
  }
  // Waits (on the wall clock, only as a bound for a thread that is already
  // due to answer) until `count` answers have come.
  std::vector<Answer> WaitFor(size_t count) {
    // Returns a copy of what has come, which after the ten seconds can be fewer than count.
    // Callers therefore check the size before they index.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return answers_.size() >= count; });
    return answers_;
  }
  size_t size() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
};

// The tests see response 0 for an image and 2 for a failure; -1 means that no answer was stored.
struct Framebuffer {
  int response = -1;
  AHardwareBuffer* buffer = nullptr;  // one reference, released by the test
};

class FramebufferCallback : public aidl_do::BnGetFramebufferCallback {
 public:
  // Drops the reference taken for each stored buffer. The pointers in copies from WaitFor are
  // therefore good only while the callback object lives.
  ~FramebufferCallback() override {
    // A count of 0 is met at once, so this takes what has come without waiting.
    for (Framebuffer& answer : answers.WaitFor(0)) {
      if (answer.buffer != nullptr) AHardwareBuffer_release(answer.buffer);
    }
  }
  ndk::ScopedAStatus onGetFramebufferResponse(
      aidl_do::IGetFramebufferCallback::Response response,
      const aidl::android::hardware::HardwareBuffer& buffer) override {
    // The argument keeps its own reference, which may end after this call, so the test takes
    // another. It does so before Add, since a waiting thread may use the pointer as soon as it is
    // stored.
    if (buffer.get() != nullptr) AHardwareBuffer_acquire(buffer.get());
    answers.Add({static_cast<int>(response), buffer.get()});
    return ndk::ScopedAStatus::ok();
  }
  Answers<Framebuffer> answers;
};

struct Stats {
  aidl_do::DisplayOffloadCycleStats stats;
  StatsError code;
};

class StatsCallback : public aidl_do::BnDisplayOffloadCycleStatsCallback {
 public:
  ndk::ScopedAStatus onOffloadCycleStats(const aidl_do::DisplayOffloadCycleStats& stats,
                                         StatsError code) override {
    answers.Add({stats, code});
    return ndk::ScopedAStatus::ok();
  }
  Answers<Stats> answers;
};

// Ignores the response: the reset test looks at what happens to the other pending requests.
class ResetCallback : public aidl_do::BnResetCallback {
 public:
  ndk::ScopedAStatus onResetResponse(aidl_do::IResetCallback::Response) override {
    return ndk::ScopedAStatus::ok();
  }
};

// Sizes are signed so that a test can send a negative one. Format 1 is the one the service
// accepts.
Halv3McuMessage Header(int32_t width, int32_t height, int32_t stride, int format = 1,
                       bool rle = false) {
  return halv3::testing::FramebufferHeaderMessage(width, height, stride, format, rle);
}

// An empty chunk with the last flag is allowed too, and ends an image without adding bytes.
Halv3McuMessage Chunk(const std::vector<uint8_t>& bytes, bool last = false) {
  Halv3McuMessage message;
  message.set_message_type(halv3::FRAMEBUFFER_PAYLOAD);
  message.mutable_framebuffer_payload()->set_pixels(std::string(bytes.begin(), bytes.end()));
  message.mutable_framebuffer_payload()->set_is_last(last);
  return message;
}

// Takes a plain int and casts it, so a table of cases can hold numbers such as 7 that have no
// StatsError of their own.
Halv3McuMessage StatsResponse(int error_code) {
  Halv3McuMessage message;
  message.set_message_type(halv3::GET_OFFLOAD_CYCLE_STATS_RESPONSE);
  message.mutable_get_offload_cycle_stats_response()->set_error_code(
      static_cast<halv3::McuErrorCode>(error_code));
  return message;
}

// Bytes 0, 1, 2, ... of a frame.
std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  // Values wrap after 255, but the 30-byte frame stays below that, so each byte there tells its
  // own offset.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// Pixel (x, y) of a locked R8G8B8X8 buffer: its three colour bytes.
std::vector<uint8_t> PixelAt(AHardwareBuffer* buffer, uint32_t x, uint32_t y) {
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(buffer, &desc);
  void* address = nullptr;
  EXPECT_EQ(
      AHardwareBuffer_lock(buffer, AHARDWAREBUFFER_USAGE_CPU_READ_RARELY, -1, nullptr, &address),
      0);
  // The stride is counted in pixels and chosen by the allocator, so it can exceed the width. With
  // a stride of 16, pixel (3, 1) starts at (16 + 3) * 4 = byte 76.
  const auto* bytes = static_cast<const uint8_t*>(address) + (y * desc.stride + x) * 4;
  // Copied before the unlock, since the address holds only while the buffer is locked. The fourth
  // byte of the pixel is left out.
  std::vector<uint8_t> pixel(bytes, bytes + 3);
  AHardwareBuffer_unlock(buffer, nullptr);
  return pixel;
}

class FramebufferAndStatsTest : public ::testing::Test {
 protected:
  FramebufferAndStatsTest()
      : service_(ndk::SharedRefBase::make<DisplayOffload>(
            std::make_unique<FakeTransport>(display_), std::make_unique<FakeTransport>(render_),
            nullptr, std::make_unique<ManualRunner>(clock_))) {}

  // Types of the messages sent on the display link so far, oldest first. The lock is needed
  // because the service may write from another thread.
  std::vector<halv3::MessageType> DisplayTypes() {
    std::lock_guard lock(display_.mutex);
    std::vector<halv3::MessageType> types;
    for (const Halv3McuMessage& message : display_.written) types.push_back(message.message_type());
    return types;
  }
  size_t RenderWritten(halv3::MessageType type) {
    std::lock_guard lock(render_.mutex);
    size_t count = 0;
    // Adds 1 for each message of the type, as the comparison converts to 0 or 1.
    for (const Halv3McuMessage& message : render_.written) count += message.message_type() == type;
    return count;
  }
  // The outcome is read from the callback alone. A refused request is answered there as well.
  std::shared_ptr<FramebufferCallback> RequestFramebuffer() {
    auto callback = ndk::SharedRefBase::make<FramebufferCallback>();
    service_->getFramebuffer(callback);
    return callback;
  }

  vek::android_log::ScopedCapture log_;
  FakeTransport::State display_;
  FakeTransport::State render_;
  ManualRunner::State clock_;
  // Declared last: its transports and runner refer to the states above, which must be built before
  // it and outlive it.
  std::shared_ptr<DisplayOffload> service_;
};

TEST_F(FramebufferAndStatsTest, PlainImageIsAnsweredWhenFull) {
  auto callback = RequestFramebuffer();
  EXPECT_TRUE(log_.Contains("DisplayOffload::getFramebuffer"));
  EXPECT_EQ(DisplayTypes(), std::vector{halv3::GET_FRAMEBUFFER});

  // 4 x 2 pixels in rows of 5: 30 bytes.
  Deliver(display_, Header(4, 2, 5));
  const std::vector<uint8_t> frame = Counting(30);
  // Twenty of 30 bytes leave the frame incomplete, so the service asks for another chunk and does
  // not answer yet.
  Deliver(display_, Chunk({frame.begin(), frame.begin() + 20}));
  EXPECT_EQ(DisplayTypes(),
            (std::vector{halv3::GET_FRAMEBUFFER, halv3::GET_NEXT_FRAMEBUFFER_CHUNK}));
  EXPECT_EQ(callback->answers.size(), 0u);
  // The last 10 bytes fill the frame: answered without the last-chunk flag.
  Deliver(display_, Chunk({frame.begin() + 20, frame.end()}));
  const std::vector<Framebuffer> answers = callback->answers.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].response, 0);
  ASSERT_NE(answers[0].buffer, nullptr);
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(answers[0].buffer, &desc);
  EXPECT_EQ(desc.width, 4u);
  EXPECT_EQ(desc.height, 2u);
  EXPECT_EQ(desc.layers, 1u);
  EXPECT_EQ(desc.format, static_cast<uint32_t>(AHARDWAREBUFFER_FORMAT_R8G8B8X8_UNORM));
  EXPECT_EQ(desc.usage, 0x122u);
  EXPECT_EQ(PixelAt(answers[0].buffer, 0, 0), (std::vector<uint8_t>{0, 1, 2}));
  // Pixel 3 of the first row starts at byte 3 * 3 = 9.
  EXPECT_EQ(PixelAt(answers[0].buffer, 3, 0), (std::vector<uint8_t>{9, 10, 11}));
  // The second row starts at byte 15 (stride 5 x 3), not at 12.
  EXPECT_EQ(PixelAt(answers[0].buffer, 0, 1), (std::vector<uint8_t>{15, 16, 17}));
  // Row start 15 plus 3 * 3 gives byte 24. Bytes 12 to 14 and 27 to 29 are row padding and never
  // show in the image.
  EXPECT_EQ(PixelAt(answers[0].buffer, 3, 1), (std::vector<uint8_t>{24, 25, 26}));
  // Still two messages: a full frame asks for no further chunk.
  EXPECT_EQ(DisplayTypes().size(), 2u);

  // The request is over: a late chunk finds no buffer.
  Deliver(display_, Chunk({1, 2, 3}));
  EXPECT_TRUE(log_.Contains("Got framebuffer payload, but no buffer to copy into"));
}

TEST_F(FramebufferAndStatsTest, RefusedHeadersAnswerFailureBeforeAllocating) {
  struct Case {
    const char* name;
    Halv3McuMessage header;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"format 2", Header(4, 2, 5, 2), "Only RGB_888 framebuffer is currently supported."},
      {"no width", Header(0, 2, 5), "Refusing a framebuffer of width 0, height 2, stride 5"},
      {"negative height", Header(4, -1, 5),
       "Refusing a framebuffer of width 4, height -1, stride 5"},
      {"stride below width", Header(6, 2, 5),
       "Refusing a framebuffer of width 6, height 2, stride 5"},
      {"over the cap", Header(2048, 2048, 2048),
       "Refusing a framebuffer of width 2048, height 2048, stride 2048"},
      {"product overflows", Header(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), "Refusing a framebuffer"},
  };
  // All cases share one service, so each new request also shows that the refusal before it left
  // nothing pending.
  for (const Case& c : cases) {
    // Without this, a line logged for an earlier case could satisfy the check for this one.
    log_.Clear();
    auto callback = RequestFramebuffer();
    // In the overflow case, height times stride times 3 would wrap to 3 in 32 bits and look like a
    // tiny image. The size check has to see the true product.
    Deliver(display_, c.header);
    const std::vector<Framebuffer> answers = callback->answers.WaitFor(1);
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0].response, 2) << c.name;
    EXPECT_EQ(answers[0].buffer, nullptr) << c.name;
    EXPECT_TRUE(log_.Contains(c.log)) << c.name;
    Deliver(display_, Chunk({1, 2, 3}));
    EXPECT_TRUE(log_.Contains("Got framebuffer payload, but no buffer to copy into")) << c.name;
  }
}

TEST_F(FramebufferAndStatsTest, HeaderWithoutRequestIsDropped) {
  Deliver(display_, Header(4, 2, 5));
  EXPECT_TRUE(log_.Contains("Received FRAMEBUFFER_HEADER, but no callback set"));
  Deliver(display_, Chunk({1, 2, 3}));
  EXPECT_TRUE(log_.Contains("Got framebuffer payload, but no buffer to copy into"));
  // A header nobody asked for must not make the service request chunks.
  EXPECT_TRUE(DisplayTypes().empty());
}

TEST_F(FramebufferAndStatsTest, OverflowingChunkIsClampedAndCounted) {
  auto callback = RequestFramebuffer();
  Deliver(display_, Header(2, 1, 2));  // 6 bytes
  // Nine bytes for a frame of six: the first six fill it and the other three are dropped. The
  // image still counts as complete, so the answer is a success.
  Deliver(display_, Chunk({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(log_.Contains("Trying to copy past end of get_framebuffer_.pixels_, clamping"));
  const std::vector<Framebuffer> answers = callback->answers.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].response, 0);
  EXPECT_EQ(PixelAt(answers[0].buffer, 1, 0), (std::vector<uint8_t>{4, 5, 6}));
}

TEST_F(FramebufferAndStatsTest, SecondRequestFailsAloneWhileOneIsPending) {
  auto first = RequestFramebuffer();
  Deliver(display_, Header(1, 1, 1));
  auto second = RequestFramebuffer();
  // Checked without waiting, as the refusal is given inside getFramebuffer itself.
  ASSERT_EQ(second->answers.size(), 1u);
  EXPECT_EQ(second->answers.WaitFor(1)[0].response, 2);
  EXPECT_TRUE(log_.Contains("getFramebuffer already in progress"));
  // The refused request sent nothing, so the chunks still to come belong to the first.
  EXPECT_EQ(DisplayTypes(), std::vector{halv3::GET_FRAMEBUFFER});
  // Three bytes fill the 1 x 1 image, which shows that the first request kept its buffer and its
  // callback.
  Deliver(display_, Chunk({7, 8, 9}));
  ASSERT_EQ(first->answers.WaitFor(1).size(), 1u);
  EXPECT_EQ(first->answers.WaitFor(1)[0].response, 0);
  EXPECT_EQ(PixelAt(first->answers.WaitFor(1)[0].buffer, 0, 0), (std::vector<uint8_t>{7, 8, 9}));
}

// A 6 x 4 test pattern in rows of 8 (two unused pixels a row): quarters of
// red, green, blue and white with a black diagonal.
std::vector<uint8_t> Pattern(uint32_t width, uint32_t height, uint32_t stride) {
  // The fill value stays in the unused pixels, and no colour of the pattern contains it. A reader
  // that ignored the stride would bring it into the picture.
  std::vector<uint8_t> frame(static_cast<size_t>(height) * stride * 3, 0x55);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* pixel = frame.data() + (static_cast<size_t>(y) * stride + x) * 3;
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      const uint8_t colour[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
      // Quarters are numbered 0 to 3 from top left to bottom right. At 6 x 4 the right half starts
      // at x = 3 and the lower half at y = 2, so (5, 0) takes entry 1, green.
      const uint8_t* c = colour[(bottom ? 2 : 0) + (right ? 1 : 0)];
      for (int i = 0; i < 3; ++i) pixel[i] = x == y ? 0 : c[i];
    }
  }
  return frame;
}

// The pattern read back plain and encoded, each written as PNG under the
// test's output folder and read back from the file.
TEST_F(FramebufferAndStatsTest, TestPatternReadBackAsPng) {
  constexpr uint32_t kWidth = 6, kHeight = 4, kStride = 8;
  const std::vector<uint8_t> frame = Pattern(kWidth, kHeight, kStride);
  // Beside the test program, in the build tree.
  const std::filesystem::path folder =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "display_offload_diag_output";
  std::filesystem::create_directories(folder);
  // Both rounds use the same service, so the plain image must be fully answered before the encoded
  // one can be requested.
  for (const bool rle : {false, true}) {
    auto callback = RequestFramebuffer();
    Deliver(display_, Header(kWidth, kHeight, kStride, 1, rle));
    // The MCU encodes the visible rectangle only; the reader wraps at its width.
    std::vector<uint8_t> visible;
    for (uint32_t y = 0; y < kHeight; ++y) {
      const auto row = frame.begin() + static_cast<long>(y * kStride * 3);
      visible.insert(visible.end(), row, row + kWidth * 3);
    }
    // The plain body keeps its padding, 4 * 8 * 3 = 96 bytes, while the encoder is given only the
    // 4 * 6 * 3 = 72 visible ones.
    const std::vector<uint8_t> body = rle ? RleStream::Encode(visible, 3) : frame;
    // In chunks of 17 bytes, the last flagged.
    for (size_t at = 0; at < body.size(); at += 17) {
      const size_t end = std::min(body.size(), at + 17);
      Deliver(display_,
              Chunk({body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(end)},
                    end == body.size()));
    }
    const std::vector<Framebuffer> answers = callback->answers.WaitFor(1);
    ASSERT_EQ(answers.size(), 1u) << rle;
    ASSERT_EQ(answers[0].response, 0) << rle;
    const std::string path =
        (folder / (rle ? "pattern_encoded.png" : "pattern_plain.png")).string();
    std::string error;
    ASSERT_TRUE(WriteFramebufferPng(answers[0].buffer, path, &error)) << error;
    const RgbImage image = ReadRgbPng(path);
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);
    ASSERT_EQ(image.rgb.size(), size_t{kWidth} * kHeight * 3);
    const auto at = [&](uint32_t x, uint32_t y) {
      // Rows in the file are packed, so the step is the width and not the stride of 8.
      const uint8_t* p = image.rgb.data() + (y * kWidth + x) * 3;
      return std::vector<uint8_t>(p, p + 3);
    };
    // One point from each quarter, and two on the diagonal, (0, 0) and (3, 3), which must be
    // black.
    EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{0, 0, 0})) << rle;
    EXPECT_EQ(at(1, 0), (std::vector<uint8_t>{255, 0, 0})) << rle;
    EXPECT_EQ(at(5, 0), (std::vector<uint8_t>{0, 255, 0})) << rle;
    EXPECT_EQ(at(0, 3), (std::vector<uint8_t>{0, 0, 255})) << rle;
    EXPECT_EQ(at(5, 3), (std::vector<uint8_t>{255, 255, 255})) << rle;
    EXPECT_EQ(at(3, 3), (std::vector<uint8_t>{0, 0, 0})) << rle;
  }
}

TEST_F(FramebufferAndStatsTest, EncodedImageOfTheWrongSizeFails) {
  auto callback = RequestFramebuffer();
  // Two by two pixels, so the decoder must produce 12 bytes.
  Deliver(display_, Header(2, 2, 2, 1, true));
  // Three pixels of four: the stream ends short of the frame.
  const std::vector<uint8_t> stream = RleStream(3).Run(3, {1, 2, 3}).bytes();
  Deliver(display_, Chunk(stream));
  // Nine decoded bytes do not fill the frame and the chunk was not flagged as last, so the service
  // asks for more.
  EXPECT_EQ(DisplayTypes().back(), halv3::GET_NEXT_FRAMEBUFFER_CHUNK);
  // Brings no data but ends the stream, and only now is the shortfall final.
  Deliver(display_, Chunk({}, true));
  const std::vector<Framebuffer> answers = callback->answers.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].response, 2);
  EXPECT_EQ(answers[0].buffer, nullptr);
  EXPECT_TRUE(log_.Contains("Failed to fully decode RLE payload 9 vs 12"));
}

TEST_F(FramebufferAndStatsTest, SilentMcuTimesOutAfterThreeSeconds) {
  auto callback = ndk::SharedRefBase::make<StatsCallback>();
  EXPECT_TRUE(service_->getOffloadCycleStats(callback).isOk());
  EXPECT_EQ(RenderWritten(halv3::GET_OFFLOAD_CYCLE_STATS), 1u);

  // A second request meanwhile is refused at once; the first waits on.
  auto second = ndk::SharedRefBase::make<StatsCallback>();
  // A refusal is told twice, by the exception code returned and by an answer to the refused
  // callback.
  EXPECT_EQ(service_->getOffloadCycleStats(second).getExceptionCode(), EX_ILLEGAL_STATE);
  ASSERT_EQ(second->answers.size(), 1u);
  EXPECT_EQ(second->answers.WaitFor(1)[0].code, StatsError::UNKNOWN);
  EXPECT_TRUE(log_.Contains("getOffloadCycleStats already in progress"));
  // The refused request was not sent to the MCU.
  EXPECT_EQ(RenderWritten(halv3::GET_OFFLOAD_CYCLE_STATS), 1u);

  AdvanceWait(clock_, milliseconds(2999));
  // One millisecond before the limit the request must still be open.
  EXPECT_EQ(callback->answers.size(), 0u);
  AdvanceWait(clock_, milliseconds(1));
  // The timeout is not answered by this thread, so the answer has to be waited for.
  const std::vector<Stats> answers = callback->answers.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].code, StatsError::TIMEOUT);
  // A timeout carries default statistics, not leftovers.
  EXPECT_EQ(answers[0].stats, aidl_do::DisplayOffloadCycleStats{});
  EXPECT_TRUE(log_.Contains("getOffloadCycleStats timed out"));

  // The late answer is dropped and named.
  Deliver(render_, StatsResponse(0));
  EXPECT_TRUE(
      log_.Contains("Dropped unexpected GET_OFFLOAD_CYCLE_STATS response with status: NONE"));
  // The callback is answered once, with the timeout, and not again by the late response.
  EXPECT_EQ(callback->answers.size(), 1u);
}

TEST_F(FramebufferAndStatsTest, McuErrorCodesAreMapped) {
  const std::vector<std::pair<int, StatsError>> cases = {
      {1, StatsError::NO_DATA}, {2, StatsError::NOT_READY}, {7, StatsError::UNKNOWN}};
  for (const auto& [mcu, expected] : cases) {
    auto callback = ndk::SharedRefBase::make<StatsCallback>();
    // Succeeds in each round only because the error answer before it closed its request.
    ASSERT_TRUE(service_->getOffloadCycleStats(callback).isOk());
    Halv3McuMessage response = StatsResponse(mcu);
    // Statistics beside an error are not passed on.
    response.mutable_get_offload_cycle_stats_response()->mutable_cycle_stats()->set_f8(5);
    Deliver(render_, response);
    const std::vector<Stats> answers = callback->answers.WaitFor(1);
    ASSERT_EQ(answers.size(), 1u) << mcu;
    EXPECT_EQ(answers[0].code, expected) << mcu;
    EXPECT_EQ(answers[0].stats, aidl_do::DisplayOffloadCycleStats{}) << mcu;
  }
  EXPECT_STREQ(ProtoCycleStatsErrorCodeToString(1), "NO_DATA");
  EXPECT_STREQ(ProtoCycleStatsErrorCodeToString(2), "NOT_READY");
  // A code without a name still gives a printable string.
  EXPECT_STREQ(ProtoCycleStatsErrorCodeToString(9), "UNDEFINED");
}

TEST_F(FramebufferAndStatsTest, StatisticsAreConvertedFieldForField) {
  auto callback = ndk::SharedRefBase::make<StatsCallback>();
  ASSERT_TRUE(service_->getOffloadCycleStats(callback).isOk());
  Halv3McuMessage response = StatsResponse(0);
  halv3::DisplayOffloadCycleStats* stats =
      response.mutable_get_offload_cycle_stats_response()->mutable_cycle_stats();
  // The fields get different values, so one copied to the wrong place shows up in the checks
  // below.
  stats->add_f2(1);
  stats->add_f2(2);
  stats->add_f5(55);
  stats->set_f6(0.5f);
  stats->set_f7(1.5f);
  stats->set_f8(8);
  stats->set_f26(26);
  halv3::DisplayOffloadSessionStats* session = stats->add_session_stats();
  session->set_f1(101);
  session->set_f11(111);
  session->add_f15(115);
  // A second session with another field set shows that each session is converted by itself and in
  // order.
  stats->add_session_stats()->set_f2(202);
  Deliver(render_, response);
  const std::vector<Stats> answers = callback->answers.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].code, StatsError::NONE);
  const aidl_do::DisplayOffloadCycleStats& out = answers[0].stats;
  EXPECT_EQ(out.array1, (std::vector<int32_t>{1, 2}));
  // A list that was not filled arrives empty.
  EXPECT_TRUE(out.array2.empty());
  EXPECT_EQ(out.array4, std::vector<int32_t>{55});
  // 0.5 and 1.5 are exact in binary, so they can be compared for equality.
  EXPECT_EQ(out.float1, 0.5f);
  EXPECT_EQ(out.float2, 1.5f);
  EXPECT_EQ(out.value1, 8);
  // The value fields are checked at both ends: f8 arrives as value1 and f26 as value19, each seven
  // places lower.
  EXPECT_EQ(out.value19, 26);
  ASSERT_EQ(out.sessionStats.size(), 2u);
  EXPECT_EQ(out.sessionStats[0].value1, 101);
  EXPECT_EQ(out.sessionStats[0].value11, 111);
  EXPECT_EQ(out.sessionStats[0].array4, std::vector<int32_t>{115});
  EXPECT_EQ(out.sessionStats[1].value2, 202);
}

TEST_F(FramebufferAndStatsTest, ResetAnswersBothPendingRequests) {
  auto framebuffer = RequestFramebuffer();
  Deliver(display_, Header(2, 2, 2));
  // Three of 12 bytes: the image has a buffer but is far from complete when the reset comes.
  Deliver(display_, Chunk({1, 2, 3}));
  auto stats = ndk::SharedRefBase::make<StatsCallback>();
  ASSERT_TRUE(service_->getOffloadCycleStats(stats).isOk());
  // Both requests must be answered by the reset itself, as the clock is not moved and no timeout
  // can do it.
  service_->reset(ndk::SharedRefBase::make<ResetCallback>());
  ASSERT_EQ(framebuffer->answers.WaitFor(1).size(), 1u);
  EXPECT_EQ(framebuffer->answers.WaitFor(1)[0].response, 2);
  ASSERT_EQ(stats->answers.WaitFor(1).size(), 1u);
  EXPECT_EQ(stats->answers.WaitFor(1)[0].code, StatsError::UNKNOWN);
  // The reset also let go of the half-filled buffer, so a chunk still on its way is dropped and
  // cannot add to it.
  Deliver(display_, Chunk({4, 5, 6}));
  EXPECT_TRUE(log_.Contains("Got framebuffer payload, but no buffer to copy into"));
}

}  // namespace
}  // namespace vendor::norvale_hathwick::displayoffload3
