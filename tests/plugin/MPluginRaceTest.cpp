// The plug-in's values between two threads, for ThreadSanitizer: a thread marked real-time sets processing values
// (which raise the owner's change request), runs gain ramps and reads every kind's value, while the main thread
// edits, copies edits to processing, saves the whole state and switches flags. Every value goes through the relaxed
// accessors, so there must be no race to report; the values the audio side sees are always ones that were set.

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterGain.h"
#include "parameters/MParameterInt.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace MParameterTesting;

namespace
{
  char const* const Shapes[] = {"Sine", "Triangle", "Saw", "Square"};

  struct Product
  {
    MAudioPlugin Plugin{MPluginCreateParams("TestModule", "")};
    MParameterDoubleT<MValuePercents> Mix;
    MParameterGainT<MValueGainCO> Output;
    MParameterBool Bypass;
    MParameterEnumT<int> Shape;
    MParameterIntT<MValueNumber<int, int, 1, 0>> Order;
    Product()
    {
      Mix.SetD(&Plugin, "Mix", "Mix", "");
      Output.SetD(&Plugin, "Output", "Output", "");
      Bypass.SetB(&Plugin, "Bypass", "Bypass", "", 0, MParameterButtonType::Default, 0);
      Shape.Value.SetNames(Shapes, 4);
      Shape.SetE(&Plugin, "Shape", "Shape", "", 0);
      Order.Value.SetRange(0, 10);
      Order.SetI(&Plugin, "Order", "Order", "", 3);
      Plugin.InitializeParameters(1); // lists the own parameters
    }
  };
} // namespace

TEST(MPluginRace, AudioSetsProcessingWhileTheMainThreadEditsSavesAndSwitchesFlags)
{
  DrainGlobal();
  Product product;
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<int> outOfRange{0};
  std::thread audio(
      [&]
      {
        MRealtimeThread::Scope realtime;
        float left[64], right[64];
        float* channels[] = {left, right};
        for (int block = 0; !stop.load(std::memory_order_relaxed) || block < 200; ++block)
        {
          double r = (block % 100) / 100.0;
          product.Mix.SetParameterProcessing(r);
          product.Output.SetParameterProcessing(1.0 - r);
          for (float* c : channels)
            std::fill_n(c, 64, 0.5f);
          product.Plugin.ProcessGain(product.Output, channels, 2, 64, 1.0);
          double seen[] = {product.Mix.GetParameterProcessing(), product.Bypass.GetParameterProcessing(),
                           product.Shape.GetParameterProcessing(), product.Order.GetParameterProcessing()};
          for (double v : seen)
            if (!(v >= 0.0 && v <= 1.0))
              outOfRange.fetch_add(1, std::memory_order_relaxed);
          if (!std::isfinite(left[63]))
            outOfRange.fetch_add(1, std::memory_order_relaxed);
          product.Plugin.ProcessVoicesBefore(64); // takes the change request once per block
          blocks.fetch_add(1, std::memory_order_relaxed);
        }
      });

  for (int i = 0; i < 400; ++i)
  {
    double r = (i % 37) / 36.0;
    product.Mix.SetParameterEdited(r);
    product.Mix.NotifyChanged(0, 1, 0);
    product.Output.SetParameterEdited(r);
    product.Bypass.SetParameterEdited(i & 1);
    product.Shape.SetParameterEdited(r);
    product.Order.SetParameterEdited(r);
    product.Mix.SetFlag(MParameter::MarkOwnerChanged, (i & 2) != 0);
    product.Plugin.SetAnyChangeNotifyToAll(char((i & 4) != 0));
    product.Plugin.SetPluginFlag(MPlugin::SubPlugin, (i & 8) != 0);
    product.Plugin.SetBaseFlag(MAudioPluginBase::InterpolationResetRequest, (i & 16) != 0);
    product.Plugin.SetPluginWindowDisplayed(char(i & 1));
    if (i % 50 == 0)
    {
      MXmlItem chunk("TestModulesettings");
      MXmlStore store(MXmlStore::Saving, chunk);
      product.Plugin.Store(store);
      EXPECT_TRUE(chunk.HasAttribute(MStringT<60>("#")));
    }
  }
  stop.store(true, std::memory_order_relaxed);
  audio.join();
  DrainGlobal();
  EXPECT_GE(blocks.load(), 200);
  EXPECT_EQ(outOfRange.load(), 0);
}
