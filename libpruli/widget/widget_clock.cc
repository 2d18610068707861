// Clock, Hand and DateText: the time of day written into hands, texts and
// digit sprites, on widget timers aligned to the epoch clock.
#include <math.h>

#include "libc/pruli_string.h"
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "prulilib/prulilib.h"
#include "widget/widget_protocol.h"

// Turns engine time plus an offset in minutes into calendar fields, and those into hand values,
// texts and sprite indexes. A clock draws nothing itself: UpdateClock walks its descendants, hands
// values to the hands and text to elements with known ids, then sets its timer. The hand code
// reduces such a value by the hand's maximum and stores an angle, so the clock's first load pass
// has to set the maxima before any update. A date text works without a clock and keeps its offset
// in its own value attribute. State lives in context blocks at fixed offsets, which the attribute
// tables share with the code.
extern "C" void widget_clock_function(void) {}

namespace {

using namespace pruli_widgets;

// Clock data.
constexpr int kClockType = 0, kClockOffset = 4, kClockInterval = 8, kClockForce = 12, kClockFormat = 16,
              kClockFormat12 = 18, kClockFormat24 = 20, kClockTypeAttr = 22, kClockZeroBased = 23;
// These codes are both the enum numbers in kClockTypes and the resolved type kept at kClockType,
// so the table and the constants must agree.
constexpr int32_t kTwentyFour = 1, kTwelve = 2;
// The number kFalseTrue gives to "true". A byte of 0 or 1 therefore does not count as true.
constexpr int8_t kTrue = 31;

// One reading of the time, split up once so that the hands and texts of an update agree with one
// another.
struct Now {
  print_time_fields fields;
  int millisecond;
  int tenth;
  // Engine time as read, without the offset; the fields above are computed with it.
  int64_t ms;
};

// Copies bytes rather than casting the pointer, so the offset needs no alignment.
int32_t Read32(const uint8_t* data, int offset) {
  int32_t value;
  pruli_memcpy(&value, data + offset, sizeof(value));
  return value;
}
void Write32(uint8_t* data, int offset, int32_t value) { pruli_memcpy(data + offset, &value, sizeof(value)); }

// An undefined offset means none. The offset moves whole seconds only, so millisecond and tenth
// are the same with or without it.
Now ReadTime(svgml* view, int32_t offset_minutes) {
  Now now{};
  now.ms = pruliGetTime(view);
  int64_t seconds = now.ms / 1000;
  now.millisecond = static_cast<int>(now.ms % 1000);
  // The remainder takes the sign of the dividend. At -1 ms the division gives 0 seconds and -1 ms,
  // which becomes second -1 and 999 ms, so millisecond stays within 0 to 999.
  if (now.millisecond < 0) {
    now.millisecond += 1000;
    seconds -= 1;
  }
  now.tenth = now.millisecond / 100;
  // The engine keeps no time zone of its own: local time is UTC.
  if (offset_minutes != PRULI_UNDEFINED) seconds += static_cast<int64_t>(offset_minutes) * 60;
  BreakDown(seconds, &now.fields);
  return now;
}

// On a 12-hour clock 13 gives 1 and 23 gives 11; midnight gives 12, or 0 when zero-based. A
// 24-hour clock passes the hour through.
int DisplayHour(int hour, bool twelve, bool zero_based) {
  if (!twelve) return hour;
  // Noon needs its own case, because 12 % 12 would show it as 0. It stays 12 on a zero-based clock
  // too.
  if (hour == 12) return 12;
  if (hour == 0) return zero_based ? 0 : 12;
  return hour % 12;
}

const char* HourFormat(svgml* view, const uint8_t* data, bool twelve) {
  const char* format = NameText(view, data + (twelve ? kClockFormat12 : kClockFormat24));
  // Fallback for an empty attribute: hour 9 reads "9" on a 12-hour clock and "09" on a 24-hour
  // clock.
  if (format[0] == '\0') format = twelve ? "%d" : "%02d";
  return format;
}

// The clock's own time text into buffer.
int ClockText(svgml* view, const uint8_t* data, const Now& now, char* buffer, int capacity) {
  bool twelve = Read32(data, kClockType) == kTwelve;
  // A general format replaces the whole text, including the hour pattern and the am/pm suffix.
  const char* format = NameText(view, data + kClockFormat);
  if (format[0] != '\0') {
    int written = pruliFormatTime(view, buffer, capacity, format, &now.fields);
    if (written <= 0) pruli_strlcpy(buffer, "--", capacity);
    // The length is measured in the buffer, so it also holds for the "--" placeholder.
    return static_cast<int>(pruli_strlen(buffer));
  }
  int hour = DisplayHour(now.fields.hours, twelve, static_cast<int8_t>(data[kClockZeroBased]) == kTrue);
  char pattern[80];
  // The doubled percent sign survives this first formatting. An hour format of "%d" gives the
  // pattern "%d:%02d", and 9 hours 5 minutes then reads "9:05".
  pruli_snprintf(pattern, sizeof(pattern), "%s:%%02d", HourFormat(view, data, twelve));
  int written = pruli_snprintf(buffer, capacity, pattern, hour, now.fields.minutes);
  if (twelve) {
    char ampm[32];
    // The leading space in the format separates the suffix from the minutes. If formatting yields
    // nothing, the time stays without a suffix.
    if (pruliFormatTime(view, ampm, sizeof(ampm), " %p", &now.fields) > 0) pruli_strlcat(buffer, ampm, capacity);
  }
  (void)written;
  return static_cast<int>(pruli_strlen(buffer));
}

void SetDigit(svgml* view, uint32_t clock, uint32_t element, int64_t time, const char* text) {
  pruliSetDigitText(view, clock, element, time, static_cast<int32_t>(pruli_strlen(text)), PRULI_NO_ANIMATION, text, 0);
}

int32_t Raise(int32_t code, int32_t to) { return to < code ? to : code; }

// Normalises the three format attributes (locale keys and empty defaults).
void NormaliseFormats(svgml* view, uint32_t clock) {
  // Values that begin with an underscore are locale keys, looked up without it. A key with no
  // translation becomes an empty text.
  static const char* const kNames[] = {"Clock.format", "Clock.format-12h", "Clock.format-24h"};
  for (const char* name : kNames) {
    char text[64] = "";
    if (pruliGetElementAttributeValue(view, clock, name, text, sizeof(text)) != 0 || text[0] != '_') continue;
    const char* found = pruliGetLocaleString(view, text + 1);
    if (found == nullptr) found = "";
    while (*found == '_') found++;
    // The stored result has lost its leading underscores, so a later run does not take it for a
    // key again.
    char copy[64];
    pruli_strlcpy(copy, found, sizeof(copy));
    SetText(view, clock, name, copy);
  }
  // The defaults come after the loop, so that a key which resolved to an empty text gets one too.
  // Clock.format has no default, since empty there selects the hour pattern.
  char text[64] = "";
  pruliGetElementAttributeValue(view, clock, "Clock.format-12h", text, sizeof(text));
  if (text[0] == '\0') SetText(view, clock, "Clock.format-12h", "%d");
  // Clears the previous attribute's text, which a failed read could otherwise leave in the buffer.
  text[0] = '\0';
  pruliGetElementAttributeValue(view, clock, "Clock.format-24h", text, sizeof(text));
  if (text[0] == '\0') SetText(view, clock, "Clock.format-24h", "%02d");
}

// Brings the clock's content up to the present time. The rearm argument matters only without a
// forced interval; with one, the timer is set at each update.
int UpdateClock(svgml* view, uint32_t clock, int64_t time, bool rearm) {
  uint8_t* data = static_cast<uint8_t*>(pruliGetWidgetContext(view, clock, &pruliClock));
  if (data == nullptr) return kPruliInvalid;
  Now now = ReadTime(view, Read32(data, kClockOffset));
  int32_t code = -4;
  int32_t force = Read32(data, kClockForce);
  if (force == PRULI_UNDEFINED || force < 1) {
    // The forced interval has been taken away. A timer event passes rearm as false, so it must be
    // raised here for the ordinary timer to replace the forced one.
    if (Read32(data, kClockInterval) != 0) {
      Write32(data, kClockInterval, 0);
      rearm = true;
    }
  } else {
    Write32(data, kClockInterval, force);
  }
  const int32_t interval = Read32(data, kClockInterval);
  const bool twelve = Read32(data, kClockType) == kTwelve;
  const int hour = DisplayHour(now.fields.hours, twelve, static_cast<int8_t>(data[kClockZeroBased]) == kTrue);
  const int minute = now.fields.minutes, second = now.fields.seconds;
  char hour_format[64];
  // A local copy keeps the format steady through the walk, which writes attributes on other
  // elements.
  pruli_strlcpy(hour_format, HourFormat(view, data, twelve), sizeof(hour_format));
  char text[255];

  for (uint32_t element = FirstBelow(view, clock); element != 0;
       element = pruliGetNextDisplayableElement(view, clock, element, "*")) {
    if (pruliIsWidgetElement(view, element)) {
      const char* tag = TagOf(view, element);
      if (tag == nullptr) continue;
      // Undefined stands for no hand, or for a hand that this interval does not drive.
      int32_t value = PRULI_UNDEFINED;
      if (pruli_strcmp(tag, "HourHand") == 0) {
        // Minutes of the day: 14:30 gives 870. With a maximum of 720 the hand turns 150/720 of a
        // circle, 75 degrees; with 1440 it goes round once a day, at 217.5 degrees.
        value = now.fields.hours * 60 + minute;
      } else if (pruli_strcmp(tag, "MinuteHand") == 0) {
        value = minute;
      } else if (pruli_strcmp(tag, "SweepMinuteHand") == 0) {
        // Tenths of a second within the hour, so 15 minutes 30.5 seconds give 9305 of the 36000
        // set at load.
        value = minute * 600 + second * 10 + now.tenth;
        code = -1;
      } else if (pruli_strcmp(tag, "SecondHand") == 0 && interval <= 1) {
        value = second;
        code = Raise(code, -3);
      } else if (pruli_strcmp(tag, "SweepSecondHand") == 0 && interval <= 1) {
        // Milliseconds within the minute, 0 to 59999, against a maximum of 60000.
        value = second * 1000 + now.millisecond;
        code = -1;
      } else if (pruli_strcmp(tag, "TenthOfSecondHand") == 0 && interval == 0) {
        value = now.tenth;
        code = Raise(code, -2);
      }
      if (value != PRULI_UNDEFINED) {
        pruliSetWidgetValue(view, element, value, 1);
        continue;
      }
      // A second hand left without a value by a long forced interval ends here, so its id is not
      // examined as a text. Tags shorter than four characters are compared whole.
      if (pruli_strcmp(tag + (pruli_strlen(tag) >= 4 ? pruli_strlen(tag) - 4 : 0), "Hand") == 0) continue;
    }
    const char* id = pruliGetElementId(view, element);
    if (id == nullptr || id[0] == '\0') continue;
    if (pruli_strcmp(id, "time-text") == 0) {
      ClockText(view, data, now, text, sizeof(text));
      SetDigit(view, clock, element, time, text);
      const char* format = NameText(view, data + kClockFormat);
      if (format[0] != '\0' && pruliHasTimeFormatSeconds(format) == 1) code = Raise(code, -3);
    } else if (pruli_strcmp(id, "hour-text") == 0) {
      pruli_snprintf(text, sizeof(text), hour_format, hour);
      SetDigit(view, clock, element, time, text);
    } else if (pruli_strcmp(id, "minute-text") == 0 || pruli_strcmp(id, "second-text") == 0) {
      bool seconds = id[0] == 's';
      // Minutes and seconds keep two digits whatever the clock type; the hour format does not
      // apply to them.
      pruli_snprintf(text, sizeof(text), "%02d", seconds ? second : minute);
      SetDigit(view, clock, element, time, text);
      if (seconds) code = Raise(code, -3);
    } else if (pruli_strncmp(id, "hour-text-", 10) == 0 || pruli_strncmp(id, "minute-text-", 12) == 0 ||
               pruli_strncmp(id, "second-text-", 12) == 0) {
      // The hour digits come from the displayed hour: 14 on a 12-hour clock is 2, so the tens show
      // 0 and the units 2.
      int source = id[0] == 'h' ? hour : id[0] == 'm' ? minute : second;
      const char* which = id + (id[0] == 'h' ? 10 : 12);
      // Any ending other than "tens" is taken as the units.
      int digit = pruli_strcmp(which, "tens") == 0 ? source / 10 : source % 10;
      pruli_snprintf(text, sizeof(text), "%d", digit);
      SetDigit(view, clock, element, time, text);
      if (id[0] == 's') code = Raise(code, -3);
    } else if (pruli_strcmp(id, "tenth-of-second-text") == 0) {
      pruli_snprintf(text, sizeof(text), "%1d", now.tenth);
      SetDigit(view, clock, element, time, text);
      code = Raise(code, -2);
    } else if (pruli_strcmp(id, "ampm-text") == 0) {
      text[0] = '\0';
      // A 24-hour clock, or a failed format, writes an empty text and so removes an earlier am/pm
      // mark.
      if (twelve && pruliFormatTime(view, text, sizeof(text), "%p", &now.fields) <= 0) text[0] = '\0';
      SetDigit(view, clock, element, time, text);
    } else if (pruli_strcmp(id, "date-text") == 0) {
      // A widget with this id is left alone, so that the clock does not overwrite the text it sets
      // itself.
      if (pruliIsWidgetElement(view, element)) continue;
      // The month field counts from 0 and the year field from 1900: day 5, month 2, year 124 reads
      // "5.3.2024".
      pruli_snprintf(text, sizeof(text), "%d.%d.%d", now.fields.day, now.fields.month + 1, now.fields.years + 1900);
      SetDigit(view, clock, element, time, text);
    } else if (pruli_strncmp(id, "hour-image-", 11) == 0 || pruli_strncmp(id, "minute-image-", 13) == 0 ||
               pruli_strncmp(id, "second-image-", 13) == 0) {
      int source = id[0] == 'h' ? hour : id[0] == 'm' ? minute : second;
      const char* which = id + (id[0] == 'h' ? 11 : 13);
      bool tens = pruli_strcmp(which, "tens") == 0;
      // The digit is the sprite index, so the images must lie in the order 0 to 9.
      SetInt(view, element, "Sprite.index", tens ? source / 10 : source % 10);
      if (id[0] == 's') code = Raise(code, -3);
      if (id[0] == 'h' && tens) {
        char formatted[16];
        pruli_snprintf(formatted, sizeof(formatted), hour_format, hour);
        // The hour format decides whether a leading zero shows: 9 under "%d" is one character and
        // hides the tens image, while "%02d" keeps it with digit 0.
        if (pruli_strlen(formatted) == 1) {
          SetText(view, element, "display", "none");
        } else {
          SetUndefined(view, element, "display");
        }
      }
    }
  }
  if (interval > 0) {
    // Forced intervals above a minute still update once a minute.
    int64_t period = static_cast<int64_t>(interval < 60 ? interval : 60) * 1000;
    int64_t epoch = pruliGetEpochTime(view);
    int64_t into = epoch % period;
    if (into < 0) into += period;
    // Aims 5 ms past the next multiple of the period. With an interval of 15 and 7200 ms already
    // gone, the delay is 15000 - 7200 + 5 = 7805 ms.
    return pruliSetWidgetTimer(view, clock, static_cast<int32_t>(period - into + 5), 0);
  }
  if (rearm) return pruliSetWidgetTimer(view, clock, code, 0);
  return 0;
}

// Loading comes in passes told apart by z. Pass 1 settles the clock type and the hands' maxima and
// returns early; a later pass reaches the switch and makes the first update.
int ClockCallback(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event, int32_t x, intptr_t y,
                  intptr_t z) {
  // Events of the clock's own content go on to its parent.
  if (target != widget && target > PRULI_APPLICATION_ELEMENT && pruliElementContains(view, widget, target) == 1) {
    uint32_t parent = pruliGetParentElement(view, widget, "*");
    // The original target is kept, so the parent can see which element was hit. Without a parent
    // the clock handles the event itself.
    if (parent != 0) return pruliCallWidgetEventHandler(view, target, parent, time, event, x, y, z);
  }
  uint8_t* data = static_cast<uint8_t*>(pruliGetWidgetContext(view, widget, &pruliClock));
  if (data == nullptr) return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
  const bool load = event == PRULI_EVENT_LOAD, reload = event == PRULI_EVENT_RELOAD;
  if ((load || reload) && z == 1) {
    if (Read32(data, kClockForce) == PRULI_UNDEFINED) Write32(data, kClockInterval, 0);
    int8_t type = static_cast<int8_t>(data[kClockTypeAttr]);
    if (type == kTwentyFour || type == kTwelve) {
      Write32(data, kClockType, type);
    } else {
      // Without an explicit type the engine setting decides. Anything but 24, including a failed
      // query that leaves 0, gives a 12-hour clock.
      int32_t setting = 0;
      pruliGetSettingValue(view, 1, &setting);
      Write32(data, kClockType, setting == 24 ? kTwentyFour : kTwelve);
    }
    if (load) {
      // This walk is not limited to displayable elements, unlike the one in UpdateClock, so hands
      // hidden at load get their maximum too.
      for (uint32_t element = FirstBelow(view, widget); element != 0;
           element = pruliGetNextElement(view, widget, element, "*")) {
        if (!pruliIsWidgetElement(view, element)) continue;
        const char* tag = TagOf(view, element);
        if (tag == nullptr) continue;
        int32_t max = 0;
        if (pruli_strcmp(tag, "HourHand") == 0) {
          int32_t current = 0;
          // A dial of 12 or 24 hours chosen in the content is kept; any other maximum on an hour
          // hand becomes 720. The other hands are overwritten without asking.
          if (GetInt(view, element, "Hand.max-value", &current) && (current == 720 || current == 1440)) continue;
          max = 720;
        } else if (pruli_strcmp(tag, "MinuteHand") == 0 || pruli_strcmp(tag, "SecondHand") == 0) {
          max = 60;
        } else if (pruli_strcmp(tag, "SweepMinuteHand") == 0) {
          // Must match the unit UpdateClock sends: 60 minutes of 600 tenths of a second.
          max = 36000;
        } else if (pruli_strcmp(tag, "SweepSecondHand") == 0) {
          max = 60000;
        } else if (pruli_strcmp(tag, "TenthOfSecondHand") == 0) {
          max = 10;
        }
        if (max != 0) SetInt(view, element, "Hand.max-value", max);
      }
    }
    return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, 1);
  }
  switch (event) {
    case PRULI_EVENT_PAUSE:
      // Pausing returns at once, without default handling. Resuming updates with rearm set, which
      // sets the timer again.
      return pruliSetWidgetTimer(view, widget, 0, 0);
    case PRULI_EVENT_RESUME:
    case PRULI_EVENT_LOAD:
    case PRULI_EVENT_RELOAD:
    case PRULI_EVENT_CHANGE:
    case PRULI_EVENT_TIMER:
      if (event != PRULI_EVENT_TIMER) NormaliseFormats(view, widget);
      UpdateClock(view, widget, time, event != PRULI_EVENT_TIMER);
      break;
    // Here x is the buffer size, y points to the length and may be null, and z is the buffer. The
    // text is made for the present moment, not taken from the last update.
    case PRULI_EVENT_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(z);
      int32_t* length = reinterpret_cast<int32_t*>(y);
      if (buffer == nullptr || x <= 0) return Fault("Clock gettext");
      data = static_cast<uint8_t*>(pruliGetWidgetContext(view, widget, &pruliClock));
      Now now = ReadTime(view, Read32(data, kClockOffset));
      int written = ClockText(view, data, now, buffer, x);
      if (length != nullptr) *length = written;
      return 0;
    }
    default:
      break;
  }
  return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
}

