// Particle systems: made, drawn (remade after a lost engine) and deleted.
#include "graphics/graphics_particles.h"

#include "graphics/graphics_record.h"
#include "log/log.h"

extern "C" void graphics_particles_function(void) {}

using graphics_detail::Engine;
using graphics_detail::Record;

// After the argument check the handle is 0 unless creation succeeds. Without an engine that is
// still a success, and draw_graphics_particle_system takes 0 to mean that the system has to be
// made.
int create_graphics_particle_system(void* graphics, int capacity, const GfxRectI* sprites,
                                    int sprite_count, uint64_t* out_handle) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || out_handle == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_handle = 0;
  gfxengine* engine = Engine(g);
  if (engine == nullptr) return 0;
  Graphics::Asset asset{};
  int result = engine->createParticleSystem(capacity, sprites, sprite_count, 0, &asset);
  if (result != 0) return PRULI_REPORT(result);
  *out_handle = Graphics::Asset::MakeHandle(asset);
  return 0;
}

int delete_graphics_particle_system(void* graphics, uint64_t handle) {
  return free_graphics_asset(graphics, handle);
}

// Does the measuring first and then, only in drawing mode, replaces lost assets and draws. Without
// an engine it does neither and returns 0. The record is updated in place with the new handles.
int draw_graphics_particle_system(void* graphics, float x, float y, float width, float height,
                                  int covers_screen, int reset_matrix,
                                  GraphicsParticleRecord* record) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || record == nullptr) return PRULI_REPORT(kPruliInvalid);
  gfxengine* engine = Engine(g);
  if (engine == nullptr) return 0;
  if (graphics_detail::Measuring(g)) {
    if (covers_screen != 0) {
      if (graphics_detail::Selecting(g)) {
        g->current_hit = -1;
      } else {
        set_graphics_tracking_dirty(g);
      }
    } else {
      // Without the covers-screen flag the element's own rectangle is hit tested or tracked.
      int result = graphics_process_elem_bounding_box(g, x, y, width, height);
      if (result != 0) return result;
    }
  }
  if (!graphics_detail::Drawing(g)) return 0;
  // The texture is checked before its handle is copied for the draw below, as a reload changes
  // that handle.
  if (record->bitmap != nullptr &&
      !engine->isAssetValid(Graphics::Asset::FromHandle(record->bitmap->asset))) {
    int result = reload_graphics_image_bitmap(g, record->bitmap);
    if (result != 0) {
      record->bitmap = nullptr;  // the failed reload deleted it
      return result;
    }
  }
  if (record->system == 0 || !engine->isAssetValid(Graphics::Asset::FromHandle(record->system))) {
    int result = create_graphics_particle_system(g, record->capacity, record->sprites,
                                                 record->sprite_count, &record->system);
    if (result != 0) return result;
  }
  uint64_t texture = record->bitmap != nullptr ? record->bitmap->asset : 0;
  // The handle is passed as two words, low half first: 0x0000000500000003 becomes 3 and 5. The
  // system below points at this array, so it has to live until the draw is done. Without a bitmap
  // both words are 0.
  const uint32_t texture_words[2] = {static_cast<uint32_t>(texture),
                                     static_cast<uint32_t>(texture >> 32)};
  GLParticleSystem system{static_cast<uint32_t>(record->system),
                          static_cast<uint32_t>(record->system >> 32),
                          record->particles,
                          texture_words,
                          record->sprites,
                          record->count};
  if (reset_matrix != 0) {
    engine->save();
    engine->resetMatrix();
  }
  int result = engine->drawParticleSystem(system);
  // Runs before the result is looked at, so a failed draw also takes back the saved matrix.
  if (reset_matrix != 0) engine->restore();
  // Any engine error becomes the one invalid code here, while creating a system passes the
  // engine's code on.
  return result == 0 ? 0 : PRULI_REPORT(kPruliInvalid);
}
