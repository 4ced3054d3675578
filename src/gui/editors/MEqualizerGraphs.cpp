#include "gui/editors/MEqualizerGraphs.h"

#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MSynchronizer.h"

#include <algorithm>
#include <cmath>

EqShapeGraph::EqShapeGraph(MEqualizerProcessor& equalizer, int channel, MEqualizerBase::BandPoint const* band)
    : Equalizer(equalizer), Channel(channel), Band(band)
{
  Copies.resize(std::size_t(std::max(1, equalizer.GetBandCount()) * 17));
}

bool EqShapeGraph::Prepare()
{
  SampleRate = Equalizer.SampleRate;
  if (!(SampleRate >= 1))
    return false;
  if (!Equalizer.Lock)
  {
    MDebugCheckFailed("EqShapeGraph::Prepare: the equalizer has no lock to design and copy under");
    return false;
  }
  try
  {
    // Initialize takes the lock itself, so any synchronizer serves, recursive or not.
    if (Equalizer.UpdateNeeded.exchange(false))
    {
      try
      {
        Equalizer.Initialize();
      }
      catch (...)
      {
        Equalizer.UpdateNeeded = true;
        throw;
      }
    }
    MLockerT<1> locker(*Equalizer.Lock);
    UpperLimit = std::log10(0.5 * SampleRate);
    int const available = Equalizer.GetFilterCount();
    if (std::size_t(available) > Copies.size())
      MDebugCheckFailed("EqShapeGraph::Prepare: more sections than the bands can design");
    int n = 0;
    bool const bandOn = !Band || (MRelaxedLoad(Band->Enabled) && !Band->Mute);
    for (int i = 0; i < available && std::size_t(n) < Copies.size() && bandOn; ++i)
    {
      MEqualizerProcessorFilter::Filter const& f = Equalizer.GetFilter(i);
      // The band-pass that auto-listen plays has no band: it counts for the summed curves, which show what is heard.
      if (Band ? f.Band != Band : (f.Band && f.Band->Mute))
        continue;
      Copies[std::size_t(n++)] = f;
    }
    CopyCount = n;
    if (Band)
      HighPassActive = LowPassActive = GlobalActive = false;
    else
    {
      HighPassActive = Equalizer.HighPassActive;
      LowPassActive = Equalizer.LowPassActive;
      if (HighPassActive)
      {
        HighPassCount = std::clamp(Equalizer.HighPassCount, 0, 10);
        std::copy_n(Equalizer.HighPassSections, HighPassCount, HighPassCopy);
      }
      if (LowPassActive)
      {
        LowPassCount = std::clamp(Equalizer.LowPassCount, 0, 10);
        std::copy_n(Equalizer.LowPassSections, LowPassCount, LowPassCopy);
      }
      GlobalActive = HighPassActive || LowPassActive;
    }
    return true;
  }
  catch (MException const&)
  {
    return false;
  }
}

MComplexT<double> EqShapeGraph::Response(MFilter const& f, MComplexT<double> const& z1, MComplexT<double> const& z2)
{
  // The feedback weights are stored negated (added), so the denominator is 1 − a1·z⁻¹ − a2·z⁻².
  MComplexT<double> num = MComplexT<double>(f.B0) + MComplexT<double>(f.B1) * z1 + MComplexT<double>(f.B2) * z2;
  MComplexT<double> den = MComplexT<double>(1) - MComplexT<double>(f.A1) * z1 - MComplexT<double>(f.A2) * z2;
  return num /= den;
}

double EqShapeGraph::GetValue(double x) const
{
  if (Band && CopyCount == 0)
    return 0;
  if (x >= UpperLimit)
    return Floor;
  double const f = std::exp(x * 2.302585092994046);
  double const w = 6.283185307179586 * f / SampleRate;
  double const c = std::cos(w), s = std::sin(w);
  MComplexT<double> z1(1);
  z1 /= MComplexT<double>(c, s);
  MComplexT<double> z2(1);
  z2 /= MComplexT<double>(c * c - s * s, 2 * s * c);
  double m = 1;
  for (int i = 0; i < CopyCount; ++i)
  {
    MEqualizerProcessorFilter::Filter const& copy = Copies[std::size_t(i)];
    if (Channel == 0 ? !copy.L : !copy.R)
      continue;
    m *= Response(copy.Section, z1, z2).Abs();
  }
  if (HighPassActive)
  {
    MComplexT<double> h(1);
    for (int i = 0; i < HighPassCount; ++i)
      h *= Response(HighPassCopy[i], z1, z2);
    m *= h.Abs();
  }
  if (LowPassActive)
  {
    MComplexT<double> h(1);
    for (int i = 0; i < LowPassCount; ++i)
      h *= Response(LowPassCopy[i], z1, z2);
    m *= h.Abs();
  }
  return std::log(std::max(m, 1e-10)) * 8.685889638065037;
}
