// The GPU context over GL ES 2: render-target surfaces keep their pixels in
// memory, and flush() draws the changed ones into their framebuffers as a
// textured quad. Each surface has its own texture, into which a flush loads
// only the rows changed since the last one, in cairo's own byte order when
// GL takes BGRA textures.
#include "include/gpu/GrDirectContext.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "include/gpu/GrBackendSurface.h"
#include "src/core/SkPixelsPriv.h"
#include "src/core/SkSurfacePriv.h"
#include "src/gpu/GrContextPriv.h"
#include "src/gpu/GrGLFunctions.h"

namespace {

// EXT_texture_format_BGRA8888 wants this value as the internal format as well as the pixel format,
// which is why upload() passes one variable for both.
constexpr GLenum kGL_BGRA = 0x80E1;  // GL_EXT_texture_format_BGRA8888

// u_flip picks which end of the framebuffer gets texture row 0, the surface's top row. With 1,
// a_position.y = 1 gives v = (1 - 1) * 0.5 = 0, so the top row lands at the high end of GL's y
// axis. With -1, a_position.y = -1 gives v = 0, so it lands in framebuffer row 0.
const char kVertexShader[] =
    "attribute vec2 a_position;\n"
    "uniform float u_flip;\n"
    "varying vec2 v_coord;\n"
    "void main() {\n"
    "  v_coord = vec2((a_position.x + 1.0) * 0.5, (1.0 - a_position.y * u_flip) * 0.5);\n"
    "  gl_Position = vec4(a_position, 0.0, 1.0);\n"
    "}\n";

// High precision is used where the fragment stage has it: GL ES 2 lets mediump floats carry as few
// as 10 bits of fraction, too coarse to hit single texels across a wide surface.
const char kFragmentShader[] =
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "precision highp float;\n"
    "#else\n"
    "precision mediump float;\n"
    "#endif\n"
    "uniform sampler2D u_texture;\n"
    "varying vec2 v_coord;\n"
    "void main() { gl_FragColor = texture2D(u_texture, v_coord); }\n";

}  // namespace

// State behind one GrDirectContext. The GL names held here and in the attached surfaces belong to
// one GL context, which has to be current when flush(), submit() or release() makes its calls.
// Once abandoned is set, those paths make no more GL calls, and no method here sets it back.
struct GrDirectContext::Impl {
  // Keeps the function table alive: GrGLInterface deletes it in its destructor, and gl points to
  // it.
  sk_sp<const GrGLInterface> interface;
  const GrGLInterface::Functions* gl = nullptr;
  bool abandoned = false;
  GLuint program = 0;
  GLint flipLocation = -1;
  GLint textureLocation = -1;
  bool bgra = false;  // GL takes BGRA bytes for textures
  // Counts draws, so an upload() that returns early for want of changed rows is left out.
  int uploads = 0;
  // Sums the changed rows of those draws; a draw that repaints the framebuffer from an unchanged
  // texture adds 0.
  int64_t uploadedRows = 0;
  // These pointers aren't owned. Attach() adds a surface and Detach() removes it; a surface has to
  // be detached before it is destroyed, because flush() and release() dereference the entries.
  std::vector<SkSurface::Impl*> targets;
  // Textures of surfaces that have gone, deleted at the next flush (when the
  // caller has this context current) or when the context is released.
  std::vector<GLuint> dropped;

