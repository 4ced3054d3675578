// The CLIPBOARD selection of the X11 back end against xclip under an Xvfb of the test's own: xclip reads what we
// offer while we pump our events, and we read what xclip offers; large data goes in INCR pieces both ways.
#include "platform/launch/MPlatformLaunch.h"
#include "platform/x11/MPlatformX11WindowBackend.h"
#include "support/MTemporaryFolder.h"
#include "support/MTestRequirements.h"
#include "support/MX11TestClient.h"
#include "support/MXvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using MPlatform::X11WindowBackend;
using Board = MPlatform::X11WindowBackend::ClipboardStatus;

namespace
{
  std::string const text = "Gr\xC3\xBC\xC3\x9F"
                           "e \xE2\x82\xAC \xF0\x9F\x8E\xB5 <b>&amp;</b>";

  std::string RunPumping(X11WindowBackend& backend, std::vector<std::string> const& arguments, int* exitCode = nullptr)
  {
    return MTest::RunToolPumping(backend, arguments, exitCode);
  }

  std::string Big(std::size_t size)
  {
    std::string data;
    data.reserve(size);
    for (std::size_t i = 0; data.size() < size; ++i)
      data += "line " + std::to_string(i) + " K\xC3\xBChl\n";
    data.resize(size);
    return data;
  }

  using MTest::XclipOffers;
} // namespace

TEST(MPlatformX11Clipboard, XclipReadsWhatWeOffer)
{
  VH_REQUIRE_PROGRAM("xclip");
  VH_REQUIRE_XVFB(display);
  auto backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->SetClipboardText(text));
  EXPECT_TRUE(backend->OwnsClipboard());

  int code = -1;
  EXPECT_EQ(RunPumping(*backend, {"xclip", "-selection", "clipboard", "-o"}, &code), text) << "non-ASCII intact";
  ASSERT_EQ(code, 0) << "xclip is part of the set-up";
  std::string const targets = RunPumping(*backend, {"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"});
  for (char const* target : {"TARGETS", "UTF8_STRING", "STRING", "text/plain;charset=utf-8"})
    EXPECT_NE(targets.find(std::string(target) + "\n"), std::string::npos) << target << " in " << targets;
  EXPECT_EQ(RunPumping(*backend, {"xclip", "-selection", "clipboard", "-o", "-t", "text/plain;charset=utf-8"}), text);
  EXPECT_EQ(RunPumping(*backend, {"xclip", "-selection", "clipboard", "-o", "-t", "STRING"}), "Gr\xFC\xDF"
                                                                                              "e ? ? <b>&amp;</b>")
      << "Latin-1, '?' beyond it";
  // A type we do not offer is refused.
  RunPumping(*backend, {"xclip", "-selection", "clipboard", "-o", "-t", "image/png"}, &code);
  EXPECT_NE(code, 0);

  // Large data travels in INCR pieces.
  std::string const big = Big(3 << 20);
  ASSERT_TRUE(backend->SetClipboardText(big));
  EXPECT_EQ(RunPumping(*backend, {"xclip", "-selection", "clipboard", "-o"}), big);

  // A framework type under an atom of its own name, bytes as they are.
  std::string const preset("<Preset>\0\x01\xFF", 11);
  ASSERT_TRUE(backend->SetClipboardData("application/x-vornhelm-preset", preset));
  EXPECT_EQ(RunPumping(*backend, {"xclip", "-selection", "clipboard", "-o", "-t", "application/x-vornhelm-preset"}),
            preset);
  RunPumping(*backend, {"xclip", "-selection", "clipboard", "-o"}, &code);
  EXPECT_NE(code, 0) << "no text any more";

  // Our own reads take what we offer without the server.
  std::string got;
  EXPECT_EQ(backend->GetClipboardData("application/x-vornhelm-preset", got), Board::Ok);
  EXPECT_EQ(got, preset);
  EXPECT_EQ(backend->GetClipboardText(got), Board::NoSuchType);
}

TEST(MPlatformX11Clipboard, WeReadWhatXclipOffers)
{
  VH_REQUIRE_PROGRAM("xclip");
  VH_REQUIRE_XVFB(display);
  MTest::TemporaryFolder folder;
  auto backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  std::string got = "old";
  EXPECT_EQ(backend->GetClipboardText(got), Board::NoOwner);
  EXPECT_EQ(got, "");

  std::ofstream(folder / "text", std::ios::binary) << text;
  ASSERT_TRUE(XclipOffers(folder / "text")) << "xclip is part of the set-up";
  EXPECT_FALSE(backend->OwnsClipboard());
  EXPECT_EQ(backend->GetClipboardText(got), Board::Ok);
  EXPECT_EQ(got, text);
  EXPECT_EQ(backend->GetClipboardData("application/x-vornhelm-preset", got), Board::NoSuchType);

  // Large data in INCR pieces, and the cap of one read.
  std::string const big = Big(5 << 20);
  std::ofstream(folder / "big", std::ios::binary) << big;
  ASSERT_TRUE(XclipOffers(folder / "big"));
  EXPECT_EQ(backend->GetClipboardText(got), Board::Ok);
  EXPECT_TRUE(got == big) << got.size();
  ASSERT_TRUE(XclipOffers(folder / "big"));
  EXPECT_EQ(backend->GetClipboardText(got, 1 << 20), Board::Failed);
  EXPECT_EQ(got, "");

  // A framework type offered under its own atom.
  std::string const preset("<Preset>\0\x01\xFF", 11);
  std::ofstream(folder / "preset", std::ios::binary) << preset;
  ASSERT_TRUE(XclipOffers(folder / "preset", {"-t", "application/x-vornhelm-preset"}));
  EXPECT_EQ(backend->GetClipboardData("application/x-vornhelm-preset", got), Board::Ok);
  EXPECT_EQ(got, preset);

  // Taking the selection ends xclip's offer.
  ASSERT_TRUE(backend->SetClipboardText("ours"));
  EXPECT_EQ(backend->GetClipboardText(got), Board::Ok);
  EXPECT_EQ(got, "ours");
}

TEST(MPlatformX11Clipboard, ADeadOwnerCannotHangTheReader)
{
  VH_REQUIRE_XVFB(display);
  auto backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  // Another client takes the selection and never answers.
  ASSERT_TRUE(backend->SetClipboardText("x"));
  Display* silent = XOpenDisplay(nullptr);
  ASSERT_TRUE(silent);
  ::Window const window = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(silent, XInternAtom(silent, "CLIPBOARD", False), window, CurrentTime);
  XSync(silent, False);
  for (int i = 0; i < 100 && backend->OwnsClipboard(); ++i)
  {
    backend->WaitForEvents(10);
    backend->PumpEvents(100);
  }
  EXPECT_FALSE(backend->OwnsClipboard()) << "the other client took it from us";

  std::string got;
  auto const start = std::chrono::steady_clock::now();
  EXPECT_EQ(backend->GetClipboardText(got), Board::Failed);
  auto const waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(X11WindowBackend::ClipboardTimeoutMs - 50));
  EXPECT_LT(waited, std::chrono::milliseconds(X11WindowBackend::ClipboardTimeoutMs + 1000));
  XCloseDisplay(silent);
}
