/*
 * Holds the points of an envelope in x order inside a rectangle, edits them, and saves and loads
 * them as XML. Users of the curve notice an edit through ChangeCount, so an edit has to end with a
 * bump, and some of the editing methods leave that to their caller. The optional shadow keeps
 * value copies of the first points and goes stale until it is refreshed. Loading runs from reading
 * the points, through mapping them onto this rectangle where needed, to repairing them, dropping
 * duplicates and a final bump. Store takes the lock around its work; the editing methods take none
 * themselves.
 */
#include "audio/envelopes/MEnvelope.h"

#include "audio/envelopes/MEnvelopeComputer.h"
#include "audio/envelopes/MEnvelopeSort.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MRandom.h"
#include "kernel/threads/MSynchronizer.h"
#include "values/MKeywordResolver.h"

#include <bit>
#include <cmath>

// ---- Enumerations ------------------------------------------------------------------------------------------------

char const* const MEnvelopeItemType::Names[13] = {
    "Mode 1", "Mode 2", "Mode 3", "Free 1", "Double 1", "Double 2", "Smooth 1",
    "Smooth 2", "Stairs", "Pulses", "Saw", "Triangles", "Sines",
};

// Runs parallel to Names, entry for entry, so a type added or moved in one table has to be added
// or moved in the other.
MEnvelopeItemType::Info const MEnvelopeItemType::Infos[13] = {
    {6, "Fastest, minimal curvature freedom."},
    {6, "Fast, average curvature freedom."},
    {6, "Very slow, very high curvature freedom."},
    {3, "Normal speed, curvature adjustable in both axes."},
    {6, "Double curved shape."},
    {6, "Double curved shape with high curvature."},
    {4, "Fast, no curvature, provides smooth connection between neighbouring segments."},
    {4, "Fast, no curvature, provides smooth connection between neighbouring segments."},
    {2, "Stairs-like image, curvature controls the number of stairs."},
    {2, "Pulses, curvature controls the number of pulses."},
    {2, "Saw, curvature controls the number of saw teeth."},
    {2, "Triangles, curvature controls the number of triangles."},
    {2, "Sines, curvature controls the number of waves."},
};

MEnvelopeItemType::Enum MEnvelopeItemType::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MEnvelopeItemType>(text, Fallback);
}

char const* const MEnvelopeSmoothingType::Names[2] = {"Mode 1", "Mode 2"};

MEnvelopeSmoothingType::Enum MEnvelopeSmoothingType::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MEnvelopeSmoothingType>(text, Fallback);
}

namespace
{
  // The tolerance for equal positions and values, and also the gap that a repair leaves beside a
  // pinned point.
  constexpr double Epsilon = 1e-10;

  /// A stored double, or `fallback` when the attribute is missing or not finite (a "nan" in a text preset must not
  /// reach a computer).
  double LoadFinite(MXmlItem& item, MStringAndHashT<24> const& name, double fallback)
  {
    // GetAttribute takes no name: it answers the attribute that HasAttribute has just found, so
    // nothing may come between the two calls.
    if (!item.HasAttribute(name))
      return fallback;
    double value = item.GetAttribute().GetDouble();
    return std::isfinite(value) ? value : fallback;
  }

  /// Saves a double when it differs from `defaultValue` by 1e-10 or more; loads it finite or as the default.
  void StoreDouble(MXmlStore& store, MStringAndHashT<24> const& name, double& value, double defaultValue)
  {
    if (store.IsSaving())
    {
      // A NaN fails this comparison and is left out of the store, so it loads back as the default.
      if (std::fabs(value - defaultValue) >= Epsilon)
        store.GetItem().SetAttribute(name, value);
      return;
    }
    value = LoadFinite(store.GetItem(), name, defaultValue);
  }

  // A NaN passes through unchanged, as both comparisons fail; the loading code therefore runs
  // LoadFinite first.
  double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

  // The type that a curvature implies when no Type attribute is stored. Saving omits a type equal
  // to it and loading fills it in from here, so both directions depend on the same rule: c = 0
  // gives Mode2, c = 0.3 gives Mode3.
  int DefaultKind(double c) { return std::fabs(c) < Epsilon ? MEnvelopeItemType::Mode2 : MEnvelopeItemType::Mode3; }
}

