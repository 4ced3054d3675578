#include "platform/x11/MPlatformX11WindowBackend.h"

#include <memory>

namespace MPlatform
{
  namespace
  {
    /// The back end the maker made; it lives until closed or the process ends.
    std::unique_ptr<X11WindowBackend>& Registered()
    {
      static std::unique_ptr<X11WindowBackend> backend;
      return backend;
    }
  } // namespace

  void RegisterX11WindowBackend()
  {
    SetX11WindowBackendMaker([]() -> WindowBackend* {
      std::unique_ptr<X11WindowBackend>& backend = Registered();
      if (!backend || backend->IsConnectionLost())
      {
        std::unique_ptr<X11WindowBackend> opened = X11WindowBackend::Open();
        if (!opened)
          return nullptr;
        CloseRegisteredX11WindowBackend();
        backend = std::move(opened);
      }
      return backend.get();
    });
  }

  X11WindowBackend* GetRegisteredX11WindowBackend() noexcept { return Registered().get(); }

  void CloseRegisteredX11WindowBackend()
  {
    std::unique_ptr<X11WindowBackend>& backend = Registered();
    if (!backend)
      return;
    if (&GetWindowBackend() == backend.get())
      SetWindowBackend(nullptr);
    backend.reset();
  }
} // namespace MPlatform
