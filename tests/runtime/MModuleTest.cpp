// The module registry and lifecycle with a test module: the globals empty at load, creation once per ID, the
// built-in resources and the denormal switches of the constructing thread, the resource library file lookup without
// the blob, the last release tearing the globals down and a later creation rebuilding them, the documentation
// references, and a module still registered at exit.
#include "data/resources/MBuiltInResources.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "data/resources/MResourceLibrary.h"
#include "data/streams/MStreamWriter.h"
#include "kernel/system/MException.h"
#include "runtime/MGlobals.h"
#include "runtime/MModule.h"
#include "kernel/threads/MSynchronizer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <immintrin.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
  // Exact for ASCII only: a character from 128 upwards becomes '?', so two texts that differ only
  // in such characters compare equal here.
  std::string Utf8(MStringT<60> const& text)
  {
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i)
      out += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return out;
  }

  // Set at exit by a function registered after every load-time object and before the first module creation: it
  // runs after the registry's exit hook and before the load-time objects' destructors.
  bool ExitWitnessGone = false;

  // The descriptors open before any load-time object of the library is built (inherited from the test runner).
  std::vector<int> OpenAtStart()
  {
    std::vector<int> fds;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      fds.push_back(std::atoi(entry.path().filename().c_str()));
    return fds;
  }
  // Among objects with an init priority, lower numbers are built first, and 101 is the lowest one
  // open to programs. The list is therefore taken before objects of a later or default priority
  // can open a file.
  __attribute__((init_priority(101))) std::vector<int> const InheritedDescriptors = OpenAtStart();

  // Atomic because modules are also created on threads other than the test's own.
  std::atomic<int> Constructed{0};
  // Picked up by each TestModule built while it is not empty. TearDown clears it, so a path does
  // not reach the next test.
  MStringT<60> NextBundlePath;
  bool CheckExitOrder = false;

  class TestModule : public MModule
  {
  public:
    // The path is set during construction, so it is already known when MCreateModule derives the
    // module name and looks for a library file.
    TestModule()
    {
      ++Constructed;
      if (!NextBundlePath.IsEmpty())
        SetBundlePath(NextBundlePath);
    }
    ~TestModule() override
    {
      // A module still registered at exit must die before the other load-time objects.
      if (CheckExitOrder && (ExitWitnessGone || !MGlobals::IsAlive()))
        _exit(3);
    }
  };

  MModule* MakeTestModule(MStringT<60> const& id)
  {
    // The smart pointer owns the module while the ID is set, so an exception there does not leak
    // it. After release() the caller is the owner.
    auto module = std::make_unique<TestModule>();
    module->SetModuleID(id);
    return module.release();
  }

  // Creation leaves the reference count at 0, so a module cannot simply be released. Taking one
  // reference and dropping it moves the count 0, 1, 0, and the drop back to 0 is what deletes the
  // module.
  void Release(MModule* module)
  {
    MModuleAddRef(*module);
    MModuleDecRef(*module);
  }

  std::vector<std::string> Reports;
  void CollectReport(MStringT<60> const& report)
  {
    Reports.push_back(Utf8(report));
  }

  // The library reports a missing resource by throwing MException, which is turned into false
  // here. Any other exception passes through and fails the test.
  bool HasResource(MStringT<60> const& id)
  {
    try
    {
      MGlobalsInstance.ResourceLibrary.Get(id);
      return true;
    }
    catch (MException const&)
    {
      return false;
    }
  }

  // A resource library file holding one resource `id` with the bytes "abc".
  void WriteLibrary(std::filesystem::path const& path, char const* id)
  {
    // The index names one resource at offset 0 with 3 bytes, which must agree with the "abc"
    // written as the only data after the index.
    MXmlItem index("library");
    MXmlItem* entry = index.GetSubItem("resources")->AddSubItem("resource");
    entry->SetAttribute("id", MStringT<60>(id));
    entry->SetAttribute("offset", 0);
    entry->SetAttribute("size", 3);
    MMemoryStream memory;
    index.SaveMBX(memory, 0);
    std::string indexBytes(reinterpret_cast<char const*>(memory.GetData()), std::size_t(memory.GetSize()));
    // Writes a 32-bit number with the lowest byte first, whatever the byte order of the machine: 3
    // becomes 03 00 00 00 and 258 becomes 02 01 00 00.
    auto word = [](std::uint32_t v) {
      return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    };
    // The library inside the bundle lies several folders deep, and an output file stream does not
    // create folders.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << word(0) << word(std::uint32_t(indexBytes.size())) << word(3)
                                          << indexBytes << "abc";
  }

  class ModuleTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      // Creating a module changes the floating-point control register of the calling thread, which
      // is often the test's own. The saved value is put back in TearDown, so one test's denormal
      // handling does not reach the next.
      m_control = _mm_getcsr();
      m_factory = MModuleHooks::SetFactory(&MakeTestModule);
      Reports.clear();
      m_hook = MSetFatalExceptionHook(&CollectReport);
    }
    // Runs even when an ASSERT has left the test early, so hooks, factory and control register are
    // restored in that case too. The module count is checked last and exposes a test that forgot a
    // release.
    void TearDown() override
    {
      MSetFatalExceptionHook(m_hook);
      MModuleHooks::SetFactory(m_factory);
      MModuleHooks::SetFontSteps(nullptr, nullptr);
      NextBundlePath = MStringT<60>();
      _mm_setcsr(m_control);
      EXPECT_EQ(MGetModuleCount(), 0) << "every test releases its modules";
    }

  private:
    unsigned m_control = 0;
    MModuleHooks::Factory m_factory = nullptr;
    MFatalExceptionHook m_hook = nullptr;
  };
}

