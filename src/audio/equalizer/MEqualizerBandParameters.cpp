/*
 * Builds the parameter sets for an equalizer's bands, points them at the band fields and reports
 * edits back to the equalizer. Create makes the named, ranged sets while no band is attached;
 * UpdateParameterAssociations later aims them at the live bands, and AddParametersToPlugin lists
 * them. From then on a setter writes straight into the band, and Notify raises the redesign mark
 * and queues the change event. The Q value works on a 0 to 1 ratio and leaves the conversion to
 * and from text to MEqualizerBase.
 */
#include "audio/equalizer/MEqualizerBandParameters.h"

#include "audio/equalizer/MEqualizerBase.h"
#include "kernel/text/MStringFormatter.h"
#include "parameters/MParameterOwner.h"

#include <cmath>

// ---- MValueQ --------------------------------------------------------------------------------------------------

MValueQ::MValueQ() noexcept : MValueNumber(Storage(MEqualizerBase::DefaultQRatio), 0.0, 1.0) {}

MStringT<60> MValueQ::GetRatioText(double ratio) const
{
  return MEqualizerBase::RatioToQText(ratio);
}

// A typed "1" gives t = 0.0501 - 1.0025 = -0.9524 in QToRatio, whose fourth power is a ratio of
// about 0.823.
double MValueQ::ParseRatioText(MStringT<60> const& text) const
{
  return MEqualizerBase::QToRatio(text.GetDouble());
}

MStringT<60> MValueQ::GetText_() const
{
  return MEqualizerBase::RatioToQText(GetValue());
}

bool MValueQ::SetText_(MStringT<60> const& text)
{
  double const ratio = ParseRatioText(text);
  if (!std::isfinite(ratio))
    return false;
  // Read ahead of SetValue, because a bound value is the band's own field and the old number is
  // gone after the write.
  double const before = GetValue();
  SetValue(ratio);
  // Set even when the same Q is typed again; the return value alone tells whether the ratio moved.
  SetChanged(true);
  return std::fabs(ratio - before) >= 1e-10;
}

// ---- The switch bound to a band -------------------------------------------------------------------------------

bool MParameterExtEQ::MCPTBase<MParameterBool>::Bind(bool* enabled) noexcept
{
  if (Bound == enabled)
    return false;
  Bound = enabled;
  // Must follow the new pointer: IsOn now reads the band's switch, and copying it keeps the own
  // state in step, so a later Bind(nullptr) carries on from the state copied last.
  SetState(IsOn() ? 1 : 0);
  return true;
}

void MParameterExtEQ::MCPTBase<MParameterBool>::SetParameterProcessing(double ratio)
{
  // Leaves the bound switch alone; SetParameterEdited is the setter that writes it.
  MParameterWithGUI::SetParameterProcessing(ratio);
  Notify(Equalizer, this);
}

bool MParameterExtEQ::MCPTBase<MParameterBool>::SetParameterEdited(double ratio)
{
  bool const on = ratio >= 0.5;
  bool changed = false;
  if (on != IsOn())
  {
    if (Bound)
      MRelaxedStore(*Bound, on);
    // Band field and own state both hold the new value before the base setters run, so a call to
    // IsOn from within them already gets it.
    SetState(on ? 1 : 0);
    MParameterWithGUI::SetParameterEdited(ratio);
    MParameterWithGUI::SetParameterProcessing(ratio);
    changed = true;
  }
  Notify(Equalizer, this);
  return changed;
}

// ---- The set --------------------------------------------------------------------------------------------------

MParameterWithGUI* MParameterExtEQ::MBandParameters::Listed(int i) noexcept
{
  // AddParametersToPlugin dereferences the result unchecked for each index below ListedCount, so a
  // new case and that constant must change together.
  switch (i)
  {
  case 0:
    return &Enable;
  case 1:
    return &Frequency;
  case 2:
    return &Gain;
  case 3:
    return &Q;
  case 4:
    return &Type;
  case 5:
    return &Harmonics;
  case 6:
    return &HarmonicsSemitones;
  default:
    return nullptr;
  }
}

// Defined here, where MBandParameters is a complete type: the vector of unique_ptr needs it to
// delete the sets.
MParameterExtEQ::MParameterExtEQ() = default;
MParameterExtEQ::~MParameterExtEQ() = default;

