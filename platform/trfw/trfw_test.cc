#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "trfw/apmi.h"
#include "trfw/dhp_debug.h"
#include "trfw/memscpy.h"
#include "trfw/npx_util.h"
#include "trfw/osab.h"
#include "trfw/testing.h"

namespace {

class TrfwTest : public ::testing::Test {
 protected:
  void SetUp() override { trfw::ResetAll(); }
};

TEST_F(TrfwTest, HeapCountsBlocksAndFailsOnRequest) {
  size_t before = trfw::LiveAllocations();
  void* a = osab_memory_malloc(100, 3);
  void* b = osab_memory_aligned_malloc(64, 4096, 3);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 4096, 0u);
  EXPECT_EQ(trfw::LiveAllocationsOnHeap(3), 2u);
  EXPECT_EQ(osab_memory_aligned_malloc(64, 24, 0), nullptr);  // not a power of two

  trfw::FailAllocations(1, 1);  // the second attempt from now fails
  void* c = osab_memory_malloc(8, 0);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(osab_memory_malloc(8, 0), nullptr);
  void* d = osab_memory_malloc(8, 0);
  EXPECT_NE(d, nullptr);
  for (void* p : {a, c, d}) osab_memory_free(p);
  osab_memory_aligned_free(b);
  EXPECT_EQ(trfw::LiveAllocations(), before);
}

TEST_F(TrfwTest, DataLogCommitsRecordsToMemoryAndFile) {
  std::string path = ::testing::TempDir() + "/trfw_data_log.bin";
  ASSERT_TRUE(trfw::OpenDataLogFile(path));
  auto* buf = static_cast<uint8_t*>(osab_data_log_alloc(6, 0x1234, 1));
  ASSERT_NE(buf, nullptr);
  std::memcpy(buf, "abcdef", 6);
  osab_log_info_t info{0x1234, 6, 7, 0x10F67, 1, {}, {}};
  EXPECT_EQ(osab_data_log_commit(buf, &info), 0);
  void* dropped = osab_data_log_alloc(4, 1, 1);
  osab_data_log_free(dropped);
  EXPECT_EQ(trfw::PendingDataLogBuffers(), 0u);
  trfw::CloseDataLogFile();

  ASSERT_EQ(trfw::DataLog().size(), 1u);
  EXPECT_EQ(trfw::DataLog()[0].info.tap_id, 0x10F67u);
  EXPECT_EQ(std::string(trfw::DataLog()[0].bytes.begin(), trfw::DataLog()[0].bytes.end()),
            "abcdef");
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 20u + 6u);
  uint32_t header[5];
  std::memcpy(header, file.data(), sizeof(header));
  EXPECT_EQ(header[0], 0x1234u);
  EXPECT_EQ(header[1], 7u);
  EXPECT_EQ(header[2], 0x10F67u);
  EXPECT_EQ(header[4], 6u);
  EXPECT_EQ(std::string(file.begin() + 20, file.end()), "abcdef");

  trfw::FailDataLogAllocations(true);
  EXPECT_EQ(osab_data_log_alloc(4, 1, 1), nullptr);
}

TEST_F(TrfwTest, DebugLogAndBoundedCopies) {
  DHP_debug_v2(DHP_LEVEL_ERROR, "unit", 12, "value %d of %s", 5, "x");
  DHP_debug("plain", DHP_LEVEL_LOW, "other", 3);
  ASSERT_EQ(trfw::Logs().size(), 2u);
  EXPECT_EQ(trfw::Logs()[0].text, "value 5 of x");
  EXPECT_EQ(trfw::Logs()[0].level, DHP_LEVEL_ERROR);
  EXPECT_EQ(trfw::Logs()[0].line, 12u);
  EXPECT_TRUE(trfw::HasLog("plain"));

  char dst[4] = {'-', '-', '-', '-'};
  EXPECT_EQ(memscpy(dst, 3, "abcdef", 6), 3u);
  EXPECT_EQ(std::string(dst, 4), "abc-");
  char overlap[8] = "abcdefg";
  EXPECT_EQ(memsmove(overlap + 1, 7, overlap, 4), 4u);
  EXPECT_EQ(std::string(overlap, 5), "aabcd");
}

