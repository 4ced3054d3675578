#pragma once

// RecordingGl: a GL table that records every call with its arguments (as doubles) and draws nothing, so tests can
// check the order and the values of the calls the GPU drawer makes, as tables.

#include "platform/opengl/MGlApi.h"

#include <string>
#include <vector>

namespace MTest
{
  struct GlCall
  {
    std::string name;
    std::vector<double> args;
    bool operator==(GlCall const&) const = default;
  };

  class RecordingGl : public MPlatform::GlApi
  {
  public:
    std::vector<GlCall> calls;

    /// The calls named `name`, in order.
    std::vector<GlCall> Named(std::string const& name) const
    {
      std::vector<GlCall> out;
      for (GlCall const& call : calls)
        if (call.name == name)
          out.push_back(call);
      return out;
    }
    /// The argument lists of the calls named `name`, in order.
    std::vector<std::vector<double>> Args(std::string const& name) const
    {
      std::vector<std::vector<double>> out;
      for (GlCall const& call : Named(name))
        out.push_back(call.args);
      return out;
    }
    /// The names of all calls, in order.
    std::vector<std::string> Names() const
    {
      std::vector<std::string> out;
      for (GlCall const& call : calls)
        out.push_back(call.name);
      return out;
    }

    void Viewport(int x, int y, int w, int h) override { Add("Viewport", {double(x), double(y), double(w), double(h)}); }
    void Scissor(int x, int y, int w, int h) override { Add("Scissor", {double(x), double(y), double(w), double(h)}); }
    void ClearColor(float r, float g, float b, float a) override { Add("ClearColor", {r, g, b, a}); }
    void Clear(unsigned mask) override { Add("Clear", {double(mask)}); }
    void Enable(unsigned cap) override { Add("Enable", {double(cap)}); }
    void Disable(unsigned cap) override { Add("Disable", {double(cap)}); }
    void Hint(unsigned target, unsigned mode) override { Add("Hint", {double(target), double(mode)}); }
    void BlendFunc(unsigned s, unsigned d) override { Add("BlendFunc", {double(s), double(d)}); }
    void LineWidth(float w) override { Add("LineWidth", {w}); }
    void TexEnvi(unsigned t, unsigned n, int v) override { Add("TexEnvi", {double(t), double(n), double(v)}); }
    void EnableClientState(unsigned a) override { Add("EnableClientState", {double(a)}); }
    void DisableClientState(unsigned a) override { Add("DisableClientState", {double(a)}); }
    void MatrixMode(unsigned m) override { Add("MatrixMode", {double(m)}); }
    void LoadIdentity() override { Add("LoadIdentity", {}); }
    void Ortho(double l, double r, double b, double t, double n, double f) override { Add("Ortho", {l, r, b, t, n, f}); }
    void Translatef(float x, float y, float z) override { Add("Translatef", {x, y, z}); }
    void Begin(unsigned mode) override { Add("Begin", {double(mode)}); }
    void End() override { Add("End", {}); }
    void Color4ub(unsigned char r, unsigned char g, unsigned char b, unsigned char a) override
    {
      Add("Color4ub", {double(r), double(g), double(b), double(a)});
    }
    void Vertex2f(float x, float y) override { Add("Vertex2f", {x, y}); }
    void Vertex2i(int x, int y) override { Add("Vertex2i", {double(x), double(y)}); }
    void PixelStorei(unsigned n, int v) override { Add("PixelStorei", {double(n), double(v)}); }
    void Finish() override { Add("Finish", {}); }

  private:
    void Add(char const* name, std::vector<double> args) { calls.push_back({name, std::move(args)}); }
  };
} // namespace MTest
