#pragma once

// MPluginParameterAccess (MAudioPlugin::MParameterAccess): one target of a controller (a multi-parameter item, a
// modulator target, a parameter-lock entry). It names a parameter of the plug-in's registry by its stored ID, finds
// it again by asking the registry (which also understands older ID forms), and carries the mapping the controllers
// apply: start, end and width of the range, the range mode, inversion, a shape curve and an expression in "x" that
// may read the set's other targets ("p1", "p2", …) and the plug-in's multi-parameters ("mp1", …).
//
// Threads: the expression object is guarded by a plain spin lock that the audio thread takes around each evaluation.
// A new expression is parsed on the calling thread before the lock is taken; only the pointer swap happens under it,
// and the old object is deleted after the lock is released. Everything else is the owning set's business (its lock
// guards the list and the loading of its targets).

#include "audio/envelopes/MEnvelope.h"
#include "audio/envelopes/MEnvelopeComputer.h"
#include "audio/expressions/MExpression.h"
#include "kernel/containers/MList.h"
#include "kernel/threads/MLock.h"
#include "kernel/threads/MRelaxed.h"
#include "parameters/MParameterTextProxy.h"
#include "platform/threads/MPlatformThreads.h"

#include <atomic>
#include <memory>

class MAudioPlugin;
class MXmlStore;

/// The multi-parameters that read a multi-parameter: indexes kept once each, under a spin lock of their own. A
/// removal moves the last entry into the freed place (order is not kept) and shrinks the capacity to the next power
/// of two. Storage is made and freed outside the spin lock, so a reader never waits for the heap; readers copy the
/// entries out under the lock and use the copy after it, so nothing waits while holding it.
class MDependentList
{
public:
  /// The entries a reader copies at once (on its stack); longer lists are read in slices of this many.
  static constexpr int SliceSize = 256;

  MDependentList() = default;
  ~MDependentList() = default;
  MDependentList(MDependentList const&) = delete;
  MDependentList& operator=(MDependentList const&) = delete;

  /// Appends `index` unless present; false when it was. [main thread; allocates, outside the lock]
  bool Add(int index);
  /// Removes the first entry equal to `index`; nothing when absent. [main thread]
  void Remove(int index);
  /// Empties the list. [main thread]
  void Clear();
  int GetCount() const noexcept { return MRelaxedLoad(m_count); }
  int GetCapacity() const noexcept { return MRelaxedLoad(m_capacity); }
  /// Entry `i` (0 for an index outside the list), read under the lock. [any thread]
  int operator[](int i) const noexcept;
  /// Copies at most `capacity` entries from entry `from` on into `out` under the lock; returns how many.
  /// [any thread; no allocation]
  int CopyOut(int from, int* out, int capacity) const noexcept;
  /// Calls `f(index)` for every entry in order, on a copy taken under the lock (slices of SliceSize), with the lock
  /// released: `f` may take other locks and change this list. [any thread; no allocation]
  template<class F>
  void ForEach(F&& f) const
  {
    // Most lists are empty: a reader that finds no entry takes no lock (an entry added meanwhile is as if added
    // just after the call), and inline, no call with its stack slice either.
    if (GetCount() == 0)
      return;
    ForEachEntry(f);
  }

private:
  template<class F>
  [[gnu::noinline]] void ForEachEntry(F& f) const
  {
    int slice[SliceSize];
    for (int from = 0;; from += SliceSize)
    {
      int const n = CopyOut(from, slice, SliceSize);
      for (int i = 0; i < n; ++i)
        f(slice[i]);
      if (n < SliceSize)
        return;
    }
  }

  /// Moves the entries into a block of `capacity` made by the caller outside the lock (null for 0), when the list
  /// still fits and does not have that capacity; returns the block that is no longer used, for the caller to free
  /// after the lock.
  std::unique_ptr<int[]> Resize(std::unique_ptr<int[]> block, int capacity) noexcept;

  mutable MPlatform::SpinWord m_spin{0};
  std::unique_ptr<int[]> m_items;
  int m_count = 0;
  int m_capacity = 0;
};

