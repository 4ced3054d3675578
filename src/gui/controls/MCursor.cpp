#include "gui/controls/MCursor.h"

#include "gui/bitmaps/MBitmap.h"

MCursor::MCursor(int value) : Value(value), m_tags(std::make_unique<MTagSet<8>>()) {}

MCursor::~MCursor() = default;

void MCursor::Clear()
{
  // A fresh set: the old one deletes the objects it owned.
  m_tags = std::make_unique<MTagSet<8>>();
}
