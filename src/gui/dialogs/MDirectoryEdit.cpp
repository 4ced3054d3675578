/*
 * Joins the text of an inner edit to a root path on request, and passes the edit's change event on
 * at once as the control's own.
 */
#include "gui/dialogs/MDirectoryEdit.h"

#include "kernel/system/MPathFormat.h"

MDirectoryEdit::MDirectoryEdit(MControl& parent, MStringT<60> const& name, MStringT<60> const& root)
    : MControl(&parent, name), m_root(root), m_edit(new MEdit(*this, MStringT<60>("Edit"), MStringT<60>(), 0))
{
  m_edit->OnChange.Add(this, &MDirectoryEdit::OnEditChange);
}

MStringT<60> MDirectoryEdit::GetSelectedPath() const
{
  return MPathFormat<0>::AppendPath(m_root, m_edit->GetText());
}

void MDirectoryEdit::OnEditChange(MOnNotifyParams&)
{
  ExecuteOnChangeImmediately();
}
