// The parameter text: loading, saving, and the object's XML property.
#include "hdr/hdr_xml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hdr/hdr_algorithm.h"

namespace {

using TMC::TMParams_perCase;

// Each caller gets its own fresh set. The loader changes what a text names and leaves other fields
// alone, so a test can tell "not read" from "read" only against known defaults, such as the 500
// nits for panel_max_luminance checked below.
TMParams_perCase Defaults() {
  TMParams_perCase p{};
  TMC::set_default_vals(p);
  return p;
}

// The byte count is passed explicitly, so the loader stops at the string's end rather than at a
// NUL. An empty string would arrive as size 0, which selects the NUL-terminated mode; c_str()
// still ends in a NUL there.
int Load(const std::string& text, TMParams_perCase& p) {
  return HDR_load_tone_mapping_xml(text.c_str(), text.size(), &p);
}

// Two calls: a null buffer only measures, then the second call fills a buffer of exactly that size
// and must report the same number. The checks are EXPECT rather than ASSERT because gtest's fatal
// macros need a function returning void.
std::string Save(const TMParams_perCase& p) {
  int size = HDR_save_tone_mapping_xml(&p, nullptr, nullptr, 0);
  EXPECT_GT(size, 0);
  std::string text(size_t(size), '\0');
  EXPECT_EQ(HDR_save_tone_mapping_xml(&p, nullptr, text.data(), text.size()), size);
  text.resize(size_t(size) - 1);  // the printer counts the NUL
  return text;
}

// Separates the ways a load can end: -1 for text that does not parse, -3 for well-formed XML with
// another root element, -22 for a null argument, 0 for success. An empty hdr_lib element is a
// success.
TEST(HdrXmlLoad, ResultCodes) {
  TMParams_perCase p = Defaults();
  struct Case {
    const char* text;
    int result;
  } cases[] = {
      {"<hdr_lib version=\"2.0\"><panel_max_luminance>", -1},
      {"not xml at all <", -1},
      {"<other version=\"2.0\"/>", -3},
      {"<hdr_lib version=\"2.0\"/>", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.text, p), c.result) << c.text;
  // One null argument at a time, so each of the two pointers is shown to be refused by itself.
  EXPECT_EQ(HDR_load_tone_mapping_xml(nullptr, 0, &p), -22);
  EXPECT_EQ(HDR_load_tone_mapping_xml("<hdr_lib/>", 0, nullptr), -22);
  // Size 0: the text ends at its NUL.
  EXPECT_EQ(HDR_load_tone_mapping_xml("<hdr_lib version=\"2.0\"/>", 0, &p), 0);
  // A size shorter than the text parses only that many bytes.
  EXPECT_EQ(HDR_load_tone_mapping_xml("<hdr_lib version=\"2.0\"/>", 10, &p), -1);
}

// A version other than 2.0, or no version at all, is not an error: the load returns 0 but reads
// nothing. A caller that must know whether the values were taken has to look at xml_version2, not
// at the result.
TEST(HdrXmlLoad, OnlyVersionTwoIsRead) {
  for (const char* root : {"<hdr_lib version=\"1.0\">", "<hdr_lib>"}) {
    TMParams_perCase p = Defaults();
    std::string text =
        std::string(root) + "<panel_max_luminance>800</panel_max_luminance></hdr_lib>";
    EXPECT_EQ(Load(text, p), 0);
    EXPECT_EQ(p.xml_version2, 0u);
    // The text said 800; 500 is the default, left in place.
    EXPECT_EQ(p.panel_max_luminance, 500.0f);
  }
  TMParams_perCase p = Defaults();
  // Cleared by hand first, so the 1 expected after the load can only have come from the loader.
  p.xml_version2 = 0;
  EXPECT_EQ(Load("<hdr_lib version=\"2.0\"><panel_max_luminance>800</panel_max_luminance>"
                 "<panel_color_mode>BT2020</panel_color_mode>"
                 "<output_gamma_space><space>nonsense</space><val>2.4</val></output_gamma_space>"
                 "</hdr_lib>",
                 p),
            0);
  EXPECT_EQ(p.xml_version2, 1u);
  EXPECT_EQ(p.panel_max_luminance, 800.0f);
  EXPECT_EQ(p.panel_color_mode, 4u);
  EXPECT_EQ(p.output_gamma_space, 1u);  // unknown text: unchanged
  // The bad space text does not stop the load: its sibling val is still read, and the whole call
  // still returns 0.
  EXPECT_FLOAT_EQ(p.output_gamma_value, 2.4f);
}

// Checks how list lengths become counts. The count follows the y entries: 17 x with 12 y gives 12,
// and 40 y without a single x gives 17. Positions on the sampling grid are checked against a
// maximum of 4095.
TEST(HdrXmlLoad, ToneMapPointsAndGrid) {
  TMParams_perCase p = Defaults();
  std::string text = "<hdr_lib version=\"2.0\"><tone_map><points>";
  for (int i = 0; i < 17; ++i) text += "<x>" + std::to_string(i * 50) + "</x>";
  for (int i = 0; i < 12; ++i) text += "<y>" + std::to_string(i * 60) + "</y>";
  text += "</points></tone_map></hdr_lib>";
  ASSERT_EQ(Load(text, p), 0);
  EXPECT_EQ(p.tm_points.count, 12u);
  EXPECT_EQ(p.tm_lut.count, 12u);
  // Index 16 lies past the count of 12, yet its x is stored: 16 * 50 = 800. The last y is 11 * 60
  // = 660.
  EXPECT_EQ(p.tm_points.x[16], 800.0f);
  EXPECT_EQ(p.tm_points.y[11], 660.0f);

  // More than 17 points: the first 17 are kept.
  TMParams_perCase q = Defaults();
  // Only y entries here, 40 of them for arrays of 17, so the loader has to drop the surplus
  // instead of writing past the end.
  std::string many = "<hdr_lib version=\"2.0\"><tone_map><points>";
  for (int i = 0; i < 40; ++i) many += "<y>" + std::to_string(i) + "</y>";
  many += "</points></tone_map></hdr_lib>";
  ASSERT_EQ(Load(many, q), 0);
  EXPECT_EQ(q.tm_points.count, 17u);

  // A failed load is not rolled back. Whoever calls the loader on live parameters must expect a
  // partly updated object after -22.
  TMParams_perCase g = Defaults();
  EXPECT_EQ(Load("<hdr_lib version=\"2.0\"><panel_max_luminance>700</panel_max_luminance>"
                 "<sampling_grid><red><p>7</p><p>4096</p></red></sampling_grid></hdr_lib>",
                 g),
            -22);
  EXPECT_EQ(g.panel_max_luminance, 700.0f);  // read before the grid: stays
  EXPECT_EQ(g.sampling_grid[0][0], 7u);
  EXPECT_EQ(g.sampling_grid[0][1], 4096u);  // so is the bad position, until a text fixes it
  // Loads into the same object g, which still holds the rejected 4096. Replacing it with 4095, the
  // largest accepted position, makes the load succeed again.
  EXPECT_EQ(Load("<hdr_lib version=\"2.0\"><sampling_grid><red><p>7</p><p>4095</p></red>"
                 "</sampling_grid></hdr_lib>",
                 g),
            0);
}

// Mixes "default" and "custom" section types in one text. Under "default" some of the supplied
// numbers must be ignored, so those numbers (9 for logPeakDiffNorm, 5 for a recal rate) differ
// from the values expected afterwards.
TEST(HdrXmlLoad, SectionsAndDerivedValues) {
  TMParams_perCase p = Defaults();
  ASSERT_EQ(Load(R"(<hdr_lib version="2.0">
    <panel_max_luminance>1000</panel_max_luminance>
    <filter_tuning><type>default</type><contentPeakRatio>0.99</contentPeakRatio>
      <contentMeanRatio>0.4</contentMeanRatio><logPeakDiffNorm>9</logPeakDiffNorm>
      <transitionWidth><panelLumaBase>9</panelLumaBase></transitionWidth></filter_tuning>
    <realtime_panel_luminance><enable>0</enable><adapt_strat_type>default</adapt_strat_type>
      <adapt_strat>0.7</adapt_strat><clamping><low>200</low><high>900</high></clamping>
      <filter><rate_ctrl_type>custom</rate_ctrl_type><recal_rate_control>1</recal_rate_control>
      </filter></realtime_panel_luminance>
    <ambient_hdr><dBGain_low>10</dBGain_low><reference_nits_low>2</reference_nits_low>
      <content_mean_low>20</content_mean_low><generate_predict_curve>1</generate_predict_curve>
    </ambient_hdr>
    <adaptive_tonemapper><VideoStatisticDataConfig><enable>0</enable>
      <rate_ctrl_type>custom</rate_ctrl_type><recal_rate_control>0</recal_rate_control>
      <scaleFactorControl><slope>0</slope></scaleFactorControl></VideoStatisticDataConfig>
      <StaticMetaDataConfig><mode>2</mode><weightOfMaxCLL>0.8</weightOfMaxCLL>
      </StaticMetaDataConfig></adaptive_tonemapper>
    <dynamicTM_power_optimizer><rate_ctrl_type>default</rate_ctrl_type>
      <recal_rate_control>5</recal_rate_control></dynamicTM_power_optimizer>
  </hdr_lib>)",
                 p),
            0);
  // "default" tuning: only the two ratios.
  EXPECT_FLOAT_EQ(p.contentPeakRatio, 0.99f);
  EXPECT_FLOAT_EQ(p.contentMeanRatio, 0.4f);
  // The text offers 9 here and for panelLumaBase; the built-in 0.07 and 1.2 must survive because
  // the tuning type is "default".
  EXPECT_FLOAT_EQ(p.logPeakDiffNorm, 0.07f);
  EXPECT_FLOAT_EQ(p.panelLumaBase, 1.2f);
  // "default" strategy zeroes it; recal rate 1 with the built-in slope and offset.
  EXPECT_EQ(p.actual_panel_luma_enable, 0);
  // 0.7 in the text, but the strategy type wins over the number.
  EXPECT_EQ(p.adapt_strat, 0.0f);
  EXPECT_EQ(p.clamp_low, 200.0f);
  EXPECT_EQ(p.clamp_high, 900.0f);
  // Filter coefficients derived from the rate settings during the load, not read from the text.
  // The second and third add up to 1 (0.82905539 + 0.17094461), as do the matching pairs in the
  // table for the histogram filter. They are compared with a tolerance because they are computed.
  const float luma[5] = {1.9f, 0.82905539f, 0.17094461f, 0.081765f, 0.395f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(p.luma_filter[i], luma[i], 1e-6) << i;
  // Recal rate 0, slope 0 (offset 0.7 stays).
  const float hist[11] = {0.2f, 0.99999969f, 3.059022e-7f, 0.01911f,  0.0455f, 0.117f,
                          0.5f, 0.99752738f, 0.00247262f,  0.074035f, 0.13f};
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(p.hist_filter[i], hist[i], 1e-6) << i;
  EXPECT_EQ(p.histTM_enable, 0);
  // "default" rate type: the recal rate is not read, 0.5 gives the defaults.
  EXPECT_EQ(p.dyn_rate.recal, 0.5f);
  // The rate of 5 in the text would be out of line with this value; it matches only if the rate
  // stayed at 0.5.
  EXPECT_NEAR(p.dyn_filter[0], 1.1f, 1e-6);
  EXPECT_EQ(p.static_md_mode, 2);
  EXPECT_FLOAT_EQ(p.weightOfMaxCLL, 0.8f);
  // Ambient: values from the panel of 1000 nits.
  EXPECT_EQ(p.generate_predict_curve, 1);
  EXPECT_NEAR(p.delta_gamma_max_pq_low, 0.37000048f, 1e-5);
  // The PQ and HLG values at the low end must be identical, not merely close.
  EXPECT_EQ(p.delta_gamma_max_hlg_low, p.delta_gamma_max_pq_low);
  // log10(2 / 1000): reference_nits_low over panel_max_luminance. The panel value therefore has to
  // be known before the ambient values are derived from it.
  EXPECT_NEAR(p.log_ref_ratio_low, -2.69897f, 1e-5);
  EXPECT_NEAR(p.ref_ratio_high, 0.4015f, 1e-6);
  EXPECT_NEAR(p.delta_gamma_max_pq_high, 0.37848733f, 1e-5);
  // log10(20), from content_mean_low alone.
  EXPECT_NEAR(p.log_content_mean_low, 1.30103f, 1e-5);
}

// Input for the save tests. A field set here to something other than its default can match after a
// round trip only if it was both written and read back. When a field is added to the writer, give
// it a non-default value here and a SAME line below.
TMParams_perCase Distinct() {
  TMParams_perCase p = Defaults();
  p.panel_min_luminance = 0.0125f;
  p.panel_max_luminance = 812.5f;
  p.nominal_peak_luminance = 1234.5f;
  p.SDR_peak_luminance = 321.25f;
  p.panel_color_mode = 1;
  p.output_gamma_space = 4;
  p.output_gamma_value = 2.4f;
  p.grid_type = 2;
  p.grid_size = 13;
  for (int c = 0; c < 3; ++c) {
    // Long fractions with both signs, for example 0.3703703670369 - 1 for c = 2, t = 1. They come
    // back bit for bit only if the writer prints enough digits.
    for (int t = 0; t < TMC::kPccTerms; ++t) p.panel_pcc[c][t] = 0.1234567890123 * (c + 1) - t;
    // Adding c keeps the three channels apart, so swapped rows would show. The largest position is
    // 16 * 200 + 2 = 3202, inside the loader's limit of 4095.
    for (int i = 0; i < 17; ++i) p.sampling_grid[c][i] = uint32_t(i * 200 + c);
  }
  p.actual_panel_luma_enable = 0;
  p.adapt_strat = 0.25f;
  p.clamp_low = 111.0f;
  p.clamp_high = 999.0f;
  p.luma_rate = {0.3f, 1.5f, 0.6f};
  p.contentPeakRatio = 0.95f;
  p.contentMeanRatio = 0.45f;
  p.logPeakDiffNorm = 0.08f;
  p.logMeanDiffNorm = 0.21f;
  p.logPanelDiffNorm = 0.22f;
  p.logFilteredPeakThreshold = 0.03f;
  p.logFilteredMeanThreshold = 0.12f;
  p.logFilteredPanelThreshold = 0.05f;
  p.contentPeakBase = 1.3f;
  p.contentMeanBase = 1.1f;
  p.panelLumaBase = 1.4f;
  p.contentPeakRange = 1.7f;
  p.contentMeanRange = 0.9f;
  p.panelLumaRange = 1.2f;
  p.darkSceneMeanThreshold = 0.19f;
  p.histTM_enable = 0;
  p.hist_rate = {0.7f, 1.1f, 0.5f};
  p.static_md_enable = 0;
  p.static_md_mode = 1;
  p.weightOfMaxCLL = 0.9f;
  p.weightOfMaxMasteringDisp = 0.8f;
  p.weightVideoStatistics = 0.7f;
  p.dynamic_filter_enable = 0;
  p.dyn_rate = {0.2f, 1.0f, 0.4f};
  p.als_response_time_up = 4100.0f;
  p.als_response_time_down = 3100.0f;
  p.dBGain_low = 11.5f;
  p.dBGain_high = 1.75f;
  p.als_lux_max = 40000.0f;
  // x and y differ at every index (by i + 1), so exchanged lists would be noticed. All 17 slots
  // are filled, which lets the whole arrays be compared.
  for (int i = 0; i < 17; ++i) {
    p.tm_points.x[i] = float(i * 60 + 1);
    p.tm_points.y[i] = float(i * 61 + 2);
  }
  return p;
}

// Floats are compared exactly, without a tolerance: the text form must lose nothing. The load
// starts from Defaults(), so a field missing from the text would show up as its default.
TEST(HdrXmlSave, RoundTripsEveryWrittenField) {
  const TMParams_perCase in = Distinct();
  const std::string text = Save(in);
  TMParams_perCase out = Defaults();
  ASSERT_EQ(Load(text, out), 0) << text;
// The macro pastes the member name into both sides and into the message, so a failure names its
// field.
#define SAME(field) EXPECT_EQ(out.field, in.field) << #field
  SAME(panel_min_luminance);
  SAME(panel_max_luminance);
  SAME(nominal_peak_luminance);
  SAME(SDR_peak_luminance);
  SAME(panel_color_mode);
  SAME(output_gamma_space);
  SAME(output_gamma_value);
  SAME(grid_type);
  SAME(grid_size);
  SAME(actual_panel_luma_enable);
  // The loader zeroes this under the "default" strategy, so getting 0.25 back also means that the
  // writer stored a different strategy type.
  SAME(adapt_strat);
  SAME(clamp_low);
  SAME(clamp_high);
  SAME(contentPeakRatio);
  SAME(contentMeanRatio);
  // Likewise, a "default" tuning type would make the loader skip this field and keep 0.07 instead
  // of 0.08.
  SAME(logPeakDiffNorm);
  SAME(logMeanDiffNorm);
  SAME(logPanelDiffNorm);
  SAME(logFilteredPeakThreshold);
  SAME(logFilteredMeanThreshold);
  SAME(logFilteredPanelThreshold);
  SAME(contentPeakBase);
  SAME(contentMeanBase);
  SAME(panelLumaBase);
  SAME(contentPeakRange);
  SAME(contentMeanRange);
  SAME(panelLumaRange);
  SAME(darkSceneMeanThreshold);
  SAME(histTM_enable);
  SAME(static_md_enable);
  SAME(static_md_mode);
  SAME(weightOfMaxCLL);
  SAME(weightOfMaxMasteringDisp);
  SAME(weightVideoStatistics);
  SAME(dynamic_filter_enable);
  SAME(als_response_time_up);
  SAME(als_response_time_down);
  SAME(dBGain_low);
  SAME(dBGain_high);
  SAME(als_lux_max);
  SAME(tm_points.count);
#undef SAME
  // The rate structs are compared member by member through pointers. For dyn_rate the recal rate
  // is skipped under a "default" rate type, so 0.2 returns only if the type was written as
  // something else.
  for (const auto& [a, b] :
       {std::pair{&in.luma_rate, &out.luma_rate}, std::pair{&in.hist_rate, &out.hist_rate},
        std::pair{&in.dyn_rate, &out.dyn_rate}}) {
    EXPECT_EQ(a->recal, b->recal);
    EXPECT_EQ(a->slope, b->slope);
    EXPECT_EQ(a->offset, b->offset);
  }
  // Compares the raw bytes, which is stricter than == for floating point: 0.0 and -0.0 would count
  // as different.
  EXPECT_EQ(std::memcmp(out.panel_pcc, in.panel_pcc, sizeof(in.panel_pcc)), 0);
  EXPECT_EQ(std::memcmp(out.sampling_grid, in.sampling_grid, sizeof(in.sampling_grid)), 0);
  EXPECT_EQ(std::memcmp(out.tm_points.x, in.tm_points.x, sizeof(in.tm_points.x)), 0);
  EXPECT_EQ(std::memcmp(out.tm_points.y, in.tm_points.y, sizeof(in.tm_points.y)), 0);
  // The text itself: declaration, version, enumerations as their first text.
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  EXPECT_NE(text.find("<hdr_lib version=\"2.0\">"), std::string::npos);
  EXPECT_NE(text.find("<panel_color_mode>BT709</panel_color_mode>"), std::string::npos);
  // used_APL can be loaded from a text but is not part of the saved parameters.
  EXPECT_EQ(text.find("used_APL"), std::string::npos);
  // And the same text again.
  EXPECT_EQ(Save(out), text);
}

// Covers the size contract of the writer, then the choice between its two outputs. The curve is
// written when generate_predict_curve is set and used_APL is 101; with 100 the parameters are
// written even though the flag and a curve are present.
TEST(HdrXmlSave, BufferSizeAndPredictCurve) {
  const TMParams_perCase p = Defaults();
  const int size = HDR_save_tone_mapping_xml(&p, nullptr, nullptr, 0);
  ASSERT_GT(size, 0);
  std::vector<char> buffer(size_t(size), 'Z');
  // One byte short must be refused as a whole. The buffer was filled with Z, and the count below
  // shows that not even a partial text was written.
  EXPECT_EQ(HDR_save_tone_mapping_xml(&p, nullptr, buffer.data(), buffer.size() - 1), -22);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 'Z'), size);
  EXPECT_EQ(HDR_save_tone_mapping_xml(&p, nullptr, buffer.data(), buffer.size()), size);
  EXPECT_EQ(buffer.back(), '\0');
  // strlen stops at the first NUL, so this equality also proves that there is none inside the
  // text.
  EXPECT_EQ(int(std::strlen(buffer.data())) + 1, size);
  EXPECT_EQ(HDR_save_tone_mapping_xml(nullptr, nullptr, nullptr, 0), -22);

  TMParams_perCase ambient = Defaults();
  ambient.generate_predict_curve = 1;
  ambient.used_APL = 101;
  TMC::PredictCurve curve{};
  curve.dBGain_low = 11.7f;
  curve.used_peak = 500.0f;
  // The last entry is 16 * 256 = 4096, the point searched for below. The writer prints the grid as
  // given and does not apply the loader's 4095 limit.
  for (int i = 0; i < 17; ++i) curve.used_sampling_grid[i] = uint16_t(i * 256);
  // The last of the 129 points is i = 128, giving x = 1 and y = 0.5.
  for (int i = 0; i < TMC::kPredictCurvePoints; ++i) {
    curve.x[i] = float(i) / 128;
    curve.y[i] = float(i) / 256;
  }
  int n = HDR_save_tone_mapping_xml(&ambient, &curve, nullptr, 0);
  ASSERT_GT(n, 0);
  std::string text(size_t(n), '\0');
  ASSERT_EQ(HDR_save_tone_mapping_xml(&ambient, &curve, text.data(), text.size()), n);
  EXPECT_NE(text.find("<length>129</length>"), std::string::npos);
  EXPECT_NE(text.find("<point>4096</point>"), std::string::npos);
  EXPECT_NE(text.find("<x>1</x><y>0.5</y></points>"), std::string::npos);
  EXPECT_EQ(text.find("panel_pcc"), std::string::npos);
  // used_APL 100: the parameters.
  ambient.used_APL = 100;
  // The same length as the parameter text measured at the start, which is how the test recognizes
  // the other output.
  EXPECT_EQ(HDR_save_tone_mapping_xml(&ambient, &curve, nullptr, 0), size);
}