// ---- Points ------------------------------------------------------------------------------------------------------

void MEnvelopeItem::InitDefaults() noexcept
{
  // The point's role and selection survive along with bit 0x20, while the remaining flags return
  // to their defaults. The position x, y is not touched either.
  flags = static_cast<unsigned char>((flags & (Fixed | Undeletable | Selected | 0x20)) | DefaultFlags);
  cx = 0.0;
  c = 0.0;
  SmoothX1 = 0.0;
  SmoothX2 = 0.0;
  Type = MEnvelopeItemType::Mode2;
  SmoothingType = MEnvelopeSmoothingType::Mode1;
}

bool MEnvelopeItem::IsDefault() const noexcept
{
  // Position, SameWidths and the Fixed, Undeletable and Selected flags are not looked at, so a
  // default point may differ in those. StoreUnlocked relies on this test before it replaces a
  // point by a short code.
  return std::fabs(cx) < Epsilon && std::fabs(c) < Epsilon && std::fabs(SmoothX1) < Epsilon &&
         std::fabs(SmoothX2) < Epsilon && Type == MEnvelopeItemType::Mode2 &&
         SmoothingType == MEnvelopeSmoothingType::Mode1 && (flags & SymmetricWindow) && (flags & WholeCounts);
}

void MEnvelopeItem::CopySettings(MEnvelopeItem const& other) noexcept
{
  Type = other.Type;
  SmoothingType = other.SmoothingType;
  // Only these three flags come from the other point. Position, curvatures, widths, selection and
  // pinning stay this point's own.
  constexpr unsigned char copied = SameWidths | SymmetricWindow | WholeCounts;
  flags = static_cast<unsigned char>((flags & ~copied) | (other.flags & copied));
}

MStringT<60> MEnvelopeItem::GetCurvatureString() const
{
  // Rounds to the nearest integer, with halves going to the even one in the default rounding mode:
  // c = 0.125 is 12.5 and shows as 12%.
  auto nearest = [](double v) { return static_cast<long long>(std::nearbyint(v)); };
  MStringT<60> text;
  switch (Type)
  {
  case MEnvelopeItemType::Mode1:
  case MEnvelopeItemType::Mode2:
  case MEnvelopeItemType::Mode3:
  case MEnvelopeItemType::Double1:
  case MEnvelopeItemType::Double2:
    text << nearest(c * 100.0) << "%";
    return text;
  case MEnvelopeItemType::Free1:
    text << nearest(cx * 100.0) << "% x " << nearest(c * 100.0) << "%";
    return text;
  case MEnvelopeItemType::Stairs:
  case MEnvelopeItemType::Pulses:
  case MEnvelopeItemType::Saw:
  case MEnvelopeItemType::Triangles:
  case MEnvelopeItemType::Sines:
  {
    static char const* const one[5] = {"1 stair", "1 pulse", "1 tooth", "1 triangle", "1 wave"};
    static char const* const many[5] = {" stairs", " pulses", " teeth", " triangles", " waves"};
    // Indexes both word tables, which works only while the five types from Stairs to Sines stay
    // consecutive and in the order of the words.
    int const kind = Type - MEnvelopeItemType::Stairs;
    // The square makes the sign of c irrelevant: c = 0.5 and c = -0.5 both give 16. At c = 0 the
    // count is raised to 1 with WholeCounts and to 0.5 without.
    double n = c * c * 64.0;
    n = (flags & WholeCounts) ? std::max(std::floor(n + 0.5), 1.0) : std::max(n, 0.5);
    long long k = nearest(n);
    // A count of 0.5 rounds to 0 here, so everything below 2 takes the singular text and a label
    // of 0 cannot appear.
    if (k < 2)
      text << one[kind];
    else
      text << k << many[kind];
    return text;
  }
  // The smooth types have no curvature to show, so they leave the text empty, as does a type
  // outside the list.
  default:
    return text;
  }
}

