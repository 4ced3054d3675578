#include "gui/bitmaps/MColorOp.h"

#include "values/MKeywordResolver.h"

namespace
{
  // The resolver's view of the name table: the 27 names before the null entry.
  struct MColorOpNames
  {
    static constexpr int NamedCount = MColorOp::Count;
    static constexpr char const* const* Names = MColorOp::Names;
  };
}

int MColorOp::IndexOf(MStringT<60> const& text) { return MKeywordIndexOf<MColorOpNames>(text); }

MColorOp::Enum MColorOp::ParseString(MStringT<60> const& text, Enum fallback)
{
  int const index = IndexOf(text);
  return index >= 0 ? static_cast<Enum>(index) : fallback;
}
