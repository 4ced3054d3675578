// Saving and loading a generator through the two-way settings store: one walk serves both directions. Only what
// differs from its default is written; loading starts from the defaults and ends with a render.

#include "audio/generators/MOscillator.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MVariant.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <cmath>

namespace
{
  constexpr int N = MOscillator::PeriodSize;
  constexpr double Tiny = 1e-10;

  /// The default drawn shape's points.
  constexpr double DefaultShape[4][2] = {{0.0, 0.0}, {0.25, 1.0}, {0.75, -1.0}, {1.0, 0.0}};

  bool IsDefaultCustomShape(MEnvelope const& shape) noexcept
  {
    if (shape.GetCount() != 4)
      return false;
    for (int i = 0; i < 4; ++i)
      if (!(std::abs(shape.GetPoint(i).x - DefaultShape[i][0]) < Tiny) ||
          !(std::abs(shape.GetPoint(i).y - DefaultShape[i][1]) < Tiny))
        return false;
    return true;
  }

  bool IsDefaultStepPattern(MArray<double, MOscillator::MaxSteps> const& items) noexcept
  {
    for (int i = 0; i < MOscillator::MaxSteps; ++i)
      if (items[i] != ((i & 1) ? -1.0 : 1.0))
        return false;
    return true;
  }

  /// The first `count` floats of a list as the compressed binary value of a sub-item; loading completes a short
  /// value with zeros.
  void StoreFloats(MXmlStore& store, MStringT<60> const& name, float* values, int count)
  {
    MXmlItem& item = store.GetItem();
    if (store.IsSaving())
    {
      item.GetSubItem(name)->SetValue(values, (long long)count * 4, 1);
      return;
    }
    MXmlItem* sub = item.GetExistingSubItem(name);
    if (!sub)
      std::fill(values, values + count, 0.0f);
    else
      sub->GetValue(values, count * 4, 1, 2);
  }

  /// The same over values made by their first write: saving reads them (zeros while never written), loading writes.
  template<int N>
  void StoreFloats(MXmlStore& store, MStringT<60> const& name, MOscillatorLazyFloats<N>& values, int count)
  {
    if (store.IsSaving())
      store.GetItem().GetSubItem(name)->SetValue(values.Read(), (long long)count * 4, 1);
    else
      StoreFloats(store, name, values.Write(), count);
  }

  /// Keys of harmonics 2 … 8 (literal keys: no name is built per store).
  constexpr char HarmonicKeys[7][10] = {"Harmonic2", "Harmonic3", "Harmonic4", "Harmonic5",
                                        "Harmonic6", "Harmonic7", "Harmonic8"};
  constexpr char HarmonicPhaseKeys[7][15] = {"HarmonicPhase2", "HarmonicPhase3", "HarmonicPhase4", "HarmonicPhase5",
                                             "HarmonicPhase6", "HarmonicPhase7", "HarmonicPhase8"};

  /// The sub-item a walk reads or writes: made when saving; when loading the tree's own, or `standIn` (empty) when
  /// it has none, so a load neither adds items to the loaded tree nor builds one it only reads.
  MXmlItem& SubItemFor(MXmlStore const& store, MXmlItem& item, MStringT<60> const& name, MXmlItem& standIn)
  {
    if (store.IsSaving())
      return *item.GetSubItem(name);
    MXmlItem* sub = item.GetExistingSubItem(name);
    return sub ? *sub : standIn;
  }

  /// Deletes a sub-item made for the walk that ended up with nothing in it.
  void DeleteIfEmpty(MXmlItem& parent, MStringT<60> const& name)
  {
    MXmlItem* sub = parent.GetExistingSubItem(name);
    if (sub && sub->GetAttributeCount() == 0 && sub->GetSubItemCount() == 0)
      parent.DeleteSubItems(name);
  }
}