// Runs first: nothing has created a module in this process yet.
TEST_F(ModuleTest, AtLoadTheGlobalsAreEmptyAndNothingRuns)
{
  EXPECT_FALSE(MGlobals::IsInitialized());
  EXPECT_TRUE(MGlobals::IsAlive());
  EXPECT_EQ(MGlobals::GetInitializationCount(), 0);
  MGlobals& g = MGlobalsInstance;
  EXPECT_EQ(g.BitmapRepository.Get(), nullptr);
  EXPECT_EQ(g.ModuleLock.GetEntryCount(), 0);
  EXPECT_EQ(g.EventLock.GetEntryCount(), 0);
  EXPECT_EQ(g.ThreadPool.GetThreadCount(), 0);
  EXPECT_EQ(g.ThreadPool2.GetThreadCount(), 0);
  EXPECT_EQ(g.FontProcessors.GetCount(), 0);
  EXPECT_EQ(g.FontProcessorLock.GetEntryCount(), 0);
  EXPECT_EQ(g.GUITimerLock.GetEntryCount(), 0);
  EXPECT_EQ(g.StyleLock.GetEntryCount(), 0);
  EXPECT_EQ(g.ControlXmlLoader.Get(), nullptr);
  EXPECT_EQ(g.TexturesToDelete.GetCount(), 0);
  EXPECT_EQ(g.TextureLock.GetEntryCount(), 0);
  EXPECT_EQ(g.LiveTextures.GetCount(), 0);
  EXPECT_EQ(g.ResourceLibrary.GetItemCount(), 0);
  EXPECT_EQ(g.ResourceLibrary.GetSubItemCount(), 0);
  EXPECT_EQ(g.TranslationStream.GetSize(), 0);
  EXPECT_FALSE(g.Codecs.IsRegistryBuilt());
  EXPECT_EQ(g.Documentation.GetCount(), 0);
  EXPECT_EQ(ModuleInstances.GetCount(), 0);

  // Linux lists one folder per running thread here, so the number of folders is the number of
  // threads.
  int threads = 0;
  for (auto const& entry : std::filesystem::directory_iterator("/proc/self/task"))
    threads += entry.is_directory() ? 1 : 0;
  EXPECT_EQ(threads, 1) << "no thread but the test's own";
  for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd"))
  {
    int fd = std::atoi(entry.path().filename().c_str());
    struct stat status;
    bool inherited = std::find(InheritedDescriptors.begin(), InheritedDescriptors.end(), fd) !=
                     InheritedDescriptors.end();
    // fstat fails for a descriptor that has been closed since it was listed, and such an entry is
    // skipped. The iterator's own descriptor is a directory, not a regular file, so it does not
    // trip the check.
    if (!inherited && fstat(fd, &status) == 0)
    {
      EXPECT_FALSE(S_ISREG(status.st_mode)) << "an open file: " << std::filesystem::read_symlink(entry.path());
    }
  }
  // Exit functions and destructors of static objects run in the reverse order of their
  // registration. Registered before any module exists, this one runs after the hook that the first
  // creation registers. Moving it behind a creation would turn that order round and make the exit
  // test fail.
  std::atexit([] { ExitWitnessGone = true; });
  EXPECT_STREQ(MCompany, "Dravenor");
  EXPECT_STREQ(MCompanyWWW, "https://www.example.com");
  EXPECT_STREQ(MCompanyEmail, "support@example.com");
}

