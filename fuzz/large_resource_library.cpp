// Fuzz target: the large resource library reader over arbitrary bytes. An archive either loads or throws
// MException and is left empty; every "file" item of a loaded one is opened and read to its end (at most a few MiB),
// so the loaders and decompressors meet hostile places, sizes and stored bytes. An input that starts with "TAIL"
// gets a matching tail made for it (a flags byte, then the definition as stored; the files area is the definition
// itself), so mutations reach the definition past its digest.
#include "MFuzzSupport.h"
#include "data/resources/MLargeResourceLibrary.h"
#include "data/streams/MMD5Stream.h"
#include "kernel/system/MException.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using MFuzzSupport::Check;

namespace
{
  void ReadFiles(MLargeResourceLibrary& library, MXmlItem& item, long long& budget)
  {
    for (MXmlItem* sub = item.GetFirstSubItem(); sub && budget > 0; sub = sub->GetNext())
    {
      if (sub->GetName() == MStringT<60>(MLargeResourceLibrary::FileItemName))
      {
        try
        {
          std::unique_ptr<MLargeResourceLibraryLoader> loader(library.GetFile(*sub));
          unsigned char piece[4096];
          for (long long n; budget > 0 && (n = loader->GetWindow().Read(piece, sizeof piece)) > 0;)
          {
            Check(n <= static_cast<long long>(sizeof piece));
            budget -= n;
          }
        }
        catch (MException const&)
        {
        }
      }
      ReadFiles(library, *sub, budget);
    }
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  // A private copy, so that a read past the end lands outside the allocation the sanitizer watches.
  std::vector<unsigned char> block(data, data + size);
  if (size >= 5 && std::memcmp(data, "TAIL", 4) == 0)
  {
    unsigned flags = data[4];
    block.assign(data + 5, data + size);
    MMD5Stream md5;
    md5.Write(block.data(), (long long)block.size());
    md5.Finalize();
    unsigned char tail[28] = {};
    md5.GetHash(*reinterpret_cast<unsigned char(*)[16]>(tail));
    for (int i = 0; i < 8; ++i)
      tail[16 + i] = (unsigned char)((unsigned long long)block.size() >> (8 * i));
    tail[24] = (unsigned char)(flags & ~2u);
    block.insert(block.end(), tail, tail + 28);
  }
  MMemoryStream archive;
  archive.Attach(block.data(), (long long)block.size());
  MLargeResourceLibrary library;
  try
  {
    library.Load(archive);
  }
  catch (MException const&)
  {
    Check(library.GetSubItemCount() == 0 && library.GetStream() == nullptr);
    return 0;
  }
  long long budget = 8 << 20;
  ReadFiles(library, library, budget);
  return 0;
}
