/*
 * Declares the Skia implementation of the gfxmath interface, which edits matrices and vectors in
 * place in the caller's storage. It adds no fields of its own; what links one call to the next is
 * the GLMatrix and its layout tag. Start a matrix with setIdentityMatrix, because the other
 * operations refuse one tagged differently.
 */
#pragma once

// Matrix arithmetic on GLMatrix values with Skia's 4x4 matrix.

#include "gl/gfx_engine.h"

class GfxMathSkia : public gfxmath {
 public:
  explicit GfxMathSkia(const GfxClientApi& client) : gfxmath(client) {}

  GfxId getId() override { return GfxIdSkia; }
  int setIdentityMatrix(GLMatrix* matrix) override;
  int translateMatrix(GLMatrix* matrix, float x, float y, float z) override;
  int rotateMatrix(GLMatrix* matrix, float degrees, float x, float y, float z) override;
  int multiplyMatrix(GLMatrix* a, const GLMatrix* b) override;
  int scaleMatrix(GLMatrix* matrix, float x, float y, float z) override;
  int mapVectors(const GLMatrix* matrix, Graphics::Vector2* vectors, int count) override;
  int mapVectors(const GLMatrix* matrix, Graphics::Vector3* vectors, int count) override;
  int mapVectors(const GLMatrix* matrix, Graphics::Vector4* vectors, int count) override;
  float getRotationZ(const GLMatrix* matrix) override;
  bool invertMatrix(GLMatrix* matrix) override;
  bool isIdentity(const GLMatrix* matrix) override;
};
