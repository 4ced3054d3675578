#include "platform/x11/MPlatformUriList.h"

#include <unistd.h>

namespace MPlatform
{
  namespace
  {
    int HexDigit(char c)
    {
      if (c >= '0' && c <= '9')
        return c - '0';
      if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
      if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
      return -1;
    }

    bool EqualsIgnoringCase(std::string_view a, std::string_view b)
    {
      if (a.size() != b.size())
        return false;
      for (std::size_t i = 0; i < a.size(); ++i)
      {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
          x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
          y = char(y - 'A' + 'a');
        if (x != y)
          return false;
      }
      return true;
    }

    /// One URI's path, or false when it is not a sound file URI of this host.
    bool FilePath(std::string_view uri, std::string_view hostName, std::string& path)
    {
      constexpr std::string_view scheme = "file://";
      if (uri.size() < scheme.size() || !EqualsIgnoringCase(uri.substr(0, scheme.size()), scheme))
        return false;
      uri.remove_prefix(scheme.size());
      std::size_t const slash = uri.find('/');
      if (slash == std::string_view::npos)
        return false;
      std::string_view const host = uri.substr(0, slash);
      if (!host.empty() && !EqualsIgnoringCase(host, "localhost") &&
          !(!hostName.empty() && EqualsIgnoringCase(host, hostName)))
        return false;
      std::string_view const encoded = uri.substr(slash);
      // A query or fragment has no place in a file's path.
      if (encoded.find_first_of("?#") != std::string_view::npos)
        return false;
      path.clear();
      for (std::size_t i = 0; i < encoded.size(); ++i)
      {
        char const c = encoded[i];
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
          return false;
        if (c != '%')
        {
          path += c;
          continue;
        }
        if (i + 2 >= encoded.size())
          return false;
        int const high = HexDigit(encoded[i + 1]);
        int const low = HexDigit(encoded[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0))
          return false;
        path += char(high * 16 + low);
        i += 2;
      }
      return true;
    }
  } // namespace

  std::vector<std::string> ParseFileUriList(std::string_view list, std::string_view hostName)
  {
    std::vector<std::string> paths;
    std::size_t at = 0;
    while (at < list.size())
    {
      std::size_t end = list.find('\n', at);
      if (end == std::string_view::npos)
        end = list.size();
      std::string_view line = list.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
      if (line.empty() || line.front() == '#')
        continue;
      std::string path;
      if (FilePath(line, hostName, path))
        paths.push_back(std::move(path));
    }
    return paths;
  }

  std::string GetHostName()
  {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
      return std::string();
    return std::string(name);
  }
} // namespace MPlatform
