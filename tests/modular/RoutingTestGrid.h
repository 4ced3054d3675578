#pragma once

// A grid host with the real routing compiler and gain modules (output = gain × the sum of the inputs, delayed by
// the module's latency), and stereo buses of test blocks: the routing tests, the race test and the benchmark use
// them.

#include "ModularTestModules.h"

#include <string>
#include <vector>

namespace RoutingTesting
{
  using namespace ModularTesting;

  /// Gains the next routing module is made with (its output = gain × the sum of its inputs, delayed by its latency).
  inline float NextGain = 1.0f;

  class GainModule : public TestModule
  {
  public:
    explicit GainModule(MPluginCreateParams const& params) : TestModule(params), Gain(NextGain)
    {
      if (Config.latency > 0)
        MinChannels = 1;
    }
    void Setup_Locked() override
    {
      TestModule::Setup_Locked();
      History.assign(std::size_t(8 * (Config.latency + 1)), 0.0f);
    }
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      ++Blocks;
      for (int ch = 0; ch < 2; ++ch)
        SeenIn[ch] = in && in[ch] && n > 3 ? in[ch][3] : -1.0f;
      int const stride = ChannelsPerBus;
      // The channels its host hands over.
      int const channels = HostChannels;
      int const d = Config.latency;
      for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
        {
          float x = 0.0f;
          for (int b = 0; in && b < InputBuses; ++b)
            if (in[b * stride + ch])
              x += in[b * stride + ch][i];
          x *= Gain;
          if (d > 0)
          {
            float* h = History.data() + std::size_t(ch * (d + 1));
            float const y = h[Position[ch] % d];
            h[Position[ch] % d] = x;
            ++Position[ch];
            x = y;
          }
          for (int o = 0; o < OutputBuses; ++o)
            if (float* y = out[o * stride + ch])
              y[i] = x * float(o + 1);
        }
    }
    float Gain;
    int Blocks = 0;
    /// Sample 3 of input channels 0 and 1 in the last block.
    float SeenIn[2] = {};
    std::vector<float> History;
    int Position[8] = {};
  };

  inline MAudioPlugin& GainModuleCreator(MPluginCreateParams& params)
  {
    return *new GainModule(params);
  }

  /// A grid whose compiler is the real one, with gain kinds "G1" (one input), "G2" (two inputs), "Src" (no input).
  class RoutingGrid : public MAudioPluginModular
  {
  public:
    explicit RoutingGrid(int inputBuses = 1, int outputBuses = 1, int hostChannels = 2, int lines = 6)
        : MAudioPluginModular(MPluginCreateParams("RoutingTest", ""))
    {
      HostChannels = hostChannels;
      LineCount = lines;
      Add("G1", 1);
      Add("G2", 2);
      Add("Src", 0);
      Add("Wide", 1, 2);
      InitializePlugin();
      InputBuses = CurrentInputBuses = inputBuses;
      OutputBuses = outputBuses;
      HostSampleRate = 48000.0;
      Setup();
    }
    ~RoutingGrid() override { DestroyPlugin(); }
    void Add(char const* name, int inputs, int outputs = 1)
    {
      descriptors.Add(new MPluginDescriptor(MStringT<60>(name), MStringT<60>(), MStringT<60>(), MStringT<60>("Tests"),
                                            GainModuleCreator, inputs, outputs, 0));
    }
    /// Places a module of `kind` with `gain` and `latency` at (line, slot), without compiling.
    MModularSubPlugin* Put(int line, int slot, char const* kind, float gain = 1.0f, int latency = 0)
    {
      NextModule = ModuleConfig{};
      NextModule.latency = latency;
      NextModule.inputBuses = std::string(kind) == "G2" ? 2 : std::string(kind) == "Src" ? 0 : 1;
      NextModule.outputBuses = std::string(kind) == "Wide" ? 2 : 1;
      NextGain = gain;
      return PutPlugin(MVector2DT<int>(line, slot), *GetPluginDescriptorByID(MStringT<60>(kind)), 0);
    }
    static GainModule& Module(MModularSubPlugin* slot) { return static_cast<GainModule&>(*slot->plugin); }
    std::string Order()
    {
      std::string text;
      for (Processor* p : processors)
        for (int l = 0; l < GetGridLineCount(); ++l)
          for (int c = 0; c < SlotsPerLine; ++c)
            if (GetCell(l, c) == p->module)
              text += "(" + std::to_string(l) + "," + std::to_string(c) + ")";
      return text;
    }
  };

  /// Buses of stereo buffers for one block: input bus b channel ch holds (b + 1) × (1 + ch) × ramp.
  struct Block
  {
    Block(int inBuses, int outBuses, int samples, int stride = 2) : n(samples), stride(stride)
    {
      in.resize(std::size_t(inBuses * stride), std::vector<float>(std::size_t(samples)));
      out.resize(std::size_t(outBuses * stride), std::vector<float>(std::size_t(samples), 99.0f));
      for (int b = 0; b < inBuses; ++b)
        for (int ch = 0; ch < stride; ++ch)
          for (int i = 0; i < samples; ++i)
            in[std::size_t(b * stride + ch)][std::size_t(i)] = float((b + 1) * (1 + ch)) * float(i + 1) / 64.0f;
      for (auto& x : in)
        inPointers.push_back(x.data());
      for (auto& x : out)
        outPointers.push_back(x.data());
    }
    void Run(MAudioPluginModular& grid)
    {
      grid.ProcessBasicPlugin(in.empty() ? nullptr : inPointers.data(), outPointers.data(), n);
    }
    float In(int bus, int ch, int i) const
    {
      return i < 0 ? 0.0f : in[std::size_t(bus * stride + ch)][std::size_t(i)];
    }
    float Out(int bus, int ch, int i) const { return out[std::size_t(bus * stride + ch)][std::size_t(i)]; }
    int n;
    int stride;
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPointers, outPointers;
  };


  /// The default top-level graph: the two inputs processed on lines 0 and 3, then combined twice.
  inline void BuildTopLevel(RoutingGrid& grid)
  {
    grid.Put(0, 5, "G1", 2.0f);
    grid.Put(3, 5, "G1", 3.0f);
    for (int line : {0, 1})
    {
      auto* x = grid.Put(line, 9, "G2", line == 0 ? 0.5f : 0.25f);
      x->InputIndex[0] = 0;
      x->InputIndex[1] = 3;
      x->InputSteal[0] = x->InputSteal[1] = 1;
    }
  }
}
