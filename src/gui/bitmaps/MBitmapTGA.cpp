/*
 * Decodes TGA images from a stream into a bitmap, either as direct colours or as palette indices,
 * and picks a decoder for an image path by its extension. The stream is consumed strictly in
 * order: header, id field, colour map, then pixels. The parts before the pixels are read from the
 * stream itself, and the pixels go through a buffering reader that may take more than the image
 * needs. Every overload ends in the stream version, and failures surface as exceptions.
 */
#include "gui/bitmaps/MBitmap.h"

#include "data/streams/MFileStream.h"
#include "kernel/system/MException.h"
#include "kernel/system/MPathFormat.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace
{
  constexpr int BufferSize = 4096;

  [[noreturn]] void InvalidContents(char const* what)
  {
    std::string const message = std::string("Invalid file contents. ") + what;
    throw MException(MStringT<60>(), MStringT<60>(message.c_str()), 256);
  }
  [[noreturn]] void Corrupt() { throw MException(MStringT<60>(), "TGA image file is corrupt.", 0); }

  void ReadExactly(MStream& stream, void* data, long long count)
  {
    if (count > 0 && stream.Read(data, count) != count)
      MStream::ThrowOperatorError();
  }

  // Skips by reading into a scratch buffer, so the stream needs no seeking; a stream that ends
  // early raises the read error.
  void Skip(MStream& stream, long long count)
  {
    unsigned char sink[BufferSize];
    while (count > 0)
    {
      long long const n = std::min<long long>(count, BufferSize);
      ReadExactly(stream, sink, n);
      count -= n;
    }
  }

  // The pixel data through a 4096-byte buffer; small reads that come back short raise the stream read error, bulk
  // reads report how many bytes they got.
  class Reader
  {
  public:
    explicit Reader(MStream& stream) : m_stream(stream) {}

    void Bytes(unsigned char* data, int count)
    {
      if (Bulk(data, count) != count)
        MStream::ThrowOperatorError();
    }

    // Copies across as many refills as needed and returns less than `count` only when the stream
    // yields no more bytes, leaving the caller to choose the error.
    long long Bulk(unsigned char* data, long long count)
    {
      long long got = 0;
      while (got < count)
      {
        if (m_at == m_end && !Refill())
          break;
        long long const n = std::min<long long>(count - got, m_end - m_at);
        std::memcpy(data + got, m_buffer + m_at, std::size_t(n));
        m_at += int(n);
        got += n;
      }
      return got;
    }

  private:
    bool Refill()
    {
      long long const n = m_stream.Read(m_buffer, BufferSize);
      m_at = 0;
      // A zero or negative read result leaves the buffer empty, which Bulk takes as the end of the
      // data.
      m_end = n > 0 ? int(n) : 0;
      return m_end > 0;
    }

    MStream& m_stream;
    unsigned char m_buffer[BufferSize];
    // The unread bytes are m_buffer[m_at] up to, not including, m_end; a refill happens only when
    // the two meet, so no byte is lost.
    int m_at = 0;
    int m_end = 0;
  };

  // One pixel of the given depth from its stored bytes.
  MColor Pixel(unsigned char const* b, int depth) noexcept
  {
    switch (depth)
    {
    case 8:
      return MColor(b[0], b[0], b[0], 255);
    case 16: {
      // Little-endian, five bits per channel with red on top, each moved to the high bits of its
      // byte: 0x7C00 >> 7 gives red 0xF8, so full intensity is 248, not 255.
      unsigned const v = unsigned(b[0]) | unsigned(b[1]) << 8;
      return MColor(static_cast<unsigned char>((v >> 7) & 0xF8), static_cast<unsigned char>((v >> 2) & 0xF8),
                    static_cast<unsigned char>((v << 3) & 0xF8), (v & 0x8000) ? 128 : 0);
    }
    case 24:
      return MColor(b[2], b[1], b[0], 255);
    default:
      return MColor(b[2], b[1], b[0], b[3]);
    }
  }

  // Run-length packets until `count` elements are decoded; a packet that runs past the end stops there, so the
  // decoder never writes outside the image. `store(index, bytes)` takes one element of `size` stored bytes.
  template<class Store>
  void DecodePackets(Reader& reader, long long count, int size, Store store)
  {
    unsigned char value[4];
    for (long long at = 0; at < count;)
    {
      unsigned char header;
      reader.Bytes(&header, 1);
      // The low seven bits hold the length minus one, so n is at least 1 and the loop always
      // advances. With 10 elements left, header 0x8F asks for 16 and gets 10.
      long long const n = std::min<long long>((header & 0x7F) + 1, count - at);
      if (header & 0x80)
      {
        reader.Bytes(value, size);
        for (long long i = 0; i < n; ++i)
          store(at + i, value);
      }
      else
        for (long long i = 0; i < n; ++i)
        {
          reader.Bytes(value, size);
          store(at + i, value);
        }
      at += n;
    }
  }

  // `stride` is in bytes. Rows swap pairwise from the outside in; with height 5, rows 0 and 4 then
  // 1 and 3 swap, and row 2 stays.
  void FlipRows(unsigned char* first, long long stride, int height) noexcept
  {
    for (int r = 0; r < height / 2; ++r)
      std::swap_ranges(first + r * stride, first + (r + 1) * stride, first + (long long)(height - 1 - r) * stride);
  }
} // namespace

