#pragma once

// MAlphaMaskArray: 64 alpha masks held in place, the mask caches of the GPU drawer (element r − 1 for a shape of
// radius r). Each element is constructed empty (0 × 0, clip (0, 0, −1, −1), no bytes) and initialised, in index
// order, with nothing allocated; the array's destruction runs from index 63 down to 0, each mask freeing its bytes.
//
// Threads: one array is used by one thread at a time.

#include "gui/bitmaps/MAlphaMask.h"
#include "kernel/containers/MArray.h"

/// The 64-mask instance of the kernel's fixed array.
using MAlphaMaskArray = MPrivate::MArrayBase<MAlphaMask, 64>;

/// Default-constructs each mask in place, then runs its Init(). [no allocation]
template<>
MPrivate::MArrayBase<MAlphaMask, 64>::MArrayBase();

extern template MPrivate::MArrayBase<MAlphaMask, 64>::~MArrayBase();
