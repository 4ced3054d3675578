// Controller targets: their stored form, resolution in the registry, the expression in "x" with its references, the
// dependency bookkeeping between multi-parameters, and the mapping of a controller's amount onto a target.

#include "data/xml/MXmlStore.h"
#include "parameters/MParameterDouble.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/control/MParamLock.h"
#include "plugin/control/MRangeMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace MParameterTesting;
using Access = MAudioPlugin::MParameterAccess;
using Expression = Access::MParameterExpression;

namespace
{
  /// A plug-in with three registered parameters and four multi-parameters' dependent lists and values.
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("AccessPlugin", ""))
    {
      // Registration order gives the indexes 0, 1 and 2, which the first test asserts and later
      // ones rely on.
      mix.SetD(this, "Mix", "Mix", "");
      gain.SetD(this, "EQ 1 Gain", "Gain", "");
      depth.SetD(this, "Depth", "Depth", "");
      InitializePlugin();
    }
    MParameterDoubleT<MValuePercents> mix, gain, depth;
    MDependentList dependents[4];
    double multiValues[4] = {0.1, 0.2, 0.3, 0.4};
    // Answers null outside 0 to 3, so a reference such as mp9 (index 8) or mp-2 (index -3) finds
    // no list to change.
    MDependentList* GetMultiParameterDependents(int index) override
    {
      return index >= 0 && index < 4 ? &dependents[index] : nullptr;
    }
    double GetMultiParameterValue(int index) const noexcept override
    {
      return index >= 0 && index < 4 ? multiValues[index] : 0.0;
    }
  };

  // Supplies fixed numbers for p and mp references without a plug-in. Indexes count from 0, so
  // "p1" asks for targets[0].
  struct Sources : MExpressionSources
  {
    std::vector<double> targets;
    std::vector<double> multi;
    double GetTargetValue(int n) const noexcept override
    {
      // The lower bound is needed as well: "p0" arrives as -1 and "p-1" as -2. Both read 0.
      return n >= 0 && n < int(targets.size()) ? targets[std::size_t(n)] : 0.0;
    }
    double GetMultiParameterValue(int n) const noexcept override
    {
      return n >= 0 && n < int(multi.size()) ? multi[std::size_t(n)] : 0.0;
    }
  };

  // Lists the attributes that are present, in a fixed order, so that one string comparison also
  // reveals a key that should have been left out. HasAttribute makes the attribute it finds the
  // current one, and GetAttribute then reads it.
  std::string Attributes(MXmlItem& item)
  {
    std::string out;
    for (char const* name : {"ParameterEnabled", "ParameterName", "Name", "Value", "MaxValue", "Range", "FullRange",
                             "Invert", "UseFirstRange", "ParameterExpressionEnabled",
                             "ParameterExpressionPostProcess", "ParameterExpression", "ShapeEnabled"})
      if (item.HasAttribute(MStringAndHashT<24>(MStringT<60>(name))))
        out += std::string(out.empty() ? "" : " ") + name + "=" + Text(item.GetAttribute().GetString());
    return out;
  }

  // Writes a reference as start:length:number:kind. For "p1 + mp2" that is "0:2:0:p 5:3:1:mp": mp2
  // starts at character 5, is 3 long and has the index 1.
  std::string References(Expression const& expression)
  {
    std::string out;
    for (int i = 0; i < expression.GetReferenceCount(); ++i)
    {
      auto const& r = expression.GetReference(i);
      out += (i ? " " : "") + std::to_string(r.Start) + ":" + std::to_string(r.Length) + ":" +
             std::to_string(r.Number) + ":" + (r.Kind ? "mp" : "p");
    }
    return out;
  }

  // Joins the names in the order in which the expression registered them; x comes first when a
  // tree was built.
  std::string Variables(Expression const& expression)
  {
    std::string out;
    for (int i = 0; i < expression.Variables.GetVariableCount(); ++i)
      out += (i ? "," : "") + Text(expression.Variables.GetName(i));
    return out;
  }
} // namespace

