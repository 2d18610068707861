// View transfer: a view written by one engine and rebuilt by the other, and
// the receiver's checks of what the peer sends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "event/event_context.h"
#include "event/event_timers.h"
#include "gl/gfx_path.h"
#include "offload/carrier/view_dump.h"
#include "offload/lopower_fsm.h"
#include "offload/lopower_messages.h"
#include "offload/offload_fsm.h"
#include "offload/testing/offload_test_host.h"
#include "offload/view_operations.h"
#include "pathroot/pathroot.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_expressions.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_style.h"
#include "svgml/svgml_style_cache.h"
#include "svgml/view_data.h"
#include "widget/test_widget.h"
#include "widget/widget.h"

namespace {

using pruli::offload_testing::OffloadTestHost;
using pruli::offload_testing::SentMessage;

using widget_testing::IgnoreEvent;
using widget_testing::kDialCount;
using widget_testing::kDialLocal;
using widget_testing::kDialPhase;
using widget_testing::kTestDial;

// Follows `next` to the end of the engine's view list and gives null for an engine without views.
// When SetUp calls it, each engine holds just the view NewEngine made.
svgml* LastView(gluecontext* ctx) {
  auto* view = static_cast<svgml*>(glueGetSVGML(ctx));
  while (view != nullptr && view->next != nullptr) view = view->next;
  return view;
}

using pruli::offload_carrier::DescribeView;

// Two engines share one host: the tests build a document in `source` on hipower, send it, and hand
// the recorded messages to lopower, which rebuilds it in `target`. Both engines record into the
// same host.sent, with no mark of which one sent a message, so tests clear it or tell messages
// apart by type. Other tests skip the sender and write wire bytes themselves with Record, Entry
// and ViewOp. Both engine locks are held from SetUp to TearDown, so a test that runs timers must
// release them meanwhile.
class ViewTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hipower = host.NewEngine();
    // The argument gives this engine the low-power role, so the two contexts take opposite sides
    // of the offload.
    lopower = host.NewEngine(true);
    // The peer's app was started on the low-power engine: its view arrives.
    offload_fsm_set_state(offload_get_context(lopower), LOPOWER_STATE_RECEIVING_VIEW);
    // Element access happens under the engine lock, as in the engine's
    // natives and the receive entry.
    glueLockMultithreadingMutex(hipower);
    glueLockMultithreadingMutex(lopower);
    source = LastView(hipower);
    target = LastView(lopower);
    // Most tests append elements without a parser, so the reading flag is set by hand. They call
    // update_svgml_state again once their elements are in place.
    source->state_flags |= SVGML_STATE_READING;
    update_svgml_state(source);
  }
  void TearDown() override {
    // The locks go in the reverse order of SetUp, and before the host member's destructor takes
    // the engines down.
    glueUnlockMultithreadingMutex(lopower);
    glueUnlockMultithreadingMutex(hipower);
  }
  // Adds an element under `parent` (0 for the top level) and gives it the view's next element
  // number, which is the ein it travels under. In these tests the root gets 4 and the element
  // after it 5, numbers that some tests use directly.
  uint32_t Append(uint32_t parent, uint32_t type) {
    uint32_t handle = append_xml_elem_to_svgml_buffer(source, parent, type);
    EXPECT_NE(handle, 0u);
    get_svgelem(source, handle, nullptr)->number = source->next_element_number++;
    return handle;
  }
  // Turns the name into an attribute handle and parses the value as markup text would be. A failed
  // ASSERT here leaves just this helper; the calling test goes on with a recorded failure.
  void Set(uint32_t element, const char* name, const char* value) {
    uint32_t attribute = create_xml_elem_attribute_handle_from_string(
        source, element, name, static_cast<int>(std::strlen(name)));
    ASSERT_NE(attribute, 0u) << name;
    ASSERT_EQ(parse_and_set_xml_elem_attribute(source, element, attribute, value,
                                               static_cast<int>(std::strlen(value))),
              0)
        << name;
  }
  // Hands a recorded message to the receiver with session 0 in place of the sending engine's
  // session. The change is made on a copy, so the same message can be forwarded again. The result
  // is that of the delivery: 1 when the receiver keeps the payload buffer.
  int Forward(const SentMessage& m) {
    std::vector<uint8_t> header = m.header;
    tivro_put32(header.data() + kTivroSessionAt, 0);
    return host.Deliver(lopower, header, m.payload);
  }
  // A message to the receiver with this specific header and payload.
  int Deliver(int type, std::vector<uint8_t> specific, std::vector<uint8_t> payload = {}) {
    // The header is built with the fixed message id 5 and room for the specific bytes, which are
    // then copied in behind the common part.
    auto header = host.Header(lopower, type, 5, static_cast<int>(specific.size()));
    std::memcpy(header.data() + kTivroHeaderSize, specific.data(), specific.size());
    // The first header word is the payload length. It is written before the payload is moved away,
    // so header and payload agree unless a test makes them differ on purpose.
    tivro_put32(header.data(), static_cast<uint32_t>(payload.size()));
    return host.Deliver(lopower, header, std::move(payload));
  }
  // Sends one VIEW OPERATION with its 4 specific bytes: the payload length as u16, the operation,
  // and 0. A modify with one bare 16-byte record gives 10 00 02 00. The length is cut to 16 bits,
  // so payloads must stay below 65536 bytes.
  int ViewOp(int operation, std::vector<uint8_t> payload = {}) {
    std::vector<uint8_t> specific(4, 0);
    tivro_put16(specific.data(), static_cast<uint16_t>(payload.size()));
    specific[2] = static_cast<uint8_t>(operation);
    return Deliver(TIVRO_VIEW_OPERATION, specific, std::move(payload));
  }
  // Appends one 16-byte element record. `count` must be the number of Entry calls that follow for
  // this element, since the receiver walks the buffer by it. The widget minor version stays 0.
  static void Record(std::vector<uint8_t>& out, uint32_t ein, uint32_t owner, uint32_t type,
                     int count, int operation, uint16_t widget_major = 0) {
    uint8_t record[kElementRecordSize] = {};
    tivro_put32(record, ein);
    tivro_put32(record + 4, owner);
    tivro_put16(record + 8, widget_major);
    record[12] = static_cast<uint8_t>(elem_type_to_identifier(type));
    record[13] = static_cast<uint8_t>(count);
    record[14] = static_cast<uint8_t>(operation);
    out.insert(out.end(), record, record + sizeof(record));
  }
  // Appends an attribute entry: the word, then the value. Kind 4, identifier 3 and a 4-byte value
  // give the word 0x04030004. `stated` replaces the true length in the word, for entries that
  // claim more than they carry; its default 0xFFFFFFFF means the true length. Lengths above 255 do
  // not fit the word's top byte.
  static void Entry(std::vector<uint8_t>& out, uint32_t kind, uint32_t identifier,
                    std::vector<uint8_t> value, uint32_t stated = 0xFFFFFFFF) {
    uint32_t length = stated != 0xFFFFFFFF ? stated : static_cast<uint32_t>(value.size());
    uint8_t word[4];
    tivro_put32(word, kind | (identifier << 16) | (length << 24));
    out.insert(out.end(), word, word + 4);
    out.insert(out.end(), value.begin(), value.end());
  }
  // Goes from name to attribute type to the one-byte wire identifier, so the tests need not fix
  // identifier numbers.
  static uint32_t Identifier(const char* name) {
    return attr_to_attribute_identifier(
        parse_standard_attribute_type(name, static_cast<int>(std::strlen(name))));
  }
  // Counts the lines DescribeView gives, which are attribute lines as well as element lines. The
  // tests compare it with 0 alone, where the difference does not matter.
  int Elements(svgml* view) { return static_cast<int>(DescribeView(view).size()); }

  // The host owns both engines, and the engines own their views, so the four pointers below are
  // borrowed and end with it.
  OffloadTestHost host;
  gluecontext* hipower = nullptr;
  gluecontext* lopower = nullptr;
  svgml* source = nullptr;
  svgml* target = nullptr;
};

TEST_F(ViewTransferTest, ViewIsRebuiltWithTheSameElementsAndAttributeValues) {
  uint32_t root = Append(0, SVGML_TYPE_SVG);
  Set(root, "id", "face");
  uint32_t group = Append(root, SVGML_TYPE_G);
  Set(group, "opacity", "0.5");
  uint32_t rect = Append(group, SVGML_TYPE_RECT);
  Set(rect, "x", "10");
  Set(rect, "width", "120");
  Set(rect, "fill", "red");
  Set(rect, "id", "hand");
  uint32_t text = Append(root, SVGML_TYPE_RECT);
  Set(text, "y", "7");
  update_svgml_state(source);
  const std::vector<std::string> expected = DescribeView(source);
  // Four elements and their attributes make more than 6 lines; the bound keeps a nearly empty
  // description from letting the final comparison pass.
  ASSERT_GE(expected.size(), 6u);

  ASSERT_EQ(send_view(source, nullptr), 0);
  ASSERT_FALSE(host.sent.empty());
  EXPECT_EQ(host.sent.front().type(), TIVRO_VIEW_OPERATION);
  EXPECT_EQ(host.sent.back().type(), TIVRO_VIEW_OPERATION);
  // The operation is the third specific byte, after the u16 payload length.
  EXPECT_EQ(host.sent.back().header[kTivroHeaderSize + 2], kViewOpEndModify);
  auto* handles = static_cast<svgml_handle_context*>(glueGetHandleContext(lopower));
  // The count is taken before the first message is forwarded, so the check after the loop sees
  // what the rebuild itself left behind.
  const auto handles_before = handles->used;
  for (const SentMessage& m : host.sent) EXPECT_EQ(Forward(m), 0) << m.type();
  // The rebuild keeps no element handles of its own.
  EXPECT_EQ(handles->used, handles_before);
  EXPECT_EQ(DescribeView(target), expected);
  EXPECT_NE(target->state_flags & SVGML_STATE_VISIBLE, 0u);
  EXPECT_STREQ(target->record->path, source->record->path);
}

