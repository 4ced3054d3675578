#pragma once

// MCursor: a pointer cursor a style supplies for a cursor value (MStdCursor, and 14 drop allowed, 15 drop
// refused): the value, and optionally a bitmap with its hot spot (in the bitmap's pixels). The window system keeps
// its own form of the cursor in the eight tagged slots; Clear and the destructor delete what they own.

#include "kernel/containers/MTagSet.h"

#include <cstdint>
#include <memory>

class MBitmap;

class MCursor
{
public:
  explicit MCursor(int value = 0);
  ~MCursor();
  MCursor(MCursor const&) = delete;
  MCursor& operator=(MCursor const&) = delete;

  int Value;
  /// The cursor's image (none: the standard cursor of Value is shown).
  std::unique_ptr<MBitmap> Bitmap;
  /// The hot spot in the bitmap's pixels, x then y.
  std::int16_t HotX = 0;
  std::int16_t HotY = 0;

  /// The window system's forms of this cursor, in eight tagged slots.
  MTagSet<8>& GetTags() noexcept { return *m_tags; }
  /// Empties the tagged slots, deleting the owned objects (the window system makes its form again when shown).
  /// [allocates]
  void Clear();

private:
  std::unique_ptr<MTagSet<8>> m_tags;
};
