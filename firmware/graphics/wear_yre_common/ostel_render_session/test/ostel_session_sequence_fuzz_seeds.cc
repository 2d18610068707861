// Seeds of ostel_session_sequence_fuzz: the engine's own offload messages
// (libpruli/offload/fuzz_corpus, written by its header and message writers:
// u8 engine role, u8 header length, header, payload) chained into the
// sequences an offload sends, each message a record of the target's input
// form, a frame after each.
//   ostel_session_sequence_fuzz_seeds <libpruli/offload/fuzz_corpus> <corpus-dir>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_testing/seed_writer.h"

namespace {

struct Road {
  const char* name;
  std::vector<const char*> messages;  // engine seeds, without "gen-" and the role
};

const Road kRoads[] = {
    {"offload_road",
     {"init-app-0",
      "settings-0",
      "locale-list-0",
      "color-list-0",
      "event-list-0",
      "time-sync-0",
      "trove-push-0",
      "update-start-0",
      "view-0",
      "view-1",
      "view-2",
      "view-3",
      "view-4",
      "view-5",
      "view-6",
      "view-7",
      "asset-push-0",
      "timed-asset-push-0",
      "timed-asset-push-1",
      "timed-asset-push-2",
      "timed-asset-finish-0",
      "text-blob-0",
      "update-ready-0",
      "attribute-push-fill-0",
      "attribute-push-undefined-0"}},
    {"widget_road",
     {"init-app-0", "update-start-0", "widget-view-0", "widget-view-1", "widget-view-2",
      "widget-view-3", "widget-view-4", "widget-view-5", "update-ready-0"}},
    {"assets",
     {"init-app-0", "asset-request-0", "asset-push-0", "asset-keep-0", "asset-discard-0",
      "file-not-found-0", "asset-request-0"}},
    {"deoffload",
     {"init-app-0", "update-start-0", "view-0", "update-ready-0", "view-request-0",
      "deoffload-request-0", "update-start-0", "view-1", "update-ready-0"}},
};

bool Load(const std::filesystem::path& file, std::vector<uint8_t>* bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return bytes->size() >= 2 && bytes->size() - 2 >= (*bytes)[1];
}

// One record: flags (bit 0 by the role's seed, complete delivery for the
// low-power one; bit 1: a frame after it), header length, payload length.
void AppendRecord(vek::fuzz::Seed& seed, const std::vector<uint8_t>& engine_seed) {
  const size_t header_length = engine_seed[1];
  const size_t payload_length = engine_seed.size() - 2 - header_length;
  seed.push_back(static_cast<uint8_t>(((engine_seed[0] & 1) != 0 ? 1 : 0) | 2));
  seed.push_back(static_cast<uint8_t>(header_length));
  seed.push_back(static_cast<uint8_t>(payload_length & 0xff));
  seed.push_back(static_cast<uint8_t>(payload_length >> 8));
  seed.insert(seed.end(), engine_seed.begin() + 2, engine_seed.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <libpruli/offload/fuzz_corpus> <corpus-dir>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path engine_corpus = argv[1];
  vek::fuzz::SeedWriter writer;
  char* open_args[] = {argv[0], argv[2]};
  if (!writer.Open(2, open_args)) return 2;
  for (const char* role : {"lopower", "hipower"}) {
    for (const Road& road : kRoads) {
      vek::fuzz::Seed seed;
      for (const char* message : road.messages) {
        std::vector<uint8_t> bytes;
        const auto file = engine_corpus / (std::string("gen-") + message + "-" + role + ".bin");
        if (!Load(file, &bytes)) {
          std::fprintf(stderr, "cannot read %s\n", file.c_str());
          return 1;
        }
        if (bytes.size() - 2 - bytes[1] > 0xffff) return 1;
        AppendRecord(seed, bytes);
      }
      writer.Add(std::string(road.name) + "_" + role, seed);
    }
  }
  return writer.Finish();
}
