#pragma once

// The plain parameter the adapter tests give their test plug-ins: it keeps its edited and processing values and
// answers a chosen number of steps; each test adds what it checks (defaults, units, texts, host names).

#include "parameters/MParameter.h"

struct MHostTestParameter : MParameterWithGUI
{
  explicit MHostTestParameter(int values = 0) : valueCount(values) {}
  double edited = 0.0;
  double processing = 0.0;
  int valueCount;
  bool SetParameterEdited(double ratio) override
  {
    bool changed = ratio != edited;
    edited = ratio;
    return changed;
  }
  double GetParameterEdited() const override { return edited; }
  void SetParameterProcessing(double ratio) override { processing = ratio; }
  double GetParameterProcessing() const override { return processing; }
  int GetParameterValueCount() const override { return valueCount; }
};
