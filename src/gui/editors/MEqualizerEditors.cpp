#include "gui/editors/MEqualizerEditors.h"

#include "gui/MControl.h"

MEqualizerEditorSet::MEqualizerEditorSet(MEqualizerBase& equalizer) : Equalizer(equalizer)
{
  HighPassLine.Value = equalizer.HighPassFrequency;
  LowPassLine.Value = equalizer.LowPassFrequency;
  equalizer.CurveControl = this;
}

MEqualizerEditorSet::~MEqualizerEditorSet()
{
  if (Equalizer.CurveControl == this)
    Equalizer.CurveControl = nullptr;
}

void MEqualizerEditorSet::Invalidate()
{
  if (CurveControl)
    CurveControl->Invalidate();
}

MBitmap* MEqualizerEditorSet::GetBandBitmap(int band) noexcept
{
  return band >= 0 && band < MEqualizerBase::MaxBands ? &BandBitmaps[band] : nullptr;
}

MColor MEqualizerEditorSet::GetBandColor(int band) noexcept
{
  int const i = band < 0 ? 0 : band % 10;
  return MEqualizerBase::MEqualizerBandColors[i];
}
