/*
 * Turns an expression's text into a node tree by operator precedence and holds the functions the
 * nodes call. Parse strips the text and hands it to ParseBlock, which keeps a stack of finished
 * items and a stack of pending operators, and calls itself for each parenthesis and function
 * argument. An arriving operator first makes MergeOperators reduce the pending ones that bind at
 * least as tightly, and Reduce turns each into a node owning its operands. Operator nodes point
 * into the static table and variable nodes hold an index, so Get needs Parameters in the order
 * used while parsing.
 */
#include "audio/expressions/MExpression.h"

#include "kernel/system/MException.h"
#include "kernel/system/MRandom.h"
#include "kernel/text/MStringFormatter.h"

#include <algorithm>
#include <cmath>
#include <vector>

using Expression = MExpressionT<double>;

// ---- Variables ---------------------------------------------------------------------------------------------------

void Expression::Parameters::SetVariableCount(int n)
{
  if (n < 0)
    n = 0;
  if (n < m_slots.GetCount())
  {
    // Slots and names are cut together, because an index that IndexOf finds among the names is
    // later used on the slots.
    m_slots.DeleteAllFrom(n);
    m_names.DeleteAllFrom(n);
    return;
  }
  m_slots.AllocateSpecific(MListDetail::RoundedCapacity(n, 16));
  m_names.AllocateSpecific(n);
  while (m_slots.GetCount() < n)
    m_slots.Add(Slot{0.0, nullptr});
  while (m_names.GetCount() < n)
    m_names.Add(MStringT<60>());
}

void Expression::Parameters::Clear() noexcept
{
  m_slots.Clear(false, true);
  m_names.Clear(false, true);
}

int Expression::Parameters::IndexOf(MStringT<60> const& name) const noexcept
{
  for (int i = 0; i < m_names.GetCount(); ++i)
    if (m_names[i] == name)
      return i;
  return -1;
}

// ---- The operator table ------------------------------------------------------------------------------------------

namespace
{
  // Shared by the truth tests, the comparisons and the lower bounds of divisors and logarithms, so
  // a change here shifts all of these results at once.
  constexpr double Epsilon = 1e-10;

  // Truth goes by magnitude: -0.5 is true, 1e-12 is false. NaN fails the comparison and counts as
  // false.
  bool True(double a) noexcept
  {
    return std::fabs(a) >= Epsilon;
  }
  double Flag(bool b) noexcept
  {
    return b ? 1.0 : 0.0;
  }
  double Clamp01(double a) noexcept
  {
    return a < 0 ? 0 : (a > 1 ? 1 : a);
  }
  double AtLeastEpsilon(double a) noexcept
  {
    return std::max(a, Epsilon);
  }

