/*
 * Creates the editor controls of text parameters and carries the text both ways. The TextEditors
 * factory picks the control by the parameter's kind and records it as the parameter's Editor.
 * Edits by the user reach the parameter through the OnChange handlers, and changes of the
 * parameter come back through UpdateEditor and the InitializeControl methods. The file selector
 * also switches between the base folder and custom paths, takes dropped files and manages
 * favourites kept in an XML file of the module's user data.
 */
#include "gui/editors/MParameterTextEditors.h"

#include "data/files/MFile.h"
#include "data/files/MFileFilter.h"
#include "data/xml/MVariant.h"
#include "data/xml/MXmlItem.h"
#include "gui/MLayout.h"
#include "gui/controls/MMenu.h"
#include "gui/dialogs/MDialogs.h"
#include "kernel/system/MException.h"
#include "kernel/system/MPathFormat.h"
#include "plugin/MPlugin.h"
#include "runtime/MModule.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
  // The menu id of the create or delete entry. Favourites use their list index as id, so a chosen
  // id below this value is a favourite; the two stay apart while the list has fewer than 10000
  // entries.
  constexpr long long FavouriteCommand = 10000;

  char const* const FavouritesHelp =
      "<name>Favourites</name> button lets you manage your personal favourites. Since you may have several file "
      "libraries installed on your system, it may be clumsy to search for them every time. Instead you can simply "
      "store them in favourites and then quickly go to the particular location without exploring the whole system.";

  /// The text relative to a root: below "/" the path without its leading slashes, so "/Users/me/Music" shows as
  /// "Users/me/Music".
  MStringT<60> RelativeToRoot(MStringT<60> const& text, MStringT<60> const& root)
  {
    if (root == "/")
    {
      MStringT<60> relative = text;
      int slashes = 0;
      // Goes on only while the next slash sits exactly at the count reached. In "//a/b" slashes
      // are found at 0 and 1, then at 3 instead of 2, so two are deleted and "a/b" is left.
      while (slashes < relative.GetLength() && relative.SearchCST("/", slashes) == slashes)
        ++slashes;
      relative.Delete(0, slashes);
      return relative;
    }
    return MPathFormat<0>::GetRelativePath(text, root);
  }

  struct Favourite
  {
    MStringT<60> Path;
    bool Global = false;
  };

  // Keeps the order of the file, because the menu uses the positions in this list as command ids.
  // Items with another name than "Dir" are skipped.
  std::vector<Favourite> ReadFavourites(MXmlItem const& root)
  {
    std::vector<Favourite> favourites;
    for (MXmlItem const* item = root.GetFirstSubItem(); item; item = item->GetNext())
    {
      if (!(item->GetName() == "Dir"))
        continue;
      Favourite favourite;
      // An item without "Path" holds the path as its own value.
      favourite.Path = item->HasAttribute("Path") ? item->GetAttribute().GetString() : item->GetValue().GetString();
      // GetAttribute takes no name: it reads the attribute that HasAttribute has just found, so
      // the two calls must stay paired and in this order. A missing "Global" reads as false.
      favourite.Global = item->HasAttribute("Global") && item->GetAttribute().GetInt32() != 0;
      favourites.push_back(favourite);
    }
    return favourites;
  }

  void AppendFavourite(MXmlItem& root, Favourite const& favourite)
  {
    MXmlItem* item = root.AddSubItem("Dir");
    item->SetAttribute("Path", MVariant(favourite.Path));
    // Stored as the number 1 or 0, which ReadFavourites turns back with its test for non-zero.
    item->SetAttribute("Global", MVariant(char(favourite.Global ? 1 : 0)));
  }

  /// The GUI's factory of text parameter editors.
  class TextEditors final : public MParameterTextEditors
  {
  public:
    constexpr TextEditors() noexcept = default;

    MControl* CreateEditor(MParameterText& parameter, MControl& parent) override
    {
      MStringT<60> const name(parameter.ID);
      // The editor joins the parent's children, which delete it; under the root it is a window of its own.
      MControl* editor;
      // The file test comes first, so a parameter that answers yes to both tests gets the file
      // selector.
      if (parameter.IsFile())
        editor = new ParameterEditCustomFileSelector(parent, name, parameter);
      else if (parameter.IsDirectory())
        editor = new ParameterEditCustomDirectoryEdit(parent, name, parameter);
      else
        editor = new ParameterEditCustomEdit(parent, name, parameter);
      editor->SetHelpMessage(parameter.GetHelpMessage());
      // Forget compares against this pointer when the control is destroyed, and clears it then.
      parameter.Editor = editor;
      return editor;
    }

    void UpdateEditor(MParameterText& parameter, MParameterEditor& editor) override
    {
      // The selector is initialised anew instead of just taking the text, since its root depends
      // on the custom path flag too. An editor of none of the three types is left alone.
      if (auto* selector = dynamic_cast<ParameterEditCustomFileSelector*>(&editor))
        selector->Initialize();
      else if (auto* edit = dynamic_cast<ParameterEditCustomEdit*>(&editor))
        edit->SetText(parameter.GetText());
      else if (auto* directory = dynamic_cast<ParameterEditCustomDirectoryEdit*>(&editor))
        directory->GetEdit().SetText(RelativeToRoot(parameter.GetText(), directory->GetRootPath()));
    }
  };

  // Constant-initialised, so its address can be installed whatever the order in which other
  // statics are set up.
  constinit TextEditors Editors;
} // namespace

