// Fuzz target: the whole-tree operations on trees from outside (host chunks, presets, clipboard texts): whatever
// the loader accepts is copied, compared, counted, searched, sorted, moved, iterated, read as bytes and merged, and
// every list must keep counts that match its links.
#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "kernel/system/MException.h"
#include "kernel/system/MRandom.h"

#include <cstdint>

namespace
{
  void Check(bool condition)
  {
    if (!condition)
      __builtin_trap();
  }

  // Items in the tree, with every list checked against its links on the way.
  int CountAndCheck(MXmlItem& root)
  {
    int items = 0;
    MXmlItem::IteratorRecursive it(root);
    while (++it)
    {
      ++items;
      int count = 0;
      MXmlItem* previous = nullptr;
      for (MXmlItem* sub = it->GetFirstSubItem(); sub; sub = sub->GetNext())
      {
        Check(sub->GetParent() == it.GetCurrent() && sub->GetPrevious() == previous);
        previous = sub;
        ++count;
      }
      Check(count == it->GetSubItemCount() && previous == it->GetLastSubItem());
    }
    return items;
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size > 1 << 18)
    return 0;
  MBuffer buffer;
  buffer.Attach(const_cast<uint8_t*>(data), static_cast<long long>(size));
  MXmlItem item;
  try
  {
    MMemoryStream stream;
    stream.Attach(buffer);
    item.Load(stream);
  }
  catch (MException const&)
  {
    return 0;
  }

  int const items = CountAndCheck(item);
  MXmlItem copy;
  copy = item;
  Check(CountAndCheck(copy) == items);
  (void)item.CompareTheEntireXML(copy);

  MStringT<60> name = item.GetFirstSubItem() ? item.GetFirstSubItem()->GetName() : MStringT<60>("x");
  Check(copy.GetSubItemCountRecursive(name) == item.GetSubItemCountRecursive(name));
  if (copy.HasSubItemRecursive(name))
    Check(copy.GetSubItem() != nullptr);

  MStringT<60> attribute("name");
  if (MAttribute const* first = item.GetAttributes().GetFirst())
    attribute = first->GetName().GetString();
  copy.SortByAttribute(attribute);
  copy.MoveItem(0, copy.GetSubItemCount());
  Check(CountAndCheck(copy) == items);

  unsigned char bytes[64];
  MXmlItem::IteratorRecursive it(copy);
  while (++it)
  {
    try
    {
      (void)it->GetValue(bytes, sizeof bytes, 1, 2);
    }
    catch (MException const&)
    {
    }
  }

  MXmlItem merged;
  merged = item;
  merged += item;
  Check(CountAndCheck(merged) == 2 * items - 1);
  {
    MRand::ScopedState seed(MRand::Global, size);
    merged.RandomMerge(copy, 1);
  }
  CountAndCheck(merged);
  CountAndCheck(copy);
  return 0;
}
