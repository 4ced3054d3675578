// Fonts loaded from files and streams: errors and what they leave, private faces with synthetic styles (the
// transform read back from FreeType), names against fontconfig, the glyph tables against FreeType called from
// Python, the shared list, the descriptor order, and the string source of the text layout.
#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/MRenderingDrawer.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "kernel/system/MException.h"
#include "runtime/MGlobals.h"
#include "support/MHexText.h"
#include "support/MPythonOracle.h"
#include "support/MTemporaryFolder.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
  std::string const FontRoot = "/usr/share/fonts/truetype/";
  std::string const DejaVu = FontRoot + "dejavu/DejaVuSans.ttf";
  std::string const DejaVuBold = FontRoot + "dejavu/DejaVuSans-Bold.ttf";
  std::string const DejaVuOblique = FontRoot + "dejavu/DejaVuSans-Oblique.ttf";
  std::string const OpenSans = FontRoot + "open-sans/OpenSans-Regular.ttf";

  // Reads in binary up to the end of the file. A file that does not open gives an empty string,
  // not an error, so a wrong path shows up later, for instance as a size mismatch.
  std::string ReadFile(std::string const& path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void WriteFile(std::string const& path, std::string const& bytes)
  {
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the caller opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  using MTestSupport::Hex;

  /// The "Fonts" folder of the tests: the real fonts, a DejaVu copy without family names (made by the tools script
  /// with fontTools), a cut copy and a file that is no font.
  class MFontLoadTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      MFont::Init();
      for (std::string const& path : {DejaVu, DejaVuBold, DejaVuOblique, OpenSans})
        ASSERT_TRUE(std::filesystem::exists(path)) << "test font missing (scripts/setup installs it): " << path;
      std::filesystem::create_directory(Fonts());
      for (std::string const& path : {DejaVu, DejaVuBold, DejaVuOblique, OpenSans})
        std::filesystem::copy_file(path, Fonts() + "/" + std::filesystem::path(path).filename().string());
      std::string const font = ReadFile(DejaVu);
      // Cut inside the table directory: FreeType knows the format but cannot read it. (Cut later, every driver
      // declines the file and FreeType calls the format unknown.)
      WriteFile(Fonts() + "/Cut.ttf", font.substr(0, 100));
      WriteFile(Fonts() + "/Text.ttf", std::string(3000, 'x'));
    }
    void TearDown() override { MFont::Close(); }

    std::string Fonts() const { return m_folder / "Fonts"; }
    std::string Font(char const* name) const { return Fonts() + "/" + name; }

    /// The copy without family names, made once per test that needs it.
    std::string NoName()
    {
      std::string const path = Font("NoName.ttf");
      if (!std::filesystem::exists(path))
      {
        MPythonOracle tool("tools/fonts/font_fixtures.py");
        tool.Argument("noname").Argument(DejaVu).Argument(path);
        EXPECT_TRUE(tool.Run()) << tool.Error();
      }
      return path;
    }

    MTest::TemporaryFolder m_folder;
  };

  struct Failure
  {
    MString context;
    MString message;
    // Stays -1 when nothing is thrown; the codes the tests expect are 0 and 256, so the value is
    // free to mean no exception.
    int code = -1;
  };

  // Runs the call and turns an MException into plain values to compare. Exceptions of other types
  // pass through and fail the test. A call that returns normally leaves the message "(no
  // exception)", so a message check then fails with a readable text.
  template<class Call>
  Failure FailureOf(Call&& call)
  {
    Failure failure;
    try
    {
      call();
      failure.message = MString("(no exception)");
    }
    catch (MException const& e)
    {
      failure.context = e.GetContext();
      failure.message = e.GetMessage();
      failure.code = e.GetCode();
    }
    return failure;
  }

  FT_Matrix TransformOf(MFontProcessor const& p)
  {
    FT_Matrix m{};
    // FreeType keeps the matrix in 16.16 fixed point, so 0x10000 is 1.0 and 0x4000 is 0.25. The
    // offset vector is not wanted, hence the null pointer.
    FT_Get_Transform(p.GetFace(), &m, nullptr);
    return m;
  }

  /// Counts the renders of one processor.
  class MCountingProcessor : public MFontProcessor
  {
  public:
    // Atomic because the two-thread test draws through one processor.
    std::atomic<int> Grabs{0};

  protected:
    void GrabCharacter(MChar code, MFontCharacter& record) override
    {
      ++Grabs;
      MFontProcessor::GrabCharacter(code, record);
    }
  };

  /// A stream without end: every read gives the whole count.
  class MEndlessStream : public MStream
  {
  public:
    // Never reports a short read or an end, so a loader that copies until the stream runs dry
    // would go on until memory is gone; its own limit has to stop it.
    long long Read(void* data, long long count) override
    {
      std::memset(data, 'x', static_cast<std::size_t>(count));
      m_read += count;
      return count;
    }
    long long GetSize() const override { return std::numeric_limits<long long>::max(); }
    long long GetPosition() const override { return m_read; }
    long long m_read = 0;
  };
}