  double Negate(double a)
  {
    return -a;
  }
  double Not(double a)
  {
    return Flag(std::fabs(a) < Epsilon);
  }
  double Add(double a, double b)
  {
    return a + b;
  }
  double Subtract(double a, double b)
  {
    return a - b;
  }
  double Multiply(double a, double b)
  {
    return a * b;
  }
  // A divisor closer to zero than 1e-10 is replaced by 1e-10 with its sign kept, so 1/0 gives 1e10
  // instead of infinity.
  double Divide(double a, double b)
  {
    if (std::fabs(b) < Epsilon)
      b = b < 0 ? -Epsilon : Epsilon;
    return a / b;
  }
  double Power(double a, double b)
  {
    return std::pow(a, b);
  }
  // The result takes the sign of a, as fmod does: -7 % 4 is -3. A zero or negative b is raised to
  // 1e-10.
  double Modulo(double a, double b)
  {
    return std::fmod(a, std::max(b, Epsilon));
  }
  double Max(double a, double b)
  {
    return std::max(a, b);
  }
  double Min(double a, double b)
  {
    return std::min(a, b);
  }
  // The lower bound is applied last, so b wins when the bounds are reversed: limit(5,0,3) is 3,
  // limit(5,4,3) is 4.
  double Limit(double a, double b, double c)
  {
    return std::max(b, std::min(a, c));
  }
  // The position of a between b and c, clamped: to01(15,10,20) is 0.5. A falling range works too,
  // as to01(75,100,50) is 0.5.
  double To01(double a, double b, double c)
  {
    return Clamp01((a - b) / (c - b));
  }
  // Undoes To01 and clamps the result to b..c: from01(0.5,20,100) is 60. The bounds must rise;
  // with b above c the outer max returns b for every a.
  double From01(double a, double b, double c)
  {
    return std::max(std::min(b + (c - b) * a, c), b);
  }
  double ToM11(double a, double b, double c)
  {
    return 2 * Clamp01((a - b) / (c - b)) - 1;
  }
  // Maps -1 to b, 0 to the middle and 1 to c: fromm11(0,10,20) is 10 + 10 * 0.5 = 15. Clamped as
  // in From01.
  double FromM11(double a, double b, double c)
  {
    return std::max(std::min(b + (c - b) * (0.5 * a + 0.5), c), b);
  }
  double Sqrt(double a)
  {
    return std::sqrt(std::max(a, 0.0));
  }
  double Sqr(double a)
  {
    return a * a;
  }
  double Abs(double a)
  {
    return std::fabs(a);
  }
  double Exp(double a)
  {
    return std::exp(a);
  }
  double Sin(double a)
  {
    return std::sin(a);
  }
  double Cos(double a)
  {
    return std::cos(a);
  }
  double Tan(double a)
  {
    return std::tan(a);
  }
  double Sinh(double a)
  {
    return std::sinh(a);
  }
  double Cosh(double a)
  {
    return std::cosh(a);
  }
  double Tanh(double a)
  {
    return std::tanh(a);
  }
  // Has no lower bound on the divisor, unlike Divide: inv(0) is infinite where 1/0 is 1e10.
  double Inv(double a)
  {
    return 1.0 / a;
  }
  double Asin(double a)
  {
    return std::asin(a);
  }
  double Acos(double a)
  {
    return std::acos(a);
  }
  double Atan(double a)
  {
    return std::atan(a);
  }
  double Ln(double a)
  {
    return std::log(AtLeastEpsilon(a));
  }
  double Log10(double a)
  {
    return std::log10(AtLeastEpsilon(a));
  }
  // Logarithm of a to the base b: log(8,2) is 3. Both arguments are raised to at least 1e-10
  // first.
  double Log(double a, double b)
  {
    return std::log(AtLeastEpsilon(a)) / std::log(AtLeastEpsilon(b));
  }
  double Sgn(double a)
  {
    return a == 0 ? 0.0 : (a < 0 ? -1.0 : 1.0);
  }
  double Floor(double a)
  {
    return std::floor(a);
  }
  double Ceil(double a)
  {
    return std::ceil(a);
  }
  // Halves go up, not away from zero: 2.5 becomes 3 and -2.5 becomes -2.
  double Round(double a)
  {
    return std::floor(a + 0.5);
  }
  double Rand(double a)
  {
    unsigned int u = MRand::Global.Next();
    // Folding the largest draw to 0 keeps the quotient below 1, so the result reaches 0 but not a.
    if (u == 4294967295u)
      u = 0;
    return a * (u / 4294967295.0);
  }
  // A logarithmic scale on which 20 gives 0 and 20000 gives 1; values outside are clamped to these
  // ends.
  double F01(double a)
  {
    return Clamp01(std::log(AtLeastEpsilon(a)) * 0.14476482730108395 - 0.4336766652213271);
  }
  double FFrom01(double a)
  {
    double x = 6.907755278982137 * a + 2.995732273553991;
    // The exponent is clamped before exp, so the result stays within 20 to 20000 for any ordinary
    // a; 0.5 gives about 632.5, the geometric middle.
    x = x < 2.995732273553991 ? 2.995732273553991 : (x > 9.903487552536127 ? 9.903487552536127 : x);
    return std::exp(x);
  }
  // Twenty times the decimal logarithm: 10 gives 20 and 1 gives 0. Zero and negative input end at
  // -200, because the argument is held at 1e-10.
  double ToDb(double a)
  {
    return std::log(AtLeastEpsilon(a)) * 8.685889638065037;
  }
  double FromDb(double a)
  {
    return std::exp(a * 0.11512925464970228);
  }
  double Equal(double a, double b)
  {
    return Flag(std::fabs(a - b) < Epsilon);
  }
  double NotEqual(double a, double b)
  {
    return Flag(std::fabs(a - b) >= Epsilon);
  }
  // The order tests leave out the tolerance that Equal accepts: 0.3 < 0.1+0.2 is 0, since the two
  // differ by far less than 1e-10, while == on them gives 1.
  double Less(double a, double b)
  {
    return Flag(a < b - Epsilon);
  }
  double LessEqual(double a, double b)
  {
    return Flag(a <= b + Epsilon);
  }
  double Greater(double a, double b)
  {
    return Flag(b < a - Epsilon);
  }
  double GreaterEqual(double a, double b)
  {
    return Flag(b <= a + Epsilon);
  }
  // Both operands are already evaluated when this runs, so there is no short circuit.
  double And(double a, double b)
  {
    return Flag(True(a) && True(b));
  }
  double Or(double a, double b)
  {
    return Flag(True(a) || True(b));
  }
  double Xor(double a, double b)
  {
    return Flag(True(a) != True(b));
  }
  double Conditional(double a, double b, double c)
  {
    return True(a) ? b : c;
  }

