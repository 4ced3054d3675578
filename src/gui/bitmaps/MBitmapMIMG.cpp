#include "gui/bitmaps/MBitmap.h"

#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MSizeStream.h"
#include "data/streams/MZLibStream.h"
#include "kernel/system/MException.h"

#include <cstdint>
#include <cstring>

namespace
{
  constexpr std::uint32_t Magic = 0x474D494D; // "MIMG" read little-endian
  constexpr int PieceSize = 4096;

  struct Header
  {
    std::int32_t Width;
    std::int32_t Height;
    std::int32_t FrameRows;
    std::int32_t Type;
    std::int32_t FirstSize;
    std::int32_t SecondSize;
  };

  [[noreturn]] void Corrupt() { throw MException(MStringT<60>(), "MIMG file is corrupt.", 0); }

  std::int32_t Word(unsigned char const* at)
  {
    return std::int32_t(std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
                        std::uint32_t(at[3]) << 24);
  }

  Header ReadHeader(MStream& stream)
  {
    unsigned char bytes[36];
    if (stream.Read(bytes, sizeof bytes) != (long long)sizeof bytes)
      MStream::ThrowOperatorError();
    Header header{Word(bytes + 4), Word(bytes + 8), Word(bytes + 12), Word(bytes + 16), Word(bytes + 20),
                  Word(bytes + 24)};
    if (std::uint32_t(Word(bytes)) != Magic || header.Width < 0 || header.Width > MBitmap::MaxMIMGSide ||
        header.Height < 0 || header.Height > MBitmap::MaxMIMGSide)
      Corrupt();
    // The format allows 262144 x 262144; no image of that many bytes is ever meant, and a header alone must not
    // make us allocate it.
    if ((long long)header.Width * header.Height * 4 > MBitmap::MaxImageBytes)
      Corrupt();
    return header;
  }

  void ReadExactly(MStream& stream, void* data, long long count)
  {
    if (stream.Read(data, count) != count)
      MStream::ThrowOperatorError();
  }

  void LoadAlphaPlane(MBitmap& bitmap, MStream& compressed, Header const& header)
  {
    MZLibStream inflate;
    inflate.Reset(&compressed, 0, 0);
    MColor* pixels = bitmap.GetPixels();
    long long count = (long long)bitmap.GetWidth() * bitmap.GetHeight();
    unsigned char piece[PieceSize];
    for (long long at = 0; at < count;)
    {
      long long n = count - at < PieceSize ? count - at : PieceSize;
      ReadExactly(inflate, piece, n);
      for (long long i = 0; i < n; ++i)
        pixels[at + i].A = piece[i];
      at += n;
    }
    inflate.Close();
    // Every later frame of a filmstrip is stored as differences to the first.
    long long first = (long long)header.FrameRows * header.Width;
    if (header.FrameRows > 0 && first < count)
      for (long long i = first; i < count; ++i)
        pixels[i].A = static_cast<unsigned char>(pixels[i].A + pixels[i % first].A - 128);
  }
} // namespace

void MBitmap::LoadMIMG(MStream& stream)
{
  Header header = ReadHeader(stream);
  switch (header.Type)
  {
  case 0: {
    Create(MVector2DT<int>(header.Width, header.Height));
    if (!HasPixels())
    {
      Clear();
      return;
    }
    MZLibStream inflate;
    inflate.Reset(&stream, 0, 0);
    ReadExactly(inflate, GetPixels(), (long long)m_width * m_height * 4);
    inflate.Close();
    SwapToGetRGBA();
    return;
  }
  case 1:
    LoadJPG(stream);
    return;
  case 2: {
    if (header.FirstSize < 0 || header.SecondSize < 0)
      Corrupt();
    MSizeStream jpeg;
    jpeg.Open(&stream, header.FirstSize, 0, 0);
    LoadJPG(jpeg);
    // The alpha plane and its delta coding are laid out by the header's size; a JPEG of another size would make
    // them write past the pixels.
    if (m_width != header.Width || m_height != header.Height)
      Corrupt();
    // The alpha stream starts right after the JPEG's declared bytes, whatever the decoder left unread.
    unsigned char skip[PieceSize];
    while (jpeg.Read(skip, PieceSize) > 0)
    {
    }
    jpeg.Close();
    MakeNonpalletized();
    MSizeStream alpha;
    alpha.Open(&stream, header.SecondSize, 0, 0);
    LoadAlphaPlane(*this, alpha, header);
    SetChanged(true);
    return;
  }
  default:
    throw MException(MStringT<60>(), "Unknown MIMG file type. Please update the software.", 0);
  }
}

void MBitmap::LoadMIMG(MStringT<60> const& path)
{
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
  LoadMIMG(file);
}

void MBitmap::LoadMIMG(void const* data, int size)
{
  MMemoryStream memory;
  // Read only: the stream never writes to or frees attached memory.
  memory.Attach(const_cast<void*>(data), size < 0 ? 0 : size);
  LoadMIMG(memory);
}

void MBitmap::LoadMIMGSize(MStream& stream)
{
  Header header = ReadHeader(stream);
  Clear();
  m_width = header.Width;
  m_height = header.Height;
}

void MBitmap::SetSizeWithoutPixels(MVector2DT<int> const& size) noexcept
{
  Clear();
  m_width = size.x > 0 ? size.x : 0;
  m_height = size.y > 0 ? size.y : 0;
}

void MBitmap::LoadMIMGSize(MStringT<60> const& path)
{
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
  LoadMIMGSize(file);
}
