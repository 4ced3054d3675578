// The skin-image repository: embedded MIMG data decoded on first use, colourised variants shared by key, bitmap sets
// with numbered siblings and width choice, loading from a skin folder, and the two knob filmstrip decoders.
#include "gui/bitmaps/MBitmapRepository.h"

#include "data/streams/MMemoryStream.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "support/MTemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

namespace
{
  using Bytes = std::string;

  // Messages are converted to UTF-8 so that they can be compared with plain string literals.
  std::string Message(MException const& e) { return MStringDetail::EncodeUtf8(e.GetMessage()); }

  Bytes I32LE(std::int32_t value)
  {
    // Shifting the unsigned value gives the same bytes for negative numbers too: -1 becomes four
    // bytes of 0xFF, and 12 becomes 12, 0, 0, 0.
    auto v = std::uint32_t(value);
    return Bytes{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  }

  Bytes Compress(Bytes const& data)
  {
    // `size` goes in as the room available, which compressBound makes large enough for the worst
    // case, and comes out as the length written; the buffer is then cut to that.
    uLongf size = compressBound(data.size());
    Bytes out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<Bytef const*>(data.data()), data.size(),
              6);
    out.resize(size);
    return out;
  }

  // A type 0 MIMG of the given size, every pixel B = x, G = y, R = tone, A = 255.
  Bytes MIMG(int width, int height, int tone = 100)
  {
    // Position and colour are tied together so that a single pixel reveals a swapped channel, row
    // or column: (5, 6) must read as R 100, G 6, B 5.
    Bytes bgra;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        bgra += Bytes{char(x), char(y), char(tone), char(255)};
    Bytes const packed = Compress(bgra);
    // The header is the 4-byte mark and eight integers, 36 bytes in all, with the packed length in
    // the fifth integer. The tests that cut the data short count on this length.
    return Bytes("MIMG") + I32LE(width) + I32LE(height) + I32LE(0) + I32LE(0) + I32LE((std::int32_t)packed.size()) +
           I32LE(0) + I32LE(-1) + I32LE(-1) + packed;
  }

  // Data that stays valid as long as the repositories that reference it (the test program).
  void const* Keep(Bytes data)
  {
    // Each string sits in its own allocation. Held directly in the vector, a short string would
    // carry its bytes inside the object, and the returned pointer would dangle as soon as the
    // vector grew.
    static std::vector<std::unique_ptr<Bytes>> kept;
    kept.push_back(std::make_unique<Bytes>(std::move(data)));
    return kept.back()->data();
  }

  void Register(MBitmapRepository& repository, char const* name, Bytes const& data)
  {
    // The repository gets only a pointer and a length and reads the pixels later, so the data must
    // go through Keep; a temporary such as MIMG(8, 8) would be gone by then.
    repository.LoadBitmapMIMG(MStringT<60>(name), Keep(data), (int)data.size());
  }

  // Two calls with the same brightness give equal settings, and a different brightness alone gives
  // a different variant.
  MColorizationSettings Red(double brightness = 0.0)
  {
    MColorizationSettings s;
    s.ColorizeEnable = 1;
    s.Colorize = MColor(255, 0, 0, 255);
    s.AdjustBrightness = brightness;
    return s;
  }
} // namespace

