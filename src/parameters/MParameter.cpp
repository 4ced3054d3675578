/*
 * Carries an edit from an editor control to the processing value and the listeners, and registers
 * a parameter with its owner. A control's change event arrives in NotifyChanged, which either
 * starts automation or copies the edited value, then reports the edit at once and queues the
 * editors' refresh. Sinks stand in two places inside the parameter and run ahead of the matching
 * event's handlers. The GUI class adds the names, the storage identifier and the entry in the
 * owner's list.
 */
#include "parameters/MParameter.h"
#include "parameters/MParameterStorage.h"

#include "parameters/MParameterEditorLinks.h"
#include "parameters/MParameterOwner.h"


MParameter::MParameter() = default;

MParameter::~MParameter()
{
  // TakeSink never gives one sink both places, so each is told once. The derived parts are already
  // destroyed here, so a sink may rely on base members only.
  for (int i = 0; i < 2; ++i)
    if (MParameterAutomationSink* sink = m_sinks[i])
      sink->ForgetSinkPlaces(*this);
}

bool MParameter::TakeSink(MParameterAutomationSink::Kind kind, MParameterAutomationSink& sink) noexcept
{
  if (((m_sinkKinds[0] | m_sinkKinds[1]) & kind) || GetSinkEvent(kind).GetHandlerCount() != 0)
    return false;
  // The sink's own place first: an entry takes at most one of the two.
  int place = m_sinks[0] == &sink     ? 0
              : m_sinks[1] == &sink   ? 1
              : m_sinks[0] == nullptr ? 0
              : m_sinks[1] == nullptr ? 1
                                      : -1;
  if (place < 0)
    return false;
  m_sinks[place] = &sink;
  // Kinds add up in one place: a sink that took EditedChange (1) and then Touch (2) holds 3, and
  // GetSink finds it for either.
  m_sinkKinds[place] = std::uint8_t(m_sinkKinds[place] | kind);
  return true;
}

void MParameter::DropSink(MParameterAutomationSink const& sink) noexcept
{
  for (int i = 0; i < 2; ++i)
    if (m_sinks[i] == &sink)
    {
      m_sinks[i] = nullptr;
      // Cleared together with the pointer: TakeSink tests the kinds alone and would go on refusing
      // these to every other sink.
      m_sinkKinds[i] = 0;
    }
}

MParameterEventBase const& MParameter::GetSinkEvent(MParameterAutomationSink::Kind kind) const noexcept
{
  switch (kind)
  {
  case MParameterAutomationSink::EditedChange:
    return OnEditedChange;
  case MParameterAutomationSink::Touch:
    return OnTouch;
  case MParameterAutomationSink::StartAutomation:
    return OnStartAutomation;
  case MParameterAutomationSink::SendAutomation:
    break;
  }
  return OnSendAutomation;
}

unsigned MParameter::GetSinkKinds(MParameterAutomationSink const& sink) const noexcept
{
  unsigned kinds = 0;
  for (int i = 0; i < 2; ++i)
    if (m_sinks[i] == &sink)
      kinds |= m_sinkKinds[i];
  return kinds;
}

void MParameter::TellOwnerChanged()
{
  if (HasFlag(MarkOwnerChanged))
    Owner->SetChanged();
}

bool MParameter::SetParameterEdited(double)
{
  // The base holds no value to compare with, so it reports a change on every call.
  QueueEditedDeferred();
  return true;
}

bool MParameter::SetGain(double)
{
  return false;
}

MStringT<60> MParameter::GetParameterName(char) const
{
  return MStringT<60>();
}

MStringT<60> MParameter::GetParameterValueTextFrom01(double) const
{
  return MStringT<60>();
}

double MParameter::ParseParameterValueText(MStringT<60> const& text) const
{
  return text.GetDouble();
}

void MParameter::QueueEditedDeferred()
{
  // Once: several edits before the GUI timer drains the queue give one refresh, and the queue stays bounded. Every
  // record is the same (this parameter, tag 0), so "any call pending" is the Once test; in that form a real-time
  // thread also finds its own call in flight and never fills the real-time queue into the locked path.
  OnEditedDeferred.ExecuteOnceNoCheck(MEventProcessor::Global, MakeRecord());
}

