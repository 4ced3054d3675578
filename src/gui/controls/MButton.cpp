/*
 * Implements a button that can push, switch, act as one of a radio group or end a modal window.
 * Mouse and key events set the pushed marks, and a release leads through Unpush or UnpushKey to
 * Click, which toggles the state, raises the events and ends the modal run if there is a modal
 * value. The switched state lives in a byte or, when value storage is set, in an outside integer
 * that takes precedence. Painting derives its look from that state and the pushed marks through
 * GetControlState. Contents are replaced under m_contentLock.
 */
#include "gui/controls/MButton.h"

#include "data/xml/MXmlItem.h"
#include "gui/MDrawer.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MStyle.h"
#include "values/MKeywordResolver.h"

namespace
{
  MContent Text(char const* text) { return MContent(MStringT<60>(text), MSet<char>::FromBits(24)); }

  // Also selects the attribute that the following GetAttribute() reads, since that call takes no
  // name; keep the two together.
  bool Has(MXmlItem& item, char const* name) { return item.HasAttribute(MStringAndHashT<24>(name)); }
}

MButton::MButton(MControl& parent, MStringT<60> const& id, Preset::Enum preset)
    : MControlWithForwardGenerateDocCallback<MControlContent>(parent, id, MContent())
{
  Init();
  // The rows follow the order of Preset::Enum, which indexes them; a value outside the enum falls
  // back to the first row.
  struct Row
  {
    char const* text;
    int modal;
  } static constexpr rows[] = {{"Ok", MModalValue::Ok},   {"Cancel", MModalValue::Cancel},
                               {"Close", MModalValue::Cancel}, {"Yes", MModalValue::Yes},
                               {"No", MModalValue::No},   {"Process", MModalValue::None}};
  int const i = preset >= 0 && preset <= Preset::Process ? int(preset) : 0;
  if (preset == Preset::Process)
    SetContent(MContent(MStringT<60>(rows[i].text), MStdIcon::Process, 1));
  else
    SetContent(Text(rows[i].text));
  // Must come after Init, which resets the modal value to 0.
  ModalValue = rows[i].modal;
  if (MinClientSizeY < 25)
    MinClientSizeY = 24;
}

MButton::MButton(MControl& parent, MStringT<60> const& id, MContent const& content)
    : MControlWithForwardGenerateDocCallback<MControlContent>(parent, id, content)
{
  Init();
  // While the base constructor runs, virtual calls cannot reach this class's InitContent, so the
  // content it installed is centred here.
  InitContent(m_content);
}

MButton::MButton(MControl& parent, MStringT<60> const& id, MContent const& content, char* switched)
    : MButton(parent, id, content)
{
  // The delegated constructor has already run Init, which clears ButtonFlags; set any earlier,
  // this flag would be lost. With a null pointer the button keeps the byte Init gave it.
  SetButtonFlag(ButtonFlag::Switchable, true);
  if (switched)
  {
    Switched = MTypeStorage<char, char>::Bind(*switched);
    Invalidate();
  }
}

void MButton::Init()
{
  ButtonFlags = 0;
  SetButtonFlag(ButtonFlag::SwitchOnClick, true);
  SetFlag(Flag::HoverLook, true);
  SetFlag(CapitalsFlag, false);
  Switched = MTypeStorage<char, char>(char(0));
  m_valueStorage = nullptr;
  SwitchedValue = 0;
  UnswitchedValue = -1;
  ClickedAlpha = BackgroundAlpha = InversionOverride = 255;
  SecondaryShown = MTypeStorage<char, char>(char(0));
  ModalValue = 0;
  ControlType = MControlType::Button;
}

// ---- Contents ---------------------------------------------------------------------------------------------------

void MButton::InitContent(MContent& content) { content.SetAlignment(0); }

