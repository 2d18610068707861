// Writes the seed corpus of pruli_offload_message_fuzz: messages built by the
// engine's own header writer, in the fuzz target's input form (u8 engine,
// u8 header length, header, payload).
//
// Regenerate (from a host build):
//   build/host/libpruli/offload/pruli_offload_message_seeds libpruli/offload/fuzz_corpus
// It writes gen-*.bin and leaves the other files (regression inputs) alone.
#include <cstdio>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "offload/offload.h"
#include "offload/offload_message.h"
#include "offload/pipe_test.h"

namespace {

struct Seed {
  const char* name;
  bool lopower;
  int type;
  int id;
  std::vector<uint8_t> specific;
  std::vector<uint8_t> payload;
  bool pipe_form;
};

std::vector<uint8_t> Record(uint16_t flags, size_t data, std::vector<uint32_t> words = {}) {
  std::vector<uint8_t> record(4, 0);
  tivro_put16(record.data() + 2, flags);
  for (uint32_t word : words) {
    uint8_t bytes[4];
    tivro_put32(bytes, word);
    record.insert(record.end(), bytes, bytes + 4);
  }
  record.insert(record.end(), data, kPipeTestDataByte);
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <offload/fuzz_corpus>\n", argv[0]);
    return 2;
  }
  gluecontext* ctx = glueCreate(nullptr);
  glueInitMultithreadingMutex(ctx);
  offload_create(ctx);
  const Seed seeds[] = {
      {"reset", false, TIVRO_RESET, 0, {}, {}, false},
      {"lopower-ready", false, TIVRO_LOPOWER_READY, 0, {}, {}, false},
      {"lopower-error", false, TIVRO_LOPOWER_ERROR, 5, {22, 0, 0, 0}, {}, false},
      {"ready-to-interactive", false, TIVRO_READY_TO_INTERACTIVE_MODE, 0, {1, 0, 0, 0}, {}, false},
      {"ping-start",
       true,
       TIVRO_PIPE_TEST_MSG,
       kPipeTestStart,
       {},
       Record(0, 0, {0, 0, 0, 0, 0}),
       false},
      {"ping-start-reverse",
       true,
       TIVRO_PIPE_TEST_MSG,
       kPipeTestStart,
       {},
       Record(kPipeFlagReversePing, 0, {8, 16, 0, 3, 1}),
       false},
      {"burst-start-reverse",
       true,
       TIVRO_PIPE_TEST_MSG,
       kPipeTestStart,
       {},
       Record(kPipeFlagReverseBurst | kPipeFlagDetailed, 0, {8, 8, 1, 4, 2}),
       false},
      {"ping-data",
       true,
       TIVRO_PIPE_TEST_MSG,
       kPipeTestPingData,
       {},
       Record(kPipeFlagAck, 12),
       false},
      {"burst-data",
       true,
       TIVRO_PIPE_TEST_MSG,
       kPipeTestBurstData,
       {},
       Record(kPipeFlagFirst | kPipeFlagLast | kPipeFlagAck, 12),
       false},
      {"crash", true, TIVRO_PIPE_TEST_MSG, kPipeTestCrash, {}, Record(kPipeFlagCrash, 0), false},
      {"cache-buffer",
       true,
       TIVRO_CACHE_BUFFER,
       77,
       {4, 0, 0, 0},
       std::vector<uint8_t>(4, 1),
       false},
      {"attribute-push",
       false,
       TIVRO_ATTRIBUTE_PUSH,
       9,
       {140, 0, 0, 0},
       std::vector<uint8_t>(140, 'a'),
       false},
      {"pipe-form-reset", false, TIVRO_RESET, 0, {}, {}, true},
  };
  offload_context* offload = offload_get_context(ctx);
  int written = 0;
  for (const Seed& seed : seeds) {
    offload->header_version = seed.pipe_form ? TIVRO_PIPE_VERSION : TIVRO_OFFLOAD_VERSION;
    uint8_t header[kTivroHeaderBufferSize] = {};
    int length = build_tivro_message_header(ctx, header, sizeof(header), seed.type, seed.id);
    if (length < 0) return 1;
    for (uint8_t byte : seed.specific) header[length++] = byte;
    tivro_put32(header, static_cast<uint32_t>(seed.payload.size()));
    std::vector<uint8_t> input = {static_cast<uint8_t>(seed.lopower ? 1 : 0),
                                  static_cast<uint8_t>(length)};
    input.insert(input.end(), header, header + length);
    input.insert(input.end(), seed.payload.begin(), seed.payload.end());
    std::string path = std::string(argv[1]) + "/gen-" + seed.name + ".bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    bool ok = std::fwrite(input.data(), 1, input.size(), f) == input.size();
    if (std::fclose(f) != 0 || !ok) return 1;
    written++;
  }
  offload_delete(ctx);
  glueDelete(ctx);
  std::printf("wrote %d seeds under %s\n", written, argv[1]);
  return 0;
}
