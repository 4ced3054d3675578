/*
 * Shows a folder tree that reads the disk only as needed. A node lists its sub-items when it is
 * first opened or when a path lookup passes through it, and closing it deletes its children, so
 * reopening reads the disk again. Nodes below the root know only their own path component, so full
 * paths are built by walking up the parents to the root path. The control selects, stores and
 * restores items by such relative paths, settling for the deepest folder that still exists.
 */
#include "gui/dialogs/MDirectoryTreeControl.h"

#include "data/files/MFile.h"
#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringList.h"
#include "kernel/system/MException.h"
#include "kernel/system/MPathFormat.h"

#include <algorithm>

namespace
{
  MFileDescriptor RootDescriptor(MStringT<60> const& path)
  {
    MFileDescriptor d;
    d.Name = path;
    d.IsDirectory = 1;
    return d;
  }

  MContent RootLabel(MStringT<60> const& text)
  {
    MContent content(text, MContent::TextOptions());
    content.SetFont(MStdFont::Italic);
    return content;
  }
} // namespace

// ---- Nodes
// -----------------------------------------------------------------------------------------------------------

MDirectoryTreeDynamic::MDirectoryTreeDynamic(MStringT<60> const& parentPath, char details, char files,
                                             MFileDescriptor const& descriptor)
    : MDirectoryTreeBase(descriptor), Priority(descriptor.IsUserFolder ? 1 : 0), ShowFiles(files != 0),
      ShowDetails(details != 0)
{
  // Without details no icon is fetched and no settings file is read, so Font and Priority keep
  // their starting values.
  if (!ShowDetails)
    return;
  // Built from the argument because GetPath needs Parent, which is not set until the node is added
  // to one.
  MStringT<60> const full = MPathFormat<0>::AppendPath(parentPath, Path);
  Icon = MFile::GetFileIcon(full, OwnBitmap);
  if (IsDirectory)
    ReadSettings(full);
}

// Takes files before details, the reverse of the other constructor; both are char, so a swap would
// compile silently.
MDirectoryTreeDynamic::MDirectoryTreeDynamic(MStringT<60> const& rootPath, char files, char details, char priority)
    : MDirectoryTreeBase(RootDescriptor(rootPath)), Priority(static_cast<signed char>(priority)), ShowFiles(files != 0),
      ShowDetails(details != 0), RootPath(rootPath)
{
  // Left empty since GetItemContent shows the control's RootContent for the root.
  DisplayName = MStringT<60>();
}

void MDirectoryTreeDynamic::ReadSettings(MStringT<60> const& path)
{
  try
  {
    if (!MFile::IsPathAccessible(path))
      return;
    MStringT<60> const file = MPathFormat<0>::AppendPath(path, MStringT<60>(".dirsettings"));
    if (!MFile::Exists(file))
      return;
    MXmlItem settings;
    settings.Load(file);
    if (settings.HasAttribute("font"))
    {
      MStringT<60> const text = settings.GetAttribute().GetString();
      // Anything below 1 becomes 0, which GetContent still applies; only -1 means no font.
      int const font = text.IsEmpty() ? 0 : int(MStdFont::ParseString(text));
      Font = font < 1 ? 0 : font;
    }
    if (settings.HasAttribute("priority"))
      Priority = settings.GetAttribute().GetInt8();
  }
  catch (MException const&)
  {
    // A broken settings file leaves what was read before it.
  }
  catch (...)
  {
    MReportSystemException(MStringT<60>("Load directory settings"));
  }
}

// Appends without clearing, so it must run once per load: callers test Loaded and set it first.
void MDirectoryTreeDynamic::LoadSubItems()
{
  if (!IsDirectory)
    return;
  MStringT<60> const path = GetPath();
  try
  {
    {
      MFile::Iterator folders(path, 1, 0, nullptr);
      MFileDescriptor d;
      while (folders.GetNext(d))
        if (!MFile::IsHidden(path, d.Name))
          AddChild(std::make_unique<MDirectoryTreeDynamic>(path, ShowDetails, ShowFiles, d));
    }
    if (ShowFiles)
    {
      MFile::Iterator files(path, 0, 1, nullptr);
      MFileDescriptor d;
      while (files.GetNext(d))
        AddChild(std::make_unique<MDirectoryTreeDynamic>(path, ShowDetails, ShowFiles, d));
    }
  }
  catch (MException const&)
  {
    // Unreadable: what was listed stays, unsorted.
    return;
  }
  // Lower priority first, then files before folders, then names: file b and folder a of priority 0
  // come before a user folder of priority 1, in the order b, a, user folder. Equal items keep the
  // listing order.
  std::stable_sort(Children.begin(), Children.end(),
                   [](auto const& a, auto const& b)
                   {
                     if (a->Priority != b->Priority)
                       return a->Priority < b->Priority;
                     bool const aFile = !a->IsDirectory, bFile = !b->IsDirectory;
                     if (aFile != bFile)
                       return aFile;
                     return MStringList::CompareAlphaNum(a->Path, b->Path) < 0;
                   });
  RelinkChildren();
}

