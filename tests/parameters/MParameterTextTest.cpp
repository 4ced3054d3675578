// Text parameters in the file sandbox: the host value of a file parameter walking the files of its folder, the
// kinds that have no host value, storing, and a real-time host that answers from the cached list without
// allocating.

#include "data/MFileTestEnvironment.h"
#include "data/files/MFileFilter.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "parameters/MParameterText.h"
#include "parameters/ParameterTestSupport.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace
{
  using MFileTest::Str;
  using MParameterTesting::Text;
  namespace fs = std::filesystem;

  /// A base folder holding dir/ with the given files (and a folder and a text file the audio filter skips).
  std::string Folder(std::string const& name, std::vector<std::string> const& files)
  {
    std::string base = MFileTest::Scratch(name);
    // The folder sub.wav carries an audio extension on purpose: a listing that matched names
    // without checking for regular files would count it.
    fs::create_directories(base + "/dir/sub.wav");
    std::ofstream(base + "/dir/notes.txt") << "x";
    for (auto const& file : files)
      std::ofstream(base + "/dir/" + file) << "RIFF";
    return base;
  }

  // Builds a parameter registered without a plug-in (null owner). Kind 2 is the default because it
  // is the kind these tests expect to have a host value.
  struct FileParameter
  {
    FileParameter(std::string const& base, char const* text, int kind = 2)
    {
      // The text given to SetT is relative, so it names a file only together with this folder:
      // "dir/b.wav" means base + "/dir/b.wav".
      p.SetBaseFolder(Str(base));
      // The second string is the storage identifier; the store test finds it again as the
      // attribute name "#ConvolutionFile".
      p.SetT(nullptr, "File", "ConvolutionFile", "", Str(text), kind, &MFileFilter::Audio);
    }
    MParameterText p;
  };
} // namespace

