#pragma once

// A modulator's settings item as one modulator saves it, loaded into others: the tests that compare a load after a
// set-up with a set-up after the load.

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "plugin/modulation/MLFO.h"

struct MLFOSettingsItem
{
  explicit MLFOSettingsItem(MPluginLFO& source)
  {
    MXmlStore store(MXmlStore::Saving, Item);
    source.StoreSettings(store);
  }
  void LoadInto(MPluginLFO& lfo)
  {
    MXmlStore store(0, Item);
    lfo.StoreSettings(store);
  }
  MXmlItem Item{"LFO"};
};
