#include "parameters/MParameterText.h"

#include "data/files/MFile.h"
#include "data/xml/MVariant.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MEvent.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MPathFormat.h"
#include "parameters/MParameterStorage.h"

#include <cmath>
#include <utility>

namespace
{
  constinit std::atomic<MParameterTextEditors*> InstalledEditors{nullptr};

  /// The position a host value stands for among `count` files: rounded to the nearest, halves to even (the
  /// default rounding mode), kept inside the list.
  int PositionOf(double value, int count) noexcept
  {
    double position = std::nearbyint(double(count - 1) * value);
    if (!(position >= 0.0))
      return 0;
    return position >= double(count - 1) ? count - 1 : int(position);
  }

  /// The position of `name` in a list sorted in natural order; 0 when it is not there.
  int FindSorted(MStringList const& names, MStringT<60> const& name) noexcept
  {
    int low = 0;
    int high = names.GetCount();
    while (low < high)
    {
      int middle = low + (high - low) / 2;
      if (MStringList::CompareAlphaNum(names[middle], name) < 0)
        low = middle + 1;
      else
        high = middle;
    }
    // Natural order may rank different texts equal ("a01" and "a1"): the exact name is among that run.
    for (int i = low; i < names.GetCount() && MStringList::CompareAlphaNum(names[i], name) == 0; ++i)
      if (names[i] == name)
        return i;
    return 0;
  }
} // namespace

/// One listing of the folder of the current file, with every text a host change or query needs made in advance,
/// so the audio thread only copies strings that share their blocks.
struct MParameterText::Listing
{
  /// The full path the listing was made for.
  MStringT<60> Scanned;
  /// File names, sorted in natural order.
  MStringList Names;
  /// Per file: the text that picks it (the text's folder part joined with the name), its full path, and its name
  /// without extension.
  MStringList Texts;
  MStringList Paths;
  MStringList Shown;
  int Index = 0;
};

MParameterTextEditors* MParameterTextEditors::Get() noexcept
{
  return InstalledEditors.load(std::memory_order_acquire);
}

MParameterTextEditors* MParameterTextEditors::Install(MParameterTextEditors* editors) noexcept
{
  return InstalledEditors.exchange(editors, std::memory_order_acq_rel);
}

MParameterText::MParameterText() = default;

MParameterText::~MParameterText() = default;

void MParameterText::SetT(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id,
                          MStringT<4> const& help, MStringT<60> const& defaultText, int kind,
                          MFileFilterBase const* filter)
{
  Initialize(plugin, name, id, MStringT<60>(help));
  SetFlag(Stepped, true);
  SetFlag(BindEditorChange, false);
  {
    MLockerT<0> hold(m_lock);
    m_kind = kind == 1 ? DirectoryKind : kind == 2 ? FileKind : 0;
    m_filter = filter;
    m_text = defaultText;
    MRelaxedStore(CustomPath, char(0));
    m_listing.reset();
  }
  VisibleRows = 8;
  SetFlag(HostHidden, !IsFile());
  Rescan();
}

MStringT<60> MParameterText::GetText() const
{
  MLockerT<0> hold(m_lock);
  return m_text;
}

void MParameterText::SetText(MStringT<60> const& text)
{
  {
    MLockerT<0> hold(m_lock);
    m_text = text;
  }
  Rescan();
}

void MParameterText::SetCustomPath(bool on)
{
  MRelaxedStore(CustomPath, char(on ? 1 : 0));
  Rescan();
}

void MParameterText::SetTextAndCustomPath(MStringT<60> const& text, bool on)
{
  {
    MLockerT<0> hold(m_lock);
    m_text = text;
    MRelaxedStore(CustomPath, char(on ? 1 : 0));
  }
  Rescan();
}

MStringT<60> MParameterText::GetBaseFolder() const
{
  MLockerT<0> hold(m_lock);
  return m_baseFolder;
}

void MParameterText::SetBaseFolder(MStringT<60> const& folder)
{
  {
    MLockerT<0> hold(m_lock);
    m_baseFolder = folder;
  }
  Rescan();
}

