// Seeds of display_offload_session_message_fuzz: one session's exchanges as
// records of the target's input (u8 kind, u16 length, bytes), the MCU's
// packets written by the render link's protobuf:
//   display_offload_session_message_fuzz_seeds <corpus-dir>
// (ap/display_offload_service/test/session_corpus).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_testing/seed_writer.h"
#include "halv3_mcu_message.pb.h"

namespace {

namespace halv3 = ::display_offload::halv3_mcu_message;

// Builds one seed by chaining: each call appends a whole record and returns the same object, so
// the order of calls is the order in which the target replays them.
class Records {
 public:
  Records& Mcu(const halv3::Halv3McuMessage& message) {
    const std::string wire = message.SerializeAsString();
    return Add(0, std::vector<uint8_t>(wire.begin(), wire.end()));
  }
  // The header's length goes into one byte, so a header must stay under 256 bytes for the target
  // to split it from the payload where intended.
  Records& Inline(const std::string& header, size_t payload_size) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(header.size())};
    bytes.insert(bytes.end(), header.begin(), header.end());
    for (size_t i = 0; i < payload_size; ++i) bytes.push_back(static_cast<uint8_t>(i));
    return Add(1, bytes);
  }
  // `stated` is written apart from `object_size` so that a seed can make the two disagree.
  Records& Shared(const std::string& header, uint16_t object_size, uint32_t stated) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(header.size()),
                               static_cast<uint8_t>(object_size),
                               static_cast<uint8_t>(object_size >> 8)};
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(stated >> (8 * i)));
    bytes.insert(bytes.end(), header.begin(), header.end());
    // Only the object's first 64 bytes travel in the record; the target sizes the object with
    // ftruncate, so the rest reads as zeros.
    for (size_t i = 0; i < 64; ++i) bytes.push_back(static_cast<uint8_t>(i * 3));
    return Add(2, bytes);
  }
  const vek::fuzz::Seed& seed() const { return seed_; }

 private:
  // The length has 16 bits, low byte first: 5006 bytes are written as 0x8E, 0x13. A record over
  // 65535 bytes would wrap, and the target would parse its tail as further records.
  Records& Add(uint8_t kind, const std::vector<uint8_t>& bytes) {
    seed_.push_back(kind);
    seed_.push_back(static_cast<uint8_t>(bytes.size()));
    seed_.push_back(static_cast<uint8_t>(bytes.size() >> 8));
    seed_.insert(seed_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  vek::fuzz::Seed seed_;
};

// Uses session 1, the one the target opens before it reads any record.
halv3::Halv3McuMessage Header(const std::string& header, int32_t payload_size) {
  halv3::Halv3McuMessage message;
  message.set_message_type(halv3::RENDER_SESSION_MESSAGE_FROM_MCU_HEADER);
  message.set_session_id(1);
  message.mutable_render_session_data_header()->set_header(header);
  message.mutable_render_session_data_header()->set_payload_size(payload_size);
  return message;
}

halv3::Halv3McuMessage Piece(const std::string& bytes) {
  halv3::Halv3McuMessage message;
  message.set_message_type(halv3::RENDER_SESSION_MESSAGE_FROM_MCU_PAYLOAD);
  message.set_session_id(1);
  message.mutable_render_session_data_payload()->set_payload(bytes);
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  // seed() refers into the temporary Records, which lives until the end of this full expression,
  // so Add must not keep the reference.
  writer.Add("inline_messages", Records().Inline("face", 100).Inline("asset", 5000).seed());
  writer.Add("shared_memory",
             Records().Shared("face", 4096, 4096).Shared("big", 8192, 6000).seed());
  writer.Add("shared_memory_too_small", Records().Shared("face", 100, 4096).seed());
  // The target reads the stated size as a signed 32-bit number, here -2147483648.
  writer.Add("shared_memory_negative", Records().Shared("face", 100, 0x80000000u).seed());
  // The two pieces, 7 and 5 bytes, add up to the 12 the header announces.
  writer.Add("from_mcu", Records()
                             .Mcu(Header("ready", 0))
                             .Mcu(Header("asset-request", 12))
                             .Mcu(Piece("0123456"))
                             .Mcu(Piece("78901"))
                             .seed());
  // A client message falls between the MCU's header and its payload piece.
  writer.Add("both_ways", Records()
                              .Inline("face", 300)
                              .Mcu(Header("request", 4))
                              .Shared("asset", 1024, 1000)
                              .Mcu(Piece("abcd"))
                              .seed());
  // Six bytes arrive where three were announced, then a new header whose one byte never follows.
  writer.Add("too_much_payload",
             Records().Mcu(Header("x", 3)).Mcu(Piece("abcdef")).Mcu(Header("y", 1)).seed());
  return writer.Finish();
}
