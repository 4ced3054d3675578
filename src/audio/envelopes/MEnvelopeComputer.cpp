#include "audio/envelopes/MEnvelopeComputer.h"

#include "audio/envelopes/MEnvelopeSort.h"
#include "audio/kernels/MKernels.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MSynchronizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{
  constexpr double Huge = 1.7e308;
  constexpr double HalfPi = 1.5707963267948966;
  constexpr double Pi = 3.141592653589793;
  using Item = MEnvelopeComputer::Item;
  using Kind = MEnvelopeComputer::ItemKind;

  /// Truncation toward zero by the conversion instruction: NaN and values outside the 32-bit range give −2^31, as
  /// in the kernels.
  inline std::int32_t TruncToInt32(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }

  template<class T>
  void Fill(T* out, T value, int count)
  {
    for (int i = 0; i < count; ++i)
      out[i] = value;
  }

  // ---- Items -----------------------------------------------------------------------------------------------------

  class ItemConstant final : public Item
  {
  public:
    double value;
    ItemConstant(double itemEnd, double v) noexcept : Item(itemEnd, Kind::Constant), value(v) {}
    double Get(double) const override { return value; }
    void GetIncreasing(double* out, double, double, int count) const override { Fill(out, value, count); }
    void GetIncreasing(float* out, double, double, int count) const override { Fill(out, float(value), count); }
    void GetByIndices(double* out, double const*, int count) const override { Fill(out, value, count); }
    void GetByIndices(float* out, float const*, int count) const override { Fill(out, float(value), count); }
    double GetDerivativeLeft(double) const override { return 0.0; }
    double GetDerivativeRight(double) const override { return 0.0; }
  };

  /// The kernels of one simple kind.
  struct SegmentKernels
  {
    MKernelPointer<void(MEnvelopeComputerItemData const&, double*, double, double, int)>* increasingDouble;
    MKernelPointer<void(MEnvelopeComputerItemData const&, float*, double, double, int)>* increasingFloat;
    MKernelPointer<void(MEnvelopeComputerItemData const&, double*, double const*, int)>* indicesDouble;
    MKernelPointer<void(MEnvelopeComputerItemData const&, float*, float const*, int)>* indicesFloat;
  };

  /// The simple kinds over MEnvelopeComputerItemData; `Value` is the kernels' double formula.
  template<Kind K>
  class ItemSegment final : public Item
  {
  public:
    MEnvelopeComputerItemData data;

    explicit ItemSegment(MEnvelopeComputerItemData const& d) noexcept : Item(d.end, K), data(d) {}

    static double Value(MEnvelopeComputerItemData const& d, double x)
    {
      if constexpr (K == Kind::Linear)
        return d.first * x + d.start;
      else if constexpr (K == Kind::Stairs)
        return d.first + d.fourth * double(TruncToInt32((x - d.start) * d.third));
      else if constexpr (K == Kind::Pulses)
        return (TruncToInt32((x - d.start) * d.fourth) & 1) ? d.second : d.first;
      else if constexpr (K == Kind::Saw)
      {
        double t = (x - d.start) * d.third;
        return d.first + d.second * (t - std::floor(t));
      }
      else if constexpr (K == Kind::Triangles)
      {
        double t = (x - d.start) * d.fourth;
        double u = std::fabs(2.0 * (t - std::floor(t)) - 1.0);
        return d.first + d.second * (1.0 - u);
      }
      else
        return std::sin((x - d.start) * d.fourth - HalfPi) * d.second + d.first;
    }

    static SegmentKernels const& Kernels()
    {
      if constexpr (K == Kind::Linear)
      {
        static SegmentKernels const k{&MEnvelope_ItemLinear_GetIncreasing_DoublePtr,
                                      &MEnvelope_ItemLinear_GetIncreasing_FloatPtr,
                                      &MEnvelope_ItemLinear_GetByIndices_DoublePtr,
                                      &MEnvelope_ItemLinear_GetByIndices_FloatPtr};
        return k;
      }
      else if constexpr (K == Kind::Stairs)
      {
        static SegmentKernels const k{&MEnvelope_ItemStairs_GetIncreasing_DoublePtr,
                                      &MEnvelope_ItemStairs_GetIncreasing_FloatPtr,
                                      &MEnvelope_ItemStairs_GetByIndices_DoublePtr,
                                      &MEnvelope_ItemStairs_GetByIndices_FloatPtr};
        return k;
      }
      else if constexpr (K == Kind::Pulses)
      {
        static SegmentKernels const k{&MEnvelope_ItemPulses_GetIncreasing_DoublePtr,
                                      &MEnvelope_ItemPulses_GetIncreasing_FloatPtr,
                                      &MEnvelope_ItemPulses_GetByIndices_DoublePtr,
                                      &MEnvelope_ItemPulses_GetByIndices_FloatPtr};
        return k;
      }
      else if constexpr (K == Kind::Saw)
      {
        static SegmentKernels const k{&MEnvelope_ItemSaw_GetIncreasing_DoublePtr,
                                      &MEnvelope_ItemSaw_GetIncreasing_FloatPtr,
                                      &MEnvelope_ItemSaw_GetByIndices_DoublePtr,
                                      &MEnvelope_ItemSaw_GetByIndices_FloatPtr};
        return k;
      }
      else if constexpr (K == Kind::Triangles)
      {
        static SegmentKernels const k{&MEnvelope_ItemTriangles_GetIncreasing_DoublePtr,
                                      &MEnvelope_ItemTriangles_GetIncreasing_FloatPtr,
                                      &MEnvelope_ItemTriangles_GetByIndices_DoublePtr,
                                      &MEnvelope_ItemTriangles_GetByIndices_FloatPtr};
        return k;
      }
      else
      {
        static SegmentKernels const k{&MEnvelope_ItemSines_GetIncreasing_DoublePtr,
                                      &MEnvelope_ItemSines_GetIncreasing_FloatPtr,
                                      &MEnvelope_ItemSines_GetByIndices_DoublePtr,
                                      &MEnvelope_ItemSines_GetByIndices_FloatPtr};
        return k;
      }
    }

    double Get(double x) const override { return Value(data, x); }
    void const* GetRecord() const noexcept override { return &data; }
    void GetIncreasing(double* out, double start, double step, int count) const override
    {
      (*Kernels().increasingDouble)(data, out, start, step, count);
    }
    void GetIncreasing(float* out, double start, double step, int count) const override
    {
      (*Kernels().increasingFloat)(data, out, start, step, count);
    }
    void GetByIndices(double* out, double const* x, int count) const override
    {
      (*Kernels().indicesDouble)(data, out, x, count);
    }
    void GetByIndices(float* out, float const* x, int count) const override
    {
      (*Kernels().indicesFloat)(data, out, x, count);
    }
    double GetDerivativeLeft(double x) const override
    {
      if constexpr (K == Kind::Linear)
        return data.first;
      else if constexpr (K == Kind::Stairs || K == Kind::Pulses)
        return 0.0;
      else
        return Item::GetDerivativeLeft(x);
    }
    double GetDerivativeRight(double x) const override
    {
      if constexpr (K == Kind::Linear)
        return data.first;
      else if constexpr (K == Kind::Stairs || K == Kind::Pulses)
        return 0.0;
      else
        return Item::GetDerivativeRight(x);
    }
  };

  class ItemQuadratic final : public Item
  {
  public:
    MInterpolation::Quadratic curve;
    ItemQuadratic(double itemEnd, MInterpolation::Quadratic const& q) noexcept : Item(itemEnd, Kind::Quadratic), curve(q) {}
    double Get(double x) const override { return curve.Get(x); }
    void const* GetRecord() const noexcept override { return &curve; }
    void GetIncreasing(double* out, double s, double d, int n) const override
    {
      MInterpolation_Quadratic_GetIncreasing_DoublePtr(curve, out, s, d, n);
    }
    void GetIncreasing(float* out, double s, double d, int n) const override
    {
      MInterpolation_Quadratic_GetIncreasing_FloatPtr(curve, out, s, d, n);
    }
    void GetByIndices(double* out, double const* x, int n) const override
    {
      MInterpolation_Quadratic_GetByIndices_DoublePtr(curve, out, x, n);
    }
    void GetByIndices(float* out, float const* x, int n) const override
    {
      MInterpolation_Quadratic_GetByIndices_FloatPtr(curve, out, x, n);
    }
    double GetDerivativeLeft(double x) const override { return 2.0 * curve.a * x + curve.b; }
    double GetDerivativeRight(double x) const override { return 2.0 * curve.a * x + curve.b; }
  };

  class ItemCubic final : public Item
  {
  public:
    MInterpolation::Cubic curve;
    ItemCubic(double itemEnd, MInterpolation::Cubic const& c) noexcept : Item(itemEnd, Kind::Cubic), curve(c) {}
    double Get(double x) const override { return curve.Get(x); }
    void const* GetRecord() const noexcept override { return &curve; }
    void GetIncreasing(double* out, double s, double d, int n) const override
    {
      MInterpolation_Cubic_GetIncreasing_DoublePtr(curve, out, s, d, n);
    }
    void GetIncreasing(float* out, double s, double d, int n) const override
    {
      MInterpolation_Cubic_GetIncreasing_FloatPtr(curve, out, s, d, n);
    }
    void GetByIndices(double* out, double const* x, int n) const override
    {
      MInterpolation_Cubic_GetByIndices_DoublePtr(curve, out, x, n);
    }
    void GetByIndices(float* out, float const* x, int n) const override
    {
      MInterpolation_Cubic_GetByIndices_FloatPtr(curve, out, x, n);
    }
    double GetDerivativeLeft(double x) const override { return 3.0 * curve.a3 * x * x + 2.0 * curve.a2 * x + curve.a1; }
    double GetDerivativeRight(double x) const override { return GetDerivativeLeft(x); }
  };

  class ItemBezier final : public Item
  {
  public:
    MInterpolation::BezierQuadratic curve;
    ItemBezier(double itemEnd, MInterpolation::BezierQuadratic const& c) noexcept : Item(itemEnd, Kind::Bezier), curve(c) {}
    MInterpolation::Quadratic AsQuadratic() const noexcept { return {curve.a, curve.b, curve.c}; }
    double Get(double x) const override { return curve.Get(x); }
    void const* GetRecord() const noexcept override { return &curve; }
    void GetIncreasing(double* out, double s, double d, int n) const override
    {
      if (curve.linear)
        MInterpolation_Quadratic_GetIncreasing_DoublePtr(AsQuadratic(), out, s, d, n);
      else
        MInterpolation_BezierQuadratic_GetIncreasing_DoublePtr(curve, out, s, d, n);
    }
    void GetIncreasing(float* out, double s, double d, int n) const override
    {
      if (curve.linear)
        MInterpolation_Quadratic_GetIncreasing_FloatPtr(AsQuadratic(), out, s, d, n);
      else
        MInterpolation_BezierQuadratic_GetIncreasing_FloatPtr(curve, out, s, d, n);
    }
    void GetByIndices(double* out, double const* x, int n) const override
    {
      if (curve.linear)
        MInterpolation_Quadratic_GetByIndices_DoublePtr(AsQuadratic(), out, x, n);
      else
        MInterpolation_BezierQuadratic_GetByIndices_DoublePtr(curve, out, x, n);
    }
    void GetByIndices(float* out, float const* x, int n) const override
    {
      if (curve.linear)
        MInterpolation_Quadratic_GetByIndices_FloatPtr(AsQuadratic(), out, x, n);
      else
        MInterpolation_BezierQuadratic_GetByIndices_FloatPtr(curve, out, x, n);
    }
  };

  class ItemFourthOrder final : public Item
  {
  public:
    MInterpolation::FourthOrder curve;
    ItemFourthOrder(double itemEnd, MInterpolation::FourthOrder const& c) noexcept
      : Item(itemEnd, Kind::FourthOrder), curve(c)
    {
    }
    double Get(double x) const override { return curve.Get(x); }
    void const* GetRecord() const noexcept override { return &curve; }
    void GetIncreasing(double* out, double s, double d, int n) const override
    {
      MInterpolation_FourthOrder_GetIncreasing_DoublePtr(curve, out, s, d, n);
    }
    void GetIncreasing(float* out, double s, double d, int n) const override
    {
      MInterpolation_FourthOrder_GetIncreasing_FloatPtr(curve, out, s, d, n);
    }
    void GetByIndices(double* out, double const* x, int n) const override
    {
      MInterpolation_FourthOrder_GetByIndices_DoublePtr(curve, out, x, n);
    }
    void GetByIndices(float* out, float const* x, int n) const override
    {
      MInterpolation_FourthOrder_GetByIndices_FloatPtr(curve, out, x, n);
    }
    double GetDerivativeLeft(double x) const override { return curve.GetDerivative(x); }
    double GetDerivativeRight(double x) const override { return curve.GetDerivative(x); }
  };

  class ItemExponencial final : public Item
  {
  public:
    MInterpolation::Exponential curve;
    ItemExponencial(double itemEnd, MInterpolation::Exponential const& c) noexcept
      : Item(itemEnd, Kind::Exponencial), curve(c)
    {
    }
    double Get(double x) const override { return curve.Get(x); }
    void const* GetRecord() const noexcept override { return &curve; }
    void GetIncreasing(double* out, double s, double d, int n) const override
    {
      MInterpolation_Exponential_GetIncreasing_DoublePtr(curve, out, s, d, n);
    }
    void GetIncreasing(float* out, double s, double d, int n) const override
    {
      MInterpolation_Exponential_GetIncreasing_FloatPtr(curve, out, s, d, n);
    }
    void GetByIndices(double* out, double const* x, int n) const override
    {
      MInterpolation_Exponential_GetByIndices_DoublePtr(curve, out, x, n);
    }
    void GetByIndices(float* out, float const* x, int n) const override
    {
      MInterpolation_Exponential_GetByIndices_FloatPtr(curve, out, x, n);
    }
  };

  /// How many of `count` positions start + i·step lie below `split` (positions increase with i when step > 0).
  int CountBelow(double split, double start, double step, int count)
  {
    if (!(split > start))
      return 0;
    double q = std::trunc((split - start) / step) + 1.0;
    int n = q > 0.0 ? (q < double(count) ? int(q) : count) : (q == q ? 0 : count);
    // The quotient may be off by one at the boundary: settle it on the positions themselves, as Get decides.
    while (n > 0 && !(start + double(n - 1) * step < split))
      --n;
    while (n < count && start + double(n) * step < split)
      ++n;
    return n;
  }

  /// The kernels of the two-halved items: the block forms of one half's record and of the whole split record.
  struct FourthOrderHalves
  {
    template<class T>
    static void Increasing(MInterpolation::FourthOrder const& c, T* out, double s, double d, int n)
    {
      if constexpr (std::is_same_v<T, double>)
        MInterpolation_FourthOrder_GetIncreasing_DoublePtr(c, out, s, d, n);
      else
        MInterpolation_FourthOrder_GetIncreasing_FloatPtr(c, out, s, d, n);
    }
    static void ByIndices(MInterpolation::DoubleFourthOrder const& c, double* out, double const* x, int n)
    {
      MInterpolation_DoubleFourthOrder_GetByIndices_DoublePtr(c, out, x, n);
    }
    static void ByIndices(MInterpolation::DoubleFourthOrder const& c, float* out, float const* x, int n)
    {
      MInterpolation_DoubleFourthOrder_GetByIndices_FloatPtr(c, out, x, n);
    }
  };

  struct ExponentialHalves
  {
    template<class T>
    static void Increasing(MInterpolation::Exponential const& c, T* out, double s, double d, int n)
    {
      if constexpr (std::is_same_v<T, double>)
        MInterpolation_Exponential_GetIncreasing_DoublePtr(c, out, s, d, n);
      else
        MInterpolation_Exponential_GetIncreasing_FloatPtr(c, out, s, d, n);
    }
    static void ByIndices(MInterpolation::DoubleExponential const& c, double* out, double const* x, int n)
    {
      MInterpolation_DoubleExponential_GetByIndices_DoublePtr(c, out, x, n);
    }
    static void ByIndices(MInterpolation::DoubleExponential const& c, float* out, float const* x, int n)
    {
      MInterpolation_DoubleExponential_GetByIndices_FloatPtr(c, out, x, n);
    }
  };

  /// A two-halved curve: increasing positions run the first half's kernel up to the split and the second's after it.
  template<class Record, Kind K, class Halves>
  class ItemSplit final : public Item
  {
  public:
    Record curve;
    ItemSplit(double itemEnd, Record const& c) noexcept : Item(itemEnd, K), curve(c) {}
    double Get(double x) const override { return curve.Get(x); }
    void const* GetRecord() const noexcept override { return &curve; }
    template<class T>
    void Increasing(T* out, double s, double d, int n) const
    {
      int const below = CountBelow(curve.split, s, d, n);
      Halves::Increasing(curve.first, out, s, d, below);
      Halves::Increasing(curve.second, out + below, s + below * d, d, n - below);
    }
    void GetIncreasing(double* out, double s, double d, int n) const override { Increasing(out, s, d, n); }
    void GetIncreasing(float* out, double s, double d, int n) const override { Increasing(out, s, d, n); }
    void GetByIndices(double* out, double const* x, int n) const override { Halves::ByIndices(curve, out, x, n); }
    void GetByIndices(float* out, float const* x, int n) const override { Halves::ByIndices(curve, out, x, n); }
  };

  using ItemDoubleFourthOrder = ItemSplit<MInterpolation::DoubleFourthOrder, Kind::DoubleFourthOrder, FourthOrderHalves>;
  using ItemDoubleExponential =
    ItemSplit<MInterpolation::DoubleExponential, Kind::DoubleExponential, ExponentialHalves>;

  /// A "Smooth" segment not yet built: its end marks it.
  class ItemPlaceholder final : public Item
  {
  public:
    ItemPlaceholder() noexcept : Item(-Huge, Kind::Placeholder) {}
    double Get(double) const override { return 0.0; }
    void GetIncreasing(double* out, double, double, int n) const override { Fill(out, 0.0, n); }
    void GetIncreasing(float* out, double, double, int n) const override { Fill(out, 0.0f, n); }
    void GetByIndices(double* out, double const*, int n) const override { Fill(out, 0.0, n); }
    void GetByIndices(float* out, float const*, int n) const override { Fill(out, 0.0f, n); }
  };

  static_assert(sizeof(ItemDoubleExponential) <= sizeof(MEnvelopeComputer::ItemSlot));
  static_assert(sizeof(ItemDoubleFourthOrder) <= sizeof(MEnvelopeComputer::ItemSlot));
  static_assert(sizeof(ItemBezier) <= sizeof(MEnvelopeComputer::ItemSlot));
  static_assert(sizeof(ItemSegment<Kind::Sines>) <= sizeof(MEnvelopeComputer::ItemSlot));

  /// The Hermite cubic item through (x1, y1, d1) and (x2, y2, d2), ending at `end`.
  MInterpolation::Cubic Hermite(double x1, double y1, double d1, double x2, double y2, double d2)
  {
    MInterpolation::Cubic cubic;
    cubic.InitializeByDerivatives(MVector2DT<double>(x1, y1), d1, MVector2DT<double>(x2, y2), d2);
    return cubic;
  }

  /// The "Smooth 2" tangent at b between a and c: the mean slope when b stands above the lower neighbour, else 0.
  double SmoothTangent(double ax, double ay, double bx, double by, double cx, double cy)
  {
    if (std::fabs(ax - bx) >= 1e-6 && std::fabs(bx - cx) >= 1e-6 && by - 1e-10 > std::min(ay, cy))
      return ((by - ay) / (bx - ax) + (cy - by) / (cx - bx)) * 0.5;
    return 0.0;
  }
}

