#include "gui/dialogs/MFileListBox.h"

#include "data/files/MFile.h"
#include "data/files/MFileFilter.h"
#include "kernel/strings/MStringList.h"
#include "kernel/system/MPathFormat.h"

MContent MFileListBoxItem::GetContent(MListBox&, MListItemState::Set)
{
  MContent content(ShowName, MContent::TextOptions());
  bool picture = true;
  if (Icon)
    content.SetBitmap(*Icon);
  else if (OwnBitmap.GetWidth() != 0 && OwnBitmap.GetHeight() != 0)
    content.SetBitmap(OwnBitmap);
  else if (Directory)
    content.SetIcon(MStdIcon::Directory);
  else
    picture = false;
  if (picture)
    content.SetAlignment(1); // left, vertically centred
  return content;
}

int MFileListBoxItem::Compare(MStringT<60> const& text) const
{
  return MStringList::CompareAlphaNum(FileName, text);
}

MFileListBox::MFileListBox(MControl& parent, MStringT<60> const& id, char showDirectories, char showIcons)
    : MListBoxWithListT(parent, id), ShowDirectories(showDirectories), ShowIcons(showIcons)
{
  SetListFlag(ComputeColumnCount, true);
  if (showIcons)
  {
    if (FixedItemHeight <= 17)
      FixedItemHeight = 18;
    if (GetWindow().GetFlag(Flag::WindowInitialized))
      Actualise();
  }
}

MStringT<60> MFileListBox::GenerateShowName(MFileListBoxItem const& item) const
{
  if (item.Directory || !Filter)
    return item.FileName;
  int extensions = 0;
  for (int i = 0; i < Filter->GetTypeCount(); ++i)
    extensions += Filter->GetType(i).GetExtensions().GetCount();
  return extensions == 1 ? MPathFormat<0>::ExtractFileNameNoExt(item.FileName) : item.FileName;
}

void MFileListBox::SetPath(MStringT<60> const& path, MFileFilter const* filter)
{
  Path = path;
  Filter = filter;
  MList<MFileListBoxItem, 0>& items = GetList();
  items.Clear();
  // The rows are in the list before their icons are looked up, so nothing is lost when a lookup throws.
  auto add = [&](MStringT<60> const& name, bool directory) {
    auto* item = new MFileListBoxItem;
    items.Add(item);
    item->FileName = name;
    item->Directory = directory;
    item->ShowName = GenerateShowName(*item);
    if (directory || ShowIcons)
      item->Icon = MFile::GetFileIcon(MPathFormat<0>::AppendPath(path, name), item->OwnBitmap);
  };
  if (ShowDirectories)
  {
    MStringList folders;
    MFile::GetFileList(1, 0, path, path, 0, folders);
    for (int i = 0; i < folders.GetCount(); ++i)
      if (!folders[i].IsEmpty() && folders[i][0] != '.')
        add(folders[i], true);
  }
  MStringList files;
  MFile::GetFileList(0, 1, path, path, 0, files, filter);
  for (int i = 0; i < files.GetCount(); ++i)
    add(files[i], false);
  items.MergeSort([](MFileListBoxItem const& a, MFileListBoxItem const& b) {
    if (a.Directory != b.Directory)
      return a.Directory ? 1 : -1;
    return MStringList::CompareAlphaNum(a.ShowName, b.ShowName);
  });
  Actualise();
  Invalidate();
}

MStringT<60> MFileListBox::GetSelectedFileName() const
{
  auto const& items = *static_cast<Provider_t const*>(Provider)->List;
  int const index = GetCurrent();
  if (index < 0 || index >= items.GetCount() || items[index]->Directory)
    return MStringT<60>();
  return items[index]->FileName;
}

MStringT<60> MFileListBox::GetSelectedFilePath() const
{
  MStringT<60> const name = GetSelectedFileName();
  return name.IsEmpty() ? name : MPathFormat<0>::AppendPath(Path, name);
}
