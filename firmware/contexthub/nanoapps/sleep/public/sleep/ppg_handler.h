#pragma once

// The sleep nanoapp's PPG input (used when its model takes PPG): over the
// nanoapp PPG client it follows the front end's operation, picks the green
// channel of each operation and turns every PPG reading into one sample
// (absolute time, the green channel's LED value, the last controller value
// of that channel's phase) for the nanoapp. Event thread only.
//
// PpgHandler is written against the client's interface (the firmware's
// chre::extensions::sensors::ppg::ChrePpgClient in the image); the nanoapp
// holds it through PpgHandlerInterface.

#include <cstddef>
#include <cstdint>

#include "chre.h"
#include "nanoapps/common/ppg_green_channel.h"
#include "pw_log/log.h"

struct chrexPpgChannelInfo;
struct chrexSensorPpgControllerSampleData;

namespace chre::sleep_nanoapp::ppg_handler {

using ::nanoapps::common::ppg::kGreenCategoryBit;
using ::nanoapps::common::ppg::kGreenChannelType;
using ::nanoapps::common::ppg::kGreenLedType;
using ::nanoapps::common::ppg::PpgReading;

class PpgHandlerInterface {
 public:
  using SampleCallback = void (*)(void* context, uint64_t timestamp_ns, float led,
                                  float controller);
  virtual ~PpgHandlerInterface() = default;
  virtual bool Init(SampleCallback callback, void* context) = 0;
  virtual bool StartPpg() = 0;
  virtual bool StopPpg() = 0;
  // Event data of the PPG sensor (0x01C9), the PPG controller (0x01CA) and
  // the front end's operation switch (468).
  virtual void HandlePpgData(const void* data) = 0;
  virtual void HandlePpgControllerData(const void* data) = 0;
  virtual void HandleOpSwitch(const void* data) = 0;
  virtual bool has_green_channel() const = 0;
};

template <typename Client, typename ChannelInfo = chrexPpgChannelInfo,
          typename ControllerReading = chrexSensorPpgControllerSampleData>
class PpgHandler final : public PpgHandlerInterface {
 public:
  explicit PpgHandler(Client& client) : client_(client) {}

  bool Init(SampleCallback callback, void* context) override {
    callback_ = callback;
    context_ = context;
    return callback_ != nullptr && client_.Init();
  }

  bool StartPpg() override {
    if (!client_.Start()) return false;
    uint16_t op = 0;
    if (client_.GetCurrentOperationId(&op)) op_ = op;
    PickGreenChannel();
    return true;
  }

  bool StopPpg() override {
    green_.Forget();
    return client_.Stop();
  }

  void HandleOpSwitch(const void* data) override {
    uint16_t next = op_;
    client_.ProcessOpSwitchEvent(data);
    client_.GetCurrentOperationId(&next);
    PW_LOG_INFO("[PPG Op Switch] %u -> %u.", static_cast<unsigned>(op_),
                static_cast<unsigned>(next));
    op_ = next;
    PickGreenChannel();
  }

  void HandlePpgControllerData(const void* data) override {
    if (!green_.found()) return;
    ::nanoapps::common::ppg::ForEachReading<ControllerReading>(
        data, [this](uint64_t, const ControllerReading& reading) {
          // values[0] is the reading's phase, values[1] its LED current.
          if (green_.IsGreenPhase(reading.values[0])) controller_ = reading.values[1];
          return true;
        });
  }

  void HandlePpgData(const void* data) override {
    if (!green_.found() || callback_ == nullptr) return;
    ::nanoapps::common::ppg::ForEachReading<PpgReading>(
        data, [this](uint64_t time, const PpgReading& reading) {
          int32_t led = 0;
          if (!client_.GetLedDataByChannelId(green_.channel(), reading.values, &led)) {
            PW_LOG_ERROR("Failed to read PPG LED data.");
            return false;
          }
          callback_(context_, time, static_cast<float>(led), controller_);
          return true;
        });
  }

  bool has_green_channel() const override { return green_.found(); }
  size_t channel() const { return green_.channel(); }
  size_t phase() const { return green_.phase(); }

 private:
  void PickGreenChannel() { green_.Choose(client_, op_); }

  Client& client_;
  SampleCallback callback_ = nullptr;
  void* context_ = nullptr;
  uint16_t op_ = 0;
  ::nanoapps::common::ppg::GreenChannel<ChannelInfo> green_;
  float controller_ = 0;
};

}  // namespace chre::sleep_nanoapp::ppg_handler
