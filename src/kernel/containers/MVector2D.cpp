/*
 * Emits the int vector's members once.
 */
#include "kernel/containers/MVector2D.h"

// Without this, the header's extern declaration could leave calls unresolved at link time.
template class MVector2DT<int>;
