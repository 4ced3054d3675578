#include "audio/expressions/MExpression.h"

#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "kernel/system/MRandom.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  std::string Utf8(MStringT<60> const& text)
  {
    return MStringDetail::EncodeUtf8(text);
  }

  // The variables every table case may use.
  struct Variables
  {
    MExpression::Parameters parameters;
    Variables()
    {
      char const* names[] = {"x", "Y", "p", "a", "q", "b", "d"};
      double const values[] = {0.3, -1.25, 1, 2, 0, 5, 7};
      parameters.SetVariableCount(7);
      for (int i = 0; i < 7; ++i)
      {
        parameters.SetName(i, names[i]);
        parameters.SetValue(i, values[i]);
      }
    }
  };

  double Evaluate(char const* text, MExpression::Parameters& parameters)
  {
    std::unique_ptr<MExpression::Item> tree = MExpression::ParseUnique(text, parameters);
    return tree->Get(parameters);
  }

  double Evaluate(char const* text)
  {
    Variables v;
    return Evaluate(text, v.parameters);
  }

  // The message of the exception Parse raises, or "" when it parses.
  std::string ParseError(MStringT<60> const& text)
  {
    Variables v;
    try
    {
      std::unique_ptr<MExpression::Item> tree = MExpression::ParseUnique(text, v.parameters);
    }
    catch (MException const& e)
    {
      EXPECT_EQ(e.GetCode(), 0);
      EXPECT_TRUE(e.GetContext().GetLength() == 0);
      return Utf8(e.GetMessage());
    }
    return "";
  }

  std::string Repeat(char const* piece, int count)
  {
    std::string s;
    for (int i = 0; i < count; ++i)
      s += piece;
    return s;
  }

  // Expressions beside their Python translations: explicit parentheses where our ^ associates to the left and %
  // binds as tightly as ^; the 1e-10 rules are the helper functions. Variables: x 0.3, y −1.25, p 1, a 2, q 0, b 5,
  // d 7.
  struct Case
  {
    char const* expression;
    char const* python;
  };
  Case const Cases[] = {
      {"1 + 2 * 3", "1+2*3"},
      {"(1+2)*3", "(1+2)*3"},
      {"2^3^2", "(2**3)**2"},
      {"-2^2", "(-2)**2"},
      {"10-4-3", "(10-4)-3"},
      {"7%3*2", "mod(7,3)*2"},
      {"2*3%4", "2*mod(3,4)"},
      {"8/2/2", "div(div(8,2),2)"},
      {"2^-1", "2**-1"},
      {"1e+3", "1000.0"},
      {"1.5E-2*4", "0.015*4"},
      {"2*-3", "2*-3"},
      {"2--3", "2-(-3)"},
      {"pi", "math.pi"},
      {"PI+E", "math.pi+math.e"},
      {"ln2*sqrt2", "0.6931471805599453*1.4142135623730951"},
      {"MAX(1,2)", "2"},
      {"foo+1", "1"},
      {"2 3", "23"},
      {"sin 1", "0"},
      {"1+2)", "3"},
      {"max(2, 5)+min(2,5)", "5+2"},
      {"limit(7, 0, 5)", "max(0,min(7,5))"},
      {"limit(-1, 0, 5)", "0"},
      {"to01(15, 10, 20)", "clamp01((15-10)/(20-10))"},
      {"tom11(15, 10, 20)", "2*clamp01((15-10)/(20-10))-1"},
      {"from01(0.5, 10, 20)", "max(min(10+(20-10)*0.5,20),10)"},
      {"fromm11(0, 10, 20)", "max(min(10+(20-10)*(0.5*0+0.5),20),10)"},
      {"f01(20)", "clamp01(math.log(20)*0.14476482730108395-0.4336766652213271)"},
      {"f01(20000)", "clamp01(math.log(20000)*0.14476482730108395-0.4336766652213271)"},
      {"f01(1000)", "clamp01(math.log(1000)*0.14476482730108395-0.4336766652213271)"},
      {"ffrom01(0.5)",
       "math.exp(min(max(6.907755278982137*0.5+2.995732273553991,2.995732273553991),9.903487552536127))"},
      {"todb(1)+todb(0.5)", "0+math.log(0.5)*8.685889638065037"},
      {"fromdb(-6)", "math.exp(-6*0.11512925464970228)"},
      {"1/0", "div(1,0)"},
      {"1/-0.00000000001", "div(1,-1e-11)"},
      {"ln(0)", "math.log(E)"},
      {"log10(100)+log10(0)", "math.log10(100)+math.log10(E)"},
      {"log(8,2)", "math.log(8)/math.log(2)"},
      {"sqrt(-4)+sqrt(2)", "0+math.sqrt(2)"},
      {"0.1+0.2==0.3", "eq(0.1+0.2,0.3)"},
      {"1<1", "lt(1,1)"},
      {"1<=1", "le(1,1)"},
      {"3>2+2>=2.00000000001", "ge(gt(3,2+2),2.00000000001)"},
      {"(3>2)+(2>=2.00000000001)", "gt(3,2)+ge(2,2.00000000001)"},
      {"2!=3", "ne(2,3)"},
      {"1?2:3", "2"},
      {"0?2:3", "3"},
      {"1&&0", "land(1,0)"},
      {"1||0", "lor(1,0)"},
      {"1^^1", "lxor(1,1)"},
      {"1&&!0", "land(1,1)"},
      {"!0", "1"},
      {"p?a:q?b:d", "(a if t(p) else q) and b or d"},
      {"x*2+y", "0.3*2+(-1.25)"},
      {"-x^2", "(-0.3)**2"},
      {"x>0.5?1:0", "1 if gt(0.3,0.5) else 0"},
      {"to01(x*1000,20,20000)^2", "clamp01((300-20)/(20000-20))**2"},
      {"sgn(-2)+sgn(0)*10+sgn(3)*100", "-1+0+100"},
      {"round(2.5)+floor(-1.5)*10+ceil(1.2)*100", "math.floor(3.0)+math.floor(-1.5)*10+math.ceil(1.2)*100"},
      {"exp(1)+sin(1)*cos(2)/tan(0.5)", "math.exp(1)+div(math.sin(1)*math.cos(2),math.tan(0.5))"},
      {"sinh(1)-cosh(1)+tanh(0.5)", "math.sinh(1)-math.cosh(1)+math.tanh(0.5)"},
      {"asin(0.5)+acos(0.5)+atan(2)", "math.asin(0.5)+math.acos(0.5)+math.atan(2)"},
      {"abs(-3)+sqr(4)+inv(4)", "3+16+0.25"},
      {"5%0", "math.fmod(5,E)"},
      {"-7%3", "math.fmod(-7,3)"},
  };
} // namespace