TEST_F(ModuleTest, OneModulePerIdWithTheBuiltInResourcesAndTheDenormalSwitches)
{
  // Both counters run on for the whole process, so the checks below compare differences and do not
  // depend on which tests ran before.
  int constructed = Constructed;
  int initialized = MGlobals::GetInitializationCount();
  MModule* first = nullptr;
  bool flushes = false;
  bool denormalsAreZero = false;
  bool tinyBecomesZero = false;
  // The control register belongs to a thread, so it must be read on the thread that created the
  // module.
  std::thread creator([&] {
    first = MCreateModule("Alpha");
    unsigned control = _mm_getcsr();
    // In the SSE control register, bit 6 (0x0040) makes denormal operands read as zero and bit 15
    // (0x8000) flushes denormal results to zero.
    denormalsAreZero = (control & 0x0040) != 0;
    flushes = (control & 0x8000) != 0;
    // 1e-310 lies below the smallest normal double, about 2.2e-308, so it is a denormal. volatile
    // keeps the compiler from working out the product at build time, where the switches would have
    // no effect.
    volatile double tiny = 1e-310;
    volatile double one = 1.0;
    double product = tiny * one;
    // By the bits: a comparison on this thread would itself read a denormal as zero.
    tinyBecomesZero = (std::bit_cast<std::uint64_t>(product) << 1) == 0;
  });
  creator.join();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(denormalsAreZero);
  EXPECT_TRUE(flushes);
  EXPECT_TRUE(tinyBecomesZero) << "1e-310 * 1.0 on the constructing thread";
  bool staysDenormal = false;
  // A new thread inherits the floating-point environment of the thread that starts it. This check
  // therefore has to stay ahead of the MCreateModule calls that this test makes on its own thread.
  std::thread fresh([&] {
    volatile double tiny = 1e-310;
    volatile double one = 1.0;
    // The mask 0x8040 covers both switches at once, so the thread passes only with both of them
    // off.
    staysDenormal = tiny * one == 1e-310 && (_mm_getcsr() & 0x8040) == 0;
  });
  fresh.join();
  EXPECT_TRUE(staysDenormal) << "the switches hold for the constructing thread only";

  EXPECT_EQ(MCreateModule("Alpha"), first);
  EXPECT_EQ(MCreateModule("aLPHA"), first) << "IDs differing in ASCII case name one module";
  EXPECT_EQ(MGetModuleByID("ALPHA"), first);
  EXPECT_EQ(MGetModuleByID("Beta"), nullptr);
  // The repeated creations under other spellings returned the existing module, so only the first
  // call has constructed one.
  EXPECT_EQ(Constructed - constructed, 1);
  EXPECT_EQ(MGlobals::GetInitializationCount() - initialized, 1);
  EXPECT_TRUE(MGlobals::IsInitialized());
  EXPECT_TRUE(HasResource("mstyle")) << "the built-in blob is loaded";
  EXPECT_EQ(Utf8(first->GetModuleID()), "Alpha");
  EXPECT_EQ(Utf8(first->GetSoftwareName()), "Voz");
  // Creation and lookup take no reference. An instance that wants to keep the module has to call
  // MModuleAddRef itself.
  EXPECT_EQ(first->GetReferenceCount(), 0);
  EXPECT_EQ(first->Main(), 0);

  // The macro creates the module but gives no pointer back, so it is fetched by its ID afterwards.
  MDLLEXPORTENTER("Beta");
  MModule* second = MGetModuleByID("Beta");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(MGlobals::GetInitializationCount() - initialized, 1) << "the globals start once for every module";
  // The first module is still registered here, so the globals stay up until the release on the
  // next line.
  Release(second);
  Release(first);
}

