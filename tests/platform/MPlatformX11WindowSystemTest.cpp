// The X11 back end behind the window system's interface, under an Xvfb of the test's own: which back end is chosen,
// and what the interface's operations do on the server.
#include "platform/x11/MPlatformX11WindowBackend.h"

#include "support/MTestRequirements.h"
#include "support/MXvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using MPlatform::WindowBackend;
using MPlatform::X11WindowBackend;

namespace
{
  /// Sets VORNHELM_WINDOW_SYSTEM (null unsets it) and the choice back to the test's headless one at the end.
  struct ChoiceScope
  {
    ~ChoiceScope()
    {
      MPlatform::CloseRegisteredX11WindowBackend();
      MPlatform::SetX11WindowBackendMaker({});
      MPlatform::SetWindowBackend(nullptr);
      MPlatform::ResetWindowBackendChoiceForTesting();
      setenv("VORNHELM_WINDOW_SYSTEM", "headless", 1);
    }
    WindowBackend& Choose(char const* forced)
    {
      MPlatform::SetWindowBackend(nullptr);
      MPlatform::ResetWindowBackendChoiceForTesting();
      if (forced)
        setenv("VORNHELM_WINDOW_SYSTEM", forced, 1);
      else
        unsetenv("VORNHELM_WINDOW_SYSTEM");
      return MPlatform::ChooseWindowBackend();
    }
  };
} // namespace

TEST(MPlatformX11WindowSystem, TheRegisteredMakerGivesX11WhenADisplayOpensUnlessHeadlessIsForced)
{
  VH_REQUIRE_XVFB(display);
  ChoiceScope scope;
  MPlatform::RegisterX11WindowBackend();
  WindowBackend& builtIn = scope.Choose("headless");
  EXPECT_NE(dynamic_cast<MPlatform::HeadlessWindowBackend*>(&builtIn), nullptr) << "forced headless";
  EXPECT_EQ(MPlatform::GetRegisteredX11WindowBackend(), nullptr) << "no connection opened when headless is forced";

  for (char const* forced : {static_cast<char const*>(nullptr), "x11"})
  {
    WindowBackend& chosen = scope.Choose(forced);
    auto* x11 = dynamic_cast<X11WindowBackend*>(&chosen);
    ASSERT_NE(x11, nullptr) << (forced ? forced : "unset");
    EXPECT_EQ(x11, MPlatform::GetRegisteredX11WindowBackend());
    EXPECT_GE(x11->GetConnectionFd(), 0);
    EXPECT_EQ(&MPlatform::GetWindowBackend(), &chosen);
  }

  // Closing it uninstalls it; without a display the choice falls back to headless.
  MPlatform::CloseRegisteredX11WindowBackend();
  EXPECT_EQ(&MPlatform::GetWindowBackend(), &builtIn);
  std::string const saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", ":65000", 1);
  for (char const* forced : {static_cast<char const*>(nullptr), "x11"})
    EXPECT_EQ(&scope.Choose(forced), &builtIn) << (forced ? forced : "unset") << " without a display";
  setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(MPlatform::GetRegisteredX11WindowBackend(), nullptr);
}
