// Fuzz target: the IMU chip model's motion scripts (the files the simulated
// watch plays from VEK_SIM_IMU_SCRIPT). A script that parses holds rows in
// time order with finite values, and plays: the model's outputs are read at
// its rows' times. Seeds: fuzz_corpus/imu_script (hand-written scripts).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "lsm6dsv256x_reg.h"
#include "sim_devices/sim_lsm6dsv256x.h"

namespace {

using vek::device::palvine::host::Lsm6dsv256xModel;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Finite(const Lsm6dsv256xModel::Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const auto rows = Lsm6dsv256xModel::ParseScript(in);
  if (!rows.has_value()) return 0;
  Check(!rows->empty() && rows->size() <= Lsm6dsv256xModel::kMaxScriptRows);
  for (size_t i = 0; i < rows->size(); ++i) {
    const auto& row = (*rows)[i];
    Check(std::isfinite(row.t_s) && row.t_s >= 0 && Finite(row.g));
    Check(!row.dps.has_value() || Finite(*row.dps));
    if (i > 0) Check(row.t_s >= (*rows)[i - 1].t_s);
  }
  // Played from 0: the gyroscope's and accelerometer's outputs at a few of
  // its rows' times (bounded, whatever the script's length).
  Lsm6dsv256xModel model;
  model.PlayScript(*rows, 0);
  const size_t step = rows->size() / 8 + 1;
  for (size_t i = 0; i < rows->size(); i += step) {
    const double t_ns = (*rows)[i].t_s * 1e9;
    if (t_ns > 1e18) break;
    model.AdvanceTo(static_cast<uint64_t>(t_ns));
    std::array<uint8_t, 13> tx{};
    std::array<uint8_t, 13> rx{};
    tx[0] = LSM6DSV256X_OUTX_L_G | 0x80;
    model.Transfer(tx.data(), rx.data(), tx.size(), true);
  }
  return 0;
}