void MParameterExtEQ::Notify(MEqualizerBase* equalizer, void* sender) noexcept
{
  if (!equalizer)
    return;
  // Comes before the event and outside the try, so the redesign is still requested when queueing
  // throws.
  equalizer->UpdateNeeded = true;
  MOnNotifyParams record;
  record.Sender = sender;
  try
  {
    equalizer->OnChange.ExecuteOnceNoCheck(MEventProcessor::Global, record);
  }
  catch (...)
  {
    // Off the audio thread queueing may allocate; a refused queue costs one repaint, never the edit.
  }
}

void MParameterExtEQ::RefreshBands(MEqualizerBase* equalizer) noexcept
{
  if (!equalizer)
    return;
  for (int i = 0; i < equalizer->GetBandCount(); ++i)
    equalizer->GetBand(i).RefreshProcessingCopy();
}

namespace
{
  /// Extra flag bit: scheduled host automation interpolates between events.
  constexpr std::uint32_t Interpolated = 0x01;

  MStringT<60> Numbered(char const* label, int n)
  {
    return MStringT<60>(MStringFormatter("{0} {1}").arg(MStringT<60>(label)).arg(n));
  }

  /// Range and default of a continuous band parameter before its registration.
  template<class P>
  void SetRange(P& p, double minimum, double maximum, double defaultValue)
  {
    // Takes the bounds in either order. Create calls this before anything is bound, so the default
    // lands in the parameter's own number and no band is touched.
    p.Value.SetRange(std::min(minimum, maximum), std::max(minimum, maximum));
    p.Value.SetDefaultValue(defaultValue);
    p.Value.SetChanged(true);
    if (p.Value.GetValue() != defaultValue)
      p.Value.SetValue(defaultValue);
  }

  /// What every band parameter gets after its registration: short name, number and flags.
  void Finish(MParameterWithGUI& p, char const* shortName, MParameterExt const& set, std::uint32_t extra)
  {
    p.BaseName = MStringT<4>(MStringT<60>(shortName));
    p.Number = set.InheritedNumber;
    // Clears both bits first, so whatever registration left there is gone; host automation comes
    // back only through InheritedHostSwitch.
    p.SetFlag(MParameter::HostAutomatable | extra, false);
    p.SetFlag(extra, true);
    if (set.InheritedHostSwitch)
      p.SetFlag(MParameter::HostAutomatable, true);
  }

  /// Points a continuous parameter at the band's fields: the edited mark is set every time, the processing mark
  /// only when the processing pointer moves.
  template<class P>
  void BindContinuous(P& p, double& edited, double& processing)
  {
    p.Value.Bind(&edited);
    p.Value.SetChanged(true);
    // InitEqualizerGraph rebinds on each call, often to the same bands; the test keeps such a
    // repeat from raising the processing mark again.
    if (p.Processing.Pointer != &processing)
    {
      p.Processing.Pointer = &processing;
      MRelaxedStore(p.Processing.Set, true);
    }
  }
} // namespace

