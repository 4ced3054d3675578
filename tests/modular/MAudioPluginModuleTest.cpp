// The product's module object through the kernel's registry, with every layer linked: its factory, software name
// and bundle path, the shared GUI singleton, the font engine started once for all modules, and what the last
// release of a module frees (scratch blocks, font processors, FreeType).
#include "modular/MAudioPluginModule.h"

#include "audio/scratch/MTemp.h"
#include "gui/MControl.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/controls/MWindows.h"
#include "runtime/MGlobals.h"
#include "runtime/MModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <immintrin.h>
#include <string>

namespace
{
  // Keeps ASCII as it is and turns any unit of 128 or above into '?', so two different non-ASCII
  // texts can compare equal. It suits the plain names compared here.
  std::string Utf8(MStringT<60> const& text)
  {
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i)
      out += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return out;
  }

  // A new module has no reference yet, so one is taken first and the drop brings the count back to
  // zero, which destroys the module. The pointer must not be used afterwards.
  void Release(MModule* module)
  {
    MModuleAddRef(*module);
    MModuleDecRef(*module);
  }

  // Saves the SSE control register before a test and puts it back after, so floating-point modes
  // changed by module code don't reach the next test. The tear-down also checks that no module was
  // left alive.
  class ProductModuleTest : public testing::Test
  {
  protected:
    void SetUp() override { m_control = _mm_getcsr(); }
    void TearDown() override
    {
      _mm_setcsr(m_control);
      EXPECT_EQ(MGetModuleCount(), 0);
    }

  private:
    unsigned m_control = 0;
  };
} // namespace

TEST_F(ProductModuleTest, TheFactoryMakesTheProductsModule)
{
  // Set to false first, so that reading true further down shows that creating the module switched
  // it on.
  MControl::CloseModalWindowsOnDeactivation = false;
  MModule* module = MCreateModule("Vornhelm");
  auto* product = dynamic_cast<MAudioPluginModule*>(module);
  // A failed cast gives null, and the lines below dereference the pointer, so the test has to stop
  // here.
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(Utf8(product->GetModuleID()), "Vornhelm");
  EXPECT_EQ(Utf8(product->GetSoftwareName()), "ZovEdavire");
  EXPECT_FALSE(product->PerModuleStyleSettings);
  EXPECT_FALSE(product->SaveStyleSettingsAtStart);
  EXPECT_TRUE(MControl::CloseModalWindowsOnDeactivation.load());
  EXPECT_EQ(product->StyleSettingsSource, 0);
  EXPECT_EQ(product->Main(), 0);
  // Linked into this program, the library file that holds the module's code is the program itself.
  std::string program = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(Utf8(product->GetBundlePath()), program);
  EXPECT_EQ(Utf8(product->GetModuleName()), "MAudioPluginModuleTest");
  Release(module);
}

TEST_F(ProductModuleTest, ModulesShareTheFontEngineAndTheGuiSingleton)
{
  // Both start out null only if earlier tests in this process released their modules.
  EXPECT_EQ(MFont::Library, nullptr);
  EXPECT_EQ(MWindows::Instance, nullptr);
  MModule* first = MCreateModule("First");
  FT_LibraryRec_* library = MFont::Library;
  ASSERT_NE(library, nullptr);
  MModule* second = MCreateModule("Second");
  EXPECT_EQ(MFont::Library, library) << "FreeType is started once";
  // Initialized counts the modules that use the engine: 2 here, 1 after the first release, 0 after
  // the second.
  EXPECT_EQ(MFont::Initialized, 2);
  ASSERT_NE(MWindows::Instance, nullptr);
  MWindows* gui = MWindows::Instance;
  EXPECT_EQ(gui->GetReferenceCount(), 2);

  // Nothing in this test deletes the processor; it goes with the last module, when the shared
  // count falls to 0.
  MFontProcessor::AddShared(new MFontProcessor);
  // Both blocks go straight back, so they are free, not in use, when the first module is released.
  MTemp::GiveBack(MTemp::GetBuffer(1000));
  MTemp::GiveBack(MTemp::GetBuffer(100000));
  Release(first);
  EXPECT_EQ(MFont::Initialized, 1);
  EXPECT_EQ(MFont::Library, library);
  EXPECT_EQ(MFontProcessor::GetSharedCount(), 1) << "the font processors live while the engine runs";
  EXPECT_EQ(MTemp::Pipelines[1].GetFreeCount(), 0) << "every module destruction frees the scratch blocks";
  EXPECT_EQ(MTemp::PipelineUnlimited.GetFreeCount(), 0);
  EXPECT_EQ(MWindows::Instance, gui);
  EXPECT_EQ(gui->GetReferenceCount(), 1);

  Release(second);
  EXPECT_EQ(MFont::Initialized, 0);
  EXPECT_EQ(MFont::Library, nullptr) << "the last module ends FreeType";
  EXPECT_EQ(MFontProcessor::GetSharedCount(), 0);
  EXPECT_EQ(MWindows::Instance, nullptr) << "the last GUI module deletes the singleton";
  EXPECT_FALSE(MGlobals::IsInitialized());

  // The name of a destroyed module can be used again.
  MModule* again = MCreateModule("First");
  EXPECT_NE(MFont::Library, nullptr) << "a later creation starts everything again";
  EXPECT_NE(MWindows::Instance, nullptr);
  EXPECT_TRUE(MGlobals::IsInitialized());
  Release(again);
}
