#include "audio/generators/MADSR.h"

#include "audio/generators/MOscillator.h"
#include "kernel/system/MRandom.h"
#include "kernel/threads/MSynchronizer.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

char const* const MADSRTempoSync::Names[8] = {
    "Off", "Straight", "Straight & Triplets (4)", "Straight & Triplets (8)", "Straight & Triplets (16)", "1/16",
    "1/8", "1/4",
};

MADSRTempoSync::Enum MADSRTempoSync::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MADSRTempoSync>(text, Fallback);
}

char const* const MTempoSync::Names[25] = {
    "Off", "32", "32 T", "16", "16 T", "8", "8 T", "4", "4 T", "2", "2 T", "1", "1 T", "1/2", "1/2 T", "1/4",
    "1/4 T", "1/8", "1/8 T", "1/16", "1/16 T", "1/32", "1/32 T", "1/64", "1/64 T",
};

double const MTempoSync::Values[12] = {1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1, 2, 4, 8, 16, 32, 64};

MTempoSync::Enum MTempoSync::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MTempoSync>(text, Fallback);
}

double MTempoSync::GetFactor(int v) noexcept
{
  if (v < 1 || v >= Count)
    return 0.0;
  double const f = Values[(v - 1) / 2];
  return (v % 2 == 0) ? f * 1.5 : f;
}

namespace
{
  /// Spare heap points a rebuild keeps for the next one: at most the pool's inline slots, so the pool itself never
  /// allocates.
  using PointPool = MList<MEnvelopeItem, 8>;

  /// A point for a grown envelope: a spare one when there is one, else a new one.
  MEnvelopeItem* TakePoint(PointPool* spare)
  {
    if (spare == nullptr || spare->GetCount() == 0)
      return new MEnvelopeItem();
    int const last = spare->GetCount() - 1;
    MEnvelopeItem* p = &spare->GetItem(last);
    spare->DeleteAllFrom(last, true);
    return p;
  }

  /// Appends or overwrites point `index`: reusing the envelope's heap points (and the spare ones) keeps rebuilds
  /// free of allocation.
  void PutPoint(MEnvelope& e, int& index, double x, double y, double c, double smooth1, double smooth2,
                PointPool* spare = nullptr)
  {
    MEnvelopeItem* p;
    if (index < e.GetCount())
      p = &e.GetPoint(index);
    else
      p = &*e.Points.Add(TakePoint(spare));
    *p = MEnvelopeItem(x, y, c);
    p->flags = static_cast<unsigned char>(p->flags & ~12);
    p->SmoothX1 = smooth1;
    p->SmoothX2 = smooth2;
    ++index;
  }

  /// Copies `from`'s points over `to`'s, reusing `to`'s heap points; keeps the first `keep` points of `to`.
  void CopyPoints(MEnvelope& to, int& index, MEnvelope const& from, PointPool* spare = nullptr)
  {
    for (int i = 0; i < from.GetCount(); ++i)
    {
      if (index < to.GetCount())
        to.GetPoint(index) = from.GetPoint(i);
      else
        *to.Points.Add(TakePoint(spare)) = from.GetPoint(i);
      ++index;
    }
  }

  /// Drops the points from `count` on; with a pool they become spare points while it has room.
  void Truncate(MEnvelope& e, int count, PointPool* spare = nullptr)
  {
    if (count >= e.GetCount())
      return;
    if (spare == nullptr)
    {
      e.Points.DeleteAllFrom(count, false);
      return;
    }
    for (int i = count; i < e.GetCount(); ++i)
    {
      MEnvelopeItem* p = &e.GetPoint(i);
      if (spare->GetCount() < PointPool::InlineCount)
        spare->Add(p);
      else
        delete p;
    }
    e.Points.DeleteAllFrom(count, true);
  }

  /// The settings the envelope's assignment copies, without the points, with the X range minX..maxX.
  void AssignSettings(MEnvelope& to, MEnvelope const& from, double minX, double maxX)
  {
    to.SetRange(minX, maxX, from.MinY, from.MaxY);
    to.NeutralY = from.NeutralY;
    to.OverrideUnitsX = from.OverrideUnitsX;
    to.OverrideUnitsY = from.OverrideUnitsY;
    to.DrawingMode = from.DrawingMode;
    to.SnapToGridX = from.SnapToGridX;
    to.SnapToGridY = from.SnapToGridY;
    to.Shadow = from.Shadow;
    to.EnvelopeFlags = static_cast<unsigned char>(from.EnvelopeFlags & 0x0E);
    to.Assignable = true;
    to.Bump();
  }

  /// `to` = `from` as the envelope's assignment makes it, but over `to`'s own heap points (the assignment frees and
  /// makes every point), so rebuilding a drawn shape of unchanged size allocates nothing on the audio thread.
  void AssignReusingPoints(MEnvelope& to, MEnvelope const& from)
  {
    int index = 0;
    CopyPoints(to, index, from);
    Truncate(to, index);
    AssignSettings(to, from, from.MinX, from.MaxX);
  }