  // Returns 0 on failure, with the shader object already deleted. CompileShader has no result of
  // its own, so the status is queried, and ok starts at 0 so that a query that writes nothing
  // counts as failure.
  GLuint compile(GLenum type, const char* source) {
    GLuint shader = gl->CreateShader(type);
    gl->ShaderSource(shader, 1, &source, nullptr);
    gl->CompileShader(shader);
    GLint ok = 0;
    gl->GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      gl->DeleteShader(shader);
      return 0;
    }
    return shader;
  }

  // Builds the program and looks up what upload() needs from it. If this returns false after a
  // successful link, program is still set, and MakeGL() calls release() to delete it.
  bool init() {
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    // One shader may have compiled while the other failed, so the surviving one is deleted here.
    if (vs == 0 || fs == 0) {
      if (vs != 0) gl->DeleteShader(vs);
      if (fs != 0) gl->DeleteShader(fs);
      return false;
    }
    program = gl->CreateProgram();
    gl->AttachShader(program, vs);
    gl->AttachShader(program, fs);
    // Attribute bindings take effect at the next link, so this has to come before LinkProgram.
    // upload() then uses index 0 without looking it up.
    gl->BindAttribLocation(program, 0, "a_position");
    gl->LinkProgram(program);
    // An attached shader is only marked for deletion and goes when the program does, so both can
    // be let go before the link status is known.
    gl->DeleteShader(vs);
    gl->DeleteShader(fs);
    GLint ok = 0;
    gl->GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      gl->DeleteProgram(program);
      program = 0;
      return false;
    }
    flipLocation = gl->GetUniformLocation(program, "u_flip");
    textureLocation = gl->GetUniformLocation(program, "u_texture");
    const auto* extensions = reinterpret_cast<const char*>(gl->GetString(GL_EXTENSIONS));
    bgra = extensions != nullptr && HasExtension(extensions, "GL_EXT_texture_format_BGRA8888");
    // An error still pending at this point makes setup fail, even if the program linked.
    return gl->GetError() == GL_NO_ERROR;
  }

  // Matches whole names in the space-separated list, since one extension's name can be the start
  // of another's. Looking for GL_EXT_a in "GL_EXT_ab GL_EXT_a", the first hit is followed by 'b'
  // and is passed over; the search from p + 1 then finds the second, which ends the string.
  // Testing p == list first keeps p[-1] from reading before the string.
  static bool HasExtension(const char* list, const char* name) {
    const size_t n = std::strlen(name);
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name)) {
      if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    }
    return false;
  }

  // The list is cleared after the call because GL may hand out the same names again, and a second
  // delete would then hit a new texture.
  void deleteDropped() {
    if (!dropped.empty()) gl->DeleteTextures(static_cast<GLsizei>(dropped.size()), dropped.data());
    dropped.clear();
  }

  // Moves the live surface textures into dropped, so that one call deletes them along with those
  // already waiting. Zeroing each surface's texture keeps a later Detach() from queueing it again,
  // and program = 0 leaves a second release() nothing to delete.
  void release() {
    if (program != 0) gl->DeleteProgram(program);
    program = 0;
    for (SkSurface::Impl* surface : targets) {
      if (surface->texture != 0) dropped.push_back(surface->texture);
      surface->texture = 0;
    }
    deleteDropped();
  }

  // A reset seen once is latched in abandoned: later calls skip the GL query and return true.
  // Without the optional entry point, abandoned changes only through the explicit abandon calls.
  bool checkReset() {
    if (!abandoned && gl->GetGraphicsResetStatus != nullptr && gl->GetGraphicsResetStatus() != GL_NO_ERROR) {
      abandoned = true;
    }
    return abandoned;
  }

  // Draws the surface's pixels into its framebuffer, leaving the GL state
  // it touches (apart from vertex attribute 0's array) as it found it.
  // Its heap allocations are the GL driver's own (with Mesa's software GL:
  // a transfer in glTexSubImage2D; vertices, a fence and scene blocks in
  // glDrawArrays) whatever way the calls are made; the frame benchmark's GL
  // reference counts them.
  void upload(SkSurface::Impl* surface) {
    // Completes cairo's pending drawing before the image bytes are read directly.
    cairo_surface_flush(surface->backing.surface);
    SkPixmap pixels = skstub::CairoPixmap(surface->backing.surface);
    int w = pixels.width(), h = pixels.height();
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    // GL ES 2 itself has no row-length unpack setting, so cairo's memory is handed over as it is
    // only when its rows are packed at w * 4 bytes. Otherwise the rows are copied through staging.
    const bool direct = bgra && pixels.rowBytes() == rowBytes;
    // A new texture (or one without partial updates) is loaded whole, else
    // only the rows changed since the last upload.
    const bool whole = surface->texture == 0 || gl->TexSubImage2D == nullptr || surface->textureBgra != direct;
    int top = 0, bottom = h;
    if (!whole) {
      // With h = 100, damage from -5 to 120 becomes 0 to 100, and damage from 120 to 130 becomes
      // 100 to 100, which is empty. Using top as the lower bound for bottom keeps bottom - top
      // from going negative.
      top = std::clamp(surface->damage.fTop, 0, h);
      bottom = std::clamp(surface->damage.fBottom, top, h);
    }
    const uint8_t* rows = nullptr;
    if (direct) {
      // In both branches rows points at the pixels of row top, not row 0, as TexSubImage2D expects
      // below. For a whole load top is 0.
      rows = static_cast<const uint8_t*>(pixels.addr(0, top));
    } else if (bottom > top) {
      // Premultiplied BGRA to premultiplied RGBA: the bytes reordered.
      if (surface->staging.size() < rowBytes * static_cast<size_t>(h)) {
        // Sized for the full height even when few rows changed, so that later flushes of the same
        // surface size reuse the buffer.
        surface->staging.resize(rowBytes * static_cast<size_t>(h));
      }
      uint8_t* out = surface->staging.data();
      for (int y = top; y < bottom; ++y) {
        const auto* in = static_cast<const uint8_t*>(pixels.addr(0, y));
        // in restarts at each row's address because cairo's stride may be wider than w * 4, while
        // out runs on and leaves the rows packed. Bytes 10, 20, 30, 255 come out as 30, 20, 10,
        // 255.
        for (int x = 0; x < w; ++x, in += 4, out += 4) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
          out[3] = in[3];
        }
      }
      rows = surface->staging.data();
    }
    const GLenum format = direct ? kGL_BGRA : GL_RGBA;
    // A framebuffer that kept the last flush's pixels is drawn over the
    // changed rows only; any other gets the whole surface.
    const bool rowsOnly = !whole && surface->framebufferKeeps && surface->framebufferDrawn;
    // Returns before any GL state is read or changed. When the framebuffer's old contents can't be
    // relied on, the code goes on even with no changed rows and redraws from the texture as it is.
    if (rowsOnly && bottom <= top) return;

    GLint framebuffer = 0, programWas = 0, activeTexture = 0, textureWas = 0, arrayBuffer = 0, alignment = 4;
    GLint viewport[4] = {0, 0, 0, 0}, scissor[4] = {0, 0, 0, 0};
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    gl->GetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    gl->GetIntegerv(GL_CURRENT_PROGRAM, &programWas);
    gl->GetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    gl->GetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    gl->GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl->GetIntegerv(GL_VIEWPORT, viewport);
    gl->GetIntegerv(GL_SCISSOR_BOX, scissor);
    gl->GetBooleanv(GL_COLOR_WRITEMASK, mask);
    // Each of these could drop or alter fragments of the quad: blending would mix the new pixels
    // with the old ones, and a caller's scissor box or depth test could cut parts away.
    const GLenum caps[] = {GL_BLEND, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE};
    GLboolean enabled[5];
    for (int i = 0; i < 5; ++i) {
      enabled[i] = gl->IsEnabled(caps[i]);
      gl->Disable(caps[i]);
    }
    // GL keeps the 2D texture binding per unit, so unit 0 has to be active before its old binding
    // is read.
    gl->ActiveTexture(GL_TEXTURE0);
    gl->GetIntegerv(GL_TEXTURE_BINDING_2D, &textureWas);

    gl->BindFramebuffer(GL_FRAMEBUFFER, surface->fbo);
    gl->Viewport(0, 0, w, h);
    gl->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->UseProgram(program);
    if (surface->texture == 0) gl->GenTextures(1, &surface->texture);
    gl->BindTexture(GL_TEXTURE_2D, surface->texture);
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (whole) {
      // GL's default minifying filter expects mipmaps, and without them the texture would sample
      // as black. GL ES 2 also asks for edge clamping when a size isn't a power of two. The quad
      // covers w by h pixels, so nearest sampling copies texels one to one.
      gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      gl->TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, format, GL_UNSIGNED_BYTE, rows);
      // A partial update has to use the format the texture was created with, so a later change of
      // byte order makes whole true and reloads it.
      surface->textureBgra = direct;
    } else if (bottom > top) {
      gl->TexSubImage2D(GL_TEXTURE_2D, 0, 0, top, w, bottom - top, format, GL_UNSIGNED_BYTE, rows);
    }
    gl->Uniform1i(textureLocation, 0);
    gl->Uniform1f(flipLocation, surface->bottomLeft ? 1.0f : -1.0f);
    static const GLfloat kQuad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    // With a buffer bound, GL would take the pointer in the next call as an offset into it.
    // Unbinding makes GL read kQuad from memory.
    gl->BindBuffer(GL_ARRAY_BUFFER, 0);
    gl->VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
    gl->EnableVertexAttribArray(0);
    if (rowsOnly) {
      // GL counts rows from the bottom of a bottom-left framebuffer.
      gl->Enable(GL_SCISSOR_TEST);
      // For h = 100 and changed rows 10 to 30, a bottom-left framebuffer gets y = 100 - 30 = 70
      // with height 20; a top-left one gets y = 10. The quad still spans the whole surface, so the
      // texture coordinates match those of a full draw.
      gl->Scissor(0, surface->bottomLeft ? h - bottom : top, w, bottom - top);
    }
    gl->DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The framebuffer now holds a full image, so if it keeps its pixels the next upload can be
    // limited to the changed rows.
    surface->framebufferDrawn = true;
    gl->DisableVertexAttribArray(0);
    ++uploads;
    uploadedRows += bottom - top;

    // The texture goes back while unit 0 is still active; switching units first would bind it on
    // the caller's unit instead.
    gl->BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textureWas));
    gl->ActiveTexture(static_cast<GLenum>(activeTexture));
    gl->BindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    gl->UseProgram(static_cast<GLuint>(programWas));
    gl->ColorMask(mask[0], mask[1], mask[2], mask[3]);
    gl->Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (rowsOnly) {
      // The loop below only turns on what was on before, so without this the scissor test would
      // stay enabled for a caller that had it off.
      gl->Disable(GL_SCISSOR_TEST);
      gl->Scissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    }
    gl->BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    for (int i = 0; i < 5; ++i) {
      if (enabled[i]) gl->Enable(caps[i]);
    }
  }
};

