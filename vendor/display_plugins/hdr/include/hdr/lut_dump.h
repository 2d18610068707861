#pragma once

// Diagnostic writers of the library's records: text files for outside tools
// and a summary of a layer's metadata in the log. The library never calls
// them itself. Each file writer returns 0, -22 for a null argument, a record
// it cannot read or a file name over 255 characters (refused, never cut), or
// the negated errno of the open or write that failed. A failed open writes
// no file anywhere else.

#include "hdr/hdr_records.h"
#include "hdr/transforms.h"

extern "C" {

HDR_EXPORT void dump_inputs(const ColorMetaData* meta);
// "<prefix>_12bit.3dm", "<prefix>_10bit.txt" and "<prefix>_ODCM.txt". A LUT
// whose grid block is not enabled leaves the ".3dm" file empty and no other.
HDR_EXPORT int dump_output(const char* prefix, const Tm3DLutsOutput* output);
// "<prefix>.txt".
HDR_EXPORT int dump_output_1d(const char* prefix, const Tm1DLutsPlusCSCOutput* output);

}  // extern "C"

// One line "%f, %f, %f" per sample of the three planes.
HDR_EXPORT int dump_map(const char* file_name, float** planes, int count);

namespace TMC {
inline constexpr size_t kDumpNameMax = 255;
}  // namespace TMC
