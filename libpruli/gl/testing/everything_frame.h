#pragma once

// One 400x400 frame with every kind of drawing of the Skia engine: shapes,
// gradients, a tinted masked texture, particles, straight and circular
// text, and native drawing through the embedded renderer's canvas. The
// picture test draws it in its own process, the end-to-end test through a
// program beside the simulated watch; both compare it with one checked-in
// PNG.

#include <cstdint>
#include <string>
#include <vector>

namespace gfx_testing {

inline constexpr int kEverythingFrameSize = 400;

// Draws the frame with a fresh engine on an EGL pbuffer of Mesa's software
// driver and reads it back as RGBA rows from the top. 0, or the first
// failing engine result (-1 when there is no GL context or font); `error`
// says what failed.
int DrawEverythingFrame(std::vector<uint8_t>* rgba, std::string* error);

// Compares two frames per channel within `tolerance`, leaving out pixels on
// anti-aliased edges (where `want` changes by more than 16 within one
// pixel). Returns the differing pixels; `compared` gets the compared ones.
int CountFrameDifferences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int tolerance,
                          int* compared, int width = kEverythingFrameSize, int height = kEverythingFrameSize);

// PNG files of RGBA frames (premultiplied, as read back), of the
// everything frame's size unless another is given.
bool WriteFramePng(const std::string& path, const std::vector<uint8_t>& rgba, int width = kEverythingFrameSize,
                   int height = kEverythingFrameSize);
// A frame of another size is read when its size is given.
bool ReadFramePng(const std::string& path, std::vector<uint8_t>* rgba, int width = kEverythingFrameSize,
                  int height = kEverythingFrameSize);

}  // namespace gfx_testing
