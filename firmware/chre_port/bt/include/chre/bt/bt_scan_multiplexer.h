#pragma once

// Shares the controller's LE scanner between the host's stack and the
// context hub runtime's scanner. As an arbiter interceptor it sees every
// scan command of both parties, keeps each party's last parameters and
// enable state, and programs the controller with:
//  - the scanning party's parameters when one party scans,
//  - merged parameters when both scan (the 1M PHY entry of the party with
//    the larger duty cycle, the host's coded PHY entry),
// re-running disable / parameters / enable as one sequence whose responses
// it swallows except the last, which answers the party's queued command.
// A command it absorbs is answered with a synthetic Command Complete. While
// the host changes its random address or accept list, or turns address
// resolution off, a running runtime scan is stopped first and the host's
// command follows (the scanner is told to resync).
//
// Host scan enables that ask the controller for a duration, a period or
// duplicate filtering are refused with "unsupported feature or parameter
// value" (0x11) and not forwarded: the merged sequence cannot honour them.
//
// Threads: intercepted commands arrive on the sender's thread (host or
// "BtWorker"), responses on "BtRxTask"; sequence steps and synthetic
// answers run on the worker. One sequence runs at a time: the arbiter keeps
// a single command outstanding.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "chre/bt/bt_arbiter.h"
#include "chre/bt/bt_interfaces.h"
#include "chre/bt/hci_command_encoder.h"
#include "chre/target_platform/work_enqueuer.h"
#include "pw_function/function.h"

namespace chre {

class BtScanMultiplexer : public BtHciInterceptor {
 public:
  enum class ScanParametersSource : uint8_t { CHRE = 0, HOST = 1, MERGED = 2, NONE = 3 };
  enum class MultiplexState : uint8_t {
    kIdle = 0,
    kDisableScan = 1,
    kWriteParameters = 2,
    kEnableScan = 3,
    kSendPausedCommand = 4,
  };
  using ScanResyncCallback = pw::Function<void(uint16_t opcode)>;

  // HCI status of a host scan enable the multiplexer cannot honour.
  static constexpr uint8_t kUnsupportedParameterValue = 0x11;
  // The largest H4 command (type, opcode, length, 255 parameter bytes).
  static constexpr size_t kMaxH4CommandLength = 4 + 255;

  BtScanMultiplexer(WorkEnqueuer& workEnqueuer, BtArbiter& arbiter, BtControllerSender& controller,
                    BtScanClientSettings& hostSettings);

  // Registers the interceptor and the LE extended advertising report handler.
  void registerWithArbiter();
  void setScanResyncCallback(ScanResyncCallback&& callback) {
    mScanResyncCallback = std::move(callback);
  }

  bool interceptCommand(const uint8_t* h4Packet, uint32_t length, BtClientType client) override;
  bool interceptCommandResponseEvent(const uint8_t* event, uint32_t length) override;
  void notifyReset() override;

  ScanParametersSource source() const { return mSource; }
  MultiplexState state() const { return mState; }
  bool scanningAllowed() const { return mScanningAllowed != 0; }
  bool chreScanEnabled() const { return mChreScanEnabled != 0; }
  bool hostScanEnabled() const { return mHostSettings.scanEnabled != 0; }
  // What the last source change asked for: buffering of the host's reports
  // and its period.
  bool bufferingRequested() const { return mBuffering.load(); }
  uint64_t bufferingPeriodNs() const { return mBufferingPeriodNs; }
  // The merged parameters command (empty before the first merge).
  H4Packet mergedParameters() const { return mEncoder.getEncodedPacket(); }

 private:
  enum class Party : uint8_t { CHRE, HOST };
  struct ScanParameters {
    std::array<uint8_t, BtScanClientSettings::kMaxScanParametersLength>* bytes;
    uint8_t* length;
  };

  bool interceptHostCommand(const uint8_t* h4Packet, uint32_t length);
  bool interceptChreCommand(const uint8_t* h4Packet, uint32_t length);
  void handleScanEnableCommand(Party party, const uint8_t* h4Packet, uint32_t length);
  void scanEnable(Party party, const uint8_t* h4Packet, uint32_t length);
  void scanDisable(Party party, const uint8_t* h4Packet, uint32_t length);
  void setScanParameters(Party party, const uint8_t* h4Packet, uint32_t length);
  void pauseHostCommand(const uint8_t* h4Packet, uint32_t length);
  void mergeScanParameters();
  void setScanParametersSource(ScanParametersSource source, bool buffered, uint64_t periodNs);
  void startUpdateSequence();
  void runNextStep();
  void sendToController(const uint8_t* h4Packet, size_t length);
  void sendSyntheticCommandComplete(uint16_t opcode, uint8_t status);
  void handleAdvertisingReport(uint8_t* event, uint32_t length);

  uint8_t& enabledFlag(Party party) {
    return party == Party::HOST ? mHostSettings.scanEnabled : mChreScanEnabled;
  }
  ScanParameters parameters(Party party);
  static Party other(Party party) { return party == Party::HOST ? Party::CHRE : Party::HOST; }
  static ScanParametersSource sourceOf(Party party) {
    return party == Party::HOST ? ScanParametersSource::HOST : ScanParametersSource::CHRE;
  }

  WorkEnqueuer& mWorkEnqueuer;
  BtArbiter& mArbiter;
  BtControllerSender& mController;
  MultiplexState mState = MultiplexState::kIdle;
  ScanParametersSource mSource = ScanParametersSource::NONE;
  HciCommandEncoder mEncoder;          // the merged parameters
  HciCommandEncoder mSequenceEncoder;  // the sequence's enable and disable
  uint8_t mScanningAllowed = 1;
  std::array<uint8_t, kMaxH4CommandLength> mPausedCommand{};
  size_t mPausedCommandLength = 0;
  ScanResyncCallback mScanResyncCallback;
  BtScanClientSettings& mHostSettings;
  uint8_t mChreScanEnabled = 0;
  std::array<uint8_t, BtScanClientSettings::kMaxScanParametersLength> mChreScanParameters{};
  uint8_t mChreScanParametersLength = 0;
  uint64_t mBufferingPeriodNs = 0;
  std::atomic<bool> mBuffering{false};
};

}  // namespace chre