TEST_F(ModuleTest, InitializeFindsTheBundleAndItsName)
{
  MModule* module = MCreateModule("Bundle");
  // The link leads to the running executable. Its stem, the file name without folder and last
  // extension, is the expected module name.
  std::string program = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(Utf8(module->GetBundlePath()), program) << "the running program is the fallback bundle";
  EXPECT_EQ(Utf8(module->GetModuleName()), std::filesystem::path(program).stem().string());
  Release(module);
}

TEST_F(ModuleTest, ResourceLibraryFileIsSoughtOnlyWithoutTheBlob)
{
  // mkdtemp writes the generated name over the X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char folderTemplate[] = "/tmp/vh_module_XXXXXX";
  ASSERT_NE(mkdtemp(folderTemplate), nullptr);
  std::filesystem::path folder(folderTemplate);
  NextBundlePath = MStringT<60>((folder / "Plug.bundle").c_str()).GetSubString(0, INT_MAX);
  // The two files hold resources with different IDs, so a lookup tells which of them was loaded.
  WriteLibrary(folder / "Plug.mrf", "beside");
  WriteLibrary(folder / "Plug.bundle/Contents/Resources/Plug.mrf", "inside");

  // With the blob: the file beside the bundle is never read.
  MModule* module = MCreateModule("Files");
  // The name is the bundle's file name without its extension, and it is also the base name of the
  // library files sought below.
  EXPECT_EQ(Utf8(module->GetModuleName()), "Plug");
  EXPECT_TRUE(HasResource("mstyle"));
  EXPECT_FALSE(HasResource("beside"));
  // The only module goes, and the globals with it, so the next creation has to search for its
  // resources from the start. The later steps rely on this too.
  Release(module);

  unsigned char const* blob = MModuleResourceBuffer;
  MModuleResourceBuffer = nullptr;
  module = MCreateModule("Files");
  EXPECT_TRUE(HasResource("beside")) << "<bundle>.mrf first";
  EXPECT_FALSE(HasResource("mstyle"));
  Release(module);

  // With the file beside the bundle gone, the search has to move on to the second place.
  std::filesystem::remove(folder / "Plug.mrf");
  module = MCreateModule("Files");
  EXPECT_TRUE(HasResource("inside")) << "then the same name in <bundle>/Contents/Resources";
  Release(module);

  std::filesystem::remove_all(folder / "Plug.bundle");
  module = MCreateModule("Files");
  EXPECT_NE(module, nullptr) << "without any library the module runs without resources";
  EXPECT_EQ(MGlobalsInstance.ResourceLibrary.GetItemCount(), 0);
  Release(module);

  // The real blob must be back before another test creates a module, since the pointer is global.
  MModuleResourceBuffer = blob;
  std::filesystem::remove_all(folder);
  // A missing library counts as a normal start: nothing has reached the fatal exception hook in
  // any of the steps.
  EXPECT_TRUE(Reports.empty());
}