  using D = Expression::OperatorDescriptor;
  // U, B and T each set the one function pointer that matches their arity and leave the others
  // null; the node class chosen by arity calls that pointer unchecked.
  constexpr D U(int priority, bool function, char const* text, double (*f)(double))
  {
    return D{1, priority, function, text, f, nullptr, nullptr};
  }
  constexpr D B(int priority, bool function, char const* text, double (*f)(double, double))
  {
    return D{2, priority, function, text, nullptr, f, nullptr};
  }
  constexpr D T(int priority, bool function, char const* text, double (*f)(double, double, double))
  {
    return D{3, priority, function, text, nullptr, nullptr, f};
  }

  // Entries 0 and 1 are the prefix operators; function entries are 8 to 40.
  constexpr int FirstFunction = 8;
  // The parser recognises call syntax by this index range, not by the descriptor's function flag,
  // so adding, removing or moving a table entry means adjusting both bounds.
  constexpr int LastFunction = 40;
} // namespace

// Order matters: the parser takes the first matching text, and "-" stands here twice, as prefix
// entry 0 and infix entry 3. Equal priorities group from the left, so 2^3^2 is 8^2 = 64, and since
// && and || share 60, 1||1&&0 is (1||1)&&0 = 0.
Expression::OperatorDescriptor const Expression::OperatorDescriptors[OperatorCount] = {
    U(0, false, "-", Negate),
    U(0, false, "!", Not),
    B(40, false, "+", Add),
    B(40, false, "-", Subtract),
    B(30, false, "*", Multiply),
    B(30, false, "/", Divide),
    B(20, false, "^", Power),
    B(20, false, "%", Modulo),
    B(10, true, "max", Max),
    B(10, true, "min", Min),
    T(10, true, "limit", Limit),
    T(10, true, "to01", To01),
    T(10, true, "from01", From01),
    T(10, true, "tom11", ToM11),
    T(10, true, "fromm11", FromM11),
    U(10, true, "sqrt", Sqrt),
    U(10, true, "sqr", Sqr),
    U(10, true, "abs", Abs),
    U(10, true, "exp", Exp),
    U(10, true, "sin", Sin),
    U(10, true, "cos", Cos),
    U(10, true, "tan", Tan),
    U(10, true, "sinh", Sinh),
    U(10, true, "cosh", Cosh),
    U(10, true, "tanh", Tanh),
    U(10, true, "inv", Inv),
    U(10, true, "asin", Asin),
    U(10, true, "acos", Acos),
    U(10, true, "atan", Atan),
    U(10, true, "ln", Ln),
    U(10, true, "log10", Log10),
    B(10, true, "log", Log),
    U(10, true, "sgn", Sgn),
    U(10, true, "floor", Floor),
    U(10, true, "ceil", Ceil),
    U(10, true, "round", Round),
    U(10, true, "rand", Rand),
    U(10, true, "f01", F01),
    U(10, true, "ffrom01", FFrom01),
    U(10, true, "todb", ToDb),
    U(10, true, "fromdb", FromDb),
    B(50, false, "==", Equal),
    B(50, false, "!=", NotEqual),
    B(50, false, "<", Less),
    B(50, false, "<=", LessEqual),
    B(50, false, ">", Greater),
    B(50, false, ">=", GreaterEqual),
    B(60, false, "&&", And),
    B(60, false, "||", Or),
    B(60, false, "^^", Xor),
    D{0, 100, false, "?", nullptr, nullptr, nullptr},
    T(100, false, ":", Conditional),
};

