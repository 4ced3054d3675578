#pragma once

// Helpers of the variant and item tree tests: byte vectors in and out of memory streams, and the message of an
// MException thrown by a call; for the item tests, names and messages as one byte per character.

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <string>
#include <vector>

namespace DataTest
{
  using Bytes = std::vector<unsigned char>;

  inline std::string Text(MStringT<60> const& text)
  {
    return MStringDetail::EncodeUtf8(text);
  }

  inline void LoadText(MXmlItem& tree, std::string const& text)
  {
    MMemoryStream source;
    source.Attach(const_cast<char*>(text.data()), static_cast<long long>(text.size()));
    tree.LoadXML(source);
  }

  /// The tree's plain MBX bytes.
  inline std::string Mbx(MXmlItem const& tree)
  {
    MMemoryStream out;
    tree.SaveMBX(out, 0);
    return std::string(reinterpret_cast<char const*>(out.GetData()), std::size_t(out.GetSize()));
  }

  inline void LoadMbx(MXmlItem& tree, std::string const& bytes)
  {
    MMemoryStream source;
    source.Attach(const_cast<char*>(bytes.data()), static_cast<long long>(bytes.size()));
    tree.LoadMBX(source);
  }

  inline std::string AsString(Bytes const& bytes)
  {
    return std::string(bytes.begin(), bytes.end());
  }

  inline Bytes FromString(std::string const& text)
  {
    return Bytes(text.begin(), text.end());
  }

  /// Everything the memory stream holds, whatever its position.
  inline Bytes Contents(MMemoryStream const& memory)
  {
    return Bytes(memory.GetData(), memory.GetData() + memory.GetSize());
  }

  /// Writes the bytes and rewinds.
  inline void Fill(MMemoryStream& memory, Bytes const& bytes)
  {
    memory.Write(bytes.data(), static_cast<long long>(bytes.size()));
    memory.Seek(0, MStream::FromStart);
  }

  /// The message of the MException the call throws (UTF-8), "" when it returns normally.
  template<class Call>
  std::string ErrorOf(Call&& call)
  {
    try
    {
      call();
    }
    catch (MException const& e)
    {
      return Text(e.GetMessage());
    }
    return "";
  }

  /// The code of the MException the call throws, -1 when it returns normally.
  template<class Call>
  int CodeOf(Call&& call)
  {
    try
    {
      call();
    }
    catch (MException const& e)
    {
      return e.GetCode();
    }
    return -1;
  }
} // namespace DataTest

// The item tests compare texts byte per character (Latin-1), unlike DataTest's UTF-8: kept apart for that.
namespace ItemTest
{
  /// Each character's code cut to one byte.
  inline std::string Text(MString const& s)
  {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i)
      out += char(s[i].Code);
    return out;
  }

  /// The message of the MException the call throws, "<no exception>" when it returns normally.
  inline std::string ErrorText(auto&& call)
  {
    try
    {
      call();
    }
    catch (MException const& e)
    {
      return Text(e.GetMessage());
    }
    return "<no exception>";
  }

  /// The names of the item's direct sub-items in order.
  inline std::vector<std::string> Names(MXmlItem const& item)
  {
    std::vector<std::string> names;
    for (MXmlItem* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
      names.push_back(Text(sub->GetName()));
    return names;
  }
} // namespace ItemTest