void MEnvelopeItem::Store(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  if (store.IsSaving())
  {
    StoreDouble(store, "x", x, 0.0);
    StoreDouble(store, "y", y, 0.0);
    StoreDouble(store, "c", c, 0.0);
    StoreDouble(store, "cx", cx, 0.0);
    // The type is written by name rather than by number, and only when the curvature does not
    // already imply it.
    if (Type != DefaultKind(c))
      item.SetAttribute("Type", Type >= 0 && Type < MEnvelopeItemType::Count
                                    ? MStringT<60>(MEnvelopeItemType::Names[Type])
                                    : MStringT<60>());
    item.SetAttribute("FlagsB", static_cast<char>(flags));
    if (SmoothingType != 0)
      item.SetAttribute("SmoothingType", SmoothingType > 0 && SmoothingType < MEnvelopeSmoothingType::Count
                                             ? MStringT<60>(MEnvelopeSmoothingType::Names[SmoothingType])
                                             : MStringT<60>());
    StoreDouble(store, "SmoothX1", SmoothX1, 0.0);
    // With SameWidths set the second width is not written but made equal to the first in memory,
    // which is also what loading gives it.
    if (!(flags & SameWidths))
      StoreDouble(store, "SmoothX2", SmoothX2, 0.0);
    else
      SmoothX2 = SmoothX1;
    return;
  }

  x = LoadFinite(item, "x", 0.0);
  y = LoadFinite(item, "y", 0.0);
  // Finite first, then clamped: Clamp alone would let a NaN through. The curvature has to be read
  // before the type, which may be derived from it below.
  c = Clamp(LoadFinite(item, "c", 0.0), -1.0, 1.0);
  cx = Clamp(LoadFinite(item, "cx", 0.0), -1.0, 1.0);
  if (item.HasAttribute("Type"))
  {
    // A name that matches no type gives Mode2, whatever the curvature; DefaultKind applies only
    // when the attribute is missing.
    int index = MKeywordIndexOf<MEnvelopeItemType>(item.GetAttribute().GetString());
    Type = index >= 0 ? index : MEnvelopeItemType::Mode2;
  }
  else
    Type = DefaultKind(c);
  // Three attributes are tried in turn. FlagsB holds the whole byte; where char is signed, 0xC0
  // may come back as -64, and the mask restores 0xC0. Flags says nothing of WholeCounts, so that
  // bit is set.
  if (item.HasAttribute("FlagsB"))
    flags = static_cast<unsigned char>(item.GetAttribute().GetInt32() & 0xFF);
  else if (item.HasAttribute("Flags"))
    flags = static_cast<unsigned char>((item.GetAttribute().GetInt32() & 0xFF) | WholeCounts);
  else
  {
    // Without either flags attribute the low byte of fixed supplies the bits, and equal, symmetric
    // smoothing widths are assumed.
    int fixed = item.HasAttribute("fixed") ? item.GetAttribute().GetInt16() : 0;
    flags = static_cast<unsigned char>((fixed & 0xFF) | SameWidths | SymmetricWindow);
  }
  if (item.HasAttribute("SmoothingType"))
  {
    int index = MKeywordIndexOf<MEnvelopeSmoothingType>(item.GetAttribute().GetString());
    SmoothingType = index > 0 ? index : 0;
  }
  else
    SmoothingType = 0;
  // Widths are fractions of the half gap; a stored width far outside 0 … 1 would stretch the smoothing window to
  // positions where the neighbouring curves overflow.
  SmoothX1 = Clamp(LoadFinite(item, "SmoothX1", 0.0), 0.0, 1.0);
  // Depends on the flags read above: with SameWidths set, a stored SmoothX2 is ignored.
  SmoothX2 = (flags & SameWidths) ? SmoothX1 : Clamp(LoadFinite(item, "SmoothX2", 0.0), 0.0, 1.0);
}

// ---- Envelope ----------------------------------------------------------------------------------------------------

std::int32_t MEnvelope::NewChangeCount() noexcept
{
  // A random start makes it unlikely that two envelopes with different points carry the same
  // counter. The result is never -1, which becomes 0.
  auto value = static_cast<std::int32_t>(MRand::Global.Next());
  return value == -1 ? 0 : value;
}