  /// The drawn shapes of a new generator.
  void DrawDefaultShapes(MEnvelope& attack, MEnvelope& release)
  {
    attack.AddEnvelopePoints(0.0, 0.5);
    attack.Points.Insert(1, new MEnvelopeItem(0.5, 1.0, 0.0));
    attack.Bump();
    release.AddEnvelopePoints(1.0, 0.0);
  }

  template<class E>
  void MatchReleaseToAttack(E& release, E const& attack);

  /// The drawn shapes as voices read them: the attack as drawn, the release's levels as the shared build makes them
  /// (its moves leave y + 0, and the matching and normalising read levels only, so a voice applies its own times to
  /// x alone).
  void CopyVoiceShapes(MEnvelope& attackTo, MEnvelope& releaseTo, MEnvelope const& attack, MEnvelope const& release)
  {
    AssignReusingPoints(attackTo, attack);
    AssignReusingPoints(releaseTo, release);
    for (int i = 0; i < releaseTo.GetCount(); ++i)
      releaseTo.GetPoint(i).y += 0.0;
    MatchReleaseToAttack(releaseTo, attackTo);
  }
} // namespace

MADSR::MADSR() : MADSR(SharedRoom::AtConstruction) {}

MADSR::MADSR(SharedRoom room)
{
  // The drawn parts' counters, drawn as two new envelopes draw theirs (the library generator's later draws, seeds
  // among them, stay as they were); the parts themselves are made when first drawn or loaded. The default drawn
  // shapes, and the copies of them that the voices of every generator that has not built a drawn shape read, are
  // made once, by the first generator (off the audio thread), whose counters their two new envelopes draw; copies
  // keep their counters, so they draw nothing.
  static std::once_flag made;
  bool drewCounts = false;
  std::call_once(made, [this, &drewCounts] {
    auto* drawn = new VoiceShapes{};
    m_drawnCounts[0] = drawn->Attack.ChangeCount.load(std::memory_order_relaxed);
    m_drawnCounts[1] = drawn->Release.ChangeCount.load(std::memory_order_relaxed);
    drewCounts = true;
    DrawDefaultShapes(drawn->Attack, drawn->Release);
    s_defaultDrawnShapes = drawn;
    auto* shapes = new VoiceShapes{MEnvelope(drawn->Attack), MEnvelope(drawn->Release)};
    CopyVoiceShapes(shapes->Attack, shapes->Release, drawn->Attack, drawn->Release);
    s_defaultVoiceShapes = shapes;
  });
  if (!drewCounts)
    for (std::int32_t& count : m_drawnCounts)
      count = MEnvelope::NewChangeCount();
  // The two counters a generator's own voice shapes drew.
  static_cast<void>(MRand::Global.Next());
  static_cast<void>(MRand::Global.Next());
  ProcessingParameters = EditedParameters;
  // A tempo change rebuilds the shared curve in place on the audio thread (RetimeShared).
  if (room == SharedRoom::AtConstruction)
    ReserveShared();
  // Edits are rebuilt on the audio thread: the stage shape's most points (eight) exist from here on, in the shared
  // envelope or spare, so an edit that adds a stage point takes a spare one instead of the heap.
  for (int i = 0; i < PointPool::InlineCount; ++i)
    m_sparePoints.Add(new MEnvelopeItem());
  MEventProcessor::Global.AddRealtimeSource();
  if (auto factory = MOscillatorHooks::GetPresetLinkFactory())
    PresetManager.reset(factory(*this, "MADSR"));
}

MADSR::~MADSR()
{
  for (auto& event : Events)
    event.RemovePendingEvents();
  MEventProcessor::Global.RemoveRealtimeSource();
}

namespace
{
  void PointLocks(MOscillator& shape, MSynchronizer* synchronizer)
  {
    MSynchronizer* lock = synchronizer != nullptr ? synchronizer : &shape.OwnLock;
    shape.Synchronizer = lock;
    shape.Normal.CustomShape.Lock = lock;
    shape.Normal.Transform.Lock = lock;
    shape.Normal.AmplitudeTransform.Lock = lock;
  }
} // namespace

void MADSR::EnsureTremoloShape()
{
  if (TremoloShape)
    return;
  // Only the main or a loading thread renders the tremolo shape (voices read its table), so it shares the default
  // sine and gets its smoother (about 80 kB) only when a render smooths.
  auto shape = std::make_unique<MOscillator>(MOscillator::SmoothingSetUp::WhenPrepared);
  PointLocks(*shape, Synchronizer);
  TremoloShape = std::move(shape);
}

void MADSR::SetSampleRate(double rate)
{
  SampleRate = rate;
  EnsureTremoloShape();
}

