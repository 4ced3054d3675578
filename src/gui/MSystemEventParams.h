#pragma once

// The window system's event record is plain data in the kernel, so the plug-in core can read a touch's kind and
// modifiers without including the GUI.
#include "kernel/system/MSystemEventParams.h"
