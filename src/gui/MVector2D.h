#pragma once

// The GUI's points and sizes are the kernel's plain 2-D vectors.
#include "kernel/containers/MVector2D.h"