TEST_F(TrfwTest, AcceleratorFakeRecordsAndAnswersAsScripted) {
  uint32_t zero = 0;
  uint32_t flag = 1;
  npx_util_prop_t props[2] = {{NPX_UTIL_PROP_CLIENT_ID, &zero}, {NPX_UTIL_PROP_HEAP_FLAG, &flag}};
  npx_util_handle_t* h = npx_util_create(props, 2);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(trfw::Npx().create_props[1],
            (std::pair<uint32_t, uint32_t>{NPX_UTIL_PROP_HEAP_FLAG, 1}));

  uint32_t client[2] = {10, 200};
  EXPECT_EQ(h->set_property(h->context, 0, NPX_UTIL_MLA_CLIENT_INFO, client, h), 0);
  ASSERT_EQ(trfw::Npx().sets.size(), 1u);
  EXPECT_EQ(trfw::Npx().sets[0].words, (std::vector<uint32_t>{10, 200}));
  trfw::NpxFailSetProperty(NPX_UTIL_PROP_MLA_USAGE, 7);
  EXPECT_EQ(h->set_property(h->context, 0, NPX_UTIL_PROP_MLA_USAGE, &flag, h), 7);

  trfw::NpxSetKpps(200000);
  uint32_t kpps = 0;
  EXPECT_EQ(h->get_property(h->context, 0, NPX_UTIL_PROP_MLA_KPPS, &kpps, h), 0);
  EXPECT_EQ(kpps, 200000u);

  // The model's tensors are known once it is loaded; execution needs it too.
  npx_util_tensor_count_t count{NPX_UTIL_TENSOR_INPUT, 99};
  EXPECT_NE(h->get_property(h->context, 0, NPX_UTIL_PROP_TENSOR_COUNT, &count, h), 0);
  int16_t input[160] = {};
  int32_t output[2] = {-1, -1};
  npx_util_tensor_desc_t in{0, input, sizeof(input), 0};
  npx_util_tensor_desc_t out{0, output, sizeof(output), 0};
  npx_util_io_desc_t io{&in, 1, &out, 1};
  EXPECT_NE(h->execute(h->context, 0, &io, 1, h), 0);
  uint8_t blob[16] = {};
  EXPECT_EQ(h->load(h->context, 0, blob, sizeof(blob), 0), 0);
  trfw::NpxSetScores({{100, 200}, {300}});
  EXPECT_EQ(h->execute(h->context, 0, &io, 1, h), 0);
  EXPECT_EQ(output[0], 100);
  EXPECT_EQ(output[1], 200);
  input[3] = 0x1234;
  EXPECT_EQ(h->execute(h->context, 0, &io, 1, h), 0);
  EXPECT_EQ(output[0], 300);
  EXPECT_EQ(output[1], 0);
  ASSERT_EQ(trfw::Npx().last_inputs.size(), 1u);
  ASSERT_EQ(trfw::Npx().last_inputs[0].size(), sizeof(input));
  EXPECT_EQ(trfw::Npx().last_inputs[0][6], 0x34);
  EXPECT_EQ(trfw::Npx().last_inputs[0][7], 0x12);

  npx_util_destroy(h);
  EXPECT_EQ(trfw::Npx().destroyed, 1);
  trfw::NpxFailCreate(true);
  EXPECT_EQ(npx_util_create(props, 2), nullptr);
}

