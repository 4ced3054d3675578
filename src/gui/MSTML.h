#pragma once

// MSTML: a text in the styled mark-up of help texts (tag-set definitions followed by marked-up text). So far it
// keeps the text it was loaded with and gives its plain form; layout and drawing come with the styled-text
// subsystem.

#include "kernel/strings/MString.h"

class MSTML
{
public:
  MSTML() = default;

  /// Takes `text` as the object's mark-up. [main thread; allocates]
  void Load(MStringT<60> const& text) { m_text = text; }
  /// The mark-up as loaded.
  MStringT<60> const& GetText() const noexcept { return m_text; }
  /// The text without its tag-set definitions and tags (line-break tags become line feeds, references decoded).
  /// [main thread; allocates]
  MStringT<60> GetPlainText() const;

private:
  MStringT<60> m_text;
};
