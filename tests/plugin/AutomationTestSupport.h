#pragma once

// A plug-in with plain recording parameters for the automation, MIDI queue and undo tests.

#include "parameters/MParameter.h"
#include "plugin/MAudioPluginBase.h"

#include <deque>
#include <memory>
#include <vector>

namespace AutomationTesting
{
  /// A continuous parameter holding both values as plain doubles and counting processing writes.
  struct ValueParameter : MParameterWithGUI
  {
    double edited = 0.0;
    double processing = 0.0;
    int processingWrites = 0;
    bool SetParameterEdited(double ratio) override
    {
      bool changed = ratio != edited;
      edited = ratio;
      return changed;
    }
    double GetParameterEdited() const override { return edited; }
    void SetParameterProcessing(double ratio) override
    {
      processing = ratio;
      ++processingWrites;
    }
    double GetParameterProcessing() const override { return processing; }
  };

  struct TestPlugin : MAudioPluginBase
  {
    explicit TestPlugin(int count = 3) : MAudioPluginBase(MPluginCreateParams("TestModule", ""))
    {
      for (int i = 0; i < count; ++i)
      {
        parameters.push_back(std::make_unique<ValueParameter>());
        AddParameter(*parameters.back(), MStringT<60>());
      }
      InitializeParameters(0);
      SetupFlags = 0; // a block has run
    }
    ValueParameter& P(int i) { return *parameters[std::size_t(i)]; }
    std::deque<std::unique_ptr<ValueParameter>> parameters;
  };
}