// ---- Nodes -------------------------------------------------------------------------------------------------------

Expression::UnaryOperator::UnaryOperator(OperatorDescriptor const& descriptor, std::unique_ptr<Item> a) noexcept
    : Operator(descriptor), m_a(std::move(a))
{
  // The depth is stored once here, so Reduce can check the limit without walking the tree. The
  // child must not be null.
  m_depth = 1 + m_a->GetDepth();
}

double Expression::UnaryOperator::Get(Parameters& parameters) const
{
  return m_descriptor->unary(m_a->Get(parameters));
}

Expression::BinaryOperator::BinaryOperator(OperatorDescriptor const& descriptor, std::unique_ptr<Item> a,
                                           std::unique_ptr<Item> b) noexcept
    : Operator(descriptor), m_a(std::move(a)), m_b(std::move(b))
{
  m_depth = 1 + std::max(m_a->GetDepth(), m_b->GetDepth());
}

double Expression::BinaryOperator::Get(Parameters& parameters) const
{
  // Separate statements fix the order left before right; as call arguments the order would be
  // unspecified, which would show when both sides draw from "rand".
  double a = m_a->Get(parameters);
  double b = m_b->Get(parameters);
  return m_descriptor->binary(a, b);
}

Expression::TernaryOperator::TernaryOperator(OperatorDescriptor const& descriptor, std::unique_ptr<Item> a,
                                             std::unique_ptr<Item> b, std::unique_ptr<Item> c) noexcept
    : Operator(descriptor), m_a(std::move(a)), m_b(std::move(b)), m_c(std::move(c))
{
  m_depth = 1 + std::max({m_a->GetDepth(), m_b->GetDepth(), m_c->GetDepth()});
}

double Expression::TernaryOperator::Get(Parameters& parameters) const
{
  double a = m_a->Get(parameters);
  double b = m_b->Get(parameters);
  // The branch not taken is computed as well, so a "rand" in it still advances the shared
  // generator.
  double c = m_c->Get(parameters);
  return m_descriptor->ternary(a, b, c);
}

// ---- Parser ------------------------------------------------------------------------------------------------------

namespace
{
  using ItemPointer = std::unique_ptr<Expression::Item>;

  bool IsDigit(unsigned short c) noexcept
  {
    return c >= '0' && c <= '9';
  }
  // Plain ASCII letters only. A name such as gain_1 is split at the underscore, so a variable
  // called that cannot be reached from an expression.
  bool IsLetter(unsigned short c) noexcept
  {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }

  [[noreturn]] void Fail(char const* pattern, MStringT<60> const& text)
  {
    throw MException(MStringT<60>(), MStringFormatter(pattern).arg(text), 0);
  }

  // The cursor `position` is shared by all recursion levels, while each ParseBlock call has its
  // own item and operator stacks. A nested block therefore continues where its caller stopped and
  // cannot touch the caller's operands.
  struct Parser
  {
    std::vector<MChar> chars; // the text without white space
    MStringT<60> text;        // the same as a string, for messages
    Expression::Parameters& parameters;
    int position = 0;

    int Length() const noexcept { return static_cast<int>(chars.size()); }
    // Reading past the end yields 0, which matches no digit, letter or operator character, so
    // callers can look ahead without checking the length.
    unsigned short At(int i) const noexcept { return i < Length() ? chars[i].Code : 0; }
    MStringT<60> Piece(int start, int end) const { return MStringT<60>(chars.data() + start, end - start); }

    [[noreturn]] void TooDeep() const { Fail("Expression '{0}' is nested too deeply.", text); }