void MBitmap::LoadTGA(MStream& stream, char toDirectColor)
{
  Clear();
  unsigned char h[18];
  if (stream.Read(h, sizeof h) != (long long)sizeof h)
    InvalidContents("No TGA header present.");
  int const idLength = h[0];
  int const mapType = h[1];
  int const imageType = h[2];
  int const mapLength = h[5] | h[6] << 8;
  int const mapBits = h[7];
  int const width = h[12] | h[13] << 8;
  int const height = h[14] | h[15] << 8;
  int const depth = h[16];
  bool const topDown = (h[17] & 0x20) != 0;
  // Bit 3 marks the run-length variants (9, 10, 11 for 1, 2, 3). The rest of the image type is not
  // consulted: the map type and depth select the decoding.
  bool const rle = (imageType & 8) != 0;
  Skip(stream, idLength);
  // Widened before multiplying, as 65535 × 65535 does not fit a 32-bit int. The limit below
  // assumes four bytes per pixel, even for an image kept as indices.
  long long const count = (long long)width * height;
  if (count * 4 > MaxImageBytes)
    InvalidContents("Invalid TGA header.");
  // Reads nothing until its first use, so the colour map below can still be taken directly from
  // the stream.
  Reader reader(stream);

  if (mapType == 0)
  {
    if (width == 0 || height == 0)
      return;
    Create(MVector2DT<int>(width, height));
    MColor* pixels = GetPixels();
    if (!rle)
    {
      if (depth == 32)
      {
        // Stored bytes land directly in the pixel memory, blue first as in the file, hence the
        // channel swap once all have arrived.
        if (reader.Bulk(reinterpret_cast<unsigned char*>(pixels), count * 4) != count * 4)
          Corrupt();
        SwapToGetRGBA();
      }
      else if (depth == 8 || depth == 16 || depth == 24)
      {
        int const size = depth / 8;
        unsigned char b[4];
        for (long long i = 0; i < count; ++i)
        {
          reader.Bytes(b, size);
          pixels[i] = Pixel(b, depth);
        }
      }
    }
    else if (depth == 8 || depth == 16 || depth == 24 || depth == 32)
      DecodePackets(reader, count, depth / 8,
                    [pixels, depth](long long i, unsigned char const* b) { pixels[i] = Pixel(b, depth); });
  }
  else
  {
    if (mapLength > 256 || mapBits < 24)
      InvalidContents("Invalid TGA header.");
    if (width == 0 || height == 0)
      return;
    MPalette palette;
    // Indices at or beyond mapLength stay valid and show as opaque white.
    for (MColor& entry : palette.Entries)
      entry = MColor(255, 255, 255, 255);
    // Other widths are stepped over in whole bytes, 40 bits as 5 per entry, and the palette stays
    // white.
    if (mapBits == 24 || mapBits == 32)
    {
      unsigned char b[4];
      for (int k = 0; k < mapLength; ++k)
      {
        ReadExactly(stream, b, mapBits / 8);
        palette.Entries[k] = Pixel(b, mapBits);
      }
    }
    else
      Skip(stream, (long long)mapLength * ((mapBits + 7) / 8)); // so the indices are not read from the map
    if (!toDirectColor)
    {
      CreatePalletized(MVector2DT<int>(width, height), palette);
      unsigned char* indices = GetIndices();
      if (!rle)
      {
        if (reader.Bulk(indices, count) != count)
          Corrupt();
      }
      else
        for (long long at = 0; at < count;)
        {
          // Same packet scheme as DecodePackets, but an index is one byte, so runs and literals
          // can be written as whole blocks.
          unsigned char header;
          reader.Bytes(&header, 1);
          long long const n = std::min<long long>((header & 0x7F) + 1, count - at);
          if (header & 0x80)
          {
            unsigned char index;
            reader.Bytes(&index, 1);
            std::memset(indices + at, index, std::size_t(n));
          }
          else if (reader.Bulk(indices + at, n) != n)
            Corrupt();
          at += n;
        }
    }
    else
    {
      Create(MVector2DT<int>(width, height));
      MColor* pixels = GetPixels();
      MColor const* entries = palette.Entries;
      if (!rle)
      {
        // Indices are looked up a piece at a time: 10000 pixels go as 4096, 4096 and 1808.
        unsigned char piece[BufferSize];
        for (long long at = 0; at < count;)
        {
          long long const n = std::min<long long>(count - at, BufferSize);
          if (reader.Bulk(piece, n) != n)
            Corrupt();
          for (long long i = 0; i < n; ++i)
            pixels[at + i] = entries[piece[i]];
          at += n;
        }
      }
      else
        DecodePackets(reader, count, 1,
                      [pixels, entries](long long i, unsigned char const* b) { pixels[i] = entries[b[0]]; });
    }
  }

  // Without the top-down bit the file's first row is the bottom one. A row is `width` bytes as
  // indices, four times that as colours.
  if (!topDown)
  {
    if (m_palletized)
      FlipRows(GetIndices(), width, height);
    else
      FlipRows(reinterpret_cast<unsigned char*>(GetPixels()), (long long)width * 4, height);
    SetChanged(true);
  }
  m_clip = MRectT<int>(0, 0, m_width - 1, m_height - 1);
}