// ---- Item base -----------------------------------------------------------------------------------------------------

double MEnvelopeComputer::Item::GetDerivativeLeft(double x) const
{
  return (Get(x) - Get(x - 1e-10)) * 1e10;
}

double MEnvelopeComputer::Item::GetDerivativeRight(double x) const
{
  return (Get(x + 1e-10) - Get(x)) * 1e10;
}

// ---- Building --------------------------------------------------------------------------------------------------------

MEnvelopeComputer::MEnvelopeComputer(MEnvelope& envelope)
{
  // A new computer has no build to keep: straight to the rebuild (the unchanged test would compare against no
  // envelope, which g++ then warns reads a null counter).
  Rebuild(envelope, false, false);
}

MEnvelopeComputer& MEnvelopeComputer::operator=(MEnvelopeComputer const& other)
{
  if (this == &other)
    return *this;
  Position = other.Position;
  ItemIndex = other.ItemIndex;
  MinX = other.MinX;
  MaxX = other.MaxX;
  ZeroFrom = other.ZeroFrom;
  // Into the storage this computer has (the list's assignment would resize it to the other's count): a voice's
  // reserved computer takes a shared copy on the audio thread without a heap call.
  Items.Clear(false, false);
  Items.AllocateUp(other.Items.GetCount());
  for (int i = 0; i < other.Items.GetCount(); ++i)
    Items.Add(other.Items[i]);
  CachedChangeCount = -1;
  CachedEnvelope = nullptr;
  return *this;
}