TEST_F(MFontLoadTest, AStreamLoadsFromItsPositionCopiedOnce)
{
  std::string const font = ReadFile(DejaVu);
  std::string const bytes = "prefix!" + font;
  MMemoryStream stream;
  stream.Write(bytes.data(), static_cast<long long>(bytes.size()));
  // The prefix has seven bytes, so position 7 is the first byte of the font; a load that rewound
  // to 0 would meet the prefix instead.
  stream.Seek(7, MStream::FromStart);
  MFontProcessor p;
  p.Load(stream);
  ASSERT_NE(p.GetFace(), nullptr);
  EXPECT_EQ(p.GetDataSize(), static_cast<long long>(font.size()));
  EXPECT_EQ(stream.GetPosition(), static_cast<long long>(bytes.size()));
  EXPECT_EQ(p.GetFaceName(), MString("DejaVu Sans Book"));
  EXPECT_TRUE(p.GetPath().IsEmpty()) << "a face from a stream has no path";

  // A file: the path recorded on success; a missing file raises the file stream's error and changes nothing.
  MFontProcessor q;
  MString const bold(Font("DejaVuSans-Bold.ttf").c_str());
  q.Load(bold);
  EXPECT_EQ(q.GetPath(), bold);
  // The pointer itself is kept, so the check after the failed load shows the same face object, not
  // an equal one loaded again.
  FT_Face const face = q.GetFace();
  Failure const missing = FailureOf([&] { q.Load(MString(Font("Missing.ttf").c_str())); });
  EXPECT_NE(missing.code, -1) << "a missing file must throw MException";
  EXPECT_EQ(q.GetFace(), face);
  EXPECT_EQ(q.GetPath(), bold);
  EXPECT_EQ(q.GetDataSize(), static_cast<long long>(ReadFile(DejaVuBold).size()));
  q.Load(MString(Font("DejaVuSans.ttf").c_str()));
  EXPECT_EQ(q.GetFaceName(), MString("DejaVu Sans Book")) << "a second load replaces the face";
}

TEST_F(MFontLoadTest, BadFilesGiveTheirErrorsAndLeaveNoFaceAndNoData)
{
  struct Case
  {
    char const* file;
    char const* message;
    int code;
  };
  Case const cases[] = {
    {"Text.ttf", "Invalid file contents. Unknown font file format.", 256},
    {"Cut.ttf", "Invalid file contents. Invalid font file format.", 256},
    {"NoName.ttf", "Invalid font family name.", 0},
  };
  // Has to run before the loop: the table names the file, but Font only joins a path and creates
  // nothing.
  NoName();
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.file);
    MString const path(Font(c.file).c_str());
    // Over a processor that held a face: the failure leaves none.
    MFontProcessor p;
    p.Load(MString(DejaVu.c_str()));
    // Renders one glyph of the old face, so that the later lookup of the same code would find it
    // if the failed load had left the glyph table behind.
    p.GetCharacter('A');
    Failure const f = FailureOf([&] { p.Load(path); });
    EXPECT_EQ(f.message, MString(c.message));
    EXPECT_EQ(f.code, c.code);
    EXPECT_TRUE(f.context.IsEmpty());
    // Unlike the missing file in the test above, which leaves the old face in place, a file that
    // opens but cannot be used costs the processor its face and data.
    EXPECT_EQ(p.GetFace(), nullptr);
    EXPECT_EQ(p.GetDataSize(), 0);
    EXPECT_EQ(p.GetCharacter('A').GlyphIndex, 0u) << "the old face's glyphs are gone";
    EXPECT_FALSE(p.GetPath() == path) << "the path is recorded on success only";

    // Through the font: it keeps its new, faceless processor; it measures 0 and draws nothing; clearing is clean.
    MFont font;
    MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
    // Bold and italic are both requested, so a style applied in spite of the failure would show in
    // the italic flag below.
    Failure const g = FailureOf([&] { font.LoadFile(file, 1, 1, 12, 0); });
    EXPECT_EQ(g.message, MString(c.message));
    ASSERT_NE(font.GetProcessor(), nullptr);
    EXPECT_EQ(font.GetProcessor()->GetFace(), nullptr);
    EXPECT_FALSE(font.GetProcessor()->IsItalic()) << "no style applied after a failed load";
    EXPECT_EQ(font.GetTextWidth(MString("Abc")), 0);
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(40, 20));
    mask.Fill(0);
    mask.AlignedTextOut(MRectT<int>(0, 0, 39, 19), MString("Abc"), font, MSet<char>{}, MAlphaOp::Add{255});
    // The mask is 40 by 20, one byte a pixel, so 800 bytes; it was zeroed before the text call,
    // and a single drawn pixel would lower the count.
    EXPECT_EQ(std::count(mask.GetBytes(), mask.GetBytes() + 800, 0), 800);
    Failure const size = FailureOf([&] { font.GetProcessor()->SetSize(12, 0); });
    EXPECT_EQ(size.message, MString("Unable to accept required font size.")) << "a faceless processor takes no size";
    font.Clear();
    EXPECT_EQ(font.GetProcessor(), nullptr);
  }
}

