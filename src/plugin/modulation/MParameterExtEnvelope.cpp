/*
 * Presents the points of an envelope as a flat list of parameters, four to a point: x, y,
 * curvature and smoothness. Index k belongs to point k / 4 and kind k % 4 throughout, so index 9
 * is the y of the third point. Edited writes change the envelope's own points and then refresh the
 * shadow, unless the owner keeps it; processing writes change the shadow alone. Changes made to
 * the envelope elsewhere arrive in OnEnvelopeChange, which notifies the parameters concerned.
 * While there are no sub-parameters, writes do nothing and reads give 0 or an empty text.
 */
#include "plugin/modulation/MParameterExtEnvelope.h"

#include "kernel/text/MStringFormatter.h"
#include "kernel/text/MValueTexts.h"
#include "kernel/threads/MSynchronizer.h"
#include "plugin/MAudioPluginBase.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace
{
  // Flags of a point that hold it against parameter writes: the first two block one coordinate
  // each, KeepsPoint blocks all four kinds.
  constexpr unsigned char KeepsX = 0x01;
  constexpr unsigned char KeepsY = 0x02;
  constexpr unsigned char KeepsPoint = 0x40;
  /// Bit 3 of the envelope's flag byte: its owner keeps the shadow itself.
  constexpr unsigned char OwnerKeepsShadow = 0x08;
  /// Bit 0: its parameters are registered with a plug-in.
  constexpr unsigned char Registered = 0x01;
  /// "Point <n>" and the kind: built by appending, as a registration names every sub-parameter of every set.
  constexpr char const* KindSuffixes[4] = {" X", " Y", " curvature", " smoothness"};

  /// Room for the longest point name: "Point ", a decimal int and the longest kind, with the terminator.
  constexpr std::size_t PointNameBytes = 6 + 11 + 11 + 1;

  /// Writes sub-parameter `index`'s name ("Point <index / 4 + 1><kind>", 7-bit) with its terminator; returns its
  /// length. A non-negative index.
  int WritePointName(char (&out)[PointNameBytes], int index) noexcept
  {
    std::memcpy(out, "Point ", 6);
    // Eleven characters hold any 32-bit int, so the conversion's error code needs no test. It
    // writes no terminator; that comes with the kind's extra byte below. Index 6 gives 6 / 4 + 1 =
    // 2 and kind 2: "Point 2 curvature", length 7 + 10 = 17.
    char* end = std::to_chars(out + 6, out + 17, index / 4 + 1).ptr;
    char const* kind = KindSuffixes[index % 4];
    std::size_t const kindLength = std::strlen(kind);
    std::memcpy(end, kind, kindLength + 1);
    return int(end - out) + int(kindLength);
  }

  double Ratio(double value, double minimum, double maximum) noexcept
  {
    double const span = maximum - minimum;
    // An empty range would divide by zero. A reversed one works: 5 in 10..0 is -5 / -10 = 0.5.
    if (!(span != 0.0))
      return 0.0;
    double const r = (value - minimum) / span;
    // NaN is tested first because clamp would pass it through.
    return std::isnan(r) ? 0.0 : std::clamp(r, 0.0, 1.0);
  }
}

MParameterExtEnvelope::~MParameterExtEnvelope()
{
  // The sub-parameters point back to this set through Host, so they go before its members are
  // destroyed.
  SubParameters.Clear();
}

void MParameterExtEnvelope::Create(MAudioPluginBase& plugin, MEnvelope& envelope, MStringT<60> name,
                                   char addToPlugin)
{
  Plugin = &plugin;
  Envelope = &envelope;
  Section = name;
  // Processing writes and reads the shadow: an envelope made without one gets it here, off the audio thread.
  envelope.Shadow.Make();
  envelope.OnItemEvent.Add(this, &MParameterExtEnvelope::OnEnvelopeChange);
  if (addToPlugin)
    plugin.ParameterExtensions.Add(this);
  // Comes after Envelope is assigned, since the set is opened or closed by the envelope's
  // Assignable.
  UpdateParameterSet();
}

char MParameterExtEnvelope::UpdateParameterSet()
{
  // The compatibility mode opens the set even for an envelope that is not assignable.
  bool const open = (Envelope && Envelope->Assignable) ||
                    MAudioPluginBase::AutomationCompatibilityMode.load(std::memory_order_relaxed) != 0;
  if (!open)
  {
    // The result is 0 just here, when the set is closed and was already empty; clearing, keeping
    // or making parameters gives 1.
    if (SubParameters.GetCount() == 0)
      return 0;
    SubParameters.Clear();
    return 1;
  }
  // An existing set is kept as it is, so a later change of ExposedPoints takes effect only after
  // the set has been cleared.
  if (SubParameters.GetCount() > 0)
    return 1;
  int const count = 4 * std::max(ExposedPoints, 0);
  SubParameters.Create(count);
  for (int k = 0; k < count; ++k)
  {
    MParameterMulti& sub = *SubParameters[k];
    sub.Host = this;
    sub.Index = k;
    sub.SetFlag(MParameter::HostAutomatable, k < 4 * CompatibilityPoints && CompatibilitySwitch);
    sub.Number = Version;
  }
  return 1;
}

