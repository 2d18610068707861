/*
 * Computes a CRC-32 that can be continued across calls. On x86 processors with the needed
 * instructions, Crc32 gives inputs of 64 bytes or more to Folded, up to the last multiple of 16,
 * and Bytes finishes the tail; otherwise Bytes does it all. Both take and return the same
 * complemented state, so one can carry on from the other.
 */
#include "hostsim/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HOSTSIM_CRC_CLMUL 1
#endif

namespace hostsim {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> MakeByteTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t value = 0; value < 256; ++value) {
    uint32_t crc = value;
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied without a branch. For value 128, seven shifts reach 1 and the eighth leaves
    // kPolynomial itself.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (kPolynomial & (0u - (crc & 1u)));
    table[value] = crc;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kByteTable = MakeByteTable();

// The running (complemented) state over bytes, one at a time.
uint32_t Bytes(uint32_t state, const uint8_t* src, size_t size) {
  for (size_t i = 0; i < size; ++i) state = kByteTable[(state ^ src[i]) & 0xFFu] ^ (state >> 8);
  return state;
}

#if HOSTSIM_CRC_CLMUL
// Folding constants for the reflected polynomial: x^(4*128+32), x^(4*128-32)
// (64-byte folds), x^(128+32), x^(128-32) (16-byte folds), x^64 (the last
// 32 bits), and Barrett's mu with the polynomial itself.
constexpr uint64_t kK1 = 0x154442bd4ull, kK2 = 0x1c6e41596ull;
constexpr uint64_t kK3 = 0x1751997d0ull, kK4 = 0x0ccaa009eull;
constexpr uint64_t kK5 = 0x163cd6124ull;
constexpr uint64_t kPoly = 0x1db710641ull, kMu = 0x1f7011641ull;

// The target attribute allows these instructions without enabling them for the whole build, so
// callers must check HasClmul() first. The load accepts any alignment.
__attribute__((target("pclmul,sse4.1"), always_inline)) inline __m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Multiplies each half of x by its constant, which carries x forward over the distance k stands
// for, and merges the block found there. The constants must match that distance: k12 for 64 bytes,
// k34 for 16.
__attribute__((target("pclmul,sse4.1"), always_inline)) inline __m128i Fold(__m128i x, __m128i k,
                                                                            __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// The state over `size` bytes, a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) uint32_t Folded(uint32_t state, const uint8_t* src,
                                                         size_t size) {
  // The prior state enters through the first four bytes, just as Bytes mixes it into its input.
  __m128i x0 = _mm_xor_si128(Load(src + 0), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x1 = Load(src + 16);
  __m128i x2 = Load(src + 32);
  __m128i x3 = Load(src + 48);
  size_t at = 64;
  const __m128i k12 = _mm_set_epi64x(static_cast<long long>(kK2), static_cast<long long>(kK1));
  // Four lanes advance independently. For size 208 this runs at offsets 64 and 128, leaving the
  // block at 192 to the 16-byte loop.
  for (; at + 64 <= size; at += 64) {
    x0 = Fold(x0, k12, Load(src + at));
    x1 = Fold(x1, k12, Load(src + at + 16));
    x2 = Fold(x2, k12, Load(src + at + 32));
    x3 = Fold(x3, k12, Load(src + at + 48));
  }
  const __m128i k34 = _mm_set_epi64x(static_cast<long long>(kK4), static_cast<long long>(kK3));
  // Lanes merge in data order, since each fold moves x0 one block onward.
  x0 = Fold(x0, k34, x1);
  x0 = Fold(x0, k34, x2);
  x0 = Fold(x0, k34, x3);
  for (; at + 16 <= size; at += 16) x0 = Fold(x0, k34, Load(src + at));
  // 128 bits to 64.
  __m128i x = _mm_xor_si128(_mm_clmulepi64_si128(x0, k34, 0x10), _mm_srli_si128(x0, 8));
  // 64 bits to 32 bits' worth.
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  const __m128i k5 = _mm_set_epi64x(0, static_cast<long long>(kK5));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), k5, 0x00), _mm_srli_si128(x, 4));
  // Barrett reduction.
  const __m128i poly_mu =
      _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPoly));
  // The low 32 bits times mu give the multiple of the polynomial that cancels them; after the
  // final XOR the remainder sits in the second 32-bit lane.
  __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), poly_mu, 0x10), mask32);
  t = _mm_clmulepi64_si128(t, poly_mu, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(t, x), 1));
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  const auto* src = static_cast<const uint8_t*>(data);
  // Undoes the final complement of the previous call; with size 0 the two complements cancel and
  // crc comes back unchanged.
  uint32_t state = ~crc;
#if HOSTSIM_CRC_CLMUL
  // Folded loads 64 bytes before its first length check, so shorter input must not reach it.
  if (size >= 64 && HasClmul()) {
    // Rounds down to whole 16-byte blocks: 100 bytes become 96 folded and 4 for the table.
    const size_t folded = size & ~size_t{15};
    state = Folded(state, src, folded);
    src += folded;
    size -= folded;
  }
#endif
  return ~Bytes(state, src, size);
}

}  // namespace hostsim
