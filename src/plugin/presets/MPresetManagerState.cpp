#include "plugin/presets/MPresetManagerState.h"

#include "data/xml/MXmlStore.h"

void MPresetManagerState::Store(MXmlStore& store)
{
  store.Store("CurrentPresetID", CurrentPresetID, -1);
  store.Store("CurrentPresetName", CurrentPresetName, MStringT<60>());
}
