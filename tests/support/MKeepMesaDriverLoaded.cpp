// Linked into test programs that open and close EGL displays on X11: Mesa unloads its DRI driver when the last
// such display ends, and LeakSanitizer then cannot name the module of the driver's allocations it keeps until exit
// (so the Mesa suppressions cannot match them). Opening the driver once more with RTLD_NODELETE keeps it mapped.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace
{
  struct KeepMesaDriverLoaded
  {
    KeepMesaDriverLoaded()
    {
      std::string folders;
      if (char const* path = std::getenv("LIBGL_DRIVERS_PATH"))
        folders = std::string(path) + ":";
      folders += "/usr/lib/x86_64-linux-gnu/dri:/usr/lib64/dri:/usr/lib/dri";
      std::size_t start = 0;
      while (start <= folders.size())
      {
        std::size_t const end = std::min(folders.find(':', start), folders.size());
        std::string const file = folders.substr(start, end - start) + "/swrast_dri.so";
        if (end > start && dlopen(file.c_str(), RTLD_NOW | RTLD_NODELETE | RTLD_LOCAL))
          return;
        start = end + 1;
      }
    }
  } const keep;
} // namespace
