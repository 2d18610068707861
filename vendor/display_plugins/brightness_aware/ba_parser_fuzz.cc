// Fuzz target: any bytes as a panel's brightness-aware calibration file,
// written under a temporary path root (removed after each input); the parser
// reads it, then answers the interval and the LUTs of every colour mode.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "pathroot/pathroot.h"
#include "tdmx/brightness_aware_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = "/data/vendor/display/odcm_brightness_aware_calib_data_panel0.json";
  vek::pathroot::TempRoot root("ba_parser_fuzz");
  vek::pathroot::MakeParentDirs(path);
  {
    std::ofstream file(vek::pathroot::Resolve(path), std::ios::binary);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto parser = GetBrightnessAwareFactoryIntf()->CreateBrightnessAwareParser("panel0");
  if (parser->Init() != 0) {
    return 0;
  }
  tdmx::GenericPayload interval;
  int32_t* value = nullptr;
  interval.CreatePayload(value);
  parser->GetParameter(tdmx::kBrightnessAwareInterval, &interval);
  for (uint32_t primaries : {1u, 9u, 12u, 255u}) {
    for (uint32_t transfer : {1u, 4u, 255u}) {
      tdmx::GenericPayload in;
      tdmx::BrightnessAwareModeQuery* query = nullptr;
      in.CreatePayload(query);
      query->color_primaries = primaries;
      query->gamma_transfer = transfer;
      tdmx::GenericPayload out;
      tdmx::BrightnessAwareLuts* luts = nullptr;
      out.CreatePayload(luts);
      parser->ProcessOps(tdmx::kBrightnessAwareProcessConfig, in, &out);
    }
  }
  return 0;
}
