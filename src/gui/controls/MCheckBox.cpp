#include "gui/controls/MCheckBox.h"

#include "kernel/threads/MRelaxed.h"

MCheckBox::MCheckBox(MControl& parent, MStringT<60> const& name, MContent const& content,
                     MTypeStorage<char, char> value)
    : MControl(&parent, name), m_content(content), m_value(value)
{
}

void MCheckBox::Toggle()
{
  MRelaxedStore(*m_value.Pointer, char(IsChecked() ? 0 : 1));
  Invalidate();
  ExecuteOnChangeImmediately();
}
