#include "data/MLargeResourceLibrary.h"

#include "kernel/MException.h"

MLargeResourceLibrary::~MLargeResourceLibrary() = default;

MLargeResourceLibraryLoader::~MLargeResourceLibraryLoader()
{
  Clear();
}

void MLargeResourceLibraryLoader::Clear() noexcept
{
  // The loader only ever decompresses, and closing a decompressor cannot fail; a compressor a caller left
  // unfinished keeps its state until the stream is destroyed, which frees it.
  try
  {
    m_zlib.Close();
  }
  catch (MException const&)
  {
  }
  m_window.Close();
  m_memory.Clear();
}