TEST_F(ModuleTest, LastReleaseTearsDownAndALaterCreationRebuilds)
{
  MModule* a = MCreateModule("One");
  MModule* b = MCreateModule("Two");
  MGlobalsInstance.ThreadPool.Initialize(2);
  // Asking for a codec is what builds the registry, so there is something for the module's
  // destruction to forget.
  MEncoding::GetCodec("windows-1252");
  ASSERT_TRUE(MGlobalsInstance.Codecs.IsRegistryBuilt());

  // The count goes 0, 1, 2 and back to 1 here, so the module survives the first release. The next
  // one brings it to 0 and removes it.
  MModuleAddRef(*a);
  MModuleAddRef(*a);
  MModuleDecRef(*a);
  EXPECT_EQ(MGetModuleByID("One"), a) << "a release that leaves references changes nothing";
  MModuleDecRef(*a);
  EXPECT_EQ(MGetModuleByID("One"), nullptr);
  EXPECT_FALSE(MGlobalsInstance.Codecs.IsRegistryBuilt()) << "module destruction forgets the code-page maps";
  EXPECT_TRUE(MGlobals::IsInitialized()) << "another module is still live";
  EXPECT_EQ(MGlobalsInstance.ThreadPool.GetThreadCount(), 2);

  // The first destruction has emptied the registry. It is filled again so that the check after the
  // last release has something to prove.
  MEncoding::GetCodec("windows-1252");
  int initialized = MGlobals::GetInitializationCount();
  Release(b);
  EXPECT_EQ(MGetModuleCount(), 0);
  EXPECT_FALSE(MGlobals::IsInitialized());
  EXPECT_EQ(MGlobalsInstance.ThreadPool.GetThreadCount(), 0) << "pool threads stop";
  EXPECT_EQ(MGlobalsInstance.ResourceLibrary.GetItemCount(), 0) << "the resources clear";
  EXPECT_FALSE(MGlobalsInstance.Codecs.IsRegistryBuilt()) << "the codec map empties";

  MModule* again = MCreateModule("One");
  EXPECT_EQ(MGlobals::GetInitializationCount(), initialized + 1) << "the blob loads again";
  EXPECT_TRUE(MGlobals::IsInitialized());
  EXPECT_TRUE(HasResource("mstyle"));
  Release(again);
}

TEST_F(ModuleTest, ALookupDuringTheLastReleaseKeepsTheModule)
{
  MModule* module = MCreateModule("Raced");
  MModuleAddRef(*module);
  std::thread releaser;
  {
    // Holding the module lock stops the releaser between counting down and deleting, which turns a
    // rare interleaving into one that happens on each run.
    MLockerT<1> lock(MGlobalsInstance.ModuleLock);
    releaser = std::thread([module] { MModuleDecRef(*module); });
    // A count of 0 seen while this thread holds the lock proves that the release counts down
    // before it needs the lock.
    while (module->GetReferenceCount() != 0)
      std::this_thread::yield();
    // The releaser has counted down and waits for the lock: a new instance takes the module now.
    EXPECT_EQ(MGetModuleByID("Raced"), module);
    // The new reference is taken before the lock opens. Once it does, the releaser must look at
    // the count again: acting on the 0 it saw earlier would delete a module that is in use.
    MModuleAddRef(*module);
  }
  // Joining inside the block above would deadlock, since the releaser cannot finish until the lock
  // is free.
  releaser.join();
  EXPECT_EQ(MGetModuleByID("Raced"), module) << "the release sees the new reference and keeps the module";
  MModuleDecRef(*module);
  EXPECT_EQ(MGetModuleByID("Raced"), nullptr);
}

TEST_F(ModuleTest, FailuresOfConstructionAndTheFontStart)
{
  // A damaged blob: the construction fails, nothing is registered, and the next creation tries again.
  static unsigned char const damaged[] = {0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
  // Pointer and size describe one blob, so they are saved, replaced and restored as a pair.
  unsigned char const* blob = MModuleResourceBuffer;
  long long size = MModuleResourceBufferSize;
  MModuleResourceBuffer = damaged;
  MModuleResourceBufferSize = sizeof(damaged);
  // A construction that throws must leave neither a registered module nor initialised globals, so
  // that the same ID can be created normally further down.
  EXPECT_THROW(MCreateModule("Broken"), MException);
  EXPECT_EQ(MGetModuleCount(), 0);
  EXPECT_FALSE(MGlobals::IsInitialized());
  MModuleResourceBuffer = blob;
  MModuleResourceBufferSize = size;

  // A font start that fails in any way: construction completes all the same.
  MModuleHooks::SetFontSteps([] { throw std::runtime_error("no fonts"); }, nullptr);
  MModule* module = MCreateModule("Broken");
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], "SYSTEM EXCEPTION! InitQuorbinSubSystems");
  // The two steps fail in different ways: the start throws an MException, which stays silent, and
  // the stop throws a standard exception, which is reported. The report count thus goes from 1 to
  // 2 only at the release of "Other".
  MModuleHooks::SetFontSteps([] { throw MException("", "quiet", 0); }, [] { throw std::runtime_error("stop"); });
  MModule* other = MCreateModule("Other");
  EXPECT_EQ(Reports.size(), 1u) << "an MException is swallowed without a report";
  Release(other);
  ASSERT_EQ(Reports.size(), 2u);
  EXPECT_EQ(Reports[1], "SYSTEM EXCEPTION! MModule::~MModule") << "destruction completes too";
  // Takes out the throwing stop step before the remaining module is destroyed, so its destruction
  // runs without it.
  MModuleHooks::SetFontSteps(nullptr, nullptr);
  Release(module);

  // No factory means nobody can build a module. The creation must then throw and register nothing.
  MModuleHooks::SetFactory(nullptr);
  try
  {
    MCreateModule("Nobody");
    ADD_FAILURE() << "no factory";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(e.GetCode(), 258);
  }
  EXPECT_EQ(MGetModuleCount(), 0);
}

