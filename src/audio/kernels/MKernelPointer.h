#pragma once

#include <atomic>

/// The pointer through which every vectorised kernel is called. It starts at the kernel's selector, which stores the
/// build that suits the processor on the first call; later calls go straight to that build.
///
/// Racing first calls on several threads each store the same build; the word is atomic with relaxed ordering, since
/// what it points at is immutable code and nothing else is published through it.
///
/// The members are always inlined: a kernel unit that calls another kernel through its pointer must not leave an
/// out-of-line copy compiled with its build's instruction-set flags, which the linker could pick for every caller.
template <typename Signature>
class MKernelPointer;

template <typename Result, typename... Args>
class MKernelPointer<Result(Args...)>
{
public:
  using Function = Result (*)(Args...);

  constexpr explicit MKernelPointer(Function initial) noexcept : function(initial) {}
  MKernelPointer(MKernelPointer const&) = delete;
  MKernelPointer& operator=(MKernelPointer const&) = delete;

  /// Runs the kernel. [any thread, audio thread included] Never allocates or locks.
  [[gnu::always_inline]] Result operator()(Args... args) const { return function.load(std::memory_order_relaxed)(args...); }

  /// The build (or the selector) the pointer holds now.
  [[gnu::always_inline]] Function Get() const noexcept { return function.load(std::memory_order_relaxed); }

  /// Stores a build; only selectors and test support call it.
  [[gnu::always_inline]] void Set(Function f) noexcept { function.store(f, std::memory_order_relaxed); }

private:
  std::atomic<Function> function;
  static_assert(std::atomic<Function>::is_always_lock_free);
};