// The store leaves out what equals its own defaults, and these are not the values a new target
// starts with. Value starts at 0 but has the store default 0.5, so leaving out a 0 would turn it
// into 0.5 on the next load.
TEST(MParameterAccess, ConstructionAndStoreDefaultsDiffer)
{
  Plugin plugin;
  ASSERT_EQ(plugin.GetParameterIndex(plugin.mix), 0);
  ASSERT_EQ(plugin.GetParameterIndex(plugin.gain), 1);
  ASSERT_EQ(plugin.GetParameterIndex(plugin.depth), 2);
  Access fresh(&plugin);
  EXPECT_EQ(fresh.Value.GetEditedValue(), 0.0);
  EXPECT_EQ(fresh.MaxValue.GetEditedValue(), 1.0);
  EXPECT_EQ(fresh.Range.GetEditedValue(), 1.0);
  EXPECT_EQ(fresh.FullRange, 4);
  EXPECT_TRUE(fresh.ParameterEnabled);
  EXPECT_EQ(Text(fresh.ParameterExpression), "x");
  // Holding the text "x" does not make an expression object; parsing does.
  EXPECT_EQ(fresh.GetExpression(), nullptr);
  EXPECT_FALSE(fresh.HasShapeStorage()) << "the shape is made on first use";
  EXPECT_DOUBLE_EQ(fresh.GetShapeComputer().GetTwoWay(0.3), 0.3) << "a straight shape";

  fresh.ParameterName = MStringT<60>("Mix");
  MXmlItem item(MStringT<60>("Parameter"));
  MXmlStore save(MXmlStore::Saving, item);
  fresh.Store(save, &plugin);
  // MaxValue and Range are both 1, equal to their store defaults, and are left out. FullRange is
  // written here as 4 and below as 0.
  EXPECT_EQ(Attributes(item), "ParameterName=Mix Value=0 FullRange=4") << "a new target writes its Value 0";

  Access defaults(&plugin);
  defaults.ParameterName = MStringT<60>("Mix");
  // Matches the store default, so "Value" disappears from the output below.
  defaults.Value.SetEditedAndProcessing(0.5);
  defaults.FullRange = 0;
  MXmlItem second(MStringT<60>("Parameter"));
  MXmlStore saveSecond(MXmlStore::Saving, second);
  defaults.Store(saveSecond, &plugin);
  EXPECT_EQ(Attributes(second), "ParameterName=Mix FullRange=0");
}

// Gives the settings values that differ from both the constructor's and the store's defaults, so
// one that is not written or not read back cannot pass unnoticed.
TEST(MParameterAccess, StoreRoundTripsEverySetting)
{
  Plugin plugin;
  Access source(&plugin);
  source.ParameterName = MStringT<60>("Depth");
  source.Name = MStringT<60>("My depth");
  source.ParameterEnabled = false;
  source.Value.SetEditedAndProcessing(0.2);
  source.MaxValue.SetEditedAndProcessing(0.7);
  source.Range.SetEditedAndProcessing(0.4);
  source.FullRange = 2;
  source.Invert = source.UseFirstRange = true;
  source.ParameterExpressionEnabled = source.ParameterExpressionPostProcess = true;
  // Spaces and the capital letter are deliberate: the stored text must not be a tidied form.
  source.ParameterExpression = MStringT<60>(" 1 - X ");
  source.ShapeEnabled = true;
  // A new shape already has the points of a straight line. They must go before the falling line
  // from 1 to 0 is added.
  source.GetShape().Points.Clear();
  source.GetShape().AddEnvelopePoints(1.0, 0.0);
  MXmlItem item(MStringT<60>("Parameter"));
  MXmlStore save(MXmlStore::Saving, item);
  source.Store(save, &plugin);
  EXPECT_TRUE(item.HasSubItem(MStringT<60>("Shape")));

  Access loaded(&plugin);
  MXmlStore load(0, item);
  loaded.Store(load, &plugin);
  // The file holds the name alone; index 2 comes from looking up "Depth" during the load.
  EXPECT_EQ(loaded.TargetIndex, 2);
  EXPECT_EQ(Text(loaded.Name), "My depth");
  EXPECT_FALSE(loaded.ParameterEnabled);
  EXPECT_DOUBLE_EQ(loaded.Value.GetEditedValue(), 0.2);
  EXPECT_DOUBLE_EQ(loaded.MaxValue.GetEditedValue(), 0.7);
  EXPECT_DOUBLE_EQ(loaded.Range.GetEditedValue(), 0.4);
  EXPECT_DOUBLE_EQ(loaded.Range.GetProcessingValue(), 0.4);
  EXPECT_EQ(loaded.FullRange, 2);
  EXPECT_TRUE(loaded.Invert && loaded.UseFirstRange && loaded.ParameterExpressionPostProcess);
  EXPECT_EQ(Text(loaded.ParameterExpression), " 1 - X ") << "kept as given";
  ASSERT_NE(loaded.GetExpression(), nullptr) << "an enabled expression is parsed after the load";
  EXPECT_FALSE(loaded.GetExpression()->IsIdentity());
  EXPECT_TRUE(loaded.ShapeEnabled);
  EXPECT_NEAR(loaded.GetShapeComputer().GetTwoWay(0.25), 0.75, 1e-12) << "the evaluator follows the loaded shape";
}

