/*
 * Links a target to a plug-in parameter by name, loads and saves its settings, and runs its
 * optional expression on the values passing through. Expressions are compiled on the main thread
 * and swapped in under a spin lock that evaluation also holds, so the audio thread sees either the
 * old or the new one whole. An expression can refer to other targets and multi-parameters; the
 * multi-parameters it uses keep lists of their dependents, which must be updated around each
 * change of expression or target. Those lists do their own locking and resize outside it.
 */
#include "plugin/control/MParameterAccess.h"

#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "parameters/MParameterStorage.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/control/MMultiParameter.h"
#include "plugin/control/MParameterAccessTarget.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

// While set, resolving a target also lets the registry rewrite the stored parameter name. Relaxed
// access suffices, as no other data depends on the flag's order.
constinit std::atomic<bool> MPluginParameterAccess::UpdateParameterAssociationUpdatesID{true};

namespace
{
  /// Holds a spin word for a scope (waiting).
  class SpinHold
  {
  public:
    explicit SpinHold(MPlatform::SpinWord& word) noexcept : m_word(word) { MPlatform::SpinLock(m_word); }
    ~SpinHold() { MPlatform::SpinUnlock(m_word); }
    SpinHold(SpinHold const&) = delete;
    SpinHold& operator=(SpinHold const&) = delete;

  private:
    MPlatform::SpinWord& m_word;
  };

  // NaN becomes 0 explicitly, since std::clamp would return it unchanged.
  double Limit01(double value) noexcept
  {
    if (std::isnan(value))
      return 0.0;
    return std::clamp(value, 0.0, 1.0);
  }

  bool SameText(MStringT<60> const& a, MStringT<60> const& b) noexcept
  {
    return a.GetLength() == b.GetLength() && MStringT<60>::CompareStringsCS(a, 0, b, 0, INT_MAX) == 0;
  }
}

// ---- MDependentList ---------------------------------------------------------------------------------------------

namespace
{
  /// The capacity a list of `count` entries keeps: the next power of two (none for an empty list).
  int DependentCapacity(int count) noexcept { return count <= 0 ? 0 : int(std::bit_ceil(unsigned(count))); }
}

// Swaps in a block the caller has already allocated and returns the one no longer needed, so that
// memory is allocated and freed outside the spin lock.
std::unique_ptr<int[]> MDependentList::Resize(std::unique_ptr<int[]> block, int capacity) noexcept
{
  SpinHold hold(m_spin);
  // The list may have changed since the caller chose the capacity. A block that is too small, or
  // no longer needed, is handed back unused.
  if (m_count > capacity || m_capacity == capacity)
    return block;
  if (m_count > 0)
    std::copy(m_items.get(), m_items.get() + m_count, block.get());
  std::swap(m_items, block);
  MRelaxedStore(m_capacity, capacity);
  return block;
}

// Appends an index unless it is already there; false means a duplicate. The loop starts over after
// growing, because another thread may have added the same index or taken the free place meanwhile.
bool MDependentList::Add(int index)
{
  for (;;)
  {
    int wanted;
    {
      SpinHold hold(m_spin);
      for (int i = 0; i < m_count; ++i)
        if (m_items[i] == index)
          return false;
      if (m_count < m_capacity)
      {
        m_items[m_count] = index;
        MRelaxedStore(m_count, m_count + 1);
        return true;
      }
      // A full list of 4 asks for room for 5, which rounds up to 8.
      wanted = DependentCapacity(m_count + 1);
    }
    // The larger block is made, and the old one freed, outside the lock; then the entry is appended.
    Resize(std::make_unique<int[]>(std::size_t(wanted)), wanted);
  }
}

