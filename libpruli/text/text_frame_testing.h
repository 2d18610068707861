#pragma once

// The text pictures' frames: what the graphics layer drew, written as a PNG
// file by save_graphics_image and read back as RGBA rows from the top.

#include <cstdio>
#include <string>
#include <vector>

#include "gl/testing/everything_frame.h"
#include "graphics/graphics.h"
#include "vfs/vfs.h"

namespace text_testing {

// The frame of `graphics` (width x height) in `png`, and its pixels in
// `rgba`; false when it could not be taken, written or read.
inline bool TakeFrame(gluecontext* ctx, void* graphics, const std::string& png, int width,
                      int height, std::vector<uint8_t>* rgba) {
  struct Memory {
    std::vector<uint8_t> bytes;
    static int Write(vfs_file* file, const void* data, int size, int count) {
      auto* memory = static_cast<Memory*>(file->native);
      const auto* p = static_cast<const uint8_t*>(data);
      memory->bytes.insert(memory->bytes.end(), p, p + static_cast<size_t>(size) * count);
      return count;
    }
  } out;
  vfs_filesystem fs{};
  fs.write = Memory::Write;
  vfs_file file{ctx, &out, 0, 0, &fs};
  if (save_graphics_image(graphics, &file, 0, 0, 0, 0) != 0) return false;
  FILE* f = std::fopen(png.c_str(), "wb");
  if (f == nullptr) return false;
  bool written = std::fwrite(out.bytes.data(), 1, out.bytes.size(), f) == out.bytes.size();
  std::fclose(f);
  return written && gfx_testing::ReadFramePng(png, rgba, width, height);
}

}  // namespace text_testing