TEST_F(MFontLoadTest, OversizedAndEndlessStreamsAreRefusedWhileCopying)
{
  MEndlessStream endless;
  MFontProcessor p;
  // 1 << 20 is 1,048,576 bytes. A font of exactly the limit is allowed, as the second half shows,
  // so the copy has to see byte 1,048,577 before it may refuse.
  p.SetDataLimit(1 << 20);
  Failure const f = FailureOf([&] { p.Load(endless); });
  EXPECT_EQ(f.message, MString("Invalid file contents. Invalid font file format."));
  EXPECT_EQ(f.code, 256);
  EXPECT_EQ(endless.m_read, (1 << 20) + 1) << "the copy stops one byte past the limit";
  EXPECT_EQ(p.GetDataSize(), 0);
  EXPECT_EQ(p.GetFace(), nullptr);

  // A font of exactly the limit loads.
  std::string const font = ReadFile(DejaVu);
  MMemoryStream exact;
  exact.Write(font.data(), static_cast<long long>(font.size()));
  exact.Seek(0, MStream::FromStart);
  MFontProcessor q;
  q.SetDataLimit(static_cast<int>(font.size()));
  q.Load(exact);
  EXPECT_NE(q.GetFace(), nullptr);
}

// The synthetic styles, one table, the transform read back from FreeType.
TEST_F(MFontLoadTest, LoadFileSynthesisesTheMissingStyles)
{
  struct Case
  {
    char const* file;
    char bold, italic;
    FT_Matrix matrix;
    bool isItalic, isBold;
  };
  FT_Matrix const none{0x10000, 0, 0, 0x10000};
  // Each row gives the requested styles, the matrix expected and the resulting flags. Missing bold
  // scales x by 0x14000, or 1.25; missing italic adds a slant of 0x4000, or 0.25. A style the face
  // already has is not added again: the oblique file with bold and italic gets the widening alone,
  // and the bold file keeps the identity.
  Case const cases[] = {
    {"DejaVuSans.ttf", 1, 1, {0x14000, 0x4000, 0, 0x10000}, true, true},
    {"DejaVuSans.ttf", 0, 1, {0x10000, 0x4000, 0, 0x10000}, true, false},
    {"DejaVuSans.ttf", 1, 0, {0x14000, 0, 0, 0x10000}, false, true},
    {"DejaVuSans-Oblique.ttf", 1, 1, {0x14000, 0, 0, 0x10000}, true, true},
    {"DejaVuSans-Bold.ttf", 1, 0, none, false, true},
    {"DejaVuSans.ttf", 0, 0, none, false, false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(std::string(c.file) + " bold " + char('0' + c.bold) + " italic " + char('0' + c.italic));
    MFileStream file(MString(Font(c.file).c_str()), MSet<unsigned char>{MFileStream::ModeRead});
    MFont font;
    font.LoadFile(file, c.bold, c.italic, 12, 0);
    MFontProcessor const& p = *font.GetProcessor();
    FT_Matrix const m = TransformOf(p);
    EXPECT_EQ(m.xx, c.matrix.xx);
    EXPECT_EQ(m.xy, c.matrix.xy);
    EXPECT_EQ(m.yx, c.matrix.yx);
    EXPECT_EQ(m.yy, c.matrix.yy);
    EXPECT_EQ(p.IsItalic(), c.isItalic);
    EXPECT_EQ(p.IsBold(), c.isBold);
    EXPECT_EQ(MFontProcessor::GetSharedCount(), 0) << "a loaded file's processor is private";
  }

  // Width 0 sizes as the height.
  MFont a, b;
  MFileStream fa(MString(Font("DejaVuSans.ttf").c_str()), MSet<unsigned char>{MFileStream::ModeRead});
  MFileStream fb(MString(Font("DejaVuSans.ttf").c_str()), MSet<unsigned char>{MFileStream::ModeRead});
  a.LoadFile(fa, 0, 0, 15, 0);
  b.LoadFile(fb, 0, 0, 15, 15);
  EXPECT_EQ(a.GetProcessor()->GetFace()->size->metrics.x_ppem, b.GetProcessor()->GetFace()->size->metrics.x_ppem);
  EXPECT_EQ(a.GetProcessor()->GetFace()->size->metrics.y_ppem, 15);
  EXPECT_EQ(a.GetTextWidth(MString("Width")), b.GetTextWidth(MString("Width")));
  EXPECT_EQ(a.GetProcessor()->GetLineHeight(), b.GetProcessor()->GetLineHeight());

  // A refused size reaches the caller; the font keeps its processor and face.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 4e7})
  {
    MFileStream again(MString(Font("DejaVuSans.ttf").c_str()), MSet<unsigned char>{MFileStream::ModeRead});
    MFont font;
    // NaN, infinity and 4e7 are refused after the face has been read, so, in contrast to a bad
    // file, the face survives the exception.
    Failure const f = FailureOf([&] { font.LoadFile(again, 0, 0, bad, 0); });
    EXPECT_EQ(f.message, MString("Unable to accept required font size."));
    ASSERT_NE(font.GetProcessor(), nullptr);
    EXPECT_NE(font.GetProcessor()->GetFace(), nullptr);
  }
}

// The face names and flags against fontconfig's reading of each fixture.
TEST_F(MFontLoadTest, NamesAndFlagsAgreeWithFontconfig)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  struct Case
  {
    char const* file;
    char const* name;
    bool italic, bold;
  };
  Case const cases[] = {
    {"DejaVuSans.ttf", "DejaVu Sans Book", false, false},
    {"DejaVuSans-Bold.ttf", "DejaVu Sans", false, true},
    {"DejaVuSans-Oblique.ttf", "DejaVu Sans Oblique", true, false},
    {"OpenSans-Regular.ttf", "Open Sans", false, false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.file);
    // Prints the name on one line and the two flags on the next. Regular, Italic and Bold are left
    // out of the name and other styles are appended, so family DejaVu Sans with style Book gives
    // "DejaVu Sans Book" while its bold file gives "DejaVu Sans". On fontconfig's scale roman has
    // slant 0 and bold has weight 200.
    MPythonOracle fc = MPythonOracle::Inline(
      "import subprocess, sys\n"
      "out = subprocess.run(['fc-query', '-f', '%{family[0]}|%{style[0]}|%{slant}|%{weight}', sys.argv[1]],\n"
      "                     check=True, capture_output=True, text=True).stdout\n"
      "family, style, slant, weight = out.split('|')\n"
      "name = family if style.lower() in ('regular', 'italic', 'bold') else family + ' ' + style\n"
      "print(name)\n"
      "print(int(int(slant) > 0), int(float(weight) >= 200))\n");
    fc.Argument(Font(c.file));
    ASSERT_TRUE(fc.Run()) << fc.Error();
    std::istringstream out(fc.Output());
    std::string name;
    int italic = -1, bold = -1;
    // The name contains spaces, so it takes a whole line; reading it with >> would stop after the
    // first word and break the flags.
    std::getline(out, name);
    out >> italic >> bold;
    EXPECT_EQ(name, c.name) << "the table agrees with fontconfig";
    MFontProcessor p;
    p.Load(MString(Font(c.file).c_str()));
    EXPECT_EQ(p.GetFaceName(), MString(name.c_str()));
    EXPECT_EQ(p.IsItalic(), italic == 1);
    EXPECT_EQ(p.IsBold(), bold == 1);
    EXPECT_EQ(p.IsItalic(), c.italic);
    EXPECT_EQ(p.IsBold(), c.bold);
  }
}