MStringT<60> MParameterText::GetTFullPath() const
{
  MStringT<60> root;
  MStringT<60> text;
  {
    MLockerT<0> hold(m_lock);
    root = GetCustomPath() ? MStringT<60>("/") : m_baseFolder;
    text = m_text;
  }
  return MPathFormat<0>::GetCorrectPath(MPathFormat<0>::AppendPath(root, text));
}

void MParameterText::UpdateFileList()
{
  Rescan();
}

void MParameterText::Rescan()
{
  if (!IsFile() || MRealtimeThread::IsMarked())
    return;
  MStringT<60> const full = GetTFullPath();
  MStringT<60> text;
  {
    MLockerT<0> hold(m_lock);
    if (m_listing && m_listing->Scanned == full)
      return;
    text = m_text;
  }
  // The folder is listed with no lock held: a host reading the value meanwhile sees the previous list.
  auto listing = std::make_unique<Listing>();
  listing->Scanned = full;
  MStringT<60> const folder = MPathFormat<0>::ExtractPath(full);
  MFile::GetFileList(0, 1, folder, folder, 0, listing->Names, m_filter);
  MStringT<60> const textFolder = MPathFormat<0>::ExtractPath(text);
  for (int i = 0; i < listing->Names.GetCount(); ++i)
  {
    MStringT<60> const& name = listing->Names[i];
    listing->Texts.Add(MPathFormat<0>::AppendPath(textFolder, name));
    listing->Paths.Add(MPathFormat<0>::AppendPath(folder, name));
    listing->Shown.Add(MPathFormat<0>::ExtractFileNameNoExt(name));
  }
  listing->Index = FindSorted(listing->Names, MPathFormat<0>::ExtractFileName(full));
  {
    MLockerT<0> hold(m_lock);
    // The text the list was made for may have changed while listing: the newer change rescans after this one.
    if (m_text == text)
    {
      // The text shares the listed text's block when they agree, so a host change never frees it on its thread.
      if (listing->Index < listing->Texts.GetCount() && listing->Texts[listing->Index] == m_text)
        m_text = listing->Texts[listing->Index];
      std::swap(m_listing, listing);
    }
  }
  // A replaced listing goes here, outside the lock.
  listing.reset();
  if (GetTFullPath() != full)
    Rescan();
  else
    m_lastEdited.store(GetParameterEdited(), std::memory_order_relaxed);
}

bool MParameterText::EnterFor(bool realtime) const
{
  return m_lock.Enter(!realtime, 0, false);
}

int MParameterText::GetFileIndex() const
{
  MLockerT<0> hold(m_lock);
  return m_listing ? m_listing->Index : -1;
}

int MParameterText::GetFileCount() const
{
  MLockerT<0> hold(m_lock);
  return m_listing ? m_listing->Names.GetCount() : 0;
}

MStringT<60> MParameterText::GetScannedPath() const
{
  MLockerT<0> hold(m_lock);
  return m_listing ? m_listing->Scanned : MStringT<60>();
}

double MParameterText::GetParameterEdited() const
{
  if (!IsFile())
    return 0.0;
  bool const realtime = MRealtimeThread::IsMarked();
  if (!realtime)
    const_cast<MParameterText*>(this)->Rescan();
  if (!EnterFor(realtime))
    return m_lastEdited.load(std::memory_order_relaxed);
  int const count = m_listing ? m_listing->Names.GetCount() : 0;
  double const value = count >= 2 ? double(m_listing->Index) / double(count - 1) : 0.0;
  m_lock.Exit(0);
  return value;
}

bool MParameterText::SetParameterEdited(double value)
{
  bool changed = false;
  if (IsFile() && !std::isnan(value))
  {
    bool const realtime = MRealtimeThread::IsMarked();
    if (!realtime)
      Rescan();
    if (EnterFor(realtime))
    {
      int const count = m_listing ? m_listing->Names.GetCount() : 0;
      if (count > 0)
      {
        int const position = PositionOf(value, count);
        if (position != m_listing->Index)
        {
          // The folder stays, so the list does too: the new full path is recorded as scanned.
          m_listing->Index = position;
          m_text = m_listing->Texts[position];
          m_listing->Scanned = m_listing->Paths[position];
          m_lastEdited.store(count >= 2 ? double(position) / double(count - 1) : 0.0, std::memory_order_relaxed);
          changed = true;
        }
      }
      m_lock.Exit(0);
    }
  }
  // Queues the deferred edited event (through the real-time queue on a real-time thread).
  MParameterWithGUI::SetParameterEdited(value);
  return changed;
}

