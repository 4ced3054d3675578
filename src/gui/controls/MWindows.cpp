#include "gui/controls/MWindows.h"

std::atomic<char> MWindows::SaturationAntialiasing{1};
