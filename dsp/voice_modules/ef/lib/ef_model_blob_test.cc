// The neural-model blob checks, on blobs built here byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ef_lib_impl.h"
#include "voice/vx_harness.h"
#include "voice/vx_module_entries.h"

namespace {

using vx::testing::Bytes;
using vx::testing::GuardedPayload;

void Put16(Bytes& b, size_t at, int16_t v) { std::memcpy(&b[at], &v, 2); }
void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// A blob of `size` bytes with the signature, the header size field, the
// count field and `sizes` in the layer table (as many as fit).
Bytes Blob(size_t size, int16_t header, int16_t count, std::vector<uint32_t> sizes = {}) {
  Bytes b(size, 0);
  std::memcpy(b.data(), EF_MODEL_SIGNATURE, size < 16 ? size : 16);
  if (size >= 22) Put16(b, 20, header);
  if (size >= 24) Put16(b, 22, count);
  for (size_t i = 0; i < sizes.size() && 32 + 4 * i + 4 <= size; ++i)
    Put32(b, 32 + 4 * i, sizes[i]);
  return b;
}

// Two layers of 56 bytes each, every descriptor word numbered by layer.
Bytes TwoLayers() {
  Bytes b = Blob(40 + 56 + 56, 40, 2, {56, 56});
  for (int layer = 0; layer < 2; ++layer) {
    for (int w = 0; w < 8; ++w) Put32(b, 40 + 56 * layer + 24 + 4 * w, 100 * layer + w);
  }
  return b;
}

TEST(EfModelBlob, Check) {
  struct Case {
    const char* name;
    Bytes blob;
    int32_t result;
  } cases[] = {
      {"no layers, header is the blob", Blob(32, 32, 0), 0},
      {"header field 300 is read as 256", Blob(256, 300, 0), 0},
      {"header field 300 against 300 bytes", Blob(300, 300, 0), -3},
      {"11 layers that add up", Blob(76, 76, 11), -2},
      {"two layers", TwoLayers(), 0},
      {"one byte more than the layers",
       [] {
         Bytes b = TwoLayers();
         b.push_back(0);
         return b;
       }(),
       -3},
      {"bad signature",
       [] {
         Bytes b = Blob(32, 32, 0);
         b[15] = '1';
         return b;
       }(),
       -4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ef_model_blob_check(c.blob.data(), static_cast<uint32_t>(c.blob.size())), c.result)
        << c.name;
  }
  EXPECT_EQ(ef_model_blob_check(nullptr, 32), -1);
  Bytes b = Blob(32, 32, 0);
  EXPECT_EQ(ef_model_blob_check(b.data(), 0), -1);
}

// Blobs whose fields point past their own end or wrap a 32-bit sum are
// refused without reading a byte past them.
TEST(EfModelBlob, RefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    Bytes blob;
  } cases[] = {
      {"shorter than the header fields", Blob(20, 20, 0)},
      {"ten layers, table past the end", Blob(40, 40, 10, {0, 0})},
      {"negative header size", Blob(64, -8, 1, {72})},
      {"layer sizes wrap to the blob size", Blob(40, 40, 2, {0xFFFFFFFFu, 1})},
  };
  for (const auto& c : cases) {
    GuardedPayload g(c.blob);
    const apmi_buf_t buf = g.Buf();
    EXPECT_EQ(ef_model_blob_check(buf.data_ptr, buf.actual_data_len), -3) << c.name;
    int16_t count = 7;
    uint32_t size = 0;
    EXPECT_EQ(ef_model_blob_get_layer_count(buf.data_ptr, buf.actual_data_len, 0, &count, &size),
              0);
    EXPECT_EQ(count, 0) << c.name;
  }
}

TEST(EfModelBlob, LayerCountAndInfo) {
  const Bytes b = TwoLayers();
  const auto n = static_cast<uint32_t>(b.size());
  int16_t count = 0;
  uint32_t size = 0;
  ASSERT_EQ(ef_model_blob_get_layer_count(b.data(), n, 0, &count, &size), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(ef_model_blob_get_layer_count(b.data(), n, 0, nullptr, &size), 2);

  uint32_t desc[8] = {};
  ASSERT_EQ(ef_model_blob_get_layer_info(b.data(), n, 1, desc, &size), 0);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(desc[0], 100u);
  EXPECT_EQ(desc[7], 107u);
  EXPECT_EQ(ef_model_blob_get_layer_info(b.data(), n, 2, desc, &size), 3);
  EXPECT_EQ(ef_model_blob_get_layer_info(b.data(), n, -1, desc, &size), 3);
  EXPECT_EQ(ef_model_blob_get_layer_info(b.data(), n, 0, nullptr, &size), 2);

  // The sizes add up but the second layer is too short for its descriptor.
  Bytes short_layer = Blob(40 + 56 + 20, 40, 2, {56, 20});
  GuardedPayload g(short_layer);
  EXPECT_EQ(ef_model_blob_check(g.Buf().data_ptr, g.Buf().actual_data_len), 0);
  EXPECT_EQ(ef_model_blob_get_layer_info(g.Buf().data_ptr, g.Buf().actual_data_len, 1, desc, &size),
            3);

  // A blob that fails the check describes itself as having no layers.
  Bytes bad = TwoLayers();
  bad[0] = 'S';
  std::memset(desc, 0xAB, sizeof(desc));
  size = 0;
  ASSERT_EQ(ef_model_blob_get_layer_info(bad.data(), n, 0, desc, &size), 0);
  EXPECT_EQ(size, 32u);
  for (uint32_t w : desc) EXPECT_EQ(w, 0u);
}

// The layer list the library gives for its model (ids 31 and 20).
TEST(EfModelBlob, LayerListThroughTheLibrary) {
  static constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(ef_lib);
  std::vector<uint64_t> mem(EF_LIB_MEM_SIZE / 8, 0);
  void* h = nullptr;
  ASSERT_EQ(kLib.init(&h, mem.data(), EF_LIB_MEM_SIZE, nullptr), 0);
  uint32_t reply[16] = {};
  uint32_t actual = 0;
  EXPECT_EQ(kLib.get_param(h, 31, reply, 4, &actual), 1);  // no model yet
  Bytes blob = TwoLayers();
  ASSERT_EQ(kLib.set_param(h, EF_LIB_PID_MODEL, blob.data(), static_cast<uint32_t>(blob.size())),
            0);
  EXPECT_EQ(kLib.get_param(h, 31, reply, 8, &actual), 3);
  ASSERT_EQ(kLib.get_param(h, 31, reply, 4, &actual), 0);
  EXPECT_EQ(reply[0], 8u + 16u * 2u);
  // Room for the head only: the two words, then 3.
  EXPECT_EQ(kLib.get_param(h, 20, reply, 39, &actual), 3);
  EXPECT_EQ(actual, 8u);
  EXPECT_EQ(reply[0], 2u);
  EXPECT_EQ(reply[1], blob.size());
  ASSERT_EQ(kLib.get_param(h, 20, reply, 40, &actual), 0);
  EXPECT_EQ(actual, 40u);
  for (uint32_t layer = 0; layer < 2; ++layer) {
    const uint32_t* r = reply + 2 + 4 * layer;
    EXPECT_EQ(r[0], 100 * layer + 0);
    EXPECT_EQ(r[1], 100 * layer + 1);
    EXPECT_EQ(r[2], 0u);
    EXPECT_EQ(r[3], 100 * layer + 4);
  }
}

}  // namespace
