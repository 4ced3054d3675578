// Trees that share name nodes are copied, renamed, loaded and destroyed on different threads at once: each thread
// hands what it made to the next, which checks and destroys it. ThreadSanitizer runs this test (label threads);
// the counts at the end show that every reference taken was given back.
#include "data/MMemoryStream.h"
#include "data/MXmlItem.h"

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
        out += "<control id=\"c" + std::to_string(k) + "\" x=\"" + std::to_string(k) + "\"/>";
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
  ASSERT_EQ(controlName.GetReferenceCount(), 41); // forty controls and this handle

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
  EXPECT_EQ(controlName.GetReferenceCount(), 41 + 40 * Threads);
  seeds.clear();
  EXPECT_EQ(controlName.GetReferenceCount(), 41);
  EXPECT_EQ(idName.GetReferenceCount(), 45); // forty controls, four panels and this handle
}
