// Fuzz target: the text XML reader, which meets GUI definitions, style sheets, configuration files and clipboard
// texts. The bytes go through LoadXML (with the default 1024-byte line buffer) and through the word parser over a
// text; whatever loads must save in both layouts and load again to the same shape, and a failed load must leave
// the item as it was. LoadXML reads a memory stream in place and any other stream by lines: both must give the
// same tree, character for character, or the same error.
#include "data/xml/MMLParser.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "MFuzzStreams.h"
#include "MFuzzSupport.h"
#include "kernel/system/MException.h"

#include <cstdint>
#include <cstring>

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

  bool SameText(MStringT<60> const& a, MStringT<60> const& b)
  {
    if (a.GetLength() != b.GetLength())
      return false;
    for (int i = 0; i < a.GetLength(); ++i)
      if (a[i].Code != b[i].Code)
        return false;
    return true;
  }

  bool SameTree(MXmlItem const& a, MXmlItem const& b)
  {
    if (!SameText(a.GetName(), b.GetName()) || a.GetValue().GetType() != b.GetValue().GetType() ||
        !SameText(a.GetValue().GetString(), b.GetValue().GetString()) ||
        a.GetAttributeCount() != b.GetAttributeCount() || a.GetSubItemCount() != b.GetSubItemCount())
      return false;
    for (MAttribute const *x = a.GetAttributes().GetFirst(), *y = b.GetAttributes().GetFirst(); x && y;
         x = x->GetNext(), y = y->GetNext())
      if (!SameText(x->GetName().GetString(), y->GetName().GetString()) ||
          !SameText(x->GetValue().GetString(), y->GetValue().GetString()))
        return false;
    for (MXmlItem const *x = a.GetFirstSubItem(), *y = b.GetFirstSubItem(); x && y; x = x->GetNext(), y = y->GetNext())
      if (!SameTree(*x, *y))
        return false;
    return true;
  }

  // The error's message and code, or empty with -1 when the load succeeds.
  template<class Load>
  MStringT<60> Outcome(Load&& load, int& code)
  {
    code = -1;
    try
    {
      load();
    }
    catch (MException const& e)
    {
      code = e.GetCode();
      return e.GetMessage();
    }
    return MStringT<60>();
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

  // In place and by lines alike.
  {
    MXmlItem inPlace, byLines;
    int inPlaceCode = 0, byLinesCode = 0;
    MStringT<60> inPlaceError = Outcome(
        [&] {
          MMemoryStream stream;
          stream.Attach(buffer);
          inPlace.LoadXML(stream);
        },
        inPlaceCode);
    MStringT<60> byLinesError = Outcome(
        [&] {
          MFuzzSupport::ReadOnlyStream stream(data, size);
          byLines.LoadXML(stream);
        },
        byLinesCode);
    Check(inPlaceCode == byLinesCode && SameText(inPlaceError, byLinesError) && SameTree(inPlace, byLines));
  }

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
