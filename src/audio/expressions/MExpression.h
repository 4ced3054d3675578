#pragma once

// MExpressionT<double>: value expressions typed by users, such as to01(x,20,20000)^2 or x>0.5?1:0, parsed once into
// a tree of nodes that is evaluated many times with changing variable values. The parameter-access expressions
// (variable "x"), the value modes of multi-parameters and the envelope editor's evaluator all use this one parser.
//
// Language: numbers (a digit first; an exponent needs its sign, 1e+3), the constants pi, e, ln2 and sqrt2, variables
// named in Parameters, the prefix operators - and !, the infix operators of OperatorDescriptors (all associating to
// the left, % and ^ binding tighter than * and /), the conditional c?a:b and 33 functions in call syntax. Letter case
// and diacritics do not count in names; white space anywhere is removed first; an unknown name reads as 0.
//
// Depth: expressions arrive in presets and state chunks, so the parser bounds its recursion. Blocks nested deeper
// than MaxDepth (each "(" and each function argument opens one) and trees deeper than MaxDepth levels are refused
// with "Expression '{0}' is nested too deeply." (code 0). Within the limit, evaluating and destroying a tree recurse
// at most MaxDepth levels.
//
// Threads: a tree is immutable after Parse; Get may run on any thread, the audio thread included (no allocation, no
// lock; "rand" draws from the framework-wide generator, which is lock-free). Parsing allocates.

#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"

#include <memory>

template<class T>
class MExpressionT;

template<>
class MExpressionT<double>
{
public:
  /// The largest nesting of blocks and the largest tree depth Parse accepts.
  static constexpr int MaxDepth = 256;

  /// The variables of an expression: value slots (16 inline before the list moves to the heap) and, in the same
  /// order, their names. A slot holds its own number or reads an outside double it is bound to.
  class Parameters
  {
  public:
    Parameters() = default;
    Parameters(Parameters const&) = delete;
    Parameters& operator=(Parameters const&) = delete;
    ~Parameters() = default;

    /// Sets the number of variables: new slots hold 0, unbound, with empty names; surplus ones go. Allocates.
    void SetVariableCount(int n);
    /// Empties both lists and frees their storage.
    void Clear() noexcept;
    int GetVariableCount() const noexcept { return m_slots.GetCount(); }

    /// The name of variable `index` (0 ≤ index < count).
    MStringT<60> const& GetName(int index) const noexcept { return m_names[index]; }
    void SetName(int index, MStringT<60> const& name) { m_names[index] = name; }
    /// The index of the first variable whose name equals `name` (letter case and diacritics ignored), or −1.
    int IndexOf(MStringT<60> const& name) const noexcept;

    /// The current value of variable `index`: the bound double, or the slot's own number. [any thread]
    double GetValue(int index) const noexcept
    {
      Slot const& slot = m_slots[index];
      return slot.outside ? *slot.outside : slot.value;
    }
    /// Writes the value: into the bound double when bound, else into the slot.
    void SetValue(int index, double value) noexcept
    {
      Slot& slot = m_slots[index];
      (slot.outside ? *slot.outside : slot.value) = value;
    }
    /// Binds variable `index` to an outside double (null: back to the slot's own number), which must outlive the
    /// binding.
    void Bind(int index, double* variable) noexcept { m_slots[index].outside = variable; }

  private:
    struct Slot
    {
      double value;
      double* outside; ///< null: the value lives in the slot
    };

    MListT<Slot, MItemType::Value, 1, 16> m_slots;
    MListT<MStringT<60>, MItemType::Object, 0, 0> m_names;
  };

  /// One entry of the operator table.
  struct OperatorDescriptor
  {
    int arity;     ///< 0 ("?": a separator that makes no node), 1, 2 or 3
    int priority;  ///< smaller binds tighter
    bool function; ///< call syntax: the name, then the arguments in parentheses
    char const* text;
    double (*unary)(double);
    double (*binary)(double, double);
    double (*ternary)(double, double, double);
  };
  static constexpr int OperatorCount = 52;
  static OperatorDescriptor const OperatorDescriptors[OperatorCount];

  /// A node of an evaluation tree; operators own their children.
  class Item
  {
  public:
    virtual ~Item() = default;
    /// The value of the sub-tree for the current variable values. Children are evaluated in order, both branches
    /// of a conditional included. [any thread] No allocation; never throws.
    virtual double Get(Parameters& parameters) const = 0;
    /// Levels of the sub-tree: 1 for a constant or a variable.
    int GetDepth() const noexcept { return m_depth; }

  protected:
    int m_depth = 1;
  };

  class Constant final : public Item
  {
  public:
    explicit Constant(double value) noexcept : m_value(value) {}
    double Get(Parameters&) const override { return m_value; }

  private:
    double m_value;
  };

  class Variable final : public Item
  {
  public:
    explicit Variable(int index) noexcept : m_index(index) {}
    double Get(Parameters& parameters) const override { return parameters.GetValue(m_index); }

  private:
    int m_index;
  };

  class Operator : public Item
  {
  public:
    explicit Operator(OperatorDescriptor const& descriptor) noexcept : m_descriptor(&descriptor) {}
    OperatorDescriptor const& GetDescriptor() const noexcept { return *m_descriptor; }

  protected:
    OperatorDescriptor const* m_descriptor;
  };

  class UnaryOperator final : public Operator
  {
  public:
    UnaryOperator(OperatorDescriptor const& descriptor, std::unique_ptr<Item> a) noexcept;
    double Get(Parameters& parameters) const override;

  private:
    std::unique_ptr<Item> m_a;
  };

  class BinaryOperator final : public Operator
  {
  public:
    BinaryOperator(OperatorDescriptor const& descriptor, std::unique_ptr<Item> a, std::unique_ptr<Item> b) noexcept;
    double Get(Parameters& parameters) const override;

  private:
    std::unique_ptr<Item> m_a, m_b;
  };

  class TernaryOperator final : public Operator
  {
  public:
    TernaryOperator(OperatorDescriptor const& descriptor, std::unique_ptr<Item> a, std::unique_ptr<Item> b,
                    std::unique_ptr<Item> c) noexcept;
    double Get(Parameters& parameters) const override;

  private:
    std::unique_ptr<Item> m_a, m_b, m_c;
  };

  /// Parses `text` (every character of code 32 or less removed first) over the variables named in `parameters`.
  /// The tree belongs to the caller. Throws MException (empty context, code 0) with "Expression '{0}' terminated
  /// before ending.", "Invalid floating point number.", "Invalid function in '{0}'.", "Not enough arguments for
  /// '{0}' in '{1}'.", "Expression '{0}' is empty.", "Expression '{0}' could not be completely parsed." or
  /// "Expression '{0}' is nested too deeply."; nothing is kept then. [any thread] Allocates.
  static Item* Parse(MStringT<60> const& text, Parameters& parameters);

  /// Parse's result in an owning pointer.
  static std::unique_ptr<Item> ParseUnique(MStringT<60> const& text, Parameters& parameters)
  {
    return std::unique_ptr<Item>(Parse(text, parameters));
  }
};

using MExpression = MExpressionT<double>;