    // The operator's node takes the last `arity` items in stack order; a tree that would grow past the depth limit
    // is refused before the node exists, so every tree kept or destroyed stays within it.
    void Reduce(std::vector<ItemPointer>& items, Expression::OperatorDescriptor const& op)
    {
      std::size_t n = items.size();
      int depth = 0;
      for (int k = 0; k < op.arity; ++k)
        depth = std::max(depth, items[n - op.arity + k]->GetDepth());
      // Chains count as depth too, because they group from the left: 1+1+1 has three levels, so a
      // plain sum of 256 terms is accepted and one of 257 is refused.
      if (depth + 1 > Expression::MaxDepth)
        TooDeep();
      ItemPointer node;
      if (op.arity == 1)
        node = std::make_unique<Expression::UnaryOperator>(op, std::move(items[n - 1]));
      else if (op.arity == 2)
        node = std::make_unique<Expression::BinaryOperator>(op, std::move(items[n - 2]), std::move(items[n - 1]));
      else
        node = std::make_unique<Expression::TernaryOperator>(op, std::move(items[n - 3]), std::move(items[n - 2]),
                                                             std::move(items[n - 1]));
      // The moved-from pointers are dropped before the node takes their place, leaving the stack
      // arity - 1 items shorter.
      items.resize(n - op.arity);
      items.push_back(std::move(node));
    }

    void MergeOperators(std::vector<ItemPointer>& items, std::vector<Expression::OperatorDescriptor const*>& operators,
                        bool partial, int priorityLimit)
    {
      // Equal priority reduces as well, which is what groups from the left: in 10-4-3 the second -
      // finds the first pending and makes it 6, then 3 is subtracted.
      while (!operators.empty() && operators.back()->priority <= priorityLimit)
      {
        Expression::OperatorDescriptor const& top = *operators.back();
        if (static_cast<int>(items.size()) < top.arity)
        {
          // A prefix operator may still be waiting for its operand: in --x the second - meets the
          // first while there is no item yet. It stays on the stack and is reduced after x
          // arrives.
          if (partial && top.arity == 1)
            return;
          throw MException(
              MStringT<60>(),
              MStringFormatter("Not enough arguments for '{0}' in '{1}'.").arg(MStringT<60>(top.text)).arg(text), 0);
        }
        Reduce(items, top);
        operators.pop_back();
      }
    }

    ItemPointer Number(int start)
    {
      int i = start;
      if (At(i) == '-')
        ++i;
      while (i < Length() && (IsDigit(At(i)) || At(i) == '.'))
        ++i;
      if (At(i) == 'e' || At(i) == 'E')
      {
        // The sign is required, so 2e+3 is 2000 while 2e3 is refused. The step of 2 below skips
        // the letter and the sign.
        if (At(i + 1) != '+' && At(i + 1) != '-')
          throw MException(MStringT<60>(), "Invalid floating point number.", 0);
        i += 2;
        while (i < Length() && IsDigit(At(i)))
          ++i;
      }
      position = i;
      return std::make_unique<Expression::Constant>(Piece(start, i).GetDouble());
    }

    // The first equal variable name, or 0 for an unknown name.
    ItemPointer NameItem(MStringT<60> const& name)
    {
      // The name is resolved now and only the index is kept, so renaming a variable later does not
      // change a parsed tree.
      int index = parameters.IndexOf(name);
      if (index >= 0)
        return std::make_unique<Expression::Variable>(index);
      return std::make_unique<Expression::Constant>(0.0);
    }