MEnvelope::MEnvelope() : ChangeCount(NewChangeCount()) {}

// Without a shadow RefreshShadow returns at once, so such an envelope can use the same editing
// methods.
MEnvelope::MEnvelope(NoShadow) : ChangeCount(NewChangeCount()), Shadow(MEnvelopeShadow::None{}) {}

// A copy has the same points and so keeps the source's counter, along with Assignable and all the
// envelope flags. Assignment differs in all three.
MEnvelope::MEnvelope(MEnvelope const& other)
  : MEnvelopeT(other), ChangeCount(other.ChangeCount.load(std::memory_order_relaxed)), Lock(other.Lock),
    Shadow(other.Shadow), MinX(other.MinX), MaxX(other.MaxX), MinY(other.MinY), MaxY(other.MaxY),
    NeutralY(other.NeutralY), OverrideUnitsX(other.OverrideUnitsX), OverrideUnitsY(other.OverrideUnitsY),
    SnapToGridX(other.SnapToGridX), SnapToGridY(other.SnapToGridY), DrawingMode(other.DrawingMode),
    Assignable(other.Assignable), EnvelopeFlags(other.EnvelopeFlags)
{
}

MEnvelope& MEnvelope::operator=(MEnvelope const& other)
{
  if (this == &other)
    return *this;
  Points = other.Points;
  MinX = other.MinX;
  MaxX = other.MaxX;
  MinY = other.MinY;
  MaxY = other.MaxY;
  NeutralY = other.NeutralY;
  OverrideUnitsX = other.OverrideUnitsX;
  OverrideUnitsY = other.OverrideUnitsY;
  DrawingMode = other.DrawingMode;
  SnapToGridX = other.SnapToGridX;
  SnapToGridY = other.SnapToGridY;
  Shadow = other.Shadow;
  // A shadowless source has no copies to give: this envelope's own follow the points it now has.
  if (!other.Shadow.IsHeld())
    RefreshShadow();
  // Bits 1 to 3 come from the source; the others are cleared, not kept from this envelope.
  EnvelopeFlags = static_cast<unsigned char>(other.EnvelopeFlags & 0x0E);
  Assignable = true;
  // Stored last and with release order, so a reader that acquires the new counter also sees the
  // points and ranges assigned above.
  ChangeCount.store(NewChangeCount(), std::memory_order_release);
  return *this;
}

MEnvelope::~MEnvelope() = default;

void MEnvelope::Bump() noexcept
{
  // A counter of 0 makes the computer rebuild at every Initialize, so a bump never gives 0: half of all new
  // counters are negative, and turning them into 0 would leave the audio path rebuilding until the next edit.
  // Release: a computer that reads the new counter without the lock also sees the edits made before it.
  std::int32_t const count = ChangeCount.load(std::memory_order_relaxed);
  ChangeCount.store(BumpedChangeCount(count), std::memory_order_release);
}

void MEnvelope::SetRange(double minX, double maxX, double minY, double maxY) noexcept
{
  // An unchanged range must not bump, or each repeated call would cause a needless rebuild. The
  // points are not moved into the new range; that is left to Repair.
  if (minX == MinX && maxX == MaxX && minY == MinY && maxY == MaxY)
    return;
  MinX = minX;
  MaxX = maxX;
  MinY = minY;
  MaxY = maxY;
  Bump();
}

void MEnvelope::RefreshShadow() noexcept
{
  if (!Shadow.IsHeld())
    return;
  // The shadow mirrors points by index and covers the first 32: of 40 points, those at 32 to 39
  // have no copy. Entries past the current count keep their old values.
  int n = std::min(GetCount(), 32);
  for (int i = 0; i < n; ++i)
    Shadow[i] = GetPoint(i);
}

void MEnvelope::AddEnvelopePoints(double yStart, double yEnd)
{
  Points.Clear();
  // The counter moves both when the old points go and when the new ones are complete, so a state
  // taken between the two does not pass for the final one.
  Bump();
  for (int i = 0; i < 2; ++i)
  {
    auto* point = new MEnvelopeItem(i == 0 ? MinX : MaxX, i == 0 ? yStart : yEnd, 0.0);
    point->flags = MEnvelopeItem::DefaultFlags | MEnvelopeItem::Fixed;
    Points.Add(point);
  }
  RefreshShadow();
  Bump();
}

