// The creation entry every adapter shares: the product is freed exactly once, whoever holds it when a constructor
// throws (the sanitizer build reports a leak or a double free otherwise).

#include "hosts/product/MHostProduct.h"
#include "modular/MAudioPluginModule.h"
#include "modular/MProductInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>

// The product's module unit sets the module factory at load; naming its creation function keeps it in the program.
[[gnu::used]] static MModule* (*const KeepProductModule)(MStringT<60> const&) = &MCreateModuleInstance;

namespace
{
  // Stands for an adapter whose interface owns the plug-in once bound.
  struct Holder
  {
    MHostProductPtr Plugin;
  };
} // namespace

TEST(MHostProduct, TheProductIsFreedExactlyOnceWhateverThrows)
{
  // Before the binding the plug-in is still the creator's to free.
  EXPECT_THROW(MCreateHostAdapter(MProductInfo::Name, "",
                                  [](MAudioPlugin&, bool*) -> Holder* { throw std::runtime_error("before"); }),
               std::runtime_error);
  // After it the partial adapter has freed it already.
  EXPECT_THROW(MCreateHostAdapter(MProductInfo::Name, "",
                                  [](MAudioPlugin& plugin, bool* bound) -> Holder* {
                                    Holder partial{MHostProductPtr(&plugin)};
                                    *bound = true;
                                    throw std::runtime_error("after");
                                  }),
               std::runtime_error);
  // Made: the adapter holds the product, named as the product.
  std::unique_ptr<Holder> made(MCreateHostAdapter(MProductInfo::Name, "", [](MAudioPlugin& plugin, bool* bound) {
    auto* holder = new Holder{MHostProductPtr(&plugin)};
    *bound = true;
    return holder;
  }));
  ASSERT_TRUE(made && made->Plugin);
  EXPECT_EQ(made->Plugin->GetCreateParams().ModuleID, MStringT<60>(MProductInfo::Name));
}
