#pragma once

// The GUI definition elements of the scroll bar and the list box ("scrollbar", "listbox"), registered with the
// definition loader beside the other control elements.

class MControlXmlLoader;

/// Files the creators of "scrollbar" and "listbox" with `loader`. [main thread; allocates]
void MRegisterListControls(MControlXmlLoader& loader);
