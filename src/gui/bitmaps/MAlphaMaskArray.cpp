/*
 * Builds the 64 masks in place and instantiates their shared destructor once here.
 */
#include "gui/bitmaps/MAlphaMaskArray.h"

template<>
MPrivate::MArrayBase<MAlphaMask, 64>::MArrayBase()
    : MArrayBase(Construct{}, [](void* slot, int) { (::new (slot) MAlphaMask())->Init(); })
{
}

template MPrivate::MArrayBase<MAlphaMask, 64>::~MArrayBase();