// ---------------------------------------------------------------------------
// GrGLInterface

GrGLInterface::GrGLInterface() : fFunctions(new Functions()) {}
GrGLInterface::~GrGLInterface() { delete fFunctions; }

// TexSubImage2D and GetGraphicsResetStatus aren't required, because upload() and checkReset() test
// them for null. The other entries are called without a test, so a null one has to be rejected
// here.
bool GrGLInterface::validate() const {
  const Functions& f = *fFunctions;
  const void* required[] = {reinterpret_cast<const void*>(f.ActiveTexture),
                            reinterpret_cast<const void*>(f.AttachShader),
                            reinterpret_cast<const void*>(f.BindAttribLocation),
                            reinterpret_cast<const void*>(f.BindBuffer),
                            reinterpret_cast<const void*>(f.BindFramebuffer),
                            reinterpret_cast<const void*>(f.BindTexture),
                            reinterpret_cast<const void*>(f.ColorMask),
                            reinterpret_cast<const void*>(f.CompileShader),
                            reinterpret_cast<const void*>(f.CreateProgram),
                            reinterpret_cast<const void*>(f.CreateShader),
                            reinterpret_cast<const void*>(f.DeleteProgram),
                            reinterpret_cast<const void*>(f.DeleteShader),
                            reinterpret_cast<const void*>(f.DeleteTextures),
                            reinterpret_cast<const void*>(f.Disable),
                            reinterpret_cast<const void*>(f.DisableVertexAttribArray),
                            reinterpret_cast<const void*>(f.DrawArrays),
                            reinterpret_cast<const void*>(f.Enable),
                            reinterpret_cast<const void*>(f.EnableVertexAttribArray),
                            reinterpret_cast<const void*>(f.Finish),
                            reinterpret_cast<const void*>(f.Flush),
                            reinterpret_cast<const void*>(f.GenTextures),
                            reinterpret_cast<const void*>(f.GetBooleanv),
                            reinterpret_cast<const void*>(f.GetError),
                            reinterpret_cast<const void*>(f.GetIntegerv),
                            reinterpret_cast<const void*>(f.GetProgramiv),
                            reinterpret_cast<const void*>(f.GetShaderiv),
                            reinterpret_cast<const void*>(f.GetString),
                            reinterpret_cast<const void*>(f.GetUniformLocation),
                            reinterpret_cast<const void*>(f.IsEnabled),
                            reinterpret_cast<const void*>(f.LinkProgram),
                            reinterpret_cast<const void*>(f.PixelStorei),
                            reinterpret_cast<const void*>(f.ReadPixels),
                            reinterpret_cast<const void*>(f.ShaderSource),
                            reinterpret_cast<const void*>(f.TexImage2D),
                            reinterpret_cast<const void*>(f.TexParameteri),
                            reinterpret_cast<const void*>(f.Uniform1f),
                            reinterpret_cast<const void*>(f.Uniform1i),
                            reinterpret_cast<const void*>(f.UseProgram),
                            reinterpret_cast<const void*>(f.VertexAttribPointer),
                            reinterpret_cast<const void*>(f.Viewport),
                            reinterpret_cast<const void*>(f.Scissor)};
  for (const void* p : required) {
    if (p == nullptr) return false;
  }
  return true;
}

