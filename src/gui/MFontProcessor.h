#pragma once

// MFontProcessor: renders and keeps the glyphs of one face, style and size, shared by every font that asks for the
// same. So far the object and the shared cache in MGlobalsInstance (its list and its lock); the rendering comes
// with the font system.

class MFontProcessor
{
public:
  MFontProcessor() = default;
  virtual ~MFontProcessor();
  MFontProcessor(MFontProcessor const&) = delete;
  MFontProcessor& operator=(MFontProcessor const&) = delete;

  /// Puts a processor into the shared cache, which owns it from then on (deleted by MFont::Close or
  /// MGlobals::Destroy). When the cache cannot grow the processor is deleted and std::bad_alloc passes on. [any
  /// thread; takes the font processor lock; allocates]
  static void AddShared(MFontProcessor* processor);

  /// Number of shared processors. [any thread; takes the font processor lock]
  static int GetSharedCount();

  /// Deletes every shared processor, whatever its use, and frees the cache's storage. [any thread; takes the font
  /// processor lock]
  static void DeleteShared() noexcept;
};