// A target without a shape object must act and save just like one whose shape was made and left
// straight. Otherwise, making the object lazily would change sound or files.
TEST(MParameterAccess, TheShapeIsMadeOnlyForShapedTargetsAndActsAsTheStraightLineBefore)
{
  Plugin plugin;
  Access unmade(&plugin), made(&plugin);
  made.GetShape();
  ASSERT_FALSE(unmade.HasShapeStorage());
  ASSERT_TRUE(made.HasShapeStorage());
  EXPECT_FALSE(made.GetShape().Shadow.IsHeld()) << "nothing reads a target shape's shadow: it holds none";
  // Every caller limits what it shapes to 0..1: there the made straight line gives its input back bit for bit.
  for (double x : {0.0, 0x1p-60, 1e-9, 0.1, 1.0 / 3.0, 0.5, 0.7, 0.9999999, 1.0 - 0x1p-53, 1.0})
  {
    double const a = unmade.ApplyShape(x), b = made.ApplyShape(x);
    // Compares the bits, which is stricter than ==: a result of -0.0 for 0.0 would fail. The
    // inputs include 2^-60 and the largest double below 1, where rounding inside an interpolation
    // would show first.
    EXPECT_EQ(std::memcmp(&a, &x, sizeof x), 0) << x;
    EXPECT_EQ(std::memcmp(&b, &x, sizeof x), 0) << x;
  }
  EXPECT_FALSE(unmade.HasShapeStorage()) << "evaluating does not make it";

  // Saved shaped, an unmade target writes the straight line a made one writes.
  struct Case
  {
    char const* name;
    bool shaped;
    bool makeFirst;
  };
  Case const cases[] = {{"unshaped", false, false}, {"shaped, not made", true, false}, {"shaped, made", true, true}};
  // Keeps the three items until after the loop, where they are compared with one another.
  std::vector<std::unique_ptr<MXmlItem>> saved;
  for (Case const& c : cases)
  {
    Access target(&plugin);
    target.ParameterName = MStringT<60>("Mix");
    // Switched on without touching GetShape, so in the second case the save has to supply the
    // straight line itself.
    target.ShapeEnabled = c.shaped;
    if (c.makeFirst)
      target.GetShape();
    saved.push_back(std::make_unique<MXmlItem>(MStringT<60>("Parameter")));
    MXmlItem& item = *saved.back();
    MXmlStore save(MXmlStore::Saving, item);
    target.Store(save, &plugin);
    EXPECT_EQ(item.HasSubItem(MStringT<60>("Shape")), c.shaped) << c.name;

    // Loading makes the pair only for a shaped target.
    Access loaded(&plugin);
    MXmlStore load(0, item);
    loaded.Store(load, &plugin);
    EXPECT_EQ(loaded.ShapeEnabled, c.shaped) << c.name;
    EXPECT_EQ(loaded.HasShapeStorage(), c.shaped) << c.name;
    EXPECT_EQ(loaded.ApplyShape(0.375), 0.375) << c.name;
  }
  // Items 1 and 2 differ only in whether the shape object existed before the save.
  EXPECT_EQ(saved[1]->CompareTheEntireXML(*saved[2]), 0) << "the same straight line";
  EXPECT_NE(saved[0]->CompareTheEntireXML(*saved[1]), 0);
}

// Changes the three numbers by edit, by direct write and by load, and after each step compares the
// target's own fields with the parameters.
TEST(MParameterAccess, TheMappingsNumbersFollowEveryWriteOfValueMaxValueAndRange)
{
  // The mapping reads Value, MaxValue and Range from the target's own fields: each write path of the three
  // parameters must land there.
  Plugin plugin;
  Access target(&plugin);
  auto agree = [&](char const* step) {
    EXPECT_EQ(target.GetValueNumber(), target.Value.GetEditedValue()) << step;
    EXPECT_EQ(target.GetMaxValueNumber(), target.MaxValue.GetEditedValue()) << step;
    EXPECT_EQ(target.GetRangeNumber(), target.Range.GetEditedValue()) << step;
  };
  agree("construction");
  EXPECT_EQ(target.GetMaxValueNumber(), 1.0);
  EXPECT_EQ(target.GetRangeNumber(), 1.0);
  target.Value.SetEditedAndProcessing(0.25);
  target.MaxValue.SetParameterEdited(0.75);
  // Lies above the upper limit of 1. The check asks that field and parameter agree on the outcome,
  // whatever limit was applied.
  target.Range.SetParameterEdited(1.5);
  agree("edits, one beyond the range");
  EXPECT_EQ(target.GetValueNumber(), 0.25);
  EXPECT_EQ(target.GetMaxValueNumber(), 0.75);
  // Goes to the value inside the parameter and past the parameter's own setters, so a copy updated
  // by those alone would be stale here.
  target.Range.Value.SetValue(0.125);
  agree("a direct value write");
  EXPECT_EQ(target.GetRangeNumber(), 0.125);

  MXmlItem item(MStringT<60>("Parameter"));
  item.SetAttribute("ParameterName", MVariant(MStringT<60>("Mix")));
  item.SetAttribute("Value", MVariant(0.375));
  item.SetAttribute("MaxValue", MVariant(0.625));
  item.SetAttribute("Range", MVariant(0.5));
  MXmlStore load(0, item);
  target.Store(load, &plugin);
  agree("a load");
  EXPECT_EQ(target.GetValueNumber(), 0.375);
  EXPECT_EQ(target.GetMaxValueNumber(), 0.625);
  EXPECT_EQ(target.GetRangeNumber(), 0.5);
  for (int mode = 0; mode <= 5; ++mode)
  {
    // Ties the fields to their use: the mapping gets the same result from them as from the
    // parameters in modes 0 to 5.
    EXPECT_EQ(MRangeMode::GetValue(0.2, target.GetValueNumber(), target.GetMaxValueNumber(), target.GetRangeNumber(),
                                   mode, 0),
              MRangeMode::GetValue(0.2, target.Value.GetEditedValue(), target.MaxValue.GetEditedValue(),
                                   target.Range.GetEditedValue(), mode, 0))
        << "mode " << mode;
  }
}

