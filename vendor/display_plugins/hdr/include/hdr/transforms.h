#pragma once

// Transfer functions and colour maths over planes of floats, exported with C
// linkage: the outside tone-mapping modules call them too. A plane set is
// three float arrays; the functions work in place on the first `n` planes
// over `count` samples. A transfer function reads a sample as v / `in`,
// transforms it and writes result x `out` (scales 1, 1023 or 4095). The
// inverse functions decode through 4096-entry tables of the standards'
// decoding functions at the codes i / 4095; the caller keeps v within 0..in.

#include <cstdint>

#define HDR_EXPORT __attribute__((visibility("default")))

extern "C" {

HDR_EXPORT void HLG_forward_tf(float** planes, int count, int n, uint16_t in, uint16_t out);
HDR_EXPORT void HLG_inverse_tf(float** planes, int count, int n, uint16_t in, uint16_t out);
HDR_EXPORT void bt709_forward_tf(float** planes, int count, int n, uint16_t in, uint16_t out);
HDR_EXPORT void bt709_inverse_tf(float** planes, int count, int n, uint16_t in, uint16_t out);
HDR_EXPORT void sRGB_forward_tf(float** planes, int count, int n, uint16_t in, uint16_t out);
HDR_EXPORT void sRGB_inverse_tf(float** planes, int count, uint16_t in, uint16_t out);
HDR_EXPORT void gamma2p2_forward_tf(float** planes, int count, int n, uint16_t in, uint16_t out);
HDR_EXPORT void gamma2p2_inverse_tf(float** planes, int count, int n, uint16_t in, uint16_t out);
HDR_EXPORT void gamma_custom_forward_tf(float gamma, float** planes, int count, int n, uint16_t in,
                                        uint16_t out);
HDR_EXPORT void linear_scale_tf(float** planes, int count, int n, uint16_t in, uint16_t out);
HDR_EXPORT void st2084_forward_tf(float** planes, int count, int n, uint16_t in, uint16_t out);
// Never below 5e-8 x out.
HDR_EXPORT void st2084_inverse_tf(float** planes, int count, int n, uint16_t in, uint16_t out);
HDR_EXPORT void st2084_inverse_tf_plus(float** planes, int count, int n, uint16_t in, uint16_t out);

HDR_EXPORT float Clipping(float value, float low, float high);
HDR_EXPORT void rgb_scale(float** planes, float factor, int count);
HDR_EXPORT void rgb2xyz(int count, uint32_t space, float** rgb, float** xyz);
HDR_EXPORT void xyz2rgb(int count, uint32_t space, float** xyz, float** rgb);
HDR_EXPORT void rgb2y(int count, uint32_t space, float** rgb, float* y);
HDR_EXPORT void XYZ2rgb(int count, uint32_t space, const float* y_in, const float* y_out,
                        float** xyz, float** rgb);
HDR_EXPORT void rgb2rgb_conv(float** planes, int index, int count);
HDR_EXPORT void rgb2rgb_gmap(int count, uint32_t source, uint32_t destination, float** planes);
// 0, or -22 (logged, planes unchanged) for a pair that has no conversion.
HDR_EXPORT int gamut_conversion(float** planes, int count, uint32_t source, uint32_t destination,
                                uint32_t mode);
HDR_EXPORT void input_gen(const uint32_t grid[3][17], float** planes, int size, bool custom);
HDR_EXPORT void input_gen_pa(const uint32_t grid[3][17], float** planes, int size, bool custom);
HDR_EXPORT void OOTF_forward_tf(float** planes, int count, float lw);
HDR_EXPORT void OOTF_inverse_tf(float** planes, int count, float lw);
HDR_EXPORT void OOTF_forward_LUT_scale(float** planes, int count, float lw);
HDR_EXPORT void sdr_brightness_control(float** planes, int count, int n, float ratio);
HDR_EXPORT uint16_t float_2_FP16(float x);

}  // extern "C"

namespace TMC {

// The BT.2100 HLG OOTF factor table of the uniform 17-point grid (F[i]).
double OotfLutScaleFactor(int index);
// The direct RGB-to-RGB matrix of `index` (0..19), row major.
const double* IndexRgbMatrix(int index);
// The uniform grid position `index` of a grid of `size` (17 or 13) points.
uint32_t UniformGridPosition(int size, int index);

}  // namespace TMC
