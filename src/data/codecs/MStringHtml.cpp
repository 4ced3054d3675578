// The mark-up stripping of strings lives here, beside the escape convertor it uses.
#include "data/codecs/MEscapeConvertor.h"
#include "kernel/strings/MString.h"

namespace MStringDetail
{
  void CutOffHTMLTags(MStringT<60>& text)
  {
    static MEscapeConvertor const convertor; // made once, on first use, and destroyed when the library unloads
    for (char const* lineBreak : {"<br />", "<br/>", "<br>"})
      text.ReplaceAllT(MStringT<60>::FromStatic(lineBreak), MStringT<60>("\n"), 0);

    // Tags go from each '<' through the first '>' after it, and a '>' outside a tag goes too; an unterminated '<'
    // and the text after it stay. One pass, so a text full of tags costs linear time.
    int n = text.GetLength();
    text.PrepareToModifyAndResize(n);
    MChar* chars = text.GetWritableBuffer();
    int w = 0;
    for (int i = 0; i < n;)
    {
      if (chars[i].Code == '<')
      {
        int close = i + 1;
        while (close < n && chars[close].Code != '>')
          ++close;
        if (close == n)
        {
          while (i < n)
            chars[w++] = chars[i++];
          break;
        }
        i = close + 1;
        continue;
      }
      if (chars[i].Code != '>')
        chars[w++] = chars[i];
      ++i;
    }
    text.SetLength(w);

    text = convertor.ConvertEscapeSequencies(text);
    text.ReplaceAllT(MStringT<60>("&nbsp;"), MStringT<60>(" "), 0);
  }
} // namespace MStringDetail
