#include "kernel/text/MKeywordFilter.h"

#include "kernel/strings/MStringList.h"

#include <memory>

void MKeywordFilter::Initialize(MStringT<60> const& text)
{
  // Built aside and then swapped in, so a failing allocation leaves the previous filter as it was.
  Alternatives alternatives;
  MStringList parts;
  text.Split(MChar('|'), parts);
  for (MStringT<60> const& part : parts)
  {
    MStringList keywords;
    part.Split(MChar('&'), keywords);
    if (keywords.IsEmpty())
      continue;
    std::unique_ptr<Item> item(new Item);
    alternatives.Add(item.get());
    Item* owned = item.release(); // the list owns it once added
    for (MStringT<60> const& keyword : keywords)
    {
      std::unique_ptr<MStringSearch> search(new MStringSearch);
      search->Initialize(keyword, 0);
      owned->Add(search.get());
      search.release();
    }
  }
  m_alternatives = static_cast<Alternatives&&>(alternatives);
}

bool MKeywordFilter::Is(MStringT<60> const& text) const noexcept
{
  if (m_alternatives.IsEmpty())
    return true;
  for (Item const* item : m_alternatives)
  {
    bool all = true;
    for (MStringSearch const* search : *item)
      if (search->Search(text, 0) < 0)
      {
        all = false;
        break;
      }
    if (all)
      return true;
  }
  return false;
}