void MParameterExtEnvelope::AddParametersToPlugin(MParameterRegistry& plugin)
{
  if (Envelope)
    Envelope->EnvelopeFlags |= Registered;
  auto* base = dynamic_cast<MAudioPluginBase*>(&plugin);
  if (!base)
  {
    for (int k = 0; k < SubParameters.GetCount(); ++k)
      plugin.AddParameter(*SubParameters[k], Section);
    return;
  }
  // The names GetParameterName gives, written in place and joined to the section narrowed once.
  MStringSet::Section const section(Section);
  char name[PointNameBytes];
  for (int k = 0; k < SubParameters.GetCount(); ++k)
  {
    WritePointName(name, k);
    base->AddParameterNamed(*SubParameters[k], section, name);
  }
}

// `point` is the record to write, either an edited point or its shadow; `p` is its position among
// the edited points. Both callers hold the envelope's lock.
void MParameterExtEnvelope::SetParameter(MEnvelopeItem& point, int p, int k, double r)
{
  if (SubParameters.GetCount() == 0 || !Envelope)
    return;
  if (point.flags & KeepsPoint)
    return;
  MEnvelope& envelope = *Envelope;
  switch (k & 3)
  {
  case 0:
  {
    if (point.flags & KeepsX)
      return;
    double v = envelope.MinX + (envelope.MaxX - envelope.MinX) * r;
    // The neighbours are the edited points, also when the shadow is written.
    if (p > 0)
      v = std::max(v, envelope.GetPoint(p - 1).x + 1e-10);
    // The small gap keeps a point from landing on its neighbour, so the order by x survives. With
    // r = 0.9 in 0..1 and the next point at 0.5, x becomes 0.5 - 1e-10. The upper limit is applied
    // last and wins if the neighbours are too close for both.
    if (p < envelope.GetCount() - 1)
      v = std::min(v, envelope.GetPoint(p + 1).x - 1e-10);
    point.x = v;
    break;
  }
  case 1:
    if (!(point.flags & KeepsY))
      point.y = envelope.MinY + (envelope.MaxY - envelope.MinY) * r;
    break;
  case 2:
    // Maps 0..1 to -1..1, so 0.75 gives 0.5; RatioOf does the reverse.
    point.c = 2.0 * r - 1.0;
    break;
  default:
    // Both sides get the same value, which is why RatioOf can read SmoothX1 alone.
    point.SmoothX1 = point.SmoothX2 = r;
    break;
  }
}

void MParameterExtEnvelope::SetParameterProcessing(int index, double ratio)
{
  if (SubParameters.GetCount() == 0 || !Envelope || index < 0)
    return;
  MLockerT<1> hold(Envelope->Lock);
  int const p = index / 4;
  // Two limits apply: the envelope may have fewer points than the shadow has records, or more.
  if (p < Envelope->GetCount() && p < ShadowPoints)
  {
    SetParameter(Envelope->Shadow[p], p, index % 4, ratio);
    Envelope->Bump();
  }
}

bool MParameterExtEnvelope::SetParameterEdited(int index, double ratio)
{
  if (SubParameters.GetCount() == 0 || !Envelope || index < 0)
    return false;
  {
    MLockerT<1> hold(Envelope->Lock);
    int const p = index / 4;
    if (p >= Envelope->GetCount())
      return false;
    SetParameter(Envelope->GetPoint(p), p, index % 4, ratio);
    if (!(Envelope->EnvelopeFlags & OwnerKeepsShadow))
      RefreshShadowLocked();
  }
  // Raised after the lock's scope has ended, so handlers do not run under it.
  MOnNotifyParams record;
  record.Sender = Envelope;
  Envelope->OnNotifyEvent.ExecuteOnce(MEventProcessor::Global, record);
  // True means that the point exists; a point whose flags refused the write gives true as well.
  return true;
}

double MParameterExtEnvelope::RatioOf(MEnvelopeItem const& point, int kind) const noexcept
{
  switch (kind & 3)
  {
  case 0:
    return Ratio(point.x, Envelope->MinX, Envelope->MaxX);
  case 1:
    return Ratio(point.y, Envelope->MinY, Envelope->MaxY);
  case 2:
    return point.c * 0.5 + 0.5;
  default:
    return point.SmoothX1;
  }
}

