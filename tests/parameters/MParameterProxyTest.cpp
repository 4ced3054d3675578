// Parameter proxies (a parameter forwarding to another), text proxies (own value, another parameter's texts) and
// text by value (a log10 frequency whose texts may come from another value).

#include "kernel/text/MValueTexts.h"
#include "kernel/threads/MLock.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterOwner.h"
#include "parameters/MParameterProxy.h"
#include "parameters/MParameterTextByValue.h"
#include "parameters/MParameterTextProxy.h"
#include "parameters/ParameterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace MParameterTesting;

namespace
{
  struct TargetedProxy : MParameterProxy
  {
    using MParameterProxy::MParameterProxy;
    // Not owned, and read again on each GetProxy call, so a test can swap or clear the target
    // between two calls.
    MParameter* target = nullptr;
    MParameter* GetProxy() const override { return target; }
  };

  /// A lock that counts entries and exits and may refuse.
  struct CountingLock : MSynchronizer
  {
    // Does the actual locking; the wrapper adds only the counts and the refusal.
    MLock lock;
    int entered = 0, exited = 0;
    bool refuse = false;
    bool Enter(bool wait, int mode, bool spinOnly) override
    {
      // A refused entry is neither counted nor passed to the inner lock, so the caller must not
      // call Exit for it.
      if (refuse)
        return false;
      ++entered;
      return lock.Enter(wait, mode, spinOnly);
    }
    void Exit(int mode) override
    {
      ++exited;
      lock.Exit(mode);
    }
  };

  struct Registry : MParameterRegistry
  {
    // The parameters are not owned: tests push the addresses of their locals, which have to
    // outlive their use through the registry.
    std::vector<MParameter*> entries;
    MParameterAutomationSink* AddParameter(MParameter& parameter, MStringT<60> const&) override
    {
      entries.push_back(&parameter);
      return nullptr;
    }
    int GetAutomationCount() const noexcept override { return int(entries.size()); }
    // There is no range check, so a caller has to compare the index with GetAutomationCount first.
    MParameter* GetAutomationParameter(int i) const noexcept override { return entries[std::size_t(i)]; }
  };

  using Percent = MParameterDoubleT<MValuePercents>;
} // namespace

TEST(MParameterProxy, ForwardsValuesAndTextsUnderTheLock)
{
  Percent target;
  target.SetD(nullptr, "Depth", "Depth", "");
  target.Value.SetDefaultValue(0.25);
  CountingLock lock;
  TargetedProxy proxy(MStringT<60>("Parameter 1 Value"));
  proxy.ProxyLock = &lock;
  proxy.target = &target;

  EXPECT_TRUE(proxy.SetParameterEdited(0.75));
  EXPECT_DOUBLE_EQ(target.GetEditedValue(), 0.75);
  EXPECT_FALSE(proxy.SetParameterEdited(0.75)) << "no change, no notification";
  EXPECT_DOUBLE_EQ(proxy.GetParameterEdited(), 0.75);
  proxy.SetParameterProcessing(0.5);
  EXPECT_DOUBLE_EQ(target.GetProcessingValue(), 0.5);
  EXPECT_DOUBLE_EQ(proxy.GetParameterProcessing(), 0.5);
  // 0.25 is the target's default; the proxy's own answer without a target would be 0.5.
  EXPECT_DOUBLE_EQ(proxy.GetParameterDefaultValue(), 0.25);
  EXPECT_EQ(Text(proxy.GetParameterValueTextFrom01(0.5)), Text(target.GetParameterValueTextFrom01(0.5)));
  EXPECT_EQ(Text(proxy.GetParameterValueText()), Text(target.GetParameterValueText()));
  EXPECT_DOUBLE_EQ(proxy.ParseParameterValueText(MStringT<60>("40")), 0.4);
  EXPECT_EQ(Text(proxy.GetParameterName(1)), "Parameter 1 Value") << "the own name, never the target's";
  EXPECT_EQ(lock.entered, lock.exited);
  // Three edited calls, two processing calls, the default, two texts and one parse make nine. A
  // forwarded call added above must raise this number.
  EXPECT_EQ(lock.entered, 9) << "every forwarded call but the name";

  // The proxy's own processing notification follows the target's.
  int processed = 0;
  struct Listener : MEventTarget
  {
    int* count;
    void On(MOnNotifyParams&) { ++*count; }
  } listener;
  listener.count = &processed;
  // Added only now, so the earlier SetParameterProcessing(0.5) is not in the count.
  proxy.OnProcessingChange.Add(&listener, &Listener::On);
  proxy.SetParameterProcessing(0.2);
  EXPECT_EQ(processed, 1);

  // Without a target: neutral results, and the default reads 0.5.
  proxy.target = nullptr;
  EXPECT_FALSE(proxy.SetParameterEdited(0.1));
  EXPECT_EQ(proxy.GetParameterEdited(), 0.0);
  // The default is the one neutral number that is not 0: without a target it reads 0.5.
  EXPECT_EQ(proxy.GetParameterDefaultValue(), 0.5);
  EXPECT_EQ(Text(proxy.GetParameterValueText()), "");
  EXPECT_EQ(proxy.ParseParameterValueText(MStringT<60>("40")), 0.0);
  proxy.SetParameterProcessing(0.3);
  EXPECT_EQ(processed, 2) << "its own notifications also without a target";

  // A lock that cannot be entered: neutral results, guards released.
  proxy.target = &target;
  lock.refuse = true;
  // A refused lock answers like a missing target, with 0.5, and not like a busy guard, which gives
  // 0.
  EXPECT_EQ(proxy.GetParameterDefaultValue(), 0.5);
  EXPECT_EQ(proxy.GetParameterEdited(), 0.0);
  lock.refuse = false;
  // Had the refused calls kept their guard, this read would find it held and answer 0 instead of
  // the target's 0.75.
  EXPECT_DOUBLE_EQ(proxy.GetParameterEdited(), 0.75) << "the guards were given back";
}

