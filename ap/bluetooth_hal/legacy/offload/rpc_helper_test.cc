// The MCU's snoop log fetched over the "mcu_rpc" socket: a tunnel on a
// socket of the reserved directory (under a temporary path root) answers
// the chunk calls as the MCU's service does, on virtual time.
#include "bluetooth_hal/legacy/offload/rpc_helper.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "android-base/properties.h"
#include "android/log_capture.h"
#include "bt_offload_rpc.pb.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "pb_encode.h"
#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/internal/packet.h"
#include "vek/shared/data_link/links.h"

using vek::shared::data_link::kSnoopLogChunkBytes;

namespace android::hardware::bluetooth::hci {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr char kPath[] = "/data/vendor/bluetooth/btsnoop_hci_mcu-test.log";

// The tunnel with the MCU's service behind it: serves the log `log` in
// pieces of kSnoopLogChunkBytes, or answers `refusal` to the first call. Served by
// the test's thread between moves of virtual time.
class FakeTunnel {
 public:
  FakeTunnel(Bytes log, pw::Status refusal = pw::OkStatus())
      : log_(std::move(log)), refusal_(refusal) {
    const std::string name = "/dev/socket/mcu_rpc";
    vek::pathroot::MakeParentDirs(name);
    const std::string path = vek::pathroot::Resolve(name);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(listen_fd_, 4), 0);
  }
  ~FakeTunnel() {
    if (fd_ >= 0) ::close(fd_);
    ::close(listen_fd_);
  }
  void Serve() {
    if (fd_ < 0) fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK);
    if (fd_ < 0) return;
    uint8_t bytes[1024];
    ssize_t n;
    while ((n = ::read(fd_, bytes, sizeof(bytes))) > 0)
      input_.insert(input_.end(), bytes, bytes + n);
    while (input_.size() >= 2) {
      const size_t size = input_[0] | (input_[1] << 8);
      if (input_.size() < 2 + size) break;
      const Bytes frame(input_.begin() + 2, input_.begin() + 2 + static_cast<long>(size));
      input_.erase(input_.begin(), input_.begin() + 2 + static_cast<long>(size));
      Answer(frame);
    }
  }
  int calls() const { return calls_; }

 private:
  void Answer(const Bytes& frame) {
    auto request =
        pw::rpc::internal::Packet::FromBuffer(pw::as_bytes(pw::span(frame.data(), frame.size())));
    ASSERT_TRUE(request.ok());
    ASSERT_EQ(request->channel_id(), 22u);
    ASSERT_EQ(request->method_id(), pw::rpc::internal::Hash("GetSnoopLogDataNextChunk"));
    ++calls_;
    pw::Status status = pw::OkStatus();
    vek_services_bt_offload_GetSnoopLogResponseData response =
        vek_services_bt_offload_GetSnoopLogResponseData_init_zero;
    if (calls_ == 1 && !refusal_.ok()) {
      status = refusal_;
    } else {
      const size_t piece = std::min<size_t>(kSnoopLogChunkBytes, log_.size() - at_);
      if (piece > 0) std::memcpy(response.data.bytes, log_.data() + at_, piece);
      response.data.size = static_cast<pb_size_t>(piece);
      response.done = piece == 0;
      at_ += piece;
    }
    uint8_t payload[800];
    pb_ostream_t stream = pb_ostream_from_buffer(payload, sizeof(payload));
    ASSERT_TRUE(
        pb_encode(&stream, vek_services_bt_offload_GetSnoopLogResponseData_fields, &response));
    const pw::rpc::internal::Packet answer(
        pw::rpc::internal::PacketType::kResponse, request->channel_id(), request->service_id(),
        request->method_id(), request->call_id(),
        pw::as_bytes(pw::span(payload, status.ok() ? stream.bytes_written : 0)), status);
    std::byte out[900];
    auto encoded = answer.Encode(pw::ByteSpan(out + 2, sizeof(out) - 2));
    ASSERT_TRUE(encoded.ok());
    out[0] = static_cast<std::byte>(encoded->size() & 0xFF);
    out[1] = static_cast<std::byte>(encoded->size() >> 8);
    ASSERT_EQ(::write(fd_, out, encoded->size() + 2), static_cast<ssize_t>(encoded->size() + 2));
  }

  Bytes log_;
  pw::Status refusal_;
  size_t at_ = 0;
  int listen_fd_ = -1;
  int fd_ = -1;
  Bytes input_;
  int calls_ = 0;
};

class RpcHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    android::base::SetPropertyForTesting("persist.bluetooth.btsnooplogmode", "full");
    vek::pathroot::MakeParentDirs(kPath);
  }
  void TearDown() override {
    android::base::SetPropertyForTesting("persist.bluetooth.btsnooplogmode", "");
  }
  // Runs the fetch on its own thread while the test serves the tunnel and
  // moves virtual time in 10 ms turns while the helper's threads wait.
  void Fetch(FakeTunnel* tunnel, const std::function<void()>& meanwhile = nullptr) {
    auto done = std::async(std::launch::async, [this] { helper_.GetSnoopLog(kPath); });
    bool asked = meanwhile == nullptr;
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      if (!asked && log_.Contains("GetSnoopLog: Opening connection")) {
        meanwhile();
        asked = true;
      }
      if (tunnel != nullptr) tunnel->Serve();
      if (pw::chrono::stl::WaitForVirtualWaiters(1, std::chrono::milliseconds(5))) {
        if (tunnel != nullptr) tunnel->Serve();
        // Short turns: the link's thread may still be starting.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        hostsim::VirtualClock::Get().AdvanceTo(pw::chrono::stl::ToVirtualTicksRoundingUp(
            pw::chrono::SystemClock::now() + std::chrono::milliseconds(10)));
      }
    }
    done.get();
  }
  std::string File() { return vek::pathroot::Resolve(kPath); }
  static Bytes Log(size_t size) {
    Bytes log(size);
    for (size_t i = 0; i < size; ++i) log[i] = static_cast<uint8_t>(i * 7 + 3);
    return log;
  }

  pw::chrono::stl::ScopedVirtualClock virtual_clock_;
  vek::pathroot::TempRoot root_{"rpc_helper_test"};
  vek::android_log::ScopedCapture log_;
  RpcHelper helper_;
};

TEST_F(RpcHelperTest, TheLogArrivesInPiecesIntoItsFile) {
  struct Case {
    size_t size;
    int calls;
  };
  for (const Case c : {Case{kSnoopLogChunkBytes, 2}, Case{2000, 4}}) {
    SCOPED_TRACE(c.size);
    const Bytes log = Log(c.size);
    FakeTunnel tunnel(log);
    Fetch(&tunnel);
    EXPECT_EQ(tunnel.calls(), c.calls);  // 2000: two whole pieces, 574, then done
    std::ifstream file(File(), std::ios::binary);
    const Bytes got((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, log);
    struct stat st {};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_TRUE(log_.Contains("GetSnoopLog: Writing MCU Snoop Log to file: " + std::string(kPath) +
                              " (" + std::to_string(c.size) + " bytes)"));
    ::unlink(vek::pathroot::Resolve("/dev/socket/mcu_rpc").c_str());
    ::unlink(File().c_str());
  }
}

TEST_F(RpcHelperTest, ASecondCallerDoesNotWait) {
  FakeTunnel tunnel(Log(1000));
  Fetch(&tunnel, [this] {
    helper_.GetSnoopLog(kPath);  // returns at once
    EXPECT_TRUE(log_.Contains("GetSnoopLog: Another transaction in progress"));
  });
  EXPECT_EQ(tunnel.calls(), 3);
  EXPECT_TRUE(std::filesystem::exists(File()));
}

TEST_F(RpcHelperTest, AnMcuWithItsSnoopLogOffWritesNoFile) {
  FakeTunnel tunnel(Log(100), pw::Status::PermissionDenied());
  Fetch(&tunnel);
  EXPECT_TRUE(
      log_.Contains("GetSnoopLog: GetSnoopLogDataNextChunk rpc: status: PERMISSION_DENIED"));
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(RpcHelperTest, AnEmptyLogWritesNoFile) {
  FakeTunnel tunnel({});
  Fetch(&tunnel);
  EXPECT_EQ(tunnel.calls(), 1);
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(RpcHelperTest, AMissingTunnelGivesUp) {
  Fetch(nullptr);
  EXPECT_TRUE(log_.Contains("Connection failed"));
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(RpcHelperTest, AFileThatCannotBeCreatedStopsTheTransfer) {
  std::filesystem::remove_all(std::filesystem::path(File()).parent_path());
  FakeTunnel tunnel(Log(2000));
  Fetch(&tunnel);
  EXPECT_EQ(tunnel.calls(), 1);
  EXPECT_TRUE(log_.Contains("GetSnoopLog: Unable to create " + std::string(kPath)));
  EXPECT_FALSE(log_.Contains("Writing MCU Snoop Log"));
}

}  // namespace
}  // namespace android::hardware::bluetooth::hci
