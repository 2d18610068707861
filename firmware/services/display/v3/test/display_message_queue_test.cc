// The display-control link's datagrams as the AP's protobuf writes them,
// into the message queue, and the display service's answers back through
// the AP's protobuf.

#include "vek/mf_services/display/v3/display_message_queue.h"

#include <array>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "halv3_mcu_message.pb.h"
#include "scripted_link.h"

namespace vek::mf_services::display::v3 {
namespace {

namespace ap = ::display_offload::halv3_mcu_message;
using msgframework::Message;

// Stands in for the system router: a post is copied into a list in the order it was made and
// delivered nowhere, so a test reads type, destination and payload there. It reports success for
// every post, so the queue does not see a refused one here.
class RecordingRouter final : public msgframework::VirtualRouter {
 public:
  struct Post {
    ServiceId destination;
    Message message;
  };
  pw::Status DoPost(ServiceId destination, ServiceId, Message* message) override {
    posts.push_back(Post{destination, *message});
    return pw::OkStatus();
  }
  const char* GetServiceName(ServiceId) const override { return "test"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }
  std::vector<Post> posts;

 private:
  pw::sync::InterruptSpinLock lock_;
};

// Gives the Sender a service to post from. Its Dispatch stays empty because the router never hands
// a message back, so a test looks at the posts and not at a handler.
class Owner final : public msgframework::Service {
 public:
  Owner() : Service(kDisplayServiceId, "Display") {}
  void Dispatch(const Message*) override {}
  void Setup() override {}
  void Teardown() override {}
};

// Keeps every datagram written instead of sending it.
class RecordingTransport final : public render::v3::DisplayOffloadOverDataLink {
 public:
  RecordingTransport(shared::data_link::DataLink& link, pw::ByteSpan buffer,
                     pw::metric::Group& group)
      : DisplayOffloadOverDataLink(link, nullptr, buffer, group) {}
  // Parses each datagram with the AP's own protobuf before keeping it, so a badly encoded answer
  // fails at the write itself. The datagram is recorded even when `result` is an error, which
  // matters when a test counts the entries in `written`.
  pw::Status Write(pw::ConstByteSpan datagram) override {
    ap::Halv3McuMessage message;
    EXPECT_TRUE(message.ParseFromArray(datagram.data(), static_cast<int>(datagram.size())));
    written.push_back(message);
    sizes.push_back(datagram.size());
    return result;
  }
  std::vector<ap::Halv3McuMessage> written;
  std::vector<size_t> sizes;
  // Default-constructed, this is OK. A test sets an error here to see that a Send function hands
  // the link's status back to its caller.
  pw::Status result;
};

class DisplayMessageQueueTest : public ::testing::Test {
 protected:
  // The owner needs its router before anything is posted through sender_, and the queue posts
  // nothing until it has a sender. Both are therefore in place before a test body runs.
  DisplayMessageQueueTest() {
    owner_.SetRouter(&router_);
    queue_.SetSender(&sender_);
  }

  // Expects OK for every datagram, including those the queue drops, so a dropped request shows up
  // only as a missing post. The string holding the wire bytes lives for the length of the call
  // only.
  void Receive(const ap::Halv3McuMessage& message) {
    std::string wire = message.SerializeAsString();
    EXPECT_TRUE(queue_
                    .ProcessReceivedMessage(
                        pw::ByteSpan(reinterpret_cast<std::byte*>(wire.data()), wire.size()))
                    .ok());
  }
  static ap::Halv3McuMessage Of(ap::MessageType type) {
    ap::Halv3McuMessage message;
    message.set_message_type(type);
    return message;
  }