void MDependentList::Remove(int index)
{
  int wanted = 0;
  {
    SpinHold hold(m_spin);
    int i = 0;
    while (i < m_count && m_items[i] != index)
      ++i;
    if (i == m_count)
      return;
    // The last entry fills the gap, so the order of the list is not kept.
    m_items[i] = m_items[m_count - 1];
    MRelaxedStore(m_count, m_count - 1);
    // Shrinks when the count drops to a power of two: going from 5 entries to 4 cuts the capacity
    // from 8 to 4, while going from 8 to 7 leaves it at 8.
    wanted = DependentCapacity(m_count);
    if (wanted == m_capacity)
      return;
  }
  Resize(wanted > 0 ? std::make_unique<int[]>(std::size_t(wanted)) : nullptr, wanted);
}

void MDependentList::Clear()
{
  // Declared outside the locked scope, so the old block is freed after the lock is released.
  std::unique_ptr<int[]> old;
  {
    SpinHold hold(m_spin);
    std::swap(old, m_items);
    MRelaxedStore(m_count, 0);
    MRelaxedStore(m_capacity, 0);
  }
}

int MDependentList::operator[](int i) const noexcept
{
  SpinHold hold(m_spin);
  return i >= 0 && i < m_count ? m_items[i] : 0;
}

// Copies up to capacity entries starting at from and returns how many, so a reader can fetch the
// list in pieces with one lock per piece. A start outside the list gives 0.
int MDependentList::CopyOut(int from, int* out, int capacity) const noexcept
{
  SpinHold hold(m_spin);
  int const n = from < 0 || from >= m_count ? 0 : std::min(capacity, m_count - from);
  if (n > 0)
    std::copy(m_items.get() + from, m_items.get() + from + n, out);
  return n;
}

// ---- MParameterExpression ---------------------------------------------------------------------------------------

MPluginParameterAccess::MParameterExpression::MParameterExpression(MStringT<60> const& text)
{
  Parse(text);
}

// Back to passing the input through. Text is left alone; Parse sets it afterwards.
void MPluginParameterAccess::MParameterExpression::ResetToDefault() noexcept
{
  Tree.reset();
  Identity = true;
  Variables.Clear();
  References.Clear();
}

// Finds the references in the text, gives each one a variable, then compiles the tree. Matching is
// done on a trimmed lower-case copy, while Text keeps the original spelling.
void MPluginParameterAccess::MParameterExpression::Parse(MStringT<60> const& text)
{
  MStringT<60> copy = text;
  copy.CutOffFromBeginningT(MStringT<60>::CutOffClassificators::Whitespace());
  copy.CutOffFromEndT(MStringT<60>::CutOffClassificators::Whitespace());
  copy.LowerCase();
  // A plain "x" needs no tree: it is marked as identity, which Evaluate and ManageDependency both
  // test.
  if (SameText(copy, MStringT<60>("x")))
  {
    ResetToDefault();
    Text = text;
    return;
  }
  // The variables point into the reference records, so they are cleared before the records go.
  Variables.Clear();
  References.Clear();
  int const length = copy.GetLength();
  for (int f = 0; f < length;)
  {
    if (copy[f].Code != 'p')
    {
      ++f;
      continue;
    }
    // At most four characters after the 'p': an optional '-' and digits.
    int consumed = 0;
    bool negative = false;
    int number = 0;
    if (f + 1 < length && copy[f + 1].Code == '-')
    {
      negative = true;
      consumed = 1;
    }
    // The '-' uses up one of the four characters: "p12345" is read as p1234 and "p-1234" as p-123.
    while (consumed < 4 && f + 1 + consumed < length && copy[f + 1 + consumed].Code >= '0' &&
           copy[f + 1 + consumed].Code <= '9')
    {
      number = number * 10 + (copy[f + 1 + consumed].Code - '0');
      ++consumed;
    }
    if (negative)
      number = -number;
    // Texts count from 1 and the lists from 0, so "p3" means index 2. A 'p' without a number gives
    // -1, as does "p0".
    int const referenced = consumed > 0 ? number - 1 : -1;
    bool const multi = f > 0 && copy[f - 1].Code == 'm';
    std::int32_t const kind = multi ? MultiParameterReference : TargetReference;
    // A repeated reference shares one variable: "p3 + p3" adds a single record.
    bool known = false;
    for (int i = 0; i < References.GetCount() && !known; ++i)
      known = References[i].Number == referenced && References[i].Kind == kind;
    // For a multi-parameter the record takes in the 'm' before the 'p', so the variable of "mp3"
    // bears that whole name and not "p3".
    if (!known)
      References.Add(Reference{f - (multi ? 1 : 0), consumed + 1 + (multi ? 1 : 0), referenced, kind, 0.0});
    f += 1 + consumed;
  }
  try
  {
    // The reference list is complete: its records no longer move, so the variables may point into them.
    Variables.SetVariableCount(References.GetCount() + 1);
    Variables.SetName(0, MStringT<60>("x"));
    Variables.Bind(0, &X);
    for (int i = 0; i < References.GetCount(); ++i)
    {
      Variables.SetName(i + 1, copy.GetSubString(References[i].Start, References[i].Length));
      Variables.Bind(i + 1, &References[i].Value);
    }
    Tree = MExpression::ParseUnique(copy, Variables);
    // Cleared only once the tree exists; a parse that throws leaves the expression as identity.
    Identity = false;
  }
  catch (MException const&)
  {
    // Shown to nobody: the target passes its input unchanged until the user corrects the text.
    ResetToDefault();
  }
  // The text is kept even when it failed to parse, so ParseParameterExpression finds it unchanged
  // and does not try it again.
  Text = text;
}

