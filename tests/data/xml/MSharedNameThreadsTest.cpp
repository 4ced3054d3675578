// Trees that share name nodes are copied, renamed, loaded and destroyed on different threads at once: each thread
// hands what it made to the next, which checks and destroys it; and threads meeting the same new names at once get
// one permanent node per name. ThreadSanitizer runs these tests (label threads); the counts of the counted nodes at
// the end show that every reference taken was given back.
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
  std::string Panels()
  {
    std::string out = "<gui version=\"3\">";
    for (int panel = 0; panel < 4; ++panel)
    {
      out += "<panel id=\"p" + std::to_string(panel) + "\">";
      for (int k = 0; k < 10; ++k)
        out += "<control id=\"c" + std::to_string(k) + "\" x=\"" + std::to_string(k) +
               "\" a_name_longer_than_a_cache_slot=\"1\"/>";
      out += "</panel>";
    }
    return out + "</gui>";
  }

  void LoadText(MXmlItem& tree, std::string const& text)
  {
    MMemoryStream source;
    source.Attach(const_cast<char*>(text.data()), static_cast<long long>(text.size()));
    tree.LoadXML(source);
  }

  MXmlItem* FirstControl(MXmlItem& tree) { return tree.GetFirstSubItem()->GetFirstSubItem(); }

  struct Mailbox
  {
    std::mutex Lock;
    std::vector<std::unique_ptr<MXmlItem>> Trees;
  };
} // namespace