// Fills the table through the caller's lookup. A partly filled table is still returned; null comes
// back when get is null or resolves no name at all. MakeGL() checks completeness with validate().
sk_sp<const GrGLInterface> GrGLMakeAssembledInterface(void* context, GrGLGetProc get) {
  if (get == nullptr) return nullptr;
  sk_sp<GrGLInterface> iface(new GrGLInterface());
  GrGLInterface::Functions& f = *iface->fFunctions;
  bool any = false;
  // The cast takes its type from the slot, so the compiler can't catch a name paired with the
  // wrong slot.
  auto look = [&](auto& slot, const char* name) {
    GrGLFuncPtr p = get(context, name);
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
    any = any || p != nullptr;
  };
  look(f.ActiveTexture, "glActiveTexture");
  look(f.AttachShader, "glAttachShader");
  look(f.BindAttribLocation, "glBindAttribLocation");
  look(f.BindBuffer, "glBindBuffer");
  look(f.BindFramebuffer, "glBindFramebuffer");
  look(f.BindTexture, "glBindTexture");
  look(f.ColorMask, "glColorMask");
  look(f.CompileShader, "glCompileShader");
  look(f.CreateProgram, "glCreateProgram");
  look(f.CreateShader, "glCreateShader");
  look(f.DeleteProgram, "glDeleteProgram");
  look(f.DeleteShader, "glDeleteShader");
  look(f.DeleteTextures, "glDeleteTextures");
  look(f.Disable, "glDisable");
  look(f.DisableVertexAttribArray, "glDisableVertexAttribArray");
  look(f.DrawArrays, "glDrawArrays");
  look(f.Enable, "glEnable");
  look(f.EnableVertexAttribArray, "glEnableVertexAttribArray");
  look(f.Finish, "glFinish");
  look(f.Flush, "glFlush");
  look(f.GenTextures, "glGenTextures");
  look(f.GetBooleanv, "glGetBooleanv");
  look(f.GetError, "glGetError");
  look(f.GetIntegerv, "glGetIntegerv");
  look(f.GetProgramiv, "glGetProgramiv");
  look(f.GetShaderiv, "glGetShaderiv");
  look(f.GetString, "glGetString");
  look(f.GetUniformLocation, "glGetUniformLocation");
  look(f.IsEnabled, "glIsEnabled");
  look(f.LinkProgram, "glLinkProgram");
  look(f.PixelStorei, "glPixelStorei");
  look(f.ReadPixels, "glReadPixels");
  look(f.ShaderSource, "glShaderSource");
  look(f.TexImage2D, "glTexImage2D");
  look(f.TexParameteri, "glTexParameteri");
  look(f.TexSubImage2D, "glTexSubImage2D");
  look(f.Uniform1f, "glUniform1f");
  look(f.Uniform1i, "glUniform1i");
  look(f.UseProgram, "glUseProgram");
  look(f.VertexAttribPointer, "glVertexAttribPointer");
  look(f.Viewport, "glViewport");
  look(f.Scissor, "glScissor");
  // The first name that resolves wins: once the slot is filled, the remaining names are skipped.
  for (const char* name : {"glGetGraphicsResetStatus", "glGetGraphicsResetStatusKHR", "glGetGraphicsResetStatusEXT"}) {
    if (f.GetGraphicsResetStatus == nullptr) look(f.GetGraphicsResetStatus, name);
  }
  if (!any) return nullptr;
  return iface;
}

