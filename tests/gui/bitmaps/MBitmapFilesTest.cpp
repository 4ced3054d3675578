// The image readers: PNG files written by Python's zlib and struct (with the expected result computed there), MIMG
// and PNG data made here with zlib for the damaged and hostile cases, JPEG data made with libjpeg's encoder.
#include "gui/bitmaps/MBitmap.h"

#include "data/streams/MMemoryStream.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"
#include "support/MTemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

namespace
{
  using Bytes = std::string;

  std::string Message(MException const& e) { return MStringDetail::EncodeUtf8(e.GetMessage()); }

  // Loads through a memory stream over a private copy, so a read past the end is caught by the sanitizer.
  template<class F>
  void FromMemory(Bytes const& data, F load)
  {
    std::vector<unsigned char> copy(data.begin(), data.end());
    MMemoryStream stream;
    // The stream is attached to the vector's own memory, so load has to be done with the stream
    // before this function returns. For empty data the size is 0 and data() may be null.
    stream.Attach(copy.data(), (long long)copy.size());
    load(stream);
  }

  void LoadPNG(MBitmap& b, Bytes const& data)
  {
    FromMemory(data, [&](MStream& s) { b.LoadPNG(s); });
  }
  void LoadMIMG(MBitmap& b, Bytes const& data)
  {
    std::vector<unsigned char> copy(data.begin(), data.end());
    b.LoadMIMG(copy.data(), (int)copy.size());
  }

  // Runs load and turns its outcome into a string to compare: the exception's message, or "no
  // error". It also expects code 0, so the table of TGA errors, some of which carry code 256, uses
  // a try block of its own. Exceptions of other types pass through and fail the test.
  std::string LoadError(std::function<void()> load)
  {
    try
    {
      load();
    }
    catch (MException const& e)
    {
      EXPECT_EQ(e.GetCode(), 0) << Message(e);
      return Message(e);
    }
    return "no error";
  }

  Bytes U32BE(std::uint32_t v)
  {
    return Bytes{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  }
  Bytes I32LE(std::int32_t value)
  {
    // Goes through unsigned so that negative values split into bytes cleanly: -1 becomes FF FF FF
    // FF and -5 becomes FB FF FF FF.
    auto v = std::uint32_t(value);
    return Bytes{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  }

  Bytes Compress(Bytes const& data)
  {
    // compressBound gives the worst-case size for the buffer; compress2 then overwrites size with
    // the number of bytes really written, and the string is cut to that.
    uLongf size = compressBound(data.size());
    Bytes out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<Bytef const*>(data.data()),
                        data.size(), 9),
              Z_OK);
    out.resize(size);
    return out;
  }

  Bytes Chunk(char const* type, Bytes const& data)
  {
    // The checksum covers the type and the data, whereas the length field counts the data alone.
    // An empty chunk such as IEND therefore takes 12 bytes: 4 of length, 4 of type and 4 of
    // checksum.
    Bytes typed = Bytes(type, 4) + data;
    return U32BE((std::uint32_t)data.size()) + typed +
           U32BE((std::uint32_t)crc32(0, reinterpret_cast<Bytef const*>(typed.data()), (uInt)typed.size()));
  }

  // An 8-bit RGBA PNG of the given size, every pixel (x, y, 7, 255), rows unfiltered.
  Bytes SimplePNG(std::uint32_t width, std::uint32_t height, Bytes const& extraChunk = Bytes())
  {
    // After the sides come depth 8 and colour type 6 (RGBA), then the compression, filter and
    // interlace methods, all 0.
    Bytes header = U32BE(width) + U32BE(height) + Bytes{8, 6, 0, 0, 0};
    Bytes raw;
    for (std::uint32_t y = 0; y < height; ++y)
    {
      // Each row starts with its filter byte; 0 means the bytes are stored as they are.
      // Coordinates are cut to one byte, so in a picture 5000 rows high the green value starts
      // over every 256 rows.
      raw += '\0';
      for (std::uint32_t x = 0; x < width; ++x)
        raw += Bytes{char(x), char(y), 7, char(255)};
    }
    return Bytes("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + extraChunk + Chunk("IDAT", Compress(raw)) +
           Chunk("IEND", Bytes());
  }

  // One generated PNG. colour is the format's own code: 0 grey, 2 RGB, 3 palette, 4 grey with
  // alpha, 6 RGBA; depth counts bits per sample. paletteSize and trnsCount are set just for colour
  // 3, and trnsCount may be smaller than paletteSize, in which case the remaining entries are
  // opaque.
  struct PngCase
  {
    int width, height, colour, depth, interlace, paletteSize, trnsCount;
  };

  // Every colour type and depth, palettes with and without tRNS, interlaced and not.
  std::vector<PngCase> PngCases()
  {
    // The odd widths matter: 7 pixels of 1 bit or 9 of 2 bits leave the last byte of a row partly
    // used. The interlaced 3x2 and 1x1 images are so small that some of the seven passes contain
    // no pixels.
    return {
    {7, 5, 0, 1, 0, 0, 0},  {9, 4, 0, 2, 0, 0, 0},   {5, 6, 0, 4, 0, 0, 0},  {13, 7, 0, 8, 0, 0, 0},
      {6, 3, 0, 16, 0, 0, 0}, {11, 9, 2, 8, 0, 0, 0},  {8, 8, 2, 16, 0, 0, 0}, {10, 6, 3, 1, 0, 2, 1},
      {9, 5, 3, 2, 0, 4, 0},  {17, 3, 3, 4, 0, 16, 7}, {12, 12, 3, 8, 0, 256, 256}, {7, 7, 3, 8, 0, 3, 0},
      {9, 6, 4, 8, 0, 0, 0},  {5, 5, 4, 16, 0, 0, 0},  {10, 7, 6, 8, 0, 0, 0}, {6, 9, 6, 16, 0, 0, 0},
      {13, 11, 6, 8, 1, 0, 0}, {3, 2, 2, 8, 1, 0, 0},  {11, 10, 3, 4, 1, 12, 5}, {1, 1, 0, 8, 1, 0, 0},
      {9, 9, 0, 2, 1, 0, 0},  {1024, 2, 2, 8, 0, 0, 0},
      };
  }

  Bytes MIMGHeader(std::int32_t width, std::int32_t height, std::int32_t frameRows, std::int32_t type,
                   std::int32_t first, std::int32_t second)
  {
    // The header is 36 bytes: the magic at 0, the sides at 4 and 8, the frame rows at 12, the type
    // at 16, two sizes at 20 and 24, and two fields at 28 and 32 that are filled with -1 here.
    // Type 2 uses the sizes for the JPEG and the compressed alpha plane.
    return Bytes("MIMG") + I32LE(width) + I32LE(height) + I32LE(frameRows) + I32LE(type) + I32LE(first) +
           I32LE(second) + I32LE(-1) + I32LE(-1);
  }

  // Type 0: pixel (x, y) has B = x, G = y, R = x + y, A = 255 - x.
  Bytes MIMGPixels(int width, int height)
  {
    // Bytes go in as blue, green, red, alpha. At (8, 4) that is 8, 4, 12, 247, which the reader
    // has to return as the colour (12, 4, 8, 247).
    Bytes bgra;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        bgra += Bytes{char(x), char(y), char(x + y), char(255 - x)};
    Bytes packed = Compress(bgra);
    return MIMGHeader(width, height, 0, 0, (std::int32_t)packed.size(), 0) + packed;
  }

  // A JPEG of flat colour blocks: left half (200, 40, 40), right half (30, 60, 220).
  Bytes EncodeJPEG(int width, int height, bool progressive = false)
  {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // With a null pointer and size 0, jpeg_mem_dest allocates the output buffer itself and
    // enlarges it as needed; the caller has to free it once the result is copied.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = (JDIMENSION)width;
    info.image_height = (JDIMENSION)height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that must be set before; quality and progression
    // change the defaults and must come after, yet before jpeg_start_compress.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (progressive)
      jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row((std::size_t)width * 3);
    for (int x = 0; x < width; ++x)
    {
      bool left = x < width / 2;
      row[(std::size_t)x * 3] = left ? 200 : 30;
      row[(std::size_t)x * 3 + 1] = left ? 40 : 60;
      row[(std::size_t)x * 3 + 2] = left ? 40 : 220;
    }
    while (info.next_scanline < info.image_height)
    {
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    Bytes result(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return result;
  }

  // Compares every third column on each row. Columns closer than 8 to the middle are skipped,
  // because 8x8 blocks and reduced colour resolution blur the edge there. In a picture 16 wide
  // this leaves just column 0: |0 - 8| = 8 is compared, |3 - 8| = 5 is not. A failed check leaves
  // this helper but not the calling test.
  void ExpectJPEGColours(MBitmap const& b)
  {
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); x += 3)
      {
        // Away from the edge between the halves, the colours come back within a few steps.
        if (std::abs(x - b.GetWidth() / 2) < 8)
          continue;
        bool left = x < b.GetWidth() / 2;
        MColor c = b.GetPixel(x, y);
        ASSERT_NEAR(c.R, left ? 200 : 30, 4) << x << "," << y;
        ASSERT_NEAR(c.G, left ? 40 : 60, 4) << x << "," << y;
        ASSERT_NEAR(c.B, left ? 40 : 220, 4) << x << "," << y;
      }
  }
} // namespace

// ---- PNG --------------------------------------------------------------------------------------------------------

TEST(MBitmapPNGTest, EveryColourTypeAndDepthAgreesWithTheOracle)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<PngCase> const cases = PngCases();
  int seed = 1;
  for (PngCase const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "colour " << c.colour << " depth " << c.depth << " interlace " << c.interlace
                                    << " size " << c.width << "x" << c.height);
    MPythonOracle oracle("tests/gui/png_oracle.py");
    for (int v : {c.width, c.height, c.colour, c.depth, c.interlace, seed++, c.paletteSize, c.trnsCount})
      oracle.Argument(std::to_string(v));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    Bytes const& out = oracle.Output();
    // The output is a 4-byte length, the PNG of that length, and then the expected decoded bytes
    // up to the end. memcpy reads the length in the machine's own byte order.
    std::uint32_t length = 0;
    std::memcpy(&length, out.data(), 4);
    Bytes png = out.substr(4, length);
    Bytes expected = out.substr(4 + length);

