#pragma once

// The GUI's points and sizes are the kernel's plain 2-D vectors.
#include "kernel/MVector2D.h"
