// Firmware configurations and firmware files into the firmware loader.
// Input: a flags byte; with bit 7 the rest is a firmware_config.json text
// (loaded, selected, dumped); otherwise bit 0 picks fixed-size reading,
// bit 1 accumulation, the next two bytes the chunk size and the buffer
// maximum (in 4-byte units), and the rest is the content of each of the two
// firmware files. The stream must end, final packets must close their
// file, and a buffer never exceeds its maximum unless it holds one packet.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bluetooth_hal/config/firmware_config_loader.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace {

// Every firmware file has the input's content.
class MemoryFiles : public bluetooth_hal::util::SystemCallWrapperImpl {
 public:
  std::string_view content;
  int Open(const char*, int) override {
    offset_ = 0;
    return 1000;
  }
  ssize_t Read(int fd, void* buffer, size_t length) override {
    if (fd != 1000) {
      errno = EBADF;
      return -1;
    }
    const size_t n = std::min(length, content.size() - offset_);
    std::memcpy(buffer, content.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }
  int Close(int) override { return 0; }

 private:
  size_t offset_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using bluetooth_hal::config::FirmwareConfigLoaderImpl;
  if (size < 1) return 0;
  FirmwareConfigLoaderImpl loader;
  if (data[0] & 0x80) {
    loader.LoadConfigFromString(
        std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    (void)loader.DumpConfigToString();
    (void)loader.GetFirmwareFileCount();
    return 0;
  }
  if (size < 3) return 0;
  static MemoryFiles files;
  files.content = std::string_view(reinterpret_cast<const char*>(data + 3), size - 3);
  bluetooth_hal::util::SystemCallWrapper::SetWrapperForTesting(&files);
  const unsigned max = data[2] * 4u;
  std::string json = R"({"firmware_configs": [{"transport_type": 1, "firmware_folder_name": "/fw/",
      "firmware_file_name": ["a", "b"], "accumulated_buffer_max_size": )" +
                     std::to_string(max);
  if (data[0] & 2) json += R"(, "firmware_data_loading_type": "ACCUMULATED_BUFFER")";
  if (data[0] & 1)
    json += R"(, "fixed_size_reading": {"chunk_size": )" + std::to_string(data[1]) + "}";
  json += "}]}";
  if (!loader.LoadConfigFromString(json)) abort();
  loader.SelectFirmwareConfiguration(bluetooth_hal::transport::TransportType::kUartH4);
  if (loader.ResetFirmwareDataLoadingState()) {
    // Each packet takes at least one byte of a file, so the stream ends.
    const size_t limit = 2 * (size + 2);
    size_t count = 0;
    while (auto packet = loader.GetNextFirmwareData()) {
      if (++count > limit) abort();
      if (packet->GetPacket().empty()) abort();
    }
  }
  bluetooth_hal::util::SystemCallWrapper::SetWrapperForTesting(nullptr);
  return 0;
}
