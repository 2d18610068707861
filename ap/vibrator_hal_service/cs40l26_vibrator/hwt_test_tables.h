#pragma once

// Haptic waveform table files for the tests, written as the table's JSON
// text with every required key.

#include <string>
#include <vector>

namespace cs40l26_vibrator::hwt_test {

struct Point {
  std::string time = "0";
  std::string level = "1.0";
  std::string frequency = "0";
  bool f0_relative = false;
  bool infinite = false;
};

inline std::string Vn(const std::string& value, const std::string& name) {
  return R"({"Value": )" + value + R"(, "Name": ")" + name + R"("})";
}

inline std::string SectionJson(const Point& p) {
  const std::string rel = p.f0_relative ? "true" : "false";
  return R"({"Time": {"IsInfinite": )" + std::string(p.infinite ? "true" : "false") +
         R"(, "HalfCycles": false, "Value": )" + p.time + R"(, "Name": "Time"},
 "Level": {"Value": )" +
         p.level + R"(, "Name": "Level"},
 "Frequency": {"UseExtendedFrequency": false, "UseF0Relative": )" +
         rel + R"(, "UseF0Phase": false, "Value": )" + p.frequency + R"(, "Name": "Frequency"},
 "ChirpMode": )" +
         Vn("false", "ChirpMode") + R"(, "Braking": )" + Vn("false", "Braking") +
         R"(, "AmplitudeRegulation": )" + Vn("false", "AmplitudeRegulation") +
         R"(, "HalfCycles": )" + Vn("false", "HalfCycles") + R"(, "ExtendedFrequency": )" +
         Vn("false", "ExtendedFrequency") + R"(, "F0Relative": )" + Vn(rel, "F0Relative") +
         R"(, "IsPhase": )" + Vn("false", "IsPhase") + R"(, "VbTarget": )" + Vn("0.0", "VbTarget") +
         R"(, "Name": "Section"})";
}

inline std::string FeaturesJson(const std::string& sample_rate) {
  return R"({"BuzzOrClick": "Click", "HasClosedLoopActiveBraking": false, "SampleRate": ")" +
         sample_rate +
         R"(", "HasDynamicF0": false, "NonBlockingClab": "Off", "HasSvcMetaData": false,
 "HasEpMetaData": false, "HasMetaData": true, "DvlEnabled": true, "LiveF0TrackingEnabled": false})";
}

inline std::string MetaJson(const std::string& braking) {
  return R"({"Collection": [{"Id": 1, "Length": 2, "RawShortData": 0, "RawData": [1, 2]}], )" +
         (braking.empty() ? std::string() : R"("BrakingTimeInSeconds": )" + braking + ", ") +
         R"("Name": "MetaData"})";
}

// An entry whose body is named `kind` ("PWLE"), with these sections.
inline std::string PwleEntry(const std::vector<Point>& points, const std::string& braking = "",
                             const std::string& kind = "PWLE") {
  std::string sections;
  for (const Point& p : points) sections += (sections.empty() ? "" : ", ") + SectionJson(p);
  return R"({"Header": {"Type": "PWLE", "Features": )" + FeaturesJson("SampleRate48kHz") +
         R"(, "Name": "entry"},
 "Body": {"Sections": [)" +
         sections + R"(], "Name": ")" + kind + R"(", "Repeat": )" + Vn("0", "Repeat") +
         R"(}, "MetaData": )" + MetaJson(braking) + "}";
}

inline std::string PcmEntry(size_t samples, const std::string& sample_rate,
                            const std::string& braking = "", const std::string& value = "0.5") {
  std::string list;
  for (size_t i = 0; i < samples; ++i) list += (i == 0 ? "" : ",") + value;
  return R"({"Header": {"Type": "PCM", "Features": )" + FeaturesJson(sample_rate) +
         R"(, "Name": "entry"}, "Body": {"Name": "PCM", "Samples": [)" + list +
         R"(]}, "MetaData": )" + MetaJson(braking) + "}";
}

inline std::string Table(const std::vector<std::string>& entries) {
  std::string list;
  for (const std::string& e : entries) list += (list.empty() ? "" : ",\n") + e;
  return R"({"FormatVersion": {"Major": 1, "Minor": 0, "Build": 0, "Revision": 0, "MajorRevision": 0,
 "MinorRevision": 0}, "GlobalScalingFactor": 1.0, "UseExtendedFrequency": false, "Entries": [)" +
         list + "]}\n";
}

// `count` entries: PCM entries of 288 samples and 0.004 s braking, 480 with the tail.
inline std::vector<std::string> PcmEntries(size_t count) {
  return std::vector<std::string>(count, PcmEntry(288, "SampleRate48kHz", "0.004"));
}

}  // namespace cs40l26_vibrator::hwt_test
