#include "gui/bitmaps/MBitmap.h"

#include "data/streams/MFileStream.h"
#include "kernel/system/MException.h"

#include <png.h>

#include <csetjmp>
#include <new>

namespace
{
  enum class Outcome
  {
    Done,
    PngError,
    PaletteError,
    OutOfMemory
  };

  struct ReadContext
  {
    MStream* Stream;
    MBitmap* Bitmap;
  };

  // libpng's C frames must never be unwound by a C++ exception: a stream that throws becomes a libpng error.
  void ReadData(png_structp png, png_bytep data, png_size_t length)
  {
    auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
    long long got = -1;
    try
    {
      got = context->Stream->Read(data, (long long)length);
    }
    catch (...)
    {
    }
    if (got != (long long)length)
      png_error(png, "read error");
  }

  // Errors return to ReadImage's jump point without printing; warnings are dropped.
  [[noreturn]] void Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
  void Warning(png_structp, png_const_charp) {}

  [[noreturn]] void Fail(char const* message) { throw MException(MStringT<60>(), MStringT<60>(message), 0); }

  // Everything between setjmp and the last libpng call lives here, with no object that has a destructor, so the
  // long jump of a libpng error skips nothing that needed cleaning up. Allocation failures of the bitmap leave by
  // the outcome, never by an exception crossing libpng.
  Outcome ReadImage(png_structp png, png_infop info, ReadContext* context)
  {
    if (setjmp(png_jmpbuf(png)))
      return Outcome::PngError;
    png_set_read_fn(png, context, &ReadData);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // Skin filmstrips are tall, so each side may reach the MIMG limit; the pixel bytes in all keep every format's
    // cap, checked before anything is allocated.
    if ((long long)width * height * 4 > MBitmap::MaxImageBytes)
      return Outcome::PngError;

    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
      png_set_expand_gray_1_2_4_to_8(png); // not png_set_expand: a tRNS chunk must not become an alpha channel
    if (colorType == PNG_COLOR_TYPE_PALETTE && bitDepth < 8)
      png_set_packing(png); // one index byte per pixel
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
      png_set_gray_to_rgb(png); // grey with alpha comes out as RGBA, like the other 32-bit images
    if (bitDepth == 16)
      png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_RGB)
      png_set_filler(png, 0xFF, PNG_FILLER_AFTER); // grey and palette rows stay one byte per pixel
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    MBitmap& bitmap = *context->Bitmap;
    bool palletized = colorType == PNG_COLOR_TYPE_PALETTE || colorType == PNG_COLOR_TYPE_GRAY;
    if (palletized)
    {
      MPalette palette;
      for (MColor& entry : palette.Entries)
        entry = MColor(255, 255, 255, 255);
      if (colorType == PNG_COLOR_TYPE_PALETTE)
      {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) & PNG_INFO_PLTE)
        {
          if (count > 256)
            return Outcome::PaletteError;
          for (int i = 0; i < count; ++i)
            palette.Entries[i] = MColor(entries[i].red, entries[i].green, entries[i].blue, 255);
        }
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) & PNG_INFO_tRNS)
          for (int i = 0; i < alphaCount && i < 256; ++i)
            palette.Entries[i].A = alpha[i];
      }
      else
      {
        for (int i = 0; i < 256; ++i)
          palette.Entries[i] = MColor((unsigned char)i, (unsigned char)i, (unsigned char)i, 255);
      }
      try
      {
        bitmap.CreatePalletized(MVector2DT<int>((int)width, (int)height), palette);
      }
      catch (...)
      {
        return Outcome::OutOfMemory;
      }
    }
    else
    {
      try
      {
        bitmap.Create(MVector2DT<int>((int)width, (int)height));
      }
      catch (...)
      {
        return Outcome::OutOfMemory;
      }
    }
    // The transformed rows have exactly the bitmap's row layout (one index byte, or four bytes R, G, B, A per
    // pixel), so they are read in place.
    png_size_t rowBytes = png_get_rowbytes(png, info);
    png_size_t expected = palletized ? (png_size_t)width : (png_size_t)width * 4;
    if (rowBytes != expected)
      png_error(png, "unexpected row layout");
    unsigned char* first = palletized ? bitmap.GetIndices() : reinterpret_cast<unsigned char*>(bitmap.GetPixels());
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y)
      {
        png_bytep row = first + (png_size_t)y * expected;
        png_read_rows(png, &row, nullptr, 1);
      }
    png_read_end(png, nullptr);
    return Outcome::Done;
  }
} // namespace