void MEnvelopeComputer::Clear() noexcept
{
  Points.Points.Clear();
  Pending.Clear();
  Items.Clear();
  Marks.Clear();
  CachedEnvelope = nullptr;
  ItemIndex = 0;
}

void MEnvelopeComputer::Reserve(int points)
{
  if (points < 1)
    return;
  Points.Points.AllocateUp(points);
  Pending.AllocateUp(points);
  Items.AllocateUp(2 * points + 1);
  Marks.AllocateUp(points + 1);
}

template<class I, class... Args>
I& MEnvelopeComputer::Append(Args&&... args)
{
  return Emplace<I>(Items.GetCount(), std::forward<Args>(args)...);
}

template<class I, class... Args>
I& MEnvelopeComputer::Emplace(int index, Args&&... args)
{
  static_assert(sizeof(I) <= sizeof(ItemSlot) && alignof(I) <= alignof(ItemSlot));
  static_assert(std::is_trivially_destructible_v<I>);
  index = Items.Insert(index, ItemSlot{});
  return *::new (static_cast<void*>(Items[index].bytes)) I(std::forward<Args>(args)...);
}

void MEnvelopeComputer::SetConstant(double value)
{
  Items.Clear(false, false);
  Pending.Clear(false, false);
  Append<ItemConstant>(Huge, value);
}