    MBitmap b;
    // Cleared first, so that the flag found set below must come from loading.
    b.SetChanged(false);
    LoadPNG(b, png);
    ASSERT_EQ(b.GetSize(), MVector2DT<int>(c.width, c.height));
    EXPECT_EQ(b.GetClipRect(), MRectT<int>(0, 0, c.width - 1, c.height - 1));
    EXPECT_TRUE(b.IsChanged());
    Bytes got;
    // Grey images load as palletized ones too, so for colours 0 and 3 the expected bytes are the
    // whole palette followed by one index byte per pixel, even where the file packs several pixels
    // into a byte. The other types are compared as four bytes per pixel.
    if (c.colour == 0 || c.colour == 3)
    {
      ASSERT_TRUE(b.IsPalletized());
      got.assign(reinterpret_cast<char const*>(b.GetPalette()), sizeof(MPalette));
      got.append(reinterpret_cast<char const*>(b.GetIndices()), (std::size_t)c.width * c.height);
    }
    else
    {
      ASSERT_FALSE(b.IsPalletized());
      got.assign(reinterpret_cast<char const*>(b.GetPixels()), (std::size_t)c.width * c.height * 4);
    }
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }
}

TEST(MBitmapPNGTest, DamagedAndOversizedImagesRaiseTheLoadErrorAndLeaveTheBitmapEmpty)
{
  Bytes good = SimplePNG(6, 4);
  {
    MBitmap b;
    LoadPNG(b, good);
    EXPECT_EQ(b.GetPixel(5, 3), MColor(5, 3, 7, 255));
  }
  Bytes flipped = good;
  // The last 12 bytes are IEND and the 4 before them IDAT's checksum, so size - 20 is the first
  // byte of the zlib checksum that closes the compressed data.
  flipped[good.size() - 20] ^= 0x40; // inside the IDAT data: its checksum no longer holds
  Bytes badHeader = good;
  // The header data starts at 16, after 8 bytes of signature, 4 of length and 4 of type; the sides
  // take another 8, so the depth is at 24.
  badHeader[16 + 8] = 3; // bit depth 3 does not exist
  Bytes const broken[] = {
    Bytes(),
    good.substr(0, 8),
    good.substr(0, 30),
    good.substr(0, good.size() - 13), // no IEND
    good.substr(0, good.size() / 2),
    flipped,
    badHeader,
    Bytes("GIF89a", 6) + good.substr(6),
    // A side above the MIMG limit, and sides within it whose pixels pass MaxImageBytes (8192 x 8193 x 4 bytes).
    Bytes("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", U32BE(262145) + U32BE(1) + Bytes{8, 6, 0, 0, 0}) +
      Chunk("IEND", Bytes()),
    Bytes("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", U32BE(8192) + U32BE(8193) + Bytes{8, 6, 0, 0, 0}) +
      Chunk("IEND", Bytes()),
    // A header that asks for 2^31 - 1 columns, then nothing.
    Bytes("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", U32BE(0x7FFFFFFF) + U32BE(1) + Bytes{8, 6, 0, 0, 0}) +
      Chunk("IEND", Bytes()),
  };
  for (Bytes const& data : broken)
  {
    MBitmap b(MVector2DT<int>(3, 3));
    EXPECT_EQ(LoadError([&] { LoadPNG(b, data); }), "Error loading a PNG file.") << data.size();
    // Just the inputs of 0, 8 and 30 bytes are this short. They end before byte 33, where the
    // header chunk is complete, so the 3 x 3 pixels can have gone only by being cleared before the
    // header was read.
    if (data.size() < 40)
    {
      EXPECT_FALSE(b.HasPixels()) << "emptied first";
    }
  }
  // A tall skin filmstrip loads: the sides are not held to an icon's size.
  MBitmap edge;
  LoadPNG(edge, SimplePNG(2, 5000));
  EXPECT_EQ(edge.GetHeight(), 5000);
}

