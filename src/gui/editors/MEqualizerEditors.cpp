#include "gui/editors/MEqualizerEditors.h"

#include "gui/MControl.h"

MEqualizerEditorSet::MEqualizerEditorSet(MEqualizerProcessor& equalizer)
    : Equalizer(equalizer), AreasGraph(equalizer.Areas), SumLeft(equalizer, 0), SumRight(equalizer, 1),
      AutoListen(equalizer)
{
  for (int i = 0; i < equalizer.GetBandCount(); ++i)
  {
    BandCurves.push_back(std::make_unique<MEqualizerCurveGraph>(equalizer, 0, i));
    BandCurves.back()->OwnColor = GetBandColor(i);
  }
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

void MEqualizerEditorSet::ShowIn(MGraphEditor& editor)
{
  editor.AddGraph(AreasGraph);
  for (auto& curve : BandCurves)
    editor.AddGraph(*curve);
  editor.AddGraph(SumLeft);
  editor.AddGraph(SumRight);
  editor.AddGraph(AutoListen);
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