void MOscillator::Store(MXmlStore& store)
{
  if (!store.IsLoading())
  {
    StoreSettings(store);
    return;
  }
  // A load starts from SetDefault(false) and copies the edited sets over the processing ones before it ends, so a
  // processing set is given its defaults only when the load stops before its copy: the sets end as they did when
  // every load began by setting them.
  SetDefaultExceptProcessing();
  m_processingDefaultsPending = BothProcessingSets;
  try
  {
    StoreSettings(store);
  }
  catch (...)
  {
    if (m_processingDefaultsPending & NormalProcessingSet)
      ProcessingNormal.SetDefault();
    if (m_processingDefaultsPending & HarmonicsProcessingSet)
      ProcessingHarmonics.SetDefault();
    m_processingDefaultsPending = 0;
    throw;
  }
  m_processingDefaultsPending = 0;
}

void MOscillator::StoreSettings(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  auto mode = static_cast<MOscillatorMode::Enum>(Mode);
  store.StoreEnum<MOscillatorMode>("Mode", mode, MOscillatorMode::Normal);
  Mode = mode;
  store.Store("Normalize", Normalize, true);
  store.Store("Invert", Invert, false);
  store.Store("InterpolateShapeChanges", InterpolateShapeChanges, !HFOMode);
  store.Store("ShowHighlightPosition", ShowHighlightPosition, true);
  store.Store("Interpolate10", Interpolate10, true);
  store.Store("Assignable", Assignable, true);

  if (Mode == MOscillatorMode::Harmonics)
  {
    MXmlItem standIn;
    MXmlStore harmonics(store, SubItemFor(store, item, "Harmonics", standIn));
    StoreHarmonics(harmonics);
    StoreHarmonicGenerator(harmonics);
  }
  else
  {
    store.Store("value", EditedNormal.value, Sine);
    store.Store("Smoothness", EditedNormal.Smoothness, 0.0);
    if (store.IsLoading())
      EditedNormal.Smoothness = std::isnan(EditedNormal.Smoothness) ? 0.0 : std::clamp(EditedNormal.Smoothness, 0.0, 1.0);
    store.Store("EnvelopeDepth", EditedNormal.EnvelopeDepth, 0.0);
    if (store.IsSaving())
    {
      if (!IsDefaultCustomShape(Normal.CustomShape))
      {
        MXmlStore envelope(store, *item.GetSubItem("Envelope"));
        Normal.CustomShape.Store(envelope, 1);
      }
    }
    else if (MXmlItem* envelope = item.GetExistingSubItem("Envelope"))
    {
      MXmlStore sub(store, *envelope);
      Normal.CustomShape.Store(sub, 1);
    }

    {
      MXmlItem standIn;
      MXmlStore step(store, SubItemFor(store, item, "Step", standIn));
      step.Store("StepItemCount", Normal.StepItemCount, 8);
      if (store.IsLoading())
        Normal.StepItemCount = std::clamp(Normal.StepItemCount, 0, MaxSteps);
      step.Store("StepDepth", EditedNormal.StepDepth, 0.0);
      step.Store("StepBaseLowest", Normal.StepBaseLowest, true);
      step.Store("StepQuantization", Normal.StepQuantization, 1);
      if (store.IsSaving())
      {
        if (IsDefaultStepPattern(EditedNormal.StepItems))
          item.SetAttribute("STEPPRESET", MVariant(0));
        else
          step.StoreArrayOfTypesWithCount(EditedNormal.StepItems, Normal.StepItemCount, "Item", 0, 1.0);
      }
      else if (item.HasAttribute("STEPPRESET"))
        for (int i = 0; i < MaxSteps; ++i)
          EditedNormal.StepItems[i] = (i & 1) ? -1.0 : 1.0;
      else
        step.StoreArrayOfTypesWithCount(EditedNormal.StepItems, Normal.StepItemCount, "Item", 0, 1.0);
      step.StoreArrayOfTypesWithCount(Normal.StepTypes, Normal.StepItemCount, "Types", 0, 0);
    }
    if (store.IsSaving())
      DeleteIfEmpty(item, "Step");
    StoreAdvancedSettings(store);
  }

  if (PresetManager)
    PresetManager->StoreState(store);

  if (store.IsLoading())
  {
    Generator.Sample.Clear();
    Generator.SamplePeriod.Clear();
    UpdatePending = false;
    RegenerateHarmonics = false;
    InitializeByEdited();
    m_processingDefaultsPending = 0;
    Initialize();
  }
}