// ---------------------------------------------------------------------------
// GrBackendRenderTarget

GrBackendRenderTarget GrBackendRenderTargets::MakeGL(int width, int height, int sampleCnt, int stencilBits,
                                                     const GrGLFramebufferInfo& info) {
  GrBackendRenderTarget target;
  if (width <= 0 || height <= 0) return target;
  target.fWidth = width;
  target.fHeight = height;
  // A count of 0 or below is stored as 1.
  target.fSampleCnt = std::max(1, sampleCnt);
  target.fStencilBits = stencilBits;
  target.fInfo = info;
  target.fValid = true;
  return target;
}

// ---------------------------------------------------------------------------
// GrDirectContext

GrDirectContext::GrDirectContext(std::unique_ptr<Impl> impl) : fImpl(std::move(impl)) {}

// release() makes GL calls, so the GL context has to be current here unless this object was
// abandoned first.
GrDirectContext::~GrDirectContext() {
  if (!fImpl->abandoned) fImpl->release();
}

bool GrDirectContext::abandoned() { return fImpl->checkReset(); }

void GrDirectContext::abandonContext() { fImpl->abandoned = true; }

// The GL objects are deleted before the flag is set, since the destructor skips release() once it
// is.
void GrDirectContext::releaseResourcesAndAbandonContext() {
  if (!fImpl->abandoned) fImpl->release();
  fImpl->abandoned = true;
}