// A view sent again (the peer offloads anew) replaces the receiver's
// document: the timers its elements had asked for go with them, so none
// fires later for an element the new document does not hold.
TEST_F(ViewTransferTest, AViewSentAgainReleasesTheTimersOfTheElementsItReplaces) {
  uint32_t root = Append(0, SVGML_TYPE_SVG);
  uint32_t hand = Append(root, SVGML_TYPE_RECT);
  Set(hand, "width", "12");
  update_svgml_state(source);
  // A handle belongs to one engine, so the element is remembered by its ein, the name both sides
  // share.
  const uint32_t ein = get_svgelem(source, hand, nullptr)->number;
  ASSERT_EQ(send_view(source, nullptr), 0);
  for (const SentMessage& m : host.sent) ASSERT_EQ(Forward(m), 0) << m.type();

  // The rebuilt hand asks for a timer every second, as a clock widget does.
  const uint32_t offset = find_elem_by_ein(target, ein);
  ASSERT_NE(offset, SVGML_NO_OFFSET);
  // The timer call takes a handle, while the search by ein gives an offset.
  const uint32_t element = get_xml_elem_handle(target, offset);
  ASSERT_EQ(set_event_timer_2(target, element, static_cast<uint32_t>(kTimerEverySecond), 0xFFFFFFFF,
                              7, kTimerSourceWidget),
            0);
  auto* events = static_cast<event_context*>(glueGetEventContext(lopower));
  // A used timer must exist at this point, or the empty list expected at the end would prove
  // nothing.
  ASSERT_NE(events->used_timers, kEventListEnd);

  // Without this, the messages of the first transfer would be forwarded a second time along with
  // the new ones.
  host.sent.clear();
  ASSERT_EQ(send_view(source, nullptr), 0);
  for (const SentMessage& m : host.sent) ASSERT_EQ(Forward(m), 0) << m.type();
  EXPECT_EQ(events->used_timers, kEventListEnd);
  // The new document again holds an element with this ein. The timer list is therefore empty
  // because the replaced element's timers were released, not because the number is gone.
  EXPECT_NE(find_elem_by_ein(target, ein), SVGML_NO_OFFSET);
}

// Path data travel in their stored form and an attribute reference as the
// identifier of the owner's attribute: the rebuilt elements print the same.
TEST_F(ViewTransferTest, PathDataAndAttributeReferencesAreRebuilt) {
  uint32_t root = Append(0, SVGML_TYPE_SVG);
  uint32_t path = Append(root, SVGML_TYPE_PATH);
  Set(path, "d", "M10 10 L20 20 L 40.5 12 Q 50 60 70 80 Z");
  Set(path, "fill", "blue");
  std::string long_path = "M0 0";
  // Adds 39 segments, " L3 1", " L6 2" and so on, so that the stored path is longer than the 255
  // bytes an entry can hold.
  for (int i = 1; i < 40; ++i) long_path += " L" + std::to_string(i * 3) + " " + std::to_string(i);
  uint32_t long_one = Append(root, SVGML_TYPE_PATH);
  Set(long_one, "d", long_path.c_str());
  uint32_t rect = Append(root, SVGML_TYPE_RECT);
  Set(rect, "opacity", "1");
  // The animation is a child of the rect, so its attributeName refers to an attribute of the rect.
  uint32_t animate = Append(rect, parse_xml_elem_tag_type("animate", 7));
  Set(animate, "attributeName", "opacity");
  Set(animate, "to", "0.5");
  // Started by a click, not at the load: the rebuilt rect keeps its value.
  Set(animate, "begin", "click");
  update_svgml_state(source);
  const std::vector<std::string> expected = DescribeView(source);
  // Both kinds of line must be present in the expected text; otherwise equal descriptions would
  // say nothing about paths or references.
  bool printed_path = false, printed_reference = false;
  for (const std::string& line : expected) {
    printed_path |= line.find("L20 20") != std::string::npos;
    printed_reference |= line.find("attributeName") != std::string::npos;
  }
  EXPECT_TRUE(printed_path);
  EXPECT_TRUE(printed_reference);

  ASSERT_EQ(send_view(source, nullptr), 0);
  bool alone = false;
  // One SET ATTRIBUTE among the messages is enough: the short path fits an entry and travels in
  // the modify buffer.
  for (const SentMessage& m : host.sent) alone |= m.type() == TIVRO_SET_ATTRIBUTE;
  EXPECT_TRUE(alone) << "the long path goes as SET ATTRIBUTE";
  // The log is cleared after the send, so that what is inspected below comes from the receiver's
  // rebuild.
  host.engine_host().log().Clear();
  for (const SentMessage& m : host.sent) EXPECT_EQ(Forward(m), 0) << m.type();
  EXPECT_EQ(DescribeView(target), expected);
  // Nothing but the low-power machine's steps is logged.
  for (const auto& e : host.engine_host().log().Entries()) {
    // rfind with position 0 matches at the start alone, so this asks whether the tag begins with
    // "TivroFsm".
    if (e.tag.rfind("TivroFsm", 0) != 0) ADD_FAILURE() << e.text;
  }
  // The complete view with nothing to fetch is ready to render at once.
  EXPECT_EQ(offload_get_state_callback(lopower), LOPOWER_STATE_READY_TO_RENDER);
}

TEST_F(ViewTransferTest, MalformedPathDataAndReferencesResetTheView) {
  struct Case {
    const char* what;
    uint32_t type;
    const char* attribute;
    std::vector<uint8_t> value;
    const char* log;
  };
  // The length of 24 returns in the expected log line of the first case.
  std::vector<uint8_t> garbage(24, 0x5A);
  GLPathSize size;
  ASSERT_EQ(gfxGetPathSize(glueGetMath(hipower), "M0 0 L10 10 L20 0 Z", &size), 0);
  // The path is measured first and then written into a buffer of exactly that total.
  std::vector<uint8_t> cut(size.total);
  ASSERT_EQ(
      gfxSerializePath(glueGetMath(hipower), "M0 0 L10 10 L20 0 Z", cut.data(), size, nullptr), 0);
  // The loss of the last 4 bytes leaves a path whose beginning is valid and whose sizes no longer
  // match the data.
  cut.resize(cut.size() - 4);
  // The cases keep a bare pointer into this string, so it must outlive them.
  const std::string cut_log = "Invalid path data with length " + std::to_string(cut.size());
  const uint32_t kAnimate = parse_xml_elem_tag_type("animate", 7);
  // An attribute reference is two bytes: the first is 1 for a widget attribute and 0 for a
  // standard one, the second the identifier. So {1, 3} asks for widget row 3 on a plain rect, and
  // {0, 0xFF} for the standard identifier 255.
  const Case cases[] = {
      {"path data that is no stored path", SVGML_TYPE_PATH, "d", garbage,
       "Invalid path data with length 24"},
      {"a stored path cut short", SVGML_TYPE_PATH, "d", cut, cut_log.c_str()},
      {"reference to a widget attribute",
       kAnimate,
       "attributeName",
       {1, 3},
       "Widget identifier 3 not supported"},
      {"reference to an unknown identifier",
       kAnimate,
       "attributeName",
       {0, 0xFF},
       "Attribute identifier 255 not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> payload;
    // The rect with ein 4 is well formed and becomes the owner of the bad element. The final count
    // of 0 thus shows that a bad entry also removes what was accepted before it.
    Record(payload, 4, 0, SVGML_TYPE_RECT, 0, kElementOpAppend);
    Record(payload, 5, 4, c.type, 1, kElementOpAppend);
    Entry(payload, kAttrKindStandard, Identifier(c.attribute), c.value);
    host.engine_host().log().Clear();
    // A fresh start is needed for every case, because the failure before it has reset the view.
    ASSERT_EQ(ViewOp(kViewOpStartModify), 0);
    // The delivery answers 0 for a refused buffer too; the refusal shows in the log and in the
    // emptied view.
    EXPECT_EQ(ViewOp(kViewOpModify, payload), 0);
    EXPECT_TRUE(host.Logged(c.log));
    EXPECT_EQ(Elements(target), 0);
  }
}

// The view's data buffers travel in their wire form (header field by
// field) and the peer's heap gives the same blocks under the same handles.
TEST_F(ViewTransferTest, ViewDataBuffersAreRebuiltUnderTheSameHandles) {
  uint32_t root = Append(0, SVGML_TYPE_SVG);
  Set(root, "id", "face");
  const datahandle small = alloc_view_data(source, 100);
  // 9000 bytes do not go into the buffer of the small block, so the heap grows a second buffer.
  // That is what makes two VIEW DATA BUFFER messages below.
  const datahandle large = alloc_view_data(source, 9000);
  ASSERT_NE(small, 0u);
  ASSERT_NE(large, 0u);
  // Fills a block over the size the heap reports and returns a copy for the comparison. The bytes
  // count up from the seed and wrap at 256. With seeds 3 and 7 the two blocks differ from their
  // first byte, so exchanged handles would be noticed.
  auto fill = [&](datahandle h, uint8_t seed) {
    uint32_t size = 0;
    auto* bytes = static_cast<uint8_t*>(get_view_data_pointer(source, h, &size));
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i);
    return std::vector<uint8_t>(bytes, bytes + size);
  };
  const std::vector<uint8_t> small_bytes = fill(small, 3), large_bytes = fill(large, 7);
  update_svgml_state(source);
  ASSERT_EQ(send_view(source, nullptr), 0);
  int buffers = 0;
  for (const SentMessage& m : host.sent) buffers += m.type() == TIVRO_VIEW_DATA_BUFFER ? 1 : 0;
  EXPECT_EQ(buffers, 2);
  for (const SentMessage& m : host.sent) EXPECT_EQ(Forward(m), 0) << m.type();
  EXPECT_TRUE(host.Logged("View data buffers received for"));
  // Reads a block from the receiver under the sender's handle. An unknown handle gives an empty
  // vector, which fails the comparison without a null pointer being read.
  auto bytes_of = [&](datahandle h) {
    uint32_t size = 0;
    auto* bytes = static_cast<uint8_t*>(get_view_data_pointer(target, h, &size));
    return bytes == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(bytes, bytes + size);
  };
  EXPECT_EQ(bytes_of(small), small_bytes);
  EXPECT_EQ(bytes_of(large), large_bytes);
  EXPECT_EQ(check_view_data_validity(target, 0), 0);
}