// Only the formats are put in order here; the displayed text changes with the next update.
void ClockChanged(svgml* view, uint32_t element, uint32_t) { NormaliseFormats(view, element); }

const pruliwidgetenum kClockTypes[] = {{2, "12h"}, {1, "24h"}};
const pruliwidgetenum kFalseTrue[] = {{32, "false"}, {31, "true"}};

const pruliwidgetattribute kClockAttributes[] = {
    {"Clock.clock-type", kTypeEnum, ClockChanged, kClockTypes, 0, kClockTypeAttr, 1, sizeof(kClockTypes), 1},
    {"Clock.format", kTypeName, ClockChanged, nullptr, 0, kClockFormat, 2, 0, 1},
    {"Clock.format-12h", kTypeName, ClockChanged, nullptr, 0, kClockFormat12, 2, 0, 1},
    {"Clock.format-24h", kTypeName, ClockChanged, nullptr, 0, kClockFormat24, 2, 0, 1},
    {"Clock.force-update-interval", kTypeInt, ClockChanged, nullptr, 0, kClockForce, 4, 0, 1},
    {"Clock.offset", kTypeInt, ClockChanged, nullptr, 0, kClockOffset, 4, 0, 1},
    {"Clock.zero-based-12h", kTypeEnum, ClockChanged, kFalseTrue, 0, kClockZeroBased, 1, sizeof(kFalseTrue), 1},
};
// The resolved type and the interval in use, as opposed to the attributes they come from.
const pruliwidgetfield kClockFields[] = {
    {"", "_field_clock_type", kClockType, 4, 1},
    {"", "_field_force_update_interval", kClockInterval, 4, 1},
};