namespace
{
  /// An editor that goes first leaves no dangling editor in its parameter.
  void Forget(MParameterText& parameter, MParameterEditor* editor) noexcept
  {
    // If a newer editor has taken this one's place in the parameter, the reference belongs to that
    // one and must stay.
    if (parameter.Editor == editor)
      parameter.RemoveEditorReferences();
  }
} // namespace

// The destructor still uses m_parameter, which is a reference, so the parameter must outlive its
// editor. The same holds for the two editors below.
ParameterEditCustomFileSelector::~ParameterEditCustomFileSelector()
{
  Forget(m_parameter, this);
}

ParameterEditCustomDirectoryEdit::~ParameterEditCustomDirectoryEdit()
{
  Forget(m_parameter, this);
}

ParameterEditCustomEdit::~ParameterEditCustomEdit()
{
  Forget(m_parameter, this);
}

void MInstallGuiTextEditors() noexcept
{
  MParameterTextEditors::Install(&Editors);
}

// ---- File selector --------------------------------------------------------------------------------------------------

ParameterEditCustomFileSelector::ParameterEditCustomFileSelector(MControl& parent, MStringT<60> const& name,
                                                                 MParameterText& parameter)
    : MFileSelector(parent, name, parameter.GetBaseFolder(), parameter.GetFilter(), MSet<short>{3, 4, 5}),
      m_parameter(parameter),
      m_customPath(new MCheckBox(*this, MStringT<60>("CustomPath"),
                                 MContent(MStringT<60>("Custom path"), MContent::TextOptions()),
                                 MTypeStorage<char, char>::Bind(parameter.CustomPath))),
      m_favourites(new MButton(*this, MStringT<60>("Favourites"),
                               MContent(MStringT<60>("Favourites"), MContent::TextOptions())))
{
  // The flag goes on the selector and on its whole chain of parents, up to the control that has
  // none.
  for (MControl* control = this; control; control = control->GetParent())
    control->SetAcceptsDroppedFiles(true);
  MinClientSizeX = 400;
  SetMinVisibleRows(parameter.VisibleRows);
  MLayoutSide& bottom = MLayoutSide::Create(*this, MSide::Bottom);
  bottom.Add(*m_customPath);
  m_customPath->OnChange.Add(this, &ParameterEditCustomFileSelector::OnCustomPathChange);
  m_favourites->Icon = int(MStdIcon::Heartfull);
  m_favourites->SetHelpMessage(MStringT<60>(FavouritesHelp));
  m_favourites->OnClick.Add(this, &ParameterEditCustomFileSelector::OnFileFavorites);
  GetLayouts().back()->Add(*m_favourites);
  // The bottom layout goes first, so the switches keep their place however the rest is arranged.
  auto& layouts = GetLayouts();
  // Moves the last layout to the front and keeps the order of the others: A, B, C becomes C, A, B.
  // This and back() above need a list that is not empty.
  std::rotate(layouts.begin(), layouts.end() - 1, layouts.end());
  OnChange.Add(this, &ParameterEditCustomFileSelector::OnSelectionChange);
}

