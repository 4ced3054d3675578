#pragma once

// The outside references of the raster benchmarks: pixman (Debian's libpixman-1, under cairo) compositing a solid
// colour onto a premultiplied a8r8g8b8 destination, through an A8 mask or without one.

#include "audio/types/MColor.h"

#include <cstdint>
#include <pixman.h>
#include <vector>

class MRasterReference
{
public:
  /// A `width` × `height` destination and a mask of the same size holding `coverage` (one byte per pixel).
  MRasterReference(int width, int height, std::vector<unsigned char> const& coverage);
  ~MRasterReference();
  MRasterReference(MRasterReference const&) = delete;
  MRasterReference& operator=(MRasterReference const&) = delete;

  /// Sets every destination pixel (opaque colours, premultiplied trivially).
  void SetDestination(std::vector<MColor> const& pixels);
  /// Composites `colour` (its alpha the source alpha) with `op`, through the mask when `masked`.
  void Composite(pixman_op_t op, MColor colour, bool masked);

  std::uint32_t const* GetPixels() const noexcept { return m_destinationBits.data(); }

private:
  int m_width, m_height;
  std::vector<std::uint32_t> m_destinationBits;
  std::vector<std::uint32_t> m_maskBits; // rows padded to 4 bytes, as pixman wants
  pixman_image_t* m_destination = nullptr;
  pixman_image_t* m_mask = nullptr;
};