void MADSR::SetSynchronizer(MSynchronizer* synchronizer)
{
  Synchronizer = synchronizer;
  if (TremoloShape)
    PointLocks(*TremoloShape, synchronizer);
  else
    EnsureTremoloShape();
}

double MADSR::SyncTime(double t) const noexcept
{
  int const mode = ADSRTempoSync;
  if (mode == MADSRTempoSync::Off)
    return t;
  // Stored times are used as read: a negative or NaN time snaps as 0, and a tempo that gives no finite beat snaps
  // nothing, so the loops below always end.
  if (!(t > 0.0))
    t = 0.0;
  if (!(Tempo > 0.0) || !std::isfinite(Tempo))
    return t;
  double const beat = 60.0 / Tempo;
  if (!std::isfinite(beat) || !(beat > 0.0))
    return t;
  if (!std::isfinite(t))
    return t;
  auto straight = [t](double x) {
    // Halving a finite x reaches 0 within MaxSyncSteps, so a time of 0 snaps to 0: no need to walk the
    // thousand-odd halvings (a tempo change snaps every stage, and a zero delay is the common case).
    if (t == 0.0 && std::isfinite(x))
      return 0.0;
    for (int i = 0; i < MaxSyncSteps && x > t; ++i)
      x *= 0.5;
    for (int i = 0; i < MaxSyncSteps && x < t - 1e-10; ++i)
      x *= 2.0;
    return x;
  };
  switch (mode)
  {
  case MADSRTempoSync::Sixteenth:
  case MADSRTempoSync::Eighth:
  case MADSRTempoSync::Quarter:
  {
    double const unit = mode == MADSRTempoSync::Sixteenth ? beat / 4 : mode == MADSRTempoSync::Eighth ? beat / 2 : beat;
    return std::ceil(t / unit) * unit;
  }
  case MADSRTempoSync::Straight:
    return straight(beat);
  case MADSRTempoSync::StraightTriplets4:
  case MADSRTempoSync::StraightTriplets8:
  case MADSRTempoSync::StraightTriplets16:
  {
    double const unit = beat * (mode == MADSRTempoSync::StraightTriplets4   ? 4.0 / 3.0
                                : mode == MADSRTempoSync::StraightTriplets8 ? 2.0 / 3.0
                                                                            : 1.0 / 3.0);
    if (t > unit + 1e-10)
      return straight(beat);
    if (t - 1e-10 > unit / 2)
      return unit;
    return straight(unit / 2);
  }
  default:
    return t;
  }
}

namespace
{
  /// Scales the release's levels so that it starts where the attack ends (both above silence), then normalises it.
  template<class E>
  void MatchReleaseToAttack(E& release, E const& attack)
  {
    int const na = attack.GetCount();
    if (release.GetCount() > 0 && na > 0)
    {
      double const first = release.GetPoint(0).y;
      double const last = attack.GetPoint(na - 1).y;
      if (first >= 1e-5 && last >= 1e-5)
        release.MultiplyY(last / first, 1);
    }
    release.NormalizeY(1);
  }

  /// The built-in shape's points in order, each handed to `put(x, y, curvature, smooth1, smooth2)`.
  template<class Put>
  void StagePoints(MADSR::MSharedState const& state, MADSR::ParameterSet const& prm, Put&& put)
  {
    double const s = prm.Smoothing;
    put(0.0, 0.0, -prm.AttackShape, 0.0, 0.0);
    if (state.DelayEnd > 0.0)
      put(state.DelayEnd, 0.0, -prm.AttackShape, s, s);
    put(state.AttackEnd, 1.0, prm.DecayShape, s, s);
    if (state.AttackEnd < state.HoldEnd - 1e-10)
      put(state.HoldEnd, prm.HoldLevel, prm.DecayShape, s, s);
    if (std::fabs(prm.Sustain - 1.0) >= 1e-10 || std::fabs(prm.HoldLevel - 1.0) >= 1e-10)
      put(state.DecayEnd, prm.Sustain, 0.0, s, 0.0);
    put(state.ReleaseStart - 1e-10, prm.Sustain, prm.ReleaseShape, 0.0, 0.0);
    if (prm.Sustain < 1e-5)
      put(state.ReleaseStart, 0.5, prm.ReleaseShape, 0.0, 0.0);
    put(state.ReleaseEnd, 0.0, 0.0, 0.0, 0.0);
  }
} // namespace