TEST(MSharedNameThreads, TreesSharingNamesLiveAndDieOnOtherThreads)
{
  constexpr int Threads = 6;
  constexpr int Rounds = 40;
  std::string const text = Panels();
  MXmlItem original;
  LoadText(original, text);
  MItemName const controlName = FirstControl(original)->GetSharedName();
  MAttributeName const idName = FirstControl(original)->GetAttributes().GetFirst()->GetSharedName();
  ASSERT_TRUE(controlName.IsPermanent()); // shared by every tree below, never counted
  ASSERT_TRUE(idName.IsPermanent());
  // A name the reader does not keep is counted: its node is this control's and its copies'.
  MAttributeName const longName = FirstControl(original)->GetAttributes().GetLast()->GetSharedName();
  ASSERT_EQ(longName.GetReferenceCount(), 2);

  std::vector<std::unique_ptr<MXmlItem>> seeds;
  for (int i = 0; i < Threads; ++i)
  {
    seeds.push_back(std::make_unique<MXmlItem>());
    *seeds.back() = original;
  }
  std::vector<Mailbox> boxes(Threads);
  std::atomic<int> wrongNames{0};

  auto work = [&](int me)
  {
    MXmlItem& seed = *seeds[std::size_t(me)];
    Mailbox& next = boxes[std::size_t((me + 1) % Threads)];
    Mailbox& mine = boxes[std::size_t(me)];
    for (int round = 0; round < Rounds; ++round)
    {
      std::vector<std::unique_ptr<MXmlItem>> made;
      for (int k = 0; k < 3; ++k)
      {
        auto copy = std::make_unique<MXmlItem>();
        *copy = seed;
        made.push_back(std::move(copy));
      }
      FirstControl(*made[1])->SetName(MStringT<60>("fader")); // copy-on-write beside the other holders
      made.push_back(std::make_unique<MXmlItem>());
      LoadText(*made.back(), text); // nodes of this thread's reader
      // Built from strings: nodes of this thread's own slots, released by the thread that destroys the tree.
      made.push_back(std::make_unique<MXmlItem>(MStringT<60>("gui")));
      MXmlItem* panel = made.back()->AddSubItem(MStringT<60>("panel"));
      panel->SetAttribute(MStringAndHashT<24>("id"), MVariant("p0"));
      for (int k = 0; k < 10; ++k)
        panel->AddSubItem(MStringT<60>("control"))->SetAttribute(MStringAndHashT<24>("id"), MVariant(k));
      {
        std::lock_guard<std::mutex> hold(next.Lock);
        for (auto& tree : made)
          next.Trees.push_back(std::move(tree));
      }
      std::vector<std::unique_ptr<MXmlItem>> received;
      {
        std::lock_guard<std::mutex> hold(mine.Lock);
        received.swap(mine.Trees);
      }
      for (auto& tree : received)
      {
        MXmlItem* control = FirstControl(*tree)->GetNext();
        if (!(control->GetName() == MStringT<60>("control")) ||
            !(control->GetAttributes().GetFirst()->GetName() == MStringAndHashT<24>("id")))
          ++wrongNames;
      }
      received.clear(); // destroyed on this thread, made on another
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < Threads; ++i)
    threads.emplace_back(work, i);
  for (std::thread& thread : threads)
    thread.join();
  for (Mailbox& box : boxes)
    box.Trees.clear();

  EXPECT_EQ(wrongNames.load(), 0);
  EXPECT_EQ(longName.GetReferenceCount(), 2 + Threads);
  seeds.clear();
  EXPECT_EQ(longName.GetReferenceCount(), 2);
  EXPECT_EQ(controlName.GetReferenceCount(), 0);
  MXmlItem later;
  LoadText(later, text);
  EXPECT_TRUE(FirstControl(later)->GetSharedName().SharesNodeWith(controlName));
  EXPECT_TRUE(FirstControl(later)->GetAttributes().GetFirst()->GetSharedName().SharesNodeWith(idName));
}

TEST(MSharedNameThreads, ThreadsMeetingNewNamesAtOnceGetOneNodeEach)
{
  // Every thread asks for the same new names at once, each in its own order, through a program's slots and through
  // a reader; all must end on one node per name, and the table must have made exactly one per name.
  constexpr int Threads = 8;
  constexpr int Names = 600;
  std::vector<std::string> names;
  for (int i = 0; i < Names; ++i)
    names.push_back("race" + std::to_string(i));
  int const itemsBefore = MItemName::GetPermanentCount();
  int const keysBefore = MAttributeName::GetPermanentCount();

  std::vector<std::vector<MItemName>> items(Threads, std::vector<MItemName>(Names));
  std::vector<std::vector<MAttributeName>> keys(Threads, std::vector<MAttributeName>(Names));
  std::atomic<int> ready{0};
  auto work = [&](int me)
  {
    ++ready;
    while (ready.load() < Threads)
      std::this_thread::yield();
    MXmlItem root;
    for (int n = 0; n < Names; ++n)
    {
      int const i = (me % 2 == 0) ? n : Names - 1 - n;
      MStringT<60> name(names[std::size_t(i)].c_str());
      MXmlItem* item = root.AddSubItem(name);
      item->SetAttribute(MStringAndHashT<24>(name), MVariant(i));
      items[std::size_t(me)][std::size_t(i)] = item->GetSharedName();
      keys[std::size_t(me)][std::size_t(i)] = item->GetAttributes().GetFirst()->GetSharedName();
    }
    std::string text = "<r>";
    for (int n = Names - 1; n >= 0; --n)
      text += "<" + names[std::size_t(n)] + " " + names[std::size_t(n)] + "=\"1\"/>";
    MXmlItem loaded;
    LoadText(loaded, text + "</r>");
    int n = Names - 1;
    for (MXmlItem* item = loaded.GetFirstSubItem(); item; item = item->GetNext(), --n)
    {
      if (!item->GetSharedName().SharesNodeWith(items[std::size_t(me)][std::size_t(n)]) ||
          !item->GetAttributes().GetFirst()->GetSharedName().SharesNodeWith(keys[std::size_t(me)][std::size_t(n)]))
        items[std::size_t(me)][std::size_t(n)] = MItemName(); // shows up below as a mismatch
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < Threads; ++i)
    threads.emplace_back(work, i);
  for (std::thread& thread : threads)
    thread.join();

  for (int t = 0; t < Threads; ++t)
    for (int i = 0; i < Names; ++i)
    {
      ASSERT_TRUE(items[std::size_t(t)][std::size_t(i)].IsPermanent());
      ASSERT_TRUE(items[std::size_t(t)][std::size_t(i)].SharesNodeWith(items[0][std::size_t(i)])) << t << " " << i;
      ASSERT_TRUE(keys[std::size_t(t)][std::size_t(i)].SharesNodeWith(keys[0][std::size_t(i)])) << t << " " << i;
    }
  for (int i = 0; i < Names; ++i)
  {
    ASSERT_TRUE(items[0][std::size_t(i)].Get() == MStringT<60>(names[std::size_t(i)].c_str())) << i;
    ASSERT_TRUE(keys[0][std::size_t(i)].Get() == MStringAndHashT<24>(MStringT<60>(names[std::size_t(i)].c_str())));
  }
  EXPECT_EQ(MItemName::GetPermanentCount(), itemsBefore + Names + 1); // and the loaded root, "r"
  EXPECT_EQ(MAttributeName::GetPermanentCount(), keysBefore + Names);
}