TEST(Expression, EvaluatesTheTableAsPythonDoes)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  std::string input;
  for (Case const& c : Cases)
    input += std::string(c.python) + "\n";
  MPythonOracle oracle = MPythonOracle::Inline("import math, sys\n"
                                               "E = 1e-10\n"
                                               "def t(a): return abs(a) >= E\n"
                                               "def div(a, b):\n"
                                               "    if abs(b) < E: b = -E if b < 0 else E\n"
                                               "    return a / b\n"
                                               "def mod(a, b): return math.fmod(a, max(b, E))\n"
                                               "def clamp01(a): return min(max(a, 0.0), 1.0)\n"
                                               "def eq(a, b): return 1.0 if abs(a - b) < E else 0.0\n"
                                               "def ne(a, b): return 1.0 if abs(a - b) >= E else 0.0\n"
                                               "def lt(a, b): return 1.0 if a < b - E else 0.0\n"
                                               "def le(a, b): return 1.0 if a <= b + E else 0.0\n"
                                               "def gt(a, b): return 1.0 if b < a - E else 0.0\n"
                                               "def ge(a, b): return 1.0 if b <= a + E else 0.0\n"
                                               "def land(a, b): return 1.0 if t(a) and t(b) else 0.0\n"
                                               "def lor(a, b): return 1.0 if t(a) or t(b) else 0.0\n"
                                               "def lxor(a, b): return 1.0 if t(a) != t(b) else 0.0\n"
                                               "p, a, q, b, d = 1.0, 2.0, 0.0, 5.0, 7.0\n"
                                               "for line in sys.stdin.read().splitlines():\n"
                                               "    print(float(eval(line)).hex())\n");
  oracle.Input(input);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answer(oracle.Output());
  for (Case const& c : Cases)
  {
    std::string hex;
    ASSERT_TRUE(answer >> hex) << c.expression;
    double expected = std::strtod(hex.c_str(), nullptr);
    double got = Evaluate(c.expression);
    EXPECT_DOUBLE_EQ(got, expected) << c.expression << " (python: " << c.python << ")";
  }
}