// Compares two overloads of MapThroughRange, one given the plain amount and the other a prepared
// RangeAmount, over a grid of settings. Equal bits are required, so switching a loop to the
// prepared form cannot alter its output.
TEST(MParameterAccessSet, TheRangeStepMadeOnceForALoopGivesTheSameBits)
{
  // A loop over targets makes the amount's first steps once; every target must get exactly what the per-target
  // mapping gives.
  using Set = MAudioPlugin::MParameterAccessSetT<MAudioPlugin::MParamLockParameter>;
  Plugin plugin;
  MAudioPlugin::MParamLockParameter target(&plugin);
  int compared = 0;
  for (double value : {0.0, 0.2, 0.5, 0.9, 1.0})
    for (double maxValue : {0.0, 0.35, 1.0})
      for (double range : {0.0, 0.4, 1.0})
      {
        target.Value.SetEditedAndProcessing(value);
        target.MaxValue.SetEditedAndProcessing(maxValue);
        target.Range.SetEditedAndProcessing(range);
        // 1e-17 is too small to change a number near 1 when added to it, and 1.0 - 1e-16 rounds to
        // the last double below 1. Reordered arithmetic would differ there first.
        for (double u : {0.0, 1e-17, 0.3, 0.5, 0.77, 1.0 - 1e-16, 1.0})
        {
          // Made once per amount and reused over modes and inversions, so it must not depend on
          // either.
          Set::RangeAmount const amount(u);
          for (int mode = 0; mode <= 5; ++mode)
            for (bool invert : {false, true})
            {
              target.FullRange = mode;
              double const each = Set::MapThroughRange(target, invert, u);
              double const once = Set::MapThroughRange(target, invert, amount);
              EXPECT_EQ(std::memcmp(&each, &once, sizeof each), 0)
                  << "value " << value << " max " << maxValue << " range " << range << " u " << u << " mode "
                  << mode << " invert " << invert;
              ++compared;
            }
        }
      }
  // 3780 comparisons. The count guards against a loop that silently runs too few times.
  EXPECT_EQ(compared, 5 * 3 * 3 * 7 * 6 * 2);
}

// Covers an item without a name, a name without other keys, and values out of range. The three
// rules differ: the first keeps the constructor's values, the second takes the store's defaults
// and the third clamps.
TEST(MParameterAccess, LoadRulesForMissingKeys)
{
  Plugin plugin;
  // Without "ParameterName" the target is disabled with index 0 and nothing else is read.
  MXmlItem nameless(MStringT<60>("Parameter"));
  nameless.SetAttribute("Invert", MVariant(true));
  nameless.SetAttribute("Value", MVariant(0.9));
  nameless.SetAttribute("FullRange", MVariant(3));
  Access a(&plugin);
  // A value other than 0, so that the reset during the load can be seen.
  a.TargetIndex = 5;
  MXmlStore loadA(0, nameless);
  a.Store(loadA, &plugin);
  EXPECT_FALSE(a.ParameterEnabled);
  EXPECT_EQ(a.TargetIndex, 0);
  EXPECT_FALSE(a.Invert);
  EXPECT_EQ(a.Value.GetEditedValue(), 0.0);
  EXPECT_EQ(a.FullRange, 4);

  // A named item without the other keys: store defaults, and FullRange 0 although a new target holds 4.
  MXmlItem named(MStringT<60>("Parameter"));
  named.SetAttribute("ParameterName", MVariant(MStringT<60>("Mix")));
  named.SetAttribute("ShapeEnabled", MVariant(true)); // ignored without a "Shape" sub-item
  Access b(&plugin);
  MXmlStore loadB(0, named);
  b.Store(loadB, &plugin);
  EXPECT_TRUE(b.ParameterEnabled);
  EXPECT_EQ(b.TargetIndex, 0);
  EXPECT_EQ(b.FullRange, 0);
  // The store default replaces the constructor's 0, so a missing "Value" and a new target are not
  // the same.
  EXPECT_DOUBLE_EQ(b.Value.GetEditedValue(), 0.5);
  EXPECT_DOUBLE_EQ(b.MaxValue.GetEditedValue(), 1.0);
  EXPECT_FALSE(b.ShapeEnabled);
  EXPECT_EQ(b.GetExpression(), nullptr);

  // Hostile values are clamped into 0..1.
  named.SetAttribute("Value", MVariant(MStringT<60>("1e300")));
  named.SetAttribute("Range", MVariant(MStringT<60>("-4")));
  Access c(&plugin);
  MXmlStore loadC(0, named);
  c.Store(loadC, &plugin);
  // The text is read as a number and then limited: 1e300 becomes 1 here, and -4 becomes 0 below.
  EXPECT_EQ(c.Value.GetEditedValue(), 1.0);
  EXPECT_EQ(c.Range.GetEditedValue(), 0.0);
}

