// The GUI's parts of the library globals: the font engine's counted start and stop, the shared font processors,
// the library-wide bitmap repository, and the control loader with its registries.
#include "gui/MControlXmlLoader.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/bitmaps/MBitmapRepository.h"
#include "runtime/MGlobals.h"

#include <gtest/gtest.h>

namespace
{
  // The live counters go up in constructors and down in destructors, so a test can see deletions
  // made by the library. They are shared by all tests here, so each test has to end with them at
  // 0.
  int LiveProcessors = 0;
  struct CountedProcessor : MFontProcessor
  {
    CountedProcessor() { ++LiveProcessors; }
    ~CountedProcessor() override { --LiveProcessors; }
  };

  int LiveCreators = 0;
  // Only the name matters to the registry tests, so Create does nothing. Both kinds of creator use
  // one counter.
  struct NamedCreator : MControlXmlLoader::Creator
  {
    explicit NamedCreator(char const* name) : Creator(MStringT<60>(name)) { ++LiveCreators; }
    ~NamedCreator() override { --LiveCreators; }
    void Create(MControl&, MXmlItem&, char) override {}
  };
  struct NamedValueCreator : MControlXmlLoader::ValueCreator
  {
    explicit NamedValueCreator(MStringT<60> const& name) : ValueCreator(name) { ++LiveCreators; }
    ~NamedValueCreator() override { --LiveCreators; }
    MValue* Create(MXmlItem&) override { return nullptr; }
  };
}

TEST(MFont, StartAndStopAreCounted)
{
  // A stop without a start must leave the count at 0; below zero, the next Init would no longer be
  // the first.
  MFont::Close(); // without a start: nothing
  EXPECT_EQ(MFont::Initialized, 0);
  MFont::Init();
  // Kept to show that the second Init reuses the running library instead of opening another.
  FT_LibraryRec_* library = MFont::Library;
  ASSERT_NE(library, nullptr);
  MFont::Init();
  EXPECT_EQ(MFont::Library, library);
  MFont::SystemFonts.Add(new MFontDescriptor);
  MFont::SystemFontsScanned = true;
  MFontProcessor::AddShared(new CountedProcessor);
  MFontProcessor::AddShared(new CountedProcessor);
  EXPECT_EQ(LiveProcessors, 2);

  // Two starts need two stops. The first only lowers the count, so library, font list and
  // processors all stay; the second tears everything down.
  MFont::Close();
  EXPECT_EQ(MFont::Library, library);
  EXPECT_EQ(MFont::SystemFonts.GetCount(), 1);
  EXPECT_EQ(LiveProcessors, 2);
  MFont::Close();
  EXPECT_EQ(MFont::Library, nullptr);
  EXPECT_EQ(MFont::SystemFonts.GetCount(), 0);
  EXPECT_FALSE(MFont::SystemFontsScanned);
  EXPECT_EQ(LiveProcessors, 0) << "every shared processor goes, whatever its use";
  EXPECT_EQ(MFontProcessor::GetSharedCount(), 0);
}

TEST(MFontProcessor, DestroyingTheGlobalsDeletesTheSharedProcessors)
{
  MGlobalsInstance.Initialize();
  MFontProcessor::AddShared(new CountedProcessor);
  MGlobalsInstance.Destroy();
  EXPECT_EQ(LiveProcessors, 0);
  // Teardown must also leave the processor lock fully released.
  EXPECT_EQ(MGlobalsInstance.FontProcessorLock.GetEntryCount(), 0);
}

TEST(MBitmapRepository, TheGlobalRepositoryIsMadeOnceAndOwnsItsEntries)
{
  // This holds only while nothing earlier in the process has called Global(), because Destroy does
  // not remove the repository.
  EXPECT_EQ(MGlobalsInstance.BitmapRepository.Get(), nullptr);
  MBitmapRepository& global = MBitmapRepository::Global();
  EXPECT_EQ(&MBitmapRepository::Global(), &global);
  auto* knob = new MBitmapOnDemand;
  // Add takes ownership of the entry, so the test never deletes it.
  global.Add("MixKnob", knob);
  EXPECT_EQ(global.Get("mixknob"), knob) << "names match in any letter case";
  EXPECT_EQ(global.Get("Other"), nullptr);
  MGlobalsInstance.Destroy();
  EXPECT_EQ(MGlobalsInstance.BitmapRepository.Get(), &global) << "the repository lives until process exit";

  // A repository of one's own frees its entries with it (the leak checker of the sanitizer build watches).
  MBitmapRepository own;
  for (char const* name : {"a", "b", "c"})
    own.Add(MStringT<60>(name), new MBitmapOnDemand);
  EXPECT_EQ(own.GetCount(), 3);
}

