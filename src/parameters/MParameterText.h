#pragma once

// MParameterText: a parameter whose value is a text: a plain text, a directory or a file. A file parameter is also
// a stepped host parameter: its 0..1 value walks through the matching files of the folder of the current file (the
// file list), and its value text is the file's name.
//
// Threads: the host reads the value and its texts, and may set the value, on its audio thread; the editor,
// favourites, drops and loading change the text on the main thread. The text, the custom-path flag and the file
// list are guarded by the parameter's own lock, held only to copy or swap (never while a folder is listed). The file
// list is a cache of the folder of the current file: main-thread changes rescan at once on their own thread (the
// listing is built outside the lock and swapped in under it); a thread marked real-time never lists a folder and
// answers from the cached list, and only tries the lock (a busy lock drops a host change and gives the last known
// value). A host change that picks a file of the current list stays in that list (same folder), so host automation
// never rescans. Every text a host change or query needs is made with the list, so those paths allocate nothing.
//
// The editors are the GUI's (MParameterTextEditors): a file selector with a "Custom path" switch and favourites, a
// directory edit, or a plain text edit.

#include "kernel/strings/MString.h"
#include "kernel/strings/MStringList.h"
#include "kernel/threads/MLock.h"
#include "kernel/threads/MRelaxed.h"
#include "parameters/MParameter.h"

#include <atomic>
#include <memory>

class MFileFilterBase;
class MParameterText;

/// How the GUI makes and refreshes a text parameter's editor, declared here so the parameters never name the GUI.
class MParameterTextEditors
{
public:
  /// Makes the editor for the parameter's kind under `parent` (which owns it), bound to report its changes to
  /// the parameter; null when no editor can be made. [main thread; allocates]
  virtual MControl* CreateEditor(MParameterText& parameter, MControl& parent) = 0;
  /// Refreshes `editor` from the parameter's text (the parameter's deferred edited event). [main thread]
  virtual void UpdateEditor(MParameterText& parameter, MParameterEditor& editor) = 0;

  /// The installed editors, or null. [any thread]
  static MParameterTextEditors* Get() noexcept;
  /// Installs `editors` (null removes them); returns the previous ones. [load time or tests]
  static MParameterTextEditors* Install(MParameterTextEditors* editors) noexcept;

protected:
  ~MParameterTextEditors() = default; // never deleted through the interface
};

class MParameterText : public MParameterWithGUI
{
public:
  /// Kind bits: 0x01 directory, 0x02 file; neither is a plain text.
  static constexpr int DirectoryKind = 0x01;
  static constexpr int FileKind = 0x02;

  /// An empty plain text, no filter, no file list. [main thread]
  MParameterText();
  ~MParameterText() override;

  /// Registration: Initialize; Stepped set, BindEditorChange cleared; text := `defaultText` (the initial value,
  /// not a stored default); kind 1 directory, 2 file, anything else plain text; custom path off; `filter` (not
  /// owned; null accepts every file); visible rows 8; HostHidden unless a file. A file parameter lists its folder.
  /// [main thread; allocates; file I/O]
  void SetT(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id, MStringT<4> const& help,
            MStringT<60> const& defaultText, int kind, MFileFilterBase const* filter);

  int GetParameterType() const override { return 6; }

  // ---- The value -------------------------------------------------------------------------------------------------
  /// The text: plain text, or a path relative to the root (the base folder, or "/" with custom path). [any thread]
  MStringT<60> GetText() const;
  /// Text := `text`; a file parameter rescans. Raises no event. [main thread; file I/O]
  void SetText(MStringT<60> const& text);
  /// The text is relative to "/" instead of the base folder. [any thread]
  bool GetCustomPath() const noexcept { return MRelaxedLoad(CustomPath) != 0; }
  /// Custom path := `on`; a file parameter rescans. [main thread; file I/O]
  void SetCustomPath(bool on);
  /// Text and custom path together, then one rescan. [main thread; file I/O]
  void SetTextAndCustomPath(MStringT<60> const& text, bool on);
  /// The folder relative texts start from; empty unless the owner sets it. [main thread]
  MStringT<60> GetBaseFolder() const;
  void SetBaseFolder(MStringT<60> const& folder);
  /// The root ("/" with custom path, else the base folder) joined with the text and normalised. [any thread;
  /// allocates]
  MStringT<60> GetTFullPath() const;
  int GetKind() const noexcept { return m_kind; }
  bool IsFile() const noexcept { return (m_kind & FileKind) != 0; }
  bool IsDirectory() const noexcept { return (m_kind & DirectoryKind) != 0 && !IsFile(); }
  MFileFilterBase const* GetFilter() const noexcept { return m_filter; }