// The lookup finds a parameter by its older ID with the switch on or off. The switch decides only
// whether the target's stored name is replaced by the current one.
TEST(MParameterAccess, ResolutionRewritesOlderIDs)
{
  Plugin plugin;
  for (bool rewrite : {true, false})
  {
    Access::UpdateParameterAssociationUpdatesID.store(rewrite);
    Access target(&plugin);
    target.ParameterName = MStringT<60>("Equalizer band 1 Gain");
    EXPECT_TRUE(target.UpdateParameterAssociation());
    EXPECT_EQ(target.TargetIndex, 1);
    EXPECT_EQ(Text(target.ParameterName), rewrite ? "EQ 1 Gain" : "Equalizer band 1 Gain");
    EXPECT_EQ(target.GetTargetParameter(), &plugin.gain);
  }
  // The switch is shared by the whole process, so later tests need it put back.
  Access::UpdateParameterAssociationUpdatesID.store(true);

  Access empty(&plugin);
  // Starts at 2 so that the fall to 0 is visible.
  empty.TargetIndex = 2;
  EXPECT_FALSE(empty.UpdateParameterAssociation());
  EXPECT_FALSE(empty.ParameterEnabled);
  EXPECT_EQ(empty.TargetIndex, 0);

  Access unknown(&plugin);
  unknown.ParameterName = MStringT<60>("Zzyzx");
  // True although nothing was found: the result says that there was a name to look up. Whether it
  // led anywhere is told by TargetIndex, negative here, or by a null GetTargetParameter.
  EXPECT_TRUE(unknown.UpdateParameterAssociation());
  EXPECT_LT(unknown.TargetIndex, 0);
  EXPECT_EQ(unknown.GetTargetParameter(), nullptr);
}

TEST(MParameterExpression, ReferencesAndVariables)
{
  struct Case
  {
    char const* text;
    bool identity;
    char const* references;
    char const* variables;
  };
  // The parser reads at most four digits, so "p12345" refers to p1234, index 1233. "pi" also gives
  // a reference, a p without a number and so index -1. "p-1" has index -1 - 1 = -2. A name used
  // twice, as in "mp2 * mp2", is listed once at its first place, and capitals are registered in
  // lower case.
  Case const cases[] = {
      {"x", true, "", ""},
      {"X", true, "", ""},
      {" x ", true, "", ""},
      {"p1 + mp2", false, "0:2:0:p 5:3:1:mp", "x,p1,mp2"},
      {"mp2 * mp2 + P1", false, "0:3:1:mp 12:2:0:p", "x,mp2,p1"},
      {"p12345", false, "0:5:1233:p", "x,p1234"},
      {"pi * x", false, "0:1:-1:p", "x,p"},
      {"p-1", false, "0:3:-2:p", "x,p-1"},
      {"x +", true, "", ""},
      {"sqr(", true, "", ""},
      {"", true, "", ""},
  };
  for (Case const& c : cases)
  {
    Expression expression{MStringT<60>(c.text)};
    EXPECT_EQ(expression.IsIdentity(), c.identity) << c.text;
    EXPECT_EQ(Text(expression.GetText()), c.text) << "the text is kept as given";
    EXPECT_EQ(References(expression), c.references) << c.text;
    // Identity expressions register no variables, not even x.
    EXPECT_EQ(Variables(expression), c.variables) << c.text;
    // A missing tree is what marks the identity, whether the text was a bare x or could not be
    // parsed.
    EXPECT_EQ(expression.Tree == nullptr, c.identity) << c.text;
  }

  // Nesting deeper than the parser allows gives the identity, not a stack overflow.
  std::string deep = std::string(5000, '(') + "x" + std::string(5000, ')');
  Expression nested{MStringT<60>(deep.c_str())};
  EXPECT_TRUE(nested.IsIdentity());
  // The limit must leave room for ordinary nesting: 200 levels still parse.
  std::string allowed = std::string(200, '(') + "1-x" + std::string(200, ')');
  Expression fine{MStringT<60>(allowed.c_str())};
  EXPECT_FALSE(fine.IsIdentity());

  // A parse error on an existing expression leaves the identity and the new text.
  Expression reparsed{MStringT<60>("p1")};
  reparsed.Parse(MStringT<60>("p1 +"));
  EXPECT_TRUE(reparsed.IsIdentity());
  // The reference from the earlier "p1" has to go as well, or the target would keep depending on
  // something its text no longer gives.
  EXPECT_EQ(reparsed.GetReferenceCount(), 0);
  EXPECT_EQ(Text(reparsed.GetText()), "p1 +");
}