void MParameterExtEQ::Create(MEqualizerBase& equalizer, MStringT<60> const& sectionPrefix)
{
  Equalizer = &equalizer;
  if (!sectionPrefix.IsEmpty())
    SectionPrefix = sectionPrefix;
  // MEqualizerBase::Create fixes the band count before this call and makes the bands after it,
  // which is why the sets start unbound.
  int const count = equalizer.GetBandCount();
  double const low = std::min(MEqualizerBase::MINEQFREQUENCYLOG, MEqualizerBase::MAXEQFREQUENCYLOG);
  double const high = std::max(MEqualizerBase::MINEQFREQUENCYLOG, MEqualizerBase::MAXEQFREQUENCYLOG);
  MStringT<4> const id("~");
  MStringT<4> const help;
  for (int n = 1; n <= count; ++n)
  {
    // Appends without clearing, so a second call would add another series. Holding sets by pointer
    // keeps their addresses fixed while the vector grows.
    BandSets.push_back(std::make_unique<MBandParameters>());
    MBandParameters& b = *BandSets.back();

    b.Enable.Equalizer = &equalizer;
    b.Enable.SetB(nullptr, MStringT<4>(Numbered("Enable", n)), id, help, 1, MParameterButtonType::Default, 0);
    Finish(b.Enable, "Enable", *this, 0);

    b.Frequency.Equalizer = &equalizer;
    // Defaults divide the log axis evenly and leave out both ends: with 7 bands, band 2 sits at
    // 2/8 of the range and band 4 in the middle.
    SetRange(b.Frequency, MEqualizerBase::MINEQFREQUENCYLOG, MEqualizerBase::MAXEQFREQUENCYLOG,
             low + (high - low) * n / (count + 1));
    b.Frequency.SetD(nullptr, MStringT<4>(Numbered("Frequency", n)), id, help);
    Finish(b.Frequency, "Frequency", *this, Interpolated);

    b.Gain.Equalizer = &equalizer;
    // The same ±24 that the MEqualizerBase constructor gives the graph's Y axis.
    SetRange(b.Gain, -24, 24, 0);
    b.Gain.SetD(nullptr, MStringT<4>(Numbered("Gain", n)), id, help);
    Finish(b.Gain, "Gain", *this, Interpolated);

    b.Q.Equalizer = &equalizer;
    // No SetRange here, since the MValueQ constructor already sets range and default.
    b.Q.SetD(nullptr, MStringT<4>(Numbered("Q", n)), id, help);
    Finish(b.Q, "Q", *this, Interpolated);

    b.Type.Equalizer = &equalizer;
    // Peak … Notch: neither all-pass type is a band type.
    b.Type.Value.SetNames(MFilterType::Names, MFilterType::Notch + 1);
    b.Type.SetE(nullptr, MStringT<4>(Numbered("Type", n)), id, help, 0);
    Finish(b.Type, "Type", *this, 0);

    b.Harmonics.Equalizer = &equalizer;
    SetRange(b.Harmonics, -1, 1, 0);
    b.Harmonics.SetD(nullptr, MStringT<4>(Numbered("Harmonics", n)), id, help);
    Finish(b.Harmonics, "Harmonics", *this, MParameter::Stepped);

    b.HarmonicsSemitones.Equalizer = &equalizer;
    SetRange(b.HarmonicsSemitones, 1, 48, 12);
    b.HarmonicsSemitones.SetD(nullptr, MStringT<4>(Numbered("Harmonics semitones", n)), id, help);
    Finish(b.HarmonicsSemitones, "Semitones", *this, MParameter::Stepped);
  }
}

void MParameterExtEQ::AddParametersToPlugin(MParameterRegistry& plugin)
{
  if (!Equalizer)
    return;
  // Stays within both lists, so a set without a band is not registered.
  int const count = std::min(Equalizer->GetBandCount(), GetBandSetCount());
  for (int n = 1; n <= count; ++n)
  {
    MStringT<60> const section =
        MParameter::AppendSectionName(SectionPrefix, MStringT<60>(MStringFormatter("EQ {0}").arg(n)));
    MBandParameters& b = *BandSets[std::size_t(n - 1)];
    for (int i = 0; i < MBandParameters::ListedCount; ++i)
      plugin.AddParameter(*b.Listed(i), section);
  }
}

void MParameterExtEQ::UpdateParameterAssociations()
{
  if (!Equalizer)
    return;
  int const count = std::min(Equalizer->GetBandCount(), GetBandSetCount());
  for (int i = 0; i < count; ++i)
  {
    MBandParameters& b = *BandSets[std::size_t(i)];
    // The parameters keep raw pointers into this band, so this method must run again whenever
    // bands are remade; InitEqualizerGraph does so as its last step.
    MEqualizerBase::BandPoint& band = Equalizer->GetBand(i);
    b.Enable.Bind(&band.Enabled);
    BindContinuous(b.Frequency, band.X, band.ProcessingX);
    BindContinuous(b.Gain, band.Y, band.ProcessingY);
    BindContinuous(b.Q, band.QRatio, band.ProcessingQRatio);
    b.Q.Value.Band = &band;
    b.Type.Value.SetChanged(true);
    b.Type.Value.Bind(&band.Type);
    // Has to follow Bind, so that the band's own type is what gets corrected.
    b.Type.Value.EnsureRange();
    // Edited and processing share one field here and for the semitones, so a value written for
    // processing is also the one the band stores.
    BindContinuous(b.Harmonics, band.HarmonicsDepth, band.HarmonicsDepth);
    BindContinuous(b.HarmonicsSemitones, band.HarmonicsSemitones, band.HarmonicsSemitones);
  }
}