TEST(MBitmapPNGTest, ChunksAboveTheLimitAreNeverHeldInMemory)
{
  // A compressed text chunk that would inflate to 9 MiB: libpng refuses to hold it, and the image itself loads
  // (ancillary chunks are optional) or fails with the load error; it never takes the memory.
  Bytes text = Bytes("Comment") + '\0' + '\0' + Compress(Bytes(9 << 20, 'x'));
  MBitmap b;
  std::string outcome = LoadError([&] { LoadPNG(b, SimplePNG(4, 4, Chunk("zTXt", text))); });
  EXPECT_TRUE(outcome == "no error" || outcome == "Error loading a PNG file.") << outcome;
  if (outcome == "no error")
  {
    EXPECT_EQ(b.GetPixel(3, 2), MColor(3, 2, 7, 255));
  }
  // A plain chunk longer than the limit.
  Bytes huge = Chunk("tEXt", Bytes("Big") + '\0' + Bytes((8 << 20) + 100, 'y'));
  // These 8 MiB and 104 bytes of data are uncompressed, so here the chunk's own length is what
  // exceeds the limit.
  outcome = LoadError([&] { LoadPNG(b, SimplePNG(4, 4, huge)); });
  EXPECT_TRUE(outcome == "no error" || outcome == "Error loading a PNG file.") << outcome;
}

TEST(MBitmapPNGTest, FilesAreReadByPath)
{
  MTest::TemporaryFolder folder;
  std::string path = folder.Path() + "/picture.png";
  // The temporary ofstream is closed at the end of this statement, so the file is complete on disk
  // before it is loaded.
  std::ofstream(path, std::ios::binary) << SimplePNG(3, 2);
  MBitmap b;
  b.LoadPNG(MStringDetail::DecodeUtf8Lenient(path.data(), path.size()));
  EXPECT_EQ(b.GetPixel(2, 1), MColor(2, 1, 7, 255));
  std::string missing = folder.Path() + "/missing.png";
  EXPECT_THROW(b.LoadPNG(MStringDetail::DecodeUtf8Lenient(missing.data(), missing.size())), MException);
}

// ---- JPEG -------------------------------------------------------------------------------------------------------

TEST(MBitmapJPGTest, DecodesOpaquePixelsOfTheJPEGsSize)
{
  MBitmap b;
  FromMemory(EncodeJPEG(40, 24), [&](MStream& s) { b.LoadJPG(s); });
  ASSERT_EQ(b.GetSize(), MVector2DT<int>(40, 24));
  ExpectJPEGColours(b);
  for (int i = 0; i < 40 * 24; ++i)
    ASSERT_EQ(b.GetPixels()[i].A, 255);
}

TEST(MBitmapJPGTest, BrokenDataRaisesTheJPEGErrorWithLibjpegsText)
{
  Bytes good = EncodeJPEG(16, 16);
  MBitmap b(MVector2DT<int>(2, 2));
  std::string empty = LoadError([&] { FromMemory(Bytes(), [&](MStream& s) { b.LoadJPG(s); }); });
  // rfind with position 0 can match just at the start, which makes it a prefix test. The rest of
  // the message is libjpeg's own text, checked by a single phrase.
  EXPECT_EQ(empty.rfind("Error loading JPEG file - ", 0), 0u) << empty;
  EXPECT_NE(empty.find("Empty input file"), std::string::npos) << empty;
  EXPECT_EQ(b.GetSize(), MVector2DT<int>(2, 2)) << "the old contents stay until the header is read";
  std::string garbage = LoadError([&] { FromMemory(Bytes(100, 'z'), [&](MStream& s) { b.LoadJPG(s); }); });
  EXPECT_EQ(garbage.rfind("Error loading JPEG file - ", 0), 0u) << garbage;
  // A cut-off JPEG ends with a warning and a padded image, as libjpeg does.
  // Cut in the middle of the scan data.
  std::size_t scan = good.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  // Keeps the tables and the first half of the coded pixels, so the header reads normally and the
  // size is known.
  Bytes cut = good.substr(0, scan + (good.size() - scan) / 2);
  EXPECT_EQ(LoadError([&] { FromMemory(cut, [&](MStream& s) { b.LoadJPG(s); }); }), "no error");
  EXPECT_EQ(b.GetSize(), MVector2DT<int>(16, 16));
}

TEST(MBitmapJPGTest, HugeDeclaredSizesAreRefusedBeforeAllocating)
{
  Bytes data = EncodeJPEG(16, 16);
  // The frame header (SOF0, FF C0) holds the height and width as big-endian 16-bit values.
  std::size_t sof = data.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // After the marker's 2 bytes come 2 of length and 1 of precision, so the height is at offset 5
  // and the width at 7. FD E8 is 65000; at four bytes a pixel the two sides ask for 16.9 billion
  // bytes.
  for (std::size_t k : {sof + 5, sof + 7})
  {
    data[k] = char(0xFD); // 65000, within libjpeg's own limit of 65500
    data[k + 1] = char(0xE8);
  }
  MBitmap b;
  EXPECT_EQ(LoadError([&] { FromMemory(data, [&](MStream& s) { b.LoadJPG(s); }); }),
            "Error loading JPEG file - image too large");
}

TEST(MBitmapJPGTest, ProgressiveImagesWithEndlessScansAreRefused)
{
  // Every scan of a progressive JPEG passes over the whole image, so a large image with thousands of tiny scans
  // would decode for minutes. Copies of the last scan stand for them here (libjpeg only warns about the repeats).
  Bytes good = EncodeJPEG(16, 16, true);
  std::size_t last = good.rfind("\xFF\xDA");
  ASSERT_NE(last, std::string::npos);
  ASSERT_EQ(good.substr(good.size() - 2), "\xFF\xD9");
  // From the last scan's marker up to the closing FF D9, which is left out so that copies can be
  // appended one after another.
  Bytes scan = good.substr(last, good.size() - 2 - last);
  auto withCopies = [&](int copies)
  {
    Bytes data = good.substr(0, good.size() - 2);
    for (int i = 0; i < copies; ++i)
      data += scan;
    return data + "\xFF\xD9";
  };
  // 100 repeats must still load and 1000 must be refused, so the reader's limit lies in between;
  // the unchanged file is the control.
  for (int copies : {0, 100})
  {
    MBitmap b;
    EXPECT_EQ(LoadError([&] { FromMemory(withCopies(copies), [&](MStream& s) { b.LoadJPG(s); }); }), "no error")
      << copies;
    EXPECT_EQ(b.GetSize(), MVector2DT<int>(16, 16));
    ExpectJPEGColours(b);
  }
  MBitmap b;
  EXPECT_EQ(LoadError([&] { FromMemory(withCopies(1000), [&](MStream& s) { b.LoadJPG(s); }); }),
            "Error loading JPEG file - too many progressive scans");
}

// ---- MIMG -------------------------------------------------------------------------------------------------------

TEST(MBitmapMIMGTest, CompressedPixelsAreSwappedIntoColourOrder)
{
  MBitmap b;
  LoadMIMG(b, MIMGPixels(9, 5));
  ASSERT_EQ(b.GetSize(), MVector2DT<int>(9, 5));
  EXPECT_FALSE(b.IsPalletized());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x)
      ASSERT_EQ(b.GetPixel(x, y), MColor((unsigned char)(x + y), (unsigned char)y, (unsigned char)x,
                                         (unsigned char)(255 - x)));
  // Reserved fields and the first size may hold anything for type 0.
  Bytes data = MIMGPixels(3, 3);
  // Bytes 20 to 35 are the four fields after the type, and the pixel data starts at 36, untouched.
  // The first size then reads as a negative number, which type 0 must ignore.
  for (int k = 20; k < 36; ++k)
    data[(std::size_t)k] = char(0xA5);
  LoadMIMG(b, data);
  EXPECT_EQ(b.GetPixel(2, 2), MColor(4, 2, 2, 253));
}

