#pragma once

// MCheckBox: a check box bound to a byte of the caller's, headless: a click is Toggle, which raises OnChange.

#include "gui/MControl.h"
#include "kernel/threads/MRelaxed.h"
#include "values/MContent.h"
#include "values/MTypeStorage.h"

class MCheckBox : public MControl
{
public:
  /// A check box showing `content`, checked while `*value` is non-zero (the byte is the caller's and must outlive
  /// the check box when bound). [main thread]
  MCheckBox(MControl& parent, MStringT<60> const& name, MContent const& content, MTypeStorage<char, char> value);

  bool IsChecked() const noexcept { return MRelaxedLoad(*m_value.Pointer) != 0; }
  MContent const& GetContent() const noexcept { return m_content; }
  /// The user clicked: the byte flips between 0 and 1 and OnChange fires at once. [main thread]
  void Toggle();

private:
  MContent m_content;
  MTypeStorage<char, char> m_value;
};
