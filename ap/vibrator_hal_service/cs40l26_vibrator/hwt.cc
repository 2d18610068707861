/*
 * Turns the JSON text of a haptic waveform table into rendered effects, one slot per table entry
 * and in the same order. The bytes go through a text check, a strict JSON parse and a check of the
 * tree against a table of schemas. Each entry is then reduced to a plan that knows how many
 * samples it will make, and rendering starts only once the plans as a whole fit the bounds. The
 * code that reads fields while planning relies on the schema check having passed, so that order
 * must stay. Schemas and waveform names are built on first use and shared, unchanged, by later
 * calls.
 */
#include "cs40l26_vibrator/hwt.h"

#include <json/json.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "pathroot/pathroot.h"
#include "vibhal/text.h"
#include "vibhal/tracing.h"

namespace cs40l26_vibrator::hwt {
namespace {

using vibhal::Error;
using vibhal::Result;
using vibhal::Status;
using vibhal::tracing::Level;

constexpr char kTarget[] = "cs40l26_vibrator::hwt";
// Handed to the JSON reader as its stack limit and quoted in the error for a document that exceeds
// it.
constexpr int kNestingLimit = 64;

// ------------------------------------------------------------- schema ----

struct Schema;

// What a JSON value may be asked to be. The kinds overlap: an integer also passes as kNumber, and
// an array can pass as kRecord, because records may be written by position.
enum class Kind { kNumber, kInteger, kBoolean, kString, kAny, kRecord, kArray };

// Describes the value expected at one place. The record pointer is not owned, so the schema it
// names must outlive the Type.
struct Type {
  Kind kind;
  const Schema* record = nullptr;  // kRecord, or kArray of records
  Kind element = Kind::kAny;       // kArray
};

struct FieldSpec {
  const char* key;
  Type type;
  // When false, the field may be absent or null. Null counts as absent, so a null in a required
  // field is reported as missing.
  bool required;
};

struct Schema {
  const char* name;
  // The order is part of the format: in a record written as an array, the value at index i belongs
  // to fields[i]. Moving or inserting a field changes how such records are read.
  std::vector<FieldSpec> fields;
};

constexpr Type kNumber{Kind::kNumber};
constexpr Type kInteger{Kind::kInteger};
constexpr Type kBoolean{Kind::kBoolean};
constexpr Type kString{Kind::kString};
constexpr Type kAny{Kind::kAny};
// Keeps the address of its argument, so it must be given a schema that stays in place, not a
// temporary.
Type RecordOf(const Schema& s) { return {Kind::kRecord, &s}; }
Type ArrayOf(Kind element) { return {Kind::kArray, nullptr, element}; }
Type ArrayOf(const Schema& s) { return {Kind::kArray, &s, Kind::kRecord}; }

// Value comes first, so the array form [5, "x"] reads as Value 5 and Name "x".
Schema ValueAndName(const Type& value, const char* name) {
  return Schema{name, {{"Value", value, true}, {"Name", kString, true}}};
}

// Members point at sibling members declared before them, for example header at features. A copy
// would still point into the object it was copied from, so the code works with the single instance
// from TheSchemas.
struct Schemas {
  Schema format_version{"FormatVersion",
                        {{"Major", kInteger, true},
                         {"Minor", kInteger, true},
                         {"Build", kInteger, true},
                         {"Revision", kInteger, true},
                         {"MajorRevision", kInteger, true},
                         {"MinorRevision", kInteger, true}}};
  Schema features{"Features",
                  {{"BuzzOrClick", kString, true},
                   {"HasClosedLoopActiveBraking", kBoolean, true},
                   {"SampleRate", kString, true},
                   {"HasDynamicF0", kBoolean, true},
                   {"NonBlockingClab", kString, true},
                   {"HasSvcMetaData", kBoolean, true},
                   {"HasEpMetaData", kBoolean, true},
                   {"HasMetaData", kBoolean, true},
                   {"DvlEnabled", kBoolean, true},
                   {"LiveF0TrackingEnabled", kBoolean, true}}};
  Schema header{
      "Header",
      {{"Type", kString, true}, {"Features", RecordOf(features), true}, {"Name", kString, true}}};
  Schema vn_integer = ValueAndName(kInteger, "ValueAndName<integer>");
  Schema vn_number = ValueAndName(kNumber, "ValueAndName<number>");
  Schema vn_boolean = ValueAndName(kBoolean, "ValueAndName<boolean>");
  Schema time{"Time",
              {{"IsInfinite", kBoolean, true},
               {"HalfCycles", kBoolean, true},
               {"Value", kNumber, true},
               {"Name", kString, true}}};
  Schema level{"Level", {{"Value", kNumber, true}, {"Name", kString, true}}};
  Schema frequency{"Frequency",
                   {{"UseExtendedFrequency", kBoolean, true},
                    {"UseF0Relative", kBoolean, true},
                    {"UseF0Phase", kBoolean, true},
                    {"Value", kNumber, true},
                    {"Name", kString, true}}};
  Schema length{"Length",
                {{"IsLongerThanMax", kBoolean, true},
                 {"HasLengthBeenCalculated", kBoolean, true},
                 {"Name", kString, true}}};
  Schema section{"Section",
                 {{"Time", RecordOf(time), true},
                  {"Level", RecordOf(level), true},
                  {"Frequency", RecordOf(frequency), true},
                  {"ChirpMode", RecordOf(vn_boolean), true},
                  {"Braking", RecordOf(vn_boolean), true},
                  {"AmplitudeRegulation", RecordOf(vn_boolean), true},
                  {"HalfCycles", RecordOf(vn_boolean), true},
                  {"ExtendedFrequency", RecordOf(vn_boolean), true},
                  {"F0Relative", RecordOf(vn_boolean), true},
                  {"IsPhase", RecordOf(vn_boolean), true},
                  {"VbTarget", RecordOf(vn_number), true},
                  {"Value", kString, false},
                  {"Name", kString, true}}};
  // One schema serves both entry kinds, so what only one kind uses is optional: Sections is read
  // for PWLE, Samples for PCM. Name is required because it selects the kind. Written as an array,
  // a body still needs all twelve places, with null in the unused ones.
  Schema body{"Body",
              {{"HalfCyclesSupported", kBoolean, false},
               {"Repeat", RecordOf(vn_integer), false},
               {"WaitTime", RecordOf(vn_number), false},
               {"NumberOfSections", RecordOf(vn_integer), false},
               {"Sections", ArrayOf(section), false},
               {"ScalingFactor", kNumber, false},
               {"Length", RecordOf(length), false},
               {"Name", kString, true},
               {"F0", RecordOf(frequency), false},
               {"ScaledReDc", RecordOf(vn_number), false},
               {"Samples", ArrayOf(Kind::kNumber), false},
               {"LengthInSeconds", kAny, false}}};
  Schema collection{"Collection",
                    {{"Id", kInteger, true},
                     {"Length", kInteger, true},
                     {"RawShortData", kInteger, true},
                     {"RawData", ArrayOf(Kind::kInteger), true}}};
  Schema metadata{"MetaData",
                  {{"Collection", ArrayOf(collection), true},
                   {"BrakingTimeInSeconds", kNumber, false},
                   {"Name", kString, true}}};
  Schema entry{"HwtEntry",
               {{"Header", RecordOf(header), true},
                {"Body", RecordOf(body), true},
                {"MetaData", RecordOf(metadata), true}}};
  Schema file{"HwtFile",
              {{"FormatVersion", RecordOf(format_version), true},
               {"GlobalScalingFactor", kNumber, true},
               {"UseExtendedFrequency", kBoolean, true},
               {"Entries", ArrayOf(entry), true}}};
};

const Schemas& TheSchemas() {
  // Allocated once and never freed, so the pointers between schemas stay valid until the process
  // ends. The static local also makes the first call from several threads build it just once.
  static const Schemas* schemas = new Schemas();
  return *schemas;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kNumber:
      return "a number";
    case Kind::kInteger:
      return "a signed 32-bit integer";
    case Kind::kBoolean:
      return "a boolean";
    case Kind::kString:
      return "a string";
    case Kind::kAny:
      return "any value";
    case Kind::kRecord:
      return "a record";
    case Kind::kArray:
      return "an array";
  }
  return "?";
}

bool IsKind(const Json::Value& v, Kind kind) {
  switch (kind) {
    case Kind::kNumber:
      // A real with a fraction is not integral to the library, hence the second test.
      return v.isIntegral() || v.type() == Json::realValue;
    case Kind::kInteger:
      // isInt() alone would also accept the real 1.0, so the stored type is tested too. The range
      // test then refuses integers such as 2147483648, which is one past the signed 32-bit
      // maximum.
      return (v.type() == Json::intValue || v.type() == Json::uintValue) && v.isInt();
    case Kind::kBoolean:
      return v.type() == Json::booleanValue;
    case Kind::kString:
      return v.type() == Json::stringValue;
    case Kind::kAny:
      return true;
    case Kind::kRecord:
      // The length of an array-form record is not known here; CheckRecord compares it with the
      // schema.
      return v.type() == Json::objectValue || v.type() == Json::arrayValue;
    case Kind::kArray:
      return v.type() == Json::arrayValue;
  }
  return false;
}

// The value of `key` in a record written as an object or as an array of
// its values; null when absent or null.
const Json::Value* FieldOf(const Json::Value& record, const Schema& schema, const char* key) {
  if (record.isObject()) {
    // find() leaves the record unchanged and gives a null pointer for an absent key.
    const Json::Value* v = record.find(key, key + std::strlen(key));
    return v == nullptr || v->isNull() ? nullptr : v;
  }
  // Array form: the key's place in the schema is the index of its value. For "Build" in a
  // FormatVersion that is index 2.
  for (Json::ArrayIndex i = 0; i < schema.fields.size(); ++i) {
    if (std::strcmp(schema.fields[i].key, key) == 0) {
      const Json::Value& v = record[i];
      return v.isNull() ? nullptr : &v;
    }
  }
  return nullptr;
}

// Declared ahead because CheckValue and CheckRecord call each other. The recursion ends since no
// schema contains itself.
Status CheckRecord(const Json::Value& record, const Schema& schema, const std::string& where);

// Checks one value and whatever lies below it, stopping at the first mismatch. The path in where
// grows on the way down, so an error names the exact place, such as
// "HwtFile.Entries[2].Body.Sections[0].Time".
Status CheckValue(const Json::Value& v, const Type& type, const std::string& where) {
  if (!IsKind(v, type.kind)) {
    return Error(where + ": expected " + KindName(type.kind));
  }
  if (type.kind == Kind::kRecord) return CheckRecord(v, *type.record, where);
  if (type.kind == Kind::kArray) {
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
      const std::string at = where + "[" + std::to_string(i) + "]";
      // Elements are checked directly rather than through FieldOf, so a null in an array of
      // numbers or records is a type error, not an absent value.
      const Status element = type.element == Kind::kRecord
                                 ? CheckValue(v[i], RecordOf(*type.record), at)
                                 : CheckValue(v[i], Type{type.element}, at);
      if (!element.ok()) return element;
    }
  }
  return {};
}

