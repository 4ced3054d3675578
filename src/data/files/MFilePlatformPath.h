#pragma once

// How the file functions hand texts to the platform layer: UTF-8 from the UTF-8 codec. A text holding a zero
// character gives no bytes at all, which every platform call takes as a path that names nothing, so a hidden zero
// can never cut a path short into another one.

#include "data/buffers/MDataGlobals.h"
#include "data/codecs/MEncoding.h"

#include <string>

namespace MFileDetail
{
  inline std::string PlatformBytes(MStringT<60> const& text)
  {
    MBuffer bytes = MDataGlobals::Codecs().UTF8.Encode(text, 0);
    if (bytes.GetSize() <= 0)
      return std::string();
    std::string utf8(static_cast<char const*>(bytes.GetData()), std::size_t(bytes.GetSize()));
    if (utf8.find('\0') != std::string::npos)
      utf8.clear();
    return utf8;
  }
} // namespace MFileDetail