TEST(MBitmapRepositoryTest, EmbeddedImagesKnowTheirSizeAtOnceAndDecodeOnFirstUse)
{
  Bytes const data = MIMG(12, 7);
  Register(MBitmapRepository::Global(), "MixKnob", data);
  MBitmapSet set;
  // A null repository stands for the global one, and names are found regardless of case.
  set.LoadGlobal(MStringT<60>("mixknob"), nullptr, MColorizationSettings(), MStringT<60>());
  ASSERT_EQ(set.GetCount(), 1);
  MBitmapOnDemand& entry = set.GetEntry(0);
  // PeekBitmap shows the size from the header without decoding; GetBitmap decodes and afterwards
  // hands out the same object again.
  EXPECT_EQ(entry.PeekBitmap().GetSize(), MVector2DT<int>(12, 7));
  EXPECT_FALSE(entry.PeekBitmap().HasPixels());
  MBitmap& b = entry.GetBitmap();
  ASSERT_TRUE(b.HasPixels());
  EXPECT_EQ(b.GetPixel(5, 6), MColor(100, 6, 5, 255));
  EXPECT_EQ(&entry.GetBitmap(), &b);

  // A header that does not read registers nothing.
  MBitmapRepository own;
  // Only the mark differs, so the rejection cannot come from a wrong length or size.
  Bytes const bad = "MIMX" + data.substr(4);
  EXPECT_THROW(own.LoadBitmapMIMG(MStringT<60>("bad"), Keep(bad), (int)bad.size()), MException);
  EXPECT_EQ(own.GetCount(), 0);

  // Corrupt pixels: one error, then the empty bitmap without another.
  Bytes corrupt = data.substr(0, 50);
  // 50 bytes keep the 36-byte header whole and cut the packed pixels after 14, so registering
  // succeeds and the error appears on decoding.
  Register(own, "corrupt", corrupt);
  MBitmapOnDemand* broken = own.Get(MStringT<60>("CORRUPT"));
  ASSERT_NE(broken, nullptr);
  try
  {
    broken->GetBitmap();
    ADD_FAILURE() << "no error";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Message(e), "Error loading image from a data storage.");
    EXPECT_EQ(e.GetCode(), 0);
  }
  // The failed attempt is remembered, so an image drawn repeatedly reports its error once and not
  // at every use.
  EXPECT_NO_THROW(broken->GetBitmap());
  EXPECT_FALSE(broken->GetBitmap().HasPixels());
}

TEST(MBitmapRepositoryTest, EqualSettingsShareOneVariantAndEachVariantCopiesTheBase)
{
  MBitmapRepository repository;
  Register(repository, "Panel", MIMG(10, 4, 40));
  MBitmapSet first, second, third;
  first.LoadGlobal(MStringT<60>("Panel"), &repository, Red(0.1), MStringT<60>());
  second.LoadGlobal(MStringT<60>("Panel"), &repository, Red(0.1), MStringT<60>());
  // The base and one shared variant make two entries; the second load finds the first one's
  // variant by its key.
  EXPECT_EQ(repository.GetCount(), 2);
  // A variant is stored under the base's name, a # and the ID of its settings.
  MStringT<60> const key = MStringT<60>::Format("Panel#{0}").arg(Red(0.1).GetID());
  ASSERT_NE(repository.Get(key), nullptr);
  EXPECT_EQ(&first.GetEntry(0), repository.Get(key));
  EXPECT_EQ(&second.GetEntry(0), &first.GetEntry(0));
  // The variant knows the base's size before anything is decoded.
  EXPECT_EQ(first.GetEntry(0).PeekBitmap().GetSize(), MVector2DT<int>(10, 4));
  // The size was taken from the base's header, so making a variant must not have decoded the base.
  EXPECT_FALSE(repository.Get(MStringT<60>("Panel"))->IsLoaded());

  third.LoadGlobal(MStringT<60>("Panel"), &repository, Red(-0.1), MStringT<60>());
  EXPECT_EQ(repository.Get(MStringT<60>("Panel"))->IsLoaded(), false);
  EXPECT_EQ(repository.GetCount(), 3);
  MBitmap const& lighter = first.GetEntry(0).GetBitmap();
  MBitmap const& darker = third.GetEntry(0).GetBitmap();
  // The expected pixels are made from the base by calling Colorize directly. Had one variant
  // coloured the base in place, this copy and the other variant would be coloured twice.
  MBitmap expected(repository.Get(MStringT<60>("Panel"))->GetBitmap());
  MBitmap expectedDark(expected);
  expected.Colorize(Red(0.1));
  expectedDark.Colorize(Red(-0.1));
  EXPECT_EQ(lighter.GetPixel(3, 2), expected.GetPixel(3, 2));
  EXPECT_EQ(darker.GetPixel(3, 2), expectedDark.GetPixel(3, 2));
  EXPECT_NE(lighter.GetPixel(3, 2), darker.GetPixel(3, 2));
  // The base itself stays uncoloured.
  EXPECT_EQ(repository.Get(MStringT<60>("Panel"))->GetBitmap().GetPixel(3, 2), MColor(40, 2, 3, 255));

  // Without a repository of its own a set uses the base, whatever the settings.
  MBitmapSet plain;
  plain.LoadGlobal(MStringT<60>("MixKnob"), nullptr, Red(0.1), MStringT<60>());
  // The key is spelled out, unlike the formatted one above, so a change to the format of the ID
  // has to be carried over here by hand.
  EXPECT_EQ(MBitmapRepository::Global().Get(MStringT<60>("MixKnob#FF0000FF0.10001.00000.00000.0000")), nullptr);
}