TEST(MParameterProxy, ASelfProxyDoesNotRecurse)
{
  struct SelfProxy : MParameterProxy
  {
    // The proxy is its own target, so each forwarded call comes back to itself and would go on
    // without end if a guard did not stop the second entry. The cast is needed because GetProxy is
    // const but returns a mutable pointer.
    MParameter* GetProxy() const override { return const_cast<SelfProxy*>(this); }
  } proxy;
  EXPECT_EQ(proxy.GetParameterEdited(), 0.0);
  EXPECT_EQ(proxy.GetParameterProcessing(), 0.0);
  // The outer call takes the guard and forwards to itself; the inner call finds it held and
  // answers 0, which the outer call passes on as its target's default.
  EXPECT_EQ(proxy.GetParameterDefaultValue(), 0.0) << "the busy guard's neutral default";
  EXPECT_FALSE(proxy.SetParameterEdited(0.5));
  EXPECT_FALSE(proxy.SetGain(2.0));
  EXPECT_EQ(Text(proxy.GetParameterValueText()), "");
  EXPECT_EQ(Text(proxy.GetParameterValueTextFrom01(0.3)), "");
  EXPECT_EQ(proxy.ParseParameterValueText(MStringT<60>("1")), 0.0);
  // Nothing to compare here: these two calls only have to return.
  proxy.InitializeByEdited();
  proxy.EnsureRange();
}

TEST(MParameterProxy, AProxySureOfNoTargetAnswersAtOnceUnlessItsGuardIsHeld)
{
  struct Proxy : TargetedProxy
  {
    // Separate from target, so a proxy can say it has none while target is still set. That shows
    // whether the answer is taken at its word.
    bool noTarget = false;
    bool HasNoTarget() const noexcept override { return noTarget; }
  };
  // A target whose default asks the proxy again after the proxy has come to say it has none: the inner call finds
  // the value guard held and answers busy (0), not as without a target (0.5).
  struct Asking : Percent
  {
    Proxy* proxy = nullptr;
    // Starts at -1, which no answer gives, so it shows whether the inner call took place. Mutable
    // because a const method writes it.
    mutable double inner = -1.0;
    double GetParameterDefaultValue() const override
    {
      // Runs while the outer call holds the value guard. The inner call must test the guard before
      // HasNoTarget: in the other order it would answer 0.5.
      proxy->noTarget = true;
      inner = proxy->GetParameterDefaultValue();
      return 0.25;
    }
  } target;
  CountingLock lock;
  Proxy proxy;
  proxy.ProxyLock = &lock;
  proxy.target = &target;
  target.proxy = &proxy;
  EXPECT_EQ(proxy.GetParameterDefaultValue(), 0.25);
  EXPECT_EQ(target.inner, 0.0) << "the held guard's busy answer";
  EXPECT_EQ(lock.entered, 1) << "the inner call returned at the guard";

  // Sure of no target: the neutral answers of a proxy without one, with neither lock nor target asked.
  target.Value.SetValue(0.75);
  // The counts start afresh, while noTarget is still true from the call above; the checks below
  // depend on that.
  lock.entered = lock.exited = 0;
  EXPECT_EQ(proxy.GetParameterDefaultValue(), 0.5);
  EXPECT_EQ(proxy.GetParameterEdited(), 0.0);
  EXPECT_FALSE(proxy.SetParameterEdited(0.5));
  EXPECT_EQ(Text(proxy.GetParameterValueText()), "");
  proxy.InitializeByEdited();
  EXPECT_EQ(lock.entered, 0);
  // The refused edit to 0.5 never reached the target, although proxy.target still points to it.
  EXPECT_DOUBLE_EQ(target.GetEditedValue(), 0.75);
  proxy.noTarget = false;
  EXPECT_DOUBLE_EQ(proxy.GetParameterEdited(), 0.75) << "asked again once it may have one";
  EXPECT_EQ(lock.entered, 1);
}