int MEnvelope::ComparePoints(MEnvelopeItem const& a, MEnvelopeItem const& b) noexcept
{
  if (a.x < b.x - Epsilon)
    return -1;
  if (b.x < a.x - Epsilon)
    return 1;
  // At equal x a point goes first only if it is both Fixed and Undeletable; one of the two flags
  // is not enough. Otherwise the result is 0, which leaves the order of the tie to the sort.
  constexpr unsigned char both = MEnvelopeItem::Fixed | MEnvelopeItem::Undeletable;
  bool const aFirm = (a.flags & both) == both;
  bool const bFirm = (b.flags & both) == both;
  return aFirm == bFirm ? 0 : (aFirm ? -1 : 1);
}

void MEnvelope::Sort()
{
  // Changes neither the counter nor the shadow; callers follow it with their own bump, as
  // CreateShape does.
  MEnvelopeSortPoints(Points, &MEnvelope::ComparePoints);
}

namespace
{
  /// Clamps the points into the rectangle and orders them (the invariants above); returns nothing sorted or not.
  template<class L>
  void RepairIn(MEnvelopeT<L>& e, double minX, double maxX, double minY, double maxY)
  {
    int const n = e.GetCount();
    double prev = minX;
    for (int i = 0; i < n; ++i)
    {
      MEnvelopeItem& p = e.GetPoint(i);
      p.x = std::max(std::min(p.x, maxX), minX);
      p.y = std::max(std::min(p.y, maxY), minY);
      // Detects a backward step. Once one is found, prev becomes maxX + 1, which no clamped x
      // reaches, so it stays there to the end. In the range 0 to 1, x values of 0, 0.6, 0.4 and 1
      // set it to 2 at the third point, and the test after the passes then sorts.
      prev = p.x < prev ? maxX + 1.0 : p.x;
    }
    if (n >= 2)
    {
      // The forward pass pushes each unpinned point right until it is not left of its predecessor,
      // with a gap of 1e-10 after a pinned one. Pinned points are clamped to the rectangle above
      // but do not move here.
      for (int i = 1; i < n; ++i)
      {
        MEnvelopeItem& p = e.GetPoint(i);
        if (p.IsPinned())
          continue;
        MEnvelopeItem const& q = e.GetPoint(i - 1);
        double lo = q.x + (q.IsPinned() ? Epsilon : 0.0);
        p.x = std::max(lo, p.x);
      }
      // The backward pass is needed for points that lie beyond a pinned successor. With a free
      // point at 0.7 before a pinned one at 0.5, the forward pass changes neither; this one pulls
      // the free point to 0.5 - 1e-10.
      for (int k = n - 2; k >= 0; --k)
      {
        MEnvelopeItem& p = e.GetPoint(k);
        if (p.IsPinned())
          continue;
        MEnvelopeItem const& q = e.GetPoint(k + 1);
        double hi = q.x - (q.IsPinned() ? Epsilon : 0.0);
        p.x = std::min(hi, p.x);
      }
    }
    if (prev > maxX)
      MEnvelopeSortPoints(e.Points, &MEnvelope::ComparePoints);
  }
} // namespace

void MEnvelope::Repair()
{
  int const n = GetCount();
  bool const shadowActive = (EnvelopeFlags & ShadowActive) != 0;
  auto signature = [this, n] {
    // Subtracting a constant between the XORs makes the result depend on the order of the points,
    // so a swap shows as well as a moved x. Only x is covered: a repair that changes just y does
    // not refresh the shadow here.
    std::uint64_t h = 0;
    for (int i = 0; i < n; ++i)
      h = (h - 0x123456789ull) ^ std::bit_cast<std::uint64_t>(GetPoint(i).x);
    return h;
  };
  std::uint64_t const before = shadowActive ? signature() : 0;
  RepairIn(*this, MinX, MaxX, MinY, MaxY);
  if (shadowActive && signature() != before)
    RefreshShadow();
}

