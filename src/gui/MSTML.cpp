#include "gui/MSTML.h"

MStringT<60> MSTML::GetPlainText() const
{
  MStringT<60> text = m_text;
  // The tag-set block defines styles only; none of it is shown.
  int start = text.SearchCST("<tagset");
  if (start >= 0)
  {
    int end = text.SearchCST("</tagset>", start);
    if (end >= 0)
      text.Delete(start, end + 9 - start);
  }
  text.CutOffHTMLTags();
  return text;
}