  // ---- The file list -------------------------------------------------------------------------------------------
  /// A file parameter: when the full path differs from the one last scanned, lists the matching files of its
  /// folder (sorted by name) and finds the current file (position 0 when it is not listed). Nothing on a thread
  /// marked real-time, or for other kinds. [main thread; file I/O; allocates]
  void UpdateFileList();
  /// The position of the current file in the list; −1 before the first scan. [any thread]
  int GetFileIndex() const;
  /// The files listed. [any thread]
  int GetFileCount() const;
  /// The full path the list was made for. [any thread; allocates]
  MStringT<60> GetScannedPath() const;

  // ---- Host value of a file parameter ----------------------------------------------------------------------------
  /// File index ÷ (n − 1) for n ≥ 2 listed files, else 0; 0 for other kinds. [any thread; no allocation on a
  /// real-time thread]
  double GetParameterEdited() const override;
  double GetParameterProcessing() const override { return GetParameterEdited(); }
  /// Picks the file at (n − 1) × value rounded to the nearest (halves to even), within the list: text := its
  /// folder part joined with that name. False when the list is empty, the position is the current one, the value
  /// is not a number, or (on a real-time thread) the lock is busy; other kinds: false. The deferred edited event is
  /// queued in every case. [any thread; no allocation on a real-time thread]
  bool SetParameterEdited(double value) override;
  /// The name without extension of the file a value would pick; "Undefined" for an empty list; empty for other
  /// kinds. [any thread]
  MStringT<60> GetParameterValueTextFrom01(double value) const override;
  /// The text's file name without folder and extension, for every kind. [any thread]
  MStringT<60> GetParameterValueText() const override;

  // ---- Storing and editors ---------------------------------------------------------------------------------------
  /// Saving writes the text under the key always (an empty text too) and, for a file with custom path, key +
  /// "CustomPath" = 1 (8-bit); loading takes the attribute's text or an empty text when it is missing, and for a
  /// file custom path from key + "CustomPath" (non-zero) or off; then a file rescans. No event fires. `groupMode`
  /// trims the key. [main thread, under the plug-in's locks; allocates]
  void Store(MXmlStore& store, char groupMode) override;
  /// Makes the editor for the kind through the installed MParameterTextEditors: `type` (when given) becomes 3 for a
  /// file, else 2 with GUI bit 0x04 or 0; the editor's help is the parameter's, it becomes the parameter's editor,
  /// the deferred edited event refreshes it, and it is stored in `out`. Returns 1, or 0 without an editor.
  /// [main thread; allocates]
  int CreateParameterEditorNoLabel(MControl& parent, MPtr<MControl, false>& out,
                                   MParameterControlType::Enum* type) override;
  /// An editor changed the text: OnStartAutomation when the flags hold SeparateChange without Stepped, else the
  /// processing copy; then OnEditedChange at once; with `actualise` the deferred edited event is queued too.
  /// [main thread]
  void NotifyEditorChange(bool actualise);

  /// Custom path as the byte a check box binds to (0 or 1; MRelaxed accessors); a check box that writes it calls
  /// SetCustomPath(GetCustomPath()) after, so the list follows.
  char CustomPath = 0;
  /// Minimum visible rows of the file selector editor.
  int VisibleRows = 8;

private:
  struct Listing;
  void Rescan();
  bool EnterFor(bool realtime) const;
  void OnEditorRefresh(MOnNotifyParams& params);

  mutable MLock m_lock;
  MStringT<60> m_text;
  MStringT<60> m_baseFolder;
  std::unique_ptr<Listing> m_listing;
  int m_kind = 0;
  bool m_refreshBound = false;
  MFileFilterBase const* m_filter = nullptr;
  /// The last value a host could read, for a real-time reader that finds the lock busy.
  mutable std::atomic<double> m_lastEdited{0.0};
};