// The loaded model's tensors as a test sets them: counts per direction, and a
// buffer of the fake's own for each, which executions read and write.
TEST_F(TrfwTest, AcceleratorFakeOwnsTheModelsTensors) {
  npx_util_handle_t* h = npx_util_create(nullptr, 0);
  ASSERT_NE(h, nullptr);
  uint8_t blob[8] = {1};
  ASSERT_EQ(h->load(h->context, 0, blob, sizeof(blob), 0), 0);
  trfw::NpxSetTensors(2, 1, 64, 12);
  struct Case {
    uint32_t direction;
    uint32_t count;  // what property 5 answers
    uint32_t bytes;
  };
  const Case cases[] = {{NPX_UTIL_TENSOR_INPUT, 2, 64}, {NPX_UTIL_TENSOR_OUTPUT, 1, 12}};
  npx_util_tensor_desc_t lists[2][2] = {};
  for (const Case& c : cases) {
    npx_util_tensor_count_t count{c.direction, 0};
    ASSERT_EQ(h->get_property(h->context, 0, NPX_UTIL_PROP_TENSOR_COUNT, &count, h), 0);
    EXPECT_EQ(count.count, c.count);
    for (uint32_t i = 0; i <= c.count; ++i) {
      npx_util_tensor_info_t info{};
      info.index = i;
      info.direction = c.direction;
      const int32_t r = h->get_property(h->context, 0, NPX_UTIL_PROP_TENSOR_INFO, &info, h);
      if (i == c.count) {
        EXPECT_NE(r, 0) << "index past the count";
        continue;
      }
      ASSERT_EQ(r, 0);
      ASSERT_NE(info.buffer, nullptr);
      EXPECT_EQ(info.size, c.bytes);
      lists[c.direction][i] = {i, info.buffer, info.size, info.info};
    }
  }
  EXPECT_NE(lists[0][0].buffer, lists[0][1].buffer);
  npx_util_tensor_count_t bad{2, 0};
  EXPECT_NE(h->get_property(h->context, 0, NPX_UTIL_PROP_TENSOR_COUNT, &bad, h), 0);

  // The descriptor lists must name every tensor of the model.
  static_cast<uint8_t*>(lists[0][1].buffer)[63] = 0xAB;
  trfw::NpxSetScores({{7, 8, 9, 10}});
  npx_util_io_desc_t io{lists[0], 1, lists[1], 1};
  EXPECT_NE(h->execute(h->context, 0, &io, 1, h), 0);
  io.input_count = 2;
  ASSERT_EQ(h->execute(h->context, 0, &io, 1, h), 0);
  const auto* out = static_cast<const int32_t*>(lists[1][0].buffer);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[2], 9);
  ASSERT_EQ(trfw::Npx().last_inputs.size(), 2u);
  EXPECT_EQ(trfw::Npx().last_inputs[1][63], 0xAB);
  lists[1][0].size = 13;
  EXPECT_NE(h->execute(h->context, 0, &io, 1, h), 0) << "a buffer larger than the tensor";
  EXPECT_EQ(trfw::Npx().executions, 1);
  npx_util_destroy(h);
}

TEST_F(TrfwTest, MetadataHandlerMovesListsAndEndOfStream) {
  trfw::MetadataHandler handler;
  apmi_metadata_handler_t rec = handler.Record();
  apmi_stream_data_t in{};
  apmi_stream_data_t out{};
  module_cmn_md_list_t* held = nullptr;
  trfw::AddMetadata(&held, 7, 0);
  trfw::AddMetadata(&in.metadata_list_ptr, APMI_MD_ID_EOS, 100);
  in.flags = APMI_FLAG_END_OF_STREAM;
  apmi_md_len_rec_t a{0, 200, 200, 0, 16, 16000};
  EXPECT_EQ(rec.metadata_propagate(rec.context_ptr, &in, &out, &held, 5000, &a, &a), APMI_EOK);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(in.metadata_list_ptr, nullptr);
  ASSERT_EQ(trfw::ListLength(out.metadata_list_ptr), 2u);
  EXPECT_EQ(static_cast<module_cmn_md_t*>(out.metadata_list_ptr->next_ptr->obj_ptr)->metadata_id,
            APMI_MD_ID_EOS);
  EXPECT_TRUE(out.flags & APMI_FLAG_END_OF_STREAM);
  EXPECT_FALSE(in.flags & APMI_FLAG_END_OF_STREAM);
  EXPECT_EQ(handler.last_delay_us, 5000u);

  rec.metadata_destroy(rec.context_ptr, out.metadata_list_ptr, true, &out.metadata_list_ptr);
  EXPECT_EQ(handler.drops, 1);
  trfw::FreeMetadataList(&out.metadata_list_ptr);
}

}  // namespace
