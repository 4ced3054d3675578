#pragma once

#include "plugin/MAudioPluginInterface.h"

#include <utility>
#include <vector>

/// A host that keeps every automated value it is sent, under the host's index, and ignores the rest.
struct MRecordingHostInterface : MAudioPluginInterface
{
  std::vector<std::pair<int, double>> performs;
  void StartAutomation(int) override {}
  void PerformAutomation(int index, double value) override { performs.emplace_back(index, value); }
  void FinishAutomation(int) override {}
  void GenerateMIDIEvent(int, char*) override {}
};