// Hand.
constexpr int kHandMax = 0, kHandMaxAngle = 4, kHandZero = 8, kHandOffset = 12;
// Changes of angle smaller than this are not stored.
constexpr float kHandStep = 0.2005352f;

int32_t OrDefault(int32_t value, int32_t fallback) { return value == PRULI_UNDEFINED ? fallback : value; }

// The angle is the zero angle plus the fraction (value + offset) % max / max of the maximum angle.
// Without a value there is nothing to place, and the call fails.
int ApplyHand(svgml* view, uint32_t hand) {
  const uint8_t* data = static_cast<const uint8_t*>(pruliGetWidgetContext(view, hand, &pruliHand));
  if (data == nullptr) return kPruliInvalid;
  int32_t value = PRULI_UNDEFINED;
  if (!GetInt(view, hand, "value", &value) || value == PRULI_UNDEFINED) return Fault("apply_hand_value");
  int32_t max = OrDefault(Read32(data, kHandMax), 360);
  // A zero maximum would divide by zero below, so it counts as the default too.
  if (max == 0) max = 360;
  int32_t offset = OrDefault(Read32(data, kHandOffset), 0);
  int32_t max_angle = OrDefault(Read32(data, kHandMaxAngle), 360);
  int32_t zero = OrDefault(Read32(data, kHandZero), 0);
  // Adds in 64 bits, so a large value and offset cannot overflow. A value equal to the maximum
  // comes out at the zero angle.
  int64_t turned = (static_cast<int64_t>(value) + offset) % max;
  float angle =
      static_cast<float>(zero) + static_cast<float>(turned) / static_cast<float>(max) * static_cast<float>(max_angle);
  float stored = NAN;
  GetFloat(view, hand, "angle", &stored);
  // An angle that could not be read stays NaN and forces a write. A sweeping second hand turns
  // 0.006 degrees per millisecond, so it is stored again after about 34 ms.
  if (isnan(stored) || fabsf(stored - angle) >= kHandStep) return SetFloat(view, hand, "angle", angle);
  return 0;
}

