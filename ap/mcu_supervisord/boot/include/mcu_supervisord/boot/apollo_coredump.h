#pragma once

// Fetching the core dump that the MCU's main firmware left in the MCU's
// storage, from the VBL over the "Bootloader" link, into
// "/data/vendor/log/mcu/coredump" (six older generations kept), then
// clearing the MCU's copy. Nothing is fetched on user builds.

#include <cstdint>
#include <memory>

#include "mcu_supervisord/rpc_pool/data_link_pool.h"
#include "pw_result/result.h"
#include "pw_status/status.h"

namespace mcu_supervisord::apollo_coredump {

inline constexpr char kCoredumpPath[] = "/data/vendor/log/mcu/coredump";
inline constexpr int kCoredumpRotations = 6;
inline constexpr uint32_t kCoredumpMaxBytes = 0x400000;

class ApolloCoredumpProtocol {
 public:
  explicit ApolloCoredumpProtocol(
      vek::shared::data_link::internal::FileDescriptorInterface& fd_interface =
          vek::shared::data_link::internal::FileDescriptorInterface::Default());

  // The whole procedure: connect, ask the size, fetch, clear.
  pw::Status HandleCoredump();

  pw::Status EstablishConnection();
  pw::Result<uint32_t> GetCoredumpStatus();
  pw::Status TransferAndSaveCoredump(uint32_t size);
  void ClearCoredumpStorage();

 private:
  DataLinkPool pool_;
  std::unique_ptr<ScopedConnection> connection_;
};

}  // namespace mcu_supervisord::apollo_coredump
