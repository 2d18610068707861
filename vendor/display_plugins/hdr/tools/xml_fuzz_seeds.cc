// Seeds of hdr_xml_fuzz, printed by the library's own writer:
//   hdr_xml_fuzz_seeds vendor/display_plugins/hdr/fuzz_corpus/xml
#include <string>

#include "fuzz_testing/seed_writer.h"
#include "hdr/hdr_xml.h"

namespace {

vek::fuzz::Seed Text(const TMC::TMParams_perCase& params, const TMC::PredictCurve* curve) {
  // The first call passes no buffer and only asks for the size. That size counts one closing byte,
  // which the resize below cuts off, so a seed ends with the last character of the text.
  int size = HDR_save_tone_mapping_xml(&params, curve, nullptr, 0);
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size), '\0');
  HDR_save_tone_mapping_xml(&params, curve, text.data(), text.size());
  text.resize(text.size() - 1);
  return vek::fuzz::Seed(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter out;
  if (!out.Open(argc, argv)) return 2;
  TMC::TMParams_perCase params{};
  TMC::set_default_vals(params);
  out.Add("defaults.xml", Text(params, nullptr));
  // params is not reset between seeds, so settings pile up: predict_curve.xml still carries this
  // grid and panel setup.
  params.grid_size = 13;
  params.grid_type = 2;
  params.panel_max_luminance = 1000.0f;
  params.panel_color_mode = 4;
  params.output_gamma_space = 4;
  params.output_gamma_value = 2.4f;
  out.Add("custom_grid.xml", Text(params, nullptr));
  TMC::PredictCurve curve{};
  for (int i = 0; i < TMC::kPredictCurvePoints; ++i) {
    // y is half of x at each point: point 64 is (0.5, 0.25).
    curve.x[i] = static_cast<float>(i) / 128;
    curve.y[i] = static_cast<float>(i) / 256;
  }
  params.generate_predict_curve = 1;
  params.used_APL = 101;
  out.Add("predict_curve.xml", Text(params, &curve));
  return out.Finish();
}