MStringT<60> MDirectoryTreeDynamic::GetSubPath() const
{
  if (!Parent)
    return MStringT<60>();
  MStringT<60> path = Path;
  // The walk stops below the root, whose own path is left out: c under b under a gives a/b/c.
  for (MDirectoryTreeDynamic const* a = Parent; a && a->Parent; a = a->Parent)
    path = MPathFormat<0>::AppendPath(a->Path, path);
  return path;
}

MStringT<60> MDirectoryTreeDynamic::GetPath() const
{
  MDirectoryTreeDynamic const* root = this;
  while (root->Parent)
    root = root->Parent;
  if (root == this)
    return RootPath;
  return MPathFormat<0>::AppendPath(root->RootPath, GetSubPath());
}

bool MDirectoryTreeDynamic::IsEmpty()
{
  if (Loaded)
    return Children.empty();
  if (EmptinessKnown)
    return Empty;
  if (!IsDirectory)
    return false;
  // Set before the probe, so the answer after a failed read is remembered too, until SetOpen
  // closes the node. The probe ends at the first folder that is not hidden and creates no nodes.
  EmptinessKnown = true;
  Empty = true;
  try
  {
    MStringT<60> const path = GetPath();
    MFile::Iterator folders(path, 1, 0, nullptr);
    MFileDescriptor d;
    while (Empty && folders.GetNext(d))
      if (!MFile::IsHidden(path, d.Name))
        Empty = false;
  }
  catch (MException const&)
  {
    // An unreadable folder keeps its cross.
    Empty = false;
  }
  return Empty;
}

void MDirectoryTreeDynamic::SetOpen(bool open)
{
  if (open)
  {
    State |= MListItemState::OpenBit;
    if (!Loaded)
    {
      // Set before listing, so a folder that cannot be read is not tried again until it has been
      // closed.
      Loaded = true;
      LoadSubItems();
    }
    return;
  }
  State = static_cast<unsigned char>(State & ~MListItemState::OpenBit);
  // Destroys the whole subtree: no pointer to a node below may be used afterwards.
  DeleteChildren();
  Loaded = false;
  EmptinessKnown = false;
}

MContent MDirectoryTreeDynamic::GetContent(MControl&, MListItemState::Set)
{
  MContent content(DisplayName, MContent::TextOptions());
  if (Icon)
    content.SetBitmap(*Icon);
  else if (OwnBitmap.GetWidth() != 0 && OwnBitmap.GetHeight() != 0)
    content.SetBitmap(OwnBitmap);
  if (Font != -1)
    content.SetFont(Font);
  return content;
}

// ---- The control
// -----------------------------------------------------------------------------------------------------

MDirectoryTreeControl::MDirectoryTreeControl(MControl& parent, MStringT<60> const& name, MStringT<60> const& rootPath,
                                             char showFiles, char showDetails)
    : MTreeControlT(parent, name), RootContent(RootLabel(rootPath))
{
  if (showDetails && FixedItemHeight <= 17)
    FixedItemHeight = 18;
  SetTreeFlag(CloseOthers, false);
  auto* root = new MDirectoryTreeDynamic(rootPath, showFiles, showDetails, 0);
  SetRoot(root);
  root->SetOpen(true);
  RootContent = RootLabel(MStringT<60>("Root"));
}

MStringT<60> MDirectoryTreeControl::GetPath(MDirectoryTreeDynamic const* item) const
{
  return item ? item->GetPath() : GetRootPath();
}

MStringT<60> MDirectoryTreeControl::GetSubPath(MDirectoryTreeDynamic const* item) const
{
  return item ? item->GetSubPath() : MStringT<60>();
}