// The saved text is well-formed XML to an independent checker.
TEST(HdrXmlSave, XmllintAcceptsTheText) {
  const std::string text = Save(Distinct());
  // popen starts a shell, so a non-null stream does not prove that xmllint exists. If the tool is
  // missing, the shell's own failure status makes the pclose check below fail.
  FILE* lint = ::popen("xmllint --noout - 2>/dev/null", "w");
  ASSERT_NE(lint, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), lint), text.size());
  // pclose closes the pipe, which is the checker's end of input, then waits for it and returns its
  // status. The verdict is not available earlier.
  EXPECT_EQ(::pclose(lint), 0);
  FILE* bad = ::popen("xmllint --noout - 2>/dev/null", "w");
  ASSERT_NE(bad, nullptr);
  std::fputs("<hdr_lib><a></hdr_lib>", bad);
  EXPECT_NE(::pclose(bad), 0);  // the checker does refuse broken text
}

// Through the library object: get measures then fills, set loads.
TEST(HdrXmlProperty, GetAndSetThroughTheObject) {
  // Init comes first and Release last; the property calls in between work on the same object.
  HdrLibInterface* lib = GetHdrLibInterface();
  ASSERT_EQ(lib->Init(), 0);
  const std::string text = Save(Distinct());
  // The payload carries a byte count, the property id and the address as an integer. The integer
  // does not keep the string alive, so text must outlive the call. The count leaves out the NUL.
  HdrPropertyPayload set{uint32_t(text.size()), HdrProperty_Xml,
                         reinterpret_cast<uintptr_t>(text.data())};
  ASSERT_EQ(lib->SetProperty(set), 0);
  EXPECT_EQ(static_cast<TMC::HdrAlgorithm*>(lib)->params().panel_max_luminance, 812.5f);

  // Size 0 and address 0 ask for the length, which comes back as the return value and includes the
  // NUL. With a buffer the same call returns 0 on success, not a length, so the two results must
  // not be confused.
  HdrPropertyPayload measure{0, HdrProperty_Xml, 0};
  const int size = lib->GetProperty(measure);
  ASSERT_EQ(size, int(text.size()) + 1);
  std::vector<char> buffer(static_cast<size_t>(size));
  HdrPropertyPayload small{uint32_t(size - 1), HdrProperty_Xml,
                           reinterpret_cast<uintptr_t>(buffer.data())};
  EXPECT_EQ(lib->GetProperty(small), -22);
  HdrPropertyPayload get{uint32_t(size), HdrProperty_Xml,
                         reinterpret_cast<uintptr_t>(buffer.data())};
  ASSERT_EQ(lib->GetProperty(get), 0);
  EXPECT_EQ(std::string(buffer.data()), text);

  // A text that fails part-way reports it.
  const std::string bad =
      "<hdr_lib version=\"2.0\"><sampling_grid><blue><p>5000</p></blue></sampling_grid></hdr_lib>";
  HdrPropertyPayload bad_set{uint32_t(bad.size()), HdrProperty_Xml,
                             reinterpret_cast<uintptr_t>(bad.data())};
  // 5000 is above 4095, and the loader's -22 has to come through SetProperty unchanged.
  EXPECT_EQ(lib->SetProperty(bad_set), -22);
  EXPECT_EQ(lib->Release(), 0);
}

}  // namespace