TEST_F(ViewTransferTest, MalformedViewDataIsRefused) {
  Append(0, SVGML_TYPE_SVG);
  // One small block is enough for a transfer with one announcement and one buffer, the two
  // messages the cases alter.
  ASSERT_NE(alloc_view_data(source, 64), 0u);
  ASSERT_EQ(send_view(source, nullptr), 0);
  const SentMessage* data = nullptr;
  const SentMessage* buffer = nullptr;
  for (const SentMessage& m : host.sent) {
    // VIEW DATA announces the byte total and the number of buffers; VIEW DATA BUFFER carries the
    // bytes.
    if (m.type() == TIVRO_VIEW_DATA) data = &m;
    if (m.type() == TIVRO_VIEW_DATA_BUFFER) buffer = &m;
  }
  ASSERT_NE(data, nullptr);
  ASSERT_NE(buffer, nullptr);
  struct Case {
    const char* what;
    size_t at;  // byte of the buffer's payload changed
    uint8_t value;
    bool shorter;
    const char* log;
    bool larger = false;  // the buffer holds more than VIEW DATA announced
  };
  // For the last two cases `at` and `value` ask for no real damage: `shorter` skips the change,
  // and `larger` writes 0 into the first wire word, which is 0 already. What is wrong there comes
  // from the cut and from the altered announcement.
  const Case cases[] = {
      {"own size word unlike the announced one", kViewDataWireSizeAt, 0x99, false, "Error 22"},
      {"entry table misplaced", kViewDataWireTableAt, 0x77, false, "View data push failed for"},
      {"payload shorter than its size", 0, 0, true,
       "Header data does not fit into one Tivro message"},
      {"more bytes than announced", 0, 0, false, "View data push failed for", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.engine_host().log().Clear();
    ASSERT_EQ(ViewOp(kViewOpStartModify), 0);
    // The cases work on copies, so the damage of one does not reach the next.
    SentMessage announce = *data, bad = *buffer;
    if (c.shorter) {
      bad.payload.resize(bad.payload.size() - 1);
      // The header's length follows the cut, so the message itself is consistent and the buffer's
      // own size word is what no longer agrees.
      tivro_put32(bad.header.data(), static_cast<uint32_t>(bad.payload.size()));
    } else {
      bad.payload[c.at] = c.value;
    }
    if (c.larger) {
      // Two buffers of 40 bytes in all: the first already holds more.
      tivro_put32(announce.header.data() + kTivroHeaderSize + 4, 40);
      // In the specific part of VIEW DATA the byte total lies at 4 and the buffer count at 8.
      tivro_put32(announce.header.data() + kTivroHeaderSize + 8, 2);
    }
    EXPECT_EQ(Forward(announce), 0);
    // The delivery answers 0 for a refused buffer as well, so the log line and the missing heap
    // are the evidence.
    EXPECT_EQ(Forward(bad), 0);
    EXPECT_TRUE(host.Logged(c.log));
    // The receiver must hold no heap at all after a refusal, not one filled in part.
    EXPECT_EQ(target->record->data_heap, nullptr);
  }
}

// VIEW REQUEST names a view by its path after 4 skipped bytes: that view
// goes to the peer; a path without its NUL inside the size sends nothing.
TEST_F(ViewTransferTest, ViewRequestSendsTheNamedView) {
  uint32_t root = Append(0, SVGML_TYPE_SVG);
  Set(root, "id", "face");
  update_svgml_state(source);
  const std::string path = source->record->path;
  ASSERT_FALSE(path.empty());
  // Calls the handler directly with a hand-made record and, as its 4 specific bytes, the payload
  // length. host.sent is emptied first, so the checks after each request see just the messages of
  // that request.
  auto request = [&](std::vector<uint8_t> payload) {
    tivro_message_record record{0, 0, 4, TIVRO_VIEW_REQUEST, 0};
    uint8_t msh[4];
    tivro_put32(msh, static_cast<uint32_t>(payload.size()));
    host.sent.clear();
    return view_request_callback(hipower, &record, msh, 4, payload.data(),
                                 static_cast<int>(payload.size()));
  };
  // The first 4 bytes are skipped by the handler, so their value of 0 plays no part in finding the
  // view.
  std::vector<uint8_t> named(4, 0);
  named.insert(named.end(), path.begin(), path.end());
  named.push_back(0);
  EXPECT_EQ(request(named), 0);
  ASSERT_FALSE(host.sent.empty());
  EXPECT_EQ(host.sent.front().type(), TIVRO_VIEW_OPERATION);
  EXPECT_EQ(host.sent.front().header[kTivroHeaderSize + 2], kViewOpStartModify);
  bool ended = false;
  for (const SentMessage& m : host.sent) {
    ended |= m.type() == TIVRO_VIEW_OPERATION && m.header[kTivroHeaderSize + 2] == kViewOpEndModify;
  }
  EXPECT_TRUE(ended);

  std::vector<uint8_t> unterminated = named;
  // Without the NUL the path runs up to the end of the payload, and the handler must not read on
  // to look for its end.
  unterminated.pop_back();
  EXPECT_EQ(request(unterminated), 0);
  EXPECT_TRUE(host.sent.empty());
  EXPECT_TRUE(host.Logged("Header data does not fit into one Tivro message"));
  // This request is well formed and ends in NUL, so it sends nothing for one reason alone: no view
  // has that path.
  std::vector<uint8_t> unknown(4, 0);
  for (char c : std::string("nothing.svgml")) unknown.push_back(static_cast<uint8_t>(c));
  unknown.push_back(0);
  EXPECT_EQ(request(unknown), 0);
  EXPECT_TRUE(host.sent.empty());
}

// A style travels with its selector, string area and declarations; the
// declarations name their attributes by identifier.
TEST_F(ViewTransferTest, StyleRulesAreRebuiltWithTheirDeclarations) {
  uint32_t root = Append(0, SVGML_TYPE_SVG);
  uint32_t style = Append(root, SVGML_TYPE_STYLE);
  const std::string selector = ".hand";
  ASSERT_EQ(parse_and_set_style_selector(source, style, selector.c_str(),
                                         static_cast<int>(selector.size())),
            0);
  struct Declaration {
    const char* name;
    const char* value;
  };
  const Declaration declarations[] = {{"fill", "red"}, {"opacity", "0.25"}, {"x-private", "7"}};
  // The value call names no declaration, so each value is set right after its own declaration is
  // added.
  for (const Declaration& d : declarations) {
    uint32_t key = 0;
    ASSERT_EQ(
        add_style_declaration(source, style, d.name, static_cast<int>(std::strlen(d.name)), &key),
        0)
        << d.name;
    ASSERT_EQ(
        set_style_declaration_value(source, style, d.value, static_cast<int>(std::strlen(d.value))),
        0)
        << d.name;
  }
  uint32_t rect = Append(root, SVGML_TYPE_RECT);
  Set(rect, "class", "hand");
  update_svgml_state(source);
  // Lists the style elements of a view as text, so that source and target can be compared: one
  // line with the raw selector and string area, then a line of name, datatype and value for each
  // declaration. It reads the element records themselves, because the stored form is what must
  // survive.
  auto describe = [](svgml* view) {
    std::vector<std::string> lines;
    for (uint32_t offset = view->first_offset; offset < view->end_offset;) {
      svgelement* element = get_svgml_elem_pointer(view, offset);
      // An element of size 0 would keep the offset where it is, so the walk ends there.
      if (element == nullptr || element->own_size == 0) break;
      if ((element->type & SVGML_ELEM_TYPE_MASK) == SVGML_TYPE_STYLE) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(element);
        // The two stored lengths together give the size of the text behind them. The line is built
        // from pointer and length because the string area may hold NUL bytes.
        const int text = tivro_get16(bytes + kStyleSelectorLengthOffset) +
                         tivro_get16(bytes + kStyleStringLengthOffset);
        lines.emplace_back(reinterpret_cast<const char*>(bytes) + kStyleBufferOffset,
                           static_cast<size_t>(text));
        for (int i = 0; i < get_style_declaration_count(element); ++i) {
          const char* name = nullptr;
          const void* value = nullptr;
          uint32_t datatype = 0;
          EXPECT_EQ(get_style_attribute_info(element, i, &name, &datatype, &value), 0);
          std::string line = std::string(name) + " " + std::to_string(datatype) + " ";
          // The datatype decides how the value is read: as a NUL-terminated text or as one 32-bit
          // word.
          if (datatype == SVGML_STYLE_STRING_DATATYPE) {
            line += static_cast<const char*>(value);
          } else {
            line += std::to_string(*static_cast<const uint32_t*>(value));
          }
          lines.push_back(line);
        }
      }
      offset += element->own_size;
    }
    return lines;
  };
  const std::vector<std::string> expected = describe(source);
  // One line for the selector and string area and one for each of the 3 declarations.
  ASSERT_EQ(expected.size(), 4u);
  ASSERT_EQ(send_view(source, nullptr), 0);
  for (const SentMessage& m : host.sent) EXPECT_EQ(Forward(m), 0) << m.type();
  EXPECT_EQ(describe(target), expected);
  EXPECT_EQ(DescribeView(target), DescribeView(source));
  EXPECT_NE(target->state_flags & SVGML_STATE_VISIBLE, 0u);
  // The rule is found by its class in the receiver's style cache.
  svgml_style_cache_iterator found{};
  // The class is looked up without the dot of its selector, hence the length 4.
  EXPECT_EQ(style_cache_get_by_class(target, &found, "hand", 4), 0);
  EXPECT_NE(found.node, nullptr);
}

