/*
 * Connects an equalizer to the layers that draw and edit it. Construction builds the layers and
 * registers the set as curve listener; ShowIn then stacks them in a graph editor. Edits made on
 * the band graph, and loaded states, refresh the bands' processing copies first and notify the
 * equalizer afterwards.
 */
#include "gui/editors/MEqualizerEditors.h"

#include "audio/equalizer/MEqualizerBandParameters.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "gui/MControl.h"

MEqualizerEditorSet::MEqualizerEditorSet(MEqualizerProcessor& equalizer)
    : Equalizer(equalizer), AreasGraph(equalizer.Areas), SumLeft(equalizer, 0), SumRight(equalizer, 1),
      AutoListen(equalizer), BandGraph(*this)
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
  // A set created later for the same equalizer replaces this one as listener; the check keeps that
  // newer registration intact.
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
  // The owner points the equalizer's lock at its processing lock before showing it.
  BandGraph.EditLock = Equalizer.Lock;
  editor.AddGraph(BandGraph);
}

MEqualizerEditorSet::BandGraphType::BandGraphType(MEqualizerEditorSet& set) : Set(set)
{
  MEqualizerProcessor& eq = set.Equalizer;
  List = &eq.GetBands();
  Flags = static_cast<std::uint16_t>((Default & ~(HeightHandles | OneSidedWidth)) | OneSidedHeight);
  // This is the lock known at construction; ShowIn copies it again, so one assigned in between is
  // the one used for editing.
  EditLock = eq.Lock;
  CurrentIndex = &eq.EditedBand;
  WidthEdit = &eq.WidthListen;
  OnPointChanged.Add(this, &BandGraphType::PointEdited);
  OnPointEnabled.Add(this, &BandGraphType::PointEdited);
}

void MEqualizerEditorSet::BandGraphType::PointEdited(MOnItemParams<int>& params)
{
  MEqualizerProcessor& eq = Set.Equalizer;
  // An index outside the band list is ignored, without a notification.
  if (params.Value < 0 || params.Value >= eq.GetBands().GetCount())
    return;
  eq.GetBands()[params.Value].RefreshProcessingCopy();
  MParameterExtEQ::Notify(&eq, this);
}

void MEqualizerEditorSet::BandGraphType::GetHelpInfo(MXmlItem& item)
{
  MPullPointGraph::GetHelpInfo(item);
  AddHelpLine(item, "<control>Right mouse button</control> can be used to change filter type of a band.");
}

void MEqualizerEditorSet::BandGraphType::LoadState(MXmlItem& item)
{
  MEqualizerProcessor& eq = Set.Equalizer;
  {
    // The lock covers the whole rewrite of the bands and is released at the end of this block,
    // before Notify runs.
    MLockerT<1> lock(eq.Lock);
    MXmlStore store(0, item);
    MXmlItem::IteratorName it(item, MStringT<60>("point"));
    for (int i = 0; i < eq.GetBands().GetCount(); ++i)
    {
      MEqualizerBase::BandPoint& band = eq.GetBands()[i];
      band.Clear();
      band.X = band.Y = 0;
      band.Enabled = true;
      // Each band advances the iterator by one item: with 3 saved points and 8 bands, bands 0 to 2
      // are loaded and 3 to 7 are switched off at their cleared values.
      if (!++it)
      {
        band.Enabled = false;
        continue;
      }
      MXmlStore one(store, *it);
      band.Store(one);
    }
    // Repair comes before the copies are refreshed, so that they take the repaired values rather
    // than the raw loaded ones.
    eq.GetBands().Repair();
    for (int k = 0; k < eq.GetBands().GetCount(); ++k)
      eq.GetBands()[k].RefreshProcessingCopy();
  }
  MParameterExtEQ::Notify(&eq, this);
}

MBitmap* MEqualizerEditorSet::GetBandBitmap(int band) noexcept
{
  // The pointer refers to an array inside the set, so it is valid only as long as the set lives.
  return band >= 0 && band < MEqualizerBase::MaxBands ? &BandBitmaps[band] : nullptr;
}

MColor MEqualizerEditorSet::GetBandColor(int band) noexcept
{
  // Band 13 takes colour 3, and a negative band takes colour 0.
  int const i = band < 0 ? 0 : band % 10;
  return MEqualizerBase::MEqualizerBandColors[i];
}