TEST_F(ModuleTest, DocumentationReferencesExpand)
{
  static MDocumentationEntry const entries[] = {
      {"a", "x{{{b}}}y"},     {"b", "B"},           {"missing", "1{{{nowhere}}}2"}, {"open", "a{{{b"},
      {"mixed", "{{{b}}}{{{c"}, {"nested", "<{{{a}}}>"}, {"c1", "[{{{c2}}}]"},       {"c2", "({{{c1}}})"},
      {"self", "s{{{self}}}"}, {"brace", "{{{"},      {"rejoin", "{{{brace}}}b}}}"}, {"empty", ""},
      {nullptr, nullptr},      {"after", "never read"}};
  // Initialize is what reads the documentation table, so the table has to be swapped while the
  // globals are down. With them still up, Initialize would do nothing and the new entries would go
  // unseen.
  MGlobalsInstance.Destroy();
  MModuleDocumentation = entries;
  MGlobalsInstance.Initialize();
  // The null key ends the table, so the twelve entries ahead of it count and "after" is not
  // reached.
  EXPECT_EQ(MGlobalsInstance.Documentation.GetCount(), 12) << "up to the entry with a null key";
  struct Case
  {
    char const* Key;
    char const* Expected;
  };
  // A reference is replaced by its entry's text, which is expanded in turn: "nested" becomes
  // <x{{{b}}}y> and then <xBy>. An entry met again inside its own expansion gives nothing, so "c1"
  // ends as [()] instead of looping. Unknown keys vanish, and a reference without closing braces
  // stays as written. In "rejoin", the inserted {{{ joins the b}}} that follows it, and the new
  // reference gives B.
  for (Case c : {Case{"a", "xBy"}, Case{"A", "xBy"}, Case{"missing", "12"}, Case{"open", "a{{{b"},
                 Case{"mixed", "B{{{c"}, Case{"nested", "<xBy>"}, Case{"c1", "[()]"}, Case{"c2", "([])"},
                 Case{"self", "s"}, Case{"rejoin", "B"}, Case{"empty", ""}, Case{"absent", ""},
                 Case{"after", ""}})
    EXPECT_EQ(Utf8(MGlobalsInstance.LoadDocumentation(c.Key)), c.Expected) << c.Key;
  // The globals go down before the table pointer is cleared, and they stay down: a later module
  // creation brings them up without these entries.
  MGlobalsInstance.Destroy();
  EXPECT_EQ(MGlobalsInstance.Documentation.GetCount(), 0);
  MModuleDocumentation = nullptr;
}

TEST_F(ModuleTest, RemovalProtectionCounts)
{
  // The counter is global and may already have been raised, so only the difference is checked.
  int before = MGlobalCounter.load();
  MGlobalRemovalProtection();
  EXPECT_EQ(MGlobalCounter.load(), before + 1);
}

// Last: the module stays registered, and the exit hook must delete it before the load-time objects go (its
// destructor ends the program with status 3 otherwise).
TEST(ModuleExit, ZZModuleStillRegisteredAtExitDiesFirst)
{
  // A plain TEST and not one on the fixture: its TearDown would demand that no module is left,
  // while this test leaves one on purpose. The factory is not restored either.
  MModuleHooks::SetFactory(&MakeTestModule);
  ASSERT_NE(MCreateModule("Forever"), nullptr);
  // Switched on only here, so the destructors of modules in earlier tests never ended the process.
  // The verdict comes after main has returned, as the exit status.
  CheckExitOrder = true;
}