double MADSR::SetStages(MSharedState& state, ParameterSet const& prm) const noexcept
{
  double const rate = SampleRate;
  double const P = SyncTime(prm.Release) * rate;
  double const O = SyncTime(prm.Attack) * rate;
  if (CustomShape)
  {
    state.DelayEnd = 0.0;
    state.AttackEnd = state.HoldEnd = state.DecayEnd = std::max(O, 1.0);
    state.ReleaseStart = state.DecayEnd + 0.05 * rate;
  }
  else
  {
    state.DelayEnd = SyncTime(prm.Delay) * rate;
    state.AttackEnd = state.DelayEnd + O;
    double const hold = (prm.Hold - 1e-10 <= 0.0) ? 0.0 : std::max(0.001 * O, SyncTime(prm.Hold) * rate);
    state.HoldEnd = state.AttackEnd + hold;
    state.DecayEnd = std::max(1.0, SyncTime(prm.Decay) * rate + state.HoldEnd);
    double const gap = ADSRTempoSync == MADSRTempoSync::Off ? 0.05 : SyncTime(0.05);
    state.ReleaseStart = state.DecayEnd + gap * rate;
  }
  state.ReleaseEnd = state.ReleaseStart + P;
  state.TremoloOn = prm.Tremolo > 1e-5;
  state.FadeOutIncrement = 1.0 / std::max(P, 1.0);
  return P;
}

void MADSR::Initialize(MSharedState& state, MEnvelope& envelope, ParameterSet const& prm)
{
  MLockerT<1> lock(Synchronizer);
  double const P = SetStages(state, prm);
  if (CustomShape)
  {
    BumpDrawnShapes();
    // The drawn shapes as voices read them: matching and normalising the release read levels only, so the stretch
    // of the attack and the stretch and move of the release apply to x alone, as in BuildCurve, with the bits the
    // envelope's MultiplyX and Move give. Both parts go into the envelope over its own points: only a grown point
    // count allocates. RepairFull keeps the count and refreshes the shadow over every point the stretched attack's
    // own refresh would have written.
    PrepareVoiceShapes();
    MEnvelope const& attack = m_voiceShapes->Attack;
    AssignSettings(envelope, attack, attack.MinX * state.AttackEnd, attack.MaxX * state.AttackEnd);
    int index = 0;
    CopyPoints(envelope, index, attack, &m_sparePoints);
    int const attackCount = index;
    for (int i = 0; i < attackCount; ++i)
      envelope.GetPoint(i).x *= state.AttackEnd;
    CopyPoints(envelope, index, m_voiceShapes->Release, &m_sparePoints);
    for (int i = attackCount; i < index; ++i)
    {
      double& x = envelope.GetPoint(i).x;
      x *= P;
      x += state.ReleaseStart;
    }
    Truncate(envelope, index, &m_sparePoints);
    envelope.SetRange(0.0, state.ReleaseEnd, envelope.MinY, envelope.MaxY);
    envelope.RepairFull();
  }
  else
  {
    int n = 0;
    StagePoints(state, prm, [this, &envelope, &n](double x, double y, double c, double s1, double s2) {
      PutPoint(envelope, n, x, y, c, s1, s2, &m_sparePoints);
    });
    Truncate(envelope, n, &m_sparePoints);
    envelope.SetRange(0.0, state.ReleaseEnd, envelope.MinY, envelope.MaxY);
  }
  envelope.Bump();
}

void MADSR::PrepareVoiceShapes()
{
  MLockerT<1> lock(Synchronizer);
  if (!m_voiceShapes)
    m_voiceShapes = std::make_unique<VoiceShapes>();
  CopyVoiceShapes(m_voiceShapes->Attack, m_voiceShapes->Release, DrawnAttack(), DrawnRelease());
}

MADSR::VoiceShapes const* MADSR::s_defaultVoiceShapes = nullptr;
MADSR::VoiceShapes const* MADSR::s_defaultDrawnShapes = nullptr;

MADSR::VoiceShapes& MADSR::MadeDrawnShapes()
{
  if (!m_drawnShapes)
  {
    // Copies of the defaults keep the copied counters: the generator's own take their places.
    auto drawn = std::make_unique<VoiceShapes>(
      VoiceShapes{MEnvelope(s_defaultDrawnShapes->Attack), MEnvelope(s_defaultDrawnShapes->Release)});
    drawn->Attack.ChangeCount.store(m_drawnCounts[0], std::memory_order_relaxed);
    drawn->Release.ChangeCount.store(m_drawnCounts[1], std::memory_order_relaxed);
    drawn->Attack.Bump();
    drawn->Release.Bump();
    m_drawnShapes = std::move(drawn);
  }
  return *m_drawnShapes;
}

void MADSR::BumpDrawnShapes() noexcept
{
  if (m_drawnShapes)
  {
    m_drawnShapes->Attack.Bump();
    m_drawnShapes->Release.Bump();
    return;
  }
  for (std::int32_t& count : m_drawnCounts)
    count = MEnvelope::BumpedChangeCount(count);
}

