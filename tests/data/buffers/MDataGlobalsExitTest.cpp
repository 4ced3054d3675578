// Trees, buffers and names held by a static object made before the data layer's first use are destroyed after every
// other static of the program: the pools they go back to must still be there. Under the address sanitizer a pool
// destroyed first shows as a use after free at exit; otherwise the destructor's own checks fail the process.
#include "data/buffers/MBuffer.h"
#include "data/xml/MXmlItem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace
{
  MString Number(int i) { return MString(std::to_string(i).c_str()); }

  bool Holds(MXmlItem const& tree, int items)
  {
    if (tree.GetSubItemCount() != items)
      return false;
    int i = 0;
    for (MXmlItem const* item = tree.GetFirstSubItem(); item; item = item->GetNext(), ++i)
      if (item->GetAttribute(MStringAndHashT<24>("index"), MString()) != Number(i) ||
          item->GetAttribute(MStringAndHashT<24>("a-name-longer-than-any-kept-name"), MString()) != MString("long"))
        return false;
    return true;
  }

  void Fill(MXmlItem& tree, int items)
  {
    for (int i = 0; i < items; ++i)
    {
      MXmlItem* item = tree.AddSubItem(MString("control"));
      item->SetAttribute(MStringAndHashT<24>("index"), Number(i));
      item->SetAttribute(MStringAndHashT<24>("a-name-longer-than-any-kept-name"), MString("long"));
      item->SetAttribute(MStringAndHashT<24>("tooltip"), MString("a value long enough to take a block of its own"));
    }
  }

  // Constructed before main, so before any pool is first used; filled by the test, destroyed after main.
  struct StaticTrees
  {
    MXmlItem Tree;
    MXmlItem FromThread;
    std::unique_ptr<MBuffer> Buffer;

    ~StaticTrees()
    {
      bool whole = Holds(Tree, 200) && Holds(FromThread, 50) && Buffer && Buffer->GetSize() == 4096;
      Tree.Clear();
      FromThread.Clear();
      Buffer.reset();
      // The pools still serve a tree made here.
      MXmlItem late;
      Fill(late, 100);
      whole = whole && Holds(late, 100);
      if (!whole)
      {
        std::fputs("a tree of the static destructor lost its content\n", stderr);
        std::_Exit(1);
      }
    }
  };
  StaticTrees Statics;
} // namespace

TEST(MDataGlobalsExit, StaticTreesOutliveTheDataLayersFirstUse)
{
  Fill(Statics.Tree, 200);
  std::thread([] { Fill(Statics.FromThread, 50); }).join();
  Statics.Buffer = std::make_unique<MBuffer>();
  Statics.Buffer->Allocate(4096);
  EXPECT_TRUE(Holds(Statics.Tree, 200));
  EXPECT_TRUE(Holds(Statics.FromThread, 50));
}