TEST(MParameterText, AFileParameterWalksTheFilesOfItsFolder)
{
  // The files are created out of order, so the positions below hold only if the list is sorted: a
  // is 0, b is 1, c is 2.
  std::string base = Folder("three", {"c.wav", "a.wav", "b.wav"});
  FileParameter f(base, "dir/b.wav");
  MParameterText& p = f.p;
  EXPECT_EQ(p.GetParameterType(), 6);
  EXPECT_FALSE(p.HasFlag(MParameter::HostHidden));
  EXPECT_TRUE(p.HasFlag(MParameter::Stepped));
  EXPECT_EQ(p.GetFileCount(), 3) << "the folder and the text file are not listed";
  // The host value is index / (count - 1), here 1 / 2.
  EXPECT_DOUBLE_EQ(p.GetParameterEdited(), 0.5);
  EXPECT_DOUBLE_EQ(p.GetParameterProcessing(), 0.5);
  // Asking for the text at another position is a pure query: the next line still finds b selected.
  // Shown names drop the folder and the extension.
  EXPECT_EQ(Text(p.GetParameterValueTextFrom01(1.0)), "c");
  EXPECT_EQ(Text(p.GetParameterValueText()), "b");
  EXPECT_TRUE(p.SetParameterEdited(0.0));
  EXPECT_EQ(Text(p.GetText()), "dir/a.wav");
  EXPECT_EQ(Text(p.GetTFullPath()), base + "/dir/a.wav");
  EXPECT_EQ(Text(p.GetScannedPath()), base + "/dir/a.wav") << "the same list serves the new file";
  // 0.2 * 2 = 0.4 rounds to index 0, which is already selected, so the setter reports no change.
  EXPECT_FALSE(p.SetParameterEdited(0.2)) << "position 0 again";
  EXPECT_EQ(Text(p.GetParameterValueText()), "a");
  // A value that is not a number changes nothing.
  EXPECT_FALSE(p.SetParameterEdited(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(Text(p.GetText()), "dir/a.wav");
}

// The expected index is value * (count - 1), rounded half to even and kept within the list. With
// two files 0.5 gives 0.5 and rounds to 0, while 0.75 rounds to 1.
TEST(MParameterText, HostValuesRoundHalvesToEvenWithinTheList)
{
  struct Case
  {
    char const* what;
    std::vector<std::string> files;
    char const* text;
    double value;
    bool changed;
    char const* after;
    // Read back after the set, so it is the position of the chosen file and not the value sent:
    // 0.75 comes back as 1.0. With one file count - 1 is zero, and the position is 0.
    double edited;
  } const cases[] = {
      {"two files, 0.5 takes the first", {"a.wav", "b.wav"}, "dir/b.wav", 0.5, true, "dir/a.wav", 0.0},
      {"two files, 0.75 the second", {"a.wav", "b.wav"}, "dir/a.wav", 0.75, true, "dir/b.wav", 1.0},
      {"one file, any value", {"only.wav"}, "dir/only.wav", 0.9, false, "dir/only.wav", 0.0},
      {"a missing file is at 0: 0 is no change", {"a.wav", "b.wav"}, "dir/gone.wav", 0.0, false, "dir/gone.wav", 0.0},
      {"a missing file is at 0: 1 picks b", {"a.wav", "b.wav"}, "dir/gone.wav", 1.0, true, "dir/b.wav", 1.0},
      {"beyond the ends", {"a.wav", "b.wav", "c.wav"}, "dir/b.wav", 7.0, true, "dir/c.wav", 1.0},
      // Numbers at the start compare by value: 1, 2, 10.
      {"natural order", {"10.wav", "2.wav", "1.wav"}, "dir/1.wav", 0.5, true, "dir/2.wav", 0.5},
  };
  int n = 0;
  for (Case const& c : cases)
  {
    // Each case gets its own folder name, since files left by an earlier case would change the
    // count and so the rounding.
    FileParameter f(Folder("round" + std::to_string(n++), c.files), c.text);
    EXPECT_EQ(f.p.SetParameterEdited(c.value), c.changed) << c.what;
    EXPECT_EQ(Text(f.p.GetText()), c.after) << c.what;
    EXPECT_DOUBLE_EQ(f.p.GetParameterEdited(), c.edited) << c.what;
  }
  FileParameter missing(Folder("missing", {"a.wav", "b.wav"}), "dir/gone.wav");
  // A file that is not in the list reports index 0, unlike the kinds without a list, which report
  // -1. That is why sending 0 leaves the missing name in place.
  EXPECT_EQ(missing.p.GetFileIndex(), 0);
}

TEST(MParameterText, AnEmptyFolderAndTheOtherKindsHaveNoHostValue)
{
  // The folder still holds sub.wav and notes.txt, so the list is empty through filtering, not
  // because the directory is bare.
  FileParameter empty(Folder("empty", {}), "dir/a.wav");
  EXPECT_EQ(Text(empty.p.GetParameterValueTextFrom01(0.3)), "Undefined");
  EXPECT_FALSE(empty.p.SetParameterEdited(0.3));
  EXPECT_EQ(Text(empty.p.GetText()), "dir/a.wav");
  EXPECT_DOUBLE_EQ(empty.p.GetParameterEdited(), 0.0);

  std::string base = Folder("kinds", {"a.wav"});
  for (int kind : {0, 1, 5})
  {
    FileParameter f(base, "dir/a.wav", kind);
    EXPECT_TRUE(f.p.HasFlag(MParameter::HostHidden)) << kind;
    EXPECT_FALSE(f.p.SetParameterEdited(1.0)) << kind;
    EXPECT_DOUBLE_EQ(f.p.GetParameterEdited(), 0.0) << kind;
    EXPECT_EQ(Text(f.p.GetParameterValueTextFrom01(1.0)), "") << kind;
    // The current value's text comes from the stored path and needs no list, so it works even
    // where the text for a ratio is empty.
    EXPECT_EQ(Text(f.p.GetParameterValueText()), "a") << kind;
    EXPECT_EQ(f.p.GetFileIndex(), -1) << "no list for kind " << kind;
  }
}

TEST(MParameterText, CustomPathMakesTheTextAbsolute)
{
  std::string base = Folder("custom", {"a.wav", "b.wav"});
  FileParameter f(base, "dir/a.wav");
  f.p.SetTextAndCustomPath(Str(base + "/dir/b.wav"), true);
  EXPECT_EQ(Text(f.p.GetTFullPath()), base + "/dir/b.wav");
  // The list now comes from the folder of the absolute path, where b is the last of two files.
  EXPECT_DOUBLE_EQ(f.p.GetParameterEdited(), 1.0);
  EXPECT_TRUE(f.p.SetParameterEdited(0.0));
  // Choosing a file replaces only the name and keeps the folder part of the text, so an absolute
  // text stays absolute.
  EXPECT_EQ(Text(f.p.GetText()), base + "/dir/a.wav");
}

TEST(MParameterText, StoreAlwaysWritesTheTextAndCustomPathOnlyWhenSet)
{
  std::string base = Folder("store", {"a.wav"});
  FileParameter f(base, "dir/a.wav");
  struct Case
  {
    char const* text;
    bool custom;
    std::vector<std::string> attributes;
  } const cases[] = {
      {"", false, {"#ConvolutionFile="}},
      {"dir/a.wav", false, {"#ConvolutionFile=dir/a.wav"}},
      {"/abs/../x.wav", true, {"#ConvolutionFile=/abs/../x.wav", "#ConvolutionFileCustomPath=1"}},
  };
  for (Case const& c : cases)
  {
    // One parameter serves all cases, so both text and flag are set each time to shed what the
    // previous case loaded.
    f.p.SetTextAndCustomPath(Str(c.text), c.custom);
    MXmlItem item("State");
    MXmlStore save(MXmlStore::Saving, item);
    f.p.Store(save, 0);
    std::vector<std::string> attributes;
    // Collecting every attribute in list order lets the comparison catch extra or reordered ones
    // as well as missing ones.
    for (auto const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      attributes.push_back(Text(MStringT<60>(a->GetName().GetString())) + "=" + Text(a->GetValue().GetString()));
    EXPECT_EQ(attributes, c.attributes) << c.text;
    // Loading the saved tree gives the same text and flag back, paths with ".." kept as they are.
    f.p.SetTextAndCustomPath(Str("other"), !c.custom);
    // Text and flag were just set to differ from the saved state, so a load that skipped either
    // would show. In the first two cases the tree has no custom path attribute, and the load must
    // clear the flag.
    MXmlStore load(MXmlStore::NewParameterIDs, item);
    f.p.Store(load, 0);
    EXPECT_EQ(Text(f.p.GetText()), c.text);
    EXPECT_EQ(f.p.GetCustomPath(), c.custom);
  }
  // A tree without the attributes empties the text and clears custom path.
  f.p.SetTextAndCustomPath(Str("dir/a.wav"), true);
  MXmlItem empty("State");
  MXmlStore load(MXmlStore::NewParameterIDs, empty);
  f.p.Store(load, 0);
  EXPECT_EQ(Text(f.p.GetText()), "");
  EXPECT_FALSE(f.p.GetCustomPath());
}

TEST(MParameterText, ARealtimeHostAnswersFromTheCachedListWithoutAllocating)
{
  // Names this long do not fit a small-string buffer, so a hidden std::string copy on the
  // real-time path would show up as an allocation.
  std::string base = Folder("realtime", {"a-file-with-a-name-long-enough-to-live-on-the-heap-000000000001.wav",
                                         "a-file-with-a-name-long-enough-to-live-on-the-heap-000000000002.wav",
                                         "a-file-with-a-name-long-enough-to-live-on-the-heap-000000000003.wav"});
  FileParameter f(base, "dir/a-file-with-a-name-long-enough-to-live-on-the-heap-000000000002.wav");
  double edited = 0;
  bool changed = false;
  MStringT<60> shown;
  {
    MRealtimeThread::Scope realtime;
    // Results are only gathered while counting; the checks that build strings wait until the scope
    // has closed, as they may allocate themselves.
    MAllocationCounter allocations;
    edited = f.p.GetParameterEdited();
    changed = f.p.SetParameterEdited(1.0);
    shown = f.p.GetParameterValueTextFrom01(0.0);
    // The setter stands left of && so that it runs whatever the first edit returned; changed ends
    // true only if both edits changed the file.
    changed = f.p.SetParameterEdited(0.0) && changed;
    EXPECT_EQ(allocations.GetCount(), 0);
  }
  EXPECT_DOUBLE_EQ(edited, 0.5);
  EXPECT_TRUE(changed);
  EXPECT_EQ(Text(shown), "a-file-with-a-name-long-enough-to-live-on-the-heap-000000000001");
  EXPECT_EQ(Text(f.p.GetText()), "dir/a-file-with-a-name-long-enough-to-live-on-the-heap-000000000001.wav");
  // A main-thread change rescans at once; a real-time reader then finds the new list ready.
  std::string other = Folder("realtime-other", {"z.wav"});
  // This runs after the real-time scope has closed, and the relative text is kept, so it now
  // points to a file the new folder lacks.
  f.p.SetBaseFolder(Str(other));
  EXPECT_EQ(Text(f.p.GetScannedPath()), other + "/dir/a-file-with-a-name-long-enough-to-live-on-the-heap-000000000001.wav");
  MRealtimeThread::Scope realtime;
  EXPECT_EQ(f.p.GetFileCount(), 1);
  EXPECT_EQ(f.p.GetFileIndex(), 0) << "the name is not in the new folder";
  // With one file each ratio maps to index 0: 0.7 * 0 = 0.
  EXPECT_EQ(Text(f.p.GetParameterValueTextFrom01(0.7)), "z");
}

TEST(MParameterTextRace, AHostOnItsAudioThreadAndTheEditorChangeTheFileAtOnce)
{
  std::string base = Folder("race", {"a.wav", "b.wav", "c.wav", "d.wav"});
  // The folders differ in length and share only a.wav, so an index or count taken from one list
  // can be wrong for the other.
  std::string other = Folder("race-other", {"a.wav", "e.wav"});
  FileParameter f(base, "dir/a.wav");
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread audio(
      [&]
      {
        MRealtimeThread::Scope realtime;
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
        {
          double value = f.p.GetParameterEdited();
          EXPECT_TRUE(value >= 0.0 && value <= 1.0);
          // Steps through 0, 0.25, 0.5, 0.75 and 1. With four files these select indices 0, 1, 2,
          // 2 and 3.
          f.p.SetParameterEdited((i % 5) / 4.0);
          MStringT<60> shown = f.p.GetParameterValueTextFrom01(0.5);
          EXPECT_FALSE(shown.IsEmpty());
          rounds.fetch_add(1, std::memory_order_relaxed);
        }
      });
  for (int i = 0; i < 200; ++i)
  {
    // The remainders by 2 and 3 together repeat every six rounds and cover each pairing of folder
    // and text, including dir/e.wav in the folder that has no such file.
    f.p.SetBaseFolder(Str(i % 2 ? other : base));
    f.p.SetText(Str(i % 3 ? "dir/a.wav" : "dir/e.wav"));
    (void)f.p.GetText();
  }
  // The 200 changes may finish before the audio thread gets going; waiting for 100 rounds makes
  // sure it did real work before it is stopped.
  while (rounds.load() < 100)
    std::this_thread::yield();
  // Must come before join, because the audio loop ends only on this flag.
  stop = true;
  audio.join();
  // Whatever interleaving happened, the text names a listed file of the base folder's dir/ or the list is empty.
  std::string text = Text(f.p.GetText());
  // rfind with position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(text.rfind("dir/", 0), 0u) << text;
}