void GrDirectContext::resetContext(uint32_t) {
  // Every upload sets the GL state it needs and restores what it touched;
  // nothing is cached between calls.
}

// Damage is emptied after upload() has read it, so the next flush starts from the changes made
// since. On a reset context this returns kNo and leaves the dirty marks and damage in place.
GrSemaphoresSubmitted GrDirectContext::flush() {
  if (fImpl->checkReset()) return GrSemaphoresSubmitted::kNo;
  fImpl->deleteDropped();
  for (SkSurface::Impl* surface : fImpl->targets) {
    if (!surface->dirty) continue;
    fImpl->upload(surface);
    surface->dirty = false;
    surface->damage.setEmpty();
  }
  return GrSemaphoresSubmitted::kYes;
}

// kYes blocks until GL has finished the commands issued so far; otherwise they are only sent on.
// No surface is uploaded here, so flush() has to come first for new pixels to be included.
bool GrDirectContext::submit(GrSyncCpu sync) {
  if (fImpl->checkReset()) return false;
  if (sync == GrSyncCpu::kYes) {
    fImpl->gl->Finish();
  } else {
    fImpl->gl->Flush();
  }
  return true;
}

int GrDirectContext::uploadCount() const { return fImpl->uploads; }

int64_t GrDirectContext::uploadedRowCount() const { return fImpl->uploadedRows; }