// Malformed style entries reset the view.
TEST_F(ViewTransferTest, MalformedStyleEntriesResetTheView) {
  struct Case {
    const char* name;
    uint32_t kind;
    uint32_t identifier;
    std::vector<uint8_t> value;
  };
  // A style buffer must be exactly 5 bytes of header, the selector, the string area and 8 bytes
  // per declaration. The first case states selector 4 and one declaration, so 5 + 4 + 8 = 17
  // bytes, and brings 7. The second needs 5 + 1 = 6 and also brings 7. The third has the right
  // size for its counts, but a selector length of 1 is odd. The last two come without any buffer
  // entry before them.
  const Case cases[] = {
      {"buffer shorter than its counts", kAttrKindField, 22, {4, 0, 0, 0, 1, 'a', 'b'}},
      {"buffer longer than its counts", kAttrKindField, 22, {0, 0, 1, 0, 0, 'a', 'b'}},
      {"odd selector length", kAttrKindField, 22, {1, 0, 0, 0, 0, 'a'}},
      {"buffer without its header", kAttrKindField, 22, {0, 0}},
      {"declaration count alone", kAttrKindField, 20, {3}},
      {"declaration past the count", kAttrKindStyle, 0, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ViewOp(kViewOpStartModify), 0);
    std::vector<uint8_t> payload;
    // The svg root is valid, so the final count of 0 shows that the whole view goes, not just the
    // style.
    Record(payload, 4, 0, SVGML_TYPE_SVG, 0, kElementOpAppend);
    Record(payload, 5, 4, SVGML_TYPE_STYLE, 1, kElementOpAppend);
    Entry(payload, c.kind, c.identifier, c.value);
    EXPECT_EQ(ViewOp(kViewOpModify, payload), 0);
    EXPECT_EQ(Elements(target), 0);
  }
}

// A host-side change of an offloaded view reaches the peer as ATTRIBUTE
// PUSH; the text "undefined" makes the attribute undefined.
TEST_F(ViewTransferTest, DirectAttributeUpdatesReachThePeersElement) {
  uint32_t root = Append(0, SVGML_TYPE_SVG);
  uint32_t rect = Append(root, SVGML_TYPE_RECT);
  Set(rect, "fill", "red");
  update_svgml_state(source);
  ASSERT_EQ(send_view(source, nullptr), 0);
  for (const SentMessage& m : host.sent) ASSERT_EQ(Forward(m), 0);
  // The handle is made on the source's element; the update call takes the sender's element and
  // attribute handles.
  const uint32_t fill = create_xml_elem_attribute_handle_from_string(source, rect, "fill", 4);
  // Reads the fill of the peer's element 5, the rect, since the root took 4. The target makes a
  // handle of its own from the low 13 bits of the source's handle. An undefined attribute is
  // returned as the text "undefined", so the loop can compare both of its values in the same way.
  auto peer_fill = [&]() {
    uint32_t element = get_xml_elem_handle(target, find_elem_by_ein(target, 5));
    uint32_t handle = create_xml_elem_attribute_handle(target, element, fill & 0x1FFF);
    if (is_xml_elem_attribute_undefined(target, element, handle)) return std::string("undefined");
    char text[64] = {};
    get_xml_elem_attribute_as_string(target, element, handle, text, sizeof(text));
    return std::string(text);
  };
  EXPECT_EQ(peer_fill(), "red");
  for (const char* value : {"blue", "undefined"}) {
    // Cleared for each value, so exactly one message must come from each update.
    host.sent.clear();
    ASSERT_EQ(handle_direct_attribute_update(source, rect, fill, value), 0);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].type(), TIVRO_ATTRIBUTE_PUSH);
    // The payload has one fixed record size, for a colour and for the undefined mark alike.
    EXPECT_EQ(host.sent[0].payload.size(), static_cast<size_t>(kAttributeRecordSize));
    EXPECT_EQ(Forward(host.sent[0]), 0);
    EXPECT_EQ(peer_fill(), value);
  }
}

// Drives the writer without a view, to test the limit of 255 bytes from both sides. The buffer
// belongs to the test and must live as long as the writer uses it.
TEST_F(ViewTransferTest, AttributesUpTo255BytesStayInTheBufferLongerOnesGoAlone) {
  uint8_t buffer[kViewModifyBufferSize];
  view_op_writer w;
  view_op_writer_init(&w, hipower, nullptr, buffer);
  ASSERT_EQ(view_op_start_element(&w, 4, 0, 1), 0);
  std::vector<uint8_t> value(256, 'v');
  ASSERT_EQ(add_attribute_to_view_op(&w, 3, kAttrKindStandard, value.data(), 255), 0);
  EXPECT_TRUE(host.sent.empty());
  // The record, the entry word and the value: 16 + 4 + 255 = 275 bytes, still waiting in the
  // buffer.
  EXPECT_EQ(w.offset, kElementRecordSize + 4 + 255);
  // One byte more no longer fits the length byte of an entry. The buffer goes out first, so the
  // peer already has the element when its long value arrives.
  ASSERT_EQ(add_attribute_to_view_op(&w, 3, kAttrKindStandard, value.data(), 256), 0);
  // The buffer so far, then the long value alone.
  ASSERT_EQ(host.sent.size(), 2u);
  EXPECT_EQ(host.sent[0].type(), TIVRO_VIEW_OPERATION);
  EXPECT_EQ(host.sent[0].payload.size(), static_cast<size_t>(kElementRecordSize + 4 + 255));
  EXPECT_EQ(host.sent[1].type(), TIVRO_SET_ATTRIBUTE);
  EXPECT_EQ(host.sent[1].payload.size(), 256u);
  // What follows continues the same element; a bare continuation is not sent.
  ASSERT_EQ(view_op_finish_buffer(&w), 0);
  EXPECT_EQ(host.sent.size(), 2u);
}

TEST_F(ViewTransferTest, AnElementOverflowingABufferContinuesAfterAContinuationRecord) {
  uint8_t buffer[kViewModifyBufferSize];
  view_op_writer w;
  view_op_writer_init(&w, hipower, nullptr, buffer);
  ASSERT_EQ(view_op_start_element(&w, 9, 4, 1), 0);
  std::vector<uint8_t> value(200, 'v');
  // An entry takes 4 + 200 = 204 bytes. After the record 39 of them end at 16 + 39 * 204 = 7972,
  // within the capacity of 7976; the fortieth would end at 8176 and so goes into a second buffer.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(add_attribute_to_view_op(&w, 3, kAttrKindStandard, value.data(), 200), 0);
  }
  ASSERT_EQ(view_op_finish_buffer(&w), 0);
  ASSERT_EQ(host.sent.size(), 2u);
  const std::vector<uint8_t>& first = host.sent[0].payload;
  const std::vector<uint8_t>& second = host.sent[1].payload;
  // 39 entries of 204 bytes fit after the record; the last continues.
  EXPECT_EQ(first[13], 39);
  // Byte 13 of a record is its entry count and byte 14 its operation. The first buffer must append
  // the element and the second must select it.
  EXPECT_EQ(first[14], kElementOpAppend);
  // The continuation record repeats ein 9, by which the receiver finds the element it has already
  // made.
  EXPECT_EQ(tivro_get32(second.data()), 9u);
  EXPECT_EQ(second[13], 1);
  EXPECT_EQ(second[14], kElementOpSelect);
  EXPECT_EQ(second.size(), static_cast<size_t>(kElementRecordSize + 204));

  // The receiver applies a continuation to the same element.
  ASSERT_EQ(ViewOp(kViewOpStartModify), 0);
  // The two payloads arrive as separate modify operations, as the two buffers above would.
  std::vector<uint8_t> one, two;
  Record(one, 4, 0, SVGML_TYPE_RECT, 1, kElementOpAppend);
  Entry(one, kAttrKindStandard, Identifier("fill"), {0xFF, 0, 0, 0});
  Record(two, 4, 0, SVGML_TYPE_RECT, 1, kElementOpSelect);
  Entry(two, kAttrKindStandard, Identifier("stroke"), {0, 0xFF, 0, 0});
  EXPECT_EQ(ViewOp(kViewOpModify, one), 0);
  EXPECT_EQ(ViewOp(kViewOpModify, two), 0);
  EXPECT_EQ(ViewOp(kViewOpEndModify), 0);
  std::vector<std::string> got = DescribeView(target);
  // One element line and two attribute lines. A continuation taken for a new element would add a
  // fourth.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].substr(0, 2), "4 ");
}

