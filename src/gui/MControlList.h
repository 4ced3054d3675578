#pragma once

// MControlList: controls that a panel or module switches together (not owned; the controls' parents delete them).

#include "gui/MControl.h"

#include <vector>

class MControlList : public std::vector<MControl*>
{
public:
  using std::vector<MControl*>::vector;

  /// Enables (non-zero) or disables every control of the list, in list order; empty entries are passed over.
  /// [main thread]
  void SetEnabled(char enabled)
  {
    for (MControl* control : *this)
      if (control)
        control->SetEnabled(enabled);
  }
};
