#pragma once

// The board's ECG sensor and lead detector beside its PPG pipeline on the
// AFE4510 model: the board's ECG registry lines (with the electrode
// matrices of the built-in registry) and both sensors on the front-end
// device. Shared by the ECG tests on the model and the chart program.

#include <optional>
#include <string>

#include "ppg_sim_fixture.h"
#include "vek/device/palvine/afe/ecg_registry.h"
#include "vek/sensors/afe/ti/ecg/ecg_sensor.h"
#include "vek/sensors/afe/ti/ecg/lead_detector.h"

namespace vek::device::palvine::afe::testing {

class EcgSimFixture : public PpgSimFixture {
 protected:
  static constexpr uint32_t kEcgType = sensors::afe::ti::ecg::Sensor::kFrameworkType;
  static constexpr uint32_t kLeadType = sensors::afe::ti::ecg::LeadDetectorSensor::kFrameworkType;

  void SetUpEcg(const char* extra = "") {
    const std::string lines = std::string(
                                  "+/dev/afe4510/0/ecg\necg_inp_matrix=1\necg_inm_matrix=2\n"
                                  "ecg_rld_matrix=4\n") +
                              VEK_AFE_ECG_REGISTRY + extra;
    ASSERT_EQ(
        sensors::afe::ti::ConfigEventManager<sensors::afe::ti::ecg::Config>::GetInstance().Init(),
        vud::kErrNone);
    SetUpPipeline(lines.c_str());
    ASSERT_EQ(ecg_.InitFromDevice(*device_), vud::kErrNone);
    ASSERT_EQ(lead_.InitFromDevice(*device_), vud::kErrNone);
  }
  // A client of `sensor` (the sampling id), and its end.
  uint32_t Start(vud::VudSensor& sensor, int64_t period_ms, int64_t latency_ms, uint64_t client) {
    (void)ap_->TakeResponses();
    Subscribe(sensor, period_ms, latency_ms, client);
    for (const auto& resp : ap_->TakeResponses()) {
      const vud::VudMsgStartSamplingResp* msg = nullptr;
      if (resp.type == vud::kVudReqStartSampling && resp.err == vud::kErrNone &&
          vud::VudMsgGet(resp.data.data(), resp.data.size(), &msg) == vud::kErrNone &&
          msg != nullptr) {
        return msg->sampling_id();
      }
    }
    ADD_FAILURE() << "no sampling id";
    return 0;
  }
  void Stop(vud::VudSensor& sensor, uint32_t id, uint64_t client) {
    flatbuffers::FlatBufferBuilder fbb(64);
    fbb.Finish(vud::CreateVudMsgStopSamplingReq(fbb, id));
    ap_->Deliver(vud::kVudReqStopSampling, sensor.handle(), static_cast<int32_t>(client), fbb);
    Settle();
  }
  void TearDownEcg() {
    model_.SetInterruptLine(nullptr);
    for (sensors::afe::ti::Sensor* s : {static_cast<sensors::afe::ti::Sensor*>(&lead_),
                                        static_cast<sensors::afe::ti::Sensor*>(&ecg_)}) {
      if (s->device() != nullptr) vud::VudSensorMgr::RemoveSensor(s);
    }
    lead_.Deinit();
    ecg_.Deinit();
    Settle();
    lead_storage_.reset();
    ecg_storage_.reset();
    TearDownPipeline();
    sensors::afe::ti::ConfigEventManager<sensors::afe::ti::ecg::Config>::GetInstance().Deinit();
  }

  // Built per test and gone before the framework's time manager (the
  // amplitude reader's timer).
  std::optional<sensors::afe::ti::gen2::afe4510::ecg::SensorImpl> ecg_storage_{std::in_place};
  std::optional<sensors::afe::ti::gen2::afe4510::ecg::LeadDetectorSensorImpl> lead_storage_{
      std::in_place};
  sensors::afe::ti::gen2::afe4510::ecg::SensorImpl& ecg_ = *ecg_storage_;
  sensors::afe::ti::gen2::afe4510::ecg::LeadDetectorSensorImpl& lead_ = *lead_storage_;
};

}  // namespace vek::device::palvine::afe::testing
