#pragma once

// MDrawerOpenGL: what the control core needs of the GPU drawer so far: its texture cache's release, the control it
// paints for, whether it draws into a frame buffer, and the GL limits MControl::InitializeOpenGL records. The drawer
// itself comes with the GPU drawing.

class MControl;

class MDrawerOpenGL
{
public:
  virtual ~MDrawerOpenGL() = default;
  /// Frees the cached textures; nothing to free here.
  virtual void ReleaseTextures() {}
  /// Binds a frame buffer (0: the default one). [main thread]
  virtual void BindFrameBuffer(unsigned) {}

  MControl* Control = nullptr;
  bool HasFrameBuffer = false;

  /// The GL limit of the texture side, and whether textures of any size are supported (set at initialisation).
  static inline int MaxTextureSize = 0;
  static inline char NPOTTexturesSupported = 0;
};
