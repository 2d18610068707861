#pragma once

// Loading the main firmware image over the "Bootloader" link once the VBL
// runs: every loadable section of the ELF image is compared by SHA-256 with
// the MCU's memory and written in 960-byte chunks only where it differs,
// then the VBL is asked to start the image.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mcu_supervisord/boot/bootloader_rpc.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"
#include "mcu_supervisord/stats/stats_helper.h"
#include "pw_result/result.h"
#include "pw_status/status.h"

namespace mcu_supervisord {

namespace vek_bootloader_update_protocol {

class VekBootloaderUpdateTransport {
 public:
  // The pool holds only the "Bootloader" link; `fd_interface` is for tests.
  explicit VekBootloaderUpdateTransport(
      vek::shared::data_link::internal::FileDescriptorInterface& fd_interface =
          vek::shared::data_link::internal::FileDescriptorInterface::Default());

  bool OpenConnection();
  void CloseConnection();
  pw::Result<bootloader_rpc::Bytes> GetMemRegionSHA256(uint32_t address, uint32_t size);
  pw::Status LoadChunk(uint32_t address, pw::span<const std::byte> data);
  pw::Status BootImage();

 private:
  DataLinkPool pool_;
  std::unique_ptr<ScopedConnection> connection_;
};

class VekBootloaderUpdateProtocol {
 public:
  explicit VekBootloaderUpdateProtocol(
      vek::shared::data_link::internal::FileDescriptorInterface& fd_interface =
          vek::shared::data_link::internal::FileDescriptorInterface::Default())
      : transport_(fd_interface) {}

  bool EstablishConnection() { return transport_.OpenConnection(); }
  pw::Status LoadSection(const std::string& name, uint32_t address, const std::byte* data,
                         uint32_t size);
  pw::Status BootImage();

 private:
  VekBootloaderUpdateTransport transport_;
};

}  // namespace vek_bootloader_update_protocol

namespace main_image_loader {

class MainImageLoader {
 public:
  explicit MainImageLoader(std::shared_ptr<base_stats_helper::BaseStatsHelper> stats,
                           vek::shared::data_link::internal::FileDescriptorInterface& fd_interface =
                               vek::shared::data_link::internal::FileDescriptorInterface::Default())
      : stats_(std::move(stats)), protocol_(fd_interface) {}

  pw::Status ProcessImageFile(const std::string& firmware_path);
  bool EstablishConnection();
  pw::Status LoadImage();

  void LogMainImageLoadingTriggered();
  void LogMainImageLoadingCompleted(pw::Status status);

 private:
  std::shared_ptr<base_stats_helper::BaseStatsHelper> stats_;
  std::optional<std::string> image_path_;
  bool connected_ = false;
  vek_bootloader_update_protocol::VekBootloaderUpdateProtocol protocol_;
};

}  // namespace main_image_loader

}  // namespace mcu_supervisord
