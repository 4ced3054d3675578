// MD5 throughput: the hash stream over 256 MiB in 64 KiB writes (as the large resource library feeds it) and in one
// write, beside OpenSSL's MD5 over the same bytes in the same run; the target is at least 0.9 of it.
#include "data/streams/MMD5Stream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <openssl/evp.h>

namespace
{
  constexpr std::size_t Size = 256u << 20;

  std::vector<unsigned char> const& Message()
  {
    static std::vector<unsigned char> const bytes = [] {
      std::vector<unsigned char> b(Size);
      unsigned state = 12345;
      for (auto& x : b)
        x = static_cast<unsigned char>((state = state * 1664525u + 1013904223u) >> 24);
      return b;
    }();
    return bytes;
  }

  void MD5_HashStream(benchmark::State& state)
  {
    auto const& message = Message();
    long long const piece = state.range(0);
    for (auto _ : state)
    {
      MMD5Stream md5;
      for (std::size_t at = 0; at < message.size(); at += std::size_t(piece))
        md5.Write(message.data() + at, piece);
      md5.Finalize();
      unsigned char digest[16];
      md5.GetHash(digest);
      benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(Size));
  }
  BENCHMARK(MD5_HashStream)->Arg(65536)->Arg(long(Size))->Unit(benchmark::kMillisecond)->Iterations(4);

  void Reference_OpenSSL_MD5(benchmark::State& state)
  {
    auto const& message = Message();
    for (auto _ : state)
    {
      unsigned char digest[16];
      unsigned int length = 0;
      EVP_Digest(message.data(), message.size(), digest, &length, EVP_md5(), nullptr);
      benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(Size));
  }
  BENCHMARK(Reference_OpenSSL_MD5)->Unit(benchmark::kMillisecond)->Iterations(4);
} // namespace