void MButton::SetSwitchedContent(MContent const& content)
{
  {
    // The lock covers only the exchange of the content and its flag, and is released before the
    // repaint is requested.
    MLockerT<1> lock(m_contentLock);
    m_switchedContent = content;
    InitContent(m_switchedContent);
    SetButtonFlag(ButtonFlag::SwitchedContentOn, true);
  }
  Invalidate();
}

void MButton::DisableSwitchedContent()
{
  SetButtonFlag(ButtonFlag::SwitchedContentOn, false);
  Invalidate();
}

void MButton::SetSecondaryContent(MContent const& content)
{
  {
    MLockerT<1> lock(m_contentLock);
    m_secondaryContent = content;
    InitContent(m_secondaryContent);
  }
  Invalidate();
}

void MButton::SetSecondaryContentColor(MStdColor::Enum color)
{
  // Works on a copy of the main content as it is now; a later change of the main content does not
  // carry over to the secondary one.
  MContent other = m_content;
  other.SetTextColor(color);
  other.SetImageTint(color);
  SetSecondaryContent(other);
}

void MButton::SetAdaptiveContent(MContent const& content)
{
  {
    // Only stores the content: GetContent considers it once the AdaptiveOn flag is set, which is
    // not done here.
    MLockerT<1> lock(m_contentLock);
    m_adaptiveContent = content;
    InitContent(m_adaptiveContent);
  }
  Invalidate();
}

MContent MButton::GetContent(MDrawer* drawer, MVector2DT<int> const& available)
{
  // The adaptive content must fit in both directions. One that measures 120 by 20 is passed over
  // in a space of 100 by 30, and the choice falls through to the contents below.
  if (available.x > 0 && drawer && GetButtonFlag(ButtonFlag::AdaptiveOn))
  {
    MDrawerContentStyle style(*drawer);
    MVector2DT<int> const size = m_adaptiveContent.GetSize(*drawer, style);
    if (available.x >= size.x && available.y >= size.y)
      return m_adaptiveContent;
  }
  if (SecondaryShown.Get() != 0)
    return m_secondaryContent;
  if (GetButtonFlag(ButtonFlag::SwitchedContentOn) && Switched.Get() != 0)
    return m_switchedContent;
  return m_content;
}

// ---- Switching --------------------------------------------------------------------------------------------------

bool MButton::IsSwitched() const noexcept
{
  return m_valueStorage ? *m_valueStorage == SwitchedValue : Switched.Get() != 0;
}

void MButton::SetSwitched(char state)
{
  if (m_valueStorage)
  {
    // Here the call acts as a toggle on the shared integer. With SwitchedValue 2 and storage
    // holding 1, it writes 2, and a button whose SwitchedValue is 1 then reads as unswitched.
    // Choosing the selected button again changes nothing unless it is Unswitchable, so a radio
    // group keeps its choice.
    if (*m_valueStorage == SwitchedValue)
    {
      if (!GetButtonFlag(ButtonFlag::Unswitchable))
        return;
      *m_valueStorage = UnswitchedValue;
    }
    else
      *m_valueStorage = SwitchedValue;
    Invalidate();
    return;
  }
  if (Switched.Get() == state)
    return;
  *Switched.Pointer = state;
  // The state was written through Pointer, so a bound outside byte changes along with the button.
  Switched.Set = true;
  Invalidate();
}

void MButton::SetValueStorage(int* storage)
{
  // The integer stays the caller's and is read at each state query, so it must outlive its use
  // here. Null returns the button to its byte.
  m_valueStorage = storage;
  Invalidate();
}

void MButton::SetSwitchedValue(int value)
{
  SwitchedValue = value;
  Invalidate();
}

void MButton::SetUnswitchedValue(int value)
{
  UnswitchedValue = value;
  Invalidate();
}

void MButton::SetShowBackground(char show) { ControlType = show ? MControlType::Button : MControlType::Nobackground; }

void MButton::SetDefault()
{
  SetButtonFlag(ButtonFlag::DefaultButton, true);
  Font = MStdFont::Bold;
  GetWindow().AddPostEventControl(*this);
}

// ---- Clicks -----------------------------------------------------------------------------------------------------

