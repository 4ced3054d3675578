#pragma once

// The editors of text parameters (MParameterText): a file selector with a "Custom path" switch, a favourites menu
// and file drops; a directory edit; a plain multi-line edit. Each reports its changes to its parameter itself (the
// parameter does not bind their change events). The GUI installs their factory (MParameterTextEditors) at load.
//
// Favourites live in "FavoriteDirectories.xml" in the module's per-user folder: a root "FavoriteDirectories" with one
// "Dir" item per favourite ("Path": the text, "Global": 1 for a custom path), written as plain text XML.

#include "gui/controls/MButton.h"
#include "gui/controls/MCheckBox.h"
#include "gui/controls/MEdit.h"
#include "gui/dialogs/MDirectoryEdit.h"
#include "gui/dialogs/MFileSelector.h"
#include "parameters/MParameterText.h"

class MXmlItem;

class ParameterEditCustomFileSelector : public MFileSelector
{
public:
  /// A selector below the parameter's base folder with its filter, accepting drops (with its ancestors), 400
  /// pixels wide at least, with a bottom layout holding "CustomPath" (bound to the custom-path flag) and
  /// "Favourites" (moved to the front of the layouts). [main thread]
  ParameterEditCustomFileSelector(MControl& parent, MStringT<60> const& name, MParameterText& parameter);
  /// The parameter forgets the editor when it is this one.
  ~ParameterEditCustomFileSelector() override;

  /// Root from the custom-path flag, the text's folder or file selected, then the listing. [main thread; I/O]
  void InitializeControl() override;
  /// Takes the first dropped path when it exists and the filter accepts it: inside the base folder as a relative
  /// text, elsewhere as a custom path; the change is queued and the selector initialised. Always false.
  /// [main thread]
  bool AcceptFiles(MStringList& files) override;
  /// The "Favourites" menu: choose a favourite, create one from the current text, or delete the current one.
  /// Errors show in the error window. [main thread; file I/O]
  void OnFileFavorites(MOnClickParams& params);

  MCheckBox& GetCustomPathBox() noexcept { return *m_customPath; }
  MButton& GetFavouritesButton() noexcept { return *m_favourites; }
  MParameterText& GetParameter() const noexcept { return m_parameter; }

  /// The favourites file of the parameter's module; throws MException without a module. [main thread]
  static MStringT<60> GetFavouritesPath(MParameterText const& parameter);

private:
  void OnCustomPathChange(MOnNotifyParams& params);
  void OnSelectionChange(MOnNotifyParams& params);

  MParameterText& m_parameter;
  // Children: the control deletes them with its children.
  MCheckBox* m_customPath;
  MButton* m_favourites;
};

class ParameterEditCustomDirectoryEdit : public MDirectoryEdit
{
public:
  /// A directory edit with root "/" showing the parameter's text relative to it. [main thread]
  ParameterEditCustomDirectoryEdit(MControl& parent, MStringT<60> const& name, MParameterText& parameter);
  ~ParameterEditCustomDirectoryEdit() override;
  /// Shows the text relative to the root again. [main thread]
  void InitializeControl() override;

private:
  void OnPathChange(MOnNotifyParams& params);
  MParameterText& m_parameter;
};

class ParameterEditCustomEdit : public MEdit
{
public:
  /// A multi-line edit showing the parameter's text. [main thread]
  ParameterEditCustomEdit(MControl& parent, MStringT<60> const& name, MParameterText& parameter);
  ~ParameterEditCustomEdit() override;
  /// Shows the parameter's text. [main thread]
  void InitializeControl() override;

private:
  void OnTextChange(MOnNotifyParams& params);
  MParameterText& m_parameter;
};
