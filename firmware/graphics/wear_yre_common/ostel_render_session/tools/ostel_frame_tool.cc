// ostel_frame_tool: the MCU's side of an offload on the host. An Ostel
// session with the firmware's engine context receives the offload messages
// a high-power engine sends over a stream socket (the offload carrier's
// frames: u32 header length, u32 payload length, little-endian, then the
// two buffers), answers through the same socket, and once the stream ends
// renders one 480 x 480 frame through the GPU kit's surface and writes it
// as a PNG file.
//
// Usage: ostel_frame_tool --fd=N --png=PATH [--time-of-day-ms=MS] [--heart-rate=BPM]
//                         [--rotation-vector=X,Y,Z,W] [--device-layer] [--ambient]
//   Prints "lopower: state <name>" as the session's low-power machine moves
//   and "frame written" at the end. Exit status 0 when the machine reached
//   readyToRender and the frame was written, 1 otherwise.
//   With --time-of-day-ms or --heart-rate the engine context's UI data
//   controller is fed from UI data holding that time of day (and a Unix
//   time) and a good heart-rate reading; after the frame the tool prints
//   "trove <name> <value>" for the time and heart-rate names it wrote.
//   --rotation-vector adds a rotation-vector sample to the UI data once the
//   session is ready to render, as a sensor sample reaches a running face
//   (the trove then also shows the rotation vector and the centre of
//   influence the face's widgets make of it). --device-layer prints the
//   engine's device widgets ("widget <name>") and custom events
//   ("event <n> <name>") once the session has started. --ambient moves the
//   session to ambient once the stream has ended, before the frame.
#include <cairo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display_offload/render_session_manager/ostel/ostel_render_session.h"
#include "display_offload/render_session_manager/render_session_manager.h"
#include "glue/glue.h"
#include "lumet/nema.h"
#include "offload/lopower_fsm.h"
#include "pw_allocator/first_fit.h"
#include "trove/trove.h"
#include "vek/graphics/tivro/vek_ostel_context.h"
#include "vek/mf_services/uidata/data_bindings.h"
#include "widget/widget.h"

namespace {

using namespace display_offload::render_session_manager;

constexpr int kSize = 480;
constexpr uint32_t kMaxHeader = 4096;
constexpr uint32_t kMaxPayload = 16u << 20;

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}
// 1 read, 0 end of stream before the first byte, -1 otherwise.
int ReadAll(int fd, uint8_t* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::read(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return done == 0 ? 0 : -1;
    done += static_cast<size_t>(n);
  }
  return 1;
}

// The session's messages to the AP, as frames on the socket.
class SocketSender final : public platform::MessageSender {
 public:
  explicit SocketSender(int fd) : fd_(fd) {}
  void sendMessage(OwnedBuffer header, size_t header_size, OwnedBuffer payload,
                   size_t payload_size) override {
    uint8_t head[8];
    Put32(head, static_cast<uint32_t>(header_size));
    Put32(head + 4, static_cast<uint32_t>(payload_size));
    if (!WriteAll(fd_, head, sizeof(head)) ||
        !WriteAll(fd_, reinterpret_cast<const uint8_t*>(header.data()), header_size) ||
        (payload_size > 0 &&
         !WriteAll(fd_, reinterpret_cast<const uint8_t*>(payload.data()), payload_size))) {
      std::printf("lopower: send failed\n");
    }
  }

 private:
  int fd_;
};

class PrintFailures final : public platform::FailureHandler {
 public:
  void onFailure(int code, std::string_view message) override {
    std::printf("lopower: session failed %d %.*s\n", code, static_cast<int>(message.size()),
                message.data());
    failed = true;
  }
  bool failed = false;
};

pw::Status NoWidgets(int, char*, int) { return pw::Status::NotFound(); }