Status CheckRecord(const Json::Value& record, const Schema& schema, const std::string& where) {
  // Values are matched by position, so a short or long array could not be assigned to fields. An
  // optional field that is left out still needs a null to hold its place.
  if (record.isArray() && record.size() != schema.fields.size()) {
    return Error(where + ": a " + schema.name + " written as an array holds " +
                 std::to_string(schema.fields.size()) + " values, not " +
                 std::to_string(record.size()));
  }
  // The walk goes over the schema, not over the record, so extra keys in an object are ignored.
  for (const FieldSpec& field : schema.fields) {
    const std::string at = where + "." + field.key;
    const Json::Value* v = FieldOf(record, schema, field.key);
    if (v == nullptr) {
      if (field.required) return Error(at + ": missing field of " + schema.name);
      continue;
    }
    const Status checked = CheckValue(*v, field.type, at);
    if (!checked.ok()) return checked;
  }
  return {};
}

// ---------------------------------------------------------- rendering ----

// A record's field; the schema check has made sure of its presence and type.
const Json::Value& Get(const Json::Value& record, const Schema& schema, const char* key) {
  // Static so that the returned reference stays valid for an absent optional field; callers then
  // see a JSON null. Code that must tell absent from present calls FieldOf instead.
  static const Json::Value kNull;
  const Json::Value* v = FieldOf(record, schema, key);
  return v == nullptr ? kNull : *v;
}

