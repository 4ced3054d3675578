#pragma once

// A one-line picture of an item tree for comparisons in tests: name, [attributes], {value}, (sub-items).
// Example: r[a=1;b=x]{text}(c d[e=2]).

#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringUtf8.h"

#include <string>

namespace DataTest
{
  inline std::string Dump(MXmlItem const& item)
  {
    std::string out = MStringDetail::EncodeUtf8(item.GetName());
    if (item.GetAttributeCount() > 0)
    {
      out += '[';
      for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      {
        out += MStringDetail::EncodeUtf8(a->GetName().GetString()) + "=" +
               MStringDetail::EncodeUtf8(a->GetValue().GetString());
        if (a->GetNext())
          out += ';';
      }
      out += ']';
    }
    if (!item.GetValue().IsEmpty())
      out += '{' + MStringDetail::EncodeUtf8(item.GetValue().GetString()) + '}';
    if (item.GetSubItemCount() > 0)
    {
      out += '(';
      for (MXmlItem const* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
      {
        out += Dump(*sub);
        if (sub->GetNext())
          out += ' ';
      }
      out += ')';
    }
    return out;
  }
} // namespace DataTest