void MBitmap::LoadPNG(MStream& stream)
{
  Clear();
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &Error, &Warning);
  if (!png)
    Fail("Could not initialize libpng.");
  png_infop info = png_create_info_struct(png);
  if (!info)
  {
    png_destroy_read_struct(&png, nullptr, nullptr);
    Fail("Could not initialize libpng info structure.");
  }
  // The limits guard against images and chunks far beyond any icon or skin; an image above them fails in
  // png_read_info with libpng's own error.
  png_set_user_limits(png, MaxPNGSide, MaxPNGSide);
  png_set_chunk_malloc_max(png, MaxPNGChunkBytes);
  ReadContext context{&stream, this};
  Outcome outcome = ReadImage(png, info, &context);
  png_destroy_read_struct(&png, &info, nullptr);
  switch (outcome)
  {
  case Outcome::Done:
    return;
  case Outcome::PaletteError:
    Fail("Error loading PNG palette.");
  case Outcome::OutOfMemory:
    throw std::bad_alloc();
  case Outcome::PngError:
    break;
  }
  Fail("Error loading a PNG file.");
}

namespace
{
  struct WriteContext
  {
    MStream* Stream;
  };

  // A stream that throws or writes short becomes a libpng error, never an exception through libpng's frames.
  void WriteData(png_structp png, png_bytep data, png_size_t length)
  {
    auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
    bool ok = false;
    try
    {
      context->Stream->Write(data, (long long)length);
      ok = true;
    }
    catch (...)
    {
    }
    if (!ok)
      png_error(png, "write error");
  }

  void FlushData(png_structp png)
  {
    auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
    bool ok = false;
    try
    {
      context->Stream->Flush();
      ok = true;
    }
    catch (...)
    {
    }
    if (!ok)
      png_error(png, "flush error");
  }

  // As ReadImage: nothing with a destructor lives between setjmp and the last libpng call. The palette and alpha
  // arrays are plain locals.
  bool WriteImage(png_structp png, png_infop info, WriteContext* context, MBitmap const* bitmap)
  {
    png_color palette[256];
    png_byte alpha[256];
    if (setjmp(png_jmpbuf(png)))
      return false;
    png_set_write_fn(png, context, &WriteData, &FlushData);
    png_set_compression_level(png, 9);
    bool const palletized = bitmap->IsPalletized();
    png_uint_32 const width = (png_uint_32)bitmap->GetWidth();
    png_uint_32 const height = (png_uint_32)bitmap->GetHeight();
    png_set_IHDR(png, info, width, height, 8, palletized ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palletized)
    {
      MColor const* entries = bitmap->GetPalette()->Entries;
      bool opaque = true;
      for (int i = 0; i < 256; ++i)
      {
        palette[i].red = entries[i].R;
        palette[i].green = entries[i].G;
        palette[i].blue = entries[i].B;
        alpha[i] = entries[i].A;
        opaque = opaque && entries[i].A == 255;
      }
      png_set_PLTE(png, info, palette, 256);
      if (!opaque)
        png_set_tRNS(png, info, alpha, 256, nullptr);
    }
    png_write_info(png, info);
    // MColor's memory order is R, G, B, A: the rows are written as they are held.
    unsigned char const* first = palletized ? bitmap->GetIndices()
                                            : reinterpret_cast<unsigned char const*>(bitmap->GetPixels());
    png_size_t const stride = palletized ? (png_size_t)width : (png_size_t)width * 4;
    for (png_uint_32 y = 0; y < height; ++y)
      png_write_row(png, first + (png_size_t)y * stride);
    png_write_end(png, info);
    return true;
  }
} // namespace

void MBitmap::SavePNG(MStream& stream) const
{
  if (m_width < 1 || m_height < 1 || !HasPixels())
    Fail("Empty image cannot be saved to PNG.");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &Error, &Warning);
  if (!png)
    Fail("Could not initialize libpng.");
  png_infop info = png_create_info_struct(png);
  if (!info)
  {
    png_destroy_write_struct(&png, nullptr);
    Fail("Could not initialize libpng info structure.");
  }
  WriteContext context{&stream};
  bool const done = WriteImage(png, info, &context, this);
  png_destroy_write_struct(&png, &info);
  if (!done)
    Fail("Error loading a PNG file.");
}

void MBitmap::SavePNG(MStringT<60> const& path) const
{
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeWrite, MFileStream::ModeCreate});
  SavePNG(file);
  file.Close(); // the save replaces the file here; its errors pass on
}

void MBitmap::LoadPNG(MStringT<60> const& path)
{
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
  LoadPNG(file);
}