TEST(MBitmapRepositoryTest, NumberedSiblingsLoadInReverseOrderAndStopAt63)
{
  MBitmapRepository repository;
  Register(repository, "Knob", MIMG(8, 8));
  Register(repository, "Knob2", MIMG(16, 8));
  Register(repository, "Knob3", MIMG(24, 8));
  Register(repository, "Knob5", MIMG(40, 8)); // after a gap: not reached
  MBitmapSet set;
  set.LoadGlobal(MStringT<60>("Knob"), &repository, MColorizationSettings(), MStringT<60>());
  // Numbering starts at 2 beside the plain name and ends at the first missing number, so the
  // missing Knob4 hides Knob5.
  ASSERT_EQ(set.GetCount(), 3);
  // Every image found is put at the front, so the last sibling, 24 wide, comes first and the plain
  // name last.
  EXPECT_EQ(set.GetEntry(0).PeekBitmap().GetWidth(), 24);
  EXPECT_EQ(set.GetEntry(1).PeekBitmap().GetWidth(), 16);
  EXPECT_EQ(set.GetEntry(2).PeekBitmap().GetWidth(), 8);
  MBitmapSet fromOne;
  // A name that already ends in 1 is continued with 2 in place of the digit: Dial1 leads to Dial2.
  Register(repository, "Dial1", MIMG(8, 8));
  Register(repository, "Dial2", MIMG(9, 8));
  fromOne.LoadGlobal(MStringT<60>("Dial1"), &repository, MColorizationSettings(), MStringT<60>());
  EXPECT_EQ(fromOne.GetCount(), 2);

  MBitmapRepository many;
  Bytes const small = MIMG(8, 2);
  Register(many, "Led", small);
  // More siblings than the limit and no gap among them, so only the limit can end the search.
  for (int n = 2; n <= 70; ++n)
    Register(many, ("Led" + std::to_string(n)).c_str(), small);
  MBitmapSet leds;
  leds.LoadGlobal(MStringT<60>("Led"), &many, MColorizationSettings(), MStringT<60>());
  EXPECT_EQ(leds.GetCount(), 63) << "Led, then Led2 to Led63";

  MBitmapSet none;
  none.LoadGlobal(MStringT<60>("NoSuchImage"), &many, MColorizationSettings(), MStringT<60>());
  none.LoadGlobal(MStringT<60>(), &many, MColorizationSettings(), MStringT<60>());
  EXPECT_EQ(none.GetCount(), 0);
  EXPECT_FALSE(none.GetBitmap(10, 1).HasPixels()) << "an empty set hands out an empty bitmap";
}

