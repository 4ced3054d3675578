#pragma once

// zlib streams made with zlib itself, for the tests of inflation limits: a prefix, a run of zero bytes or of a
// repeated pattern whose length divides 2^20 (fed piece by piece, so a run of gigabytes never exists in memory) and
// a suffix.

#include <gtest/gtest.h>

#include <vector>
#include <zlib.h>

namespace DataTest
{
  /// A zlib stream of prefix, `zeros` bytes that repeat `pattern` (zero bytes when it is empty), and suffix.
  inline std::vector<unsigned char> ZlibOf(std::vector<unsigned char> const& prefix, long long zeros,
                                           std::vector<unsigned char> const& suffix = {},
                                           std::vector<unsigned char> const& pattern = {})
  {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 1), Z_OK); // the fastest level: the runs of zeros are long
    std::vector<unsigned char> zeroPiece(1 << 20), out(1 << 16), result;
    for (std::size_t i = 0; !pattern.empty() && i < zeroPiece.size(); ++i)
      zeroPiece[i] = pattern[i % pattern.size()];
    auto feed = [&](unsigned char const* data, long long n, int flush)
    {
      z.next_in = const_cast<unsigned char*>(data);
      z.avail_in = uInt(n);
      do
      {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        result.insert(result.end(), out.data(), out.data() + (out.size() - z.avail_out));
      } while (z.avail_out == 0 || z.avail_in > 0);
    };
    feed(prefix.data(), static_cast<long long>(prefix.size()), Z_NO_FLUSH);
    for (long long left = zeros; left > 0;)
    {
      long long n = left < static_cast<long long>(zeroPiece.size()) ? left : static_cast<long long>(zeroPiece.size());
      feed(zeroPiece.data(), n, Z_NO_FLUSH);
      left -= n;
    }
    feed(suffix.data(), static_cast<long long>(suffix.size()), Z_FINISH);
    deflateEnd(&z);
    return result;
  }
} // namespace DataTest