// Each part is compared with the children of the node found so far. With only a/b on disk, "a/b/c"
// gives b when `nearest` is set and null otherwise; an empty path gives the root.
MDirectoryTreeDynamic* MDirectoryTreeControl::GetSubPathItem(MStringT<60> const& subPath, char nearest)
{
  if (!Root)
    return nullptr;
  MStringList parts;
  subPath.Split(MChar('/'), parts);
  MDirectoryTreeDynamic* current = Root;
  // Lists the node without setting its open bit, so a lookup alone does not unfold anything.
  auto load = [](MDirectoryTreeDynamic& node)
  {
    if (!node.Loaded)
    {
      node.Loaded = true;
      node.LoadSubItems();
    }
  };
  load(*current);
  for (int i = 0; i < parts.GetCount(); ++i)
  {
    // A leading slash yields an empty first part.
    if (i == 0 && parts[0].IsEmpty())
      continue;
    MDirectoryTreeDynamic* found = nullptr;
    for (auto& child : current->Children)
      if (MStringList::CompareAlphaNum(child->Path, parts[i]) == 0)
      {
        found = child.get();
        break;
      }
    if (!found)
      return nearest ? current : nullptr;
    current = found;
    load(*current);
  }
  return current;
}

void MDirectoryTreeControl::SetRootPath(MStringT<60> const& path, char notify, char pathAsLabel)
{
  // Both flags live in the root, so they are read before Clear; with no root they are off.
  bool const files = Root && Root->ShowFiles;
  bool const details = Root && Root->ShowDetails;
  auto* root = new MDirectoryTreeDynamic(path, files, details, 0);
  Clear();
  SetRoot(root);
  root->SetOpen(true);
  bool const useRoot = !pathAsLabel || path.IsEmpty() || path.Compare("/") == 0;
  RootContent = RootLabel(useRoot ? MStringT<60>("Root") : path);
  Actualise();
  if (notify)
  {
    ExecuteOnChange();
    QueueSelChange();
  }
}

void MDirectoryTreeControl::SetSelectedPath(MStringT<60> const& path, char notify)
{
  SetSelectedSubPath(MPathFormat<0>::GetRelativePath(path, GetRootPath()), notify);
}

void MDirectoryTreeControl::SetSelectedSubPath(MStringT<60> const& subPath, char notify)
{
  MDirectoryTreeDynamic* item = GetSubPathItem(subPath, 1);
  if (!item)
    return;
  // The lookup has already loaded these parents, so opening them lists nothing again and `item`
  // stays valid.
  for (MDirectoryTreeDynamic* p = item->Parent; p; p = p->Parent)
    p->SetOpen(true);
  Actualise();
  EnsureVisible(item);
  SetSelectedItem(item, notify);
}

MContent MDirectoryTreeControl::GetItemContent(MDirectoryTreeDynamic& item, MListItemState::Set state)
{
  return &item == Root ? RootContent : item.GetContent(*this, state);
}

bool MDirectoryTreeControl::SaveState(MXmlItem& item)
{
  MControl::SaveState(item);
  // Stores one name per level from the top down, so a/b becomes the items a and b. For the root or
  // no selection nothing is written, and LoadState then selects the root.
  if (Selected && Selected != Root)
  {
    MXmlItem* selected = item.AddSubItem(MStringT<60>("selected"));
    std::vector<MDirectoryTreeDynamic const*> chain;
    for (MDirectoryTreeDynamic const* p = Selected; p && p->Parent; p = p->Parent)
      chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      selected->AddSubItem(MStringT<60>("item"))->SetAttribute("id", (*it)->Path);
  }
  return true;
}

void MDirectoryTreeControl::LoadState(MXmlItem& item)
{
  MControl::LoadState(item);
  if (!Root)
    return;
  // Must be cleared before the root is closed, which may delete the node it points to.
  Selected = nullptr;
  // Every folder is read again: stored folders may have gone.
  Root->SetOpen(false);
  Root->SetOpen(true);
  MDirectoryTreeDynamic* target = Root;
  if (MXmlItem* selected = item.GetSubItem(MStringT<60>("selected")))
    for (MXmlItem* sub = selected->GetFirstSubItem(); sub; sub = sub->GetNext())
    {
      if (sub->GetName().Compare("item") != 0 || !sub->HasAttribute("id"))
        continue;
      MStringT<60> const id = sub->GetAttribute().GetString();
      // Lists the next level so that the name can be looked up in it. At the first name not found
      // the loop ends, and the deepest match is selected.
      target->SetOpen(true);
      MDirectoryTreeDynamic* found = nullptr;
      for (auto& child : target->Children)
        if (MStringList::CompareAlphaNum(child->Path, id) == 0)
          found = child.get();
      if (!found)
        break;
      target = found;
    }
  for (MDirectoryTreeDynamic* p = target->Parent; p; p = p->Parent)
    p->SetOpen(true);
  Actualise();
  SetSelectedItem(target, 1);
}