bool MEnvelopeComputer::Rebuild(MEnvelope& envelope, char ignoreShadow, char force)
{
  MLockerT<0> locker(envelope.Lock, true, 0);
  // The counter is read before the envelope: an edit made meanwhile without the lock bumps it again, so the next
  // Initialize rebuilds rather than keeping a build of a half-edited curve.
  std::int32_t const count = envelope.ChangeCount.load(std::memory_order_acquire);
  ItemIndex = 0;
  Position = envelope.MinX;
  MinX = envelope.MinX;
  MaxX = envelope.MaxX;
  if (!force && count != 0 && count == CachedChangeCount && &envelope == CachedEnvelope)
    return false;
  // The cache is recorded only after a build succeeds: a failed build leaves a defined constant and rebuilds next.
  // A build of this envelope that stands is the base a partial rebuild keeps from.
  bool const partial = !force && &envelope == CachedEnvelope;
  CachedEnvelope = nullptr;
  CachedChangeCount = -1;
  try
  {
    Build(envelope, ignoreShadow, partial);
  }
  catch (...)
  {
    SetConstant((envelope.MinY + envelope.MaxY) * 0.5);
    ZeroFrom = Huge;
    throw;
  }
  CachedChangeCount = count;
  CachedEnvelope = &envelope;
  return true;
}

namespace
{
  /// Marks per point (and the last item): bit 0 persists from the last build, the others are a partial
  /// rebuild's scratch.
  constexpr unsigned char MarkSmoothed = 0x01;    ///< a smoothing item follows the point's left item
  constexpr unsigned char MarkChanged = 0x02;     ///< a field the build reads differs from the last build
  constexpr unsigned char MarkMoved = 0x04;       ///< its x or y differs
  constexpr unsigned char MarkShaped = 0x40;      ///< a field its segment reads differs (position, kind, curvature)
  constexpr unsigned char MarkWasPending = 0x08;  ///< the item starting at the point was a "Smooth" segment
  constexpr unsigned char MarkItemDirty = 0x10;   ///< the item ending at the point (item k for point k) rebuilds
  constexpr unsigned char MarkSmoothDirty = 0x20; ///< the smoothing at the point is redone

  /// Whether the segment from p to q is built after the others ("Smooth" kinds over a nonzero width).
  bool IsPendingSegment(MEnvelopeItem const& p, MEnvelopeItem const& q) noexcept
  {
    return p.Type >= 0 && p.Type < MEnvelopeItemType::Stairs && !(MEnvelopeItemType::Infos[p.Type].mask & 0x03) &&
           std::fabs(q.x - p.x) > 1e-8;
  }

  /// The fields the segment starting at a point reads.
  bool SameSegment(MEnvelopeItem const& a, MEnvelopeItem const& b) noexcept
  {
    return a.x == b.x && a.y == b.y && a.Type == b.Type && a.c == b.c && a.cx == b.cx &&
           !((a.flags ^ b.flags) & MEnvelopeItem::WholeCounts);
  }

  /// A point with the shadow's values over it, as a build reads it.
  void TakeShadow(MEnvelopeItem& p, MEnvelopeItem const& s) noexcept
  {
    p.x = s.x;
    p.y = s.y;
    p.c = s.c;
    p.SmoothX1 = s.SmoothX1;
    p.SmoothX2 = s.SmoothX2;
  }