Result<float> FiniteFloat(const Json::Value& v, const std::string& where) {
  // JSON allows numbers beyond the range of a float. A value like 1e300 becomes infinite here and
  // is refused.
  const float f = v.asFloat();
  if (!std::isfinite(f)) return Error(where + ": not a finite number");
  return f;
}

// What one entry becomes before rendering: the points or samples, the tail
// and the number of samples rendering makes.
struct Plan {
  // Selects which half of the plan counts: points when true, samples and rate when false.
  bool pwle = false;
  std::vector<pcm_gen::PwlePoint> points;
  std::vector<float> samples;
  // The rate the samples were stored at, which may differ from the rate they are rendered at.
  uint32_t rate = pcm_gen::kSampleRate;
  // Braking time in seconds, zero when the metadata gives none.
  float tail = 0;
  // Counted at the output rate with the tail included, so ParseHwt can compare it with its bounds
  // before anything is rendered.
  uint64_t rendered = 0;
};

// Needs an entry that has passed the schema check. There are three outcomes: an error, a plan, or
// an empty optional for a body name it does not know. Only the size of the result is worked out
// here; Render makes the samples.
Result<std::optional<Plan>> PlanEntry(const Json::Value& entry, size_t j, float reference_f0) {
  const Schemas& s = TheSchemas();
  const std::string where = "HwtFile.Entries[" + std::to_string(j) + "]";
  const Json::Value& body = Get(entry, s.entry, "Body");
  const Json::Value& header = Get(entry, s.entry, "Header");
  const Json::Value& metadata = Get(entry, s.entry, "MetaData");
  const std::string kind = Get(body, s.body, "Name").asString();

  Plan plan;
  double length_ms = 0;  // the sum of the section times
  if (const Json::Value* braking = FieldOf(metadata, s.metadata, "BrakingTimeInSeconds")) {
    Result<float> tail = FiniteFloat(*braking, where + ".MetaData.BrakingTimeInSeconds");
    if (!tail.ok()) return tail.error();
    plan.tail = tail.value();
  }
  if (kind == "PWLE") {
    plan.pwle = true;
    // A missing Sections list gives a plan without points rather than an error. Missing Samples
    // are treated the same way below.
    if (const Json::Value* sections = FieldOf(body, s.body, "Sections")) {
      for (Json::ArrayIndex i = 0; i < sections->size(); ++i) {
        const Json::Value& section = (*sections)[i];
        const std::string at = where + ".Body.Sections[" + std::to_string(i) + "]";
        const Json::Value& time = Get(section, s.section, "Time");
        const Json::Value& frequency = Get(section, s.section, "Frequency");
        Result<float> time_ms = FiniteFloat(Get(time, s.time, "Value"), at + ".Time.Value");
        if (!time_ms.ok()) return time_ms.error();
        Result<float> level = FiniteFloat(Get(Get(section, s.section, "Level"), s.level, "Value"),
                                          at + ".Level.Value");
        if (!level.ok()) return level.error();
        pcm_gen::PwlePoint point;
        // An infinite section lasts 500 ms whatever its Value says, though that Value must still
        // be a finite number to get this far.
        point.time_ms = Get(time, s.time, "IsInfinite").asBool() ? 500.0f : time_ms.value();
        point.level = level.value();
        const float v = Get(frequency, s.frequency, "Value").asFloat();
        // A relative frequency is an offset from the reference, and a plain 0 stands for the
        // reference itself. With a reference of 170, a relative -20 gives 150, an absolute 0 gives
        // 170 and an absolute 200 stays 200.
        point.frequency_hz =
            Get(frequency, s.frequency, "UseF0Relative").asBool() || v == 0 ? reference_f0 + v : v;
        plan.points.push_back(point);
        length_ms += point.time_ms;
      }
    }
    // Compares the summed section times before samples are counted. Infinite sections enter the
    // sum as their 500 ms.
    if (length_ms > kMaxEntrySeconds * 1000.0) {
      return Error(where + " (" + EntryName(j) + ") lasts more than " +
                   std::to_string(static_cast<int>(kMaxEntrySeconds)) + " s");
    }
    plan.rendered = pcm_gen::PwleSampleCount(plan.points, plan.tail);
    return std::optional<Plan>(std::move(plan));
  }
  if (kind == "PCM") {
    const Json::Value& features = Get(header, s.header, "Features");
    // Only this exact text selects 8 kHz; any other string is read as 48 kHz.
    plan.rate =
        Get(features, s.features, "SampleRate").asString() == "SampleRate8kHz" ? 8000 : 48000;
    if (const Json::Value* samples = FieldOf(body, s.body, "Samples")) {
      plan.samples.reserve(samples->size());
      for (const Json::Value& sample : *samples) plan.samples.push_back(sample.asFloat());
    }
    // The tail is added at the stored rate and the total is then converted. At 8 kHz, 112 samples
    // and a 0.01 s tail make 112 + 80 = 192, which becomes 1152 at 48 kHz.
    plan.rendered =
        pcm_gen::ResampledCount(pcm_gen::PcmSampleCount(plan.samples.size(), plan.rate, plan.tail),
                                plan.rate, pcm_gen::kSampleRate);
    return std::optional<Plan>(std::move(plan));
  }
  // An unknown name is logged but does not fail the load. The empty result keeps the entry's slot,
  // so later entries keep their positions and names.
  vibhal::tracing::Emit(Level::kError, kTarget, "Unknown HWT entry body name: " + kind);
  return std::optional<Plan>();
}

