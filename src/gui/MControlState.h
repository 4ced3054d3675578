#pragma once

// The look a control is painted in is a plain kernel value (list items below the GUI name it too).
#include "kernel/containers/MControlState.h"
