// The calibration file, loaded onto a scratch chip folder: a load either
// fails having written nothing to the chip, or writes six coefficient words.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cs40l26_vibrator/calib.h"
#include "pathroot/pathroot.h"
#include "vibhal/tracing.h"

namespace {

constexpr char kChip[] = "/sys/devices/platform/cs40l26";

// Creates the parent folders first, since an ofstream makes the file but not its directory.
void Put(const std::string& system_path, const std::string& bytes) {
  vek::pathroot::MakeParentDirs(system_path);
  std::ofstream(vek::pathroot::Resolve(system_path), std::ios::binary) << bytes;
}
std::string Contents(const std::string& system_path) {
  std::ifstream in(vek::pathroot::Resolve(system_path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so one scratch tree serves all runs in the process.
  static vek::pathroot::TempRoot root("calib_fuzz");
  const std::string chip = kChip;
  // Emptied on each run, so that coefficients left by an earlier input can't be mistaken for this
  // one's. It also makes the sysfs fallback fail, as empty text doesn't convert.
  for (const char* name : {"f0_stored", "redc_stored", "dvl_peq_coefficients"}) {
    Put(chip + "/calibration/" + name, "");
  }
  // load is called below without a path and reads the input from this default location.
  Put(cs40l26_vibrator::calib::kCalibrationFile,
      std::string(reinterpret_cast<const char*>(data), size));
  cs40l26_vibrator::config::Config config;
  config.dvl_peq_separator = " ";
  config.dvl_q_factor = 2.0f;
  config.dvl_lra_f0_v = 1.0f;
  config.dvl_lra_non_f0_v = 2.0f;
  auto sysfs = sys_utils::SysfsController::create(kChip);
  if (!sysfs.ok()) std::abort();
  auto data_loaded = cs40l26_vibrator::calib::CalData::load(sysfs.value(), config);
  const std::string coefficients = Contents(chip + "/calibration/dvl_peq_coefficients");
  // Success means six words of 8 digits and 5 separators, 53 characters; failure means the
  // attribute is still empty.
  if (data_loaded.ok() ? coefficients.size() != 6 * 8 + 5 : !coefficients.empty()) std::abort();
  return 0;
}