TEST(MBitmapMIMGTest, EmptyImagesAndTheSizeReader)
{
  MBitmap b(MVector2DT<int>(4, 4));
  LoadMIMG(b, MIMGHeader(0, 7, 0, 0, 0, 0)); // no pixel bytes follow
  EXPECT_FALSE(b.HasPixels());
  EXPECT_EQ(b.GetSize(), MVector2DT<int>(0, 0));

  Bytes data = MIMGPixels(12, 7);
  MMemoryStream stream;
  stream.Attach(data.data(), (long long)data.size());
  MBitmap sized(MVector2DT<int>(2, 2));
  sized.LoadMIMGSize(stream);
  EXPECT_EQ(sized.GetSize(), MVector2DT<int>(12, 7));
  EXPECT_FALSE(sized.HasPixels()) << "old pixels of another size are never kept under the new size";
  EXPECT_EQ(stream.GetPosition(), 36);
  MMemoryStream bad;
  Bytes wrong = MIMGHeader(262145, 1, 0, 0, 0, 0);
  bad.Attach(wrong.data(), (long long)wrong.size());
  EXPECT_EQ(LoadError([&] { sized.LoadMIMGSize(bad); }), "MIMG file is corrupt.");
}

TEST(MBitmapMIMGTest, BadHeadersTypesAndTruncatedDataFail)
{
  Bytes good = MIMGPixels(8, 8);
  Bytes badMagic = good;
  badMagic[0] = 'N';
  // Each input with the message it must raise. Rows made of a bare header need the header to be
  // judged before what follows is read, as there is nothing behind it. Two rows tell apart the
  // ways data can end: the shortened zlib stream is invalid content, while the stream of 9 x 9 x 4
  // - 1 = 323 bytes ends properly, one byte before the 324 needed, and so is a read error.
  struct Case
  {
    Bytes data;
    std::string message;
  } const cases[] = {
    {badMagic, "MIMG file is corrupt."},
    {MIMGHeader(-1, 4, 0, 0, 0, 0), "MIMG file is corrupt."},
    {MIMGHeader(4, 262145, 0, 0, 0, 0), "MIMG file is corrupt."},
    {MIMGHeader(262144, 262144, 0, 0, 0, 0), "MIMG file is corrupt."}, // 256 GiB of pixels
    {MIMGHeader(8192, 8193, 0, 0, 0, 0), "MIMG file is corrupt."},     // just above MaxImageBytes
    {MIMGHeader(4, 4, 0, 3, 0, 0), "Unknown MIMG file type. Please update the software."},
    {MIMGHeader(4, 4, 0, -1, 0, 0), "Unknown MIMG file type. Please update the software."},
    {MIMGHeader(4, 4, 0, 2, -5, 0), "MIMG file is corrupt."},
    {good.substr(0, 35), "Could not read the required data from stream."},
    {good.substr(0, good.size() - 10), "Source compressed stream has invalid content."},
    {MIMGHeader(9, 9, 0, 0, 0, 0) + Compress(Bytes(9 * 9 * 4 - 1, 'a')),
     "Could not read the required data from stream."},
  };
  for (Case const& c : cases)
  {
    MBitmap b;
    try
    {
      LoadMIMG(b, c.data);
      ADD_FAILURE() << "loaded: " << c.message;
    }
    catch (MException const& e)
    {
      EXPECT_EQ(Message(e), c.message);
    }
  }
  // The largest side the format allows passes the header check when the other side is small.
  MBitmap wide;
  // 262144 x 1 pixels need just 1 MiB. The header passes and the reader stops at the absent data,
  // which the content error shows.
  EXPECT_EQ(LoadError([&] { LoadMIMG(wide, MIMGHeader(262144, 1, 0, 0, 0, 0)); }),
            "Source compressed stream has invalid content.");
}

TEST(MBitmapMIMGTest, JPEGTypesTakeTheJPEGAndTheDeltaCodedAlphaPlane)
{
  Bytes jpeg = EncodeJPEG(32, 30);
  {
    MBitmap b;
    LoadMIMG(b, MIMGHeader(5, 5, 0, 1, 0, 0) + jpeg); // the header's size is only checked
    ASSERT_EQ(b.GetSize(), MVector2DT<int>(32, 30));
    ExpectJPEGColours(b);
  }
  // Three frames of ten rows: the first plain, the others as differences to it.
  std::vector<unsigned char> alpha(32 * 30);
  std::vector<unsigned char> stored(alpha.size());
  std::mt19937 random(7);
  for (std::size_t i = 0; i < alpha.size(); ++i)
    alpha[i] = (unsigned char)random();
  // A frame has 32 x 10 = 320 bytes. Later frames store the difference to the first plus 128, cut
  // to a byte, and decoding adds the first frame and subtracts 128. With 10 over a first value of
  // 200: 10 - 200 + 128 = -62, stored as 194; back, 194 + 200 - 128 = 266, which is 10 again.
  for (std::size_t i = 0; i < alpha.size(); ++i)
    stored[i] = i < 320 ? alpha[i] : (unsigned char)(alpha[i] - alpha[i % 320] + 128);
  Bytes plane = Compress(Bytes(stored.begin(), stored.end()));
  // Differences apply where the frame is shorter than the picture. With 0, with the full height of
  // 30 and with 45, more than the height, the stored bytes are the alpha values themselves.
  struct Case
  {
    int frameRows;
    bool delta;
  } const cases[] = {{10, true}, {0, false}, {30, false}, {45, false}};
  for (Case const& c : cases)
  {
    MBitmap b;
    // The first size counts these bytes too, so the alpha plane has to be found by that size and
    // not by where the JPEG data ends.
    Bytes trailer = "garbage after the JPEG is skipped";
    Bytes data = MIMGHeader(32, 30, c.frameRows, 2, (std::int32_t)(jpeg.size() + trailer.size()),
                            (std::int32_t)plane.size()) +
                 jpeg + trailer + plane;
    LoadMIMG(b, data);
    ASSERT_EQ(b.GetSize(), MVector2DT<int>(32, 30));
    ExpectJPEGColours(b);
    for (std::size_t i = 0; i < alpha.size(); ++i)
      ASSERT_EQ(b.GetPixels()[i].A, c.delta ? alpha[i] : stored[i]) << "frame rows " << c.frameRows << " at " << i;
  }
  // A stored 128 repeats the first frame.
  std::vector<unsigned char> repeat(32 * 30, 128);
  for (int i = 0; i < 320; ++i)
    repeat[(std::size_t)i] = (unsigned char)i;
  Bytes repeatPlane = Compress(Bytes(repeat.begin(), repeat.end()));
  MBitmap film;
  LoadMIMG(film, MIMGHeader(32, 30, 10, 2, (std::int32_t)jpeg.size(), (std::int32_t)repeatPlane.size()) + jpeg +
                   repeatPlane);
  for (int i = 0; i < 32 * 30; ++i)
    ASSERT_EQ(film.GetPixels()[i].A, (unsigned char)(i % 320));

  // A JPEG of another size than the header's would put the alpha plane past the pixels.
  MBitmap mismatch;
  EXPECT_EQ(LoadError([&] {
              // The header promises 32 x 40 = 1280 alpha bytes, but the JPEG yields 32 x 30 = 960
              // pixels.
              LoadMIMG(mismatch, MIMGHeader(32, 40, 10, 2, (std::int32_t)jpeg.size(), (std::int32_t)plane.size()) +
                                   jpeg + plane);
            }),
            "MIMG file is corrupt.");
  // An alpha plane cut short.
  EXPECT_EQ(LoadError([&] {
              LoadMIMG(mismatch, MIMGHeader(32, 30, 0, 2, (std::int32_t)jpeg.size(), 10) + jpeg + plane.substr(0, 10));
            }),
            "Source compressed stream has invalid content.");
}