double MParameterExtEnvelope::GetParameterProcessing(int index) const
{
  // The shadow holds 32 records: points beyond the envelope read its stale entries, beyond 32 nothing.
  if (SubParameters.GetCount() == 0 || !Envelope || index < 0 || index / 4 >= ShadowPoints)
    return 0.0;
  return RatioOf(Envelope->Shadow[index / 4], index % 4);
}

double MParameterExtEnvelope::GetParameterEdited(int index) const
{
  if (SubParameters.GetCount() == 0 || !Envelope || index < 0)
    return 0.0;
  MLockerT<0> hold(Envelope->Lock);
  int const p = index / 4;
  return p < Envelope->GetCount() ? RatioOf(Envelope->GetPoint(p), index % 4) : 0.0;
}

void MParameterExtEnvelope::InitializeByEdited(int)
{
  // The index is ignored: one call refreshes the shadow for all points.
  if (Envelope)
    Envelope->RefreshShadow();
}

MStringT<60> MParameterExtEnvelope::GetParameterName(int index) const
{
  if (SubParameters.GetCount() == 0 || index < 0)
    return MStringT<60>();
  char name[PointNameBytes];
  int const length = WritePointName(name, index);
  MStringT<60> text;
  text.AppendString(name, length);
  return text;
}

MStringT<60> MParameterExtEnvelope::GetParameterValueText(int index) const
{
  if (SubParameters.GetCount() == 0 || !Envelope || index < 0)
    return MStringT<60>();
  MLockerT<0> hold(Envelope->Lock);
  int const p = index / 4;
  if (p >= Envelope->GetCount())
    return MStringT<60>();
  MEnvelopeItem const& point = Envelope->GetPoint(p);
  // Curvature is shown as its signed value, -1..1, and the other kinds as their ratio.
  return MLocale().PercentsToString(index % 4 == 2 ? point.c : RatioOf(point, index % 4));
}

MStringT<60> MParameterExtEnvelope::GetParameterValueTextFrom01(int index, double ratio) const
{
  if (SubParameters.GetCount() == 0 || index < 0)
    return MStringT<60>();
  return MLocale().PercentsToString(index % 4 == 2 ? 2.0 * ratio - 1.0 : ratio);
}

double MParameterExtEnvelope::ParseParameterValueText(int index, MStringT<60> const& text) const
{
  if (SubParameters.GetCount() == 0 || index < 0)
    return 0.0;
  double const number = text.GetDouble();
  // Takes percents back to a ratio. For curvature -50 gives -0.25 + 0.5 = 0.25, which the text
  // functions turn back into -0.5; for the other kinds 25 gives 0.25.
  return index % 4 == 2 ? number * 0.005 + 0.5 : number * 0.01;
}

void MParameterExtEnvelope::RefreshShadowLocked()
{
  Envelope->RefreshShadow();
  Envelope->Bump();
}

bool MParameterExtEnvelope::IsAttached(MAudioPluginBase& plugin)
{
  // An envelope that is not assignable reports false even when the compatibility mode has given it
  // parameters.
  if (Envelope == nullptr || !Envelope->Assignable)
    return false;
  for (int k = 0; k < SubParameters.GetCount(); ++k)
    if (plugin.IsParameterAttached(*SubParameters[k]))
      return true;
  return false;
}

void MParameterExtEnvelope::OnEnvelopeChange(MOnItemParams<int>& params)
{
  if (!Envelope)
    return;
  if (SubParameters.GetCount() == 0)
  {
    MLockerT<1> hold(Envelope->Lock);
    RefreshShadowLocked();
    return;
  }
  int const item = params.Value;
  int first = 0;
  int end = 0;
  // A negative item stands for all points. Otherwise item 3 gives the range 12..16, and an item
  // past the set leaves the range empty, so nothing is notified but the shadow is still handled
  // below.
  if (item < 0)
    end = 4 * std::min(ExposedPoints, Envelope->GetCount());
  else if (std::int64_t(item) * 4 < SubParameters.GetCount()) // 64 bits: a large index must not wrap
  {
    first = 4 * item;
    end = first + 4;
  }
  // ExposedPoints may have grown since the set was made, so the range is cut to the parameters
  // that exist.
  end = std::min(end, SubParameters.GetCount());
  // Done before the lock is taken, as a listener may read the value back through
  // GetParameterEdited, which takes the same lock.
  for (int k = first; k < end; ++k)
    SubParameters[k]->NotifyChanged(1, 0, 1);
  if (!(Envelope->EnvelopeFlags & OwnerKeepsShadow))
  {
    MLockerT<1> hold(Envelope->Lock);
    RefreshShadowLocked();
  }
}
