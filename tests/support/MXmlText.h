#pragma once

// An item tree from text XML held in a string, as the GUI-definition and control tests write their definitions.

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"

#include <memory>
#include <string>

namespace MTest
{
  inline std::unique_ptr<MXmlItem> ParseXml(std::string const& xml)
  {
    MMemoryStream memory;
    memory.Write(xml.data(), static_cast<long long>(xml.size()));
    memory.Seek(0, MStream::SeekOrigin(0));
    auto item = std::make_unique<MXmlItem>();
    item->LoadXML(memory);
    return item;
  }
} // namespace MTest
