#pragma once

// The haptic waveform table file: a JSON document of effect entries (PWLE
// envelopes or PCM samples with much design metadata), read whole at
// start-up and rendered at 48000 Hz.
//
// The document is checked as a whole against the table's record schema: a
// strict JSON reader (no comments, no duplicate keys, nothing after the
// document) and by hand the rest (integers within signed 32 bits, "null"
// as absent only for optional keys, a record written as an array of its
// values in order, keys the schema does not define skipped). A time, level
// or braking time that is not a finite float, an entry that would render
// more than kMaxEntrySeconds, or a table rendering more than
// kMaxTableSeconds together, rejects the file as a schema breach does.
//
// An entry of another kind than "PWLE" or "PCM" is logged and skipped; its
// position stays as an empty slot, so later entries keep theirs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pcm_gen/pcm_gen.h"
#include "vibhal/error.h"

namespace cs40l26_vibrator::hwt {

inline constexpr char kHwtFile[] = "/vendor/firmware/cs40l26.hwt";
inline constexpr float kMaxEntrySeconds = 30.0f;
inline constexpr float kMaxTableSeconds = 120.0f;

// The rendered entries in file order; an entry the loader skipped is
// nullopt.
using HwtEffects = std::vector<std::optional<pcm_gen::Effect>>;

// WAVEFORM_LIST: the names of positions 0 to 13.
const std::vector<std::string>& WaveformList();
// The name of the entry at `position`: WaveformList()'s, or "UNKNOWN".
const std::string& EntryName(size_t position);

// Reads kHwtFile (under the path root) with `reference_f0` (Hz) for
// F0-relative frequencies.
vibhal::Result<HwtEffects> load_hwt_effects(float reference_f0);
// The same for the file at a host path.
vibhal::Result<HwtEffects> LoadHwtFile(const std::string& host_path, float reference_f0);
// The same for the file's bytes.
vibhal::Result<HwtEffects> ParseHwt(std::string_view bytes, float reference_f0);

}  // namespace cs40l26_vibrator::hwt