TEST_F(ViewTransferTest, MalformedModifyBuffersResetTheView) {
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    const char* log;
  };
  std::vector<uint8_t> trailing, past_end, parent_missing, parent_low;
  // The record and its entry are valid here, so the 3 bytes added after them are the one thing
  // wrong.
  Record(trailing, 4, 0, SVGML_TYPE_RECT, 1, kElementOpAppend);
  Entry(trailing, kAttrKindStandard, Identifier("fill"), {0xFF, 0, 0, 0});
  trailing.insert(trailing.end(), {1, 2, 3});
  Record(past_end, 4, 0, SVGML_TYPE_RECT, 1, kElementOpAppend);
  // The word states 200 bytes while 10 follow, which are the two numbers in the expected log line.
  Entry(past_end, kAttrKindStandard, Identifier("fill"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 200);
  // Owner 7 is neither in the view nor at or below 3, so it cannot pass for the top level.
  Record(parent_missing, 4, 7, SVGML_TYPE_RECT, 0, kElementOpAppend);
  const Case cases[] = {
      {"3 trailing bytes", trailing,
       "Unconsumed data remaining: 3 bytes after processing all elements"},
      {"entry past the buffer", past_end, "entry of 200 bytes past the buffer (10 left)"},
      {"owner 7 unmatched", parent_missing, "Invalid parent with ein 7; not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.engine_host().log().Clear();
    ASSERT_EQ(ViewOp(kViewOpStartModify), 0);
    EXPECT_EQ(ViewOp(kViewOpModify, c.payload), 0);
    EXPECT_TRUE(host.Logged(c.log));
    // The first two cases begin with an element that could be made; it must be gone as well.
    EXPECT_EQ(Elements(target), 0);
    // The reset view takes no end without a new start.
    EXPECT_EQ(ViewOp(kViewOpEndModify), 0);
    EXPECT_TRUE(host.Logged("[TivroViewOperation] View modification was not started"));
  }
}

TEST_F(ViewTransferTest, OwnerAtOrBelowThreeUnmatchedIsTheTopLevel) {
  ASSERT_EQ(ViewOp(kViewOpStartModify), 0);
  std::vector<uint8_t> records;
  // Owner 2 matches no element, yet it is taken as 0, as the expected line "4 ... 0" shows. The
  // second record's owner 4 is found and kept.
  Record(records, 4, 2, SVGML_TYPE_SVG, 0, kElementOpAppend);
  Record(records, 5, 4, SVGML_TYPE_RECT, 0, kElementOpAppend);
  EXPECT_EQ(ViewOp(kViewOpModify, records), 0);
  EXPECT_EQ(ViewOp(kViewOpEndModify), 0);
  std::vector<std::string> got;
  for (const std::string& line : DescribeView(target)) {
    // Attribute lines start with a space; dropping them leaves the element lines, made of ein,
    // type and owner.
    if (line[0] != ' ') got.push_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"4 " + std::to_string(SVGML_TYPE_SVG) + " 0",
                                           "5 " + std::to_string(SVGML_TYPE_RECT) + " 4"}));
}

TEST_F(ViewTransferTest, EndWithoutStartIsRefused) {
  // The refusal is a log line and not an error result, so the 0 by itself does not mean the end
  // was accepted.
  EXPECT_EQ(ViewOp(kViewOpEndModify), 0);
  EXPECT_TRUE(host.Logged("[TivroViewOperation] View modification was not started"));
}

// Exercises the blob handler's checks one type after another on a single view. The steps build on
// each other: the local names are tried before the start, after it, and once an element exists.
TEST_F(ViewTransferTest, BlobSendsAreCheckedAgainstTheirType) {
  // Calls the handler itself rather than delivering a message, so its own result, 22 for a
  // refusal, can be seen. `size` is passed apart from the payload, so the two can be made to
  // disagree.
  auto blob = [&](uint32_t size, uint32_t type, std::vector<uint8_t> payload) {
    std::vector<uint8_t> specific(12);
    tivro_put32(specific.data(), size);
    tivro_put32(specific.data() + 4, type);
    tivro_put32(specific.data() + 8, 1);
    tivro_message_record record{0, 0, 5, TIVRO_BLOB_SEND, 0};
    return view_blob_send_callback(lopower, &record, specific.data(), 12, payload.data(),
                                   static_cast<int>(payload.size()));
  };
  const uint32_t handle = target->record->view_handle;
  // A handle is exactly 4 bytes: 5 are refused and the old handle stays.
  EXPECT_EQ(blob(5, kBlobHandle, {1, 2, 3, 4, 5}), 22);
  EXPECT_EQ(target->record->view_handle, handle);
  EXPECT_EQ(blob(4, kBlobHandle, {1, 0, 0, 0}), 0);
  // The bytes 1, 0, 0, 0 are read as the little-endian value 1.
  EXPECT_EQ(target->record->view_handle, 1u);
  // A path must end in NUL within its size.
  const std::string path = target->record->path;
  // All four bytes are letters, so no NUL lies within the size, and the path must stay as it was.
  EXPECT_EQ(blob(4, kBlobPath, {'a', 'b', 'c', 'd'}), 22);
  EXPECT_EQ(target->record->path, path);
  EXPECT_EQ(blob(4, kBlobPath, {'a', 'b', 'c', 0}), 0);
  EXPECT_STREQ(target->record->path, "abc");
  // The path itself ends properly, but the size says 8 bytes and 2 came.
  EXPECT_EQ(blob(8, kBlobPath, {'a', 0}), 22);
  // Type 1 is not among the blob types, so it is refused though size and payload agree.
  EXPECT_EQ(blob(4, 1, {0, 0, 0, 0}), 22);
  // Local names: only after a start and before the first element, and
  // ending in NUL.
  const std::vector<uint8_t> names = {0x81, 'a', 0, 0};
  // The same names that are accepted further down are refused here because no start has come.
  EXPECT_EQ(blob(4, kBlobLocalNames, names), 22);
  ASSERT_EQ(ViewOp(kViewOpStartModify), 0);
  EXPECT_EQ(blob(3, kBlobLocalNames, {0x81, 'a', 'b'}), 22);
  EXPECT_EQ(blob(4, kBlobLocalNames, names), 0);
  std::vector<uint8_t> records;
  Record(records, 4, 0, SVGML_TYPE_SVG, 0, kElementOpAppend);
  ASSERT_EQ(ViewOp(kViewOpModify, records), 0);
  // The transfer is still open, so what refuses the names now is the element made just before.
  EXPECT_EQ(blob(4, kBlobLocalNames, names), 22);
}

