#pragma once

// Particle elements through the canvas.

#include "canvas/canvas.h"
#include "graphics/graphics_particles.h"

extern "C" {
// Over the current context's area; the graphics layer's result.
int draw_canvas_particle_system(void* canvas, int32_t plane, int16_t layer, int covers_screen,
                                int reset_matrix, GraphicsParticleRecord* record);
}
