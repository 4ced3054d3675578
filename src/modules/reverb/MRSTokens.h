#pragma once

// The token table of the structure language: each row a short name, an optional long name and the processor both
// build. Processor kinds join the language by adding their row in MRSTokens.cpp.

#include "modules/reverb/MRSProcessor.h"

#include <memory>
#include <span>

namespace MRS
{
  struct Token
  {
    char const* ShortForm;
    /// Null for tokens with one form.
    char const* LongForm;
    /// A new processor with its initial values, before any parameter is read.
    std::unique_ptr<Processor> (*Create)();
  };

  /// The rows, in lookup order.
  std::span<Token const> GetTokens() noexcept;

  /// A new processor for `name`, compared with each row's short form and then its long form without regard to
  /// ASCII letter case or diacritics; the empty name (an anonymous "[" group) gives a serial group. Throws
  /// MException "Unknown processor '{0}'." (code 0) for any other name.
  std::unique_ptr<Processor> CreateProcessor(MStringT<60> const& name);
} // namespace MRS
