// Seeds of the read-back and diagnostics fuzz targets:
//   display_offload_diag_fuzz_seeds framebuffer <corpus-dir>
//     (ap/display_offload_service/test/framebuffer_corpus): header and chunk
//     sequences, each packet after its 2-byte length (little endian);
//   display_offload_diag_fuzz_seeds diagnostics <corpus-dir>
//     (ap/display_offload_service/test/diagnostics_corpus): one serialized
//     diagnostics response a seed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framebuffer_messages.h"
#include "fuzz_testing/seed_writer.h"
#include "halv3_mcu_message.pb.h"
#include "ostel_diagnostics.pb.h"
#include "removista_diagnostics.pb.h"
#include "render_session_diagnostics.pb.h"
#include "rle_stream.h"
#include "testing_diagnostics.pb.h"

namespace {

namespace halv3 = ::display_offload::halv3_mcu_message;
namespace diag_proto = ::com::norvale::display_offload::diagnostics;

// The length goes in front, low byte first: 300 bytes are announced as 2c 01. Two bytes hold at
// most 65535, so a message has to stay below that; the chunk sizes used here are 64 bytes at the
// most.
void Append(vek::fuzz::Seed& seed, const halv3::Halv3McuMessage& message) {
  const std::string wire = message.SerializeAsString();
  seed.push_back(static_cast<uint8_t>(wire.size() & 0xff));
  seed.push_back(static_cast<uint8_t>(wire.size() >> 8));
  seed.insert(seed.end(), wire.begin(), wire.end());
}

// Format 1 is the one the ordinary read-backs carry; Framebuffer passes 2 for the header that is
// to be refused. The helper takes format before rle, the reverse of the order here.
halv3::Halv3McuMessage Header(int width, int height, int stride, bool rle, int format = 1) {
  return halv3::testing::FramebufferHeaderMessage(width, height, stride, format, rle);
}

// Copies the half-open range [from, to), so neighbouring chunks share a boundary without repeating
// a byte. The caller keeps `to` within the vector.
halv3::Halv3McuMessage Chunk(const std::vector<uint8_t>& bytes, size_t from, size_t to, bool last) {
  halv3::Halv3McuMessage message;
  message.set_message_type(halv3::FRAMEBUFFER_PAYLOAD);
  message.mutable_framebuffer_payload()->set_pixels(
      std::string(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to)));
  message.mutable_framebuffer_payload()->set_is_last(last);
  return message;
}

// A read-back of `body` in chunks of `chunk` bytes, the last flagged.
vek::fuzz::Seed ReadBack(const halv3::Halv3McuMessage& header, const std::vector<uint8_t>& body,
                         size_t chunk) {
  vek::fuzz::Seed seed;
  Append(seed, header);
  // `chunk` must not be 0, or the loop would not advance. A body of 60 bytes in chunks of 16 gives
  // 16, 16, 16 and 12, and the last one is flagged because its end equals the body size. An empty
  // body gives the header alone.
  for (size_t at = 0; at < body.size(); at += chunk) {
    const size_t end = std::min(body.size(), at + chunk);
    Append(seed, Chunk(body, at, end, end == body.size()));
  }
  return seed;
}

void Framebuffer(vek::fuzz::SeedWriter& writer) {
  // Four rows of five pixels, although four are visible, so each row ends in a padding pixel that
  // the reader has to skip.
  std::vector<uint8_t> frame(4 * 5 * 3);
  // The product wraps at 256 (37 * 7 = 259 becomes 3), but 7 is odd, so the 60 bytes all differ
  // and the padding has content of its own.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
  writer.Add("plain_4x4_stride5", ReadBack(Header(4, 4, 5, false), frame, 16));
  // Of each pixel just the first byte is set. The first 20 pixels are equal and give the encoder a
  // long run; the other 28 hold 60, 63, 66 and so on, with no equal neighbours.
  std::vector<uint8_t> visible(8 * 6 * 3, 0);
  for (size_t i = 0; i < visible.size(); i += 3)
    visible[i] = i < 60 ? 200 : static_cast<uint8_t>(i);
  writer.Add("encoded_8x6",
             ReadBack(Header(8, 6, 8, true), lumet::testing::RleStream::Encode(visible, 3), 20));
  // Two read-backs in a row, the second refused for its format.
  vek::fuzz::Seed two = ReadBack(Header(2, 1, 2, false), {1, 2, 3, 4, 5, 6}, 6);
  // Goes into the same seed, so this header arrives after a complete read-back.
  Append(two, Header(2, 1, 2, false, 2));
  writer.Add("plain_then_wrong_format", two);
  // A 2x2 frame has four pixels and the run supplies three, so the chunk flagged as last comes one
  // pixel early.
  writer.Add("encoded_short", ReadBack(Header(2, 2, 2, true),
                                       lumet::testing::RleStream(3).Run(3, {9, 9, 9}).bytes(), 64));
}