// The same repair for points held by value, which have no counter or shadow to update.
void MEnvelope::RepairPoints(MEnvelopeT<MStaticList<MEnvelopeItem, 8>>& points, double minX, double maxX,
                             double minY, double maxY)
{
  RepairIn(points, minX, maxX, minY, maxY);
}

void MEnvelope::RepairFull()
{
  // Repair refreshes the shadow only under conditions and never bumps, so both are done here
  // regardless of what it changed.
  Repair();
  RefreshShadow();
  Bump();
}

void MEnvelope::NormalizeY(char keepFirst)
{
  int const n = GetCount();
  if (n < 2)
    return;
  double lo = GetPoint(0).y, hi = lo;
  for (int i = 1; i < n; ++i)
  {
    lo = std::min(lo, GetPoint(i).y);
    hi = std::max(hi, GetPoint(i).y);
  }
  // A flat curve has no height to stretch and would divide by zero below, so it stays as it is.
  if (hi - Epsilon <= lo)
    return;
  // The extremes include the first point even when keepFirst leaves it unscaled. For values from
  // 0.2 to 0.6 in a range of 0 to 1 the factor is 2.5, and 0.3 becomes 0.25.
  double const s = (MaxY - MinY) / (hi - lo);
  for (int i = keepFirst ? 1 : 0; i < n; ++i)
  {
    MEnvelopeItem& p = GetPoint(i);
    p.y = keepFirst ? (p.y - lo + MinY) * s : (p.y - lo) * s + MinY;
  }
}

int MEnvelope::DeleteDuplicities()
{
  int i = 1;
  while (i < GetCount())
  {
    MEnvelopeItem const& a = GetPoint(i - 1);
    MEnvelopeItem const& b = GetPoint(i);
    // Only neighbours are compared, so the points must be sorted first. The earlier one stays,
    // whatever the flags of the later. Points of equal x but different y are a vertical step and
    // both stay. After a deletion the next point slides to i, so i does not advance.
    if (std::fabs(a.x - b.x) < Epsilon && std::fabs(a.y - b.y) < Epsilon)
      Points.Delete(i, false, true);
    else
      ++i;
  }
  return GetCount();
}

double MEnvelope::Get(double x)
{
  // A computer is set up anew for each call, so code that reads many positions does better to keep
  // one of its own.
  MEnvelopeComputer computer(*this);
  return computer.Get(x);
}

int MEnvelope::GetSegmentIndex(double x) const noexcept
{
  // Expects sorted points. With points at 0, 0.5 and 1, x = -0.1 gives -1, 0.5 gives 1, and 1
  // gives 3, the count. Callers must check for -1 and the count before using the result as an
  // index.
  int const n = GetCount();
  if (n == 0)
    return 0;
  if (x < GetPoint(0).x)
    return -1;
  if (x >= GetPoint(n - 1).x)
    return n;
  int k = 0;
  // Among points that share an x the last one wins, so a position on a vertical step belongs to
  // the segment after it.
  while (k + 1 < n && GetPoint(k + 1).x <= x)
    ++k;
  return k;
}

void MEnvelope::MultiplyX(double factor, char withRange)
{
  for (int i = 0; i < GetCount(); ++i)
    GetPoint(i).x *= factor;
  // Without the range, points may now lie outside MinX to MaxX until a repair clamps them. The
  // smoothing widths need no scaling, as they are fractions of the gap.
  if (withRange)
  {
    MinX *= factor;
    MaxX *= factor;
  }
  RefreshShadow();
  Bump();
}

void MEnvelope::MultiplyY(double factor, char withRange)
{
  for (int i = 0; i < GetCount(); ++i)
    GetPoint(i).y *= factor;
  if (withRange)
  {
    MinY *= factor;
    MaxY *= factor;
  }
  RefreshShadow();
  Bump();
}

void MEnvelope::Move(MVector2DT<double> const& offset, char withRange)
{
  for (int i = 0; i < GetCount(); ++i)
  {
    GetPoint(i).x += offset.x;
    GetPoint(i).y += offset.y;
  }
  // Moving the range by the same offset keeps each point's place relative to the rectangle.
  if (withRange)
  {
    MinX += offset.x;
    MaxX += offset.x;
    MinY += offset.y;
    MaxY += offset.y;
  }
  RefreshShadow();
  Bump();
}