void ParameterEditCustomFileSelector::InitializeControl()
{
  // The parameter's text is relative to this root: to "/" for a custom path, else to the base
  // folder. The root is set before the sub path, which is read against it.
  MStringT<60> const root = m_parameter.GetCustomPath() ? MStringT<60>("/") : m_parameter.GetBaseFolder();
  SetRootPath(root);
  MStringT<60> const text = m_parameter.GetText();
  // The text may name a folder or a file. A folder is opened with no file selected; anything else,
  // a path that does not exist included, is taken as a file.
  if (MFile::IsDirectory(MPathFormat<0>::GetCorrectPath(MPathFormat<0>::AppendPath(root, text))))
    SetSubPath(text, MStringT<60>());
  else
    SetFileSubPath(text);
  MFileSelector::InitializeControl();
}

void ParameterEditCustomFileSelector::OnSelectionChange(MOnNotifyParams&)
{
  MStringT<60> text = GetSubPath();
  MStringT<60> const file = GetSelectedFileName();
  // With the folder "Drums" and the file "Kick.wav" the two are joined; in the root folder the
  // file name stands alone. Without a selected file the text is the folder itself.
  if (!file.IsEmpty())
    text = text.IsEmpty() ? file : MPathFormat<0>::AppendPath(text, file);
  m_parameter.SetText(text);
  m_parameter.NotifyEditorChange(true);
}

void ParameterEditCustomFileSelector::OnCustomPathChange(MOnNotifyParams&)
{
  // The check box wrote the flag: the parameter's list follows, then the selection under the new root.
  m_parameter.SetCustomPath(m_parameter.GetCustomPath());
  Initialize();
  // Reported after Initialize, so that OnSelectionChange stores what the selector shows under the
  // new root, not the selection under the old one.
  ExecuteOnChangeImmediately();
}

bool ParameterEditCustomFileSelector::AcceptFiles(MStringList& files)
{
  if (files.GetCount() == 0)
    return false;
  // Of several dropped files only the first is looked at.
  MStringT<60> const path = files[0];
  MFileFilterBase const* filter = m_parameter.GetFilter();
  // A parameter without a filter takes any path that exists.
  if (!MFile::Exists(path) || (filter && !filter->Is(path)))
    return false;
  MStringT<60> const base = m_parameter.GetBaseFolder();
  int const common = std::min(base.GetLength(), path.GetLength());
  MStringT<60> basePart = base;
  basePart.Delete(common, basePart.GetLength() - common);
  MStringT<60> pathPart = path;
  pathPart.Delete(common, pathPart.GetLength() - common);
  // When the compared parts differ, the whole path is stored with the custom flag set. Otherwise
  // the flag is cleared and the text made relative: with the base "/Lib/A", "/Lib/A/x.wav" is
  // stored as "x.wav". InitializeControl picks its root by the same flag.
  if (!(basePart == pathPart))
    m_parameter.SetTextAndCustomPath(path, true);
  else
    m_parameter.SetTextAndCustomPath(MPathFormat<0>::GetRelativePath(path, base), false);
  ExecuteOnChange();
  Initialize();
  return false;
}

// An owner that is null or no MPlugin makes the cast give null, and that ends in the same
// exception as a plugin without a module. OnFileFavorites catches it and shows its message.
MStringT<60> ParameterEditCustomFileSelector::GetFavouritesPath(MParameterText const& parameter)
{
  auto const* plugin = dynamic_cast<MPlugin const*>(parameter.Owner);
  MModule const* module = plugin ? plugin->GetCreateParams().Module : nullptr;
  if (!module)
    throw MException("ParameterEditCustomFileSelector", "The parameter has no module for its favourites.", 0);
  return module->GetDataPath_File_User("FavoriteDirectories.xml", 0);
}

