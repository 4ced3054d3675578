#pragma once

// MEnvelope: an editable curve y(x) over the rectangle MinX … MaxX × MinY … MaxY, a list of points in x order. Each
// point carries the shape of the segment that starts at it (MEnvelopeItemType with one or two curvatures) and the
// smoothing around it. The envelope computer (audio/envelopes/MEnvelopeComputer.h) turns the points into evaluators.
//
// Threads: an envelope has no lock of its own. Its owner may give it one (`Lock`): Store holds it shared while
// saving and exclusively while loading, and the computer holds it shared while it builds. Owners that edit an
// envelope the audio thread evaluates hold it exclusively around their edits. Editing allocates (points are heap
// objects); nothing here runs on the audio thread except through the computer.
//
// The change counter is atomic and bumped (release) after every change of the points or the rectangle: the
// rectangle is written through SetRange only, so an unchanged counter tells the computer, without the lock, that
// its build and its copy of the range are current.

#include "kernel/containers/MArray.h"
#include "kernel/containers/MList.h"
#include "kernel/containers/MVector2D.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MString.h"

#include <atomic>
#include <cstdint>
#include <memory>

class MSynchronizer;
class MXmlStore;

/// The kind of the segment that starts at a point. Stored by name.
struct MEnvelopeItemType
{
  enum Enum : int
  {
    Mode1 = 0, Mode2 = 1, Mode3 = 2, Free1 = 3, Double1 = 4, Double2 = 5, Smooth1 = 6, Smooth2 = 7, Stairs = 8,
    Pulses = 9, Saw = 10, Triangles = 11, Sines = 12
  };
  static constexpr int Count = 13;
  /// What an empty or unknown name loads as.
  static constexpr Enum Fallback = Mode2;
  static char const* const Names[13];

  /// Mask bits: 0x01 the horizontal curvature shapes the segment, 0x02 the curvature does, 0x04 editors place the
  /// curvature handle on the curve at the segment's middle.
  struct Info
  {
    int mask;
    char const* description;
  };
  static Info const Infos[13];

  /// The kind named by `text` (letters in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

/// How the corner at a point is smoothed: Mode 1 by tangents (a Bezier where they cross), Mode 2 by a cubic.
struct MEnvelopeSmoothingType
{
  enum Enum : int
  {
    Mode1 = 0, Mode2 = 1
  };
  static constexpr int Count = 2;
  static constexpr Enum Fallback = Mode1;
  static char const* const Names[2];
  static Enum ParseString(MStringT<60> const& text);
};

/// One point: a plain value, copied byte for byte.
class MEnvelopeItem
{
public:
  static constexpr unsigned char Fixed = 0x01;           ///< Repair never moves it; DeleteSelection keeps it
  static constexpr unsigned char Undeletable = 0x02;     ///< DeleteSelection keeps it
  static constexpr unsigned char SameWidths = 0x04;      ///< SmoothX2 follows SmoothX1
  static constexpr unsigned char SymmetricWindow = 0x08; ///< the smoothing window takes the smaller half gap
  static constexpr unsigned char Selected = 0x10;
  static constexpr unsigned char PinnedX = 0x40; ///< Repair never moves it
  static constexpr unsigned char WholeCounts = 0x80; ///< periodic kinds round their counts
  static constexpr unsigned char DefaultFlags = SameWidths | SymmetricWindow | WholeCounts;

  double x;
  double y;
  unsigned char flags;
  double cx;       ///< horizontal curvature, −1 … 1 ("Free 1")
  double c;        ///< curvature, −1 … 1; the count of the periodic kinds
  double SmoothX1; ///< smoothing width left of the point, a fraction of the half gap
  double SmoothX2; ///< smoothing width right of the point
  int Type;        ///< MEnvelopeItemType of the segment starting here
  int SmoothingType;

  MEnvelopeItem(double xValue = 0.0, double yValue = 0.0, double curvature = 0.0) noexcept
    : x(xValue), y(yValue), flags(DefaultFlags), cx(0.0), c(curvature), SmoothX1(0.0), SmoothX2(0.0),
      Type(MEnvelopeItemType::Mode2), SmoothingType(MEnvelopeSmoothingType::Mode1)
  {
  }

