#pragma once

// The one way of bt_hal_service to a Bluetooth controller behind the MCU:
// the MCU's "Bluetooth" data link. Each controller operation becomes one
// offload message, written and waited for until the link took it (one
// message in flight); a reader thread hands the controller's packets from
// the MCU to four callbacks, one per packet kind.
//
// Messages are numbered in the order they are written, from 1, never reset.
// A write the link does not finish within ten 500 ms waits is reported as
// stalled (DEADLINE_EXCEEDED). Packets from the MCU that are not controller
// packets, or that claim more payload than they hold, are logged and
// skipped.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bluetooth_hal/legacy/offload/bt_offload_messages.h"
#include "bluetooth_hal/legacy/offload/rpc_helper.h"
#include "bluetooth_hal/util/log.h"
#include "pw_status/status.h"
#include "pw_sync/binary_semaphore.h"
#include "vek/shared/data_link/data_link.h"

namespace android::hardware::bluetooth::hci {

class DataLinkHelper : public vek::shared::data_link::DataLink::Client {
 public:
  using PacketCallback = std::function<void(const std::vector<uint8_t>&)>;

  // Error reports of the helper.
  static constexpr uint8_t kErrorDisconnected = 0xB0;
  static constexpr uint8_t kErrorNotEstablished = 0xB1;
  static constexpr uint8_t kErrorWriteStalled = 0xB2;

  // The kinds of line the helper records.
  enum class Line : uint8_t {
    kCommand,         // a command about to be written
    kCommandFailure,  // "DataLink Sending CMD failed! ..."
    kWriteWarning,    // a BlockingWrite warning
  };

  // Where the helper's records, error reports, SendHci anchor and wake
  // source go: the active HAL generation's debug facilities
  // (data_link_diagnostics.h).
  class Diagnostics {
   public:
    virtual ~Diagnostics() = default;
    virtual void Record(Line line, bluetooth_hal::util::LogSeverity severity, const char* operation,
                        std::string_view text) = 0;
    virtual void ReportError(uint8_t code, std::string_view text) = 0;
    // Entered when a SendHci begins, left when it ends.
    virtual void SendHciAnchor(bool entering) = 0;
    virtual void AcquireTransportWakeSource() = 0;
    virtual void ReleaseTransportWakeSource() = 0;
  };

  // The process's helper on the "Bluetooth" link, built on first use.
  static DataLinkHelper& Get();

  // `snoop_log` fetches the MCU's snoop log at a debug dump (by default the
  // process's RpcHelper).
  DataLinkHelper(std::unique_ptr<vek::shared::data_link::DataLink> link, Diagnostics& diagnostics,
                 std::unique_ptr<RpcHelper> snoop_log = nullptr);
  ~DataLinkHelper() override;
  DataLinkHelper(const DataLinkHelper&) = delete;
  DataLinkHelper& operator=(const DataLinkHelper&) = delete;

  // Opens the link (when `open` and it is not open yet), waits up to 5 s
  // for it and sends PrepareTransport.
  bool PrepareTransport(bool open);
  // Powering on waits 50 ms afterwards, also when the send failed.
  bool PowerControl(bool enable, bool mcu_drives_power_pin);
  bool UserialOpen(bool open);
  bool IsUserialReady() const { return userial_open_.load(); }
  bool BaudrateChange(int speed);
  bool LpmEnable(bool enable);
  bool SniffOffloadEnable(bool enable);
  bool SnoopLogEnable(bool enable);
  // Sends TriggerDebugDump, then, whether or not it was written, fetches
  // the MCU's snoop log into "/data/vendor/bluetooth/btsnoop_hci_mcu-<local
  // date-time>.log" and keeps the ten newest such files. The send's result.
  bool GetTransportLayerDebugDump();
  // `count` on success, 0 on failure.
  uint32_t SendHci(uint8_t type, const uint8_t* data, uint32_t count, bool is_command);
  // Closes the link quietly, once the MCU has confirmed the messages
  // written before (at most 500 ms).
  void Deinitialize();
  // Installs the callbacks and starts the reader thread (after the link
  // opened); DeinitializeCallback joins it and removes them.
  void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                          PacketCallback iso);
  void DeinitializeCallback();
  void dump(int fd);
  // The text dump writes.
  std::string DumpText() const;

  uint32_t last_sent_packet_id() const;

  // DataLink::Client (the link's thread).
  void HandleConnectionStatus(bool open) override;
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override;
  void HandleWriteResult(pw::Status status) override;

 private:
  // Takes the next packet id and writes the message built from it.
  bool SendCommand(const std::function<OffloadCommand(uint32_t)>& build);
  // With write_mutex_ held.
  pw::Status BlockingWrite(std::span<const std::span<const uint8_t>> pieces);
  void ReaderThread();
  void Dispatch(std::span<const uint8_t> packet);
  void WriteFailureLine(const char* operation, uint32_t cmd, pw::Status status);

  std::unique_ptr<vek::shared::data_link::DataLink> link_;
  Diagnostics& diagnostics_;
  std::array<std::byte, vek::shared::bt_offload::kMaxMessageBytes> read_buffer_{};
  pw::sync::BinarySemaphore write_done_;
  pw::Status write_status_;
  std::mutex write_mutex_;
  std::atomic<bool> userial_open_{false};
  PacketCallback event_callback_;
  PacketCallback acl_callback_;
  PacketCallback sco_callback_;
  PacketCallback iso_callback_;
  pw::sync::BinarySemaphore read_done_;
  std::mutex read_mutex_;
  pw::Result<pw::ByteSpan> read_result_;
  std::thread reader_;
  pw::sync::BinarySemaphore link_opened_;
  pw::sync::BinarySemaphore link_closed_;
  pw::sync::BinarySemaphore never_released_;  // the timed pause of PowerControl
  std::atomic<bool> link_open_{false};
  // A message handed to the link whose write result has not come yet.
  std::atomic<bool> write_in_flight_{false};
  std::atomic<bool> closing_{false};
  std::atomic<uint8_t> connection_count_{0};
  std::atomic<uint32_t> last_sent_packet_id_{0};
  std::atomic<uint32_t> last_received_packet_id_{0};
  std::atomic<uint32_t> refused_packets_{0};  // SendHci over the message size
  std::unique_ptr<RpcHelper> snoop_log_;
};

}  // namespace android::hardware::bluetooth::hci