// Puts a zero maximum back to undefined, which ApplyHand reads as 360.
void MaxValueRule(svgml* view, uint32_t hand) {
  int32_t max = PRULI_UNDEFINED;
  if (GetInt(view, hand, "Hand.max-value", &max) && max == 0) SetUndefined(view, hand, "Hand.max-value");
}

int HandCallback(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event, int32_t x, intptr_t y,
                 intptr_t z) {
  if (pruliGetWidgetContext(view, widget, &pruliHand) == nullptr) {
    if (event == PRULI_EVENT_LOAD && z == 1) Fault("load_hand_widget");
    return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
  }
  if (event == PRULI_EVENT_LOAD && z == 1) {
    // Gives ApplyHand a value to work with in pass 2, even if no clock has set one.
    SetInt(view, widget, "value", 0);
    MaxValueRule(view, widget);
  } else if (event == PRULI_EVENT_RELOAD || (event == PRULI_EVENT_LOAD && z == 2)) {
    ApplyHand(view, widget);
  } else if (event == PRULI_EVENT_SETVALUE && z != PRULI_UNDEFINED) {
    int32_t current = PRULI_UNDEFINED;
    GetInt(view, widget, "value", &current);
    // Repeating the same value costs no angle computation; the event still reaches the default
    // handler.
    if (current != static_cast<int32_t>(z)) {
      SetInt(view, widget, "value", static_cast<int32_t>(z));
      ApplyHand(view, widget);
    }
  }
  return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
}

