// The builders of a dialog's modal buttons: one button with a modal value, Ok and Cancel in a bottom strip that
// takes its space first, and a single Close button.

#include "gui/MControl.h"

#include "gui/MLayout.h"
#include "gui/controls/MButton.h"
#include "values/MContent.h"

#include <algorithm>

namespace
{
  /// Whether a content shows something: a text or a document.
  bool HasSomething(MContent const& content)
  {
    return !content.IsEmpty() && (!content.GetText().IsEmpty() || content.GetSTML() != nullptr);
  }

  MContent Label(char const* text) { return MContent(MStringT<60>(text), MContent::TextOptions()); }
} // namespace

MButton* MControl::CreateModalButton(MContent const& content, int modalValue, char isDefault)
{
  // The button is a child: this control deletes it.
  auto* button = new MButton(*this, MStringT<60>(), content);
  button->MinClientSizeY = 24;
  button->ModalValue = modalValue;
  if (isDefault)
    button->SetDefault();
  if (!m_layouts.empty())
    m_layouts.back()->Add(*button);
  return button;
}

MButton* MControl::CreateOkCancelButtons(int defaultButton, MButton** ok, MContent const& okContent,
                                         MContent const& cancelContent)
{
  MLayoutBottom::Create(*this);
  MButton* okButton = CreateModalButton(HasSomething(okContent) ? okContent : Label("Ok"), MModalValue::Ok,
                                        defaultButton == 0);
  if (ok)
    *ok = okButton;
  MButton* cancel = CreateModalButton(HasSomething(cancelContent) ? cancelContent : Label("Cancel"),
                                      MModalValue::Cancel, defaultButton == 1);
  // The strip takes its space before the layouts made earlier.
  std::rotate(m_layouts.begin(), m_layouts.end() - 1, m_layouts.end());
  return cancel;
}

MButton* MControl::CreateCloseButton(MContent const& content)
{
  MLayoutBottom::Create(*this);
  MButton* close = CreateModalButton(HasSomething(content) ? content : Label("Close"), MModalValue::Ok, 1);
  std::rotate(m_layouts.begin(), m_layouts.end() - 1, m_layouts.end());
  return close;
}