TEST(MBitmapRepositoryTest, SetsChooseByWidthAndMakeHalfSizedEntries)
{
  MBitmapRepository repository;
  Register(repository, "W32", MIMG(32, 10));
  Register(repository, "W64", MIMG(64, 10));
  Register(repository, "W4", MIMG(4, 4));
  Register(repository, "W6", MIMG(6, 4));
  // Clear is needed because a half-sized entry made by one case would otherwise stay in the set
  // and be found by the next. Loading W64 before W32 leaves the narrower one in front.
  auto make = [&](MBitmapSet& set) {
    set.Clear();
    set.LoadGlobalOne(MStringT<60>("W64"), &repository, MColorizationSettings(), MStringT<60>());
    set.LoadGlobalOne(MStringT<60>("W32"), &repository, MColorizationSettings(), MStringT<60>()); // front
  };
  MBitmapSet set;
  // The first entry wide enough is taken, with a little tolerance: 32 still serves for 34 but not
  // for 40. If none is wide enough, the last one is used, as for 100. A half is added only when
  // allowed and wide enough: 16 is made from 32 and raises the count to 3, whereas half of 64
  // would not do for 40.
  struct Case
  {
    int size;
    char allowHalf;
    int width;
    int count;
  } const cases[] = {{40, 0, 64, 2}, {40, 1, 64, 2}, {34, 1, 32, 2}, {16, 0, 32, 2}, {16, 1, 16, 3},
                     {100, 1, 64, 2}};
  for (auto const& c : cases)
  {
    make(set);
    MBitmap& chosen = set.GetBitmap(c.size, c.allowHalf);
    EXPECT_EQ(chosen.GetWidth(), c.width) << c.size;
    EXPECT_EQ(set.GetCount(), c.count) << c.size;
  }
  // The half entry is at the front and is a real half-size copy; asking again halves once more.
  make(set);
  MBitmap& half = set.GetBitmap(16, 1);
  EXPECT_EQ(&set.GetEntry(0).GetBitmap(), &half);
  EXPECT_EQ(half.GetSize(), MVector2DT<int>(16, 5));
  // Pixel (3, 2) averages the columns 6 and 7 and the rows 4 and 5; 6.5 and 4.5 are truncated to B
  // = 6 and G = 4.
  EXPECT_EQ(half.GetPixel(3, 2), MColor(100, 4, 6, 255));
  MBitmap& again = set.GetBitmap(4, 1);
  EXPECT_EQ(again.GetWidth(), 16) << "16 x 5 has an odd side: no further half";
  EXPECT_EQ(set.GetCount(), 3);

  MBitmapSet narrow;
  // W4 is loaded second and so stands in front, which makes W6 the last entry.
  narrow.LoadGlobalOne(MStringT<60>("W6"), &repository, MColorizationSettings(), MStringT<60>());
  narrow.LoadGlobalOne(MStringT<60>("W4"), &repository, MColorizationSettings(), MStringT<60>());
  EXPECT_EQ(narrow.GetBitmap(5, 1).GetWidth(), 6) << "entries narrower than 8 only: the last one";
}

TEST(MBitmapRepositoryTest, ImagesLoadFromTheSkinFolder)
{
  MTest::TemporaryFolder folder;
  Bytes const mimg = MIMG(6, 3);
  // The temporary stream closes at the end of the statement, so the file is complete before
  // anything reads it.
  std::ofstream(folder / "Button.mimg", std::ios::binary) << mimg;
  // 60 bytes hold the whole header and 24 bytes of packed pixels, so the size can be read but
  // decoding fails.
  std::ofstream(folder / "broken.mimg", std::ios::binary) << mimg.substr(0, 60);
  MStringT<60> const path(folder.Path().c_str());
  MBitmapRepository repository;
  MBitmapSet set;
  // The name is given without extension; the loader joins it to the folder and finds the .mimg
  // file. The image is then registered in the repository as well as added to the set.
  EXPECT_TRUE(set.LoadGlobalOne(MStringT<60>("Button"), &repository, MColorizationSettings(), path));
  ASSERT_EQ(repository.GetCount(), 1);
  EXPECT_EQ(set.GetEntry(0).PeekBitmap().GetSize(), MVector2DT<int>(6, 3));
  EXPECT_FALSE(set.GetEntry(0).IsLoaded()) << "only the size is read";
  EXPECT_EQ(set.GetEntry(0).GetBitmap().GetPixel(5, 2), MColor(100, 2, 5, 255));
  // Neither an MIMG nor a PNG: false, nothing added.
  EXPECT_FALSE(set.LoadGlobalOne(MStringT<60>("Missing"), &repository, MColorizationSettings(), path));
  EXPECT_FALSE(set.LoadGlobalOne(MStringT<60>("Missing"), nullptr, MColorizationSettings(), path));
  EXPECT_EQ(repository.GetCount(), 1);
  // A broken file shows on first use, with its path.
  MBitmapOnDemand onDemand;
  // Preload does not throw for the damaged file; the error waits for GetBitmap.
  onDemand.Preload(MStringT<60>((folder / "broken").c_str()), MColorizationSettings(), 0);
  try
  {
    onDemand.GetBitmap();
    ADD_FAILURE() << "no error";
  }
  catch (MException const& e)
  {
    // The message names the file actually opened, with its extension, although the path was given
    // without one.
    EXPECT_EQ(Message(e), "Error loading image " + (folder / "broken.mimg") + ".");
  }
}