  /// Keeps x, y and the bits Fixed, Undeletable, Selected and 0x20; everything else as a new point.
  void InitDefaults() noexcept;
  bool IsDefault() const noexcept;
  /// Copies the kind, the smoothing kind and the bits SameWidths, SymmetricWindow and WholeCounts.
  void CopySettings(MEnvelopeItem const& other) noexcept;
  bool IsPinned() const noexcept { return (flags & (Fixed | PinnedX)) != 0; }
  /// The display text of the point's shape ("25%", "10% x 20%", "16 stairs", …).
  MStringT<60> GetCurvatureString() const;
  /// Saves or loads the point as attributes of the store's item.
  void Store(MXmlStore& store);
};

/// The point list shared by the envelope (owned heap points) and the computer (point values).
template<class L>
class MEnvelopeT
{
public:
  L Points;

  int GetCount() const noexcept { return Points.GetCount(); }
  MEnvelopeItem& GetPoint(int index) noexcept { return Points.GetItem(index); }
  MEnvelopeItem const& GetPoint(int index) const noexcept { return Points.GetItem(index); }

  /// The smoothing window around point `index`: with SymmetricWindow the smaller half gap on both sides, else the
  /// gaps' middles (mirrored at the ends), each scaled by the point's widths.
  void GetSmoothWidthPosition(int index, double& left, double& right) const noexcept
  {
    MEnvelopeItem const& p = GetPoint(index);
    int const n = GetCount();
    bool const hasPrevious = index > 0;
    bool const hasNext = index + 1 < n;
    double leftBound, rightBound;
    if (p.flags & MEnvelopeItem::SymmetricWindow)
    {
      double half = 1.7e308;
      if (hasPrevious)
        half = (p.x - GetPoint(index - 1).x) * 0.5;
      if (hasNext)
      {
        double h = (GetPoint(index + 1).x - p.x) * 0.5;
        half = h < half ? h : half;
      }
      leftBound = p.x - half;
      rightBound = p.x + half;
    }
    else
    {
      leftBound = hasPrevious ? (GetPoint(index - 1).x + p.x) * 0.5 : p.x;
      rightBound = hasNext ? (p.x + GetPoint(index + 1).x) * 0.5 : p.x;
      if (!hasPrevious)
        leftBound = 2.0 * p.x - rightBound;
      if (!hasNext)
        rightBound = 2.0 * p.x - leftBound;
    }
    double const w2 = (p.flags & MEnvelopeItem::SameWidths) ? p.SmoothX1 : p.SmoothX2;
    left = p.x + (leftBound - p.x) * p.SmoothX1;
    right = p.x + (rightBound - p.x) * w2;
  }
};

/// The shadow's 32 point copies, on the heap so that an envelope whose owner lets nothing read them holds none of
/// their 2 kB (MEnvelope::NoShadow). Without them, writes through the envelope's operations are skipped and the
/// computer builds from the points; indexing them is the caller's error.
class MEnvelopeShadow
{
public:
  static constexpr int Count = 32;

  /// 32 default points. [allocates]
  MEnvelopeShadow() : m_points(std::make_unique<MArray<MEnvelopeItem, Count>>()) {}
  struct None
  {
  };
  explicit MEnvelopeShadow(None) noexcept {}
  /// A copy of other's points, or none when other has none.
  MEnvelopeShadow(MEnvelopeShadow const& other)
    : m_points(other.m_points ? std::make_unique<MArray<MEnvelopeItem, Count>>(*other.m_points) : nullptr)
  {
  }
  /// Copies other's points when both have them; an envelope keeps having or not having its own either way.
  MEnvelopeShadow& operator=(MEnvelopeShadow const& other)
  {
    if (m_points && other.m_points)
      *m_points = *other.m_points;
    return *this;
  }

  bool IsHeld() const noexcept { return m_points != nullptr; }
  /// Makes 32 default points when there are none. [main thread; allocates the first time]
  void Make()
  {
    if (!m_points)
      m_points = std::make_unique<MArray<MEnvelopeItem, Count>>();
  }
  MEnvelopeItem& operator[](int index) noexcept { return (*m_points)[index]; }
  MEnvelopeItem const& operator[](int index) const noexcept { return (*m_points)[index]; }

private:
  std::unique_ptr<MArray<MEnvelopeItem, Count>> m_points;
};

class MEnvelope : public MEnvelopeT<MList<MEnvelopeItem, 8>>
{
public:
  static constexpr unsigned char ShadowActive = 0x01; ///< the computer evaluates the shadow
  static constexpr unsigned char StoreRanges = 0x04;  ///< the rectangle is saved and loaded with the points
  static constexpr unsigned char KeepShadow = 0x08;

