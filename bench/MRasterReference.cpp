/*
 * Wraps two vectors of 32-bit words in pixman images and composites a solid colour onto one of
 * them, optionally through the other. The images work on the vectors' own storage, so new
 * destination pixels are written in place and results are read without a copy; neither vector may
 * be reallocated while the images exist.
 */
#include "MRasterReference.h"

#include "MRasterBenchTargets.h"

#include <cstring>

MRasterReference::MRasterReference(int width, int height, std::vector<unsigned char> const& coverage)
    : m_width(width), m_height(height), m_destinationBits(std::size_t(width) * height)
{
  // Rounds up to whole words: a width of 5 gives 2 words, so each row has 5 coverage bytes and 3
  // zero bytes.
  int const maskStride = (width + 3) / 4; // in 32-bit words
  m_maskBits.assign(std::size_t(maskStride) * height, 0);
  for (int y = 0; y < height; ++y)
    std::memcpy(reinterpret_cast<unsigned char*>(m_maskBits.data()) + std::size_t(y) * maskStride * 4,
                coverage.data() + std::size_t(y) * width, std::size_t(width));
  m_destination = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, m_destinationBits.data(), width * 4);
  m_mask = pixman_image_create_bits(PIXMAN_a8, width, height, m_maskBits.data(), maskStride * 4);
}

MRasterReference::~MRasterReference()
{
  pixman_image_unref(m_mask);
  pixman_image_unref(m_destination);
}

void MRasterReference::SetDestination(std::vector<MColor> const& pixels)
{
  for (std::size_t i = 0; i < m_destinationBits.size() && i < pixels.size(); ++i)
    m_destinationBits[i] = PremultipliedARGB(pixels[i]);
}

void MRasterReference::Composite(pixman_op_t op, MColor colour, bool masked)
{
  // pixman's solid colours are 16 bits per channel, premultiplied.
  auto wide = [](unsigned v) { return static_cast<std::uint16_t>(v * 257u); };
  // Premultiplies at 8 bits, then widens: v 200 at alpha 128 gives 25727 / 255 = 100, then 100 *
  // 257 = 25700.
  auto pm = [&](unsigned v) { return wide((v * colour.A + 127) / 255); };
  pixman_color_t const solid{pm(colour.R), pm(colour.G), pm(colour.B), wide(colour.A)};
  pixman_image_t* source = pixman_image_create_solid_fill(&solid);
  pixman_image_composite32(op, source, masked ? m_mask : nullptr, m_destination, 0, 0, 0, 0, 0, 0, m_width, m_height);
  pixman_image_unref(source);
}
