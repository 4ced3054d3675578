// Saving and loading an ADSR envelope through the two-way settings store, key by key in one fixed order; only what
// differs from its default is written. Stored times, levels and shapes are used as read: the builder copes with
// any of them.

#include "audio/generators/MADSR.h"

#include "audio/generators/MOscillator.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MRandom.h"
#include "values/MKeywordResolver.h"

namespace
{
  /// The drawn envelopes' defaults: the attack part (0, 0), (0.5, 1), (1, 0.5) over its X range, the release part
  /// (0, 1), (1, 0) over 0 … 1.
  void ResetDrawnEnvelopes(MEnvelope& attack, MEnvelope& release)
  {
    attack.AddEnvelopePoints(0.0, 0.5);
    attack.Points.Insert(1, new MEnvelopeItem(0.5, 1.0, 0.0));
    attack.Bump();
    release.SetRange(0.0, 1.0, release.MinY, release.MaxY);
    release.AddEnvelopePoints(1.0, 0.0);
  }

  void StoreDrawn(MXmlStore& store, MStringT<60> const& name, MEnvelope& envelope)
  {
    MXmlStore sub(store, *store.GetItem().GetSubItem(name));
    envelope.Store(sub, 1);
  }

  /// Saves a drawn part not made yet as a made one: through a passing copy of the defaults it reads.
  void SaveDrawnDefault(MXmlStore& store, MStringT<60> const& name, MEnvelope const& envelope)
  {
    MEnvelope copy(envelope);
    StoreDrawn(store, name, copy);
  }
}

void MADSR::Store(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  ParameterSet& p = EditedParameters;
  ParameterSet const defaults;
  store.Store("Attack", p.Attack, defaults.Attack);
  store.Store("Release", p.Release, defaults.Release);
  store.Store("CustomShape", CustomShape, false);
  store.Store("ImmediateRelease", ImmediateRelease, true);
  if (CustomShape)
  {
    // The drawn parts replace the parametric stages, whose settings keep their values.
    if (store.IsLoading() || HasDrawnShapes())
    {
      StoreDrawn(store, "EnvelopeAttack", EnvelopeAttack());
      StoreDrawn(store, "EnvelopeRelease", EnvelopeRelease());
    }
    else
    {
      SaveDrawnDefault(store, "EnvelopeAttack", DrawnAttack());
      SaveDrawnDefault(store, "EnvelopeRelease", DrawnRelease());
    }
  }
  else
  {
    store.Store("Delay", p.Delay, defaults.Delay);
    store.Store("Hold", p.Hold, defaults.Hold);
    store.Store("HoldLevel", p.HoldLevel, defaults.HoldLevel);
    store.Store("Decay", p.Decay, defaults.Decay);
    store.Store("AttackShape", p.AttackShape, defaults.AttackShape);
    store.Store("DecayShape", p.DecayShape, defaults.DecayShape);
    store.Store("ReleaseShape", p.ReleaseShape, defaults.ReleaseShape);
    store.Store("Sustain", p.Sustain, defaults.Sustain);
    store.Store("Smoothing", p.Smoothing, defaults.Smoothing);
    // Parts not made yet hold the defaults already.
    if (store.IsLoading() && HasDrawnShapes())
      ResetDrawnEnvelopes(EnvelopeAttack(), EnvelopeRelease());
  }
  store.Store("Tremolo", p.Tremolo, defaults.Tremolo);
  store.Store("TremoloRate", p.TremoloRate, DefTremoloRate);
  store.Store("TremoloFadeIn", p.TremoloFadeIn, defaults.TremoloFadeIn);
  store.Store("TremoloInDecayStage", TremoloInDecayStage, false);
  store.Store("TremoloInReleaseStage", TremoloInReleaseStage, false);
  store.Store("TremoloRandomPhase", TremoloRandomPhase, false);
  store.Store("TremoloBySustain", TremoloBySustain, false);
  auto tempoSync = static_cast<MTempoSync::Enum>(TempoSync);
  store.StoreEnum<MTempoSync>("TempoSync", tempoSync, MTempoSync::Off);
  TempoSync = tempoSync;
  auto adsrTempoSync = static_cast<MADSRTempoSync::Enum>(ADSRTempoSync);
  store.StoreEnum<MADSRTempoSync>("ADSRTempoSync", adsrTempoSync, MADSRTempoSync::Off);
  ADSRTempoSync = adsrTempoSync;

  EnsureTremoloShape();
  {
    MXmlStore shape(store, *item.GetSubItem("TremoloShape"));
    TremoloShape->Store(shape);
  }
  MXmlItem* shapeItem = item.GetExistingSubItem("TremoloShape");
  if (shapeItem && shapeItem->GetAttributeCount() == 0 && shapeItem->GetSubItemCount() == 0)
    item.DeleteSubItems("TremoloShape");

  ProcessingParameters = EditedParameters;
  if (PresetManager)
    PresetManager->StoreState(store);
  if (store.IsLoading())
  {
    NeedsInitialize = true;
    Initialize();
  }
}

void MADSR::RandomizeUsingPresets()
{
  if (MRand::Global.Next() % 3 == 0)
    return;
  EditedParameters.Tremolo = 0.0;
  ProcessingParameters.Tremolo = 0.0;
  SharedState.TremoloOn = false;
}

bool MADSR::SavePreset(MXmlItem& item)
{
  MXmlStore store(MXmlStore::Saving, item);
  Store(store);
  return true;
}

bool MADSR::LoadPreset(MXmlItem& item)
{
  MXmlStore store(0, item);
  Store(store);
  return true;
}