void HandChanged(svgml* view, uint32_t element, uint32_t handle) {
  const char* name = pruliGetAttributeName(view, element, handle);
  // The rule runs first, so that ApplyHand sees the corrected maximum.
  if (name != nullptr && pruli_strcmp(name, "Hand.max-value") == 0) MaxValueRule(view, element);
  int32_t value = PRULI_UNDEFINED;
  // Attributes can change before load pass 1 has stored a value, and ApplyHand would then report a
  // fault.
  if (GetInt(view, element, "value", &value) && value != PRULI_UNDEFINED) ApplyHand(view, element);
}

const pruliwidgetattribute kHandAttributes[] = {
    {"Hand.max-value", kTypeInt, HandChanged, nullptr, 0, kHandMax, 4, 0, 1},
    {"Hand.offset", kTypeInt, HandChanged, nullptr, 0, kHandOffset, 4, 0, 1},
    {"Hand.max-angle", kTypeInt, HandChanged, nullptr, 0, kHandMaxAngle, 4, 0, 1},
    {"Hand.zero-angle", kTypeInt, HandChanged, nullptr, 0, kHandZero, 4, 0, 1},
};

// DateText.
int SetDateText(svgml* view, uint32_t widget, bool rearm) {
  const uint8_t* data = static_cast<const uint8_t*>(pruliGetWidgetContext(view, widget, &pruliDateText));
  if (data == nullptr) {
    Fault("createAndSetText");
    // The timer is still set when asked for, so a later tick can try again.
    return rearm ? pruliSetWidgetTimer(view, widget, -4, 0) : kPruliInvalid;
  }
  // The value attribute of a date text is its offset in minutes; undefined means none.
  int32_t offset = PRULI_UNDEFINED;
  GetInt(view, widget, "value", &offset);
  Now now = ReadTime(view, offset);
  char buffer[256] = "--";
  int32_t code = -4;
  const char* format = NameText(view, data);
  // The locale key is resolved at each update and not written back, unlike the clock's formats.
  if (format[0] == '_') {
    format = pruliGetLocaleString(view, format + 1);
    if (format == nullptr) format = "";
  }
  if (format[0] != '\0') {
    // Formats into a separate buffer, so that "--" remains if the format is empty or fails.
    char formatted[256];
    if (pruliFormatTime(view, formatted, sizeof(formatted), format, &now.fields) > 0) {
      pruli_strlcpy(buffer, formatted, sizeof(buffer));
      code = pruliHasTimeFormatSeconds(format) == 1 ? -3 : -4;
    }
  }
  pruliSetWidgetText(view, widget, nullptr, nullptr, buffer);
  return rearm ? pruliSetWidgetTimer(view, widget, code, 0) : 0;
}