void MADSR::Initialize()
{
  MLockerT<1> lock(Synchronizer);
  Initialize(SharedState, SharedEnvelope, ProcessingParameters);
  m_sharedSettings = ProcessingParameters;
  m_sharedCustom = CustomShape;
  m_sharedRate = SampleRate;
  m_sharedSync = ADSRTempoSync;
  m_sharedTempo = Tempo;
  SharedState.Computer.Initialize(SharedEnvelope, 0, 0);
  RecordSharedCurve();
  SetTempo(SharedState, Tempo);
}

void MADSR::RecordSharedCurve() noexcept
{
  MSharedState& s = SharedState;
  double const ends[6] = {s.DelayEnd, s.AttackEnd, s.HoldEnd, s.DecayEnd, s.ReleaseStart, s.ReleaseEnd};
  std::memcpy(m_curveEnds, ends, sizeof ends);
  s.CurveScaled = false;
}

bool MADSR::ScaleShared() noexcept
{
  // Only the built-in stage shape of the settings the curve was built from: its points are the stage ends, each
  // segment's item reads its own two points (curvature, level), and a smoothing item spans two stages with a window
  // in fractions of them. So each stage maps onto the curve's by its own scale, and with smoothing only when every
  // stage scaled alike (a snap that kept its step count). Drawn shapes and other settings rebuild.
  MSharedState& s = SharedState;
  if (CustomShape || m_sharedCustom || m_sharedRate != SampleRate || m_sharedSync != ADSRTempoSync ||
      s.Computer.GetItemCount() == 0 || std::memcmp(&m_sharedSettings, &ProcessingParameters, sizeof(ParameterSet)) != 0)
    return false;
  double const* k = m_curveEnds;
  double const n[6] = {s.DelayEnd, s.AttackEnd, s.HoldEnd, s.DecayEnd, s.ReleaseStart, s.ReleaseEnd};
  if (std::memcmp(k, n, sizeof n) == 0)
  {
    s.CurveScaled = false;
    return true;
  }
  // The same points (StagePoints' conditions on the ends).
  if ((k[0] > 0.0) != (n[0] > 0.0) || (k[1] < k[2] - 1e-10) != (n[1] < n[2] - 1e-10))
    return false;
  double const from[7] = {0.0, n[0], n[1], n[2], n[3], n[4], n[5]};
  double const at[7] = {0.0, k[0], k[1], k[2], k[3], k[4], k[5]};
  double scale[6];
  for (int j = 0; j < 6; ++j)
  {
    double const length = from[j + 1] - from[j], was = at[j + 1] - at[j];
    if (!std::isfinite(length) || !std::isfinite(was) || (length > 0.0) != (was > 0.0))
      return false;
    scale[j] = length > 0.0 ? was / length : 1.0;
    if (!std::isfinite(scale[j]))
      return false;
  }
  if (std::fabs(ProcessingParameters.Smoothing) >= 1e-5)
  {
    double first = 0.0;
    for (int j = 0; j < 5; ++j)
      if (from[j + 1] > from[j])
      {
        if (first == 0.0)
          first = scale[j];
        else if (!(std::fabs(scale[j] - first) <= 1e-9 * first))
          return false;
      }
  }
  for (int j = 0; j < 6; ++j)
  {
    s.CurveFrom[j] = from[j];
    s.CurveAt[j] = at[j];
    s.CurveScale[j] = scale[j];
  }
  s.CurveScaled = true;
  return true;
}

void MADSR::SetTempo(MSharedState& state, double bpm)
{
  if (std::fabs(Tempo - bpm) >= 1e-10 || (std::isnan(bpm) != std::isnan(Tempo)))
  {
    Tempo = bpm;
    if (ADSRTempoSync != MADSRTempoSync::Off)
      RetimeShared();
    // One sender for every raise: at most one pending call however fast a host ramps its tempo.
    Events[TempoChangedEvent].ExecuteOnceNoCheck(MEventProcessor::Global, MOnNotifyParams{nullptr, this, 0});
  }
  else
    Tempo = bpm;

  if (!state.TremoloOn)
  {
    state.PhaseIncrement = 0.0;
    state.TremoloDepth = 0.0;
    state.FadeInIncrement = 1.0;
    state.FadeOutIncrement = 1.0;
    return;
  }
  ParameterSet const& p = ProcessingParameters;
  double const rate = state.PerVoice ? state.VoiceTremoloRate : p.TremoloRate;
  double const depth = state.PerVoice ? state.VoiceTremolo : p.Tremolo;
  double const sustain = state.PerVoice ? state.VoiceSustain : p.Sustain;
  double const fadeIn = state.PerVoice ? state.VoiceTremoloFadeIn : p.TremoloFadeIn;
  if (bpm >= 0.0 && TempoSync != MTempoSync::Off)
    state.PhaseIncrement = MTempoSync::GetFactor(TempoSync) * bpm / (240.0 * SampleRate);
  else
    state.PhaseIncrement = std::exp(rate * 2.302585092994046) / SampleRate;
  state.TremoloDepth = depth * (TremoloBySustain ? sustain : 1.0);
  double length = fadeIn;
  if (TremoloRandomPhase)
    length = std::max(length, 0.02);
  state.FadeInIncrement = 1.0 / std::max(length * SampleRate, 1.0);
}