int MEnvelope::GetSelectedCount() const noexcept
{
  int count = 0;
  for (int i = 0; i < GetCount(); ++i)
    count += (GetPoint(i).flags & MEnvelopeItem::Selected) ? 1 : 0;
  return count;
}

void MEnvelope::SelectAll() noexcept
{
  // Selection does not alter the curve, so the counter stays and no rebuild follows.
  for (int i = 0; i < GetCount(); ++i)
    GetPoint(i).flags |= MEnvelopeItem::Selected;
}

void MEnvelope::ClearSelection() noexcept
{
  for (int i = 0; i < GetCount(); ++i)
    GetPoint(i).flags &= static_cast<unsigned char>(~MEnvelopeItem::Selected);
}

void MEnvelope::DeleteSelection()
{
  // Runs from the end because a deletion shifts only the points after it, which have been visited
  // already.
  for (int i = GetCount() - 1; i >= 0; --i)
  {
    unsigned char f = GetPoint(i).flags;
    if ((f & MEnvelopeItem::Selected) && !(f & (MEnvelopeItem::Fixed | MEnvelopeItem::Undeletable)))
      Points.Delete(i, false, true);
  }
}

bool MEnvelope::IsUndefined(double value) const noexcept
{
  // Looks at the points' levels alone, not at curvature between them. An envelope without points
  // answers true for any value.
  for (int i = 0; i < GetCount(); ++i)
    if (std::fabs(GetPoint(i).y - value) >= Epsilon)
      return false;
  return true;
}

// ---- Storing -----------------------------------------------------------------------------------------------------

void MEnvelope::Store(MXmlStore& store, char repair)
{
  MLockerT<0> locker(Lock, true, store.IsSaving() ? 0 : 1);
  StoreUnlocked(store, repair);
}