TEST(MParameterProxy, TextAndValueGuardsAreSeparate)
{
  // A target whose text asks the proxy for a value: the value guard is free, so the value comes through.
  struct Asking : Percent
  {
    MParameter* proxy = nullptr;
    MStringT<60> GetParameterValueTextFrom01(double) const override
    {
      // "half" appears only if the real value comes through. With one guard shared by texts and
      // values, the inner read would answer 0 and the text would be "other".
      return proxy->GetParameterEdited() == 0.5 ? MStringT<60>("half") : MStringT<60>("other");
    }
  } target;
  target.Value.SetValue(0.5);
  TargetedProxy proxy;
  proxy.target = &target;
  target.proxy = &proxy;
  EXPECT_EQ(Text(proxy.GetParameterValueTextFrom01(0.1)), "half");
}

TEST(MParameterTextProxy, OwnPercentTextsWithoutAValidIndex)
{
  Registry registry;
  Percent shown;
  shown.SetD(nullptr, "Shown", "Shown", "");
  registry.entries.push_back(&shown);
  CountingLock lock;
  int index = -1;
  MParameterTextProxy_FromAudioPlugin proxy;
  proxy.SetD(nullptr, "Value", "", "");
  proxy.ProxyPlugin = &registry;
  // The proxy keeps a pointer to the index, so each assignment to index below takes effect on the
  // next call without setting the proxy again.
  proxy.ProxyIndex = &index;
  proxy.ProxyLock = &lock;
  proxy.Value.SetValue(0.5);

  // One below the first entry, one equal to the count of 1, and one far beyond it: all three count
  // as no parameter.
  for (int i : {-1, 1, 7})
  {
    index = i;
    EXPECT_EQ(proxy.GetProxy(), nullptr) << i;
    EXPECT_EQ(Text(proxy.GetParameterValueText()), Text(MLocale().PercentsToString(0.5))) << i;
    EXPECT_EQ(Text(proxy.GetParameterValueTextFrom01(0.25)), Text(MLocale().PercentsToString(0.25))) << i;
    EXPECT_DOUBLE_EQ(proxy.ParseParameterValueText(MStringT<60>("30")), 0.3) << i;
  }

  // A valid index shows the registry parameter's texts for the same knob position.
  struct Words : Percent
  {
    // The words depend on the ratio alone, so they show which ratio the proxy passed on: 0.5, its
    // own value, gives "High" and 0.2 gives "Low".
    MStringT<60> GetParameterValueTextFrom01(double ratio) const override
    {
      return ratio < 0.5 ? MStringT<60>("Low") : MStringT<60>("High");
    }
    double ParseParameterValueText(MStringT<60> const& text) const override { return text == "High" ? 1.0 : 0.0; }
  } words;
  registry.entries.push_back(&words);
  // The same index 1 was out of range in the loop above; it is valid now because the registry has
  // grown to two entries.
  index = 1;
  EXPECT_EQ(Text(proxy.GetParameterValueText()), "High");
  EXPECT_EQ(Text(proxy.GetParameterValueTextFrom01(0.2)), "Low");
  EXPECT_EQ(proxy.ParseParameterValueText(MStringT<60>("High")), 1.0);
  EXPECT_EQ(Text(proxy.Value.GetText_()), "High") << "the value asks the same proxy";
  EXPECT_EQ(lock.entered, lock.exited);
}