void MADSR::RetimeShared()
{
  // The settings at the new tempo, built as a voice builds its curve (drawn shapes from the copies the last build
  // prepared): the points and items Initialize would make, without its lock or the shared envelope's heap points.
  // The shared envelope keeps the last build's points until the next Initialize, which rebuilds the computer from it.
  double const P = SetStages(SharedState, ProcessingParameters);
  if (!ScaleShared())
  {
    BuildCurve(SharedState, ProcessingParameters, P);
    RecordSharedCurve();
    m_sharedSettings = ProcessingParameters;
  }
  m_sharedTempo = Tempo;
}

namespace
{
  /// Where the state's computer holds position p (its curve may be of other stage ends, see CurveScaled).
  [[gnu::always_inline]] inline double CurvePosition(MADSR::MSharedState const& s, double p) noexcept
  {
    if (!s.CurveScaled) [[likely]]
      return p;
    int j = 5;
    while (j > 0 && p < s.CurveFrom[j])
      --j;
    return s.CurveAt[j] + (p - s.CurveFrom[j]) * s.CurveScale[j];
  }

  void CopyCurveMap(MADSR::MSharedState& to, MADSR::MSharedState const& from) noexcept
  {
    to.CurveScaled = from.CurveScaled;
    if (!from.CurveScaled)
      return;
    std::memcpy(to.CurveFrom, from.CurveFrom, sizeof to.CurveFrom);
    std::memcpy(to.CurveAt, from.CurveAt, sizeof to.CurveAt);
    std::memcpy(to.CurveScale, from.CurveScale, sizeof to.CurveScale);
  }
}

double MADSR::FindAttackPosition(State& state, double w, int steps) noexcept
{
  double lo = state.DelayEnd, hi = state.AttackEnd;
  for (int i = 0; i < steps; ++i)
  {
    double const mid = (lo + hi) * 0.5;
    if (state.Computer.GetTwoWay(CurvePosition(state, mid)) < w)
      lo = mid;
    else
      hi = mid;
  }
  return (lo + hi) * 0.5;
}

double MADSR::ModulatedValue(int index, MVoiceInfo const& voice) const noexcept
{
  MADSRHostParameters const& host = *HostParameters;
  double v = host.GetProcessingValue(index);
  if (!host.IsModulationActive(index))
    return v;
  double const minimum = host.GetMinimum(index);
  double const range = host.GetMaximum(index) - minimum;
  // An empty range has no ratio: it counts as 0 instead of a division by zero.
  double r = range != 0.0 ? (v - minimum) / range : 0.0;
  r = std::isnan(r) ? 0.0 : std::clamp(r, 0.0, 1.0);
  double const m = host.GetModulationValue(index, host.ConvertRatio(index, r), voice);
  return minimum + range * host.ConvertRatioBack(index, m);
}

void MADSR::BuildVoice(State& state)
{
  state.CopiedComputer = nullptr;
  state.SustainAt = state.HeldAt = std::numeric_limits<double>::quiet_NaN();
  double const P = SetStages(state, state.Parameters);
  MEnvelopeComputer const& shared = SharedState.Computer;
  bool const sameTimes = m_sharedRate == SampleRate && m_sharedSync == ADSRTempoSync &&
                         (ADSRTempoSync == MADSRTempoSync::Off || m_sharedTempo == Tempo);
  if (shared.CachedEnvelope == &SharedEnvelope && shared.CachedChangeCount != 0 && m_sharedCustom == CustomShape &&
      sameTimes && std::memcmp(&m_sharedSettings, &state.Parameters, sizeof(ParameterSet)) == 0)
  {
    // The voice's settings are those of the shared build (no modulation moved them): its curve is the shared one.
    state.Computer = shared;
    state.Computer.Position = 0.0;
    state.Computer.ItemIndex = 0;
    CopyCurveMap(state, SharedState);
    state.CopiedComputer = &shared;
    state.CopiedChangeCount = shared.CachedChangeCount;
    return;
  }
  BuildCurve(state, state.Parameters, P);
}