void MButton::Toggle()
{
  if (!GetButtonFlag(ButtonFlag::Switchable) || !GetButtonFlag(ButtonFlag::SwitchOnClick))
    return;
  if (m_valueStorage)
  {
    // The argument has no effect with value storage: SetSwitched works out the new value from the
    // integer.
    SetSwitched(0);
    return;
  }
  *Switched.Pointer = Switched.Get() == 0 ? 1 : 0;
  Switched.Set = true;
  Invalidate();
}

void MButton::Click(MVector2DT<int> const& position)
{
  // Toggled first, so change and click handlers find the new state.
  Toggle();
  ExecuteOnChange();
  MOnClickParams params;
  params.Sender = static_cast<MControl*>(this);
  params.Position = position;
  if (ModalValue != 0)
  {
    // Run at once rather than queued, so the handlers finish before the window's modal run ends.
    // Nothing in this method touches the button after EndModal.
    OnClick.ExecuteImmediately(params);
    GetWindow().EndModal(ModalValue);
    return;
  }
  if (OnClick.GetHandlerCount() > 0)
    OnClick.Execute(MEventProcessor::Global, params);
}

void MButton::Click()
{
  Toggle();
  MOnClickParams params;
  params.Sender = static_cast<MControl*>(this);
  // Unlike the click with a position, this one runs the click handlers before the change event,
  // and both have finished before a modal run ends.
  OnClick.ExecuteImmediately(params);
  ExecuteOnChangeImmediately();
  if (ModalValue != 0)
    GetWindow().EndModal(ModalValue);
}

bool MButton::Push(MVector2DT<int> const&) { return true; }

void MButton::Unpush(MVector2DT<int> const& position)
{
  // The event position is relative to the window and the visible rectangle to the button. With the
  // origin at (100, 50), a release at (130, 60) becomes (30, 10). The edges count as inside, and a
  // release elsewhere drops the click.
  MVector2DT<int> const local(position.x - GetAbsoluteOrigin().x, position.y - GetAbsoluteOrigin().y);
  MRectT<int> const& v = GetVisibleRect();
  if (local.x >= v.left && local.x <= v.right && local.y >= v.top && local.y <= v.bottom)
    Click(position);
}

void MButton::LayOutAgain()
{
  MControl& window = GetWindow();
  // Before the window is initialised there is no layout to repeat.
  if (!window.GetFlag(Flag::WindowInitialized))
    return;
  // A button that is its own window starts from the full first initialisation instead of laying
  // out its controls.
  if (&window == this)
    FirstInitialize();
  else if (GetFlag(Flag::ControlsInitialized) || window.GetFlag(Flag::ControlsInitialized))
  {
    Invalidate();
    InitializeAllControls();
  }
}

int MButton::Event(MSystemEventParams const& event)
{
  int const modifiers = event.Flags & 0x70;
  switch (event.Kind)
  {
  case 0:
  case 6:
    // Command and Option without Shift: swallowed.
    if (modifiers != 0x30)
    {
      // Marked before Push runs, so an override sees the button as pushed; one that returns false
      // has the mark removed again.
      SetButtonFlag(ButtonFlag::MousePushed, true);
      if (!Push(event.Position))
        SetButtonFlag(ButtonFlag::MousePushed, false);
      Invalidate();
    }
    return 1;
  case 3:
    // A release without an accepted press is swallowed but does not click.
    if (GetButtonFlag(ButtonFlag::MousePushed))
    {
      // The mark goes first and the click comes last: the layout then shows the button released,
      // Unpush tests against the renewed visible rectangle, and handlers that may end the window
      // run after the layout is done.
      SetButtonFlag(ButtonFlag::MousePushed, false);
      LayOutAgain();
      Unpush(event.Position);
    }
    return 1;
  case 13:
    if (event.KeyCode != 13)
      break;
    // Laid out first: the layout re-initialises the button, which clears the pushed marks.
    LayOutAgain();
    SetButtonFlag(ButtonFlag::KeyPushed, true);
    PushKey(event.Position);
    return 1;
  case 14:
    if (event.KeyCode != 13)
      break;
    if (GetButtonFlag(ButtonFlag::KeyPushed))
    {
      SetButtonFlag(ButtonFlag::KeyPushed, false);
      LayOutAgain();
    }
    UnpushKey(event.Position);
    return 1;
  default:
    break;
  }
  return MControlContent::Event(event);
}