// Whatever the text computes, Evaluate has to return a number within 0 to 1: results beyond are
// limited, NaN becomes 0, and references without a source read 0.
TEST(MParameterExpression, EvaluationChecksNumbersAndLimits)
{
  Sources sources;
  sources.targets = {0.25, 0.5};
  sources.multi = {0.75};
  struct Case
  {
    char const* text;
    double x;
    double expected;
  };
  double const nan = std::numeric_limits<double>::quiet_NaN();
  // With two targets, p3 is past the end and reads 0, leaving 0.1. "mp1 - x" is 0.75 - 0.5 = 0.25.
  // By IEEE rules 0.5 / 0 - 0.5 / 0 is infinity minus infinity, a NaN, for which 0 is expected.
  // "-3 * x" is -1.5 and ends at the lower limit.
  Case const cases[] = {
      {"x", 0.3, 0.3},        {"x", 1.5, 1.0},     {"x", nan, 0.0},      {"p1 + p2", 0, 0.75},
      {"mp1 - x", 0.5, 0.25}, {"p3 + 0.1", 0, 0.1}, {"p0 + 0.2", 0, 0.2}, {"p-1*0 + 0.3", 0, 0.3},
      {"mp9999 + 0.4", 0, 0.4}, {"mp-9999*0 + 0.1", 0, 0.1}, {"x / 0 - x / 0", 0.5, 0.0}, {"0 / 0", 0.5, 0.0},
      {"-3 * x", 0.5, 0.0},
  };
  for (Case const& c : cases)
  {
    Expression expression{MStringT<60>(c.text)};
    EXPECT_EQ(expression.Evaluate(c.x, sources), c.expected) << c.text << " at " << c.x;
  }
}

// Python's eval over the shared arithmetic subset, clamped to 0..1, is the reference.
TEST(MParameterExpression, ArithmeticMatchesPythonEval)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  // The texts must mean the same in both languages, so they keep to lower-case names, the four
  // operations, brackets and the constants pi and e.
  char const* const expressions[] = {
      "x",
      "1 - x",
      "x * x",
      "(x + p1) / 2",
      "p1 * mp1 + x / 3",
      "pi / 4 * x",
      "e / 3 - x",
      "(((x))) - (p1 - mp1) * 2",
      "x / (p1 + 0.25)",
      "-x + 1.25",
      "2 * x - p1 * (mp1 - 0.5) / 0.3",
      "x * 1e+1 / 12",
  };
  // The columns are x, p1 and mp1. The rows include both ends of the range.
  double const points[][3] = {{0.0, 0.2, 0.9}, {0.3, 0.7, 0.1}, {0.55, 0.45, 0.65}, {1.0, 0.0, 1.0}};
  std::ostringstream script;
  // Seventeen significant digits let Python read back exactly the double used here; fewer would
  // add a difference of their own.
  script.precision(17);
  script << "import math\nfrom math import pi, e\nexprs = [";
  for (char const* text : expressions)
    script << "'" << text << "',";
  script << "]\npoints = [";
  for (auto const& p : points)
    script << "(" << p[0] << "," << p[1] << "," << p[2] << "),";
  // Python raises an error on division by zero, so the script turns that into NaN and then applies
  // Evaluate's own rule, NaN to 0 and the rest limited to 0..1. It prints expressions in the outer
  // loop and points in the inner one, and the reading loops below must keep that order.
  script << "]\n"
            "for t in exprs:\n"
            "  for (x, p1, mp1) in points:\n"
            "    try:\n"
            "      v = eval(t, {'pi': math.pi, 'e': math.e, 'x': x, 'p1': p1, 'mp1': mp1})\n"
            "    except ZeroDivisionError:\n"
            "      v = float('nan')\n"
            "    v = 0.0 if v != v else min(max(v, 0.0), 1.0)\n"
            "    print(repr(v))\n";
  MPythonOracle oracle = MPythonOracle::Inline(script.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  for (char const* text : expressions)
  {
    Expression expression{MStringT<60>(text)};
    // A text that fails to parse acts as x and might agree with Python at some points, so it is
    // rejected before comparing.
    ASSERT_FALSE(expression.IsIdentity() && std::string(text) != "x") << text;
    for (auto const& p : points)
    {
      Sources sources;
      sources.targets = {p[1]};
      sources.multi = {p[2]};
      double expected = 0;
      // Stops when the output runs short, since later lines would be matched with the wrong
      // expression.
      ASSERT_TRUE(lines >> expected) << text;
      EXPECT_NEAR(expression.Evaluate(p[0], sources), expected, 1e-12) << text << " at x=" << p[0];
    }
  }
}

