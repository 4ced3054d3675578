#include "audio/filters/MFilter.h"
#include "gui/bitmaps/MBitmap.h"

// The filter types' editor icons belong to the audio layer's filter types but are GUI objects, so the GUI defines
// them. Built in this order at load and destroyed in the reverse one, so the state-variable icons go first.
MBitmap MFilterType::Images[12];
MBitmap MFilterSVFType::Images[5];
