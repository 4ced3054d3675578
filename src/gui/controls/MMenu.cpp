#include "gui/controls/MMenu.h"

#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformModal.h"

#include <vector>

void MMenu::Add(MMenuItem* item)
{
  // The entry is the menu's even when growing the list fails.
  std::unique_ptr<MMenuItem> owned(item);
  m_items.Add(owned.get());
  owned.release();
}

void MMenu::AddSeparator()
{
  auto item = std::make_unique<MMenuItem>(MStringT<60>(), MStringT<60>(), MStdIcon::Enum(0), -1);
  item->Icon = -1;
  item->Separator = true;
  Add(item.release());
}

long long MMenu::DoModal()
{
  std::vector<MPlatform::MenuEntry> entries;
  entries.reserve(std::size_t(m_items.GetCount()));
  for (int i = 0; i < m_items.GetCount(); ++i)
  {
    MMenuItem const& item = *m_items[i];
    entries.push_back(MPlatform::MenuEntry{MStringDetail::EncodeUtf8(item.Title),
                                           MStringDetail::EncodeUtf8(item.Description), item.Icon, item.Id,
                                           item.Separator, item.Enabled});
  }
  m_chosen = MPlatform::ShowMenu(MStringDetail::EncodeUtf8(m_name), entries);
  return m_chosen;
}