  /// Bumped by every operation that changes the curve or its rectangle; the computer rebuilds when it differs.
  std::atomic<std::int32_t> ChangeCount;
  /// The owner's lock, or null.
  MSynchronizer* Lock = nullptr;
  MEvent<MOnItemParams<int>> OnItemEvent;
  MEvent<MOnNotifyParams> OnNotifyEvent;
  /// Copies of the first 32 points, which the parameter layer drives while ShadowActive is set.
  MEnvelopeShadow Shadow;
  /// The rectangle. Read freely; written only through SetRange (or the operations below), which bump the counter.
  double MinX = 0.0, MaxX = 1.0, MinY = 0.0, MaxY = 1.0;
  double NeutralY = 0.0;
  int OverrideUnitsX = 0, OverrideUnitsY = 0;
  bool SnapToGridX = false, SnapToGridY = false;
  unsigned char DrawingMode = 0;
  bool Assignable = true;
  unsigned char EnvelopeFlags = 0x0A;

  /// No points; the counter from the library's random generator.
  MEnvelope();
  /// For an owner that lets nothing read the shadow (no parameters over the points, no ShadowActive, no copy into
  /// an envelope that has one): the same without it.
  struct NoShadow
  {
  };
  explicit MEnvelope(NoShadow);
  /// Deep copy; keeps the counter and the lock; new empty events.
  MEnvelope(MEnvelope const& other);
  /// Deep copy of the points and settings; clears ShadowActive, sets Assignable, draws a new counter; keeps this
  /// envelope's lock and events.
  MEnvelope& operator=(MEnvelope const& other);
  ~MEnvelope();

  /// Marks a change: a negative counter becomes 1, any other grows by one (wrapping); never 0, which the computer
  /// reads as "always rebuild".
  void Bump() noexcept;
  /// The counter a bump makes of `count`, for holders of a counter without an envelope.
  static std::int32_t BumpedChangeCount(std::int32_t count) noexcept
  {
    return count < 0 ? 1 : static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1u);
  }
  /// A new envelope's counter: a draw of the library generator, never −1.
  static std::int32_t NewChangeCount() noexcept;
  /// Sets the rectangle; bumps when any bound differs from the current one, so setting the same range again keeps
  /// every computer's build. The points are left as they are (Repair clamps them).
  void SetRange(double minX, double maxX, double minY, double maxY) noexcept;
  /// The straight line from (MinX, yStart) to (MaxX, yEnd) with two Fixed points.
  void AddEnvelopePoints(double yStart, double yEnd);
  /// Stable merge sort by x (within 1e-10, Fixed and Undeletable points first).
  void Sort();
  /// Clamps the points into the rectangle and orders them (see the invariants in MEnvelope.cpp); no bump.
  void Repair();
  /// Repair, refresh the shadow, bump.
  void RepairFull();
  /// Repair over point copies with the rectangle given (no shadow, no counter): the same clamps and order as
  /// Repair. Allocates nothing (the sort's scratch is on the stack up to 16 KiB).
  static void RepairPoints(MEnvelopeT<MStaticList<MEnvelopeItem, 8>>& points, double minX, double maxX, double minY,
                           double maxY);
  void RefreshShadow() noexcept;
  void NormalizeY(char keepFirst);
  int DeleteDuplicities();
  /// The curve's value at x through a temporary computer. Allocates; not for the audio thread.
  double Get(double x);
  int GetSegmentIndex(double x) const noexcept;
  void MultiplyX(double factor, char withRange);
  void MultiplyY(double factor, char withRange);
  void Move(MVector2DT<double> const& offset, char withRange);
  int GetSelectedCount() const noexcept;
  void SelectAll() noexcept;
  void ClearSelection() noexcept;
  void DeleteSelection();
  bool IsUndefined(double value) const noexcept;
  /// Saves or loads the envelope (with its lock held); with `repair`, loading ends with Repair.
  void Store(MXmlStore& store, char repair);

  /// The order of Sort: negative when a goes first.
  static int ComparePoints(MEnvelopeItem const& a, MEnvelopeItem const& b) noexcept;

private:
  void StoreUnlocked(MXmlStore& store, char repair);
  void FinishLoading(char repair);
};