// Reads the favourites anew on each click, shows them in a modal menu, then either applies the
// chosen one or rewrites the file. The outer catch turns an MException from finding the path or
// saving into an error box; a failed load is handled on its own and counts as an empty list.
void ParameterEditCustomFileSelector::OnFileFavorites(MOnClickParams&)
{
  try
  {
    MStringT<60> const path = GetFavouritesPath(m_parameter);
    MXmlItem file("FavoriteDirectories");
    try
    {
      file.Load(path);
    }
    catch (MException const&)
    {
      // A missing or unreadable file is no favourites.
      file.Clear();
    }
    std::vector<Favourite> const favourites = ReadFavourites(file);
    MStringT<60> const text = m_parameter.GetText();
    // The index of the favourite whose path equals the parameter's text, or -1. It decides both
    // the label of the last menu entry and what that entry does.
    int current = -1;
    for (int i = 0; i < int(favourites.size()); ++i)
      if (favourites[std::size_t(i)].Path == text)
        current = i;

    MMenuT<MList<MMenuItem, 0>> menu(*this, MStringT<60>("FavoriteDirectoriesMenu"));
    for (int i = 0; i < int(favourites.size()); ++i)
    {
      MStringT<60> const& shown = favourites[std::size_t(i)].Path;
      menu.Add(new MMenuItem(shown.IsEmpty() ? MStringT<60>("default") : shown, MStringT<60>(),
                             MStdIcon::Enum(0), i));
    }
    menu.AddSeparator();
    menu.Add(new MMenuItem(MStringT<60>(current < 0 ? "Create new favorite" : "Delete this favorite"), MStringT<60>(),
                           MStdIcon::Enum(0), FavouriteCommand));
    long long const chosen = menu.DoModal();
    // A negative result is no choice, and neither the parameter nor the file changes.
    if (chosen < 0)
      return;
    if (chosen < FavouriteCommand)
    {
      // The id is an index into the list read above, which has not changed while the menu was
      // open.
      Favourite const& favourite = favourites[std::size_t(chosen)];
      m_parameter.SetTextAndCustomPath(favourite.Path, favourite.Global);
      ExecuteOnChange();
      Initialize();
      return;
    }
    // The file is built again from the list. With three favourites and current 1, entries 0 and 2
    // are written; with current -1, all three and then the parameter's text with its custom path
    // flag.
    MXmlItem written("FavoriteDirectories");
    for (int i = 0; i < int(favourites.size()); ++i)
      if (i != current)
        AppendFavourite(written, favourites[std::size_t(i)]);
    if (current < 0)
      AppendFavourite(written, Favourite{text, m_parameter.GetCustomPath()});
    written.SaveXML(path, 0);
  }
  catch (MException const& e)
  {
    MShowError(*this, MContent(e.GetMessage(), MContent::TextOptions()), MStringT<60>());
  }
}

// ---- Directory edit and plain edit -----------------------------------------------------------------------------------

ParameterEditCustomDirectoryEdit::ParameterEditCustomDirectoryEdit(MControl& parent, MStringT<60> const& name,
                                                                   MParameterText& parameter)
    : MDirectoryEdit(parent, name, MStringT<60>("/")), m_parameter(parameter)
{
  GetEdit().SetText(RelativeToRoot(parameter.GetText(), GetRootPath()));
  // Added after the first SetText, so filling in the initial text cannot reach OnPathChange and be
  // written back to the parameter.
  OnChange.Add(this, &ParameterEditCustomDirectoryEdit::OnPathChange);
}

void ParameterEditCustomDirectoryEdit::InitializeControl()
{
  // Fetches the text again, as the parameter may have changed since the constructor ran.
  GetEdit().SetText(RelativeToRoot(m_parameter.GetText(), GetRootPath()));
  MControl::InitializeControl();
}

void ParameterEditCustomDirectoryEdit::OnPathChange(MOnNotifyParams&)
{
  // Taken from GetSelectedPath and not from the edit, whose text has lost its leading slashes.
  m_parameter.SetText(GetSelectedPath());
  m_parameter.NotifyEditorChange(false);
}

ParameterEditCustomEdit::ParameterEditCustomEdit(MControl& parent, MStringT<60> const& name,
                                                 MParameterText& parameter)
    : MEdit(parent, name, parameter.GetText(), 0), m_parameter(parameter)
{
  SetMultiLine(true);
  // The base constructor has already set the initial text, so building the editor does not notify
  // the parameter.
  OnChange.Add(this, &ParameterEditCustomEdit::OnTextChange);
}

void ParameterEditCustomEdit::InitializeControl()
{
  SetText(m_parameter.GetText());
  MEdit::InitializeControl();
}

void ParameterEditCustomEdit::OnTextChange(MOnNotifyParams&)
{
  m_parameter.SetText(GetText());
  m_parameter.NotifyEditorChange(false);
}