MStringT<60> MParameterText::GetParameterValueTextFrom01(double value) const
{
  if (!IsFile())
    return MStringT<60>();
  bool const realtime = MRealtimeThread::IsMarked();
  if (!realtime)
    const_cast<MParameterText*>(this)->Rescan();
  if (!EnterFor(realtime))
    return MStringT<60>("Undefined");
  MStringT<60> shown("Undefined");
  if (int const count = m_listing ? m_listing->Names.GetCount() : 0; count > 0 && !std::isnan(value))
    shown = m_listing->Shown[PositionOf(value, count)];
  m_lock.Exit(0);
  return shown;
}

MStringT<60> MParameterText::GetParameterValueText() const
{
  bool const realtime = MRealtimeThread::IsMarked();
  if (!EnterFor(realtime))
    return MStringT<60>();
  MStringT<60> shown;
  // The listed name of the current file when the text is that file's: no text is made.
  if (m_listing && m_listing->Index < m_listing->Texts.GetCount() && m_listing->Texts[m_listing->Index] == m_text)
    shown = m_listing->Shown[m_listing->Index];
  else
    shown = MPathFormat<0>::ExtractFileNameNoExt(m_text);
  m_lock.Exit(0);
  return shown;
}

void MParameterText::Store(MXmlStore& store, char groupMode)
{
  if (!MParameterStorage::Passes(Flags, store))
    return;
  bool const saving = store.IsSaving();
  MStringT<60> key = GetStorageIdentifier(saving ? 1 : (store.UsesNewParameterIDs() ? 1 : 0), groupMode);
  MStringT<60> customKey = key;
  customKey << MStringT<60>("CustomPath");
  MXmlItem& item = store.GetItem();
  if (saving)
  {
    item.SetAttribute(key, MVariant(GetText()));
    if (IsFile() && GetCustomPath())
      item.SetAttribute(customKey, MVariant(char(1)));
    return;
  }
  MStringT<60> text = item.HasAttribute(key) ? item.GetAttribute().GetString() : MStringT<60>();
  bool custom = IsFile() && item.HasAttribute(customKey) && item.GetAttribute().GetInt32() != 0;
  SetTextAndCustomPath(text, IsFile() ? custom : GetCustomPath());
}

int MParameterText::CreateParameterEditorNoLabel(MControl& parent, MPtr<MControl, false>& out,
                                                 MParameterControlType::Enum* type)
{
  if (type)
    *type = MParameterControlType::Enum(IsFile() ? 3 : (GUIFlags & 0x04) ? 2 : 0);
  MParameterTextEditors* editors = MParameterTextEditors::Get();
  MControl* control = editors ? editors->CreateEditor(*this, parent) : nullptr;
  if (!control)
    return 0;
  out = MPtr<MControl, false>(control);
  if (!m_refreshBound)
  {
    OnEditedDeferred.Add(this, &MParameterText::OnEditorRefresh);
    m_refreshBound = true;
  }
  return 1;
}

void MParameterText::OnEditorRefresh(MOnNotifyParams&)
{
  if (Editor)
    if (MParameterTextEditors* editors = MParameterTextEditors::Get())
      editors->UpdateEditor(*this, *Editor);
}

void MParameterText::NotifyEditorChange(bool actualise)
{
  if (HasFlag(SeparateChange) && !HasFlag(Stepped))
  {
    MOnNotifyParams record;
    record.Sender = this;
    RunStartAutomation(record);
  }
  else
    SetParameterProcessing(GetParameterEdited());
  MOnNotifyParams record;
  record.Sender = this;
  RunEditedChange(record);
  if (actualise)
    OnEditedDeferred.ExecuteOnceNoCheck(MEventProcessor::Global, record);
}
