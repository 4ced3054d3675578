#pragma once

// MEnvelopeComputer: an envelope (audio/envelopes/MEnvelope.h) turned into a piecewise function of x that evaluates
// fast. One item per x interval, kept by value in one array; each evaluates single values, increasing series and
// arbitrary positions in float or double (the block forms on the vectorised kernels) and its left and right
// derivatives.
//
// Owners keep a computer beside each envelope and call Initialize before evaluating; it rebuilds only when the
// envelope's ChangeCount or identity changed, so the call costs a compare when nothing changed. An edit that keeps
// the point count and order rebuilds only the items that read the changed points (a segment reads its two points,
// a "Smooth" segment also its neighbours' positions or slopes, a point's smoothing its two items) and keeps the
// rest: the items are the same as a full build's.
//
// Threads: an unchanged Initialize reads only the envelope's atomic counter (no lock); a rebuild holds the
// envelope's lock shared while it reads the envelope. Evaluation takes no lock and
// updates the cursor (Position, ItemIndex): one thread at a time evaluates a computer, and never while another
// builds it. A rebuild of an envelope with no more points than the computer has held before allocates nothing
// (the lists keep their storage; Reserve sizes them at set-up), so owners may rebuild on the audio thread.

#include "audio/envelopes/MEnvelope.h"
#include "audio/envelopes/MEnvelopeComputerItemData.h"
#include "audio/envelopes/MInterpolation.h"

#include <atomic>
#include <cstdint>
#include <new>

class MEnvelopeComputer
{
public:
  /// A "Smooth" segment whose item is built after all others: the item's index, its kind, and the points
  /// P0 = point k−2 (point 0 when k < 2), P1 = k−1, P2 = k, P3 = k+1 (the last point at the end).
  struct MEnvelopeComputerItemToInitialize
  {
    int index;
    int kind;
    double p0x, p0y, p1x, p1y, p2x, p2y, p3x, p3y;
  };

  /// What an item is (for editors and tests).
  enum class ItemKind : int
  {
    Constant, Stairs, Pulses, Saw, Triangles, Sines, Linear, Quadratic, FourthOrder, DoubleFourthOrder, Exponencial,
    DoubleExponential, Bezier, Cubic, Placeholder
  };

  /// The base of the item kinds: covers positions below `end` and at or above the previous item's `end`.
  class Item
  {
  public:
    double end;
    ItemKind kind;

    virtual double Get(double x) const = 0;
    virtual void GetIncreasing(double* out, double start, double step, int count) const = 0;
    virtual void GetIncreasing(float* out, double start, double step, int count) const = 0;
    virtual void GetByIndices(double* out, double const* x, int count) const = 0;
    virtual void GetByIndices(float* out, float const* x, int count) const = 0;
    /// (Get(x) − Get(x − 1e-10))·1e10 unless the kind knows better.
    virtual double GetDerivativeLeft(double x) const;
    /// (Get(x + 1e-10) − Get(x))·1e10 unless the kind knows better.
    virtual double GetDerivativeRight(double x) const;
    /// The record the kind's kernels read (MEnvelopeComputerItemData or the MInterpolation curve), null for the
    /// constant and the placeholder.
    virtual void const* GetRecord() const noexcept { return nullptr; }

  protected:
    Item(double itemEnd, ItemKind itemKind) noexcept : end(itemEnd), kind(itemKind) {}
    ~Item() = default;
  };

  /// Storage of one item: every kind fits, so all sit by value in one array.
  struct ItemSlot
  {
    alignas(8) unsigned char bytes[128];
  };

  MEnvelopeT<MStaticList<MEnvelopeItem, 8>> Points;
  MStaticList<MEnvelopeComputerItemToInitialize, 8> Pending;
  MStaticList<ItemSlot, 8> Items;
  /// Per point of the last build (and one past): whether a smoothing item follows its left item.
  MStaticList<unsigned char, 16> Marks;
  std::int32_t CachedChangeCount = -1;
  MEnvelope const* CachedEnvelope = nullptr;
  double Position = 0.0;
  int ItemIndex = 0;
  double MinX = 0.0, MaxX = 1.0;
  /// The position from which the curve stays at 0 to its end; 1.7e308 when it does not.
  double ZeroFrom = 1.7e308;
  /// How many of the items the last build made anew (all of them unless an edit rebuilt only some).
  int RebuiltItems = 0;

  /// An empty computer; Initialize builds it.
  MEnvelopeComputer() noexcept = default;
  /// Builds from `envelope` (shadow allowed, not forced).
  explicit MEnvelopeComputer(MEnvelope& envelope);
  ~MEnvelopeComputer() = default;
  MEnvelopeComputer(MEnvelopeComputer const&) = delete;
  /// Copies the cursor, the range, ZeroFrom and the items; the copy rebuilds at its next Initialize.
  MEnvelopeComputer& operator=(MEnvelopeComputer const& other);

  /// Frees the lists and forgets the envelope, so the next Initialize rebuilds.
  void Clear() noexcept;
  /// Sizes the lists for envelopes of up to `points` points, so rebuilding them allocates nothing.
  void Reserve(int points);