/// Where an expression reads its references: the set's targets (by 0-based number) and the plug-in's
/// multi-parameters. Numbers outside either list read 0.
class MExpressionSources
{
public:
  /// The edited ratio of the parameter of the set's target `number`; 0 when out of range or unresolved.
  virtual double GetTargetValue(int number) const noexcept = 0;
  /// The current value of the plug-in's multi-parameter `number`; 0 when out of range.
  virtual double GetMultiParameterValue(int number) const noexcept = 0;

protected:
  ~MExpressionSources() = default;
};

class MPluginParameterAccess
{
public:
  /// The parsed form of a target's expression: the variables ("x" first, then one per reference) bound by address
  /// to the fields below, the reference records and the evaluation tree.
  class MParameterExpression
  {
  public:
    /// A reference found in the text: "p" (Kind 0) or "mp" (Kind 1) and the number that follows, minus one (−1 when
    /// none follows; a '-' makes it negative). Value is filled before each evaluation.
    struct Reference
    {
      std::int32_t Start;
      std::int32_t Length;
      std::int32_t Number;
      std::int32_t Kind;
      double Value;
    };
    static constexpr std::int32_t TargetReference = 0;
    static constexpr std::int32_t MultiParameterReference = 1;

    /// Empty fields, then Parse(text). [main thread; allocates]
    explicit MParameterExpression(MStringT<60> const& text);
    MParameterExpression(MParameterExpression const&) = delete;
    MParameterExpression& operator=(MParameterExpression const&) = delete;

    /// Parses `text` (trimmed and lower-cased; "x" is the identity); an expression that does not parse, or nests
    /// deeper than the parser allows, leaves the identity. The text is kept exactly as given in every case.
    /// [main thread; allocates]
    void Parse(MStringT<60> const& text);
    /// The identity: no tree, no variables, no references.
    void ResetToDefault() noexcept;
    /// Fills the references from `sources`, evaluates at `x` and limits the result to 0..1 (a result that is not a
    /// number counts as 0). The identity gives `x` limited. [audio thread, under the target's expression lock; no
    /// allocation]
    double Evaluate(double x, MExpressionSources const& sources) noexcept;

    bool IsIdentity() const noexcept { return Identity; }
    MStringT<60> const& GetText() const noexcept { return Text; }
    int GetReferenceCount() const noexcept { return References.GetCount(); }
    Reference const& GetReference(int i) const noexcept { return References[i]; }

    MExpressionT<double>::Parameters Variables;
    MListT<Reference, MItemType::Value, 0, 0> References;
    double X = 0.0;
    MStringT<60> Text;
    std::unique_ptr<MExpression::Item> Tree;
    bool Identity = true;
  };

  /// Construction values: index 0, empty names, Value 0, MaxValue 1, Range 1, mode 4, enabled, a straight shape
  /// (not made yet), expression "x" (no object yet). [main thread; allocates]
  explicit MPluginParameterAccess(MAudioPlugin* plugin);
  virtual ~MPluginParameterAccess();
  MPluginParameterAccess(MPluginParameterAccess const&) = delete;
  MPluginParameterAccess& operator=(MPluginParameterAccess const&) = delete;

  /// Re-resolves ParameterName in the registry; an empty name disables the target with index 0 and returns false.
  /// With UpdateParameterAssociationUpdatesID a translated older ID replaces ParameterName. [main thread]
  bool UpdateParameterAssociation();
  /// Saves or loads the target on the store's current item; `context` is not read. [main thread; allocates]
  void Store(MXmlStore& store, void* context);
  /// Brings the expression object in line with ParameterExpression (`text` is not read): parses a new object
  /// outside the lock when the text changed and swaps it in under the lock (held by the caller with
  /// `alreadyLocked`). [main thread; allocates]
  void ParseParameterExpression(MStringT<60> const& text, char alreadyLocked);
  /// Adds or removes the multi-parameter index `dependent` in the dependent lists of the multi-parameters this
  /// target's expression reads and of the one it targets. [main thread]
  void ManageDependency(int dependent, char add);
  /// The expression step of the controllers: with the expression enabled and not the identity, its value at `u`
  /// (NaN as 0) limited to 0..1; otherwise `u` limited. Takes the expression lock. [audio thread; no allocation]
  double ApplyExpression(double u, MExpressionSources const& sources) noexcept;
  /// The resolved parameter, or null (index outside the registry or no plug-in). [any thread once the registry is
  /// built]
  MParameter* GetTargetParameter() const noexcept;
  /// The expression object (null before the first ParseParameterExpression). Read it under the expression lock.
  MParameterExpression* GetExpression() const noexcept { return m_expression.get(); }
  MPlatform::SpinWord& GetExpressionLock() noexcept { return m_expressionLock; }

