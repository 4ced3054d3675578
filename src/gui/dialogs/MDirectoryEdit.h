#pragma once

// MDirectoryEdit: a path edit with a select button, headless: the edit holds a path relative to the root, and a
// change of the edit is the control's change.

#include "gui/controls/MEdit.h"

class MDirectoryEdit : public MControl
{
public:
  /// A directory edit under `parent` whose paths are relative to `root`. [main thread]
  MDirectoryEdit(MControl& parent, MStringT<60> const& name, MStringT<60> const& root);

  MStringT<60> const& GetRootPath() const noexcept { return m_root; }
  /// The root joined with the edit's text. [main thread; allocates]
  MStringT<60> GetSelectedPath() const;
  MEdit const& GetEdit() const noexcept { return *m_edit; }
  /// The inner edit; typing in it raises this control's OnChange.
  MEdit& GetEdit() noexcept { return *m_edit; }

private:
  void OnEditChange(MOnNotifyParams& params);

  MStringT<60> m_root;
  /// A child: the control deletes it with its children.
  MEdit* m_edit;
};