void MOscillator::StoreAdvancedSettings(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  {
    MXmlItem standIn;
    MXmlStore operations(store, SubItemFor(store, item, "Operations", standIn));
    operations.Store("Phase", EditedNormal.Phase, 0.0);
    operations.Store("Skew", EditedNormal.Skew, 0.0);
    operations.Store("FullSkew", EditedNormal.FullSkew, 0.0);
    operations.Store("Halve", EditedNormal.Halve, 0.0);
    operations.Store("PostEnable", EditedNormal.PostEnable, false);
    operations.Store("PostWrap", EditedNormal.PostWrap, false);
    operations.Store("PostScale", EditedNormal.PostScale, 1.0);
    operations.Store("PostAdd", EditedNormal.PostAdd, 0.0);
    operations.Store("TransformEnable", Normal.TransformEnable, false);
    operations.Store("AmplitudeTransformEnable", Normal.AmplitudeTransformEnable, false);
    // Keys hashed once (a key made from a table entry picked at run time would hash it at every call).
    static MStringAndHashT<24> const harmonicKeys[7] = {HarmonicKeys[0], HarmonicKeys[1], HarmonicKeys[2],
                                                        HarmonicKeys[3], HarmonicKeys[4], HarmonicKeys[5],
                                                        HarmonicKeys[6]};
    static MStringAndHashT<24> const harmonicPhaseKeys[7] = {
      HarmonicPhaseKeys[0], HarmonicPhaseKeys[1], HarmonicPhaseKeys[2], HarmonicPhaseKeys[3],
      HarmonicPhaseKeys[4], HarmonicPhaseKeys[5], HarmonicPhaseKeys[6]};
    for (int h = 0; h < 7; ++h)
    {
      operations.Store(harmonicKeys[h], EditedNormal.Harmonic[h], 0.0);
      operations.Store(harmonicPhaseKeys[h], EditedNormal.HarmonicPhase[h], 0.0);
    }
    operations.Store("Fundamental", Normal.Fundamental, 1.0);
    MXmlItem& operationsItem = operations.GetItem();
    if (Normal.TransformEnable && (store.IsSaving() || operationsItem.HasSubItem("Transform")))
    {
      MXmlStore sub(store, *operationsItem.GetSubItem("Transform"));
      Normal.Transform.Store(sub, 1);
    }
    if (Normal.AmplitudeTransformEnable && (store.IsSaving() || operationsItem.HasSubItem("AmplitudeTransform")))
    {
      MXmlStore sub(store, *operationsItem.GetSubItem("AmplitudeTransform"));
      Normal.AmplitudeTransform.Store(sub, 1);
    }
  }
  if (store.IsSaving())
    DeleteIfEmpty(item, "Operations");

  if (store.IsSaving())
  {
    if (Normal.CustomSamplePresent)
    {
      MXmlItem* sub = item.GetSubItem("CustomSample");
      sub->SetAttribute("Depth", MVariant(EditedNormal.CustomSampleDepth));
      MAudioBuffer buffer;
      float* channel = Normal.CustomSample.Write();
      buffer.Attach(&channel, 1, N, 0);
      MMemoryStream stream;
      buffer.SaveFLAC(stream);
      buffer.Detach();
      sub->SetValue(stream.GetData(), stream.GetSize(), 0);
      sub->SetAttribute("flac", MVariant(true));
    }
  }
  else if (MXmlItem* sub = item.GetExistingSubItem("CustomSample"))
  {
    Normal.CustomSamplePresent = true;
    if (sub->HasAttribute("Depth"))
      EditedNormal.CustomSampleDepth = sub->GetAttribute().GetDouble();
    float* samples = Normal.CustomSample.Write();
    if (sub->HasAttribute("flac"))
    {
      MMemoryStream stream;
      sub->GetValue(stream, 0);
      MAudioBuffer buffer;
      // Only one period is kept, so decoding stops just past it: a longer stream is the wrong length (silence)
      // without being decoded whole, and a damaged one still fails the load.
      bool tooLong = false;
      try
      {
        buffer.LoadFLAC(stream, N + 1, &tooLong);
      }
      catch (MException const&)
      {
        if (!tooLong)
          throw;
        buffer.Clear();
      }
      if (buffer.length == N && buffer.channelCount >= 1 && buffer.samples.GetCount() >= 1)
        std::copy(buffer.samples[0], buffer.samples[0] + N, samples);
      else
        std::fill(samples, samples + N, 0.0f);
    }
    else
      sub->GetValue(samples, N * 4, 0, 0);
  }
  else
  {
    Normal.CustomSamplePresent = false;
    EditedNormal.CustomSampleDepth = 0.0;
  }
  ProcessingNormal = EditedNormal;
  m_processingDefaultsPending &= ~NormalProcessingSet;
}

