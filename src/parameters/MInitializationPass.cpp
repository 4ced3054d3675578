/*
 * Two thread-local values hold whether a pass is open and the last object made in it; each Scope
 * saves and restores both, so passes nest.
 */
#include "parameters/MInitializationPass.h"

namespace
{
  thread_local bool t_open = false;
  thread_local void const* t_last = nullptr;
} // namespace

MInitializationPass::Scope::Scope() noexcept : m_outerLast(t_last), m_outerOpen(t_open)
{
  t_open = true;
  t_last = nullptr;
}

MInitializationPass::Scope::~Scope()
{
  t_open = m_outerOpen;
  t_last = m_outerLast;
}

bool MInitializationPass::Due(void const* object) noexcept
{
  if (!t_open)
    return true;
  if (t_last == object)
    return false;
  t_last = object;
  return true;
}