sk_sp<GrDirectContext> GrDirectContexts::MakeGL(sk_sp<const GrGLInterface> interface) {
  if (!interface || !interface->validate()) return nullptr;
  auto impl = std::make_unique<GrDirectContext::Impl>();
  impl->interface = interface;
  impl->gl = &interface->functions();
  // Without a current context GL answers nothing.
  if (impl->gl->GetString(GL_VERSION) == nullptr) return nullptr;
  if (!impl->init()) {
    impl->release();
    return nullptr;
  }
  return sk_sp<GrDirectContext>(new GrDirectContext(std::move(impl)));
}

// ---------------------------------------------------------------------------
// GrContextPriv

void GrContextPriv::Attach(GrDirectContext* context, SkSurface::Impl* surface) {
  context->impl()->targets.push_back(surface);
}

// After abandonment the texture name is forgotten without a GL call. Removing the entry from
// targets keeps flush() from following the pointer once the surface is gone.
void GrContextPriv::Detach(GrDirectContext* context, SkSurface::Impl* surface) {
  if (surface->texture != 0 && !context->impl()->abandoned) context->impl()->dropped.push_back(surface->texture);
  surface->texture = 0;
  auto& targets = context->impl()->targets;
  targets.erase(std::remove(targets.begin(), targets.end(), surface), targets.end());
}

// Reads the framebuffer into a temporary RGBA buffer and then converts it row by row. dst stays
// untouched when the context is abandoned or GL reports an error, because the copying starts after
// that check.
bool GrContextPriv::ReadFramebuffer(GrDirectContext* context, GrGLuint fbo, bool bottomLeft, const SkPixmap& dst) {
  GrDirectContext::Impl* impl = context->impl();
  if (impl->abandoned) return false;
  const GrGLInterface::Functions* gl = impl->gl;
  int w = dst.width(), h = dst.height();
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  GLint framebuffer = 0, alignment = 4;
  gl->GetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  gl->GetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  // Clears errors left by earlier calls, so that the check after ReadPixels reflects this read.
  // The limit of 16 keeps the loop finite on a context that goes on reporting errors.
  for (int i = 0; i < 16 && gl->GetError() != GL_NO_ERROR; ++i) {
  }
  gl->BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl->PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl->ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  bool ok = gl->GetError() == GL_NO_ERROR;
  gl->PixelStorei(GL_PACK_ALIGNMENT, alignment);
  gl->BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  if (!ok) return false;
  size_t rowBytes = static_cast<size_t>(w) * 4;
  SkImageInfo rowInfo = SkImageInfo::Make(w, 1, kRGBA_8888_SkColorType, kPremul_SkAlphaType);
  for (int y = 0; y < h; ++y) {
    // GL rows run from the bottom up.
    int glRow = bottomLeft ? h - 1 - y : y;
    // For h = 4 in a bottom-left framebuffer, y = 0 takes GL row 3 and y = 3 takes GL row 0.
    // readPixels gets one-row pixmaps, so the order can be turned around while the format is
    // converted to dst's.
    SkPixmap src(rowInfo, rgba.data() + static_cast<size_t>(glRow) * rowBytes, rowBytes);
    SkPixmap row(dst.info().makeWH(w, 1), dst.addr(0, y), dst.rowBytes());
    src.readPixels(row, 0, 0);
  }
  return true;
}