// Takes the plan by value so that its vectors can be moved into the effect instead of copied.
pcm_gen::Effect Render(Plan plan, const std::string& name) {
  if (plan.pwle) return pcm_gen::PwleType::create(std::move(plan.points), name, plan.tail);
  pcm_gen::PcmType pcm =
      pcm_gen::PcmType::create(std::move(plan.samples), plan.rate, name, plan.tail);
  if (pcm.sample_rate != pcm_gen::kSampleRate) {
    // Resampling needs the old rate, so sample_rate may be changed only afterwards. The tail is in
    // seconds and needs no conversion.
    pcm.samples = pcm_gen::resample(pcm.samples, pcm.sample_rate, pcm_gen::kSampleRate);
    pcm.sample_rate = pcm_gen::kSampleRate;
  }
  return pcm;
}

// The reader's first error on one line: "Line 1, Column 32: Duplicate key: 'Major'".
std::string FirstReaderError(const std::string& errors) {
  std::string where, what;
  size_t start = 0;
  // The reader writes an error as a "* " line with the place, then a line with the reason. Two
  // lines are therefore enough, and later errors are dropped.
  for (int line = 0; line < 2 && start < errors.size(); ++line) {
    // For a last line without a newline, find gives npos and min turns that into the end of the
    // text.
    const size_t end = std::min(errors.find('\n', start), errors.size());
    std::string_view text =
        vibhal::TrimWhitespace(std::string_view(errors).substr(start, end - start));
    if (line == 0 && text.substr(0, 2) == "* ") text.remove_prefix(2);
    (line == 0 ? where : what) = std::string(text);
    start = end + 1;
  }
  // With a single line there is no reason to append, so the place stands alone without a colon.
  return what.empty() ? where : where + ": " + what;
}