TEST_F(MFontLoadTest, GlyphTablesSortFindAndRenderEachGlyphOnce)
{
  auto* counting = new MCountingProcessor();
  MFont font;
  // The font holds the processor from here on; the raw pointer serves to read the counter and the
  // tables while the font is alive.
  font.SetProcessor(counting);
  counting->Load(MString(DejaVu.c_str()));
  counting->SetSize(-16, 0);
  // Nine codes of one bucket, given in falling order.
  for (int code = 512; code >= 256; code -= 32)
    counting->GetCharacter(MChar(static_cast<unsigned short>(code)));
  MFontProcessor::GlyphMap const& map = counting->GetGlyphMap();
  EXPECT_EQ(map.GetBucketCount(), 32);
  EXPECT_EQ(map.GetCount(), 9);
  // The codes 256, 288 and so on up to 512 are multiples of 32, the number of buckets, so they
  // meet in one bucket. They went in from high to low, and the bucket has to hold them from low to
  // high.
  auto const& bucket = map.GetBucket(0);
  ASSERT_EQ(bucket.GetCount(), 9);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(static_cast<int>(static_cast<unsigned short>(bucket[i].Key.Item)), 256 + 32 * i);
  for (int code = 256; code <= 512; code += 32)
    EXPECT_NE(map.Get(MChar(static_cast<unsigned short>(code))), nullptr);
  EXPECT_EQ(counting->Grabs.load(), 9);

  // Rendered once per processor, however often asked.
  MChar const codes[] = {'A', 'A', 'A', 0x100, 0x20AC, 0x20AC};
  MString const text(codes, 6);
  font.GetTextWidth(text);
  font.GetTextWidth(text);
  EXPECT_EQ(counting->Grabs.load(), 9 + 2) << "'A' and U+20AC are new; U+0100 was rendered already";

  // 'A' (direct table), U+0100 and U+20AC (hash map) against FreeType's own rendering.
  if (MPythonOracle::IsConfigured())
  {
    MPythonOracle oracle("tests/gui/font_oracle.py");
    // The oracle gets the same size as the processor, -16 and 0, and the identity matrix in 16.16
    // form. The glyph codes 65, 256 and 8364 are 'A', U+0100 and U+20AC, in the order the loop
    // reads them back.
    oracle.Input("face " + DejaVu + " -16 0 65536 0 0 65536\nglyph 65\nglyph 256\nglyph 8364\n");
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream out(oracle.Output());
    std::string line;
    std::getline(out, line);
    for (unsigned short code : {65, 256, 8364})
    {
      SCOPED_TRACE(code);
      std::string word, bytes;
      unsigned index = 0;
      int advance = 0, left = 0, top = 0, width = 0, rows = 0;
      out >> word >> index >> advance >> left >> top >> width >> rows >> bytes;
      MFontCharacter const& g = counting->GetCharacter(MChar(code));
      EXPECT_EQ(g.GlyphIndex, index);
      EXPECT_EQ(g.Advance, advance);
      EXPECT_EQ(g.Left, left);
      EXPECT_EQ(g.Top, top);
      ASSERT_NE(g.Mask, nullptr);
      EXPECT_EQ(g.Mask->GetWidth(), width);
      EXPECT_EQ(g.Mask->GetHeight(), rows);
      // Comparing width times rows bytes in one run relies on the mask storing its rows without
      // padding.
      EXPECT_EQ(Hex(g.Mask->GetBytes(), width * rows), bytes);
    }
  }

  // Clearing frees the records and masks (ASan); the next glyph makes the 32 buckets anew.
  counting->ClearGlyphs();
  EXPECT_EQ(map.GetBucketCount(), 0);
  EXPECT_EQ(map.GetCount(), 0);
  counting->GetCharacter(MChar(static_cast<unsigned short>(0x3A9)));
  EXPECT_EQ(map.GetBucketCount(), 32);
  // Nine, two and this one make 12. ClearGlyphs does not touch the counter, which belongs to the
  // test's subclass.
  EXPECT_EQ(counting->Grabs.load(), 12);
}