void MBitmap::LoadTGA(MStringT<60> const& path, char toDirectColor)
{
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
  LoadTGA(file, toDirectColor);
}

void MBitmap::LoadTGA(MResourceLibrary::Item& item, char toDirectColor)
{
  LoadTGA(*item.GetStream(), toDirectColor);
}

// The extension only decides which decoder goes first. If that one throws an MException, or the
// extension is none of these, the file is tried as a TGA; exceptions of other types pass through
// to the caller.
void MBitmap::Load(MStringT<60> const& path)
{
  SetChanged(true);
  MStringT<60> const extension = MPathFormat<0>::ExtractExtension(path);
  auto is = [&extension](char const* name) {
    MStringT<60> const n(name);
    // The limit exceeds both lengths, 5 for "jpg" against "jpeg", so a shared beginning does not
    // count as a match.
    return MStringT<60>::CompareStrings(extension, 0, n, 0, std::max(extension.GetLength(), n.GetLength()) + 1) == 0;
  };
  try
  {
    if (is("png"))
    {
      LoadPNG(path);
      return;
    }
    if (is("mimg"))
    {
      LoadMIMG(path);
      return;
    }
    if (is("jpg") || is("jpeg"))
    {
      LoadJPG(path);
      return;
    }
  }
  catch (MException const&)
  {
    // another format under a familiar extension: tried as a TGA below
  }
  try
  {
    // Passing 0 keeps a colour-mapped file as indices with its palette.
    LoadTGA(path, 0);
  }
  catch (MException const&)
  {
    // Replaces whatever the decoders reported, so the caller learns the path but not the cause.
    throw MException(MStringT<60>(), MStringT<60>::Format("Could not load image \"{0}\".").arg(path), 0);
  }
}