TEST(MBitmapRepositoryTest, KnobFilmstripsDecodeAgainstTheFrameAbove)
{
  // Method 1: each frame is the difference to the one above, offset by 128.
  MBitmap strip(MVector2DT<int>(2, 6));
  // The strip is 2 wide with frames 2 high, so a frame is 4 pixels: these are the first frame, and
  // the 8 pixels after it are the two difference frames.
  for (int i = 0; i < 4; ++i)
    strip.GetPixels()[i] = MColor((unsigned char)(10 + i), 20, 30, 40);
  for (int i = 4; i < 12; ++i)
    strip.GetPixels()[i] = MColor(128, 129, 127, 128);
  MBitmapRepository::DecompressKnobImage1(strip, 2);
  // Stored R and A are 128 (copies of the byte above), G 129 (+1), B 127 (-1).
  EXPECT_EQ(strip.GetPixel(1, 2), MColor(11, 21, 29, 40));
  // A pixel refers to the same place one frame up, 4 pixels earlier: (0, 3) takes R = 12 from (0,
  // 1), not from the row directly above.
  EXPECT_EQ(strip.GetPixel(0, 3), MColor(12, 21, 29, 40));
  EXPECT_EQ(strip.GetPixel(0, 5), MColor(12, 22, 28, 40)) << "frame 3 refers to frame 2";
  EXPECT_EQ(strip.GetPixel(0, 1), MColor(12, 20, 30, 40)) << "the first frame is stored plainly";
  // With a frame as high as the strip there is no frame above to add, and a height of 0 must be
  // ignored; both leave the pixels as they are.
  MBitmap single(strip), before(strip);
  MBitmapRepository::DecompressKnobImage1(single, 6);
  MBitmapRepository::DecompressKnobImage1(single, 0);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(single.GetPixels()[i], before.GetPixels()[i]);

  // Method 2: alpha from the stream, later frames against the first; a partial last frame too.
  MBitmap colours(MVector2DT<int>(2, 5));
  Bytes alpha = {10, 20, 30, 40, char(128), char(129), char(130), 0, char(200), 1};
  MMemoryStream stream;
  stream.Attach(alpha.data(), (long long)alpha.size());
  MBitmapRepository::DecompressKnobImage2(colours, 2, stream);
  // Each later value is the first frame's alpha plus the stored byte minus 128, wrapped to 8 bits:
  // 40 + 0 - 128 = -88 becomes 168. The last one is 20 + 1 - 128 = -107, so 149; measured against
  // the second frame's 21 it would be 150. The fifth row is half a frame and is decoded all the
  // same.
  unsigned char const expected[10] = {10, 20, 30, 40, 10, 21, 32, 168, 82, 149};
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(colours.GetPixels()[i].A, expected[i]) << i;
  EXPECT_EQ(colours.GetPixel(1, 4).R, 255) << "colours untouched";

  MMemoryStream shortStream;
  // The 2 x 5 bitmap needs 10 alpha bytes, so a stream one byte short must raise the error instead
  // of leaving the last pixel undecoded.
  shortStream.Attach(alpha.data(), 9);
  MBitmap target(MVector2DT<int>(2, 5));
  try
  {
    MBitmapRepository::DecompressKnobImage2(target, 2, shortStream);
    ADD_FAILURE() << "no error";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Message(e), "Could not read the required data from stream.");
  }
}