void MADSR::BuildCurve(MSharedState& state, ParameterSet const& parameters, double P)
{
  // The points go straight into the state's computer (reserved at set-up): no envelope, no lock, no allocation.
  state.CurveScaled = false;
  auto& points = state.Computer.Points;
  points.Points.Clear(false, false);
  double minY = 0.0, maxY = 1.0;
  if (CustomShape)
  {
    // The shared build's operations on x (scale the attack; scale and move the release) with the voice's times.
    VoiceShapes const& shapes = GetVoiceShapes();
    for (int i = 0; i < shapes.Attack.GetCount(); ++i)
    {
      MEnvelopeItem p = shapes.Attack.GetPoint(i);
      p.x *= state.AttackEnd;
      points.Points.Add(p);
    }
    for (int i = 0; i < shapes.Release.GetCount(); ++i)
    {
      MEnvelopeItem p = shapes.Release.GetPoint(i);
      p.x *= P;
      p.x += state.ReleaseStart;
      points.Points.Add(p);
    }
    minY = shapes.Attack.MinY;
    maxY = shapes.Attack.MaxY;
    MEnvelope::RepairPoints(points, 0.0, state.ReleaseEnd, minY, maxY);
  }
  else
    StagePoints(state, parameters, [&points](double x, double y, double c, double s1, double s2) {
      MEnvelopeItem p(x, y, c);
      p.flags = static_cast<unsigned char>(p.flags & ~12);
      p.SmoothX1 = s1;
      p.SmoothX2 = s2;
      points.Points.Add(p);
    });
  state.Computer.BuildFromPoints(0.0, state.ReleaseEnd, minY, maxY);
}

void MADSR::Start(State& state, double offset, MVoiceInfo const* voice)
{
  assert(SampleRate > 0.0 && "set the sample rate before starting voices");
  EnsureTremoloShape();
  if (voice != nullptr && HostParameters != nullptr)
  {
    state.PerVoice = true;
    for (int index : VoiceOrder)
      state.Parameters[index] = ModulatedValue(index, *voice);
    state.VoiceSustain = state.Parameters.Sustain;
    state.VoiceTremolo = state.Parameters.Tremolo;
    state.VoiceTremoloFadeIn = state.Parameters.TremoloFadeIn;
    state.VoiceTremoloRate = state.Parameters.TremoloRate;
    BuildVoice(state);
  }
  else
    CopyShared(state);
  StartCopied(state, offset, voice);
}

void MADSR::CopyShared(State& state)
{
  state.DelayEnd = SharedState.DelayEnd;
  state.AttackEnd = SharedState.AttackEnd;
  state.HoldEnd = SharedState.HoldEnd;
  state.DecayEnd = SharedState.DecayEnd;
  state.ReleaseStart = SharedState.ReleaseStart;
  state.ReleaseEnd = SharedState.ReleaseEnd;
  state.FadeInIncrement = SharedState.FadeInIncrement;
  state.FadeOutIncrement = SharedState.FadeOutIncrement;
  state.PhaseIncrement = SharedState.PhaseIncrement;
  state.TremoloDepth = SharedState.TremoloDepth;
  state.TremoloOn = SharedState.TremoloOn;
  state.PerVoice = false;
  state.VoiceTremoloRate = SharedState.VoiceTremoloRate;
  state.VoiceTremolo = SharedState.VoiceTremolo;
  state.VoiceSustain = SharedState.VoiceSustain;
  state.VoiceTremoloFadeIn = SharedState.VoiceTremoloFadeIn;
  CopyCurveMap(state, SharedState);
  MEnvelopeComputer const& shared = SharedState.Computer;
  // A counter of 0 or a failed build (no envelope recorded) is never taken as unchanged.
  bool const built = shared.CachedEnvelope != nullptr && shared.CachedChangeCount != 0;
  if (built && state.CopiedComputer == &shared && state.CopiedChangeCount == shared.CachedChangeCount)
  {
    state.Computer.Position = shared.Position;
    state.Computer.ItemIndex = shared.ItemIndex;
    return;
  }
  state.Computer = shared;
  state.CopiedComputer = built ? &shared : nullptr;
  state.CopiedChangeCount = shared.CachedChangeCount;
}

void MADSR::StartCopied(State& state, double offset, MVoiceInfo const* voice)
{
  // The computer may hold another build now (CopyShared, BuildVoice): the recorded sustain value is stale.
  state.SustainAt = state.HeldAt = std::numeric_limits<double>::quiet_NaN();
  double const p = state.Position;
  double c = 0.0;
  double w = 0.0;
  bool retrigger = false;
  if (state.DelayEnd >= 1.0 || state.Finished || p >= state.ReleaseEnd || p <= -1e10)
    c = -offset;
  else if (p < state.HoldEnd)
    c = std::max(-offset, p);
  else
  {
    w = GetT(state, 0.0);
    retrigger = true;
  }
  if (retrigger)
  {
    if (CustomShape)
    {
      if (state.Computer.GetTwoWay(CurvePosition(state, 0.0)) >=
          state.Computer.GetTwoWay(CurvePosition(state, state.AttackEnd)))
        c = 0.0;
      else
        c = FindAttackPosition(state, w, 40);
    }
    else if (std::fabs(ProcessingParameters.AttackShape) >= 1e-10)
      c = FindAttackPosition(state, w, 20);
    else
      c = state.DelayEnd + (state.AttackEnd - state.DelayEnd) * w;
  }
  state.Releasing = false;
  state.ReleasePending = false;
  state.Finished = false;
  state.FadingIn = state.TremoloAmount < 0.5;
  state.ReleaseCountdown = 1e50;
  state.ReleaseScale = 1.0;
  state.TremoloPhase = 0.0;
  state.TremoloAmount = 0.0;
  state.Position = c;
  if (TremoloRandomPhase)
  {
    std::uint32_t number;
    if (voice != nullptr)
    {
      voice->Random = MRandT<MRandBase, unsigned int>::Step(voice->Random);
      number = static_cast<std::uint32_t>(voice->Random >> 16);
    }
    else
      number = MRandT<MRandBase, unsigned int>::Global.Next();
    if (number == 4294967295u)
      number = 0;
    state.TremoloPhase = number / 4294967295.0;
  }
  else if (state.DecayEnd < 1e-5)
    state.TremoloPhase = 0.5;
  state.TremoloAmount = state.FadeInIncrement > 0.5 ? 1.0 : 0.0;
}

