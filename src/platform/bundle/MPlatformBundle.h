#pragma once

// Bundle paths: where the code of a module lives on disk. A module's bundle is the file of the shared library that
// holds it or, as a fallback, the running program. Paths are UTF-8 bytes, absolute, with links resolved as the
// system reports them. [any thread] Allocates; reads /proc or the loader's tables, never a file's contents.

#include <string>

namespace MPlatform
{
  /// The absolute path of the running program (the link /proc/self/exe), or the empty text when the system does not
  /// tell it.
  std::string GetMainBundlePath();

  /// The path of the shared object (library or program) whose code or data holds `address`, as the dynamic loader
  /// recorded it when it mapped that object; the empty text when no loaded object holds it. A program started by a
  /// relative name may be recorded under that name: callers that need an absolute path fall back to
  /// GetMainBundlePath for the program itself.
  std::string GetLibraryPath(void const* address);
}