bool WritePng(const std::string& path, const std::vector<uint32_t>& rgba) {
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  unsigned char* data = cairo_image_surface_get_data(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  for (int y = 0; y < kSize; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < kSize; ++x) {
      // The kit's RGBA8888 (R in the low byte) as opaque XRGB: the frame
      // has no alpha of its own.
      const uint32_t v = rgba[static_cast<size_t>(y) * kSize + x];
      row[x] = 0xFF000000u | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
    }
  }
  cairo_surface_mark_dirty(picture);
  const bool ok = cairo_surface_write_to_png(picture, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(picture);
  return ok;
}

// The UI data the controller reads: the AP's clock stands at 1 s, and
// moves on by a second when a later sample arrives.
int64_t g_ap_clock_ns = 1'000'000'000;
std::optional<int64_t> ApClock() { return g_ap_clock_ns; }
vek::mf_services::uidata::DataBindings g_ui_data(&ApClock);
vek::mf_services::uidata::DataBindingSnapshot UiDataSnapshot() { return g_ui_data.GetSnapshot(); }

constexpr int64_t kUnixTimeMs = 1'700'000'000'000;

// "trove <name> <value>" for each name the engine's trove holds.
void PrintTrove(gluecontext* glue) {
  auto* store = static_cast<trove*>(glue != nullptr ? glueGetTrove(glue) : nullptr);
  if (store == nullptr) return;
  for (const char* name :
       {"time.hour24", "time.min", "time.sec", "time.sec.deg", "time.min.deg", "time.hour12.deg",
        "time.hour24.deg", "hsvq.hr.bpm", "oem.rotation_vector_sensor.y",
        "oem.center_of_influence.x", "oem.center_of_influence.y"}) {
    trove_value_block block{};
    if (get_trove_value(store, name, &block) != 0) continue;
    if (block.type == 6) {
      float f;
      std::memcpy(&f, block.value, sizeof f);
      std::printf("trove %s %g\n", name, static_cast<double>(f));
    } else {
      int64_t v = 0;
      std::memcpy(&v, block.value, sizeof v);
      std::printf("trove %s %lld\n", name, static_cast<long long>(v));
    }
  }
}

// The device layer the engine runs with: its widget set and custom events.
void PrintDeviceLayer(gluecontext* glue) {
  for (int i = 0; i < tivro_vendor_widget_count; ++i) {
    if (tivro_vendor_widget_list[i] != nullptr)
      std::printf("widget %s\n", tivro_vendor_widget_list[i]->name);
  }
  const glue_custom_event* events = nullptr;
  int count = 0;
  if (glue != nullptr && glueGetEventList(glue, &events, &count) == 0) {
    for (int i = 0; i < count; ++i)
      std::printf("event %d %s\n", static_cast<int>(events[i].id), events[i].name);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int fd = -1;
  std::string png;
  bool ui_data = false;
  bool device_layer = false;
  bool ambient = false;
  bool unix_time = false;
  std::optional<vek::mf_services::uidata::RotationData> rotation_sample;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--fd=", 0) == 0) fd = std::atoi(arg.c_str() + 5);
    if (arg.rfind("--png=", 0) == 0) png = arg.substr(6);
    if (arg.rfind("--time-of-day-ms=", 0) == 0) {
      g_ui_data.SetDurationSinceLastMidnight(
          static_cast<uint32_t>(std::strtoul(arg.c_str() + 17, nullptr, 10)));
      g_ui_data.SetUnixTime(kUnixTimeMs);
      unix_time = true;
      ui_data = true;
    }
    if (arg.rfind("--heart-rate=", 0) == 0) {
      const auto bpm = static_cast<uint8_t>(std::atoi(arg.c_str() + 13));
      g_ui_data.OnSensorSample(vek::mf_services::uidata::HeartRateSample{{1'000'000'000, 3, bpm}});
      ui_data = true;
    }
    if (arg.rfind("--rotation-vector=", 0) == 0) {
      vek::mf_services::uidata::RotationData rotation{1'000'000'000, 0, 0, 0, 1, 3};
      if (std::sscanf(arg.c_str() + 18, "%f,%f,%f,%f", &rotation.x, &rotation.y, &rotation.z,
                      &rotation.w) == 4) {
        rotation_sample = rotation;
        ui_data = true;
      }
    }
    if (arg == "--device-layer") device_layer = true;
    if (arg == "--ambient") ambient = true;
  }
  if (fd < 0 || png.empty()) {
    std::fprintf(stderr, "usage: %s --fd=N --png=PATH\n", argv[0]);
    return 2;
  }
  static std::vector<std::byte> heap(32u << 20);
  static pw::allocator::FirstFitAllocator allocator(pw::ByteSpan(heap.data(), heap.size()));
  static vek::graphics::VEKOstelContextFactory contexts(
      allocator, vek::graphics::TivroRendererAllocators{}, ui_data ? &UiDataSnapshot : nullptr);
  static ostel::OstelRenderSessionFactory factory(allocator, contexts, NoWidgets);
  static RenderSessionManager manager;
  if (!manager.addRenderSessionFactory(factory).ok()) return 1;
  auto failures = std::make_shared<PrintFailures>();
  RenderSessionParams params;
  params.renderer_type = RendererType::kOstel;
  params.id = 1;
  params.bounds = {0, 0, kSize, kSize};
  params.failure_handler = failures;
  params.message_sender = New<SocketSender>(allocator, fd);
  std::shared_ptr<ostel::OstelRenderSession> session =
      std::static_pointer_cast<ostel::OstelRenderSession>(
          factory.createRenderSession(std::move(params), manager));
  if (session == nullptr || !session->start().ok()) {
    std::printf("lopower: no session\n");
    return 1;
  }
  if (device_layer) PrintDeviceLayer(session->glue());

  int64_t ticks = 32768;
  int printed = -1;
  bool ready = false;
  auto frame_step = [&] {
    ticks += 1092;
    session->processUpdates(RenderTime{ticks, ticks, 0});
    const int state = session->getOffloadState();
    if (state != printed) {
      std::printf("lopower: state %s\n", lopower_state_to_string(state));
      std::fflush(stdout);
      printed = state;
    }
    ready = ready || state == LOPOWER_STATE_READY_TO_RENDER;
    if (ready && rotation_sample.has_value()) {
      // A second later: the controller writes data at most once per data
      // period of the UI data's clock.
      g_ap_clock_ns += 1'000'000'000;
      if (unix_time) g_ui_data.SetUnixTime(kUnixTimeMs + 1000);
      rotation_sample->timestamp_ns = static_cast<uint64_t>(g_ap_clock_ns);
      g_ui_data.OnSensorSample(vek::mf_services::uidata::RotationSample{*rotation_sample});
      rotation_sample.reset();
    }
  };
  frame_step();
  int rc;
  for (;;) {
    uint8_t head[8];
    rc = ReadAll(fd, head, sizeof(head));
    if (rc <= 0) break;
    const uint32_t header_length = Get32(head), payload_length = Get32(head + 4);
    if (header_length > kMaxHeader || payload_length > kMaxPayload) {
      rc = -1;
      break;
    }
    std::vector<uint8_t> header(header_length);
    if (header_length > 0 && ReadAll(fd, header.data(), header_length) != 1) {
      rc = -1;
      break;
    }
    pw::Result<OwnedBuffer> owned = OwnedBuffer::CopyOf(allocator, pw::as_bytes(pw::span(header)));
    if (!owned.ok()) {
      rc = -1;
      break;
    }
    pw::Result<MessageContext> context =
        session->beginReceiveMessage(std::move(*owned), payload_length);
    if (!context.ok()) {
      // Refused: its payload is read and dropped, as the link does.
      std::vector<uint8_t> dropped(payload_length);
      if (payload_length > 0 && ReadAll(fd, dropped.data(), payload_length) != 1) {
        rc = -1;
        break;
      }
      std::printf("lopower: message refused\n");
      continue;
    }
    if (payload_length > 0 &&
        ReadAll(fd, reinterpret_cast<uint8_t*>(context->payload.data()), payload_length) != 1) {
      rc = -1;
      break;
    }
    session->receiveMessage(std::move(*context)).IgnoreError();
    frame_step();
  }

  // The sample given once ready reaches the trove and the face's listeners.
  frame_step();
  frame_step();
  if (ambient) {
    if (!session->onAmbientTransitionEvent(AmbientTransitionEvent::kToAmbient).ok()) {
      std::printf("lopower: ambient refused\n");
      rc = -1;
    }
    frame_step();
  }

  // One frame of the whole face through the kit's surface.
  std::vector<uint32_t> pixels(static_cast<size_t>(kSize) * kSize, 0);
  bool drawn = false, written = false;
  {
    lumet::SkCanvasStateStack storage;
    lumet::SkNemaGraphicsContext gpu(0);
    lumet::SkNemaSurface surface(&gpu, lumet::SkImageInfo{kSize, kSize, 4, 0}, kSize * 4, &storage,
                                 pixels.data());
    lumet::SkCanvas* canvas = surface.getCanvas();
    if (canvas != nullptr) {
      frame_step();
      session->getDamageRegion();
      session->render(*canvas, lumet::SkIRect{0, 0, kSize, kSize});
      // The frame's commands run, as the render target's synchronous
      // execution runs them after each frame.
      canvas->flush();
      drawn = true;
    }
  }
  // The kit has run the frame's commands once its context is gone.
  written = drawn && WritePng(png, pixels);
  if (written) std::printf("frame written\n");
  if (ui_data) PrintTrove(session->glue());
  session->destroy();
  ::close(fd);
  std::fflush(stdout);
  return rc == 0 && ready && written && !failures->failed ? 0 : 1;
}
