// The "Random" mode: random points along a time axis (host beats, the modulator's own clock or the LFO's phase),
// held as steps or joined by a curve between straight lines and a Catmull-Rom spline, or a new value at every
// note-on. Without TrueRandom a point is a hash of its step number, so a song played twice modulates the same way;
// with EachTargetDifferent every target gets a sequence of its own from seeds 256 apart.

#include "plugin/modulation/MLFO.h"

#include "kernel/system/MRandom.h"
#include "plugin/MAudioPlugin.h"

#include <algorithm>
#include <cmath>
#include <limits>

double MPluginLFO::StepHash(std::uint64_t x) noexcept
{
  std::uint64_t const y = x * 0x7F902C850237D73DULL;
  return double((y ^ (y >> 19) ^ (y >> 37)) & 0xFFFFu) / 65535.0;
}

std::uint32_t MPluginLFO::Draw() noexcept
{
  std::uint32_t const d = MRand::Global.Next();
  return d == 0xFFFFFFFFu ? 0u : d;
}

std::uint64_t MPluginLFO::ToStep(double x) noexcept
{
  if (!(x > 0.0))
    return 0;
  if (x >= 18446744073709551616.0)
    return std::numeric_limits<std::uint64_t>::max();
  return std::uint64_t(x);
}

void MPluginLFO::ProcessRandomMode(double lfo, int n)
{
  MLFORandomSettings& r = Random;
  int const count = r.EachTargetDifferent ? std::clamp(GetTargetCount(), 1, 64) : 1;
  std::fill(TargetValues, TargetValues + 64, r.Value);
  if (r.Mode == MLFORandomMode::ChangeOnMIDINote)
  {
    if (count >= 2)
    {
      auto const seed = std::uint64_t(std::int64_t(std::nearbyint(r.Value * 2147483647.0)));
      for (int i = 1; i < count; ++i)
        TargetValues[i] = StepHash(seed + 256u * std::uint64_t(i));
    }
  }
  else
  {
    double position;
    double exponent = double(r.Speed.GetProcessingValue());
    MMIDIState const& transport = m_plugin->transport;
    if (r.SyncToLFO)
    {
      position = OscillatorPhase;
      exponent += 1.0;
    }
    else if (transport.position >= 0.0 && (transport.flags & 1))
      position = transport.position;
    else
    {
      // No usable host position: the modulator's own clock at two beats per second.
      position = std::isfinite(r.Position) ? std::max(0.0, r.Position) : 0.0;
      double const rate = m_plugin->SampleRate;
      if (rate >= 1.0 && n > 0)
        r.Position = position + double(n) / (0.5 * rate);
    }
    double const x = std::exp2(exponent) * position;
    std::uint64_t const step = ToStep(x);
    std::uint64_t* s = r.GeneratorState;
    if (r.TrueRandom)
    {
      if (step != std::uint64_t(r.LastStep))
      {
        r.LastStep = std::int64_t(step);
        s[0] = s[1];
        s[1] = s[2];
        s[2] = s[3];
        s[3] = Draw();
      }
    }
    else
      for (int k = 0; k < 4; ++k)
        s[k] = step + std::uint64_t(k);
    double const smoothness = double(r.Smoothness.GetProcessingValue());
    double const t = std::isfinite(x) ? x - std::floor(x) : 0.0;
    for (int i = 0; i < count; ++i)
    {
      std::uint64_t const offset = 256u * std::uint64_t(i);
      if (r.Mode == MLFORandomMode::Steps)
      {
        double const w = StepHash(s[0] + offset);
        if (std::fabs(smoothness - 1.0) >= 1e-10)
        {
          double const levels = std::max(std::nearbyint(100.0 * smoothness), 2.0) - 1.0;
          TargetValues[i] = std::nearbyint(w * levels) / levels;
        }
        else
          TargetValues[i] = w;
      }
      else
      {
        double const p0 = StepHash(s[0] + offset);
        double const p1 = StepHash(s[1] + offset);
        double const p2 = StepHash(s[2] + offset);
        double const p3 = StepHash(s[3] + offset);
        double const line = p1 + (p2 - p1) * t;
        // The Catmull-Rom spline through p0..p3 at t, less the straight line.
        double const bend =
            ((2.0 * p2 + p0 + 0.5 * ((p3 - p0 + 3.0 * (p1 - p2)) * t - 5.0 * p1 - p3)) * t + 0.5 * (p2 - p0)) * t -
            (p2 - p1) * t;
        TargetValues[i] = std::max(0.0, line + smoothness * bend);
      }
    }
  }
  double const amount = double(r.LFOModulation.GetProcessingValue());
  double const phaseShift = double(r.PhaseShift.GetProcessingValue());
  double const interval = double(r.IntervalSize.GetProcessingValue());
  for (int i = 0; i < count; ++i)
  {
    double const m = Project(TargetValues[i], r.Project, phaseShift, interval);
    TargetValues[i] = m + amount * (lfo - m);
  }
  ModulatorValue = TargetValues[0];
}
