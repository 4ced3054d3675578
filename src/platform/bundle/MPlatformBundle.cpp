#include "platform/bundle/MPlatformBundle.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace MPlatform
{
  std::string GetMainBundlePath()
  {
    // readlink does not terminate and truncates silently: grow until the answer is shorter than the buffer.
    std::vector<char> buffer(PATH_MAX);
    for (;;)
    {
      ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
      if (length < 0)
        return {};
      if (static_cast<std::size_t>(length) < buffer.size())
        return std::string(buffer.data(), static_cast<std::size_t>(length));
      if (buffer.size() >= (std::size_t(1) << 20))
        return {};
      buffer.resize(buffer.size() * 2);
    }
  }

  std::string GetLibraryPath(void const* address)
  {
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !info.dli_fname)
      return {};
    // The program itself is recorded with an empty name in the link map and with argv[0] by dladdr.
    if (map && map->l_prev == nullptr)
      return GetMainBundlePath();
    if (info.dli_fname[0] == '/')
      return info.dli_fname;
    char* resolved = realpath(info.dli_fname, nullptr);
    if (!resolved)
      return info.dli_fname;
    std::string path(resolved);
    std::free(resolved);
    return path;
  }
}