namespace {

// With the predict curve asked for, the object derives it at load and its
// XML carries the curve instead of the parameters.
TEST(HdrXmlProperty, PredictCurveFromTheObject) {
  HdrLibInterface* lib = GetHdrLibInterface();
  ASSERT_EQ(lib->Init(), 0);
  // Both switches for the curve are in the text itself: used_APL 101 and generate_predict_curve 1.
  // SetProperty alone has to derive the curve, since nothing else is called before it is read
  // back.
  const std::string text =
      "<hdr_lib version=\"2.0\"><used_APL>101</used_APL><panel_max_luminance>600"
      "</panel_max_luminance><ambient_hdr><generate_predict_curve>1</generate_predict_curve>"
      "</ambient_hdr></hdr_lib>";
  HdrPropertyPayload set{uint32_t(text.size()), HdrProperty_Xml,
                         reinterpret_cast<uintptr_t>(text.data())};
  ASSERT_EQ(lib->SetProperty(set), 0);
  HdrPropertyPayload measure{0, HdrProperty_Xml, 0};
  const int size = lib->GetProperty(measure);
  ASSERT_GT(size, 0);
  std::vector<char> buffer(static_cast<size_t>(size));
  HdrPropertyPayload get{uint32_t(size), HdrProperty_Xml,
                         reinterpret_cast<uintptr_t>(buffer.data())};
  ASSERT_EQ(lib->GetProperty(get), 0);
  const std::string xml(buffer.data());
  // The curve's used_peak is the panel maximum from the text, 600, not the default of 500.
  EXPECT_NE(xml.find("<used_peak>600</used_peak>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<length>129</length>"), std::string::npos);
  EXPECT_EQ(xml.find("panel_pcc"), std::string::npos);
  // The last point: full scale in, panel maximum out.
  EXPECT_NE(xml.find("<x>1</x><y>1</y></points>"), std::string::npos);
  EXPECT_EQ(lib->Release(), 0);
}

}  // namespace
