// Seeds of ppg_found_nanoapp_message_fuzz: a route byte (0: utility request,
// 1: OEM configuration 8), then the message, encoded from
// nanoapp_cli_util.proto and ppg_found.proto.
//   ppg_found_nanoapp_message_fuzz_seeds firmware/contexthub/nanoapps/ppg_found/fuzz_corpus
#include <cstdint>
#include <vector>

#include "fuzz_testing/seed_writer.h"
#include "hmo/proto/ppg_found.pwpb.h"
#include "nanoapp_cli_util/nanoapp_cli_util.pwpb.h"

namespace {

namespace cli = nanoapp_cli_util::pwpb;
namespace config_pb = hsvq_hal::oem::ppg_found::pwpb;

// Eight bytes leave ample room for the single mode field; the resize then trims to what was
// encoded. Tidal, mode 2, becomes the two bytes 08 02.
std::vector<uint8_t> Config(config_pb::CollectionMode mode) {
  std::vector<uint8_t> bytes(8);
  config_pb::PpgFoundationConfig::MemoryEncoder encoder(pw::as_writable_bytes(pw::span(bytes)));
  (void)encoder.WriteMode(mode);
  bytes.resize(encoder.size());
  return bytes;
}

template <typename Write>
vek::fuzz::Seed Utility(Write write) {
  vek::fuzz::Seed bytes(64);
  {
    // Encoding starts at index 1, which keeps byte 0 free for the route and leaves 63 bytes for
    // the request.
    cli::Request::MemoryEncoder request(pw::as_writable_bytes(pw::span(bytes).subspan(1)));
    {
      // The nested encoder writes its field into the parent only when it is destroyed, so this
      // scope has to close before request.size() is read below.
      auto ppg = request.GetPpgFoundNanoappRequestEncoder();
      write(ppg);
    }
    bytes.resize(1 + request.size());
  }
  bytes[0] = 0;
  return bytes;
}

vek::fuzz::Seed Oem(const std::vector<uint8_t>& config) {
  // The fill value 1 sets the odd route byte; the loop overwrites everything after it.
  vek::fuzz::Seed bytes(1 + config.size(), 1);
  for (size_t i = 0; i < config.size(); ++i) bytes[1 + i] = config[i];
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("utility_enable", Utility([](auto& ppg) { (void)ppg.WriteEnableFeature(true); }));
  writer.Add("utility_trigger", Utility([](auto& ppg) { (void)ppg.WriteTriggerCollection(true); }));
  const std::vector<uint8_t> tidal = Config(config_pb::CollectionMode::COLLECTION_MODE_TIDAL);
  writer.Add("utility_configuration", Utility([&](auto& ppg) {
               // The tidal message goes in as already encoded bytes, next to a length of 30 s. The
               // encoder closes when the lambda returns, before ppg itself does.
               auto configuration = ppg.GetConfigurationEncoder();
               (void)configuration.WritePpgFoundationConfig(pw::as_bytes(pw::span(tidal)));
               (void)configuration.WriteValue(30);
             }));
  writer.Add("oem_standard", Oem(Config(config_pb::CollectionMode::COLLECTION_MODE_STANDARD)));
  writer.Add("oem_tidal", Oem(tidal));
  return writer.Finish();
}
