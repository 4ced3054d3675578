/*
 * Unbinds a dying editor, leaving alone an adapter that points to another.
 */
#include "hosts/aax/MAAXGUI.h"

MAAXGUI::~MAAXGUI()
{
  if (Adapter && Adapter->GUI == this)
    Adapter->GUI = nullptr;
  Adapter = nullptr;
}
