#include "audio/MEqualizerBase.h"

#include <algorithm>
#include <cmath>

void MEqualizerBase::BandPoint::Clear()
{
  QRatio = DefaultQRatio;
  Type = MFilterType::Peak;
  Order = 0;
  HarmonicsDepth = 0;
  HarmonicsMaxCount = 16;
  HarmonicsSemitones = 12.0;
  std::fill(std::begin(HarmonicSwitches), std::end(HarmonicSwitches), true);
  HarmonicsLinear = false;
  L = R = true;
  Mute = false;
  RefreshProcessingCopy();
}

double MEqualizerBase::RatioToQ(double ratio) noexcept
{
  return 20.0 - 19.95 * std::pow(std::max(0.0, ratio), 0.25);
}

double MEqualizerBase::QToRatio(double q) noexcept
{
  double const t = q * 0.050125313283208024 - 1.0025062656641606;
  return std::min(1.0, t * t * t * t);
}

void MEqualizerBase::Create(MModule& module, int bandCount, char flag)
{
  Module = &module;
  BandCount = std::clamp(bandCount, 0, MaxBands);
  CreationFlag = flag;
  InitEqualizerGraph(false);
}

void MEqualizerBase::InitEqualizerGraph(bool force)
{
  int const n = BandCount;
  if (force || int(Bands.size()) != n)
  {
    while (int(Bands.size()) < n)
      Bands.push_back(std::make_unique<BandPoint>());
    Bands.resize(std::size_t(n));
    if (n == 3)
    {
      BandPoint* const b[3] = {Bands[0].get(), Bands[1].get(), Bands[2].get()};
      b[0]->X = 2.3010299956639813;
      b[0]->Y = -3;
      b[0]->Type = MFilterType::LowShelf;
      b[2]->X = 4.0;
      b[2]->Y = -3;
      b[2]->Type = MFilterType::HighShelf;
      b[1]->X = b[0]->X * 0.5 + 2.0;
      b[1]->Y = 3;
      b[1]->Type = MFilterType::Peak;
      for (BandPoint* band : b)
      {
        band->QRatio = 0.9;
        band->Enabled = false;
      }
    }
    else
    {
      for (int i = 0; i < n; ++i)
      {
        BandPoint& band = *Bands[std::size_t(i)];
        band.Clear();
        band.Enabled = i == n / 2;
        band.Y = 0;
        band.X = MINEQFREQUENCYLOG + (i + 1) * (MAXEQFREQUENCYLOG - MINEQFREQUENCYLOG) / (n + 1);
      }
      if (n > 0)
      {
        Bands.front()->Type = MFilterType::LowShelf;
        Bands.back()->Type = MFilterType::HighShelf;
      }
    }
  }
  for (auto& band : Bands)
    band->RefreshProcessingCopy();
}

void MEqualizerBase::Repair() noexcept
{
  for (auto& band : Bands)
  {
    band->X = std::max(std::min(band->X, MAXEQFREQUENCYLOG), MINEQFREQUENCYLOG);
    band->Y = std::max(std::min(band->Y, 24.0), -24.0);
  }
}

void MEqualizerBase::Setup(int channels, double sampleRate)
{
  Channels = channels;
  SampleRate = sampleRate;
  for (auto& band : Bands)
    band->RefreshProcessingCopy();
  UpdateNeeded = true;
}

void MEqualizerBase::Initialize()
{
  // No owner of this library supplies global filter frequencies, so both stay off; the section counts are kept.
  HighPassActive = false;
  LowPassActive = false;
  CurveChanged = true;
}
