// Modulator storage: a module's four modulators, all in one mode (Normal, Envelope, MIDI Envelope, Random, Pitch;
// every setting of the mode's blocks away from its default), saved into a new "LFOs" tree and loaded back from it.
// The reference beside them in the same run: zlib's compress2 at level 9 over the plain MBX bytes of that tree,
// the floor bench_parameter_storage also prints; BM_ModulatorsBesideCompress2 times the three in turn and prints
// the ratios.

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlStore.h"
#include "plugin/MAudioPlugin.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
  constexpr int Modulators = 4;

  struct Plugin : MAudioPlugin
  {
    explicit Plugin(int mode) : MAudioPlugin(MPluginCreateParams("BenchModule", ""))
    {
      LFOCount = Modulators;
      InputBuses = 1;
      InitializePlugin();
      SampleRate = 48000.0;
      for (int m = 0; m < Modulators; ++m)
      {
        MLFO& lfo = LFOs.GetItem(m);
        lfo.Mode = static_cast<MLFOMode::Enum>(mode);
        lfo.Frequency.SetEditedAndProcessing(2.0 + m);
        lfo.Follower.Attack.SetEditedAndProcessing(0.2);
        lfo.Follower.FollowerMode = MLFOFollowerMode::Direct;
        lfo.Follower.LevelMin.SetEditedAndProcessing(-70.0);
        lfo.PitchModulation.SetEditedAndProcessing(0.25);
        lfo.Envelope.ActionOn = MLFOEnvelopeAction::StartLegato;
        lfo.Envelope.ThresholdOn.SetEditedAndProcessing(-20.0);
        lfo.Envelope.MIDINoteMax = 100;
        lfo.Random.Speed.SetEditedAndProcessing(2.0);
        lfo.Random.Mode = MLFORandomMode::Steps;
        lfo.Pitch.Speed.SetEditedAndProcessing(0.4);
        lfo.Pitch.FFTSize.Value.SetValue(10);
        lfo.Pitch.PitchDetectionMode.Value.SetIndex(MPitchDetectionMode::Spectrum);
        if (mode == MLFOMode::Envelope || mode == MLFOMode::MIDIEnvelope)
          lfo.Dynamics = std::make_unique<MLFODynamics>(*this);
      }
    }

    void Save(MXmlItem& tree)
    {
      MXmlStore store(MXmlStore::Saving, tree);
      for (int m = 0; m < Modulators; ++m)
      {
        MXmlStore sub(store, *tree.GetSubItem(MXmlStore::NumberedName(MStringT<60>("LFO"), m)));
        LFOs.GetItem(m).StoreSettings(sub);
        LFOs.GetItem(m).StoreParameters(sub);
      }
    }

    void Load(MXmlItem& tree)
    {
      MXmlStore store(0, tree);
      for (int m = 0; m < Modulators; ++m)
        if (MXmlItem* item = tree.GetExistingSubItem(MXmlStore::NumberedName(MStringT<60>("LFO"), m)))
        {
          MXmlStore sub(store, *item);
          LFOs.GetItem(m).StoreSettings(sub);
          LFOs.GetItem(m).StoreParameters(sub);
        }
    }
  };

  void BM_ModulatorsSave(benchmark::State& state)
  {
    Plugin plugin(int(state.range(0)));
    for (auto _ : state)
    {
      MXmlItem tree("LFOs");
      plugin.Save(tree);
      benchmark::DoNotOptimize(tree.GetSubItemCount());
    }
  }

  void BM_ModulatorsLoad(benchmark::State& state)
  {
    Plugin plugin(int(state.range(0)));
    MXmlItem tree("LFOs");
    plugin.Save(tree);
    for (auto _ : state)
      plugin.Load(tree);
  }

  void BM_Reference_Compress2Level9(benchmark::State& state)
  {
    Plugin plugin(int(state.range(0)));
    MXmlItem tree("LFOs");
    plugin.Save(tree);
    MMemoryStream stream;
    tree.SaveMBX(stream, 0);
    std::string const plain(reinterpret_cast<char const*>(stream.GetData()), std::size_t(stream.GetSize()));
    std::vector<unsigned char> out(compressBound(uLong(plain.size())));
    for (auto _ : state)
    {
      uLongf length = uLongf(out.size());
      compress2(out.data(), &length, reinterpret_cast<Bytef const*>(plain.data()), uLong(plain.size()), 9);
      benchmark::DoNotOptimize(out.data());
    }
    state.counters["plain_bytes"] = double(plain.size());
  }

  double Microseconds(std::chrono::steady_clock::time_point since)
  {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
  }

  double Median(std::vector<double>& v)
  {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

  /// Save, load and compress2 of the same tree one after the other in every round, so that a change of the shared
  /// machine's clock or load moves all three alike: the ratios are medians over the rounds of each round's own.
  void BM_ModulatorsBesideCompress2(benchmark::State& state)
  {
    // compress2 makes and frees about 270 KB of deflate state per call. Run alone, glibc soon keeps that block in
    // the heap; between the loads' own allocations it may instead be trimmed back to the system and fault in anew
    // each round. Fixed thresholds give every round the heap block that a run of compress2 alone gets.
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    Plugin plugin(int(state.range(0)));
    MXmlItem saved("LFOs");
    plugin.Save(saved);
    MMemoryStream stream;
    saved.SaveMBX(stream, 0);
    std::string const plain(reinterpret_cast<char const*>(stream.GetData()), std::size_t(stream.GetSize()));
    std::vector<unsigned char> out(compressBound(uLong(plain.size())));
    std::vector<double> saves, loads, references, saveRatios, loadRatios;
    for (auto _ : state)
    {
      auto start = std::chrono::steady_clock::now();
      {
        MXmlItem tree("LFOs");
        plugin.Save(tree);
        benchmark::DoNotOptimize(tree.GetSubItemCount());
      }
      double const save = Microseconds(start);
      start = std::chrono::steady_clock::now();
      plugin.Load(saved);
      double const load = Microseconds(start);
      start = std::chrono::steady_clock::now();
      uLongf length = uLongf(out.size());
      compress2(out.data(), &length, reinterpret_cast<Bytef const*>(plain.data()), uLong(plain.size()), 9);
      benchmark::DoNotOptimize(out.data());
      double const reference = Microseconds(start);
      saves.push_back(save);
      loads.push_back(load);
      references.push_back(reference);
      saveRatios.push_back(save / reference);
      loadRatios.push_back(load / reference);
    }
    state.counters["save_us"] = Median(saves);
    state.counters["load_us"] = Median(loads);
    state.counters["compress2_us"] = Median(references);
    state.counters["save_over_compress2"] = Median(saveRatios);
    state.counters["load_over_compress2"] = Median(loadRatios);
    state.counters["plain_bytes"] = double(plain.size());
  }
} // namespace

BENCHMARK(BM_ModulatorsSave)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModulatorsLoad)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_Compress2Level9)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModulatorsBesideCompress2)->DenseRange(0, 4)->Iterations(2000)->Unit(benchmark::kMicrosecond);