  /// The fields the smoothing at a point reads besides its position.
  bool SameSmoothing(MEnvelopeItem const& a, MEnvelopeItem const& b) noexcept
  {
    return a.SmoothX1 == b.SmoothX1 && a.SmoothX2 == b.SmoothX2 && a.SmoothingType == b.SmoothingType &&
           !((a.flags ^ b.flags) & (MEnvelopeItem::SameWidths | MEnvelopeItem::SymmetricWindow));
  }
} // namespace

void MEnvelopeComputer::Build(MEnvelope& envelope, char ignoreShadow, bool partial)
{
  int const n = envelope.GetCount();
  bool const shadow =
    !ignoreShadow && (envelope.EnvelopeFlags & MEnvelope::ShadowActive) && envelope.Shadow.IsHeld();
  if (partial && n >= 2 && Points.GetCount() == n && Marks.GetCount() == n + 1 && BuildChanged(envelope, shadow))
    return;
  Items.Clear(false, false);
  Pending.Clear(false, false);
  Points.Points.Clear(false, false);
  ZeroFrom = Huge;
  RebuiltItems = 1;
  if (n == 0)
  {
    Append<ItemConstant>(Huge, (envelope.MinY + envelope.MaxY) * 0.5);
    return;
  }
  if (n == 1)
  {
    Append<ItemConstant>(Huge, envelope.GetPoint(0).y);
    return;
  }

  // Step 5: the point copies, the shadow's values over the first 32, sorted when out of order.
  for (int i = 0; i < n; ++i)
    Points.Points.Add(envelope.GetPoint(i));
  int const shadowed = std::min(n, 32);
  if (shadow)
    for (int i = 0; i < shadowed; ++i)
      TakeShadow(Points.GetPoint(i), envelope.Shadow[i]);
  BuildItems(n);
}