  RecordingRouter router_;
  Owner owner_;
  // Holds a pointer to owner_, and transport_ below takes link_, read_buffer_ and group_, so those
  // members have to stay declared ahead of their users.
  msgframework::Sender sender_{&owner_};
  DisplayMessageQueue queue_;
  render::v3::ScriptedLink link_;
  std::array<std::byte, 64> read_buffer_{};
  pw::metric::Group group_{"dov3_display_control"};
  RecordingTransport transport_{link_, read_buffer_, group_};
};

TEST_F(DisplayMessageQueueTest, EachRequestPostsItsMessage) {
  struct Case {
    ap::MessageType type;
    MessageType posted;
  };
  const std::vector<Case> cases = {
      {ap::END_DISPLAY_CONTROL, messages::display::kYieldControl},
      {ap::BEGIN_DISPLAY_UPDATES, messages::display::kBeginDisplayUpdates},
      {ap::END_DISPLAY_UPDATES, messages::display::kEndDisplayUpdates},
      {ap::GET_IS_SURFACE_SHOWN, messages::display::kGetIsSurfaceShown},
      {ap::GET_FRAMEBUFFER, messages::display::kGetFramebuffer},
      {ap::GET_NEXT_FRAMEBUFFER_CHUNK, messages::display::kGetNextFramebufferChunk},
  };
  for (const Case& c : cases) {
    // Emptied for every case, so the size check below counts this request's post alone.
    router_.posts.clear();
    Receive(Of(c.type));
    ASSERT_EQ(router_.posts.size(), 1u) << c.type;
    EXPECT_EQ(router_.posts[0].destination, kDisplayServiceId);
    EXPECT_EQ(router_.posts[0].message.Type(), c.posted);
    // These requests have no parameters, and their message value is zero.
    EXPECT_EQ(router_.posts[0].message.Value(), 0u);
  }
  // Unknown types, the render link's types and undecodable envelopes post
  // nothing.
  router_.posts.clear();
  Receive(Of(ap::REQUEST_RENDER_SESSION));
  Receive(Of(static_cast<ap::MessageType>(77)));
  // 0x08 announces field 1 as a varint, and 0x80 has its continuation bit set with no byte after
  // it, so the varint is cut short and parsing fails. The queue still returns OK for it.
  std::array<std::byte, 2> broken = {std::byte{0x08}, std::byte{0x80}};
  EXPECT_TRUE(queue_.ProcessReceivedMessage(broken).ok());
  EXPECT_TRUE(router_.posts.empty());

  // The link's callback only announces a datagram: an empty one posts the same notice, and its
  // bytes are not decoded on this path.
  queue_.OnMessageReceived({});
  ASSERT_EQ(router_.posts.size(), 1u);
  EXPECT_EQ(router_.posts[0].message.Type(), messages::display::kDisplayControlDatagram);
  // Without the service's sender nothing is handed over.
  queue_.SetSender(nullptr);
  // Both ways into the queue are tried without a sender, the callback and the decoder. The count
  // stays at the one post made before.
  queue_.OnMessageReceived({});
  Receive(Of(ap::GET_FRAMEBUFFER));
  EXPECT_EQ(router_.posts.size(), 1u);
}

// The posted value packs the request into 32 bits: brightness in the low 16, the mode in the top
// 8, and 0x3C between them in every case. For 128.7 and DOZE the fraction is cut off, giving
// 0x0080, and the mode is 0x01, so the value is 0x013C0080.
TEST_F(DisplayMessageQueueTest, BeginDisplayControlCarriesTheSyncData) {
  struct Case {
    float brightness;
    ap::PowerMode mode;
    uint32_t sync;
  };
  // The edges of the conversion are here too: -4 becomes 0, 1e9 stops at 0xFFFF, and a power mode
  // the AP's enum does not have becomes mode 4.
  const std::vector<Case> cases = {
      {128.7f, ap::DOZE, 0x013C0080}, {255.0f, ap::ON, 0x003C00FF},
      {3.0f, ap::OFF, 0x033C0003},    {-4.0f, ap::ON, 0x003C0000},
      {1e9f, ap::ON, 0x003CFFFF},     {7.0f, static_cast<ap::PowerMode>(9), 0x043C0007},
  };
  for (const Case& c : cases) {
    router_.posts.clear();
    ap::Halv3McuMessage message = Of(ap::BEGIN_DISPLAY_CONTROL);
    message.mutable_begin_display_control_params()->set_display_brightness(c.brightness);
    message.mutable_begin_display_control_params()->set_display_power_mode(c.mode);
    Receive(message);
    ASSERT_EQ(router_.posts.size(), 1u);
    EXPECT_EQ(router_.posts[0].message.Type(), messages::display::kTakeControl);
    EXPECT_EQ(router_.posts[0].message.Value(), c.sync) << c.brightness;
  }
  // Without parameters the request is dropped.
  router_.posts.clear();
  Receive(Of(ap::BEGIN_DISPLAY_CONTROL));
  EXPECT_TRUE(router_.posts.empty());
}

TEST_F(DisplayMessageQueueTest, BrightnessConfigurationsGoToTheBrightnessService) {
  ap::Halv3McuMessage message = Of(ap::SET_BRIGHTNESS_CONFIG);
  auto* params = message.mutable_set_brightness_config_params();
  params->set_display_timeout_ms(15000);
  // The lists differ in length on purpose of the checks below: three lux values each, but a single
  // brightness. Lux gets 1, 2, 3 for aod and 0, 10, 20 for interactive, so swapped lists would
  // show.
  for (int i = 0; i < 3; ++i) {
    params->add_aod_lux(static_cast<float>(i + 1));
    params->add_interactive_lux(static_cast<float>(10 * i));
  }
  params->add_interactive_brightness(0.5f);
  Receive(message);
  ASSERT_EQ(router_.posts.size(), 1u);
  EXPECT_EQ(router_.posts[0].destination, kBrightnessServiceId);
  ASSERT_EQ(router_.posts[0].message.Type(),
            messages::brightness::kDisplayBrightnessConfigFromDOv3);
  // Refers into posts[0], so it must not be read after the next posts.clear().
  const BrightnessConfig& config = router_.posts[0].message.PayloadAs<BrightnessConfig>();
  EXPECT_EQ(config.aod_lux_count, 3);
  EXPECT_EQ(config.display_timeout_ms, 15000u);
  EXPECT_EQ(config.aod_lux[2], 3.0f);
  EXPECT_EQ(config.interactive_lux[1], 10.0f);
  EXPECT_EQ(config.interactive_brightness[0], 0.5f);
  // The slots past the received values must be zero, so that nothing left over is taken for a lux
  // point.
  for (size_t i = 3; i < kMaxBrightnessPoints; ++i) {
    EXPECT_EQ(config.aod_lux[i], 0.0f);
    EXPECT_EQ(config.interactive_lux[i], 0.0f);
  }

  // 21 interactive_lux values drop the whole configuration.
  router_.posts.clear();
  // `params` still points into `message`, which already holds three values, so adding 18 makes 21.
  // The aod list keeps its three, which shows that one overlong list is enough to drop everything.
  for (int i = 3; i < 21; ++i) params->add_interactive_lux(static_cast<float>(i));
  Receive(message);
  EXPECT_TRUE(router_.posts.empty());

  ap::Halv3McuMessage gesture = Of(ap::SET_GESTURE_CONFIG);
  gesture.mutable_set_gesture_config_params()->set_interactive_on_tilt(true);
  Receive(gesture);
  ASSERT_EQ(router_.posts.size(), 1u);
  ASSERT_EQ(router_.posts[0].message.Type(), messages::brightness::kDisplayGestureConfigFromDOv3);
  // The flag the AP did not set stays false while the other is true, so the two cannot have been
  // exchanged.
  EXPECT_FALSE(router_.posts[0].message.PayloadAs<GestureConfig>().wake_on_tilt);
  EXPECT_TRUE(router_.posts[0].message.PayloadAs<GestureConfig>().interactive_on_tilt);

  router_.posts.clear();
  ap::Halv3McuMessage ramp = Of(ap::SET_BRIGHTNESS_RAMP_CONFIG);
  // Sets a single field. The expectations below show what the queue fills in for the rest: 300 ms
  // for the other durations checked, 100 for nbm and 4000 for the final value.
  ramp.mutable_set_brightness_ramp_config_params()->mutable_fade_config()->set_f1(500);
  Receive(ramp);
  ASSERT_EQ(router_.posts.size(), 1u);
  ASSERT_EQ(router_.posts[0].message.Type(), messages::brightness::kDisplayRampConfigFromDOv3);
  const auto& config_ramp =
      router_.posts[0].message.PayloadAs<brightness::BrightnessRampConfiguration>();
  EXPECT_EQ(config_ramp.fade_in_ms, 500u);
  EXPECT_EQ(config_ramp.fade_out_ms, 300u);
  EXPECT_EQ(config_ramp.aod.durations_ms[3], 300u);
  EXPECT_EQ(config_ramp.nbm.value, 100);
  EXPECT_EQ(config_ramp.final_value, 4000);

  router_.posts.clear();
  // The same request is extended, so f1 is still 500 in it. Given values now replace the defaults:
  // nbm f5 sets the value to 42, aod f2 lands in durations_ms[1] because the array counts from
  // zero, and f4 sets the final value.
  ramp.mutable_set_brightness_ramp_config_params()->mutable_nbm()->set_f5(42);
  ramp.mutable_set_brightness_ramp_config_params()->mutable_aod()->set_f2(7);
  ramp.mutable_set_brightness_ramp_config_params()->set_f4(9);
  Receive(ramp);
  ASSERT_EQ(router_.posts.size(), 1u);
  const auto& set = router_.posts[0].message.PayloadAs<brightness::BrightnessRampConfiguration>();
  EXPECT_EQ(set.nbm.value, 42);
  EXPECT_EQ(set.aod.durations_ms[1], 7u);
  EXPECT_EQ(set.final_value, 9);
}

// The checks address the answers by position, so w[i] is the i-th Send call below. A call added in
// the middle shifts every index after it.
TEST_F(DisplayMessageQueueTest, AnswersReadAsTheApWrote) {
  EXPECT_TRUE(SendBeginDisplayControlResponse(pw::OkStatus(), transport_).ok());
  EXPECT_TRUE(SendBeginDisplayUpdatesResponse(pw::Status::Internal(), transport_).ok());
  EXPECT_TRUE(SendEndDisplayUpdatesResponse(pw::OkStatus(), transport_).ok());
  EXPECT_TRUE(
      SendEndDisplayControlResponse(200.5f, hardware::display::DisplayMode::kHbm, transport_).ok());
  EXPECT_TRUE(
      SendEndDisplayControlResponse(12.0f, hardware::display::DisplayMode::kIdle, transport_).ok());
  EXPECT_TRUE(SendIsSurfaceShownResponse(true, transport_).ok());
  EXPECT_TRUE(SendFramebufferInfo(480, 480, 480, true, transport_).ok());
  std::array<std::byte, kFramebufferChunkBytes> chunk{};
  chunk[0] = std::byte{0xAB};
  EXPECT_TRUE(SendFramebufferChunk(chunk, true, transport_).ok());
  // From here the link refuses the write. The answer is still recorded, which is why nine entries
  // are expected from nine calls.
  transport_.result = pw::Status::Unavailable();
  EXPECT_EQ(SendIsSurfaceShownResponse(false, transport_), pw::Status::Unavailable());

  const auto& w = transport_.written;
  ASSERT_EQ(w.size(), 9u);
  EXPECT_EQ(w[0].message_type(), ap::BEGIN_DISPLAY_CONTROL_RESPONSE);
  EXPECT_EQ(w[0].begin_display_control_response().status(), ap::SUCCESS);
  EXPECT_EQ(w[0].session_id(), 0);
  EXPECT_EQ(w[1].message_type(), ap::BEGIN_DISPLAY_UPDATES_RESPONSE);
  // The AP does not learn the particular error: Internal arrives as FAILURE_UNKNOWN.
  EXPECT_EQ(w[1].begin_display_updates_response().status(), ap::FAILURE_UNKNOWN);
  EXPECT_EQ(w[2].end_display_updates_response().status(), ap::SUCCESS);
  EXPECT_EQ(w[3].message_type(), ap::END_DISPLAY_CONTROL_RESPONSE);
  EXPECT_EQ(w[3].end_display_control_response().last_display_brightness_configured(), 200.5f);
  EXPECT_EQ(w[3].end_display_control_response().last_display_power_mode_configured(), ap::OFF);
  EXPECT_EQ(w[4].end_display_control_response().last_display_power_mode_configured(), ap::DOZE);
  EXPECT_TRUE(w[5].is_surface_shown_response().is_surface_shown());
  EXPECT_EQ(w[6].message_type(), ap::FRAMEBUFFER_HEADER);
  EXPECT_EQ(w[6].framebuffer_header().width(), 480);
  EXPECT_EQ(w[6].framebuffer_header().stride_pixels(), 480);
  EXPECT_EQ(w[6].framebuffer_header().format(), ap::RGB_888);
  EXPECT_TRUE(w[6].framebuffer_header().is_rle());
  // A full chunk fits its buffer.
  EXPECT_EQ(w[7].message_type(), ap::FRAMEBUFFER_PAYLOAD);
  EXPECT_EQ(w[7].framebuffer_payload().pixels().size(), kFramebufferChunkBytes);
  // The pixels arrive in a std::string, whose char may be signed. Without the cast 0xAB could
  // compare as a negative number.
  EXPECT_EQ(static_cast<uint8_t>(w[7].framebuffer_payload().pixels()[0]), 0xAB);
  EXPECT_TRUE(w[7].framebuffer_payload().is_last());
}

TEST_F(DisplayMessageQueueTest, AChunkTooLargeForItsBufferIsNotWritten) {
  // With 30 bytes more than a full chunk the message no longer fits the encoding buffer, and the
  // send must fail before the transport is called.
  std::array<std::byte, kFramebufferChunkBytes + 30> chunk{};
  EXPECT_FALSE(SendFramebufferChunk(chunk, false, transport_).ok());
  EXPECT_TRUE(transport_.written.empty());
}

}  // namespace
}  // namespace vek::mf_services::display::v3