// ---- TGA, PNG writing, loading by extension, and the JPEG reader against djpeg ------------------------------------

namespace
{
  MPythonOracle ImageOracle() { return MPythonOracle("tests/gui/data/image_oracle.py"); }

  // Pillow's RGBA decoding of the file bytes: width, height and pixels.
  MBitmap PillowDecode(Bytes const& file)
  {
    MPythonOracle oracle = ImageOracle();
    oracle.Argument("decode").FileArgument(file);
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    MBitmap b;
    std::string const& out = oracle.Output();
    if (out.size() < 8)
      return b;
    std::int32_t wh[2];
    std::memcpy(wh, out.data(), 8);
    b.Create(MVector2DT<int>(wh[0], wh[1]));
    // Pixels are copied if the output has exactly the 8 bytes of sides plus four bytes per pixel.
    // The cast makes the product a size_t, so large sides do not overflow int.
    if (b.HasPixels() && out.size() == 8 + std::size_t(wh[0]) * wh[1] * 4)
      std::memcpy(b.GetPixels(), out.data() + 8, out.size() - 8);
    return b;
  }

  Bytes Generate(std::vector<std::string> const& arguments)
  {
    MPythonOracle oracle = ImageOracle();
    for (std::string const& a : arguments)
      oracle.Argument(a);
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    return oracle.Output();
  }

  // In the tests below, direct = 0 keeps a colour-mapped file palletized and 1 turns it into plain
  // pixels.
  void LoadTGA(MBitmap& b, Bytes const& data, char direct)
  {
    FromMemory(data, [&](MStream& s) { b.LoadTGA(s, direct); });
  }

  // Pixel differences beyond `tolerance` in any channel (alpha compared only when `alpha`).
  int Differences(MBitmap const& a, MBitmap const& b, int tolerance, bool alpha = true)
  {
    // A size mismatch gives -1, so a caller that expects 0 fails. The tolerance applies to the
    // three colour channels; alpha, where compared, must match exactly.
    if (a.GetSize() != b.GetSize())
      return -1;
    int bad = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
      for (int x = 0; x < a.GetWidth(); ++x)
      {
        MColor const p = a.GetPixel(x, y), q = b.GetPixel(x, y);
        if (std::abs(p.R - q.R) > tolerance || std::abs(p.G - q.G) > tolerance || std::abs(p.B - q.B) > tolerance ||
            (alpha && p.A != q.A))
          ++bad;
      }
    return bad;
  }

  Bytes TGAHeader(int mapType, int imageType, int mapLength, int mapBits, int width, int height, int depth,
                  int descriptor)
  {
    // The 18-byte TGA header, with 16-bit values lowest byte first. Byte 0 is the length of the
    // image ID and is 0 until a test changes it. Image types 1, 2 and 3 are colour-mapped,
    // true-colour and grey, and adding 8 gives their run-length coded forms. Descriptor bit 5
    // (0x20) says that the top row is stored first.
    return Bytes{char(0), char(mapType), char(imageType), 0, 0, char(mapLength), char(mapLength >> 8),
                 char(mapBits), 0, 0, 0, 0, char(width), char(width >> 8), char(height), char(height >> 8),
                 char(depth), char(descriptor)};
  }
} // namespace

TEST(MBitmapTGATest, PillowsFilesDecodeToPillowsPixels)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  int seed = 1;
  for (char const* mode : {"RGB", "RGBA", "L", "P"})
    for (char const* rle : {"0", "1"})
      for (char const* origin : {"tl", "bl"})
      {
        Bytes const file = Generate({"tga", mode, rle, origin, std::to_string(seed++), "37", "23"});
        MBitmap const reference = PillowDecode(file);
        for (char direct : {char(0), char(1)})
        {
          MBitmap ours;
          LoadTGA(ours, file, direct);
          // A palette is kept for mode P with direct = 0. Grey files become plain pixels here,
          // unlike in the PNG reader.
          EXPECT_EQ(ours.IsPalletized(), std::string(mode) == "P" && !direct) << mode;
          EXPECT_EQ(ours.GetClipRect(), MRectT<int>(0, 0, 36, 22));
          EXPECT_EQ(Differences(ours, reference, 0), 0) << mode << " rle " << rle << " " << origin;
        }
      }
}

TEST(MBitmapTGATest, SixteenBitPixelsAndThirtyTwoBitColourMaps)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // 16 bits: Pillow widens 5 bits by replication, the reader by a shift (within 7); alpha is 128 with bit 15.
  Bytes const plain = Generate({"tga16", "0", "1", "5", "19", "11"});
  MBitmap const reference = PillowDecode(plain);
  MBitmap ours;
  LoadTGA(ours, plain, 0);
  // The largest gap is at 31: 31 << 3 = 248 against 255 when the upper bits are repeated below.
  // Alpha is left out here and checked from the file's own bits next.
  EXPECT_EQ(Differences(ours, reference, 7, false), 0);
  for (int i = 0; i < 19 * 11; ++i)
  {
    // Pixel words start right after the 18-byte header, low byte first. The shift binds tighter
    // than the |, and the casts keep bytes above 127 from turning negative.
    unsigned const word = (unsigned char)plain[18 + 2 * i] | (unsigned char)plain[19 + 2 * i] << 8;
    EXPECT_EQ(ours.GetPixels()[i].A, (word & 0x8000) ? 128 : 0);
  }
  // The same pixels run-length coded and stored bottom-up.
  MBitmap packed;
  LoadTGA(packed, Generate({"tga16", "1", "0", "5", "19", "11"}), 0);
  // Copies the first result and turns its rows upside down: row 0 takes row 10. The same pixel
  // sequence is stored for the same seed, so the bottom-up file must decode to the mirrored
  // picture.
  MBitmap flipped(ours);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 19; ++x)
      flipped.GetPixels()[y * 19 + x] = ours.GetPixel(x, 10 - y);
  EXPECT_EQ(Differences(packed, flipped, 0), 0);

  Bytes const mapped = Generate({"tgamap32", "9", "13", "7"});
  std::uint32_t length;
  // The output holds the length, the TGA file, then the expected pixels as red, green, blue,
  // alpha.
  std::memcpy(&length, mapped.data(), 4);
  Bytes const file = mapped.substr(4, length);
  Bytes const expected = mapped.substr(4 + length);
  for (char direct : {char(0), char(1)})
  {
    MBitmap b;
    LoadTGA(b, file, direct);
    ASSERT_EQ(b.GetSize(), MVector2DT<int>(13, 7));
    for (int i = 0; i < 13 * 7; ++i)
    {
      MColor const c = b.GetPixel(i % 13, i / 13);
      EXPECT_EQ(c, MColor((unsigned char)expected[4 * i], (unsigned char)expected[4 * i + 1],
                          (unsigned char)expected[4 * i + 2], (unsigned char)expected[4 * i + 3]));
    }
  }
}

