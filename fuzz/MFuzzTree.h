// Loading a stored tree from fuzz input: shared by the targets over stored forms.
#pragma once

#include "MFuzzSupport.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"

#include <cstddef>
#include <cstdint>

namespace MFuzzSupport
{
  /// Loads any stored tree form (text XML or MBX, compressed or not) from the bytes; false when the reader refuses
  /// them.
  inline bool LoadTree(uint8_t const* data, std::size_t size, MXmlItem& tree)
  {
    MMemoryStream input;
    input.Write(data, static_cast<long long>(size));
    input.Seek(0, MStream::SeekOrigin(0));
    return Attempt([&] { tree.Load(input); });
  }
} // namespace MFuzzSupport