TEST_F(MFontLoadTest, TwoThreadsOnOneProcessorRenderEachGlyphOnce)
{
  auto* counting = new MCountingProcessor();
  MFont font;
  font.SetProcessor(counting);
  counting->Load(MString(DejaVu.c_str()));
  counting->SetSize(-14, 0);
  MChar const codes[] = {'Q', 'u', 'i', 'c', 'k', ' ', 'b', 'r', 'o', 'w', 'n', ' ', 0x100, 0x20AC,
                         ' ', 'f', 'o', 'x', ' ', 'j', 'u', 'm', 'p', 's'};
  MString const text(codes, static_cast<int>(sizeof codes / sizeof codes[0]));
  // One slot per thread, so the results need no lock; the main thread reads them after both joins.
  std::vector<unsigned char> pixels[2];
  auto draw = [&](int which) {
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(220, 24));
    mask.Fill(0);
    mask.AlignedTextOut(MRectT<int>(0, 0, 219, 23), text, font, MSet<char>::FromBits(16), MAlphaOp::Add{255});
    pixels[which].assign(mask.GetBytes(), mask.GetBytes() + 220 * 24);
  };
  std::thread first(draw, 0);
  std::thread second(draw, 1);
  first.join();
  second.join();
  EXPECT_EQ(pixels[0], pixels[1]);
  // Two blank masks would be equal as well, so a minimum of drawn pixels is required.
  EXPECT_GT(std::count_if(pixels[0].begin(), pixels[0].end(), [](unsigned char v) { return v > 0; }), 200);
  // Distinct codes: Q u i c k ' ' b r o w n U+0100 U+20AC f x j m p s.
  EXPECT_EQ(counting->Grabs.load(), 19);
}

