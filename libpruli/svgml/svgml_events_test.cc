// Event sets and the event code mapping.
#include "svgml/svgml_events.h"

#include <gtest/gtest.h>

namespace {

// Adds 5, 3 and 9 out of order and expects them sorted from the lowest byte, 0x090503. A repeated
// 5 leaves the value unchanged, code 0 then clears it, and the iterator's final 0 marks the end.
TEST(EventSetTest, CodesAreKeptAscendingOnceEach) {
  eventset set = 0;
  EXPECT_EQ(EVENTSET_ISSET(&set, 0), 1);
  EXPECT_EQ(EVENTSET_SET(&set, 5), 0);
  EXPECT_EQ(EVENTSET_SET(&set, 3), 0);
  EXPECT_EQ(EVENTSET_SET(&set, 9), 0);
  EXPECT_EQ(set, 0x090503u);
  EXPECT_EQ(EVENTSET_SET(&set, 5), 0);
  EXPECT_EQ(set, 0x090503u);
  EXPECT_EQ(EVENTSET_ISSET(&set, 5), 1);
  EXPECT_EQ(EVENTSET_ISSET(&set, 4), 0);
  EXPECT_EQ(EVENTSET_ISSET(&set, 0), 0);
  EXPECT_EQ(EVENTSET_ISSET(&set, 300), 0);
  eventset_iterator it;
  eventset_iterator_init(&it, &set);
  EXPECT_EQ(eventset_iterator_get_next(&it), 3u);
  EXPECT_EQ(eventset_iterator_get_next(&it), 5u);
  EXPECT_EQ(eventset_iterator_get_next(&it), 9u);
  EXPECT_EQ(eventset_iterator_get_next(&it), 0u);
  EXPECT_EQ(EVENTSET_SET(&set, 0), 0);
  EXPECT_EQ(set, 0u);
}

TEST(EventSetTest, ANinthCodeAndCodesAbove255AreRefused) {
  eventset set = 0;
  for (uint32_t code : {200u, 10u, 255u, 1u, 30u, 20u, 40u, 224u}) ASSERT_EQ(EVENTSET_SET(&set, code), 0);
  // Read from the lowest byte, this is 1, 10, 20, 30, 40, 200, 224, 255: all eight bytes in use.
  EXPECT_EQ(set, 0xFFE0C8281E140A01ull);
  eventset before = set;
  // Code 2 would belong near the bottom and 250 just below 255. Both are refused without pushing a
  // stored code out.
  EXPECT_EQ(EVENTSET_SET(&set, 2), 22);
  EXPECT_EQ(EVENTSET_SET(&set, 250), 22);
  EXPECT_EQ(set, before);
  EXPECT_EQ(EVENTSET_SET(&set, 256), 22);
  EXPECT_EQ(set, before);
  EXPECT_EQ(EVENTSET_ISSET(&set, 255), 1);
  EXPECT_EQ(EVENTSET_SET(&set, 40), 0);  // already present
  eventset_iterator it;
  eventset_iterator_init(&it, &set);
  // Starting from 0 also makes the first code fail the check if it is zero.
  uint32_t last = 0;
  for (int i = 0; i < 8; i++) {
    uint32_t code = eventset_iterator_get_next(&it);
    EXPECT_GT(code, last);
    last = code;
  }
  EXPECT_EQ(eventset_iterator_get_next(&it), 0u);
}

// Checks chosen pairs in both directions, including the first custom code 224 and the last, 255,
// which pass unchanged. The loop then covers the remaining table codes.
TEST(EventMappingTest, TablesAreInverseWhereBothDefined) {
  struct Case {
    uint32_t xml;
    int32_t pruli;
  } cases[] = {{0, 0},  {1, 35},  {5, 12},  {20, 46},   {44, 71},  {45, 72},
               {50, 1}, {57, 48}, {69, 63}, {224, 224}, {255, 255}};
  for (const Case& c : cases) {
    EXPECT_EQ(map_xml_event_to_pruli_event(c.xml), c.pruli) << c.xml;
    EXPECT_EQ(map_pruli_event_to_xml_event(c.pruli), c.xml) << c.pruli;
  }
  for (uint32_t code = 1; code < 70; code++) {
    // These two map to 0 by a rule of their own, so they have no round trip to check.
    if (code == 55 || code == 56) continue;
    int32_t pruli = map_xml_event_to_pruli_event(static_cast<int>(code));
    if (pruli == 0) continue;  // 49 has no engine event
    EXPECT_EQ(map_pruli_event_to_xml_event(pruli), code) << code;
  }
  EXPECT_EQ(map_xml_event_to_pruli_event(SVGML_EVENT_UNDEFINED), PRULI_EVENT_UNDEFINED);
  EXPECT_EQ(map_pruli_event_to_xml_event(PRULI_EVENT_UNDEFINED), SVGML_EVENT_UNDEFINED);
}

// The values sit on the edges: 70 and 73 are the first codes past each table, 223 is the last
// before the custom range, 17 is an empty entry inside the table, and -1 tests the signed lower
// bound.
TEST(EventMappingTest, UnmappedCodesAreRefused) {
  EXPECT_EQ(map_xml_event_to_pruli_event(56), 0);  // not 57
  EXPECT_EQ(map_xml_event_to_pruli_event(55), 0);
  EXPECT_EQ(map_xml_event_to_pruli_event(70), 0);
  EXPECT_EQ(map_xml_event_to_pruli_event(223), 0);
  EXPECT_EQ(map_pruli_event_to_xml_event(17), 0u);
  EXPECT_EQ(map_pruli_event_to_xml_event(73), 0u);
  EXPECT_EQ(map_pruli_event_to_xml_event(-1), 0u);
}

TEST(EventMappingTest, Opposites) {
  EXPECT_EQ(get_event_opposite(2), 3u);
  EXPECT_EQ(get_event_opposite(3), 2u);
  EXPECT_EQ(get_event_opposite(45), 44u);
  EXPECT_EQ(get_event_opposite(31), 32u);
  EXPECT_EQ(get_event_opposite(30), 0u);
  EXPECT_EQ(get_event_opposite(0), 0u);
  // Code 46 is the first past the table and gives undefined, unlike 30 and 0, which are in the
  // table and have no opposite.
  EXPECT_EQ(get_event_opposite(46), SVGML_EVENT_UNDEFINED);
  for (uint32_t code = 0; code <= 45; code++) {
    uint32_t opposite = get_event_opposite(code);
    // Codes without an opposite are skipped, since 0 would not lead back to them.
    if (opposite != 0) {
      EXPECT_EQ(get_event_opposite(opposite), code);
    }
  }
}

// Markup flag 3 becomes 4 for the engine and returns as 3, with event 20 travelling as 46.
TEST(EventMappingTest, AnimationFlagsRoundTrip) {
  uint32_t flag = 3;
  uint32_t state = 0;
  int32_t pruli = map_xml_event_and_arguments_to_pruli(20, nullptr, &flag, &state);
  EXPECT_EQ(pruli, 46);
  EXPECT_EQ(flag, 4u);
  EXPECT_EQ(map_pruli_event_and_arguments_to_xml(pruli, nullptr, &flag, &state), 20u);
  EXPECT_EQ(flag, 3u);

  // An undefined flag does not survive the trip: it becomes 5 and comes back as 0.
  flag = SVGML_EVENT_UNDEFINED;
  EXPECT_EQ(map_xml_event_and_arguments_to_pruli(60, nullptr, &flag, &state), 53);
  EXPECT_EQ(flag, 5u);
  EXPECT_EQ(map_pruli_event_and_arguments_to_xml(53, nullptr, &flag, &state), 60u);
  EXPECT_EQ(flag, 0u);

  // Flag 1 is valid in neither direction, so both calls return 0 for the event. The flag is set
  // again before the second call so that each starts from the same value.
  flag = 1;
  EXPECT_EQ(map_xml_event_and_arguments_to_pruli(21, nullptr, &flag, &state), 0);
  flag = 1;
  EXPECT_EQ(map_pruli_event_and_arguments_to_xml(46, nullptr, &flag, &state), 0u);
  flag = 1;  // not an animation event: the flag is left alone
  EXPECT_EQ(map_xml_event_and_arguments_to_pruli(5, nullptr, &flag, &state), 12);
  EXPECT_EQ(flag, 1u);
}

TEST(EventMappingTest, ScannerCharacterTests) {
  EXPECT_TRUE(is_begin_elem('<') && is_end_elem('>') && is_slash('/') && is_colon(':') && is_single_quote('\'') &&
              is_double_quote('"') && is_equal('='));
  EXPECT_FALSE(is_begin_elem('>') || is_equal(':') || do_nothing('<'));
}

}  // namespace
