#include "gui/MControl.h"

MControl::~MControl() = default;