int MButton::PostEvent(MSystemEventParams const& event)
{
  // Only an enabled, visible default button takes Return here; other events go on to the base
  // class.
  if (!IsDefault() || !IsEnabled() || !IsVisibleTotally() || event.KeyCode != 13)
    return MControlContent::PostEvent(event);
  if (event.Kind == 13)
  {
    PushKey(event.Position);
    LayOutAgain();
    // Set after the layout, because InitializeControl clears this mark and the button would not
    // show as pushed.
    SetButtonFlag(ButtonFlag::KeyPushed, true);
    return 1;
  }
  if (event.Kind == 14)
  {
    SetButtonFlag(ButtonFlag::KeyPushed, false);
    LayOutAgain();
    UnpushKey(event.Position);
    return 1;
  }
  return MControlContent::PostEvent(event);
}

int MButton::GetControlState() const noexcept
{
  int const state = MControlContent::GetControlState();
  // The Clicked bit is decided here alone, replacing whatever the base class reported: a switched
  // button looks the same as one being held down.
  bool const clicked =
      IsSwitched() || GetButtonFlag(ButtonFlag::MousePushed) || GetButtonFlag(ButtonFlag::KeyPushed);
  return clicked ? state | MControlState::Clicked : state & ~MControlState::Clicked;
}

int MButton::GetCursor(MVector2DT<int>, MCursor**) { return MStdCursor::Link; }

void MButton::InitializeControl()
{
  MControlContent::InitializeControl();
  // A press in progress does not survive a new initialisation, so code that wants a mark to last
  // sets it after the layout.
  SetButtonFlag(ButtonFlag::MousePushed, false);
  SetButtonFlag(ButtonFlag::KeyPushed, false);
}

// ---- Painting -----------------------------------------------------------------------------------------------------

unsigned char MButton::GetFillAlpha(int state, unsigned char shapeAlpha) const noexcept
{
  if (BackgroundAlpha == 0)
    return 0;
  // Clicked wins over Highlighted. With all alphas at 255, a clicked button gets 230 and a hovered
  // one 30. The +1 terms let 255 act as a full factor: (255 + 1) * 255 >> 8 is 255 again. An idle
  // button has a = 0, and BackgroundAlpha >> 8 is then 0 as well, so nothing is filled.
  int a = 0;
  if (state & MControlState::Clicked)
    a = ClickedAlpha == 0 ? 0 : ((((int(shapeAlpha) + 1) * ClickedAlpha) >> 8) * 230 + 230) >> 8;
  else if (state & MControlState::Highlighted)
    a = ((int(shapeAlpha) + 1) * 30) >> 8;
  return static_cast<unsigned char>((((a + 1) * BackgroundAlpha) >> 8) & 0xFF);
}

