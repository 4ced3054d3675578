// MFile::GetFileIcon in the file-test sandbox: folder icons are PNG files written here with zlib.
#include "MFileTestEnvironment.h"

#include "data/files/MFile.h"
#include "gui/bitmaps/MBitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include <zlib.h>

using namespace MFileTest;
using S = MFile::SystemPath;

namespace
{
  // PNG numbers put the highest byte first: 20 becomes 00 00 00 14 in hexadecimal. The braces
  // build the string from single characters, so zero bytes are kept.
  std::string U32BE(std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

  // The type must have four characters. The length counts the data alone while the checksum covers
  // type and data, hence the joined string.
  std::string Chunk(char const* type, std::string const& data)
  {
    std::string typed = std::string(type, 4) + data;
    return U32BE((std::uint32_t)data.size()) + typed +
           U32BE((std::uint32_t)crc32(0, reinterpret_cast<Bytef const*>(typed.data()), (uInt)typed.size()));
  }

  // An opaque RGB PNG `width` pixels square, every pixel (shade, shade, shade).
  std::string GreyPNG(std::uint32_t width, char shade)
  {
    // Each row is a zero byte, meaning no filter, and three bytes per pixel: width 20 gives 20 *
    // 61 = 1220 bytes.
    std::string raw;
    for (std::uint32_t y = 0; y < width; ++y)
      raw += '\0' + std::string((std::size_t)width * 3, shade);
    // size goes in as the worst-case room and comes out as the number of bytes written; without
    // the resize below, unused zero bytes would end up in the chunk.
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<Bytef const*>(raw.data()), raw.size(),
              9);
    packed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", U32BE(width) + U32BE(width) + std::string{8, 2, 0, 0, 0}) +
           Chunk("IDAT", packed) + Chunk("IEND", std::string());
  }

  // The bitmap passed in dies with this call, so the returned pointer must not refer to it. The
  // tests compare the returned pointers to see which paths share a bitmap, and they do not delete
  // them.
  MBitmap* Icon(std::string const& path)
  {
    MBitmap unused;
    return MFile::GetFileIcon(Str(path), unused);
  }
} // namespace

TEST(MFileIconTest, BuiltInIconsAreDecodedOnceAtDensityTwo)
{
  std::string work = Scratch("builtin");
  // This test creates the plain folder but none of the files named below, so their icons have to
  // follow from the path alone.
  Tree().Folder("work/builtin/plain");
  // Nine kinds: four system folders, an ordinary folder, a sound, a picture, a text and a name
  // without extension. Extensions in capitals must be recognised as well.
  std::string const paths[] = {
    Text(S::Get(S::Home)), Text(S::Get(S::Documents)), Text(S::Get(S::Downloads)), Text(S::Get(S::Desktop)),
    work + "/plain", work + "/song.WAV", work + "/photo.png", work + "/notes.TXT", work + "/noext",
  };
  std::set<MBitmap*> distinct;
  for (std::string const& path : paths)
  {
    MBitmap* icon = Icon(path);
    ASSERT_NE(icon, nullptr) << path;
    EXPECT_EQ(icon->GetSize(), MVector2DT<int>(32, 32)) << path;
    EXPECT_EQ(icon->GetPixelDensity(), 2) << path;
    EXPECT_FALSE(icon->IsPalletized());
    EXPECT_EQ(Icon(path), icon) << "the same pointer twice: " << path;
    distinct.insert(icon);
  }
  EXPECT_EQ(distinct.size(), 9u) << "nine different pictures";
  // Same kind, same bitmap.
  EXPECT_EQ(Icon(work + "/other.flac"), Icon(work + "/song.WAV"));
  EXPECT_EQ(Icon(work + "/README"), Icon(work + "/noext"));
  EXPECT_EQ(Icon(work), Icon(work + "/plain"));
  // Corners of the pictures are transparent, their middles are not.
  MBitmap* folder = Icon(work + "/plain");
  // The bottom left corner of the 32 x 32 picture, then a point near its middle.
  EXPECT_EQ(folder->GetPixel(0, 31).A, 0);
  EXPECT_EQ(folder->GetPixel(16, 20).A, 255);
}

TEST(MFileIconTest, NearestDirectoryIconWithDensityByWidth)
{
  std::string work = Scratch("themes");
  // Widths 20 and 19 lie on the two sides of the limit for density 2.
  Tree().File("work/themes/large/.directoryicon", GreyPNG(20, 90));
  Tree().Folder("work/themes/large/child/grandchild");
  Tree().File("work/themes/small/.directoryicon", GreyPNG(19, 40));
  // This folder lies inside large, so two icons compete for it.
  Tree().File("work/themes/large/own/.directoryicon", GreyPNG(16, 10));
  Tree().File("work/themes/broken/.directoryicon", "not a png");
  Tree().File("work/themes/huge/.directoryicon", GreyPNG(1025, 0));
  Tree().File("work/themes/large/file.wav", "x");

  MBitmap* large = Icon(work + "/large");
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->GetWidth(), 20);
  EXPECT_EQ(large->GetPixelDensity(), 2) << "wider than 19 pixels";
  EXPECT_EQ(large->GetPixel(3, 3), MColor(90, 90, 90, 255));
  EXPECT_EQ(Icon(work + "/large/child/grandchild"), large) << "a parent's icon, the same bitmap";
  EXPECT_EQ(Icon(work + "/large"), large);
  // Doubled and trailing separators name the same folders and the walk upwards still ends; the icon is cached
  // under the spelling of its path, like every path text.
  MBitmap* spelled = Icon(work + "//large//child/");
  // The pointer is not compared with large, because another spelling may have its own bitmap of
  // the same picture. The pixels are checked instead, then that the same spelling gives the same
  // pointer.
  ASSERT_NE(spelled, nullptr);
  EXPECT_EQ(spelled->GetPixel(3, 3), MColor(90, 90, 90, 255));
  EXPECT_EQ(Icon(work + "//large//child/"), spelled);

  MBitmap* small = Icon(work + "/small");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->GetPixelDensity(), 1) << "19 pixels keep density 1";

  // The icon of large has already been fetched here and must not hide the nearer one.
  MBitmap* own = Icon(work + "/large/own");
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, large) << "the nearest folder's icon wins";
  EXPECT_EQ(own->GetPixel(0, 0), MColor(10, 10, 10, 255));

  // A folder whose icon file cannot be read does not fall back to a built-in picture, so callers
  // have to expect null.
  EXPECT_EQ(Icon(work + "/broken"), nullptr) << "an unreadable icon file gives null";
  EXPECT_EQ(Icon(work + "/huge"), nullptr) << "an icon above libpng's limits gives null";
  // Files never take a folder's icon.
  MBitmap* audio = Icon(work + "/large/file.wav");
  ASSERT_NE(audio, nullptr);
  // 32 x 32 is the built-in size; the icon of the folder around this file is 20 pixels wide.
  EXPECT_EQ(audio->GetSize(), MVector2DT<int>(32, 32));
}
