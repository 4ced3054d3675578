// Fuzz target: the resource library readers over arbitrary bytes, in place from memory and by copy from a stream
// that cannot tell its size, then every item looked up and its stored bytes read. A library either loads with
// every item inside its data area or throws MException and is left empty. Each item's stream is read, inflating
// compressed resources.
#include "MFuzzSupport.h"
#include "data/resources/MResourceLibrary.h"
#include "kernel/system/MException.h"

#include <cstdint>
#include <cstring>
#include <vector>

using MFuzzSupport::Check;

namespace
{
  // Only Read: the copying reader must cope without the size.
  class Bytes : public MStream
  {
  public:
    Bytes(uint8_t const* data, size_t size) : m_data(data), m_size(size) {}
    long long Read(void* target, long long count) override
    {
      long long n = count < 0 ? 0 : (long long)(m_size - m_at) < count ? (long long)(m_size - m_at) : count;
      // An empty input may come as a null pointer, which memcpy must not see even for nothing.
      if (n > 0)
        std::memcpy(target, m_data + m_at, size_t(n));
      m_at += size_t(n);
      return n;
    }

  private:
    uint8_t const* m_data;
    size_t m_size;
    size_t m_at = 0;
  };

  void Walk(MResourceLibrary& library)
  {
    MBuffer const& area = library.GetDataArea();
    unsigned sum = 0;
    for (int i = 0; i < library.GetItemCount(); ++i)
    {
      MResourceLibrary::Item& item = library.GetItem(i);
      Check(item.GetStoredSize() >= 0 && item.GetStoredSize() <= area.GetSize());
      Check(item.GetStoredSize() == 0 || (item.GetStoredData() >= area.GetBytes() &&
                                          item.GetStoredData() + item.GetStoredSize() <= area.GetBytes() +
                                                                                            area.GetSize()));
      for (long long k = 0; k < item.GetStoredSize(); ++k)
        sum += item.GetStoredData()[k];
      Check(library.Get(item.GetID()).GetID() == item.GetID());
      // The item's stream: stored bytes in place, or compressed ones inflated (a bounded amount of them).
      try
      {
        MStream* stream = item.GetStream();
        unsigned char piece[4096];
        long long budget = 1 << 20;
        for (long long n; budget > 0 && (n = stream->Read(piece, sizeof piece)) > 0;)
          budget -= n;
      }
      catch (MException const&)
      {
        Check(item.IsCompressed());
      }
    }
    (void)sum;
  }

  void Expect(MResourceLibrary& library, bool loaded)
  {
    if (loaded)
      Walk(library);
    else
      Check(library.GetItemCount() == 0 && library.GetDataArea().GetSize() == 0 && library.GetSubItemCount() == 0);
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  // A private copy, so that a read past the end lands outside the allocation the sanitizer watches.
  std::vector<unsigned char> block(data, data + size);
  MResourceLibrary library;
  {
    MMemoryStream source;
    source.Attach(block.data(), (long long)block.size());
    Expect(library, MFuzzSupport::Attempt([&] { library.Load(source); }));
  }
  {
    Bytes source(block.data(), block.size());
    Expect(library, MFuzzSupport::Attempt([&] { library.Load(static_cast<MStream&>(source)); }));
  }
  return 0;
}