// Refreshes the reference records and X, which the tree's variables are bound to, then computes.
// The result is limited to 0..1, with NaN giving 0.
double MPluginParameterAccess::MParameterExpression::Evaluate(double x, MExpressionSources const& sources) noexcept
{
  if (Identity || !Tree)
    return Limit01(x);
  for (int i = 0; i < References.GetCount(); ++i)
  {
    Reference& reference = References[i];
    // Numbers come from presets: negative and out-of-range ones read 0 through the sources' own checks.
    reference.Value = reference.Kind == MultiParameterReference ? sources.GetMultiParameterValue(reference.Number)
                                                                : sources.GetTargetValue(reference.Number);
  }
  X = x;
  return Limit01(Tree->Get(Variables));
}

// ---- MPluginParameterAccess -------------------------------------------------------------------------------------

MPluginParameterAccess::MPluginParameterAccess(MAudioPlugin* plugin) : Plugin(plugin), ParameterExpression("x")
{
  // Binding copies nothing: each field takes its value's number first.
  m_valueNumber = Value.GetEditedValue();
  m_maxValueNumber = MaxValue.GetEditedValue();
  m_rangeNumber = Range.GetEditedValue();
  // The values now hold addresses of this object's own fields, so the object must stay where it
  // was built.
  Value.Value.Bind(&m_valueNumber);
  MaxValue.Value.Bind(&m_maxValueNumber);
  Range.Value.Bind(&m_rangeNumber);
  Value.SetD(nullptr, "Value", "", "");
  MaxValue.SetD(nullptr, "MaxValue", "", "");
  MaxValue.Value.SetDefaultValue(1.0);
  MaxValue.Value.SetValue(1.0);
  MaxValue.InitializeByEdited();
  Range.SetD(nullptr, "Range", "", "");
  Range.Value.SetDefaultValue(1.0);
  Range.Value.SetValue(1.0);
  Range.InitializeByEdited();
  // The proxies keep the address of TargetIndex, so a later UpdateParameterAssociation reaches
  // them without another set-up.
  for (auto* proxy : {&Value, &MaxValue})
  {
    proxy->ProxyPlugin = plugin;
    proxy->ProxyIndex = &TargetIndex;
  }
}

MPluginParameterAccess::~MPluginParameterAccess()
{
  delete m_shape.load(std::memory_order_acquire);
}