void MADSR::Stop(State& state, double offset, char immediate, MVoiceInfo const* voice)
{
  if (state.Releasing || state.ReleasePending || state.Finished)
    return;
  if (state.Position >= state.ReleaseEnd || state.Position <= -1e10)
  {
    state.Finished = true;
    return;
  }
  state.ReleasePending = true;
  state.HeldAt = std::numeric_limits<double>::quiet_NaN();
  if (immediate && ImmediateRelease)
    state.ReleaseCountdown = offset;
  else
    state.ReleaseCountdown = offset + std::max(0.0, state.DecayEnd - state.Position);
  if (voice != nullptr && HostParameters != nullptr &&
      (HostParameters->IsModulationActive(ReleaseIndex) || HostParameters->IsModulationActive(ReleaseShapeIndex)))
  {
    state.Parameters.Release = ModulatedValue(ReleaseIndex, *voice);
    state.Parameters.ReleaseShape = ModulatedValue(ReleaseShapeIndex, *voice);
    BuildVoice(state);
  }
}

double MADSR::GetTMoving(State& state, double dt) noexcept
{
  double const p = state.Position;
  if (p < 0.0)
  {
    state.Position = p + dt;
    return 0.0;
  }
  double e;
  if (p == state.SustainAt)
    e = state.SustainValue;
  else
  {
    e = state.Computer.GetTwoWay(CurvePosition(state, p));
    // The sustain stage does not move: its value is the same for every block until a start, a rebuild or the
    // release moves the position or changes the computer.
    if (p >= state.DecayEnd && !state.Releasing)
    {
      state.SustainAt = p;
      state.SustainValue = e;
      if (!state.ReleasePending)
        state.HeldAt = p;
    }
  }
  if (state.Releasing)
  {
    state.Position = p + dt;
    double v = state.ReleaseScale * e;
    if (state.TremoloOn && TremoloInReleaseStage)
    {
      v -= state.TremoloDepth * state.TremoloAmount * TremoloWave(state.TremoloPhase);
      state.TremoloPhase = MADSR::NextPhase(state.TremoloPhase + state.PhaseIncrement * dt);
      if (state.FadingIn)
      {
        state.TremoloAmount += state.FadeInIncrement * dt;
        if (state.TremoloAmount >= 1.0)
        {
          state.TremoloAmount = 1.0;
          state.FadingIn = false;
        }
      }
      else
        state.TremoloAmount = std::max(0.0, state.TremoloAmount - state.FadeOutIncrement * dt);
      return MADSR::Floored(v);
    }
    return v;
  }
  bool tremolo;
  if (p < state.DecayEnd)
  {
    state.Position = std::min(p + dt, state.ReleaseStart);
    tremolo = state.TremoloOn && TremoloInDecayStage && state.Position >= state.HoldEnd;
  }
  else
    tremolo = state.TremoloOn;
  double t = 0.0;
  if (tremolo)
  {
    t = state.TremoloDepth * state.TremoloAmount * TremoloWave(state.TremoloPhase);
    e -= t;
    state.TremoloPhase = MADSR::NextPhase(state.TremoloPhase + state.PhaseIncrement * dt);
    state.TremoloAmount = std::min(1.0, state.TremoloAmount + state.FadeInIncrement * dt);
  }
  if (state.ReleasePending)
  {
    state.ReleaseCountdown -= dt;
    if (!(state.ReleaseCountdown >= 0.0))
    {
      state.Releasing = true;
      state.Position = state.ReleaseStart;
      double const r = state.Computer.GetTwoWay(CurvePosition(state, state.ReleaseStart));
      double const level = TremoloInReleaseStage ? e + t : e;
      state.ReleaseScale = r > 1e-5 ? level / r : 1.0;
    }
  }
  return tremolo ? MADSR::Floored(e) : e;
}