TEST(MControlXmlLoader, IsMadeOnceAndDestroyedWithTheGlobals)
{
  EXPECT_EQ(MGlobalsInstance.ControlXmlLoader.Get(), nullptr);
  MGlobalsInstance.CreateControlXmlLoader();
  MControlXmlLoader* loader = MGlobalsInstance.ControlXmlLoader.Get();
  ASSERT_NE(loader, nullptr);
  // A second call keeps the existing loader, and with it any creators already registered.
  MGlobalsInstance.CreateControlXmlLoader();
  EXPECT_EQ(MGlobalsInstance.ControlXmlLoader.Get(), loader);

  for (char const* name : {"button", "Panel", "layout", "label", "knob"})
    loader->AddCreator(new NamedCreator(name));
  for (char const* name : {"number", "type", "enum"})
    loader->AddValueCreator(new NamedValueCreator(MStringT<60>(name)));
  EXPECT_EQ(loader->GetCreatorCount(), 5);
  // Thirty value creators come with the loader itself. They are not of the counted types, so
  // LiveCreators below reads 5 + 3 = 8 and not 38.
  EXPECT_EQ(loader->GetValueCreatorCount(), 30 + 3) << "the value types of GUI definitions, and three more";
  ASSERT_NE(loader->GetCreator("PANEL"), nullptr);
  EXPECT_EQ(loader->GetCreator("PANEL")->GetName(), MStringT<60>("Panel"));
  EXPECT_EQ(loader->GetCreator("slider"), nullptr);
  EXPECT_NE(loader->GetValueCreator("Type"), nullptr);
  EXPECT_EQ(LiveCreators, 8);

  MGlobalsInstance.Destroy();
  EXPECT_EQ(MGlobalsInstance.ControlXmlLoader.Get(), nullptr);
  EXPECT_EQ(LiveCreators, 0) << "the loader's destructor deletes every creator";
}

TEST(MControlXmlLoader, BucketsComeFromTheCaseFoldedHash)
{
  // "type" hashes to 0x3165B05D, so value bucket 5 and creator bucket 29; letter case does not matter.
  EXPECT_EQ(MControlXmlLoader::GetBucket("type", 8), 5);
  EXPECT_EQ(MControlXmlLoader::GetBucket("TYPE", 8), 5);
  // 0x5D is 01011101 in binary: the low three bits, 101, pick 5 of 8 buckets, and the low five,
  // 11101, pick 29 of 32.
  EXPECT_EQ(MControlXmlLoader::GetBucket("type", 32), 0x1D);

  // Many names in few buckets: each bucket stays sorted, so every name is found.
  MControlXmlLoader loader;
  // Six characters and a terminator fit in the eight bytes; the loops rewrite positions 4 and 5,
  // so 37 gives "item37".
  char name[8] = "item00";
  for (int i = 0; i < 100; ++i)
  {
    name[4] = static_cast<char>('0' + i / 10);
    name[5] = static_cast<char>('0' + i % 10);
    loader.AddValueCreator(new NamedValueCreator(MStringT<60>(static_cast<char*>(name)))); // a copy of the text
  }
  // Lookups start only after all 100 insertions. With 8 value buckets, some bucket must hold at
  // least 13 names, so finding them all exercises the order within buckets and not just the hash.
  for (int i = 0; i < 100; ++i)
  {
    name[4] = static_cast<char>('0' + i / 10);
    name[5] = static_cast<char>('0' + i % 10);
    MStringT<60> text(static_cast<char*>(name));
    ASSERT_NE(loader.GetValueCreator(text), nullptr) << name;
    EXPECT_EQ(loader.GetValueCreator(text)->GetName(), text);
  }
}