TEST_F(MFontLoadTest, TheReleaseToZeroRemovesOnlyThatSharedProcessor)
{
  MFontDescriptor d;
  d.SetPath(MString(DejaVu.c_str()));
  d.SetFaceName(MString("DejaVu Sans Book"));
  MFontProcessor* a = MFontProcessor::GetFontProcessor(d, 10, 0);
  MFontProcessor* b = MFontProcessor::GetFontProcessor(d, 11, 0);
  MFontProcessor* c = MFontProcessor::GetFontProcessor(d, 12, 0);
  // Descriptor and size match b, so the same processor comes back with one more reference: b then
  // has two, a and c one.
  MFontProcessor* b2 = MFontProcessor::GetFontProcessor(d, 11, 0);
  EXPECT_EQ(b, b2);
  b->Release();
  EXPECT_EQ(MFontProcessor::GetSharedCount(), 3) << "one reference is left";
  // b and b2 are the same pointer, so this takes the last reference and neither may be used
  // afterwards.
  b2->Release();
  EXPECT_EQ(MFontProcessor::GetSharedCount(), 2);
  MFontProcessor* again = MFontProcessor::GetFontProcessor(d, 10, 0);
  EXPECT_EQ(again, a) << "the others stay found";
  EXPECT_EQ(MFontProcessor::GetFontProcessor(d, 12, 0), c);
  // The fonts' references go with the last Close, which empties the list.
  MFont::Init();
  // SetUp made the first Init and the line above the second, so this Close leaves one open and the
  // next is the last.
  MFont::Close();
  EXPECT_EQ(MFontProcessor::GetSharedCount(), 2) << "not the last Close";
  MFont::Close();
  EXPECT_EQ(MFontProcessor::GetSharedCount(), 0);
  MFont::Init(); // for TearDown
}