bool MButton::PaintBackground(MDrawer& drawer)
{
  if (ControlType != MControlType::Nobackground)
  {
    // A coloured switch shows its state through the background's tint, green when switched and red
    // when not, set before the base class paints.
    if (GetButtonFlag(ButtonFlag::Switchable) && GetButtonFlag(ButtonFlag::ButtonColored))
      ColorizeColor = IsSwitched() ? MColor(0, 255, 0, 255) : MColor(255, 0, 0, 255);
    return MControlContent::PaintBackground(drawer);
  }
  if (BackgroundAlpha == 0)
    return true;
  int const state = GetControlState();
  // At full ClickedAlpha the inversion follows the clicked state, so the contents turn over
  // together with the fill.
  if (ClickedAlpha == 255)
    SetFlag(InvertedFlag, (state & MControlState::Clicked) != 0);
  // Comes second and so overrides the line above. Bit 0 chooses: 0 keeps the base inversion and 1
  // reverses it, while values from 128 up, such as the initial 255, leave this step out.
  if (InversionOverride < 128)
    SetFlag(InvertedFlag, GetFlag(BaseInversionFlag) != ((InversionOverride & 1) != 0));
  MColor const c = drawer.GetColor(MStdColor::Shape);
  unsigned char const alpha = GetFillAlpha(state, c.A);
  if (alpha == 0)
    return true;
  MColor fill = (state & MControlState::Clicked) ? ContrastColor(c) : c;
  fill.A = alpha;
  MVector2DT<int> const size = GetSize();
  // The rectangle's right and bottom edges are included, hence the -1: a button of 80 by 24 fills
  // 0 to 79 and 0 to 23.
  drawer.FillRectangle(MRectT<int>(0, 0, size.x - 1, size.y - 1), fill, MColorOp::AlphaBlend);
  return true;
}

// ---- Definitions and state --------------------------------------------------------------------------------------

void MButton::LoadDefinition(MXmlItem& item)
{
  MControlContent::LoadDefinition(item);
  // The base class may have loaded a new content with its own alignment, so it is centred again.
  InitContent(m_content);
  // Only the lowest bit counts for these flags: 1 and 3 switch them on, 0 and 2 off.
  if (Has(item, "switchable"))
    SetButtonFlag(ButtonFlag::Switchable, item.GetAttribute().GetInt8() & 1);
  if (Has(item, "unswitchable"))
    SetButtonFlag(ButtonFlag::Unswitchable, item.GetAttribute().GetInt8() & 1);
  if (Has(item, "buttoncolored"))
    SetButtonFlag(ButtonFlag::ButtonColored, item.GetAttribute().GetInt8() & 1);
  if (Has(item, "switched"))
    SetSwitched(char(item.GetAttribute().GetInt8()));
  if (Has(item, "switchedvalue"))
    SetSwitchedValue(item.GetAttribute().GetInt32());
  if (Has(item, "unswitchedvalue"))
    SetUnswitchedValue(item.GetAttribute().GetInt32());
  if (Has(item, "modalvalue"))
  {
    // An unknown keyword gives a negative index and leaves the button without a modal value.
    int const index = MKeywordIndexOf<MModalValue>(item.GetAttribute().GetString());
    ModalValue = index < 0 ? 0 : index;
  }
  if (Has(item, "showbackground"))
    SetShowBackground(char(item.GetAttribute().GetInt8()));
}

bool MButton::SaveState(MXmlItem& item)
{
  bool const base = MControlContent::SaveState(item);
  // Value storage comes first, even for a switchable button, and is saved as whether this button
  // is the chosen one, not as the integer itself. A button with neither reports only what the base
  // class saved.
  if (m_valueStorage)
    item.SetAttribute(MStringAndHashT<24>("switched"), MVariant(char(*m_valueStorage == SwitchedValue ? 1 : 0)));
  else if (GetButtonFlag(ButtonFlag::Switchable))
    item.SetAttribute(MStringAndHashT<24>("switched"), MVariant(char(Switched.Get())));
  else
    return base;
  return true;
}

void MButton::LoadState(MXmlItem& item)
{
  MControlContent::LoadState(item);
  if (m_valueStorage)
  {
    // A saved 0 is ignored, so a radio button that was not chosen leaves the shared integer to the
    // others.
    if (Has(item, "switched") && item.GetAttribute().GetInt32() != 0)
      SetSwitched(1);
  }
  else if (GetButtonFlag(ButtonFlag::Switchable))
  {
    // Without the attribute the current state is passed back in, which SetSwitched recognises as
    // no change.
    char const state = Has(item, "switched") ? char(item.GetAttribute().GetInt32() & 0xFF) : Switched.Get();
    SetSwitched(state);
  }
}
