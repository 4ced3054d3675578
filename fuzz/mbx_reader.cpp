// Fuzz target: the readers of stored trees, which meet host state chunks, presets and clipboard texts. The bytes
// go through the universal loader (zlib MBX, plain MBX, "$" + Base64), the record reader directly, and the value
// record reader at every offset. Whatever loads must save and load again; a refused reload is a fault.
#include "MFuzzSupport.h"
#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MVariant.h"
#include "data/xml/MXmlItem.h"
#include "kernel/system/MException.h"

#include <cstdint>

namespace
{
  using MFuzzSupport::Attempt;
  using MFuzzSupport::Check;

  int Depth(MXmlItem const& item)
  {
    int deepest = 0;
    for (MXmlItem const* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
    {
      int depth = Depth(*sub);
      deepest = depth > deepest ? depth : deepest;
    }
    return deepest + 1;
  }

  void SavesAndLoadsAgain(MXmlItem const& item)
  {
    Check(Depth(item) <= MXmlItem::MaxDepth);
    for (char compress : {0, 1})
    {
      MMemoryStream saved;
      item.SaveMBX(saved, compress);
      saved.Seek(0, MStream::FromStart);
      MXmlItem again;
      // A tree that loaded must load again from what it saved: a refusal here is a fault, not hostile input.
      Check(Attempt([&] { again.Load(saved); }));
      Check(again.GetAttributeCount() == item.GetAttributeCount());
      Check(again.GetSubItemCount() == item.GetSubItemCount());
    }
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  MBuffer buffer;
  buffer.Attach(const_cast<uint8_t*>(data), static_cast<long long>(size));

  {
    MMemoryStream stream;
    stream.Attach(buffer);
    MXmlItem item;
    if (Attempt([&] { item.Load(stream); }))
      SavesAndLoadsAgain(item);
  }
  {
    MXmlItem item;
    if (Attempt([&] { item.LoadMBX_(buffer, 0); }))
      SavesAndLoadsAgain(item);
  }

  for (long long offset = 0; offset < static_cast<long long>(size) && offset < 64; ++offset)
  {
    MVariant value;
    try
    {
      long long end = value.Load(buffer, offset);
      Check(end > offset && end <= static_cast<long long>(size));
      (void)value.GetString();
      (void)value.GetInt64();
      (void)value.GetInt8();
      (void)value.GetFloat();
      MVariant copy(value);
      Check(copy.Compare(value) == 0);
    }
    catch (MException const&)
    {
      Check(value.GetType() == MVariant::String && value.IsEmpty());
    }
  }
  return 0;
}