// Follows the expression object through its life: absent at first, made by the first parse, kept
// while the text is unchanged, parsed again when it changes, and still there after the switch goes
// off.
TEST(MParameterAccess, ExpressionObjectFollowsTheText)
{
  Plugin plugin;
  Access target(&plugin);
  Sources sources;
  EXPECT_DOUBLE_EQ(target.ApplyExpression(0.4, sources), 0.4) << "disabled: the input, limited";
  target.ParameterExpressionEnabled = true;
  EXPECT_DOUBLE_EQ(target.ApplyExpression(1.4, sources), 1.0) << "no object yet";
  target.ParameterExpression = MStringT<60>("1 - x");
  // The field ParameterExpression is what gets parsed, not the argument: "1 - x" turns 0.25 into
  // 0.75 below, while "ignored" would not.
  target.ParseParameterExpression(MStringT<60>("ignored"), 0);
  Expression* first = target.GetExpression();
  ASSERT_NE(first, nullptr);
  EXPECT_DOUBLE_EQ(target.ApplyExpression(0.25, sources), 0.75);
  target.ParseParameterExpression(MStringT<60>(), 0);
  EXPECT_EQ(target.GetExpression(), first) << "the same text is not parsed again";
  target.ParameterExpression = MStringT<60>("1 - X");
  target.ParseParameterExpression(MStringT<60>(), 0);
  EXPECT_EQ(Text(target.GetExpression()->GetText()), "1 - X") << "texts compare exactly";
  target.ParameterExpression = MStringT<60>("((");
  target.ParseParameterExpression(MStringT<60>(), 0);
  EXPECT_TRUE(target.GetExpression()->IsIdentity());
  // Broken text passes the input through, so a typing error does not silence the controller.
  EXPECT_DOUBLE_EQ(target.ApplyExpression(0.25, sources), 0.25);
  target.ParameterExpressionEnabled = false;
  EXPECT_NE(target.GetExpression(), nullptr) << "disabling keeps the object";
}

// The dependent lists record who must be updated when a multi-parameter changes. The second
// argument of ManageDependency adds with 1 and removes with 0, and the expression's mp references
// select the lists.
TEST(MParameterAccess, ManageDependencyAddsAndRemoves)
{
  Plugin plugin;
  Access target(&plugin);
  target.ParameterName = MStringT<60>("EQ 1 Gain"); // registry index 1, but no multi-parameter's value
  // mp1 and mp3 lead to lists 0 and 2. mp9 and mp-2 have no list and must be skipped, and p2 names
  // a target, not a multi-parameter.
  target.ParameterExpression = MStringT<60>("mp1 + mp3 + mp9 + mp-2 + p2");
  target.ParseParameterExpression(MStringT<60>(), 0);
  plugin.dependents[0].Add(7);
  plugin.dependents[0].Add(9);
  target.ManageDependency(5, 1);
  // Repeated on purpose: an index already in the list must not be added again.
  target.ManageDependency(5, 1);
  auto list = [&](int i) {
    std::string out;
    for (int k = 0; k < plugin.dependents[i].GetCount(); ++k)
      out += (k ? "," : "") + std::to_string(plugin.dependents[i][k]);
    return out;
  };
  EXPECT_EQ(list(0), "7,9,5") << "each index once";
  // List 1 would be touched if the gain's registry index 1, or the index 1 of p2, were taken for a
  // multi-parameter number.
  EXPECT_EQ(list(1), "") << "a registry index is no multi-parameter number";
  EXPECT_EQ(list(2), "5");
  EXPECT_EQ(list(3), "");
  plugin.dependents[0].Add(4);
  target.ManageDependency(7, 0); // 7 is not this target's, yet it is in mp1's list: the expression removes it
  // The list was 7,9,5,4. Removing 7 puts the 4 in its place, so code reading the lists cannot
  // rely on their order.
  EXPECT_EQ(list(0), "4,9,5") << "the last entry moves into the freed place";
  target.ManageDependency(5, 0);
  EXPECT_EQ(list(0), "4,9");
  EXPECT_EQ(list(1), "");
  EXPECT_EQ(list(2), "");

  // An identity expression changes nothing, even for a target that is a multi-parameter.
  Access identity(&plugin);
  // Mix has registry index 0, so a mistaken add would land in list 0, which has two entries at
  // this point.
  identity.ParameterName = MStringT<60>("Mix");
  identity.ParseParameterExpression(MStringT<60>(), 0);
  identity.ManageDependency(3, 1);
  EXPECT_EQ(plugin.dependents[0].GetCount(), 2);
  // Has never been parsed, so there is no expression object to take references from.
  Access none(&plugin);
  none.ManageDependency(3, 1);
  EXPECT_EQ(plugin.dependents[0].GetCount(), 2);
}

