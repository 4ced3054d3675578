// The base style's capitals: controls that carry the capitals flag get their font in capitals when the style asks
// for it, as a copy of the font with the flag set, so the font a control names stays as it is for everyone else.

#include "gui/controls/MStyle.h"

#include "gui/MControl.h"
#include "gui/MFont.h"
#include "gui/controls/MControlContent.h"

void MBaseStyle::FontDeleter::operator()(MFont* font) const noexcept { delete font; }

bool MBaseStyle::WantsCapitals(MControl const* control) const noexcept
{
  return m_capitals && control && control->GetFlag(MControlContent::CapitalsFlag);
}

MFont& MBaseStyle::GetFont(MStdFont::Enum id, MControl* control, MControlState::Set state)
{
  MFont& font = MStyle::GetFont(id, control, state);
  return WantsCapitals(control) ? CapitalsOf(font) : font;
}

MFont& MBaseStyle::CapitalsOf(MFont& font)
{
  if (font.Capitals)
    return font;
  MFont* copy = nullptr;
  for (auto& entry : m_capitalFonts)
    if (entry.first == &font)
      copy = entry.second.get();
  if (!copy)
  {
    m_capitalFonts.emplace_back(&font, std::unique_ptr<MFont, FontDeleter>(new MFont()));
    copy = m_capitalFonts.back().second.get();
  }
  // Brought up to date each time: the font may have been loaded again since.
  *copy = font;
  copy->Capitals = true;
  return *copy;
}