bool MEnvelopeComputer::BuildChanged(MEnvelope& envelope, bool shadow)
{
  int const n = Points.GetCount();
  int const shadowed = std::min(n, 32);
  // The points as a full build copies them, compared with the last build's and then taken over. An order the full
  // build would sort (its own test) falls back to it (the points are copied again there).
  double largest = 0.0;
  for (int i = 0; i < n; ++i)
  {
    MEnvelopeItem p = envelope.GetPoint(i);
    if (shadow && i < shadowed)
      TakeShadow(p, envelope.Shadow[i]);
    if (i < shadowed)
    {
      if (i > 0 && p.x < largest)
        return false;
      largest = i > 0 ? std::max(largest, p.x) : p.x;
    }
    else if (i == 32 && p.x < Points.GetPoint(31).x)
      return false;
    MEnvelopeItem& old = Points.GetPoint(i);
    unsigned char mark = Marks[i] & MarkSmoothed;
    if (i + 1 < n && IsPendingSegment(old, Points.GetPoint(i + 1)))
      mark |= MarkWasPending;
    if (!SameSegment(p, old))
      mark |= MarkChanged | MarkShaped | ((p.x != old.x || p.y != old.y) ? MarkMoved : 0);
    else if (!SameSmoothing(p, old))
      mark |= MarkChanged;
    Marks[i] = mark;
    old = p;
  }
  Marks[n] = 0;

  // Which items depend on the changed points. Item k (1 ≤ k < n) is the segment from point k − 1 to point k: it
  // reads point k − 1's segment fields and the position of point k; a "Smooth 2" segment also the positions of
  // points k − 2 and k + 1; a "Smooth 1" segment the slopes of items k − 1 (as built) and k + 1 (unless that one is
  // itself built late). Items 0 and n are the constants before the first and after the last point.
  auto moved = [&](int i) { return (Marks[std::clamp(i, 0, n - 1)] & MarkMoved) != 0; };
  auto direct = [&](int k) {
    if (k == 0)
      return moved(0);
    if (k == n)
      return moved(n - 1);
    MEnvelopeItem const& P = Points.GetPoint(k - 1);
    if ((Marks[k - 1] & MarkShaped) || moved(k))
      return true;
    return IsPendingSegment(P, Points.GetPoint(k)) && P.Type == MEnvelopeItemType::Smooth2 &&
           (moved(k - 2) || moved(k + 1));
  };
  for (int k = 0; k <= n; ++k)
    if (direct(k))
      Marks[k] |= MarkItemDirty;
  for (int k = 1; k < n; ++k)
  {
    MEnvelopeItem const& P = Points.GetPoint(k - 1);
    if ((Marks[k] & MarkItemDirty) || !IsPendingSegment(P, Points.GetPoint(k)) || P.Type != MEnvelopeItemType::Smooth1)
      continue;
    // Item k + 1 is still direct here; built late before and now, its slope is not read.
    bool const afterLate = k + 1 < n && (Marks[k] & MarkWasPending) &&
                           IsPendingSegment(Points.GetPoint(k), Points.GetPoint(k + 1));
    if ((Marks[k - 1] & MarkItemDirty) || ((Marks[k + 1] & MarkItemDirty) && !afterLate))
      Marks[k] |= MarkItemDirty;
  }
  // The smoothing at point k reads its items k and k + 1 and the point (its neighbours' positions reach it through
  // those items).
  for (int k = 0; k < n; ++k)
    if ((Marks[k] & (MarkItemDirty | MarkChanged)) || (Marks[k + 1] & MarkItemDirty))
      Marks[k] |= MarkSmoothDirty;

  // The window [w0, w1) of items rebuilt with the smoothing at its points (the last one's right item may be the
  // first kept one); the items and smoothing outside it stay.
  int w0 = n + 1, w1 = 0;
  for (int k = 0; k <= n; ++k)
  {
    if (Marks[k] & MarkItemDirty)
    {
      w0 = std::min(w0, k);
      w1 = std::max(w1, k + 1);
    }
    if (k < n && (Marks[k] & MarkSmoothDirty))
    {
      w0 = std::min(w0, k);
      w1 = std::max(w1, k + 1);
    }
  }
  w1 = std::min(w1, n + 1);
  if (w1 == 0) // same points: the items stand
  {
    for (int k = 0; k <= n; ++k)
      Marks[k] &= MarkSmoothed;
    RebuiltItems = 0;
    return true;
  }
  int f0 = w0, f1 = 0, smoothed = 0;
  for (int k = 0; k < n; ++k)
  {
    if (k == w0)
      f0 = k + smoothed;
    if (k == w1)
      f1 = k + smoothed;
    smoothed += Marks[k] & MarkSmoothed;
  }
  if (w0 == n)
    f0 = n + smoothed;
  if (w1 >= n)
    f1 = w1 == n ? n + smoothed : Items.GetCount();

  // Gather the window's items as they stood before smoothing (their own ends), then drop its smoothing items.
  int index = f0;
  int from = f0;
  for (int k = w0; k < w1; ++k, ++index)
  {
    if (!(Marks[k] & MarkItemDirty))
    {
      if (from != index)
        Items[index] = Items[from];
      GetItem(index).end = k < n ? Points.GetPoint(k).x : Huge;
    }
    from += 1 + (k < n ? (Marks[k] & MarkSmoothed) : 0);
  }
  int const kept = f0 + (Items.GetCount() - f1);
  // A window of up to Buffered points keeps its old slots while it builds (the first kept item copied beside it, as
  // the "Smooth" segments and the smoothing read it there), makes its smoothing items aside and moves the kept tail
  // once; a wider one closes the gap now and inserts each smoothing item.
  constexpr int Buffered = 16;
  int const top = std::min(w1, n); // the points whose smoothing is redone: w0 … top − 1
  bool const buffered = top - w0 <= Buffered;
  if (!buffered)
    Items.DeleteRange(index, f1 - 1, true);
  else if (w1 <= n && f1 > index)
    Items[index] = Items[f1];

  // Step 6 over the window, then step 8 for its "Smooth" segments.
  Pending.Clear(false, false);
  for (int k = w0; k < w1; ++k)
  {
    if (!(Marks[k] & MarkItemDirty))
      continue;
    int const slot = f0 + (k - w0);
    Items[slot] = ItemSlot{};
    if (k == 0)
      ::new (static_cast<void*>(Items[slot].bytes)) ItemConstant(Points.GetPoint(0).x, Points.GetPoint(0).y);
    else if (k == n)
      ::new (static_cast<void*>(Items[slot].bytes)) ItemConstant(Huge, Points.GetPoint(n - 1).y);
    else
      BuildSegment(k, n, slot);
  }
  for (int r = 0; r < Pending.GetCount(); ++r)
    ResolvePending(Pending[r]);

  // Step 9 over the window's points, from the last back.
  if (!buffered)
    for (int k = top - 1; k >= w0; --k)
    {
      Marks[k] &= static_cast<unsigned char>(~MarkSmoothed);
      double R, yR;
      if (!IsDuplicate(k, n) && SmoothAt(k, f0 + (k - w0), R, yR, nullptr))
        Marks[k] |= MarkSmoothed;
    }
  else
  {
    ItemSlot made[Buffered];
    int count = 0;
    for (int k = top - 1; k >= w0; --k)
    {
      Marks[k] &= static_cast<unsigned char>(~MarkSmoothed);
      made[k - w0] = ItemSlot{};
      double R, yR;
      if (!IsDuplicate(k, n) && SmoothAt(k, f0 + (k - w0), R, yR, &made[k - w0]))
      {
        Marks[k] |= MarkSmoothed;
        ++count;
      }
    }
    // The window from its old f1 − f0 slots to its w1 − w0 items and their smoothing, the tail moved once.
    int const size = (w1 - w0) + count, old = f1 - f0;
    if (size < old)
      Items.DeleteRange(f0 + size, f0 + old - 1, true);
    else if (size > old)
    {
      int const tail = Items.GetCount() - (f0 + old);
      Items.AllocateUp(Items.GetCount() + (size - old));
      for (int i = old; i < size; ++i)
        Items.Add(ItemSlot{});
      ItemSlot* const data = Items.GetData();
      std::memmove(static_cast<void*>(data + f0 + size), static_cast<void const*>(data + f0 + old),
                   sizeof(ItemSlot) * std::size_t(tail));
    }
    // Spread from the back: each item moves up past the smoothing items made before it.
    int at = f0 + size;
    for (int k = w1 - 1; k >= w0; --k)
    {
      if (k < top && (Marks[k] & MarkSmoothed))
        Items[--at] = made[k - w0];
      --at;
      if (at != f0 + (k - w0))
        Items[at] = Items[f0 + (k - w0)];
    }
  }

  // ZeroFrom as step 9 finds it, over the kept and the new smoothing items.
  ZeroFrom = Huge;
  smoothed = 0;
  for (int k = 0; k < n; ++k)
    smoothed += Marks[k] & MarkSmoothed;
  for (int k = n - 1; k >= 0; --k)
  {
    bool const has = (Marks[k] & MarkSmoothed) != 0;
    smoothed -= has ? 1 : 0;
    if (IsDuplicate(k, n))
      continue;
    MEnvelopeItem const& p = Points.GetPoint(k);
    if (std::fabs(p.y) >= 1e-10)
      break;
    ZeroFrom = p.x;
    if (!has)
      continue;
    Item const& smoothing = GetItem(k + smoothed + 1);
    double const R = smoothing.end;
    if (std::fabs(GetItem(k + smoothed + 2).Get(R)) >= 1e-10)
      break;
    ZeroFrom = R;
  }
  for (int k = 0; k <= n; ++k)
    Marks[k] &= MarkSmoothed;
  RebuiltItems = Items.GetCount() - kept;
  return true;
}

void MEnvelopeComputer::BuildFromPoints(double minX, double maxX, double minY, double maxY)
{
  Items.Clear(false, false);
  Pending.Clear(false, false);
  ZeroFrom = Huge;
  ItemIndex = 0;
  Position = minX;
  MinX = minX;
  MaxX = maxX;
  CachedEnvelope = nullptr;
  CachedChangeCount = -1;
  int const n = Points.GetCount();
  RebuiltItems = 1;
  try
  {
    if (n == 0)
      Append<ItemConstant>(Huge, (minY + maxY) * 0.5);
    else if (n == 1)
      Append<ItemConstant>(Huge, Points.GetPoint(0).y);
    else
      BuildItems(n);
  }
  catch (...)
  {
    SetConstant((minY + maxY) * 0.5);
    ZeroFrom = Huge;
    throw;
  }
}

bool MEnvelopeComputer::IsDuplicate(int k, int n) const noexcept
{
  MEnvelopeItem const& p = Points.GetPoint(k);
  return (k + 1 < n && std::fabs(Points.GetPoint(k + 1).x - p.x) <= 1e-8) ||
         (k > 0 && std::fabs(p.x - Points.GetPoint(k - 1).x) <= 1e-8);
}

namespace
{
  /// A curve item of type I over a curve C made from the segment's two points and its curvature.
  template<class C, class I>
  void PlaceCurve(void* at, MVector2DT<double> const& p1, MVector2DT<double> const& p2, double curvature, double end)
  {
    C curve;
    curve.Initialize(p1, p2, curvature);
    ::new (at) I(end, curve);
  }
} // namespace