    ItemPointer ParseBlock(int level)
    {
      // Checked on entry, before this level does any work, so the parser's own recursion is
      // bounded even where no node has been built yet.
      if (level > Expression::MaxDepth)
        TooDeep();
      std::vector<ItemPointer> items;
      std::vector<Expression::OperatorDescriptor const*> operators;
      // True only right after an operator. It stays false at the start of a block, where the empty
      // item stack tells that an operand is due.
      bool operandExpected = false;
      while (position < Length())
      {
        unsigned short c = At(position);
        if (c == '(')
        {
          ++position;
          items.push_back(ParseBlock(level + 1));
          operandExpected = false;
          continue;
        }
        // The block that ends consumes its own delimiter, so a function's arguments can be read by
        // consecutive ParseBlock calls.
        if (c == ')' || c == ',')
        {
          ++position;
          break;
        }
        // A minus joins the number only after an operator: 2*-3 reads -3 as a literal, 2-3
        // subtracts. A leading minus becomes the prefix operator, which binds tightest, so -3^2 is
        // (-3)^2 = 9.
        if (IsDigit(c) || (c == '-' && operandExpected && IsDigit(At(position + 1))))
        {
          items.push_back(Number(position));
          operandExpected = false;
          continue;
        }

        int start = position;
        bool identifier = IsLetter(c);
        if (identifier)
        {
          while (position < Length() && (IsLetter(At(position)) || IsDigit(At(position))))
            ++position;
        }
        else
        {
          ++position;
          while (position < Length())
          {
            unsigned short d = At(position);
            // These characters can begin an operand or end an argument, so they end a symbol: *-x
            // splits into * and -. The first character is taken untested, which lets != stay
            // whole.
            if (IsLetter(d) || IsDigit(d) || d == '!' || d == '(' || d == '-' || d == ',')
              break;
            ++position;
          }
        }
        MStringT<60> name = Piece(start, position);

        if (identifier)
        {
          // Constants are tested before operators and variables, so a variable named e or pi is
          // never reached.
          double constant = 0;
          bool isConstant = true;
          if (name == "pi")
            constant = 3.141592653589793;
          else if (name == "e")
            constant = 2.718281828459045;
          else if (name == "ln2")
            constant = 0.6931471805599453;
          else if (name == "sqrt2")
            constant = 1.4142135623730951;
          else
            isConstant = false;
          if (isConstant)
          {
            items.push_back(std::make_unique<Expression::Constant>(constant));
            operandExpected = false;
            continue;
          }
        }

        int found = -1;
        for (int k = 0; k < Expression::OperatorCount; ++k)
        {
          // The prefix entries count only where an operand is due; otherwise they are skipped and
          // "-" goes on to match the infix entry.
          if (k <= 1 && !(operandExpected || items.empty()))
            continue;
          if (name == Expression::OperatorDescriptors[k].text)
          {
            found = k;
            break;
          }
        }
        if (found < 0)
        {
          // What the table does not know becomes an operand, symbols included: 2**3 leaves the
          // items 2, 0 and 3 and is refused at the end of the block.
          items.push_back(NameItem(name));
          operandExpected = false;
          continue;
        }

        Expression::OperatorDescriptor const& op = Expression::OperatorDescriptors[found];
        // Must run before the new operator is pushed, so that it takes finished operands: in
        // x>0.5?1:0 the "?" completes the comparison, leaving one item as the condition for ":".
        MergeOperators(items, operators, true, op.priority);
        if (op.arity > 0)
          operators.push_back(&op);
        operandExpected = true;
        if (found >= FirstFunction && found <= LastFunction)
        {
          if (At(position) != '(' || position >= Length())
            Fail("Invalid function in '{0}'.", text);
          ++position;
          // Each argument leaves exactly one item or throws, so the function, pushed above, finds
          // its operands on top of the stack when it is reduced.
          for (int k = 0; k < op.arity; ++k)
            items.push_back(ParseBlock(level + 1));
          operandExpected = false;
        }
      }

      // The limit lies above every priority in the table, so all pending operators are reduced,
      // and one without enough operands now throws, as in 2*.
      MergeOperators(items, operators, false, 65535);
      if (items.empty())
        Fail("Expression '{0}' is empty.", text);
      // Neighbouring operands are not multiplied: 2x leaves two items and is refused, as is a "?"
      // without its ":".
      if (items.size() > 1)
        Fail("Expression '{0}' could not be completely parsed.", text);
      return std::move(items.back());
    }
  };
} // namespace

Expression::Item* Expression::Parse(MStringT<60> const& source, Parameters& parameters)
{
  Parser parser{{}, MStringT<60>(), parameters};
  int length = source.GetLength();
  parser.chars.reserve(static_cast<std::size_t>(length));
  // White space goes even between digits, so "1 2" reads as 12.
  for (int i = 0; i < length; ++i)
    if (source[i].Code > 32)
      parser.chars.push_back(source[i]);
  parser.text = parser.chars.empty() ? MStringT<60>() : parser.Piece(0, parser.Length());

  ItemPointer root = parser.ParseBlock(0);
  // The outermost block also stops at ")" or ",", so 1)+2 leaves +2 unread. The tree is still
  // owned by root here and is destroyed by the throw.
  if (parser.position < parser.Length())
    Fail("Expression '{0}' terminated before ending.", parser.text);
  return root.release();
}
