// File types and filters: extension lists, matching and the predefined filters.
#include "data/files/MFileFilter.h"

#include "kernel/strings/MStringUtf8.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
  MStringT<60> Str(std::string const& s) { return MStringDetail::DecodeUtf8Lenient(s.data(), s.size()); }
} // namespace

TEST(MFileFilterTest, ExtensionListsMatchWithoutLetterCase)
{
  struct Case
  {
    char const* mask;
    char const* path;
    bool accepted;
  };
  Case const cases[] = {
      {"wav;aif", "loop.WAV", true},
      {"wav;aif", "take.aif", true},
      {"wav;aif", "readme", false},
      {"wav;aif", "x.aiff", false}, // no prefixes or wildcards
      {"wav;aif", "/a.wav/readme", false},
      {"wav;aif", "/x/take.Aif", true},
      {"", "anything.xyz", true}, // no extensions: everything
      {"", "readme", true},
      {";txt", "readme", true}, // a leading ';' gives the empty extension
      {"txt;;md", "readme", true},
      {"txt;", "readme", false}, // a trailing ';' adds nothing
      {"txt;", "a.txt", true},
      {"zz;aa;mm;bb;yy", "f.MM", true}, // sorted on construction, then found by bisection
      {"zz;aa;mm;bb;yy", "f.cc", false},
      {"png;jpg", "caf\xc3\xa9.JP\xc3\x89G", false},
      {"jpeg", "caf\xc3\xa9.JP\xc3\x89G", true}, // diacritics ignored too
  };
  for (Case const& c : cases)
  {
    MFileFilter filter(Str(c.mask));
    EXPECT_EQ(filter.Is(Str(c.path)), c.accepted) << "'" << c.mask << "' with " << c.path;
  }
}

TEST(MFileFilterTest, TypesAreSearchedInOrderOfAddition)
{
  MFileFilter filter;
  EXPECT_FALSE(filter.Is("a.wav")); // no types: nothing
  filter.Add("Audio", "wav;aiff");
  filter.Add("Everything", "");
  filter.Add("Waves again", "wav");
  ASSERT_EQ(filter.GetTypeCount(), 3);
  EXPECT_EQ(filter.GetByExtension("WAV"), &filter.GetType(0));
  EXPECT_EQ(filter.GetByExtension("png"), &filter.GetType(1));
  EXPECT_TRUE(filter.GetType(0).GetDescription() == "Audio");
  MStringList const& extensions = filter.GetType(0).GetExtensions();
  ASSERT_EQ(extensions.GetCount(), 2);
  EXPECT_TRUE(extensions.GetItem(0) == "aiff");
  EXPECT_TRUE(extensions.GetItem(1) == "wav");

  // A first type without extensions accepts everything, whatever follows.
  MFileFilter open("");
  open.Add("Text", "txt");
  EXPECT_EQ(open.GetByExtension("txt"), &open.GetType(0));
  EXPECT_TRUE(open.Is("no extension"));

  // Deleted through the base (the virtual destructor frees the types; a leak fails under LeakSanitizer).
  std::unique_ptr<MFileFilterBase> base = std::make_unique<MFileFilter>("a;b;c");
  EXPECT_TRUE(base->Is("x.B"));
}

TEST(MFileFilterTest, PredefinedFilters)
{
  EXPECT_TRUE(MFileFilter::Audio.Is("track.flac"));
  EXPECT_TRUE(MFileFilter::Audio.Is("/x/take.AIFF"));
  EXPECT_TRUE(MFileFilter::Audio.Is("a.sd2"));
  EXPECT_FALSE(MFileFilter::Audio.Is("photo.png"));
  EXPECT_TRUE(MFileFilter::Images.Is("photo.JPEG"));
  EXPECT_TRUE(MFileFilter::Images.Is("skin.mimg"));
  EXPECT_FALSE(MFileFilter::Images.Is("track.wav"));
  EXPECT_TRUE(MFileFilter::Text.Is("manual.pdf"));
  EXPECT_FALSE(MFileFilter::Text.Is("manual"));
  EXPECT_TRUE(MFileFilter::NAM.Is("amp.nam"));
  EXPECT_FALSE(MFileFilter::NAM.Is("amp.name"));
  EXPECT_EQ(MFileFilter::Audio.GetTypeCount(), 1);
  EXPECT_TRUE(MFileFilter::Audio.GetType(0).GetDescription() == "Audio files");
  EXPECT_EQ(MFileFilter::Audio.GetType(0).GetExtensions().GetCount(), 16);
  EXPECT_TRUE(MFileFilter::Images.GetType(0).GetDescription() == "Image files");
  EXPECT_TRUE(MFileFilter::Text.GetType(0).GetDescription() == "Text files");
  EXPECT_TRUE(MFileFilter::NAM.GetType(0).GetDescription() == "NeuralAmp files");
}
