/*
 * Defines the two switches; constant initial values need no start-up code.
 */
#include "plugin/MPluginSwitches.h"

std::atomic<char> MPluginSwitches::SleepOnSilence{1};
std::atomic<char> MPluginSwitches::RightClickDefault{0};
