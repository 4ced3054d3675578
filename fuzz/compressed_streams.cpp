// Fuzz target: zlib and bzip2 data read through the decompressing streams, as state chunks, presets and resource
// libraries hand it over. Reading must end in the data, in "Source compressed stream has invalid content." (code 0
// for data that ends early, 256 for corrupt data) or in the output limit, never in a crash, a hang or a leak, and
// the position must count exactly the bytes handed out.
//
// Input: one control byte, then the compressed bytes. Bit 0 picks bzip2 instead of zlib; bit 1 switches the zlib
// scrambler on; bits 2 to 4 pick the read piece size.
#include "MFuzzSupport.h"
#include "data/streams/MBZIPStream.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MZLibStream.h"
#include "kernel/system/MException.h"

#include <cstdint>
#include <vector>

using MFuzzSupport::Check;

namespace
{
  constexpr long long OutputLimit = 4 << 20;

  template<class Stream>
  void ReadAll(Stream& z, long long piece)
  {
    std::vector<unsigned char> buffer(static_cast<std::size_t>(piece));
    long long total = 0;
    try
    {
      while (total < OutputLimit)
      {
        long long n = z.Read(buffer.data(), piece);
        Check(n >= 0 && n <= piece);
        total += n;
        Check(z.GetPosition() == total);
        if (n < piece)
        {
          Check(z.Eof());
          char c;
          Check(z.Read(&c, 1) == 0);
          break;
        }
      }
    }
    catch (MException const& e)
    {
      Check(e.GetCode() == 0 || e.GetCode() == 256);
    }
    z.Close();
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size == 0 || size > 1 << 20)
    return 0;
  static long long const Pieces[] = {1, 7, 100, 4096, 4097, 65536, 1 << 20, 3};
  long long piece = Pieces[(data[0] >> 2) & 7];
  MMemoryStream in;
  in.Attach(const_cast<uint8_t*>(data + 1), static_cast<long long>(size - 1));
  if (data[0] & 1)
  {
    MBZIPStream z;
    z.Reset(&in, 0, 100);
    ReadAll(z, piece);
  }
  else
  {
    MZLibStream z;
    z.SetScramble((data[0] & 2) != 0);
    z.Reset(&in, 0, 100);
    ReadAll(z, piece);
  }
  return 0;
}