void MEnvelopeComputer::BuildSegment(int k, int n, int slot)
{
  MEnvelopeItem const& P = Points.GetPoint(k - 1);
  MEnvelopeItem const& Q = Points.GetPoint(k);
  void* const at = static_cast<void*>(Items[slot].bytes);
  double const dx = Q.x - P.x;
  if (P.Type < 0 || P.Type >= MEnvelopeItemType::Count)
    throw MException(MStringT<60>(), "Invalid control point type.", 0);
  if (std::fabs(dx) <= 1e-8)
  {
    ::new (at) ItemConstant(Q.x, P.y);
    return;
  }
  int const type = P.Type;
  if (type >= MEnvelopeItemType::Stairs)
  {
    double m = 64.0 * P.c * P.c;
    m = (P.flags & MEnvelopeItem::WholeCounts) ? std::max(std::floor(m + 0.5), 1.0) : std::max(m, 0.5);
    MEnvelopeComputerItemData d{Q.x, P.x, 0.0, 0.0, 0.0, 0.0};
    bool const fromP = P.c + 1e-10 >= 0.0;
    double const base = fromP ? P.y : Q.y;
    double const amplitude = (fromP ? Q.y : P.y) - base;
    switch (type)
    {
    case MEnvelopeItemType::Stairs:
      if (m <= 1.0)
      {
        ::new (at) ItemConstant(Q.x, P.y);
        return;
      }
      d.first = P.y;
      d.second = dx / m;
      d.third = 1.0 / d.second;
      d.fourth = (Q.y - P.y) / m;
      ::new (at) ItemSegment<Kind::Stairs>(d);
      break;
    case MEnvelopeItemType::Pulses:
      d.first = P.c <= 1e-10 ? P.y : Q.y;
      d.second = P.c <= 1e-10 ? Q.y : P.y;
      d.third = dx / (2.0 * m);
      d.fourth = 1.0 / d.third;
      ::new (at) ItemSegment<Kind::Pulses>(d);
      break;
    case MEnvelopeItemType::Saw:
      d.first = base;
      d.second = amplitude;
      d.third = m / dx;
      ::new (at) ItemSegment<Kind::Saw>(d);
      break;
    case MEnvelopeItemType::Triangles:
      d.first = base;
      d.second = amplitude;
      d.fourth = (m - 0.5) / dx;
      ::new (at) ItemSegment<Kind::Triangles>(d);
      break;
    default:
      d.first = base + amplitude * 0.5;
      d.second = amplitude * 0.5;
      d.fourth = (2.0 * Pi * m - Pi) / dx;
      ::new (at) ItemSegment<Kind::Sines>(d);
      break;
    }
    return;
  }
  int const mask = MEnvelopeItemType::Infos[type].mask;
  if (!(mask & 0x03))
  {
    MEnvelopeItem const& P0 = Points.GetPoint(k < 2 ? 0 : k - 2);
    MEnvelopeItem const& P3 = Points.GetPoint(k + 1 < n ? k + 1 : n - 1);
    Pending.Add(MEnvelopeComputerItemToInitialize{slot, type, P0.x, P0.y, P.x, P.y, Q.x, Q.y, P3.x, P3.y});
    ::new (at) ItemPlaceholder();
    return;
  }
  if (std::fabs(P.y - Q.y) < 1e-10)
  {
    ::new (at) ItemConstant(Q.x, P.y);
    return;
  }
  MVector2DT<double> const p1(P.x, P.y), p2(Q.x, Q.y);
  if (((mask & 0x01) && std::fabs(P.cx) >= 1e-10) || ((mask & 0x02) && std::fabs(P.c) >= 1e-10))
  {
    switch (type)
    {
    case MEnvelopeItemType::Mode1:
      PlaceCurve<MInterpolation::Quadratic, ItemQuadratic>(at, p1, p2, P.c, Q.x);
      break;
    case MEnvelopeItemType::Mode2:
      PlaceCurve<MInterpolation::FourthOrder, ItemFourthOrder>(at, p1, p2, P.c, Q.x);
      break;
    case MEnvelopeItemType::Mode3:
      PlaceCurve<MInterpolation::Exponential, ItemExponencial>(at, p1, p2, P.c, Q.x);
      break;
    case MEnvelopeItemType::Free1:
    {
      MInterpolation::BezierQuadratic b;
      b.InitializeFree(p1, p2, P.cx, P.c);
      ::new (at) ItemBezier(Q.x, b);
      break;
    }
    case MEnvelopeItemType::Double1:
      PlaceCurve<MInterpolation::DoubleFourthOrder, ItemDoubleFourthOrder>(at, p1, p2, P.c, Q.x);
      break;
    default:
      PlaceCurve<MInterpolation::DoubleExponential, ItemDoubleExponential>(at, p1, p2, P.c, Q.x);
      break;
    }
    return;
  }
  double const s = (Q.y - P.y) / dx;
  ::new (at) ItemSegment<Kind::Linear>(MEnvelopeComputerItemData{Q.x, P.y - s * P.x, s, 0.0, 0.0, 0.0});
}

void MEnvelopeComputer::ResolvePending(MEnvelopeComputerItemToInitialize const& rec)
{
  double d1, d2;
  if (rec.kind == MEnvelopeItemType::Smooth1)
  {
    d1 = GetItem(rec.index - 1).GetDerivativeLeft(rec.p1x);
    // A later "Smooth" segment counts as flat: the full build meets it still a placeholder; a partial rebuild may
    // meet it kept from the last build, where it is the only cubic among the unsmoothed items.
    Item const& after = GetItem(rec.index + 1);
    d2 = after.kind == Kind::Placeholder || after.kind == Kind::Cubic ? 0.0 : after.GetDerivativeRight(rec.p2x);
  }
  else if (rec.kind == MEnvelopeItemType::Smooth2)
  {
    d1 = SmoothTangent(rec.p0x, rec.p0y, rec.p1x, rec.p1y, rec.p2x, rec.p2y);
    d2 = SmoothTangent(rec.p1x, rec.p1y, rec.p2x, rec.p2y, rec.p3x, rec.p3y);
  }
  else
    throw MException(MStringT<60>(), "Invalid control point type.", 0);
  ::new (static_cast<void*>(Items[rec.index].bytes))
      ItemCubic(rec.p2x, Hermite(rec.p1x, rec.p1y, d1, rec.p2x, rec.p2y, d2));
}

