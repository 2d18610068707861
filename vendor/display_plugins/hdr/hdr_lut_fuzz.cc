// LUT requests from outside (layer kinds, blend spaces, depth, ratio, an
// analysed record's values and optionally a panel) through the 3D, 1D and
// FP16 calls of one library object.
#include <cstdint>
#include <cstring>
#include <memory>

#include "hdr/hdr_algorithm.h"

namespace {

struct LutRequest {
  uint32_t transfer, primaries, blend_gamut, blend_gamma, tm_direction, lut_bit_depth;
  float sdr_brightness_ratio;
  uint16_t backlight_level, backlight_range;
  uint8_t apply_pcc, custom_grid_allowed, with_derived, unused;
  uint32_t flags;
  float content_peak, content_mean, panel_luma;
  float boost[4];
};
// Six words, one float, two halfwords, four bytes, flags, three floats and four floats make
// 24+4+4+4+4+12+16 = 68, so the record has no padding and every input byte lands in a field.
static_assert(sizeof(LutRequest) == 68);

template <typename T>
HdrPropertyPayload Descriptor(uint32_t type, T* record) {
  // The payload carries only the address of the record, so the record must outlive the call it is
  // passed to.
  return {uint32_t(sizeof(T)), type, reinterpret_cast<uintptr_t>(record)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(LutRequest)) {
    return 0;
  }
  LutRequest request;
  memcpy(&request, data, sizeof(request));
  // Created and initialised on the first input long enough, then kept, so later inputs run on the
  // same library object.
  static HdrLibInterface* lib = [] {
    HdrLibInterface* created = GetHdrLibInterface();
    created->Init();
    return created;
  }();
  // The panel is taken only when its bytes follow the request in full, and it is set before the
  // LUT calls so that they run with it.
  if (size >= sizeof(LutRequest) + sizeof(PanelCharacteristics)) {
    PanelCharacteristics panel;
    memcpy(&panel, data + sizeof(LutRequest), sizeof(panel));
    lib->SetProperty(Descriptor(HdrProperty_PanelParameters, &panel));
  }
  // Allocated once and reused. The input and derived records are cleared for each run, while the
  // LUT keeps what earlier calls wrote.
  static auto input = std::make_unique<TmLutsInput>();
  static auto derived = std::make_unique<DerivedBuffered>();
  static auto lut = std::make_unique<Tm3DLutsOutput>();
  *input = {};
  *derived = {};
  input->meta.transfer = request.transfer;
  input->meta.colorPrimaries = request.primaries;
  input->blend_gamut = request.blend_gamut;
  input->blend_gamma = request.blend_gamma;
  input->tm_direction = request.tm_direction;
  input->lut_bit_depth = request.lut_bit_depth;
  input->sdr_brightness_ratio = request.sdr_brightness_ratio;
  input->backlight = {request.backlight_level, request.backlight_range};
  input->apply_pcc = request.apply_pcc;
  input->custom_grid_allowed = request.custom_grid_allowed;
  // Only bit 0 decides, so 2 counts as no derived record and the pointer stays as the reset left
  // it.
  if (request.with_derived & 1) {
    DerivedContentParams& d = derived->pending;
    d.flags = request.flags;
    d.content_peak = request.content_peak;
    d.content_mean = request.content_mean;
    d.panel_luma = request.panel_luma;
    d.dg_high = request.boost[0];
    d.dg_low = request.boost[1];
    d.lift_low = request.boost[2];
    d.lift_high = request.boost[3];
    input->derived = derived.get();
  }
  // All three calls share this input, so a change one call makes to the derived record is seen by
  // the next.
  auto in = Descriptor(HdrProperty_TmLutsInput, input.get());
  auto out3d = Descriptor(HdrProperty_TmLutsOutput, lut.get());
  lib->Call(HdrCall_Tm3DLuts, in, out3d);
  Tm1DLutsPlusCSCOutput one_d{};
  auto out1d = Descriptor(HdrProperty_TmLutsOutput, &one_d);
  lib->Call(HdrCall_Tm1DLutsPlusCSC, in, out1d);
  FP16UCSCOutput fp{};
  auto outfp = Descriptor(HdrProperty_TmLutsOutput, &fp);
  lib->Call(HdrCall_TmFP16UCSC, in, outfp);
  return 0;
}
