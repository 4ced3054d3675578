#pragma once

// A pass over a list of parameters that initializes each from its edited value (a plug-in's set-up walks its list in
// one). An object that several parameters initialize whole (an oscillator or an ADSR envelope, whose every parameter
// copies all its processing settings from the edited ones) is initialized once per pass: nothing but the parameters'
// initializations runs while a pass is open, and they change no edited value, so a second copy would write what the
// first wrote. Outside a pass every initialization is made.

namespace MInitializationPass
{
  /// Opens a pass on this thread for the scope's life; the pass open before it, if any, continues after it.
  /// [main thread]
  class Scope
  {
  public:
    Scope() noexcept;
    ~Scope();
    Scope(Scope const&) = delete;
    Scope& operator=(Scope const&) = delete;

  private:
    void const* m_outerLast;
    bool m_outerOpen;
  };

  /// Whether `object`'s whole initialization is to be made now: always outside a pass; within one, unless it was
  /// the last object made in this pass (so an object whose parameters are listed apart is made again, which
  /// changes nothing). [the pass's thread; no allocation]
  bool Due(void const* object) noexcept;
} // namespace MInitializationPass