bool MEnvelopeComputer::SmoothAt(int k, int left, double& R, double& yR, ItemSlot* into)
{
  MEnvelopeItem const& p = Points.GetPoint(k);
  if (std::fabs(p.SmoothX1) < 1e-5 && std::fabs(p.SmoothX2) < 1e-5)
    return false;
  double L;
  Points.GetSmoothWidthPosition(k, L, R);
  Item& leftItem = GetItem(left);
  Item const& right = GetItem(left + 1);
  double const yL = leftItem.Get(L);
  yR = right.Get(R);
  if (std::fabs(yL - yR) < 1e-10 && std::fabs(yL - p.y) < 1e-10)
    return false;
  double const dL = leftItem.GetDerivativeLeft(L);
  double const dR = right.GetDerivativeRight(R);
  bool bezier = false;
  double u = 0.0;
  if (p.SmoothingType == MEnvelopeSmoothingType::Mode1 && std::fabs(dL - dR) >= 1e-10)
  {
    u = (yL - yR + (R - L) * dR) / (dR - dL);
    bezier = u >= 1e-10 && u <= (R - 1e-10) - L;
  }
  leftItem.end = L;
  if (bezier)
  {
    MInterpolation::BezierQuadratic b;
    b.Initialize(MVector2DT<double>(L, yL), MVector2DT<double>(L + u, yL + dL * u), MVector2DT<double>(R, yR));
    if (into)
      ::new (static_cast<void*>(into->bytes)) ItemBezier(R, b);
    else
      Emplace<ItemBezier>(left + 1, R, b);
  }
  else if (into)
    ::new (static_cast<void*>(into->bytes)) ItemCubic(R, Hermite(L, yL, dL, R, yR, dR));
  else
    Emplace<ItemCubic>(left + 1, R, Hermite(L, yL, dL, R, yR, dR));
  return true;
}

void MEnvelopeComputer::BuildItems(int n)
{
  int const shadowed = std::min(n, 32);
  bool unordered = false;
  double largest = Points.GetPoint(0).x;
  for (int i = 1; i < shadowed; ++i)
  {
    double x = Points.GetPoint(i).x;
    if (x < largest)
      unordered = true;
    largest = std::max(largest, x);
  }
  if (n > 32 && Points.GetPoint(32).x < Points.GetPoint(31).x)
    unordered = true;
  if (unordered)
    MEnvelopeSortPoints(Points.Points, &MEnvelope::ComparePoints);

  // Step 6: one item per segment.
  Append<ItemConstant>(Points.GetPoint(0).x, Points.GetPoint(0).y);
  for (int k = 1; k < n; ++k)
    BuildSegment(k, n, Items.Insert(Items.GetCount(), ItemSlot{}));
  // Step 7.
  Append<ItemConstant>(Huge, Points.GetPoint(n - 1).y);

  // Step 8: the "Smooth" segments, now that their neighbours exist.
  for (int r = 0; r < Pending.GetCount(); ++r)
    ResolvePending(Pending[r]);

  // Step 9: smoothing around the points and ZeroFrom, from the last point back.
  Marks.Clear(false, false);
  Marks.AddMultiple(n + 1, 0);
  bool tail = true;
  for (int k = n - 1; k >= 0; --k)
  {
    if (IsDuplicate(k, n))
      continue;
    MEnvelopeItem const& p = Points.GetPoint(k);
    if (tail && std::fabs(p.y) < 1e-10)
      ZeroFrom = p.x;
    else
      tail = false;
    double R, yR;
    if (!SmoothAt(k, k, R, yR, nullptr))
      continue;
    Marks[k] = MarkSmoothed;
    if (tail && std::fabs(yR) < 1e-10)
      ZeroFrom = R;
    else
      tail = false;
  }
  RebuiltItems = Items.GetCount();
}

// ---- Evaluation ------------------------------------------------------------------------------------------------------

template<class T>
void MEnvelopeComputer::GetIncreasing(T* out, double start, double step, int count) noexcept
{
  int const n = Items.GetCount();
  if (n == 0)
  {
    Fill(out, T(0), count);
    return;
  }
  int i = 0;
  while (i + 1 < n && !(GetItem(i).end > start))
    ++i;
  while (count > 0)
  {
    Item const& item = GetItem(i);
    int g = count;
    if (i + 1 < n)
    {
      double q = std::ceil((item.end - start) / step);
      g = q > 0.0 ? (q < double(count) ? int(q) : count) : 0;
    }
    if (g > 0)
    {
      item.GetIncreasing(out, start, step, g);
      out += g;
      start += double(g) * step;
      count -= g;
    }
    if (i + 1 < n)
      ++i;
  }
  Position = start;
}

template<class T>
void MEnvelopeComputer::GetByIndices(T* out, T const* x, int count) noexcept
{
  int const n = Items.GetCount();
  if (n == 0)
  {
    Fill(out, T(0), count);
    return;
  }
  int i = 0;
  int j = 0;
  while (j < count)
  {
    double v = double(x[j]);
    while (i > 0 && v < GetItem(i - 1).end)
      --i;
    while (i + 1 < n && v >= GetItem(i).end)
      ++i;
    double const lower = i > 0 ? GetItem(i - 1).end : -Huge;
    double const upper = i + 1 < n ? GetItem(i).end : Huge * 10.0;
    int run = j + 1;
    while (run < count)
    {
      double w = double(x[run]);
      if (!((i == 0 || w >= lower) && w < upper))
        break;
      ++run;
    }
    GetItem(i).GetByIndices(out + j, x + j, run - j);
    j = run;
  }
}

template void MEnvelopeComputer::GetIncreasing<float>(float*, double, double, int) noexcept;
template void MEnvelopeComputer::GetIncreasing<double>(double*, double, double, int) noexcept;
template void MEnvelopeComputer::GetByIndices<float>(float*, float const*, int) noexcept;
template void MEnvelopeComputer::GetByIndices<double>(double*, double const*, int) noexcept;

MEnvelopeComputer::IdentitySpan MEnvelopeComputer::GetIdentitySpan() const noexcept
{
  int const n = GetItemCount();
  for (int i = 0; i < n; ++i)
  {
    Item const& item = GetItem(i);
    if (item.kind != ItemKind::Linear)
      continue;
    auto const* line = static_cast<MEnvelopeComputerItemData const*>(item.GetRecord());
    if (!line || line->first != 1.0 || line->start != 0.0)
      continue;
    IdentitySpan span;
    span.from = i > 0 ? GetItem(i - 1).end : -1.7e308;
    // Positions below the end only: the largest double under it, unless the next item keeps y = x at the end.
    span.to =
      i + 1 < n && GetItem(i + 1).Get(item.end) == item.end ? item.end : std::nextafter(item.end, -1.7e308);
    return span;
  }
  return {};
}
