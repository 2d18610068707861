#pragma once

// Particle systems through the graphics layer.

#include <stdint.h>

#include "gl/gfx_engine.h"
#include "graphics/graphics.h"

// What a particle element keeps: the engine's system and the texture of
// its sprites, both made again when the engine lost them.
struct GraphicsParticleRecord {
  uint64_t system;
  GraphicsImageBitmap* bitmap;
  int32_t capacity;
  const GfxRectI* sprites;
  int32_t sprite_count;
  const GLParticle* particles;
  int32_t count;
};

int create_graphics_particle_system(void* graphics, int capacity, const GfxRectI* sprites,
                                    int sprite_count, uint64_t* out_handle);
int delete_graphics_particle_system(void* graphics, uint64_t handle);
// With the covers-screen flag the whole screen counts as painted (and hit);
// with the reset-matrix flag the particles are drawn in screen space.
int draw_graphics_particle_system(void* graphics, float x, float y, float width, float height,
                                  int covers_screen, int reset_matrix,
                                  GraphicsParticleRecord* record);