// A hand turned by an expression on its transform: the received view
// listens to the receiver's own trove ids, shows at once the value that
// trove already holds, and follows it when it changes.
TEST_F(ViewTransferTest, ReceivedExpressionsFollowTheReceiversTrove) {
  namespace fs = std::filesystem;
  // The process id in the folder name keeps test processes that run at the same time apart.
  const fs::path root = fs::temp_directory_path() / ("pruli_hand_" + std::to_string(::getpid()));
  fs::create_directories(root);
  // While this object lives, a path such as "/hand.svgml" is looked up in the test's folder.
  vek::pathroot::ScopedRoot scoped(root.string());
  // The stream is a temporary, so the file is closed and complete at the end of this statement,
  // before the view reads it.
  std::ofstream(root / "hand.svgml")
      << "<svg id='face'><g id='hand' transform='rotate(0)'><transform attributeName='transform' "
         "expression='fmt(\"rotate(%.1f)\", getDataBinding(\"hand.deg\", 0))'/>"
         "<rect x='-5' y='-100' width='10' height='100'/></g></svg>";
  host.Trove(hipower);
  // The sender's trove is made but gets no value, so a rotation other than 0 on the target must
  // come from the receiver's trove.
  trove* store = host.Trove(lopower);
  // The value block takes raw bytes and a type tag, so the float is copied in as it lies in
  // memory.
  auto set = [&](float deg) {
    trove_value_block block{};
    std::memcpy(block.value, &deg, sizeof deg);
    block.type = kTroveFloat;
    ASSERT_EQ(set_trove_value(store, "hand.deg", &block, kTroveSetAlways, nullptr), 0);
  };
  set(157.5f);
  svgml* face =
      create_svgml(hipower, "/hand.svgml", 480, 480, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(read_svgml(face, 0), 0);
  ASSERT_EQ(send_view(face, nullptr), 0);
  for (const SentMessage& m : host.sent) ASSERT_EQ(Forward(m), 0) << m.type();
  // Finds the hand by its id and prints its transform. The failure texts in angle brackets cannot
  // equal an expected value, so a missing element shows up in the comparison. The handle is given
  // back after each use.
  auto transform = [&] {
    uint32_t at = find_svgml_elem(target, 0, 0, 8, 0, "hand");
    if (at == SVGML_NO_OFFSET) return std::string("<no hand>");
    uint32_t handle = get_xml_elem_handle(target, at);
    char text[64] = {};
    int printed = get_xml_elem_attribute_as_string(
        target, handle, parse_standard_attribute_type("transform", 9), text, sizeof(text));
    delete_xml_elem_handle(target, handle);
    return printed == 0 ? std::string(text) : std::string("<error>");
  };
  // The receiver's trove held 157.5 before the view arrived, so the value shows with no change
  // having been reported.
  EXPECT_EQ(transform(), "rotate(157.5)");
  set(30.0f);
  int id = -1;
  // Changes are reported by trove id, and the id has to be asked of the receiver's store under the
  // value's name.
  ASSERT_EQ(get_trove_value_id(store, "hand.deg", &id), 0);
  trove_id_set changed{};
  trove_enable_id(&changed, id, 1);
  // Storing the value is not enough for this check: the set of changed ids tells the view which
  // expressions to compute again.
  ASSERT_EQ(propagate_trove_changes_to_svgml_expressions(target, &changed), 0);
  // The expression makes "rotate(30.0)", but the attribute is kept as a number and printed anew,
  // without the zero.
  EXPECT_EQ(transform(), "rotate(30)");
  delete_svgml(face);
  fs::remove_all(root);
}

// A text an expression writes: the face reserves room for its values with
// its first text ("--- bpm"), and the text it shows when it is sent ("0
// bpm") is shorter. The receiver's record holds as much as the sender's, so
// that a longer value its own data brings ("100 bpm") is not cut there; a
// declared `text-length` travels as it is.
TEST_F(ViewTransferTest, AReceivedTextHoldsAsMuchAsItsRecordDid) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("pruli_rate_" + std::to_string(::getpid()));
  fs::create_directories(root);
  vek::pathroot::ScopedRoot scoped(root.string());
  // The two texts get their room in different ways: "rate" from its first text of 7 characters,
  // "declared" from its text-length of 12, since its first text is a single character.
  std::ofstream(root / "rate.svgml")
      << "<svg id='face'><text id='rate' x='10' y='10'>--- bpm<transform "
         "attributeName='text-buffer' "
         "expression='fmt(\"%d bpm\", getDataBinding(\"rate\", 0))'/></text>"
         "<text id='declared' x='10' y='50' text-length='12'>-<transform "
         "attributeName='text-buffer' "
         "expression='fmt(\"%d steps\", getDataBinding(\"rate\", 0) * 1000)'/></text></svg>";
  host.Trove(hipower);
  // The rate is not stored until the view has arrived, so both engines first compute their texts
  // with the default 0.
  trove* store = host.Trove(lopower);
  svgml* face =
      create_svgml(hipower, "/rate.svgml", 480, 480, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(read_svgml(face, 0), 0);
  // The sender shows its expressions' texts ("0 bpm", its rate unknown).
  ASSERT_EQ(refresh_svgml_expressions(face), 0);
  ASSERT_EQ(send_view(face, nullptr), 0);
  for (const SentMessage& m : host.sent) ASSERT_EQ(Forward(m), 0) << m.type();
  // Prints the text of the element with this id on the target; a missing element or a failed print
  // gives a text in angle brackets that matches no expected value.
  auto text = [&](const char* id) {
    uint32_t at = find_svgml_elem(target, 0, 0, 8, 0, id);
    if (at == SVGML_NO_OFFSET) return std::string("<none>");
    uint32_t handle = get_xml_elem_handle(target, at);
    char buffer[64] = {};
    int printed = get_xml_elem_attribute_as_string(
        target, handle, parse_standard_attribute_type("text-buffer", 11), buffer, sizeof(buffer));
    delete_xml_elem_handle(target, handle);
    return printed == 0 ? std::string(buffer) : std::string("<error>");
  };
  EXPECT_EQ(text("rate"), "0 bpm");
  EXPECT_EQ(text("declared"), "0 steps");
  trove_value_block block{};
  // The rate is stored as a 32-bit integer and has to be tagged so below, to suit the %d of the
  // expressions.
  const int32_t rate = 100;
  std::memcpy(block.value, &rate, sizeof rate);
  block.type = kTroveS32;
  ASSERT_EQ(set_trove_value(store, "rate", &block, kTroveSetAlways, nullptr), 0);
  int id = -1;
  ASSERT_EQ(get_trove_value_id(store, "rate", &id), 0);
  trove_id_set changed{};
  trove_enable_id(&changed, id, 1);
  ASSERT_EQ(propagate_trove_changes_to_svgml_expressions(target, &changed), 0);
  // "100 bpm" has 7 characters, as many as the placeholder "--- bpm". Room for just the 5
  // characters of "0 bpm" would cut it.
  EXPECT_EQ(text("rate"), "100 bpm");
  // 100 * 1000 gives "100000 steps", exactly the 12 characters that text-length declares.
  EXPECT_EQ(text("declared"), "100000 steps");
  delete_svgml(face);
  fs::remove_all(root);
}

// A hand turned by `animateTransform` elements (a rotation, a scale, a
// translation): the received face asks its engine for an animation timer at
// its load, and on the receiver's clock, through the engine's timers, the
// hand turns (and the others scale and move) halfway or a quarter on at
// 15 s, as a face read by the engine does.
TEST_F(ViewTransferTest, ReceivedTransformAnimationsRunOnTheReceiversClock) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("pruli_spin_" + std::to_string(::getpid()));
  fs::create_directories(root);
  vek::pathroot::ScopedRoot scoped(root.string());
  std::ofstream(root / "spin.svgml")
      << "<svg id='face'>"
         "<g id='hand' transform='rotate(0)'><animateTransform attributeName='transform' "
         "attributeType='rotate' from='0' to='360' dur='60s' repeatCount='indefinite'/>"
         "<rect x='-5' y='-100' width='10' height='100'/></g>"
         "<g id='dot' transform='scale(1)'><animateTransform attributeType='scale' from='1' "
         "to='3' dur='30s'/><rect width='4' height='4'/></g>"
         "<g id='bar' transform='translate(0,0)'><animateTransform attributeType='translate' "
         "from='0,0' to='100,40' dur='30s'/><rect width='4' height='4'/></g></svg>";
  // The receiver's settings as its engine starts with them (animations at
  // their own pace).
  ASSERT_EQ(glueInitSettings(lopower), 0);
  svgml* face =
      create_svgml(hipower, "/spin.svgml", 480, 480, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(read_svgml(face, 0), 0);
  ASSERT_EQ(send_view(face, nullptr), 0);
  auto& clock = host.engine_host();
  // Cleared after the send, so a request found below was made while the messages were forwarded.
  clock.timer_requests.clear();
  auto* handles = static_cast<svgml_handle_context*>(glueGetHandleContext(lopower));
  const auto handles_before = handles->used;
  for (const SentMessage& m : host.sent) ASSERT_EQ(Forward(m), 0) << m.type();
  EXPECT_FALSE(clock.timer_requests.empty()) << "no animation timer for the received face";
  EXPECT_EQ(handles->used, handles_before) << "the rebuild keeps no element handles";
  // Prints the transform of the element with this id on the target, with bracketed texts for
  // failures that match no expected value.
  auto transform = [&](const char* id) {
    uint32_t at = find_svgml_elem(target, 0, 0, 8, 0, id);
    if (at == SVGML_NO_OFFSET) return std::string("<none>");
    uint32_t handle = get_xml_elem_handle(target, at);
    char text[64] = {};
    int printed = get_xml_elem_attribute_as_string(
        target, handle, parse_standard_attribute_type("transform", 9), text, sizeof(text));
    delete_xml_elem_handle(target, handle);
    return printed == 0 ? std::string(text) : std::string("<error>");
  };
  EXPECT_EQ(transform("hand"), "rotate(0)");
  // The engine's lock is the entry's while its timers run.
  glueUnlockMultithreadingMutex(lopower);
  // Advance dispatches the timers of both engines, so both locks have to be free, not just the
  // receiver's.
  glueUnlockMultithreadingMutex(hipower);
  // A quarter of the turn, in steps of the engine's timers.
  for (int i = 0; i < 150; ++i) host.Advance(100);
  // The locks are taken again because the elements are read below and because TearDown releases
  // both.
  glueLockMultithreadingMutex(hipower);
  glueLockMultithreadingMutex(lopower);
  // 150 steps of 100 ms make 15 s, a quarter of the 60 s turn: 360 * 15 / 60 = 90.
  EXPECT_EQ(transform("hand"), "rotate(90)");
  // Half of the 30 s have passed: 1 + (3 - 1) * 0.5 = 2.
  EXPECT_EQ(transform("dot"), "scale(2)");
  // Half of (100, 40) is (50, 20); a translation prints with two decimals.
  EXPECT_EQ(transform("bar"), "translate(50.00,20.00)");
  delete_svgml(face);
  fs::remove_all(root);
}

// An attribute entry of a modify buffer as the writer made it.
struct WireEntry {
  // The element number and the widget version come from the record the entry follows, and are
  // repeated in each of its entries.
  uint32_t ein, kind, identifier;
  std::vector<uint8_t> value;
  uint16_t major, minor;
};
// Collects the attribute entries of the modify buffers in the order they were written. Values sent
// alone as SET ATTRIBUTE are left out, since other message types are skipped. An element continued
// in a second buffer keeps its ein, because the continuation record repeats it.
std::vector<WireEntry> EntriesOf(const std::vector<SentMessage>& sent) {
  std::vector<WireEntry> entries;
  for (const SentMessage& m : sent) {
    if (m.type() != TIVRO_VIEW_OPERATION || m.header[kTivroHeaderSize + 2] != kViewOpModify)
      continue;
    const std::vector<uint8_t>& p = m.payload;
    for (size_t at = 0; at + kElementRecordSize <= p.size();) {
      const uint8_t* record = p.data() + at;
      at += kElementRecordSize;
      // Byte 13 of the record says how many entries follow before the next record begins.
      for (int i = 0; i < record[13]; ++i) {
        // The word splits into length, identifier and kind: 0x04030004 is kind 4, identifier 3 and
        // 4 bytes of value.
        const uint32_t word = tivro_get32(p.data() + at);
        const size_t length = word >> 24;
        entries.push_back({tivro_get32(record), word & 0xFFFF, (word >> 16) & 0xFF,
                           std::vector<uint8_t>(p.begin() + static_cast<long>(at + 4),
                                                p.begin() + static_cast<long>(at + 4 + length)),
                           tivro_get16(record + 8), tivro_get16(record + 10)});
        // Past the 4-byte word and the value lies the next entry or, after the last one, the next
        // record.
        at += 4 + length;
      }
    }
  }
  return entries;
}

// Adds the test dial to the transfer fixture. Both engines are set to the test registry first, and
// the dial is registered once, through hipower; the tests expect the receiver to know it as well.
class WidgetTransferTest : public ViewTransferTest {
 protected:
  void SetUp() override {
    ViewTransferTest::SetUp();
    widget_testing::UseRegistry(hipower);
    widget_testing::UseRegistry(lopower);
    ASSERT_EQ(register_widget_definition(hipower, &kTestDial), 0);
  }
  void TearDown() override {
    // The dial is unregistered while the base class still holds the engine locks and both engines
    // exist.
    EXPECT_EQ(unregister_widget_definition(hipower, &kTestDial), 0);
    ViewTransferTest::TearDown();
  }
  // Fills the source from markup instead of Append and Set. The parser has to be finished before
  // it is deleted, and the elements then carry the numbers it gave them.
  void ParseSource(const char* markup) {
    ASSERT_EQ(create_parser(source), 0);
    EXPECT_EQ(parse_svgml(source, -1, markup), 0);
    EXPECT_EQ(parse_svgml_finish(source), 0);
    delete_parser(source);
  }
  // Gives the dial's widget data, which lies inside the element's record behind a fixed offset, or
  // null when the view has no such ein. The pointer leads into the view's own buffer, so the tests
  // fetch it anew from the rebuilt view.
  uint8_t* DialData(svgml* view, uint32_t ein) {
    const uint32_t offset = find_elem_by_ein(view, ein);
    if (offset == SVGML_NO_OFFSET) return nullptr;
    return reinterpret_cast<uint8_t*>(get_svgml_elem_pointer(view, offset)) +
           SVGML_WIDGET_DATA_OFFSET;
  }
};

// A widget element travels with its type, the record's widget version, its
// changed supported fields (kind 10) and its defined attributes (kind 6, 7
// when styled); the peer sizes its widget data from the type and the
// rebuilt element prints the same.
TEST_F(WidgetTransferTest, WidgetsTravelWithTheirTypeFieldsAndAttributes) {
  ParseSource(
      "<svg id='face'><testdial id='d' type='testdial' testdial.speed='3' testdial.label='dial' "
      "testdial.tint='red'><animate attributeName='testdial.speed' to='9' begin='click'/>"
      "</testdial></svg>");
  const uint32_t offset = find_svgml_elem(source, 0, 0, 8, 0, "d");
  ASSERT_NE(offset, SVGML_NO_OFFSET);
  const uint32_t dial = get_xml_elem_handle(source, offset);
  const uint32_t ein = get_svgml_elem_pointer(source, offset)->number;
  uint8_t* data = DialData(source, ein);
  ASSERT_NE(data, nullptr);
  // The markup sets no count, so the 7 is the definition's default; a field at its default is not
  // expected on the wire.
  EXPECT_EQ(tivro_get32(data + kDialCount), 7u) << "the default is in place";
  // The phase now differs from its default, which is what makes it travel.
  tivro_put32(data + kDialPhase, 0x11223344u);
  // This field is changed too, so its absence at the peer cannot be explained by an unchanged
  // value.
  data[kDialLocal] = 0x5A;
  const uint32_t tint =
      create_xml_elem_attribute_handle_from_string(source, dial, "testdial.tint", 13);
  // The styled mark is what turns the tint's entry from kind 6 into kind 7.
  ASSERT_EQ(mark_xml_elem_attribute_as_styled(source, dial, tint), 0);
  update_svgml_state(source);
  const std::vector<std::string> expected = DescribeView(source);
  bool printed = false;
  // The label must be among the printed lines, or equal descriptions would not cover the widget's
  // own attributes.
  for (const std::string& line : expected) printed |= line == "  testdial.label=dial";
  EXPECT_TRUE(printed);

  ASSERT_EQ(send_view(source, nullptr), 0);
  std::vector<std::string> wire;
  for (const WireEntry& e : EntriesOf(host.sent)) {
    if (e.ein != ein) continue;
    // The version of the dial's definition, 3.1, must stand in the element's record, because the
    // receiver checks it there.
    EXPECT_EQ(e.major, 3);
    EXPECT_EQ(e.minor, 1);
    if (e.kind == kAttrKindWidget || e.kind == kAttrKindWidgetStyled ||
        e.kind == kAttrKindWidgetField) {
      // An entry is noted as kind/identifier/size: "6/1/4" is the plain widget attribute in row 1,
      // the label, with the 4 bytes of "dial".
      wire.push_back(std::to_string(e.kind) + "/" + std::to_string(e.identifier) + "/" +
                     std::to_string(e.value.size()));
    }
    if (e.kind == kAttrKindStandard && e.identifier == Identifier("type")) wire.push_back("type");
  }
  // The animation names the widget's own attribute by its row.
  bool reference = false;
  for (const WireEntry& e : EntriesOf(host.sent)) {
    reference |=
        e.identifier == Identifier("attributeName") && e.value == std::vector<uint8_t>{1, 0};
  }
  EXPECT_TRUE(reference);
  // The type first; then the phase alone of the fields (the count holds its
  // default, the local field is not the peer's); then speed, label, tint.
  EXPECT_EQ(wire, (std::vector<std::string>{"type", "10/0/4", "6/0/4", "6/1/4", "7/3/4"}));
  // Cleared so that the scan below sees just what the receiver logs while it rebuilds.
  host.engine_host().log().Clear();
  for (const SentMessage& m : host.sent) EXPECT_EQ(Forward(m), 0) << m.type();
  // Nothing but the low-power machine's steps is logged.
  for (const auto& e : host.engine_host().log().Entries()) {
    if (e.tag.rfind("TivroFsm", 0) != 0) ADD_FAILURE() << e.text;
  }
  EXPECT_EQ(DescribeView(target), expected);
  uint8_t* rebuilt = DialData(target, ein);
  ASSERT_NE(rebuilt, nullptr);
  // The same value at the same offset shows that the receiver laid out its widget data as the
  // sender did.
  EXPECT_EQ(tivro_get32(rebuilt + kDialPhase), 0x11223344u);
  EXPECT_EQ(tivro_get32(rebuilt + kDialCount), 7u);
  // The sender's 0x5A must not arrive: the local field is the receiver's own.
  EXPECT_NE(rebuilt[kDialLocal], 0x5A);
  const uint32_t peer = get_xml_elem_handle(target, find_elem_by_ein(target, ein));
  int styled = 0;
  EXPECT_EQ(is_xml_elem_attribute_styled(target, peer, tint, &styled), 0);
  EXPECT_EQ(styled, 1);
  // The widget's code gets its context as this very address, so the data checked above are what
  // the widget works on.
  EXPECT_EQ(pruliGetWidgetContext(target, peer, &kTestDial), rebuilt);
}

// The receiver checks a widget entry against its own definition before it
// keeps anything: the record's major version, the row, the length.
TEST_F(WidgetTransferTest, MalformedWidgetEntriesResetTheView) {
  // Names go with the view: the start of a transfer drops them, so each
  // case names its types after its start (as the names blob would).
  auto name = [&](const char* text) {
    // A type value on the wire is the 16-bit number of a name in the receiving view, low byte
    // first: number 0x0102 becomes 02 01.
    const uint16_t id = create_svgml_name(target, text);
    EXPECT_NE(id, 0);
    return std::vector<uint8_t>{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
  };
  struct Case {
    const char* what;
    uint16_t major;
    const char* type;  // null: no type entry
    uint32_t kind, identifier;
    std::vector<uint8_t> value;
    const char* log;
    std::vector<uint8_t> raw_type = {};  // a type value that is no name
  };
  // The minor version in the first log line is 0 because Record leaves it so. The label case
  // brings 13 bytes, more than the label holds. The raw type {0xFF, 0x7F} reads as 0x7FFF, the
  // 32767 of its log line, and a type of one byte is logged as 0.
  const Case cases[] = {
      {"another major version",
       2,
       "testdial",
       kAttrKindWidget,
       0,
       {1, 0, 0, 0},
       "Widget version mismatch. Ours 3.1 - theirs 2.0"},
      {"field the peer does not take",
       3,
       "testdial",
       kAttrKindWidgetField,
       2,
       {1},
       "Field identifier 2 not supported"},
      {"field row past the table",
       3,
       "testdial",
       kAttrKindWidgetField,
       9,
       {1, 0, 0, 0},
       "Field identifier 9 not supported"},
      {"field of another size", 3, "testdial", kAttrKindWidgetField, 0, {1, 2, 3}, "Error 22"},
      {"removed attribute row",
       3,
       "testdial",
       kAttrKindWidget,
       2,
       {1, 0, 0, 0},
       "Widget identifier 2 not supported"},
      {"attribute row past the table",
       3,
       "testdial",
       kAttrKindWidgetStyled,
       4,
       {1, 0, 0, 0},
       "Widget identifier 4 not supported"},
      {"label longer than its capacity", 3, "testdial", kAttrKindWidget, 1,
       std::vector<uint8_t>(13, 'a'), "Error 22"},
      {"widget entry without a widget", 3, nullptr, kAttrKindWidget, 0, {1, 0, 0, 0}, "Error 22"},
      {"type of no widget",
       3,
       "nowidget",
       kAttrKindWidget,
       0,
       {1, 0, 0, 0},
       "Widget not found: nowidget"},
      {"type that is no name",
       3,
       nullptr,
       kAttrKindWidget,
       0,
       {1, 0, 0, 0},
       "Attempted to set an invalid type_name 32767",
       {0xFF, 0x7F}},
      {"type of one byte",
       3,
       nullptr,
       kAttrKindWidget,
       0,
       {1, 0, 0, 0},
       "Attempted to set an invalid type_name 0",
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.engine_host().log().Clear();
    ASSERT_EQ(ViewOp(kViewOpStartModify), 0);
    // Must follow the start, since a name made earlier would be dropped by it and its number would
    // mean nothing.
    const std::vector<uint8_t> type = c.type != nullptr ? name(c.type) : c.raw_type;
    std::vector<uint8_t> payload;
    Record(payload, 4, 0, SVGML_TYPE_SVG, 0, kElementOpAppend);
    // The count has to match the entries really written: one without a type entry, two with it. A
    // wrong count would fail the buffer for a reason other than the case's own.
    Record(payload, 5, 4, SVGML_TYPE_WIDGET, type.empty() ? 1 : 2, kElementOpAppend, c.major);
    // The type comes before the widget entry because the receiver needs the definition to check
    // the entry's row and length.
    if (!type.empty()) Entry(payload, kAttrKindStandard, Identifier("type"), type);
    Entry(payload, c.kind, c.identifier, c.value);
    EXPECT_EQ(ViewOp(kViewOpModify, payload), 0);
    EXPECT_TRUE(host.Logged(c.log));
    EXPECT_EQ(Elements(target), 0);
  }
  // The same entries with a matching version and rows are taken.
  ASSERT_EQ(ViewOp(kViewOpStartModify), 0);
  std::vector<uint8_t> payload;
  Record(payload, 4, 0, SVGML_TYPE_SVG, 0, kElementOpAppend);
  // The major version matches, and the minor stays 0 against the receiver's 1: a different minor
  // version alone does not refuse the element.
  Record(payload, 5, 4, SVGML_TYPE_WIDGET, 3, kElementOpAppend, 3);
  Entry(payload, kAttrKindStandard, Identifier("type"), name("testdial"));
  Entry(payload, kAttrKindWidgetField, 0, {4, 3, 2, 1});
  Entry(payload, kAttrKindWidget, 0, {42, 0, 0, 0});
  EXPECT_EQ(ViewOp(kViewOpModify, payload), 0);
  EXPECT_EQ(ViewOp(kViewOpEndModify), 0);
  uint8_t* data = DialData(target, 5);
  ASSERT_NE(data, nullptr);
  // The field bytes 4, 3, 2, 1 are little-endian, so they read as 0x01020304.
  EXPECT_EQ(tivro_get32(data + kDialPhase), 0x01020304u);
  // The speed, attribute row 0, lies at the very start of the widget data.
  EXPECT_EQ(tivro_get32(data), 42u);
}

// A definition built on another cannot travel.
TEST_F(WidgetTransferTest, InheritingWidgetsAreNotSent) {
  // The dial as base definition is what makes this one inheriting. It is static because the
  // registry is given its address.
  static const pruliwidgetdefinition kDerived = {
      "testdialx", nullptr, nullptr, &kTestDial, IgnoreEvent, PRULI_WIDGET_CALLBACK, 4, 0, 0,
      1,           0,       nullptr, 0};
  ASSERT_EQ(register_widget_definition(hipower, &kDerived), 0);
  ParseSource("<svg id='face'><testdialx id='d' type='testdialx'/></svg>");
  ASSERT_NE(find_svgml_elem(source, 0, 0, 8, 0, "d"), SVGML_NO_OFFSET);
  // The sender itself refuses with 22; no message is forwarded in this test.
  EXPECT_EQ(send_view(source, nullptr), 22);
  EXPECT_TRUE(host.Logged("Cannot offload inheriting widgets"));
  // The derived definition goes before TearDown unregisters the dial it is built on.
  EXPECT_EQ(unregister_widget_definition(hipower, &kDerived), 0);
}

// A 32-bit BMP of 2 x 2 points.
std::string SmallBmp() {
  // 54 bytes of headers, 14 for the file and 40 for the image, then 2 * 2 points of 4 bytes each,
  // 16 in all.
  std::string bmp(54 + 16, '\0');
  // BMP numbers are little-endian, so the low byte is written first whatever the machine's own
  // order.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  // The points begin right after the two headers, at byte 54.
  put32(10, 54);
  put32(14, 40);
  put32(18, 2);
  put32(22, 2);
  // One colour plane, then 32 bits per point. Both are 16-bit fields whose high bytes stay 0.
  bmp[26] = 1;
  bmp[28] = 32;
  for (size_t at = 54; at < bmp.size(); ++at) bmp[at] = '\x7f';
  return bmp;
}

// The images of a face loaded from its folder reach the low-power engine by
// the asset road: the receiver's cache asks for each image it misses by the
// path the sender's view gives it (absolute, in the face's folder), the
// sender answers from its own cache, and the receiver reports ready only
// once no answer is outstanding. A file the sender has not is answered
// with FILE NOT FOUND: the receiver is ready without it and does not ask
// again. A climbing name is refused and never asked for.
TEST_F(ViewTransferTest, MissedImagesAreAskedForAndReadyWaitsForTheirData) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("pruli_assets_" + std::to_string(::getpid()));
  fs::create_directories(root / "faces");
  vek::pathroot::ScopedRoot scoped(root.string());
  std::ofstream(root / "faces/dot.bmp", std::ios::binary) << SmallBmp();
  // The second case needs an image of its own: after the first, dot.bmp is in the receiver's cache
  // and would not be asked for.
  std::ofstream(root / "faces/dot2.bmp", std::ios::binary) << SmallBmp();
  struct Case {
    const char* images;
    // The paths are listed in the order of the images, and the last one is the image that exists;
    // the cache checks further down rely on that.
    std::vector<std::string> requested;
    int pushed;
    int not_found;
    int state;
  } const cases[] = {
      {"<image x='0' y='0' width='2' height='2' href='dot.bmp'/>",
       {"/faces/dot.bmp"},
       1,
       0,
       LOPOWER_STATE_READY_TO_RENDER},
      {"<image x='0' y='0' width='2' height='2' href='gone.bmp'/>"
       "<image x='4' y='0' width='2' height='2' href='dot2.bmp'/>",
       {"/faces/gone.bmp", "/faces/dot2.bmp"},
       1,
       1,
       LOPOWER_STATE_READY_TO_RENDER},
  };
  host.Cache(hipower);
  cachecontext* cache = host.Cache(lopower);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.images);
    // The same file is rewritten for each case, before the face is loaded from it.
    std::ofstream(root / "faces/face.svgml") << "<svg id='face'>" << c.images << "</svg>";
    // The case before has left the machine ready to render, so it is set back to receive a view.
    offload_fsm_set_state(offload_get_context(lopower), LOPOWER_STATE_RECEIVING_VIEW);
    svgml* face = load_svgml(nullptr, hipower, "/faces/face.svgml", 480, 480, 0, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(face, nullptr);
    host.sent.clear();
    host.engine_host().log().Clear();
    ASSERT_EQ(send_view(face, nullptr), 0);
    // Each message to the engine that reads it: the receiver's requests to
    // the sender, everything else to the receiver.
    std::vector<std::string> requested;
    int pushed = 0, not_found = 0, ready = 0, ready_before_data = 0;
    // Delivering a message can make an engine send more, which land at the end of host.sent. An
    // index is therefore used and the size read anew each round, until no message is left in
    // either direction.
    for (size_t next = 0; next < host.sent.size(); ++next) {
      // Copied, because a send during the delivery can make the vector move its elements.
      const SentMessage m = host.sent[next];
      switch (m.type()) {
        case TIVRO_ASSET_REQUEST: {
          requested.emplace_back(reinterpret_cast<const char*>(m.payload.data()));
          std::vector<uint8_t> header = m.header;
          // As in Forward, the sending engine's session is replaced with 0; this message goes the
          // other way, to hipower.
          tivro_put32(header.data() + kTivroSessionAt, 0);
          EXPECT_EQ(host.Deliver(hipower, header, m.payload), 0);
          break;
        }
        case TIVRO_LOPOWER_READY:
          ++ready;
          // A ready seen while nothing has been pushed came too early. Each case has one image
          // that does arrive, so the check holds for both.
          if (pushed == 0) ++ready_before_data;
          break;
        case TIVRO_CACHE_BUFFER:
          ++pushed;
          // The result 1 tells Deliver to leave the payload with the engine; freeing it would pull
          // the image from under the cache.
          EXPECT_EQ(Forward(m), 1);  // the receiver keeps the buffer
          break;
        case TIVRO_FILE_NOT_FOUND:
          ++not_found;
          EXPECT_EQ(Forward(m), 0);
          break;
        default:
          EXPECT_EQ(Forward(m), 0) << m.type();
      }
    }
    // Not ready while an answer was outstanding.
    EXPECT_EQ(ready_before_data, 0);
    EXPECT_EQ(requested, c.requested);
    EXPECT_EQ(pushed, c.pushed);
    EXPECT_EQ(not_found, c.not_found);
    // Both cases push one image, so this expects a single ready report, also when another image
    // was not found.
    EXPECT_EQ(ready, c.pushed);
    EXPECT_EQ(lopower_get_state(offload_get_context(lopower)), c.state);
    EXPECT_FALSE(host.Logged("Path outside the resource folder"));
    if (c.pushed > 0) {
      // The last requested path is the image that exists; it must be in the cache, no longer
      // waiting and with its data.
      cachefile* file = find_cache_file(cache, c.requested.back().c_str());
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(get_cache_waiting(file), 0);
      EXPECT_NE(get_cache_buffer(file), nullptr);
    }
    // What was missing is not asked for again.
    host.sent.clear();
    for (const std::string& path : c.requested) {
      // Opened once more for the found and the missing file alike. A file that does open is closed
      // again, so the test leaves no reference behind.
      cachefile* again = open_cache_file_with_type(cache, path.c_str(), 0, 0, kCacheOpenLoad, 0);
      if (again != nullptr) close_cache_file(cache, again);
    }
    EXPECT_TRUE(host.sent.empty());
    delete_svgml(face);
  }
  // A climbing name is refused by the receiver's cache: one line, no
  // request.
  host.sent.clear();
  host.engine_host().log().Clear();
  // Two attempts and, further down, one logged refusal: the second is turned away without another
  // line.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(open_cache_file_with_type(cache, "/faces/../secret.bmp", 0, 0, kCacheOpenLoad, 0),
              nullptr);
  }
  EXPECT_TRUE(host.sent.empty());
  int refusals = 0;
  for (const auto& entry : host.engine_host().log().Entries()) {
    refusals += entry.text.find("Path outside the resource folder") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(refusals, 1);
  fs::remove_all(root);
}

}  // namespace