TEST_F(MFontLoadTest, DescriptorsSortByNameThenUprightThenRegular)
{
  auto make = [](char const* name, bool italic, bool bold, char const* path) {
    auto* d = new MFontDescriptor();
    d->SetFaceName(MString(name));
    d->SetStyles(italic, bold);
    d->SetPath(MString(path));
    return d;
  };
  MList<MFontDescriptor> list;
  // The path is a one-digit tag that identifies the item in the sorted list. Arial leads although
  // it is italic, since the name outranks the styles; then come the upright regular ones 4 and 6,
  // upright bold 2, italic 3 and bold italic 1.
  list.Add(make("DejaVu Sans", true, true, "1"));
  list.Add(make("dejavu sans", false, true, "2"));
  list.Add(make("D\xE9jaVu Sans", true, false, "3"));
  list.Add(make("DEJAVU SANS", false, false, "4"));
  list.Add(make("Arial", true, false, "5"));
  list.Add(make("DejaVu Sans", false, false, "6"));
  list.MergeSort(&MFontDescriptor::CompareForList);
  std::string order;
  for (int i = 0; i < list.GetCount(); ++i)
    order += static_cast<char>(static_cast<unsigned short>(list[i]->GetPath()[0]));
  EXPECT_EQ(order, "546231") << "case and accents tie; upright, then regular first; equal keys keep their order";

  // 30,000 items (scratch on the heap) against std::stable_sort.
  std::mt19937 random(123);
  MList<MFontDescriptor> big;
  std::vector<MFontDescriptor const*> expected;
  // Ignoring case and accents the eight names are five, and with two flags that makes 20 distinct
  // keys for 30,000 items. Ties are therefore common, and comparing pointers shows whether equal
  // items kept their order.
  char const* names[] = {"Alpha", "alpha", "Beta", "B\xEAta", "Gamma", "Delta", "delta", "Omega"};
  for (int i = 0; i < 30000; ++i)
  {
    auto* d = make(names[random() % 8], random() % 2, random() % 2, "");
    big.Add(d);
    expected.push_back(d);
  }
  big.MergeSort(&MFontDescriptor::CompareForList);
  std::stable_sort(expected.begin(), expected.end(), [](MFontDescriptor const* a, MFontDescriptor const* b) {
    // Turns the three-way result into the strict less-than that std::stable_sort requires; <=
    // would break its ordering rules.
    return MFontDescriptor::CompareForList(*a, *b) < 0;
  });
  ASSERT_EQ(big.GetCount(), 30000);
  // Counted, so that a broken sort gives one failure instead of thousands.
  int mismatches = 0;
  for (int i = 0; i < 30000; ++i)
    mismatches += big[i] != expected[static_cast<std::size_t>(i)];
  EXPECT_EQ(mismatches, 0);
}

TEST_F(MFontLoadTest, TheStringSourceReadsBothStoragesAndStaysInsideTheText)
{
  MFont font;
  MChar const wide[] = {'a', 'b', 0xE9};
  // 300 characters repeat the three codes 100 times, so the check below can use i % 3 for the
  // short and long texts alike.
  std::vector<MChar> longWide;
  for (int i = 0; i < 300; ++i)
    longWide.push_back(wide[i % 3]);
  char runtime[] = "ab\xE9";
  // A literal, a run-time copy (8-bit storage), a short and a long array of characters (16-bit storage).
  MString const texts[] = {MString("ab\xE9"), MString(runtime), MString(wide, 3),
                           MString(longWide.data(), static_cast<int>(longWide.size()))};
  for (MString const& text : texts)
  {
    MRenderingStringSource source(text, font);
    std::vector<unsigned> codes;
    while (!source.IsFinished())
    {
      // Starts as a letter that is in none of the texts, so a source that leaves it unwritten is
      // noticed.
      MChar c = 'z';
      EXPECT_EQ(source.GetNextCharacter(&c), &font);
      // Taken through unsigned short so that 0xE9 counts as 233 whichever storage it came from; a
      // sign-extended 8-bit value would differ here.
      codes.push_back(static_cast<unsigned short>(c));
    }
    ASSERT_EQ(codes.size() % 3, 0u);
    for (std::size_t i = 0; i < codes.size(); ++i)
      EXPECT_EQ(codes[i], static_cast<unsigned>(static_cast<unsigned short>(wide[i % 3])));
  }
  MString const narrow("ab\xE9");

  // Outside the text: code 0, the position stays, and a loop over the source ends.
  MRenderingStringSource source(narrow, font);
  for (int at : {3, 100, -1, std::numeric_limits<int>::min()})
  {
    SCOPED_TRACE(at);
    source.SeekToCharacter(at);
    EXPECT_TRUE(source.IsFinished());
    MChar c = 'z';
    EXPECT_EQ(source.GetNextCharacter(&c), &font);
    EXPECT_EQ(static_cast<unsigned short>(c), 0);
    EXPECT_EQ(source.GetPosition(), at);
  }
  // After the seeks outside, a valid seek makes the source usable again: index 2 holds 0xE9, which
  // is 233.
  source.SeekToCharacter(2);
  MChar c = 'z';
  source.GetNextCharacter(&c);
  EXPECT_EQ(static_cast<unsigned short>(c), 233);
}