void MOscillator::StoreHarmonics(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  // Always written; unchanged when missing. A count outside the lists is held to them.
  if (store.IsSaving())
    item.SetAttribute("Count", MVariant(Generator.Count));
  else if (item.HasAttribute("Count"))
    Generator.Count = std::clamp(item.GetAttribute().GetInt32(), 0, MaxHarmonics);
  int const count = Generator.Count;
  if (store.IsSaving() || item.HasSubItem("Magnitudes"))
  {
    StoreFloats(store, "Magnitudes", &EditedHarmonics.Magnitudes[0], count);
    StoreFloats(store, "Phases", &EditedHarmonics.Phases[0], count);
  }
  else
  {
    store.StoreArrayOfTypesWithCount(EditedHarmonics.Magnitudes, count, "X", 0);
    store.StoreArrayOfTypesWithCount(EditedHarmonics.Phases, count, "Y", 0);
  }
  ProcessingHarmonics = EditedHarmonics;
  m_processingDefaultsPending &= ~HarmonicsProcessingSet;
}

void MOscillator::StoreHarmonicGenerator(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  ParameterSetHarmonics& set = EditedHarmonics;
  // Always written; unchanged when missing.
  auto always = [&store, &item](MStringAndHashT<24> const& name, double& value) {
    if (store.IsSaving())
      item.SetAttribute(name, MVariant(value));
    else if (item.HasAttribute(name))
      value = item.GetAttribute().GetDouble();
  };
  always("Harmonicity", set.Harmonicity);
  always("Slope", set.Slope);
  always("Fullness", set.Fullness);
  always("FundamentalMinimum", set.FundamentalMinimum);
  always("SampleRatio", set.SampleRatio);
  if (store.IsSaving())
    item.SetAttribute("Seed", MVariant((long long)Generator.Seed));
  else if (item.HasAttribute("Seed"))
    Generator.Seed = item.GetAttribute().GetInt64();
  always("SamplePosition", Generator.SamplePosition);
  store.Store("SampleAveraging", Generator.SampleAveraging, 1.0);
  auto detection = static_cast<MHarmonicDetectionMode::Enum>(Generator.DetectionMode);
  store.StoreEnum<MHarmonicDetectionMode>("DetectionMode", detection, MHarmonicDetectionMode::AccurateByPitch);
  Generator.DetectionMode = detection;
  if (store.IsSaving())
    item.SetAttribute("SampleFilePath", MVariant(Generator.SampleFilePath));
  else if (item.HasAttribute("SampleFilePath"))
    Generator.SampleFilePath = item.GetAttribute().GetString();
  store.Store("SampleAvailable", Generator.SampleAvailable, false);
  if (Generator.SampleAvailable)
  {
    StoreFloats(store, "SampleMagnitudes", Generator.SampleMagnitudes, Generator.Count);
    StoreFloats(store, "SamplePhases", Generator.SamplePhases, Generator.Count);
  }
  store.Store("PostProcess.Sharpen", set.Sharpen, 0.0);
  store.Store("PostProcess.Noise", set.Noise, 0.0);
  store.Store("PostProcess.Clean", set.Clean, 0.0);
  store.Store("PostProcess.Compress", set.Compress, 0.0);
  store.Store("PostProcess.Harmonize", set.Harmonize, 0.0);
  ProcessingHarmonics = EditedHarmonics;
  m_processingDefaultsPending &= ~HarmonicsProcessingSet;
}