// Follows an amount through the stages of MapTarget: shape, expression, inversion and range.
// Settings are chosen so that a stage done twice, left out or put in the wrong place changes the
// number.
TEST(MParameterAccessSet, MapTargetAppliesShapeExpressionAndRange)
{
  Plugin plugin;
  MPluginParamLock lock(plugin);
  MAudioPlugin::MParameterAccessSetT<MAudioPlugin::MParamLockParameter>& set = lock;
  // The set takes the new object and returns a reference to it, which is used from here on.
  auto& first = set.AddTarget(new MAudioPlugin::MParamLockParameter(&plugin));
  auto& second = set.AddTarget(new MAudioPlugin::MParamLockParameter(&plugin));
  first.Value.SetEditedAndProcessing(0.2);
  first.MaxValue.SetEditedAndProcessing(0.6);
  first.FullRange = MRangeMode::ValueToMax;
  second.Value.SetEditedAndProcessing(0.5);
  second.Range.SetEditedAndProcessing(0.4);

  struct Case
  {
    int mode;
    double u;
    double expected;
  };
  // The second target's own range (Value 0.5, MaxValue 1, Range 0.4) in each mode.
  for (Case c : {Case{0, 1.0, 0.7}, Case{1, 0.0, 0.3}, Case{2, 1.0, 0.9}, Case{3, 0.5, 0.3}, Case{4, 0.5, 0.75},
                 Case{9, 0.9, 0.5}})
  {
    // Mode 2 at amount 1 adds the whole Range, 0.5 + 0.4 = 0.9. Mode 3 at 0.5 takes off half of
    // it, 0.5 - 0.2 = 0.3. Mode 4 at 0.5 lies halfway from 0.5 to 1, so 0.75. The unknown mode 9
    // gives the plain Value.
    second.FullRange = c.mode;
    EXPECT_NEAR(set.MapTarget(1, c.u, false), c.expected, 1e-12) << "mode " << c.mode;
  }
  // UseFirstRange takes the first target's Value, MaxValue, Range and mode; the first target ignores it.
  second.UseFirstRange = true;
  // Halfway through the first target's 0.2 to 0.6. The target's own settings would not give 0.4.
  EXPECT_NEAR(set.MapTarget(1, 0.5, false), 0.4, 1e-12);
  second.Invert = true;
  EXPECT_NEAR(set.MapTarget(1, 1.0, false), 0.2, 1e-12) << "the target's own inversion";
  first.UseFirstRange = true;
  // For target 0 the switch would point to itself; the result is the upper end of its own range.
  EXPECT_NEAR(set.MapTarget(0, 1.0, false), 0.6, 1e-12);

  // The expression before the mapping, or after it with the post-process switch; p1 reads the first target's
  // parameter.
  second.UseFirstRange = second.Invert = false;
  second.FullRange = MRangeMode::ValueToMax;
  // With Value 0 and MaxValue 1 the range passes the amount through, so the next two results show
  // the expression alone: 0.8 * 0.5 = 0.4, or 0.8 without it.
  second.Value.SetEditedAndProcessing(0.0);
  first.ParameterName = MStringT<60>("Depth");
  // Needed for p1: without the lookup, the first target has no parameter to read.
  first.UpdateParameterAssociation();
  plugin.depth.Value.SetValue(0.5);
  second.ParameterExpressionEnabled = true;
  second.ParameterExpression = MStringT<60>("x * p1");
  second.ParseParameterExpression(MStringT<60>(), 0);
  EXPECT_NEAR(set.MapTarget(1, 0.8, true), 0.4, 1e-12);
  EXPECT_NEAR(set.MapTarget(1, 0.8, false), 0.8, 1e-12) << "without expressions (the lock's use)";
  second.ParameterExpression = MStringT<60>("1 - x");
  second.ParseParameterExpression(MStringT<60>(), 0);
  // Halving the range makes the order visible: expression first gives 0.4, and range first gives
  // 0.9.
  second.MaxValue.SetEditedAndProcessing(0.5);
  EXPECT_NEAR(set.MapTarget(1, 0.2, true), 0.4, 1e-12) << "1 - 0.2 = 0.8, mapped onto 0..0.5";
  second.ParameterExpressionPostProcess = true;
  EXPECT_NEAR(set.MapTarget(1, 0.2, true), 0.9, 1e-12) << "0.2 mapped to 0.1, then 1 - 0.1";
  // A shape in front: the falling line turns 0.2 into 0.8.
  second.ParameterExpressionEnabled = false;
  second.ShapeEnabled = true;
  second.GetShape().Points.Clear();
  second.GetShape().AddEnvelopePoints(1.0, 0.0);
  // The points were edited directly, so the evaluator has to be set up again from the shape. After
  // a load, Store has already seen to this.
  second.GetShapeComputer().Initialize(second.GetShape(), 0, 1);
  // The shape turns 0.2 into 0.8, and the range 0 to 0.5 halves that. Left unshaped, the result
  // would be 0.1.
  EXPECT_NEAR(set.MapTarget(1, 0.2, true), 0.4, 1e-12);
  EXPECT_EQ(set.MapTarget(5, 0.2, true), 0.0) << "outside the list";
}
