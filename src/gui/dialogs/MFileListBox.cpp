#include "gui/dialogs/MFileListBox.h"

#include "data/files/MFile.h"
#include "data/files/MFileFilter.h"
#include "gui/MLayout.h"
#include "gui/MSTML.h"
#include "gui/controls/MButton.h"
#include "gui/dialogs/MDialogs.h"
#include "gui/dialogs/MEditTextDialog.h"
#include "kernel/strings/MStringList.h"
#include "kernel/system/MException.h"
#include "kernel/system/MPathFormat.h"

namespace
{
  // Files before directories, each group in natural order of the names shown; stable.
  void SortItems(MList<MFileListBoxItem, 0>& items)
  {
    items.MergeSort([](MFileListBoxItem const& a, MFileListBoxItem const& b) {
      if (a.Directory != b.Directory)
        return a.Directory ? 1 : -1;
      return MStringList::CompareAlphaNum(a.ShowName, b.ShowName);
    });
  }

  int ExtensionCount(MFileFilter const* filter)
  {
    int count = 0;
    if (filter)
      for (int i = 0; i < filter->GetTypeCount(); ++i)
        count += filter->GetType(i).GetExtensions().GetCount();
    return count;
  }

  /// A name that stays inside its folder: not empty, not "." or "..", no path separator.
  bool IsPlainFileName(MStringT<60> const& name)
  {
    if (name.IsEmpty() || name == MStringT<60>(".") || name == MStringT<60>(".."))
      return false;
    for (int i = 0; i < name.GetLength(); ++i)
      if (name[i] == '/' || name[i] == '\\' || name[i] == 0)
        return false;
    return true;
  }

  /// A file name as text of a mark-up: the characters of tags and references written as references.
  MStringT<60> AsMarkupText(MStringT<60> text)
  {
    text.ReplaceAllT(MStringT<60>("&"), MStringT<60>("&amp;"), 0);
    text.ReplaceAllT(MStringT<60>("<"), MStringT<60>("&lt;"), 0);
    text.ReplaceAllT(MStringT<60>(">"), MStringT<60>("&gt;"), 0);
    return text;
  }

  /// A content that paints the mark-up `markup` and whose plain text is its paragraphs, one per line.
  MContent StyledContent(MStringT<60> const& markup)
  {
    auto document = std::make_shared<MSTML>();
    document->Load(markup);
    MStringT<60> plain;
    for (MStringT<60> const& paragraph : document->GetParagraphs())
    {
      if (!plain.IsEmpty())
        plain << "\n";
      plain << paragraph;
    }
    MContent content(plain, MContent::TextOptions());
    content.SetSTML(std::move(document));
    return content;
  }
}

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
  return ExtensionCount(Filter) == 1 ? MPathFormat<0>::ExtractFileNameNoExt(item.FileName) : item.FileName;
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
  SortItems(items);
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

MFileListBox::~MFileListBox() = default;

void MFileListBox::CreateButtons(MLayout* layout, char flat)
{
  MLayout& target = layout ? *layout : MLayoutSide::Create(*this, MSide::Bottom);
  RenameButton = new MButton(*this, MStringT<60>("rename"), MContent(MStringT<60>("Rename"), MContent::TextOptions()));
  RenameButton->OnClick.Add(this, &MFileListBox::OnFileRename);
  DeleteButton = new MButton(*this, MStringT<60>("delete"), MContent(MStringT<60>("Delete"), MContent::TextOptions()));
  DeleteButton->OnClick.Add(this, static_cast<void (MFileListBox::*)(MOnNotifyParams&)>(&MFileListBox::OnFileDelete));
  for (MButton* button : {RenameButton, DeleteButton})
  {
    button->SetShowBackground(flat ? 0 : 1);
    button->SetFlag(Flag::TabStop, false);
    target.Add(*button);
  }
}

void MFileListBox::OnFileRename(MOnNotifyParams&)
{
  MStringT<60> const file = GetSelectedFileName();
  if (file.IsEmpty())
    return;
  MStringT<60> const shown = GetList()[GetCurrent()]->ShowName;
  MStringT<60> caption("Rename file \"");
  caption << shown << "\" to";
  m_renaming = file;
  m_renameDialog.reset(MShowEditText(*this, caption, shown, this, &MFileListBox::OnRenameEntered, 1,
                                     MCharFilter::All));
}

void MFileListBox::OnRenameEntered(MOnStringParams& params)
{
  MList<MFileListBoxItem, 0>& items = GetList();
  MFileListBoxItem* item = nullptr;
  for (int i = 0; i < items.GetCount() && !item; ++i)
    if (!items[i]->Directory && items[i]->FileName == m_renaming)
      item = items[i];
  if (!item)
    return;
  MStringT<60> name = params.Text;
  name.CutOffFromBeginningT(MStringT<60>::CutOffClassificators::Whitespace());
  name.CutOffFromEndT(MStringT<60>::CutOffClassificators::Whitespace());
  if (ExtensionCount(Filter) == 1)
    for (int i = 0; i < Filter->GetTypeCount(); ++i)
      if (Filter->GetType(i).GetExtensions().GetCount() > 0)
      {
        name << "." << Filter->GetType(i).GetExtensions()[0];
        break;
      }
  // The entered name is the user's: it may rename the file, never move it to another folder.
  if (!IsPlainFileName(params.Text) || !IsPlainFileName(name))
  {
    MStringT<60> message("The file name \"");
    message << params.Text << "\" is not valid.";
    MShowError(*this, MContent(message, MContent::TextOptions()), MStringT<60>());
    return;
  }
  MStringT<60> const from = MPathFormat<0>::AppendPath(Path, item->FileName);
  MStringT<60> const to = MPathFormat<0>::AppendPath(MPathFormat<0>::ExtractPath(from), name);
  try
  {
    MFile::Rename(from, to);
  }
  catch (MException const& e)
  {
    MShowError(*this, MContent(e.GetMessage(), MContent::TextOptions()), MStringT<60>());
    return;
  }
  item->FileName = name;
  item->ShowName = GenerateShowName(*item);
  SortItems(items);
  for (int i = 0; i < items.GetCount(); ++i)
    if (items[i]->Compare(name) == 0)
    {
      SetSelectedOnly(i, 1);
      break;
    }
  Actualise();
  Invalidate();
}

void MFileListBox::OnFileDelete(MOnNotifyParams&) { OnFileDelete(); }

void MFileListBox::OnFileDelete()
{
  MStringT<60> const path = GetSelectedFilePath();
  if (path.IsEmpty())
    return;
  int const index = GetCurrent();
  MStringT<60> question("Are you sure you want to delete the file?<p><p singleline=1><cred>");
  question << AsMarkupText(GetList()[index]->ShowName) << "</cred>";
  if (!MShowYesNo(*this, StyledContent(question), 1, MStringT<60>()))
    return;
  try
  {
    MFile::DeleteFile(path);
    GetList().Delete(index);
  }
  catch (MException const& e)
  {
    MShowError(*this, MContent(e.GetMessage(), MContent::TextOptions()), MStringT<60>());
  }
  Actualise();
  Invalidate();
}

bool MFileListBox::OnDeleteKey()
{
  OnFileDelete();
  return true;
}
