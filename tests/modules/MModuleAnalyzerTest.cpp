#include "modules/MModuleAnalyzer.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
  using Analyzer = MModuleAnalyzer::Analyzer;

  enum Step
  {
    LoadX,
    LoadY,
    LoadEmpty,
    ConfigureA,
    ConfigureB,
    TakeEffect,
  };

  // Two configurations that set the same fields, as a module's successive ones do; with the input capability, so
  // that a save keeps the source (without it, saving sets the source to 0).
  void A(Analyzer& analyzer, bool)
  {
    analyzer.Features = static_cast<unsigned char>(analyzer.Features | Analyzer::InputCapability);
    analyzer.Alpha = 0.5f, analyzer.Source = 2;
  }
  void B(Analyzer& analyzer, bool)
  {
    analyzer.Features = static_cast<unsigned char>(analyzer.Features | Analyzer::InputCapability);
    analyzer.Alpha = 0.25f, analyzer.Source = 1;
  }

  // The item of an analyzer's save (`change`d from a fresh one) into `item`.
  void Saved(MXmlItem& item, void (*change)(Analyzer&))
  {
    Analyzer analyzer;
    change(analyzer);
    MXmlStore save(1, item);
    analyzer.Store(save);
  }

  void Apply(MModuleAnalyzer& analyzer, Step step, MXmlItem const& x, MXmlItem const& y)
  {
    MXmlItem item(MStringT<60>("Analyzer"));
    switch (step)
    {
    case LoadX:
    case LoadY:
    case LoadEmpty:
    {
      if (step != LoadEmpty)
        item = step == LoadX ? x : y;
      MXmlStore load(0, item);
      analyzer.Store(load);
      break;
    }
    case ConfigureA:
      analyzer.Configure(&A);
      break;
    case ConfigureB:
      analyzer.Configure(&B);
      break;
    case TakeEffect:
      analyzer.InitializeLoaded(44100.0);
      break;
    }
  }

  /// Whether a save of `analyzer` gives `reference`.
  bool SavesAs(MModuleAnalyzer& analyzer, MXmlItem const& reference)
  {
    MXmlItem item(MStringT<60>("Analyzer"));
    MXmlStore save(1, item);
    analyzer.Store(save);
    return item.CompareTheEntireXML(reference) == 0;
  }
} // namespace

// Whatever comes before the analyzer is made, kept or noted, it ends as the analyzer that was made first and took
// every configuration and load in turn: in its saves before it is made and after, and in its rate.
TEST(MModuleAnalyzer, LoadsKeptUntilTheAnalyzerIsMadeEndAsOnAMadeAnalyzer)
{
  MXmlItem x(MStringT<60>("Analyzer")), y(MStringT<60>("Analyzer"));
  Saved(x, [](Analyzer& a) { a.Slope = 4.5, a.FFTSizePow = 13, a.Source = 1, a.SonogramEnabled = true; });
  Saved(y, [](Analyzer& a) { a.Gain = 6.0, a.AverageLength = 0.5, a.EnableWhenHidden = true; });
  ASSERT_NE(x.CompareTheEntireXML(y), 0);
  std::vector<std::vector<Step>> const scripts = {
      {LoadX},
      {ConfigureA, LoadX},
      {ConfigureA, LoadEmpty, LoadX},
      {ConfigureA, LoadX, ConfigureB},
      {ConfigureA, LoadX, LoadY},
      {LoadX, LoadEmpty},
      {ConfigureA, LoadX, TakeEffect, ConfigureB},
      {LoadEmpty, TakeEffect, LoadX},
      {ConfigureB, LoadX, TakeEffect},
      {ConfigureA, TakeEffect, LoadY, LoadX},
  };
  for (std::size_t k = 0; k < scripts.size(); ++k)
  {
    SCOPED_TRACE(k);
    MModuleAnalyzer early, late;
    early.Make();
    for (Step step : scripts[k])
    {
      Apply(early, step, x, y);
      Apply(late, step, x, y);
    }
    MXmlItem reference(MStringT<60>("Analyzer"));
    {
      MXmlStore save(1, reference);
      early.Store(save);
    }
    bool const made = late.Get() != nullptr;
    EXPECT_TRUE(SavesAs(late, reference)) << "saved before it is made";
    EXPECT_EQ(late.Get() != nullptr, made) << "a save makes none";
    Analyzer& analyzer = late.Make();
    EXPECT_TRUE(SavesAs(late, reference)) << "saved once made";
    EXPECT_EQ(analyzer.GetInputRate(), early.Get()->GetInputRate());
    EXPECT_EQ(analyzer.Source, early.Get()->Source);
  }
}

// A load of a module's settings makes no analyzer; what makes one is a set-up or an accessor.
TEST(MModuleAnalyzer, ALoadMakesNoAnalyzerAndAnyLaterStepMakesItFirst)
{
  MXmlItem x(MStringT<60>("Analyzer"));
  Saved(x, [](Analyzer& a) { a.Slope = 4.5; });
  MModuleAnalyzer analyzer;
  analyzer.Configure(&A);
  Apply(analyzer, LoadX, x, x);
  EXPECT_EQ(analyzer.Get(), nullptr);
  Apply(analyzer, LoadEmpty, x, x);
  ASSERT_NE(analyzer.Get(), nullptr) << "a second load is read by the analyzer made first";
  EXPECT_DOUBLE_EQ(analyzer.Get()->Slope, 3.0) << "the empty item loads every default";
}