void MEnvelope::StoreUnlocked(MXmlStore& store, char repair)
{
  // Takes no lock, so a direct caller must hold it wherever other threads can reach the envelope.
  MXmlItem& item = store.GetItem();
  // Comes before the short form, whose branches return early, so both forms carry it.
  store.Store("Assignable", Assignable, true);

  bool const ranges = (EnvelopeFlags & StoreRanges) != 0;
  double const middle = (MinY + MaxY) * 0.5;
  if (store.IsSaving())
  {
    // The short form replaces the whole point list by one number, so it is used only when the
    // settings it does not carry are at their defaults.
    if (!ranges && GetCount() == 2 && DrawingMode == 0 && !SnapToGridX && !SnapToGridY && OverrideUnitsX == 0 &&
        OverrideUnitsY == 0)
    {
      MEnvelopeItem const& a = GetPoint(0);
      MEnvelopeItem const& b = GetPoint(1);
      auto code = [&](double y) {
        // 0 stands for the bottom of the range, 1 for the middle, 2 for the top; any other level
        // gives -1 and forces the full form.
        return std::fabs(y - MinY) < 1e-8 ? 0 : std::fabs(y - MaxY) < 1e-8 ? 2 : std::fabs(y - middle) < 1e-8 ? 1 : -1;
      };
      int ca = code(a.y), cb = code(b.y);
      // The last point starts no segment, so only its smoothing is checked, not its type or
      // curvature.
      if (std::fabs(a.x - MinX) < 1e-8 && std::fabs(b.x - MaxX) < 1e-8 && a.IsDefault() &&
          std::fabs(b.SmoothX1) < Epsilon && std::fabs(b.SmoothX2) < Epsilon && b.SmoothingType == 0 &&
          (b.flags & MEnvelopeItem::SymmetricWindow) && ca >= 0 && cb >= 0)
      {
        // Two bits per point: a rise from bottom to top is 0 | (2 << 2) = 8, and loading takes 8
        // apart into 0 and 2 again.
        item.SetAttribute("ENVPRESET", ca | (cb << 2));
        return;
      }
    }
  }
  else if (item.HasAttribute("ENVPRESET"))
  {
    int const v = item.GetAttribute().GetInt32();
    // Levels are resolved against this envelope's own range, so this form needs no mapping from
    // another rectangle. Code 3 is not written by saving and loads as the middle.
    auto level = [&](int code) { return code == 2 ? MaxY : (code == 1 || code == 3) ? middle : MinY; };
    Points.Clear();
    Bump();
    AddEnvelopePoints(level(v & 3), level((v >> 2) & 3));
    // The short form implies these defaults, so values left from before the load must be reset.
    DrawingMode = 0;
    SnapToGridX = SnapToGridY = false;
    OverrideUnitsX = OverrideUnitsY = 0;
    FinishLoading(repair);
    return;
  }

  char drawingMode = static_cast<char>(DrawingMode);
  store.Store("DrawingMode", drawingMode, char(0));
  DrawingMode = static_cast<unsigned char>(drawingMode);
  store.Store("SnapToGridX", SnapToGridX, false);
  store.Store("SnapToGridY", SnapToGridY, false);
  store.Store("OverrideUnitsX", OverrideUnitsX, 0);
  store.Store("OverrideUnitsY", OverrideUnitsY, 0);
  if (ranges)
  {
    StoreDouble(store, "MinX", MinX, 0.0);
    StoreDouble(store, "MinY", MinY, 0.0);
    StoreDouble(store, "MaxX", MaxX, 1.0);
    StoreDouble(store, "MaxY", MaxY, 1.0);
  }
  store.StoreList(Points, "Point", 1);
  if (store.IsSaving())
    return;

  if (!ranges)
  {
    // The marker that asks for the mapping sits on the root item, so the search climbs from this
    // item to the top.
    MXmlItem const* root = &item;
    while (root->GetParent())
      root = root->GetParent();
    if (root->GetMarkers() & 1)
    {
      // A preset from another envelope: map its rectangle onto ours. A stored width below 1e-10 maps nothing on
      // that axis (it would divide by it).
      double const sMinX = LoadFinite(item, "MinX", MinX), sMaxX = LoadFinite(item, "MaxX", MaxX);
      // A missing bound falls back to this envelope's own; if all are missing the mapping leaves
      // the points where they are. From a stored 0 to 2 onto 0 to 1, a value of 0.5 becomes 0.25.
      double const sMinY = LoadFinite(item, "MinY", MinY), sMaxY = LoadFinite(item, "MaxY", MaxY);
      bool const mapX = std::fabs(sMaxX - sMinX) >= Epsilon;
      bool const mapY = std::fabs(sMaxY - sMinY) >= Epsilon;
      for (int i = 0; i < GetCount(); ++i)
      {
        MEnvelopeItem& p = GetPoint(i);
        if (mapX)
          p.x = (p.x - sMinX) * (MaxX - MinX) / (sMaxX - sMinX) + MinX;
        if (mapY)
          p.y = (p.y - sMinY) * (MaxY - MinY) / (sMaxY - sMinY) + MinY;
      }
    }
  }
  FinishLoading(repair);
}

void MEnvelope::FinishLoading(char repair)
{
  if (repair)
  {
    Repair();
    RefreshShadow();
    Bump();
  }
  // The shadow goes by point index, so with it active no point is dropped and the indexes stay as
  // loaded.
  if (!(EnvelopeFlags & ShadowActive))
  {
    constexpr unsigned char kept = MEnvelopeItem::Fixed | MEnvelopeItem::Undeletable;
    int i = 0;
    while (i + 1 < GetCount())
    {
      MEnvelopeItem const& a = GetPoint(i);
      MEnvelopeItem const& b = GetPoint(i + 1);
      // Stricter than DeleteDuplicities: the Fixed and Undeletable flags must match too, so a
      // pinned point is not lost to an ordinary one at the same place.
      if (std::fabs(a.x - b.x) < Epsilon && std::fabs(a.y - b.y) < Epsilon && (a.flags & kept) == (b.flags & kept))
        Points.Delete(i + 1, false, true);
      else
        ++i;
    }
  }
  // Needed even without a repair, because loading has changed the points.
  Bump();
}