// Where a comment starts outside the strings of `text` (the reader skips
// comments even in its strict mode; JSON has none), or npos.
size_t CommentAt(std::string_view text) {
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so the quote in \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '/') {
      // JSON has no use for a slash outside a string, so a single one is enough to stop at. In
      // "a/b" the slash lies within quotes and is passed over.
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// The index in this list is the entry's position in the table file, so reordering it renames
// effects. The list is never freed, which keeps references to its names valid.
const std::vector<std::string>& WaveformList() {
  static const std::vector<std::string>* list =
      new std::vector<std::string>{"LONG_VIBRATION", "PULSE",  "CLICK",      "SHORT_VIBRATION",
                                   "THUD",           "SPIN",   "QUICK_RISE", "SLOW_RISE",
                                   "QUICK_FALL",     "TICK",   "LOW_TICK",   "LONG_VIBRATION_OL",
                                   "CLICK_OL",       "TICK_OL"};
  return *list;
}

// Positions past the list, from 14 on, share the name "UNKNOWN", so a name alone does not always
// identify an entry.
const std::string& EntryName(size_t position) {
  static const std::string kUnknown = "UNKNOWN";
  const std::vector<std::string>& list = WaveformList();
  return position < list.size() ? list[position] : kUnknown;
}

// Either the whole table loads or an error comes back; the one thing tolerated is an entry of
// unknown kind, which becomes an empty slot. The reference frequency matters only to PWLE sections
// that are relative to it or have frequency 0.
Result<HwtEffects> ParseHwt(std::string_view bytes, float reference_f0) {
  if (!vibhal::IsUtf8(bytes)) return Error("HWT raw data is not valid UTF-8");
  if (const size_t at = CommentAt(bytes); at != std::string_view::npos) {
    return Error("a comment at byte " + std::to_string(at) + ": comments are not JSON");
  }
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // Must follow strictMode, which writes a stack limit of its own into the same settings.
  builder["stackLimit"] = kNestingLimit;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // The reader throws, rather than reporting, a document nested deeper
  // than its limit.
  try {
    // The reader gets both ends of the range, so the bytes need no terminating zero.
    if (!reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &errors)) {
      return Error(FirstReaderError(errors));
    }
  } catch (const Json::Exception& e) {
    return Error("the document nests deeper than " + std::to_string(kNestingLimit) + " levels (" +
                 e.what() + ")");
  }
  const Schemas& s = TheSchemas();
  // CheckRecord would also accept the top level written as an array of values; this test allows
  // only an object there.
  if (!root.isObject()) return Error("the document is not an HwtFile object");
  const Status checked = CheckRecord(root, s.file, "HwtFile");
  if (!checked.ok()) return checked.error();

  const Json::Value& entries = Get(root, s.file, "Entries");
  std::vector<std::optional<Plan>> plans;
  const uint64_t entry_bound = static_cast<uint64_t>(kMaxEntrySeconds * pcm_gen::kSampleRate);
  const uint64_t table_bound = static_cast<uint64_t>(kMaxTableSeconds * pcm_gen::kSampleRate);
  uint64_t table = 0;
  // First pass: plan and count everything. A table that is too large fails here, before memory is
  // spent on rendering its earlier entries.
  for (Json::ArrayIndex j = 0; j < entries.size(); ++j) {
    Result<std::optional<Plan>> plan = PlanEntry(entries[j], j, reference_f0);
    if (!plan.ok()) return plan.error();
    if (plan.value().has_value()) {
      const uint64_t rendered = plan.value()->rendered;
      // Tested before the count is added, so the running total grows by at most one entry's bound
      // past the table's bound and cannot wrap.
      if (rendered > entry_bound) {
        return Error("HwtFile.Entries[" + std::to_string(j) + "] (" + EntryName(j) + ") renders " +
                     std::to_string(rendered) + " samples, more than " +
                     std::to_string(entry_bound));
      }
      table += rendered;
      if (table > table_bound) {
        return Error("the entries render more than " + std::to_string(table_bound) +
                     " samples together");
      }
    }
    // Empty plans are kept too, since the index is what ties a plan to its name.
    plans.push_back(std::move(plan.value()));
  }
  HwtEffects effects;
  effects.reserve(plans.size());
  // Second pass: each plan is moved out as it is rendered, so plans must not be read afterwards.
  for (size_t j = 0; j < plans.size(); ++j) {
    if (plans[j].has_value()) {
      effects.emplace_back(Render(std::move(*plans[j]), EntryName(j)));
    } else {
      effects.emplace_back(std::nullopt);
    }
  }
  return effects;
}

Result<HwtEffects> LoadHwtFile(const std::string& host_path, float reference_f0) {
  vibhal::tracing::Emit(Level::kInfo, kTarget, "Loading HWT file from source");
  // Reads errno when called, so it has to run before any other call that could change it.
  auto failed = [] {
    return Error(std::string("Failed to read HWT file: ") + std::strerror(errno));
  };
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed();
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A signal can interrupt a read before any data arrives; that is not a failure and the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before close(), which may overwrite errno.
      Error error = failed();
      ::close(fd);
      return error;
    }
    // A read of zero bytes marks the end of the file. An empty file therefore reaches the parser
    // as empty text and is refused there.
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return ParseHwt(bytes, reference_f0);
}

Result<HwtEffects> load_hwt_effects(float reference_f0) {
  return LoadHwtFile(vek::pathroot::Resolve(kHwtFile), reference_f0);
}

}  // namespace cs40l26_vibrator::hwt