  /// Rebuilds when forced, when the envelope's counter or identity differs from the last build, or when the
  /// counter is 0; returns whether it rebuilt. Resets the cursor to MinX either way. Unchanged, it compares the
  /// counter without taking the lock: the envelope bumps it for every change of its points and of its range.
  /// Rebuilding, it throws MException "Invalid control point type." for a kind outside the enumeration (the
  /// computer then holds one constant (MinY + MaxY)/2 and rebuilds at the next call) and "Could not acquire
  /// lock." as the lock does.
  bool Initialize(MEnvelope& envelope, char ignoreShadow, char force)
  {
    if (!force && &envelope == CachedEnvelope)
    {
      std::int32_t const count = envelope.ChangeCount.load(std::memory_order_acquire);
      if (count == CachedChangeCount && count != 0)
      {
        ItemIndex = 0;
        Position = MinX;
        return false;
      }
    }
    return Rebuild(envelope, ignoreShadow, force);
  }

  /// Builds from the points the caller wrote into Points (sorted here when out of order) over minX … maxX, with no
  /// envelope, lock or counter: the next Initialize rebuilds. Within the reserved size it allocates nothing, so a
  /// voice may build its own curve on the audio thread. Throws as Initialize does for a kind outside the enumeration.
  void BuildFromPoints(double minX, double maxX, double minY, double maxY);

  /// Where the curve is y = x exactly: the positions its line item of slope 1 through 0 covers (Get(x) = 1·x + 0),
  /// its end included when the next item gives the end itself there. Empty (from > to) without one.
  struct IdentitySpan
  {
    double from = 1.0, to = 0.0;
    bool Covers(double lo, double hi) const noexcept { return from <= lo && hi <= to; }
  };
  IdentitySpan GetIdentitySpan() const noexcept;

  int GetItemCount() const noexcept { return Items.GetCount(); }
  Item& GetItem(int index) noexcept { return *std::launder(reinterpret_cast<Item*>(Items[index].bytes)); }
  Item const& GetItem(int index) const noexcept
  {
    return *std::launder(reinterpret_cast<Item const*>(Items[index].bytes));
  }

  /// The value at x, searching forward from the cursor; never moves back (a position before the current item takes
  /// its formula). [audio thread] No allocation, no lock.
  double Get(double x) noexcept
  {
    int const n = Items.GetCount();
    if (n == 0)
      return 0.0;
    int i = ItemIndex;
    while (i + 1 < n && x >= GetItem(i).end)
      ++i;
    ItemIndex = i;
    Position = x;
    return GetItem(i).Get(x);
  }

  /// As Get for positions that may decrease: first moves the cursor back to x's item.
  double GetTwoWay(double x) noexcept
  {
    if (x < Position)
      while (ItemIndex > 0 && x < GetItem(ItemIndex - 1).end)
        --ItemIndex;
    return Get(x);
  }

  /// out[i] = the value at start + i·step, item by item; Position ends after the last value. [audio thread]
  template<class T>
  void GetIncreasing(T* out, double start, double step, int count) noexcept;
  /// out[i] = the value at x[i], runs of positions in one item handed over together; out may be x. [audio thread]
  template<class T>
  void GetByIndices(T* out, T const* x, int count) noexcept;

private:
  template<class I, class... Args>
  I& Append(Args&&... args);
  template<class I, class... Args>
  I& Emplace(int index, Args&&... args);
  bool Rebuild(MEnvelope& envelope, char ignoreShadow, char force);
  /// With `partial`, the last build was of this envelope and stands: an edit that keeps the point count and order
  /// rebuilds only the items and smoothing that read the changed points.
  void Build(MEnvelope& envelope, char ignoreShadow, bool partial);
  /// The partial rebuild over the n ≥ 2 points of the last build; false (points half copied) when a full build
  /// must run.
  bool BuildChanged(MEnvelope& envelope, bool shadow);
  /// Step 6 of a build over the n ≥ 2 points in Points.
  void BuildItems(int n);
  /// The item of the segment from point k − 1 to point k into the zeroed slot; a "Smooth" segment is queued.
  void BuildSegment(int k, int n, int slot);
  void ResolvePending(MEnvelopeComputerItemToInitialize const& rec);
  /// Point k shares its x with a neighbour (no smoothing there).
  bool IsDuplicate(int k, int n) const noexcept;
  /// The smoothing item at point k after its left item at `left` (inserted there, or made in the zeroed `into`);
  /// false when the point has none.
  bool SmoothAt(int k, int left, double& R, double& yR, ItemSlot* into);
  void SetConstant(double value);
};

extern template void MEnvelopeComputer::GetIncreasing<float>(float*, double, double, int) noexcept;
extern template void MEnvelopeComputer::GetIncreasing<double>(double*, double, double, int) noexcept;
extern template void MEnvelopeComputer::GetByIndices<float>(float*, float const*, int) noexcept;
extern template void MEnvelopeComputer::GetByIndices<double>(double*, double const*, int) noexcept;
