#pragma once

// What the adapter benchmarks share: the buffers of a 512-sample block, a silent host interface, and the two
// references every adapter's process call is printed beside (a direct ProcessAudio of the product, a memcpy).

#include "hosts/product/MHostProduct.h"
#include "plugin/MAudioPluginInterface.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace MAdapterBench
{
  constexpr int Block = 512;

  /// Main input and side chain (`inputs` channels of a sine, at most 4), two outputs.
  struct Buffers
  {
    explicit Buffers(int inputs = 4) : in(std::size_t(inputs), std::vector<float>(Block)), out(2, std::vector<float>(Block))
    {
      for (int c = 0; c < inputs; ++c)
        for (int i = 0; i < Block; ++i)
          in[std::size_t(c)][std::size_t(i)] = 0.25f * std::sin(0.01f * float(i + 100 * c));
      for (int c = 0; c < inputs; ++c)
        inPointers[c] = in[std::size_t(c)].data();
      for (int c = 0; c < 2; ++c)
        outPointers[c] = out[std::size_t(c)].data();
    }
    std::vector<std::vector<float>> in, out;
    float* inPointers[4] = {};
    float* outPointers[2] = {};
  };

  using Interface = MAudioPluginNullInterface;

  /// The product bound to a silent interface and set up stereo at 48 kHz for blocks of up to `maxBlock` samples.
  struct Product
  {
    explicit Product(int maxBlock = Block)
    {
      MAudioPlugin& plugin = MCreateHostProduct(MPluginCreateParams("Bench", ""));
      iface.SetPlugin(plugin, "Bench");
      plugin.HostMaxBlockSize = maxBlock;
      iface.SetSampleRate(48000.0);
      iface.SetChannels(2, 2);
      iface.Setup(false);
    }
    MAudioPlugin& Plugin() { return *iface.GetPlugin(); }
    Interface iface;
  };

  /// The product's ProcessAudio called directly, stereo at 48 kHz, with `inputs` input channels.
  inline void DirectProcessAudio(benchmark::State& state, int inputs)
  {
    Product product;
    Buffers buffers(inputs);
    for (auto _ : state)
    {
      product.iface.ProcessAudio(buffers.inPointers, buffers.outPointers, Block);
      benchmark::DoNotOptimize(buffers.out[0][Block - 1]);
    }
    state.SetItemsProcessed(state.iterations() * Block);
  }

  /// A memcpy of the two main channels, the floor of any process call.
  template<class B = Buffers>
  void MemcpyOfTheBuffers(benchmark::State& state)
  {
    B buffers;
    for (auto _ : state)
    {
      for (int c = 0; c < 2; ++c)
        std::memcpy(buffers.outPointers[c], buffers.inPointers[c], Block * sizeof(float));
      benchmark::DoNotOptimize(buffers.out[0][Block - 1]);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Block);
  }
} // namespace MAdapterBench