TEST(Expression, KnownValuesAndGrouping)
{
  EXPECT_EQ(Evaluate("1 + 2 * 3"), 7);
  EXPECT_EQ(Evaluate("2^3^2"), 64);
  EXPECT_EQ(Evaluate("-2^2"), 4);
  EXPECT_EQ(Evaluate("7%3*2"), 2);
  EXPECT_EQ(Evaluate("2--3"), 5);
  EXPECT_NEAR(Evaluate("ffrom01(0.5)"), 20 * std::sqrt(1000.0), 1e-9);
  EXPECT_EQ(Evaluate("1/0"), 1e10);
  EXPECT_EQ(Evaluate("0.1+0.2==0.3"), 1);
  EXPECT_TRUE(std::isinf(Evaluate("inv(0)")));
  EXPECT_TRUE(std::isnan(Evaluate("asin(2)")));
  // (p?a:q)?b:d with p 1, a 2, q 0: 2 is true, so b; the other grouping would give a.
  EXPECT_EQ(Evaluate("p?a:q?b:d"), 5);
  EXPECT_EQ(Evaluate("pi"), 3.141592653589793);
  EXPECT_EQ(Evaluate("f01(20)"), 0);
  EXPECT_EQ(Evaluate("f01(20000)"), 1);
}

TEST(Expression, VariablesByNameBoundOrOwnBeyondTheInlineSlots)
{
  MExpression::Parameters parameters;
  parameters.SetVariableCount(20);
  EXPECT_EQ(parameters.GetVariableCount(), 20);
  for (int i = 0; i < 20; ++i)
  {
    parameters.SetName(i, MStringT<60>(("v" + std::to_string(i)).c_str()));
    parameters.SetValue(i, i * 10.0);
  }
  parameters.SetName(3, "X");
  parameters.SetName(4, "e");
  double outside = 2.5;
  parameters.Bind(19, &outside);

  std::unique_ptr<MExpression::Item> tree = MExpression::ParseUnique("x + v19*1000 + v18 + e", parameters);
  EXPECT_EQ(tree->Get(parameters), 30 + 2500 + 180 + 2.718281828459045) << "e is the constant, not the variable";
  outside = -1;
  parameters.SetValue(3, 1);
  EXPECT_EQ(tree->Get(parameters), 1 - 1000 + 180 + 2.718281828459045);
  parameters.SetValue(19, 4);
  EXPECT_EQ(outside, 4) << "a bound slot writes its outside double";
  parameters.Bind(19, nullptr);
  EXPECT_EQ(parameters.GetValue(19), 190) << "unbound: the slot's own number again";

  parameters.SetVariableCount(2);
  EXPECT_EQ(parameters.GetVariableCount(), 2);
  EXPECT_EQ(Utf8(parameters.GetName(1)), "v1");
  parameters.Clear();
  EXPECT_EQ(parameters.GetVariableCount(), 0);
  EXPECT_EQ(Evaluate("x", parameters), 0) << "no variables: an unknown name";
}

TEST(Expression, RandDrawsFromTheGlobalGeneratorAsGlibcPredicts)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  std::uint64_t const seed = 0x1234567890ABull;
  MPythonOracle oracle =
      MPythonOracle::Inline("import ctypes, ctypes.util\n"
                            "libc = ctypes.CDLL(ctypes.util.find_library('c'))\n"
                            "libc.mrand48.restype = ctypes.c_long\n"
                            "libc.seed48((ctypes.c_ushort * 3)(0x90AB, 0x5678, 0x1234))\n"
                            "for i in range(8):\n"
                            "    v = libc.mrand48() & 0xFFFFFFFF\n"
                            "    print((10.0 * ((0 if v == 0xFFFFFFFF else v) / 4294967295.0)).hex())\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  Variables v;
  std::unique_ptr<MExpression::Item> tree = MExpression::ParseUnique("rand(10)", v.parameters);
  MRand::ScopedState state(MRand::Global, seed);
  std::istringstream answer(oracle.Output());
  std::string hex;
  int count = 0;
  while (answer >> hex)
  {
    EXPECT_EQ(tree->Get(v.parameters), std::strtod(hex.c_str(), nullptr)) << count;
    ++count;
  }
  EXPECT_EQ(count, 8);
}