int DateTextCallback(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event, int32_t x, intptr_t y,
                     intptr_t z) {
  switch (event) {
    case PRULI_EVENT_MOUSEMOVE:
      return 0;
    case PRULI_EVENT_LOAD:
    case PRULI_EVENT_RELOAD:
      // Pass 2 writes the first text and sets the timer; timer events then rewrite the text
      // without setting it again.
      if (z == 2) SetDateText(view, widget, true);
      break;
    case PRULI_EVENT_TIMER:
      SetDateText(view, widget, false);
      break;
    case PRULI_EVENT_UNLOAD:
      if (z == 1) pruliSetWidgetTimer(view, widget, 0, 0);
      break;
    case PRULI_EVENT_GETVALUE: {
      int32_t* out = reinterpret_cast<int32_t*>(z);
      int32_t value = PRULI_UNDEFINED;
      GetInt(view, widget, "value", &value);
      if (out != nullptr) *out = value;
      break;
    }
    case PRULI_EVENT_SETVALUE:
      // The new offset is shown at once and the default handler is skipped.
      SetInt(view, widget, "value", static_cast<int32_t>(z));
      SetDateText(view, widget, false);
      return 0;
    default:
      break;
  }
  return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
}

// Sets the timer again, because the new format may have gained or lost seconds and the timer code
// depends on that.
void DateTextChanged(svgml* view, uint32_t element, uint32_t) { SetDateText(view, element, true); }

const pruliwidgetattribute kDateTextAttributes[] = {
    {"DateText.format", kTypeName, DateTextChanged, nullptr, 0, 0, 2, 0, 1},
};

}  // namespace

extern "C" {

// The 7 and the 2 equal the number of entries in the attribute and field tables and must change
// with them. The 32 bytes cover the last offset in use, 23.
const pruliwidgetdefinition pruliClock = {
    "Clock", kClockAttributes, kClockFields, nullptr, ClockCallback, PRULI_WIDGET_CALLBACK, 32, 7, 2, 1, 0, nullptr, 0};
const pruliwidgetdefinition pruliHand = {
    "Hand", kHandAttributes, nullptr, nullptr, HandCallback, PRULI_WIDGET_CALLBACK, 20, 4, 0, 1, 0, nullptr, 0};
const pruliwidgetdefinition pruliDateText = {
    "DateText", kDateTextAttributes, nullptr, nullptr, DateTextCallback, PRULI_WIDGET_CALLBACK, 4, 1, 0, 1, 0, nullptr,
    0};

}  // extern "C"
