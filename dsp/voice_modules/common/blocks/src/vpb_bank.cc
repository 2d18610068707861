// Biquad bank: a cascade of up to four sections over the blocks of one
// channel, the fixed eight-pole bank and the interpolated high-pass section.
#include <string.h>

#include "vpb_blocks.h"
#include "vx_fixed.h"

extern "C" {

// Filters one channel through a cascade of biquad sections, either the constant four-section bank
// or a single section built at run time. For the latter, vpb_biquad_coef_interp derives five
// coefficients from a table and vpb_biquad_bank_init places them in a bank, which
// vpb_biquad_bank_run then applies. The filter memory belongs to the caller and must be kept
// between calls for the output to continue smoothly.
const vpb_biquad_bank_t vpb_biquad_bank_fixed = {
    4,
    {0, 2, 1, 2},
    {1, 1, 0, 1},
    {{0x10F7D449, 0x21719C0D, 0x10F7D449},
     {0x426D579C, 0x7FFFFFFF, 0x426D579C},
     {0x2AF18A2B, 0x55B7BDC5, 0x2AF18A2B},
     {0x3FE20BD0, 0x7C1CF489, 0x3FE20BD0}},
    {{0x5C5AE9EE, 0x2A91D4BE},
     {0x74D41816, 0x3DD18ED6},
     {0x738FF5C7, 0x20CC56A1},
     {0x6D8B86AA, 0x37C5BF6A}},
};

const int16_t vpb_biquad_hp_table[17][4] = {
    {7968, -15935, -15929, 7749}, {7421, -14842, -14769, 6722}, {6911, -13822, -13621, 5832},
    {6435, -12870, -12489, 5060}, {5990, -11980, -11377, 4391}, {5573, -11145, -10285, 3813},
    {5181, -10361, -9214, 3316},  {4811, -9622, -8162, 2891},   {4462, -8924, -7128, 2529},
    {4132, -8264, -6110, 2226},   {3818, -7637, -5107, 1975},   {3520, -7041, -4115, 1774},
    {3236, -6472, -3134, 1618},   {2965, -5929, -2160, 1506},   {2705, -5410, -1192, 1436},
    {2456, -4912, -226, 1407},    {2218, -4435, 739, 1417},
};

// Each section runs over all blocks before the next starts. The first reads the input channel and
// later ones work in place on the output, so their order matters. Every section owns
// VPB_BIQUAD_STATE_WORDS words of states, with 16-bit state starting at its third word.
void vpb_biquad_bank_run(const vpb_biquad_bank_t* bank, const ef_frame_desc_t* in,
                         const ef_frame_desc_t* out, int32_t* states, int32_t in_ch, int32_t out_ch,
                         int32_t blocks, int32_t e) {
  const int32_t count =
      bank->count < VPB_BIQUAD_MAX_SECTIONS ? bank->count : VPB_BIQUAD_MAX_SECTIONS;
  const int32_t l = in->block_len;
  for (int32_t i = 0; i < count; ++i) {
    int32_t* st = states + VPB_BIQUAD_STATE_WORDS * i;
    for (int32_t j = 0; j < blocks; ++j) {
      const int16_t* src = (i == 0 ? in->ch[in_ch] : out->ch[out_ch]) + j * l;
      int16_t* dst = out->ch[out_ch] + j * l;
      vx_biquad16_bfp(src, dst, l, bank->num[i], bank->den[i], st, bank->first[i] + 1,
                      bank->second[i] + 1, e, (int16_t*)(st + 2));
    }
  }
}

// The states must cover four sections, the count of the fixed bank.
void vpb_biquad_bank_run2(const ef_frame_desc_t* in, const ef_frame_desc_t* out, int32_t* states,
                          int32_t ch, int32_t e) {
  vpb_biquad_bank_run(&vpb_biquad_bank_fixed, in, out, states, ch, ch, 2, e);
}

void vpb_biquad_bank_run4(const ef_frame_desc_t* in, const ef_frame_desc_t* out, int32_t* states,
                          int32_t ch, int32_t e) {
  vpb_biquad_bank_run(&vpb_biquad_bank_fixed, in, out, states, ch, ch, 4, e);
}

int32_t vpb_biquad_coef_interp(int32_t f, int32_t* coefs) {
  static const int kColumn[5] = {0, 1, 0, 2, 3};  // b0, b1, b2 = b0, a1, a2
  if (f < 50) f = 50;                             // below the table: its first row
  // 2097 is the last value whose row pair exists: it gives i = 15 and reads row 16, while 2098
  // would need row 17.
  if (f > 2097) {
    for (int c = 0; c < 5; ++c) coefs[c] = (int32_t)vpb_biquad_hp_table[16][kColumn[c]] * 65536;
    return coefs[3];
  }
  const int32_t i = (f - 50) >> 7;
  // The offset within a 128-wide step becomes a Q15 fraction: f = 114 gives i = 0 and u = 16384,
  // so b0 lands midway between 7968 and 7421, at 7694.5 * 65536.
  const int32_t u = (f - 50 - 128 * i) << 8;
  for (int c = 0; c < 5; ++c) {
    const int32_t lo = vpb_biquad_hp_table[i][kColumn[c]];
    const int32_t hi = vpb_biquad_hp_table[i + 1][kColumn[c]];
    coefs[c] = vxf_sat32((int64_t)lo * 65536 + vxf_sat32((int64_t)2 * (hi - lo) * u));
  }
  return coefs[3];
}

// Expects the coefficients in the order vpb_biquad_coef_interp writes them; the unused sections
// stay zero.
void vpb_biquad_bank_init(vpb_biquad_bank_t* bank, const int32_t* coefs) {
  memset(bank, 0, sizeof *bank);
  bank->count = 1;
  bank->first[0] = 2;
  bank->second[0] = 2;
  bank->num[0][0] = coefs[0];
  bank->num[0][1] = coefs[1];
  bank->num[0][2] = coefs[2];
  bank->den[0][0] = coefs[3];
  bank->den[0][1] = coefs[4];
}

}  // extern "C"
