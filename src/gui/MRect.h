#pragma once

// The GUI's rectangles are the kernel's plain rectangles (list items below the GUI name them too).
#include "kernel/containers/MRect.h"