TEST(MBitmapTGATest, PacketsOrientationAndEdgeCases)
{
  // 0x80 repeats once, 0xFF 128 times, raw 0x7F carries 128 pixels: 257 pixels of an 8-bit grey image.
  Bytes data = TGAHeader(0, 11, 0, 0, 257, 1, 8, 0x20) + Bytes{char(0x80), 9, char(0xFF), 50, 0x7F};
  for (int i = 0; i < 128; ++i)
    data += char(i);
  MBitmap b;
  LoadTGA(b, data, 0);
  ASSERT_EQ(b.GetSize(), MVector2DT<int>(257, 1));
  // Pixel 0 comes from the first packet, 1 to 128 from the second and 129 to 256 from the raw one,
  // so the checks sit on both sides of each boundary.
  EXPECT_EQ(b.GetPixel(0, 0), MColor(9, 9, 9, 255));
  EXPECT_EQ(b.GetPixel(1, 0), MColor(50, 50, 50, 255));
  EXPECT_EQ(b.GetPixel(128, 0), MColor(50, 50, 50, 255));
  EXPECT_EQ(b.GetPixel(129, 0), MColor(0, 0, 0, 255));
  EXPECT_EQ(b.GetPixel(256, 0), MColor(127, 127, 127, 255));

  // A run past the last pixel stops at it (the image is 3 pixels; the run says 128).
  LoadTGA(b, TGAHeader(0, 10, 0, 0, 3, 1, 32, 0x20) + Bytes{char(0xFF), 1, 2, 3, 4}, 0);
  // True-colour pixels are stored as blue, green, red, alpha, so the bytes 1, 2, 3, 4 read as (3,
  // 2, 1, 4).
  EXPECT_EQ(b.GetPixel(2, 0), MColor(3, 2, 1, 4));

  // Bit 5 clear: the first stored row is the bottom one.
  LoadTGA(b, TGAHeader(0, 2, 0, 0, 1, 2, 24, 0) + Bytes{1, 2, 3, 4, 5, 6}, 0);
  EXPECT_EQ(b.GetPixel(0, 1), MColor(3, 2, 1, 255));
  EXPECT_EQ(b.GetPixel(0, 0), MColor(6, 5, 4, 255));
  EXPECT_TRUE(b.IsChanged());

  // Width 0: empty, no error. The image ID is skipped.
  MBitmap e(MVector2DT<int>(2, 2));
  LoadTGA(e, TGAHeader(0, 2, 0, 0, 0, 5, 24, 0), 0);
  EXPECT_FALSE(e.HasPixels());
  Bytes withId = TGAHeader(0, 3, 0, 0, 1, 1, 8, 0x20) + Bytes{1, 2, 3} + Bytes{77};
  // Declares the first three bytes after the header an image ID. If they were not skipped, the
  // pixel would read 1 instead of 77.
  withId[0] = 3;
  LoadTGA(b, withId, 0);
  EXPECT_EQ(b.GetPixel(0, 0), MColor(77, 77, 77, 255));

  // A colour map of 16-bit-wide (here 25-bit, 4-byte) entries is skipped, not read as indices.
  Bytes skipped = TGAHeader(1, 1, 2, 25, 2, 1, 8, 0x20) + Bytes(8, char(0xEE)) + Bytes{0, 1};
  // Two entries of 4 bytes make the 8 bytes of EE. Taking them for pixels would give indices of
  // 238 instead of 0 and 1.
  LoadTGA(b, skipped, 0);
  ASSERT_TRUE(b.IsPalletized());
  EXPECT_EQ(b.GetIndices()[0], 0);
  EXPECT_EQ(b.GetIndices()[1], 1);
  EXPECT_EQ(b.GetPixel(0, 0), MColor(255, 255, 255, 255));
}

TEST(MBitmapTGATest, TruncatedAndHostileFilesRaiseTheirErrors)
{
  // Small valid files that the table below cuts short. grey is 22 bytes, rgba 34, and indexed 25
  // with its one colour at bytes 18 to 20. In indexedRle the 3 after the colour announces a raw
  // packet of four indices.
  Bytes const grey = TGAHeader(0, 3, 0, 0, 2, 2, 8, 0x20) + Bytes{1, 2, 3, 4};
  Bytes const rgba = TGAHeader(0, 2, 0, 0, 2, 2, 32, 0x20) + Bytes(16, 7);
  Bytes const indexed = TGAHeader(1, 1, 1, 24, 2, 2, 8, 0x20) + Bytes{1, 2, 3} + Bytes{0, 0, 0, 0};
  Bytes const indexedRle = TGAHeader(1, 9, 1, 24, 2, 2, 8, 0x20) + Bytes{1, 2, 3} + Bytes{3, 0, 0, 0, 0};
  std::string const readError = "Could not read the required data from stream.";
  std::string const corrupt = "TGA image file is corrupt.";
  // Each input with its direct flag, message and code. Cut data gives one of two errors: the
  // corrupt message with code 0 for the rgba and index data, the read error with 256 for the grey
  // file, a cut colour map and a run whose 3-byte pixel has one byte. Inputs under 18 bytes have
  // no header; the refused headers ask for 257 map entries, a 16-bit map and 65535 x 65535 pixels.
  struct Case
  {
    Bytes data;
    char direct;
    std::string message;
    int code;
  } const cases[] = {
    {Bytes(), 0, "Invalid file contents. No TGA header present.", 256},
    {grey.substr(0, 17), 0, "Invalid file contents. No TGA header present.", 256},
    {TGAHeader(1, 1, 257, 24, 2, 2, 8, 0x20), 0, "Invalid file contents. Invalid TGA header.", 256},
    {TGAHeader(1, 1, 4, 16, 2, 2, 8, 0x20), 0, "Invalid file contents. Invalid TGA header.", 256},
    {TGAHeader(0, 2, 0, 0, 65535, 65535, 32, 0x20), 0, "Invalid file contents. Invalid TGA header.", 256},
    {grey.substr(0, 20), 0, readError, 256},
    {rgba.substr(0, 30), 0, corrupt, 0},
    {indexed.substr(0, 22), 0, corrupt, 0},
    {indexed.substr(0, 22), 1, corrupt, 0},
    {indexed.substr(0, 19), 0, readError, 256},
    {indexedRle.substr(0, 23), 0, corrupt, 0},
    {TGAHeader(0, 10, 0, 0, 4, 4, 24, 0x20) + Bytes{char(0x81), 1}, 0, readError, 256},
  };
  for (auto const& c : cases)
  {
    MBitmap b(MVector2DT<int>(3, 3));
    try
    {
      LoadTGA(b, c.data, c.direct);
      ADD_FAILURE() << "no error for " << c.data.size() << " bytes";
    }
    catch (MException const& e)
    {
      EXPECT_EQ(Message(e), c.message) << c.data.size();
      EXPECT_EQ(e.GetCode(), c.code) << c.message;
    }
  }
}