void MParameter::NotifyChanged(char changedEvent, char forceCopy, char deferredEvent)
{
  // InitialFlags leaves SeparateChange clear, so edits are copied directly until that flag is set.
  if (!forceCopy && (Flags & SeparateChange) && !(Flags & Stepped))
    RunStartAutomation(MakeRecord());
  else
    SetParameterProcessing(GetParameterEdited());
  // Runs after the branch above, so on the copying path listeners already find the new processing
  // value.
  if (changedEvent)
    RunEditedChange(MakeRecord());
  if (deferredEvent)
    QueueEditedDeferred();
}

void MParameter::RegisterEditor(MParameterEditor& control)
{
  // Probe first, so a control whose tags are all taken gets no handler bound to a parameter it cannot name.
  if (control.Tags.FindSlotForSet(EditorTag) < 0)
    MTagSetDetail::ThrowFull();
  // The flags are read only at binding: changing them later leaves this control's handlers as they
  // are.
  if (Flags & BindEditorChange)
    control.OnChange.Add(this, &MParameter::OnParameterChangeHandler);
  if (Flags & BindEditorTouch)
    control.OnSystemEventNotify.Add(this, &MParameter::OnParameterTouchHandler);
  OnEditedDeferred.Add(&control, &MParameterEditor::OnPerformActualise);
  control.Tags.Set(EditorTag, 1, this);  // kind 1: a plain pointer, not owned by the control
}

void MParameter::OnParameterChangeHandler(MOnNotifyParams&)
{
  NotifyChanged(1, 0, 1);
}

void MParameter::OnParameterTouchHandler(MOnSystemEventParams& params)
{
  // A fresh record makes the parameter the sender; only the event is carried over.
  MOnSystemEventParams record;
  record.Sender = this;
  record.Event = params.Event;
  RunTouch(record);
}

MStringT<60> MParameter::AppendSectionName(MStringT<60> const& section, MStringT<60> const& name)
{
  if (section.IsEmpty())
    return name;
  MStringT<60> result = section;
  if (name.IsEmpty())
    return result;
  int n = section.GetLength();
  // "Band" and "Gain" give "Band - Gain", and so do "Band - " and "Gain". The length test comes
  // first because both indexes need two characters.
  bool hasSeparator = n >= 2 && section[n - 2].Code == '-' && section[n - 1].Code == ' ';
  if (!hasSeparator)
    result << " - ";
  result << name;
  return result;
}

MParameter* MParameter::GetParameterByControl(MParameterEditor& control)
{
  // The cast relies on RegisterEditor having stored an MParameter under this tag.
  return static_cast<MParameter*>(control.Tags.Find(EditorTag));
}

// ---- MParameterWithGUI ------------------------------------------------------------------------------------------

MParameterWithGUI::MParameterWithGUI() = default;

MParameterWithGUI::~MParameterWithGUI() = default;

MStringT<60> MParameterWithGUI::GetParameterName(char withoutSection) const
{
  if (withoutSection && (Flags & HostNameWithoutSection))
    return MStringT<60>(BaseName);
  return MStringT<60>(Name);
}

int MParameterWithGUI::CreateParameterEditorNoLabel(MControl&, MPtr<MControl, false>&, MParameterControlType::Enum*)
{
  return 0;
}

void MParameterWithGUI::UpdateEditorState()
{
  if (!Editor)
    return;
  Editor->SetEnabled((Flags & EditorEnabled) ? 1 : 0);
  Editor->SetVisible((GUIFlags & 0x02) ? 1 : 0);
}

void MParameterWithGUI::Initialize(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id,
                                   MStringT<60> const& help)
{
  if (id.GetLength() == 1 && id[0].Code == '~')
  {
    Name = name;
    SetFlag(Storable, false);
  }
  else if (!name.IsEmpty())
  {
    Name = name;
    // With an empty identifier the name doubles as the storage key, so renaming such a parameter
    // also changes the key of its settings.
    ID = id.IsEmpty() ? name : id;
  }
  Help = MStringT<4>(help);
  if (plugin)
  {
    Owner = plugin;
    plugin->AddToParameterList(*this);
    MParameterStorage::CheckStorageIdIsNew(*plugin, *this);
  }
}

void MParameterWithGUI::InsertSectionName(MStringT<60> const& section)
{
  // Only the first call saves the name: "Gain" given "Band", then "Filter", becomes "Filter - Band
  // - Gain" while BaseName stays "Gain". ID is untouched.
  if (BaseName.IsEmpty())
    BaseName = Name;
  Name = MStringT<4>(AppendSectionName(section, MStringT<60>(Name)));
}
