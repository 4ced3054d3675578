#pragma once

// MControlState: the look a control is painted in, a set of flags that fits one byte. Held as int, the form the
// control and the styles already pass it in.

struct MControlState
{
  enum Enum : int
  {
    Enabled = 1,
    Focused = 2,
    Highlighted = 4,
    Clicked = 8
  };
  using Set = int;
};
