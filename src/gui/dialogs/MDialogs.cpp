#include "gui/dialogs/MDialogs.h"

#include "kernel/MMessageBox.h"

void MShowEditTextMultiLineReadOnly(MControl* parent, MStringT<60> const& title, MStringT<60> const& text)
{
  // Without a window server the parent only places the window; the modal layer shows the text.
  (void)parent;
  MShowTextReadOnly(title, text);
}