// Nothing reads a target shape's shadow: no parameters are made over its points and its flags keep ShadowActive off.
MPluginParameterAccess::ShapeStorage::ShapeStorage() : Shape(MEnvelope::NoShadow{})
{
  Shape.AddEnvelopePoints(0.0, 1.0);
  // The computer is prepared from the shape's points, so the points have to be in place first.
  Computer.Initialize(Shape, 0, 1);
}

// Returns the shape pair, making it on first use, so that targets without a shape do not pay for
// one.
MPluginParameterAccess::ShapeStorage& MPluginParameterAccess::MadeShape()
{
  if (ShapeStorage* shape = m_shape.load(std::memory_order_acquire))
    return *shape;
  // Built whole before it is published; a second maker (a save on another thread) keeps the first one's pair.
  auto made = std::make_unique<ShapeStorage>();
  ShapeStorage* expected = nullptr;
  if (m_shape.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return *made.release();
  // The failed exchange has put the other thread's pair into expected; the pair made here is freed
  // on return.
  return *expected;
}

// Looks the name up again and stores its index. False means only that the name is empty, which
// also switches the target off; a name given without a plug-in returns true with index -1.
bool MPluginParameterAccess::UpdateParameterAssociation()
{
  if (ParameterName.IsEmpty())
  {
    ParameterEnabled = false;
    TargetIndex = 0;
    return false;
  }
  if (!Plugin)
  {
    TargetIndex = -1;
    return true;
  }
  bool const rewrite = UpdateParameterAssociationUpdatesID.load(std::memory_order_relaxed);
  TargetIndex = Plugin->GetParameterByID(ParameterName, rewrite ? &ParameterName : nullptr);
  return true;
}

MParameter* MPluginParameterAccess::GetTargetParameter() const noexcept
{
  return MParameterAccessTarget::Resolve(*this);
}

// Loads or saves with the same calls, the store's direction deciding which. The name comes first
// because it settles whether anything else is loaded.
void MPluginParameterAccess::Store(MXmlStore& store, void* context)
{
  (void)context;
  bool const loading = store.IsLoading();
  MXmlItem& item = store.GetItem();
  store.Store("ParameterEnabled", ParameterEnabled, true);
  if (loading)
  {
    // GetAttribute takes no name: it returns what HasAttribute has just found, so the two calls
    // must stay together.
    ParameterName = item.HasAttribute("ParameterName") ? item.GetAttribute().GetString() : MStringT<60>();
    // An entry without a parameter name ends here, and the fields below keep the values they had.
    if (!UpdateParameterAssociation())
      return;
  }
  else
    item.SetAttribute("ParameterName", MVariant(ParameterName));
  store.Store("Name", Name, MStringT<60>());
  // The store defaults differ from the construction values (0, 1, 1) on purpose: a new target writes its Value.
  Value.StoreValue(store, MStringT<60>("Value"), 0.5);
  MaxValue.StoreValue(store, MStringT<60>("MaxValue"), 1.0);
  // Range is written only when it differs from 1, and a missing one is read as 1.
  if (loading)
    Range.StoreValue(store, MStringT<60>("Range"), 1.0);
  else if (MParameterStorage::DiffersFromDefault(Range.GetEditedValue(), 1.0))
    item.SetAttribute("Range", MVariant(Range.GetEditedValue()));
  if (loading)
    FullRange = item.HasAttribute("FullRange") ? item.GetAttribute().GetInt32() : 0;
  else
    item.SetAttribute("FullRange", MVariant(int(FullRange)));
  store.Store("Invert", Invert, false);
  store.Store("UseFirstRange", UseFirstRange, false);
  store.Store("ParameterExpressionEnabled", ParameterExpressionEnabled, false);
  store.Store("ParameterExpressionPostProcess", ParameterExpressionPostProcess, false);
  store.Store("ParameterExpression", ParameterExpression, MStringT<60>("x"));
  // When loading, the flag is read only if a shape was saved with it; otherwise it keeps its
  // value.
  if (!loading || item.HasSubItem(MStringT<60>("Shape")))
    store.Store("ShapeEnabled", ShapeEnabled, false);
  if (ShapeEnabled)
  {
    MXmlStore sub(store, *item.GetSubItem(MStringT<60>("Shape")));
    ShapeStorage& shape = MadeShape();
    shape.Shape.Store(sub, 1);
    // Loading has replaced the points, so the computer must be prepared from them again.
    if (loading)
      shape.Computer.Initialize(shape.Shape, 0, 1);
  }
  // Runs last, once the expression text and its switch have been loaded; a disabled expression is
  // not compiled.
  if (loading && ParameterExpressionEnabled)
    ParseParameterExpression(ParameterExpression, 0);
}

void MPluginParameterAccess::ParseParameterExpression(MStringT<60> const& text, char alreadyLocked)
{
  (void)text;
  // Only the calling (main) thread replaces the object, so its text may be read without the lock.
  if (m_expression && SameText(m_expression->GetText(), ParameterExpression))
    return;
  // Compiling allocates memory, so it is finished before the lock is taken and the audio thread
  // waits only for the swap.
  auto fresh = std::make_unique<MParameterExpression>(ParameterExpression);
  {
    // A nonzero alreadyLocked means the caller holds the lock; taking the spin lock again on the
    // same thread would hang.
    if (!alreadyLocked)
      MPlatform::SpinLock(m_expressionLock);
    m_expression.swap(fresh);
    if (!alreadyLocked)
      MPlatform::SpinUnlock(m_expressionLock);
  }
  // `fresh` now holds the old object, freed here after the audio thread can no longer reach it.
}

// Limits the input to 0..1 when the expression is off or not yet compiled.
double MPluginParameterAccess::ApplyExpression(double u, MExpressionSources const& sources) noexcept
{
  if (!ParameterExpressionEnabled)
    return Limit01(u);
  // Held through the whole evaluation, because a swap in the middle would let the tree in use be
  // freed.
  SpinHold hold(m_expressionLock);
  if (!m_expression)
    return Limit01(u);
  return m_expression->Evaluate(u, sources);
}

// Adds dependent to, or removes it from, the list of each multi-parameter this target refers to. A
// removal works from the current expression and name, so it has to run before either changes, and
// the matching addition after.
void MPluginParameterAccess::ManageDependency(int dependent, char add)
{
  if (!Plugin)
    return;
  // The registry look-up allocates: it runs before the lock the audio thread spins on. The target counts only
  // when it is a multi-parameter's value, and then by that multi-parameter's number, not its registry index.
  int const found = Plugin->GetParameterByID(ParameterName, nullptr);
  int index = -1;
  if (found >= 0 && found < Plugin->GetAutomationCount())
    if (MMultiParameter* multi = Plugin->GetAutomationParameter(found)->GetMultiParameter())
      if (&multi->GetPlugin() == Plugin)
        index = multi->Index;
  SpinHold hold(m_expressionLock);
  // With no expression, or a plain "x", nothing is registered, not even the target's own
  // multi-parameter.
  if (!m_expression || m_expression->IsIdentity())
    return;
  auto change = [&](int multi) {
    // A number without a list is skipped, so a reference to a multi-parameter that does not exist
    // does no harm.
    if (MDependentList* list = Plugin->GetMultiParameterDependents(multi))
    {
      if (add)
        list->Add(dependent);
      else
        list->Remove(dependent);
    }
  };
  // References to other targets are passed over; only those to multi-parameters lead to a list.
  for (int i = 0; i < m_expression->GetReferenceCount(); ++i)
  {
    auto const& reference = m_expression->GetReference(i);
    if (reference.Kind == MParameterExpression::MultiParameterReference && reference.Number >= 0)
      change(reference.Number);
  }
  // The multi-parameter this target itself controls counts as well, even if the expression does
  // not mention it.
  if (index >= 0)
    change(index);
}