void Diagnostics(vek::fuzz::SeedWriter& writer) {
  // No length goes in front here, unlike Append: the fuzz target takes its whole input as one
  // answer.
  const auto add = [&](const char* name, const diag_proto::Response& response) {
    const std::string wire = response.SerializeAsString();
    writer.Add(name, vek::fuzz::Seed(wire.begin(), wire.end()));
  };
  // The renderer's response is nested as serialized bytes inside the common one. The status has to
  // be success, since a failed status ends the call before the inner bytes matter.
  const auto renderer = [&](const char* name, const google::protobuf::MessageLite& inner) {
    diag_proto::Response response;
    response.set_status(diag_proto::STATUS_SUCCESS);
    response.set_renderer_specific_message(inner.SerializeAsString());
    add(name, response);
  };
  // The five renderer numbers that a snapshot converts, from Ostel at 1 to brightness at 5.
  for (int type = 1; type <= 5; ++type) {
    diag_proto::Response response;
    response.set_status(diag_proto::STATUS_SUCCESS);
    diag_proto::DiagnosticRenderSession* session = response.mutable_get_session_by_id();
    session->set_id(1);
    session->set_renderer_type(static_cast<diag_proto::RendererType>(type));
    session->set_eligibility(diag_proto::ELIGIBILITY_1);
    session->set_z_order(2);
    // One type gets a box and the others go without, so the corpus has both forms of the optional
    // field.
    if (type == 1) session->mutable_bounding_box()->set_right(100);
    add(("session_type_" + std::to_string(type)).c_str(), response);
  }
  diag_proto::Response selected;
  selected.set_status(diag_proto::STATUS_SUCCESS);
  selected.mutable_selected_sessions()->add_session_ids(1);
  selected.mutable_selected_sessions()->add_session_ids(3);
  add("selected_sessions", selected);
  diag_proto::Response no_session;
  no_session.set_status(diag_proto::STATUS_NO_SESSION);
  add("no_session", no_session);

  diag_proto::ostel::Response cache;
  // The top bit is set, so the hash turns negative as a signed 32-bit value, here -1412567295.
  cache.mutable_get_cache_info()->add_items()->set_path_hash(0xABCDEF01u);
  renderer("ostel_cache_info", cache);
  diag_proto::ostel::Response attribute;
  attribute.mutable_get_attribute()->set_value("12:30");
  renderer("ostel_attribute", attribute);
  diag_proto::removista::Response visibility;
  visibility.set_get_component_visibility(diag_proto::removista::VISIBILITY_2);
  renderer("removista_visibility", visibility);
  diag_proto::testing::Response popped;
  popped.mutable_pop_incoming_message_from_queue()->set_header("h");
  popped.mutable_pop_incoming_message_from_queue()->set_payload("payload");
  renderer("testing_popped", popped);
  diag_proto::testing::Response ambient;
  ambient.set_get_ambient_state(diag_proto::testing::AMBIENT_STATE_INTERACTIVE);
  renderer("testing_ambient", ambient);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 ||
      (std::strcmp(argv[1], "framebuffer") != 0 && std::strcmp(argv[1], "diagnostics") != 0)) {
    std::fprintf(stderr, "usage: %s framebuffer|diagnostics <corpus-dir>\n", argv[0]);
    return 2;
  }
  // The writer gets an argument list of its own, the program name and the directory, without the
  // mode word.
  char* args[] = {argv[0], argv[2]};
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(2, args)) return 2;
  // The mode was checked above, so the else branch can only mean diagnostics.
  if (std::strcmp(argv[1], "framebuffer") == 0) {
    Framebuffer(writer);
  } else {
    Diagnostics(writer);
  }
  return 0;
}