TEST(MBitmapPNGWriteTest, WrittenFilesPassPngcheckAndReadBackInPillowAndOurselves)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  MTest::TemporaryFolder folder;
  std::mt19937 rng(5);
  MBitmap rgba(MVector2DT<int>(33, 17));
  for (int i = 0; i < 33 * 17; ++i)
    rgba.GetPixels()[i] = MColor((unsigned char)rng(), (unsigned char)rng(), (unsigned char)rng(),
                                 (unsigned char)rng());
  MPalette palette;
  for (int i = 0; i < 256; ++i)
    palette.Entries[i] = MColor((unsigned char)rng(), (unsigned char)rng(), (unsigned char)rng(), 255);
  MBitmap opaque;
  opaque.CreatePalletized(MVector2DT<int>(20, 9), palette);
  for (int i = 0; i < 180; ++i)
    opaque.GetIndices()[i] = (unsigned char)rng();
  // A copy, so that changing its palette leaves opaque without transparency; the table below
  // relies on that.
  MBitmap translucent(opaque);
  // Takes the entry that pixel 3 uses, so that a translucent colour really occurs in the picture
  // and not just in its palette.
  translucent.GetPalette()->Entries[opaque.GetIndices()[3]].A = 17;

  struct Case
  {
    MBitmap const* bitmap;
    char const* name;
    bool palette, trns;
  } const cases[] = {{&rgba, "rgba.png", false, false},
                     {&opaque, "opaque.png", true, false},
                     {&translucent, "translucent.png", true, true}};
  for (auto const& c : cases)
  {
    std::string const path = folder / c.name;
    c.bitmap->SavePNG(MStringT<60>(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    Bytes const file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // pngcheck validates the file; its verbose listing names the chunks.
    MPythonOracle check = MPythonOracle::Inline(
      "import subprocess, sys\n"
      "r = subprocess.run(['pngcheck', '-v', sys.argv[1]], capture_output=True, text=True)\n"
      "sys.stdout.write(r.stdout)\n"
      "sys.exit(r.returncode)\n");
    check.Argument(path);
    ASSERT_TRUE(check.Run()) << check.Error() << check.Output();
    EXPECT_NE(check.Output().find("No errors detected"), std::string::npos) << check.Output();
    EXPECT_EQ(check.Output().find("chunk tRNS") != std::string::npos, c.trns) << c.name;
    EXPECT_EQ(check.Output().find("chunk PLTE") != std::string::npos, c.palette) << c.name;
    if (c.trns)
    {
      // All 256 alpha values.
      std::string const& listing = check.Output();
      std::size_t const at = listing.find("chunk tRNS");
      EXPECT_NE(listing.substr(at, listing.find('\n', at) - at).find("length 256"), std::string::npos) << listing;
    }
    EXPECT_EQ(Differences(PillowDecode(file), *c.bitmap, 0), 0) << c.name;
    MBitmap back;
    back.LoadPNG(MStringT<60>(path.c_str()));
    EXPECT_EQ(back.IsPalletized(), c.palette);
    EXPECT_EQ(Differences(back, *c.bitmap, 0), 0) << c.name;
  }
  MBitmap empty;
  EXPECT_EQ(LoadError([&] { empty.SavePNG(MStringT<60>((folder / "empty.png").c_str())); }),
            "Empty image cannot be saved to PNG.");
  EXPECT_FALSE(std::filesystem::exists(folder / "empty.png"));
}

TEST(MBitmapPNGWriteTest, AFailingStreamIsTheLoadErrorAndNothingLeaks)
{
  // A memory stream over a fixed block too small for the file: its write throws inside libpng's callback.
  MBitmap b(MVector2DT<int>(64, 64));
  std::vector<unsigned char> block(100);
  MMemoryStream small;
  small.Attach(block.data(), (long long)block.size());
  EXPECT_EQ(LoadError([&] { b.SavePNG(small); }), "Error loading a PNG file.");
}

TEST(MBitmapLoadTest, ExtensionsPickTheReaderAndTGAIsTheFallback)
{
  MTest::TemporaryFolder folder;
  auto write = [&](std::string const& name, Bytes const& data) {
    std::ofstream(folder / name, std::ios::binary) << data;
    return MStringT<60>((folder / name).c_str());
  };
  Bytes const tga = TGAHeader(0, 2, 0, 0, 1, 1, 24, 0x20) + Bytes{1, 2, 3};
  MBitmap b;
  // The PNG reader cannot take these bytes, so the load has to go on to the TGA reader.
  b.Load(write("x.PNG", tga)); // a TGA under a PNG name
  EXPECT_EQ(b.GetPixel(0, 0), MColor(3, 2, 1, 255));
  b.Load(write("y.bmp", tga));
  EXPECT_EQ(b.GetPixel(0, 0), MColor(3, 2, 1, 255));
  b.Load(write("z.png", SimplePNG(4, 3)));
  EXPECT_EQ(b.GetPixel(3, 2), MColor(3, 2, 7, 255));
  b.Load(write("w.MiMg", MIMGPixels(5, 4)));
  EXPECT_EQ(b.GetSize(), MVector2DT<int>(5, 4));
  b.Load(write("v.jpeg", EncodeJPEG(16, 8)));
  EXPECT_EQ(b.GetSize(), MVector2DT<int>(16, 8));
  // A PNG under a bmp name is read only as a TGA, which it is not.
  MStringT<60> const png = write("u.bmp", SimplePNG(4, 3));
  // The message names the path and not the reader that failed, so a wrong format and an absent
  // file end in the same text.
  EXPECT_EQ(LoadError([&] { b.Load(png); }), "Could not load image \"" + (folder / "u.bmp") + "\".");
  MStringT<60> const missing((folder / "missing.png").c_str());
  EXPECT_EQ(LoadError([&] { b.Load(missing); }), "Could not load image \"" + (folder / "missing.png") + "\".");
}

namespace
{
  // A greyscale JPEG: a horizontal ramp.
  Bytes EncodeGreyJPEG(int width, int height)
  {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = (JDIMENSION)width;
    info.image_height = (JDIMENSION)height;
    // One component and the grey colour space have to agree, and both must be set before
    // jpeg_set_defaults, which then lays out a file with a single component.
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row((std::size_t)width);
    // The ramp runs from 0 to 255: with 40 columns, x = 20 gives 20 * 255 / 39 = 130. The lower
    // bound of 1 avoids a division by zero for a picture one pixel wide.
    for (int x = 0; x < width; ++x)
      row[(std::size_t)x] = (unsigned char)(x * 255 / std::max(1, width - 1));
    while (info.next_scanline < info.image_height)
    {
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    Bytes result(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return result;
  }
} // namespace

TEST(MBitmapJPGTest, PixelsEqualDjpegsEvenForAFileCutAfterItsHeader)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  Bytes const whole = EncodeJPEG(48, 32);
  // The header ends where the first scan's data begins: just after the SOS segment.
  std::size_t const sos = whole.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  // The length counts its own two bytes but not the marker's, hence sos + 2 + length below. With
  // three components it is 12, so the coded data begins 14 bytes after sos.
  std::size_t const sosLength = (std::size_t((unsigned char)whole[sos + 2]) << 8) | (unsigned char)whole[sos + 3];
  std::size_t const header = sos + 2 + sosLength;
  // Four files: the whole one, the header without pixel data, a cut halfway through the data, and
  // a grey one. For the cut files both decoders must fill the rest alike.
  for (Bytes const& file : {whole, whole.substr(0, header), whole.substr(0, header + (whole.size() - header) / 2),
                            EncodeGreyJPEG(40, 24)})
  {
    MPythonOracle djpeg = MPythonOracle::Inline(
      "import subprocess, sys\n"
      "r = subprocess.run(['djpeg', '-ppm', sys.argv[1]], capture_output=True)\n"
      "sys.stdout.buffer.write(r.stdout)\n"
      "sys.exit(0 if r.returncode in (0, 2) else r.returncode)\n"); // 2: decoded with warnings
    djpeg.FileArgument(file);
    ASSERT_TRUE(djpeg.Run()) << djpeg.Error();
    // P6 (or P5 for a greyscale file), width, height, 255, then RGB (or grey) bytes.
    std::string const& ppm = djpeg.Output();
    int kind = 0, width = 0, height = 0, maxValue = 0, consumed = 0;
    // %n stores the number of characters read so far and is not counted in the result, hence 4.
    ASSERT_EQ(std::sscanf(ppm.c_str(), "P%d %d %d %d%n", &kind, &width, &height, &maxValue, &consumed), 4);
    // A single whitespace character separates 255 from the pixels. Skipping more would be wrong,
    // as a pixel byte may itself look like whitespace.
    std::string rgb = ppm.substr(std::size_t(consumed) + 1);
    if (kind == 5)
    {
      std::string grey;
      // The swap leaves rgb empty, since grey was; the loop then rebuilds it with each grey value
      // three times, the form in which LoadJPG returns grey files.
      grey.swap(rgb);
      for (char g : grey)
        rgb += std::string(3, g);
    }
    MBitmap b;
    FromMemory(file, [&](MStream& s) { b.LoadJPG(s); });
    ASSERT_EQ(b.GetSize(), MVector2DT<int>(width, height));
    ASSERT_EQ(rgb.size(), std::size_t(width) * height * 3);
    int bad = 0;
    for (int i = 0; i < width * height; ++i)
      if (!(b.GetPixels()[i] == MColor((unsigned char)rgb[3 * i], (unsigned char)rgb[3 * i + 1],
                                       (unsigned char)rgb[3 * i + 2], 255)))
        ++bad;
    EXPECT_EQ(bad, 0) << file.size();
  }
}

TEST(MBitmapMIMGTest, TheAlphaPlaneDecodesWithoutAPlaneSizedTemporary)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  // Narrow and tall, so libjpeg's row buffers stay small and the plane (16 x 8192 = 128 KiB) would stand out.
  int const width = 16, height = 8192;
  Bytes const jpeg = EncodeJPEG(width, height);
  Bytes const plane = Compress(Bytes(std::size_t(width) * height, char(77)));
  Bytes const data =
    MIMGHeader(width, height, 0, 2, (std::int32_t)jpeg.size(), (std::int32_t)plane.size()) + jpeg + plane;
  std::vector<unsigned char> copy(data.begin(), data.end());
  MBitmap b;
  long long largest = 0, second = 0;
  {
    // The counter lives for this block, and its two figures are read before it ends. The input was
    // copied earlier and the checks come later, so neither is counted.
    MAllocationCounter counter;
    b.LoadMIMG(copy.data(), (int)copy.size());
    largest = counter.GetLargest();
    second = counter.GetSecondLargest();
  }
  EXPECT_EQ(b.GetPixel(3, 5000).A, 77);
  // The pixels take 16 x 8192 x 4 = 524288 bytes; the next largest allocation has to stay below
  // the plane's 131072.
  EXPECT_EQ(largest, (long long)width * height * 4) << "the pixels";
  EXPECT_LT(second, (long long)width * height) << "nothing else near the plane's size";
}

TEST(MBitmapPNGTest, ThePNGFixturesDecodeAsPillowDecodesThem)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  int seed = 1;
  for (PngCase const& c : PngCases())
  {
    SCOPED_TRACE(testing::Message() << "colour " << c.colour << " depth " << c.depth << " interlace " << c.interlace);
    MPythonOracle oracle("tests/gui/png_oracle.py");
    // The same cases and seeds as in the oracle comparison above, so the same files. The seed is
    // advanced before the skip below, which keeps the later cases in step.
    for (int v : {c.width, c.height, c.colour, c.depth, c.interlace, seed++, c.paletteSize, c.trnsCount})
      oracle.Argument(std::to_string(v));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::uint32_t length = 0;
    std::memcpy(&length, oracle.Output().data(), 4);
    Bytes const png = oracle.Output().substr(4, length);
    // Pillow widens 16-bit grey to 32-bit integers and clips them when converting, so those are not compared.
    if (c.depth == 16 && c.colour == 0)
      continue;
    MBitmap ours;
    LoadPNG(ours, png);
    // Pillow takes the high byte of 16-bit samples, libpng rounds: within 1 there.
    EXPECT_EQ(Differences(ours, PillowDecode(png), c.depth == 16 ? 1 : 0, c.depth != 16), 0);
  }
}

