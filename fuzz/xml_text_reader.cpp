// Fuzz target: the text XML reader, which meets GUI definitions, style sheets, configuration files and clipboard
// texts. The bytes go through LoadXML (with the default 1024-byte line buffer) and through the word parser over a
// text; whatever loads must save in both layouts and load again to the same shape, and a failed load must leave
// the item as it was.
#include "data/MMLParser.h"
#include "data/MMemoryStream.h"
#include "data/MXmlItem.h"
#include "MFuzzSupport.h"
#include "kernel/MException.h"

#include <cstdint>

namespace
{
  using MFuzzSupport::Check;

  int Count(MXmlItem const& item, int depth, int& deepest)
  {
    deepest = depth > deepest ? depth : deepest;
    int total = 1;
    for (MXmlItem const* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
      total += Count(*sub, depth + 1, deepest);
    return total;
  }

  void SavesAndLoadsAgain(MXmlItem const& item)
  {
    int deepest = 0;
    int items = Count(item, 1, deepest);
    Check(deepest <= MXmlItem::MaxDepth);
    for (char minimalistic : {0, 1})
    {
      MMemoryStream saved;
      try
      {
        item.SaveXML(saved, 0, minimalistic);
      }
      catch (MException const&)
      {
        // Only the compact form refuses something the reader accepted: an item without a name cannot be read, so
        // it is never produced; anything else is a fault.
        __builtin_trap();
      }
      saved.Seek(0, MStream::FromStart);
      MXmlItem again;
      again.Load(saved);
      int againDeepest = 0;
      Check(Count(again, 1, againDeepest) == items);
      Check(again.GetAttributeCount() == item.GetAttributeCount());
    }
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  MBuffer buffer;
  buffer.Attach(const_cast<uint8_t*>(data), static_cast<long long>(size));

  MXmlItem item("kept");
  item.SetAttribute("a", MVariant(1));
  bool loaded = MFuzzSupport::Attempt([&] {
    MMemoryStream stream;
    stream.Attach(buffer);
    item.LoadXML(stream);
    SavesAndLoadsAgain(item);
  });
  if (!loaded)
    Check(item.GetAttributeCount() == 1 && item.GetSubItemCount() == 0);

  // The grammar over a text source, with a client that only counts.
  struct Counter final : MMLParser
  {
    bool ProcessTag(MStringT<60> const&, MAttributeList&, char) override { return ++Tags > 100000; }
    bool ProcessText(MStringT<60> const& text) override
    {
      Check(!text.IsEmpty());
      return false;
    }
    int Tags = 0;
  } counter;
  MFuzzSupport::Attempt([&] {
    MWordParser parser(MFuzzSupport::Text(data, size, false));
    counter.Process(parser);
  });
  return 0;
}