  /// The shape curve and its computer, made on first use: a straight line (0 at 0, 1 at 1) until edited or loaded.
  /// Most targets are never shaped, and the pair is some 4.5 kB. [main thread; allocates the first time]
  MEnvelope& GetShape() { return MadeShape().Shape; }
  MEnvelopeComputer& GetShapeComputer() { return MadeShape().Computer; }
  /// Whether the pair was made. [any thread]
  bool HasShapeStorage() const noexcept { return m_shape.load(std::memory_order_acquire) != nullptr; }
  /// `x` through the shape's computer; `x` itself before the pair is made (the straight line's value on 0..1).
  /// Moves the computer's cursor: one thread at a time, as the computer's own evaluation. [audio thread; no
  /// allocation, no lock]
  double ApplyShape(double x) noexcept
  {
    ShapeStorage* shape = m_shape.load(std::memory_order_acquire);
    return shape ? shape->Computer.GetTwoWay(x) : x;
  }

  /// Library-wide: resolving rewrites an older ID form in ParameterName. Starts set.
  static constinit std::atomic<bool> UpdateParameterAssociationUpdatesID;

  // What the per-target loops of the audio thread read first sits together at the front, in one cache line: the
  // plug-in and index of the look-up, the range mode and the switches.
  MAudioPlugin* Plugin;
  /// The registry index last resolved; negative when the registry did not find the ID.
  int TargetIndex = 0;
  int FullRange = 4;
  bool Invert = false;
  bool UseFirstRange = false;
  bool ParameterEnabled = true;
  bool ShapeEnabled = false;
  bool ParameterExpressionEnabled = false;
  bool ParameterExpressionPostProcess = false;

  /// The edited numbers of Value, MaxValue and Range (what their GetEditedValue gives): the three values are bound
  /// to these fields at construction and never rebound, so the mapping reads them here, beside the switches, and
  /// not through three parameter objects. [any thread; lock-free]
  double GetValueNumber() const noexcept { return MRelaxedLoad(m_valueNumber); }
  double GetMaxValueNumber() const noexcept { return MRelaxedLoad(m_maxValueNumber); }
  double GetRangeNumber() const noexcept { return MRelaxedLoad(m_rangeNumber); }

private:
  double m_valueNumber = 0.0;
  double m_maxValueNumber = 0.0;
  double m_rangeNumber = 0.0;

public:
  MStringT<60> ParameterName;
  MStringT<60> Name;
  MParameterTextProxy_FromAudioPlugin Value;
  MParameterTextProxy_FromAudioPlugin MaxValue;
  MParameterDoubleT<MValuePercents, double> Range;
  /// Captured and restored by modulator targets; −1 for none.
  double ValueBackup = -1.0;
  MStringT<60> ParameterExpression;

private:
  struct ShapeStorage
  {
    ShapeStorage();
    MEnvelope Shape;
    MEnvelopeComputer Computer;
  };
  ShapeStorage& MadeShape();

  std::unique_ptr<MParameterExpression> m_expression;
  MPlatform::SpinWord m_expressionLock{0};
  // Published complete (release) and kept until destruction, so the audio thread's acquire load sees either none
  // or a whole pair that stays valid.
  std::atomic<ShapeStorage*> m_shape{nullptr};
};