TEST(MParameterTextProxy, StoreValueWritesTheEditedValue)
{
  MXmlItem root(MStringT<60>("Target"));
  MParameterTextProxy_FromAudioPlugin proxy;
  proxy.SetD(nullptr, "Value", "", "");
  proxy.Value.SetValue(0.25); // edited only: the processing value stays
  {
    MXmlStore save(MXmlStore::Saving, root);
    // 0.5 is the default passed along; the edited 0.25 differs from it and is written.
    proxy.StoreValue(save, MStringT<60>("Value"), 0.5);
  }
  ASSERT_TRUE(root.HasAttribute("Value"));
  EXPECT_DOUBLE_EQ(root.GetAttribute().GetDouble(), 0.25);

  struct Case
  {
    char const* stored; // null: absent
    double expected;
  };
  // Absent takes the default passed to StoreValue, and numbers outside 0..1 are limited: 7 loads
  // as 1 and -3 as 0.
  for (Case c : {Case{nullptr, 0.5}, Case{"0.75", 0.75}, Case{"7", 1.0}, Case{"-3", 0.0}})
  {
    MXmlItem item(MStringT<60>("Target"));
    if (c.stored)
      item.SetAttribute("Value", MVariant(MStringT<60>(c.stored)));
    MXmlStore load(0, item);
    MParameterTextProxy_FromAudioPlugin loaded;
    loaded.SetD(nullptr, "Value", "", "");
    loaded.StoreValue(load, MStringT<60>("Value"), 0.5);
    EXPECT_DOUBLE_EQ(loaded.GetEditedValue(), c.expected) << (c.stored ? c.stored : "absent");
    // Loading sets both values, unlike SetValue above, which changes only the edited one.
    EXPECT_DOUBLE_EQ(loaded.GetProcessingValue(), c.expected) << (c.stored ? c.stored : "absent");
  }
}

TEST(MParameterTextByValue, FrequencyTextsWithoutAProvider)
{
  MParameterTextByValueT<MValueFrequencyLog> crossover;
  EXPECT_DOUBLE_EQ(crossover.Value.GetMinimum(), std::log10(20.0));
  EXPECT_DOUBLE_EQ(crossover.Value.GetMaximum(), std::log10(20000.0));
  EXPECT_DOUBLE_EQ(crossover.Value.GetValue(), std::log10(440.0));
  EXPECT_EQ(Text(crossover.GetParameterValueText()), Text(MFREQUENCYTOSTRING(440.0)));
  // 1500 Hz is about 3.176 in log10, so its ratio is (3.176 - 1.301) / 3, about 0.625. Both
  // spellings below have to give it, so the case of the unit and the space before it do not
  // matter.
  double const ratio = crossover.Value.ValueToRatio(std::log10(1500.0));
  EXPECT_NEAR(crossover.ParseParameterValueText(MStringT<60>("1.5 kHz")), ratio, 1e-12);
  EXPECT_NEAR(crossover.ParseParameterValueText(MStringT<60>("1.5khz")), ratio, 1e-12);
  // Frequencies not above 0 have no logarithm, and "none" holds no number; each reads as the
  // minimum, ratio 0.
  for (char const* text : {"0", "-200", "0 Hz", "none"})
    EXPECT_EQ(crossover.ParseParameterValueText(MStringT<60>(text)), 0.0) << text;
  EXPECT_EQ(Text(crossover.GetParameterValueTextFrom01(1.0)), Text(MFREQUENCYTOSTRING(20000.0)));
  EXPECT_TRUE(crossover.Value.SetText_(MStringT<60>("2 kHz")));
  EXPECT_NEAR(crossover.Value.GetValue(), std::log10(2000.0), 1e-12);
}

TEST(MParameterTextByValue, AProviderGetsTheRatio)
{
  MParameterTextByValueT<MValueFrequencyLog> crossover;
  MValuePercents level;
  crossover.SetTextProvider(&level);
  // The default 440 Hz is about 2.643 in log10 and so about 0.447 as a ratio. The two ASSERTs make
  // sure the ratio is far from the log10 value, so a provider given the wrong one would show
  // another text.
  double const ratio = crossover.GetParameterEdited();
  ASSERT_GT(ratio, 0.4);
  ASSERT_LT(ratio, 0.5);
  EXPECT_EQ(Text(crossover.GetParameterValueText()), Text(level.GetRatioText(ratio)))
      << "the provider reads a 0..1 ratio, not the log10 frequency";
  EXPECT_EQ(Text(crossover.GetParameterValueTextFrom01(0.25)), Text(level.GetRatioText(0.25)));
  EXPECT_EQ(Text(crossover.Value.GetText_()), Text(level.GetRatioText(ratio)));
  // Parsing goes through the provider as well, so "30" is read as its percentage and not as 30 Hz.
  EXPECT_DOUBLE_EQ(crossover.ParseParameterValueText(MStringT<60>("30")), level.ParseRatioText(MStringT<60>("30")));
  crossover.SetTextProvider(nullptr);
  // With the provider taken away, the parameter's own frequency texts return; its value was never
  // touched.
  EXPECT_EQ(Text(crossover.GetParameterValueText()), Text(MFREQUENCYTOSTRING(440.0)));
}
