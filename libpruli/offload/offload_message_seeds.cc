// Writes the seed corpus of pruli_offload_message_fuzz: messages built by the
// engine's own header writer, and the messages its writers to the peer send
// (lists, settings, trove values, time sync, asset requests and answers,
// views, one of them with a widget),
// each for both engine roles, in the fuzz target's input form (u8 engine,
// u8 header length, header, payload).
//
// Regenerate (from a host build):
//   build/host/libpruli/offload/pruli_offload_message_seeds libpruli/offload/fuzz_corpus
// It writes gen-*.bin and leaves the other files (regression inputs) alone.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cache/cache_timed.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "offload/lopower.h"
#include "offload/lopower_messages.h"
#include "offload/offload.h"
#include "offload/offload_host.h"
#include "offload/offload_message.h"
#include "offload/pipe_test.h"
#include "offload/view_operations.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_style.h"
#include "svgml/view_data.h"
#include "text/text.h"
#include "widget/test_widget.h"

namespace {

// One message described by hand in main's table. The header writer makes the header from `type`
// and `id`, the bytes of `specific` are appended behind it, and the size of `payload` is then put
// into its first word. `lopower` only becomes the first byte of the fuzz input, and `pipe_form`
// picks the header version that is set before the header is built.
struct Seed {
  const char* name;
  bool lopower;
  int type;
  int id;
  std::vector<uint8_t> specific;
  std::vector<uint8_t> payload;
  bool pipe_form;
};

// Builds a pipe test payload: two zero bytes, the 16-bit flags at offset 2, each of `words` as
// four bytes, then `data` filler bytes. Five words without data give 4 + 5 * 4 = 24 bytes, and
// Record(kPipeFlagAck, 12) gives 4 + 12 = 16.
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

struct Captured {
  std::vector<uint8_t> header;
  std::vector<uint8_t> payload;
};
// Filled by the send operation that WriterSeeds installs and read by its write_captured. It stands
// at namespace scope because that lambda captures nothing. It only grows by itself, so it has to
// be cleared before each writer whose messages are to be saved.
std::vector<Captured> captured;

// Puts one input together in memory and writes it in a single call, replacing a file of the same
// name. The header length is stored in one byte, so a header may have at most 255 bytes. An empty
// payload is valid and simply ends the input after the header.
bool WriteSeed(const std::string& path, bool lopower, const std::vector<uint8_t>& header,
               const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> input = {static_cast<uint8_t>(lopower ? 1 : 0),
                                static_cast<uint8_t>(header.size())};
  input.insert(input.end(), header.begin(), header.end());
  input.insert(input.end(), payload.begin(), payload.end());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(input.data(), 1, input.size(), f) == input.size();
  // The close comes first in the condition so that it also runs after a short write. Its result
  // counts as well, because buffered bytes may reach the file only then.
  return std::fclose(f) == 0 && ok;
}

// What the writers send, captured through the host's send operation.
int WriterSeeds(gluecontext* ctx, const char* directory) {
  offload_host host{};
  host.send_message = [](void*, gluecontext*, const uint8_t* header, int header_length,
                         const uint8_t* payload, int payload_length) {
    Captured message;
    message.header.assign(header, header + header_length);
    // A message that is only a header arrives with a null payload, and its copy stays empty.
    // Header and payload are copied because the pointers belong to the sender and the files are
    // written after it has returned.
    if (payload != nullptr) message.payload.assign(payload, payload + payload_length);
    captured.push_back(std::move(message));
    // The full length tells the sender that the host took the whole message. A smaller number
    // would count as a failed send, and the writer would return it as an error.
    return header_length + payload_length;
  };
  const offload_host* previous = offload_host_attach(&host);
  // From here to the trove value the engine is given something to send. A writer of the table that
  // returns 0 without sending a message still ends the run with -1.
  const glue_custom_color colors[] = {{0x00112233, "brand"}, {0x00FF0000, "alarm"}};
  glueSetCustomColors(ctx, colors, 2, 0);
  const glue_custom_event events[] = {{224, "tap"}, {225, "hold"}};
  glueSetCustomEvents(ctx, events, 2);
  const glue_locale_text texts[] = {{"hello", "Hallo"}, {"bye", "Tschuess"}};
  glueSetLocaleTexts(ctx, texts, 2);
  glueSetTextBlob(ctx, textblob_create(ctx, 0));
  glueSetGlyphMap(ctx, glyph_map_new(ctx));
  trove* store = create_trove(ctx);
  glueSetTrove(ctx, store);
  trove_value_block block{};
  block.value[0] = 42;
  block.type = kTroveU32;
  set_trove_value(store, "steps", &block, 0, nullptr);
  // A seed name and the call that produces its messages. All entries share one signature, so
  // writers that need more arguments are wrapped in lambdas that supply fixed ones.
  struct Written {
    const char* name;
    int (*write)(gluecontext*);
  };
  // The order is part of the output: message ids come from a counter in the engine, so moving or
  // inserting an entry can change the header bytes of the seeds after it. New entries disturb
  // least at the end.
  const Written writers[] = {
      {"color-list", color_list_push},
      {"event-list", event_list_push},
      {"locale-list", localetext_push},
      {"settings", settings_push},
      {"trove-push", trove_push},
      {"time-sync", time_sync_push},
      {"init-app", [](gluecontext* c) { return init_app_push(c, 0); }},
      {"asset-request",
       [](gluecontext* c) { return lopower_fetch_resource(c, "faces/a.png", 0x80000000u); }},
      {"asset-discard",
       [](gluecontext* c) { return lopower_discard_cache_file(c, "faces/a.png"); }},
      {"file-not-found", [](gluecontext* c) { return send_file_not_found(c, "faces/a.png", 12); }},
      {"asset-keep",
       [](gluecontext* c) {
         // The length 12 counts the terminating zero: the path has 11 characters.
         return send_tivro_message(c, reinterpret_cast<const uint8_t*>("faces/a.png"), 12, 3,
                                   TIVRO_ASSET_KEEP);
       }},
      {"asset-push",
       [](gluecontext* c) {
         return send_tivro_message(c, reinterpret_cast<const uint8_t*>("faces/a.png"), 12, 3,
                                   TIVRO_ASSET_PUSH);
       }},
      {"view-request",
       [](gluecontext* c) {
         // 4 skipped bytes, then the seed view's path.
         static const uint8_t request[] = {0,   0,   0,   0,   'f', 'a', 'c', 'e',
                                           '.', 's', 'v', 'g', 'm', 'l', 0};
         // 15 bytes in all: the 4 skipped ones, 10 characters of path and the terminating zero.
         return send_tivro_message(c, request, sizeof(request), 0, TIVRO_VIEW_REQUEST);
       }},
      {"timed-asset-push",
       [](gluecontext* c) {
         cachefile item{};
         // The hash covers the 11 characters of the name, while the send below passes 12, with the
         // terminating zero. The finish message further down hashes the same 11 characters, so
         // both name the same asset.
         cache_set32(&item, kCacheHashAt, pruli_hash("faces/a.bin", 11));
         cache_set32(&item, kCacheBeginAt, 100);
         cache_set32(&item, kCacheEndAt, 199);
         return send_asset_from_cache(c, "faces/a.bin", 12, &item, 1);
       }},
      {"timed-asset-finish",
       [](gluecontext* c) {
         return send_timed_asset_finish(c, kTimedFlagTextures, pruli_hash("faces/a.bin", 11));
       }},
      {"attribute-push-fill",
       [](gluecontext* c) {
         // The rect of the seed view (ein 6).
         return send_attribute_value(c, 6, parse_standard_attribute_type("fill", 4), "blue");
       }},
      {"attribute-push-undefined",
       [](gluecontext* c) {
         return send_attribute_value(c, 6, parse_standard_attribute_type("fill", 4), nullptr);
       }},
      {"text-blob", text_blob_push_modified_copy},
      {"update-start", update_start_push},
      {"update-ready", update_ready_push},
      {"deoffload-request", offload_utils_send_deoffload_request},
  };
  int written = 0;
  // Writes each captured message twice, once for each role. The two files differ only in their
  // first byte. The index is the position in `captured`, so the first view message becomes
  // gen-view-0-hipower.bin and gen-view-0-lopower.bin. Files written before a failure stay on
  // disk.
  auto write_captured = [&](const char* name) {
    for (size_t i = 0; i < captured.size(); ++i) {
      for (bool lopower : {false, true}) {
        std::string path = std::string(directory) + "/gen-" + name + "-" + std::to_string(i) +
                           (lopower ? "-lopower" : "-hipower") + ".bin";
        if (!WriteSeed(path, lopower, captured[i].header, captured[i].payload)) return false;
        written++;
      }
    }
    return true;
  };
  // A small view: svg > g > rect with an id, a colour and lengths, a path
  // and an animation of the rect.
  glueLockMultithreadingMutex(ctx);
  auto* handles = create_handle_context(ctx);
  glueSetHandleContext(ctx, handles);
  svgml* view = create_svgml(ctx, "face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  if (view == nullptr) return -1;
  // No parser is created for this view, so the reading flag is set by hand before the first
  // element is appended.
  view->state_flags |= SVGML_STATE_READING;
  update_svgml_state(view);
  // Appends an element and gives it the next element number. A failed append returns 0 and uses up
  // no number, so the numbers follow the order of the successful calls. A parent of 0 makes the
  // root.
  auto append = [&](uint32_t parent, uint32_t type) {
    uint32_t handle = append_xml_elem_to_svgml_buffer(view, parent, type);
    if (handle != 0) get_svgelem(view, handle, nullptr)->number = view->next_element_number++;
    return handle;
  };
  auto set = [&](uint32_t element, const char* name, const char* value) {
    uint32_t attribute = create_xml_elem_attribute_handle_from_string(
        view, element, name, static_cast<int>(std::strlen(name)));
    parse_and_set_xml_elem_attribute(view, element, attribute, value,
                                     static_cast<int>(std::strlen(value)));
  };
  uint32_t root = append(0, SVGML_TYPE_SVG);
  set(root, "id", "face");
  // The inner append runs first, so g is numbered before rect. With rect at 6, as the attribute
  // seeds in the table expect, svg is 4, g is 5, animate 7 and path 8. An element added earlier
  // would shift these numbers away from the 6 used there.
  uint32_t rect = append(append(root, SVGML_TYPE_G), SVGML_TYPE_RECT);
  set(rect, "fill", "red");
  set(rect, "x", "10");
  // An attribute reference and stored path data (eins 7 and 8).
  uint32_t animate = append(rect, parse_xml_elem_tag_type("animate", 7));
  set(animate, "attributeName", "opacity");
  set(animate, "to", "0.5");
  set(append(root, SVGML_TYPE_PATH), "d", "M10 10 L20 20 Q 50 60 70 80 Z");
  // A style rule with a declaration named by identifier and one by text
  // (its buffer in its own wire form, then one style entry).
  uint32_t style = append(root, SVGML_TYPE_STYLE);
  parse_and_set_style_selector(view, style, ".hand", 5);
  // Filled by add_style_declaration but not read here. Setting a value names only the rule and not
  // the declaration, so each value is set directly after its declaration is added.
  uint32_t key = 0;
  add_style_declaration(view, style, "fill", 4, &key);
  set_style_declaration_value(view, style, "red", 3);
  add_style_declaration(view, style, "x-private", 9, &key);
  set_style_declaration_value(view, style, "7", 1);
  // A block of view data (VIEW DATA and its buffer).
  alloc_view_data(view, 40);
  // Drops anything sent while the view was being built, so that the files hold only what send_view
  // sends, counted from 0.
  captured.clear();
  if (send_view(view, nullptr) != 0 || !write_captured("view")) return -1;
  // The view goes first, then the temporary handles. The handle context is detached from the
  // engine before it is deleted, so the engine is not left with a pointer to freed memory.
  delete_svgml(view);
  delete_temporary_handles(ctx);
  glueSetHandleContext(ctx, nullptr);
  delete_handle_context(handles);
  glueUnlockMultithreadingMutex(ctx);
  for (const Written& w : writers) {
    captured.clear();
    // A writer has to return 0, send at least one message and have all its files written. The
    // checks run in this order, so nothing is written for a writer that failed.
    if (w.write(ctx) != 0 || captured.empty() || !write_captured(w.name)) return -1;
  }
  // After the writers, so that their seeds keep their message ids.
  glueLockMultithreadingMutex(ctx);
  // The first handle context is already deleted. The variable takes a new one, which the cleanup
  // below detaches and deletes in the same way.
  glueSetHandleContext(ctx, handles = create_handle_context(ctx));
  {
    // A widget element: its type, a changed field, its attributes (one styled)
    // and an animation naming one of them by row.
    widget_testing::UseRegistry(ctx);
    register_widget_definition(ctx, &widget_testing::kTestDial);
    svgml* view = create_svgml(ctx, "face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    if (view == nullptr || create_parser(view) != 0) return -1;
    const char markup[] =
        "<svg id='face'><testdial id='d' type='testdial' testdial.speed='3' testdial.label='dial' "
        "testdial.tint='red'><animate attributeName='testdial.speed' to='9'/></testdial></svg>";
    if (parse_svgml(view, -1, markup) != 0 || parse_svgml_finish(view) != 0) return -1;
    delete_parser(view);
    const uint32_t dial = get_xml_elem_handle(view, find_svgml_elem(view, 0, 0, 8, 0, "d"));
    auto* data =
        static_cast<uint8_t*>(pruliGetWidgetContext(view, dial, &widget_testing::kTestDial));
    if (data == nullptr) return -1;
    // Written straight into the widget's own data, past the attributes. The bytes there are 44 33
    // 22 11. This and the styled mark below have to come before send_view to be part of the seed.
    tivro_put32(data + widget_testing::kDialPhase, 0x11223344u);
    mark_xml_elem_attribute_as_styled(
        view, dial, create_xml_elem_attribute_handle_from_string(view, dial, "testdial.tint", 13));
    captured.clear();
    if (send_view(view, nullptr) != 0 || !write_captured("widget-view")) return -1;
    delete_svgml(view);
  }
  delete_temporary_handles(ctx);
  glueSetHandleContext(ctx, nullptr);
  delete_handle_context(handles);
  glueUnlockMultithreadingMutex(ctx);
  // `host` is a local of this function, so the earlier host has to be attached again before the
  // return.
  offload_host_attach(previous);
  glueSetTrove(ctx, nullptr);
  delete_trove(store);
  // The text blob and the glyph map are reachable here only through the engine, so each is fetched
  // and deleted before its pointer is cleared. The trove has a variable of its own and can be
  // detached first.
  textblob_delete(ctx, glueGetTextBlob(ctx));
  glueSetTextBlob(ctx, nullptr);
  glyph_map_delete(ctx, glueGetGlyphMap(ctx));
  glueSetGlyphMap(ctx, nullptr);
  return written;
}

}  // namespace

// Exits with 2 on wrong usage, 1 on the first failed seed and 0 when all are written. The target
// directory is not created here, so it has to exist.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <offload/fuzz_corpus>\n", argv[0]);
    return 2;
  }
  gluecontext* ctx = glueCreate(nullptr);
  glueInitMultithreadingMutex(ctx);
  offload_create(ctx);
  // Where a specific header states a size, it agrees with the payload: 4 for the four bytes of the
  // cache buffer, 140 for the 140 letters of the attribute push. A changed payload needs its
  // specific header changed too.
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
    // Has to be set before the header is built, since the version belongs to the context and is
    // not an argument of the header writer.
    offload->header_version = seed.pipe_form ? TIVRO_PIPE_VERSION : TIVRO_OFFLOAD_VERSION;
    uint8_t header[kTivroHeaderBufferSize] = {};
    int length = build_tivro_message_header(ctx, header, sizeof(header), seed.type, seed.id);
    if (length < 0) return 1;
    for (uint8_t byte : seed.specific) header[length++] = byte;
    // The header writer leaves the length word at zero. A receiver compares this word with the
    // payload it is given, so it is filled in here, as no send function runs for these seeds.
    tivro_put32(header, static_cast<uint32_t>(seed.payload.size()));
    // The length includes the specific header. The cache buffer seed, for example, is 1, 24, then
    // 20 + 4 header bytes and 4 payload bytes: 30 bytes in all.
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
  // The last entry of the table left the pipe version in the context. Without this reset the
  // messages of WriterSeeds would be built with it too.
  offload->header_version = TIVRO_OFFLOAD_VERSION;
  int from_writers = WriterSeeds(ctx, argv[1]);
  if (from_writers < 0) return 1;
  written += from_writers;
  offload_delete(ctx);
  glueDelete(ctx);
  std::printf("wrote %d seeds under %s\n", written, argv[1]);
  return 0;
}