TEST(Expression, ParseErrorsCarryTheirMessages)
{
  struct Error
  {
    char const* text;
    char const* message;
  };
  Error const errors[] = {
      {"1e3", "Invalid floating point number."},
      {"2e", "Invalid floating point number."},
      {".5", "Expression '.5' could not be completely parsed."},
      {"2(3)", "Expression '2(3)' could not be completely parsed."},
      {"1)+2", "Expression '1)+2' terminated before ending."},
      {"1 ,2", "Expression '1,2' terminated before ending."},
      {"max(1)", "Expression 'max(1)' is empty."},
      {"(", "Expression '(' is empty."},
      {"", "Expression '' is empty."},
      {" \t\n", "Expression '' is empty."},
      {"1+", "Not enough arguments for '+' in '1+'."},
      {"-", "Not enough arguments for '-' in '-'."},
      {"*3", "Not enough arguments for '*' in '*3'."},
      {"1?2:", "Not enough arguments for ':' in '1?2:'."},
      {"1?:2", "Expression '1?:2' could not be completely parsed."}, // "?:" is one unknown symbol, read as 0
      {"max+1", "Invalid function in 'max+1'."},
      {"sqrt", "Invalid function in 'sqrt'."},
  };
  for (Error const& e : errors)
    EXPECT_EQ(ParseError(e.text), e.message) << "'" << e.text << "'";
}

TEST(Expression, NestingAndTreeDepthAreBounded)
{
  // Within the limit: 256 nested blocks, a 256-level chain, 255 prefix operators on a number.
  std::string blocks = Repeat("(", 256) + "1" + Repeat(")", 256);
  EXPECT_EQ(Evaluate(blocks.c_str()), 1);
  std::string chain = "1" + Repeat("+1", 255);
  EXPECT_EQ(Evaluate(chain.c_str()), 256);
  std::string negations = Repeat("-", 255) + "1"; // 254 prefix operators on the number −1
  EXPECT_EQ(Evaluate(negations.c_str()), -1);

  // One beyond, and far beyond: the error, nothing kept, no deep recursion.
  std::string const tooDeep[] = {
      Repeat("(", 257) + "1" + Repeat(")", 257),
      "1" + Repeat("+1", 256),
      Repeat("(", 100000),
      Repeat("(", 100000) + "1" + Repeat(")", 100000),
      "1" + Repeat("+1", 100000),
      "1" + Repeat("^2", 100000),
      Repeat("-", 100000) + "1",
      Repeat("!", 100000) + "1",
      Repeat("sin(", 300) + "1" + Repeat(")", 300),
      Repeat("max(1,", 100000),
      Repeat("1?1:", 100000) + "1",
  };
  for (std::string const& text : tooDeep)
  {
    std::string expected = "Expression '" + text + "' is nested too deeply.";
    EXPECT_TRUE(ParseError(text.c_str()) == expected) << text.substr(0, 40) << "... (" << text.size() << " characters)";
  }
}

TEST(Expression, EvaluationAllocatesNothing)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  Variables v;
  std::unique_ptr<MExpression::Item> tree = MExpression::ParseUnique(
      "to01(x,20,20000)^2 + (x>0.5?1:0) * limit(y,0,1) + rand(1) - fromdb(todb(a))", v.parameters);
  MAllocationCounter counter;
  double sum = 0;
  for (int i = 0; i < 100; ++i)
  {
    v.parameters.SetValue(0, i * 0.01);
    sum += tree->Get(v.parameters);
  }
  EXPECT_EQ(counter.GetCount(), 0);
  EXPECT_TRUE(std::isfinite(sum));
}