namespace
{
  // A resource library of one uncompressed resource, laid out byte by byte: binary XML index, then the data.
  Bytes OneResourceLibrary(std::string const& id, Bytes const& data)
  {
    auto le32 = [](std::uint32_t v) { return Bytes{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // In the index, s introduces a zero-terminated string and 4 a 32-bit integer, lowest byte
    // first.
    auto text = [](std::string const& t) { return "s" + t + Bytes(1, '\0'); };
    auto int32 = [&](std::uint32_t v) { return "4" + le32(v); };
    // X opens an element, A names an attribute whose value follows, and / closes the element. The
    // offset is 0 because the data block begins with this resource.
    Bytes const entry = "Xresource" + Bytes(1, '\0') + "Aid" + Bytes(1, '\0') + text(id) + "Aoffset" + Bytes(1, '\0') +
                        int32(0) + "Asize" + Bytes(1, '\0') + int32((std::uint32_t)data.size()) + "/";
    // The magic starts with a zero byte, so its length is given explicitly; otherwise the string
    // would be empty.
    Bytes const index = Bytes("\0MBX", 4) + "Xlibrary" + Bytes(1, '\0') + "Xresources" + Bytes(1, '\0') + entry + "/" +
                        "~";
    return le32(0) + le32((std::uint32_t)index.size()) + le32((std::uint32_t)data.size()) + index + data;
  }
} // namespace

TEST(MBitmapTGATest, StyleImagesLoadFromAResourceItem)
{
  Bytes const tga = TGAHeader(0, 2, 0, 0, 2, 1, 24, 0x20) + Bytes{1, 2, 3, 4, 5, 6};
  Bytes block = OneResourceLibrary("knob", tga);
  MMemoryStream source;
  source.Attach(block.data(), (long long)block.size());
  MResourceLibrary library;
  library.Load(source);
  MBitmap b;
  b.LoadTGA(library.Get(MStringT<60>("knob")), 0);
  ASSERT_EQ(b.GetSize(), MVector2DT<int>(2, 1));
  EXPECT_EQ(b.GetPixel(1, 0), MColor(6, 5, 4, 255));
}
