/*
 * Stands in for the GL functions by turning each drawing or state call into a name and a list of
 * doubles, appended to one shared list in call order. Little state is simulated: texture names are
 * counted up, and the array pointers and the colour array switch are kept because DrawArrays must
 * read through them. Vertex, colour and pixel data are copied into separate lists during the call,
 * so a caller may reuse its buffers afterwards. Answers to queries come from public fields that a
 * test fills in beforehand.
 */
#pragma once

// RecordingGl: a GL table that records every call with its arguments (as doubles) and draws nothing, so tests can
// check the order and the values of the calls the GPU drawer makes, as tables.

#include "platform/opengl/MGlApi.h"

#include <string>
#include <vector>

namespace MTest
{
  // Equality is exact, with no tolerance. A float argument is widened, so 0.1f is recorded as
  // about 0.100000001 and does not equal the double 0.1; compare with 0.1f or with values such as
  // 0.5.
  struct GlCall
  {
    std::string name;
    std::vector<double> args;
    bool operator==(GlCall const&) const = default;
  };

  // The lists are public, so a test can clear them between steps; the array pointers, the colour
  // switch and the name counter carry on regardless.
  class RecordingGl : public MPlatform::GlApi
  {
  public:
    std::vector<GlCall> calls;
    /// The pixels of each TexImage2D, in order.
    std::vector<std::vector<unsigned char>> uploads;
    /// The codes GetError answers, in order.
    std::vector<unsigned> errors;
    // The texture name handed out last. Counting starts at 1 because 0 is GL's default texture,
    // and deleted names are not handed out again.
    unsigned lastName = 0;
    /// Per DrawArrays: the (x, y) pairs and the RGBA bytes (empty without the colour array) it read.
    std::vector<std::vector<double>> drawnVertices, drawnColors;

  private:
    // `p` is borrowed: the caller's array must stay alive until the last DrawArrays that reads it.
    // `stride` counts bytes, and 0 means tightly packed.
    struct Pointer
    {
      int size = 0;
      int stride = 0;
      void const* p = nullptr;
    };
    Pointer vertexPointer, colorPointer;
    // Off at the start, as in a new GL context.
    bool colorArray = false;

  public:

    /// The calls named `name`, in order.
    std::vector<GlCall> Named(std::string const& name) const
    {
      // The result holds copies, so it stays valid when later calls make `calls` grow.
      std::vector<GlCall> out;
      for (GlCall const& call : calls)
        if (call.name == name)
          out.push_back(call);
      return out;
    }
    /// The argument lists of the calls named `name`, in order.
    std::vector<std::vector<double>> Args(std::string const& name) const
    {
      // Row k belongs to entry k of Named for the same name; a call without arguments gives an
      // empty row.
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

    // Inside braces an integer variable does not convert to double implicitly, hence the casts;
    // floats widen without one. Integers of 32 bits are exact as doubles.
    void Viewport(int x, int y, int w, int h) override { Add("Viewport", {double(x), double(y), double(w), double(h)}); }
    void Scissor(int x, int y, int w, int h) override { Add("Scissor", {double(x), double(y), double(w), double(h)}); }
    void ClearColor(float r, float g, float b, float a) override { Add("ClearColor", {r, g, b, a}); }
    void Clear(unsigned mask) override { Add("Clear", {double(mask)}); }
    void Enable(unsigned cap) override { Add("Enable", {double(cap)}); }
    void Disable(unsigned cap) override { Add("Disable", {double(cap)}); }
    void Hint(unsigned target, unsigned mode) override { Add("Hint", {double(target), double(mode)}); }
    void BlendFunc(unsigned s, unsigned d) override { Add("BlendFunc", {double(s), double(d)}); }
    void LineWidth(float w) override { Add("LineWidth", {w}); }
    void AlphaFunc(unsigned f, float ref) override { Add("AlphaFunc", {double(f), ref}); }
    void TexEnvi(unsigned t, unsigned n, int v) override { Add("TexEnvi", {double(t), double(n), double(v)}); }
    void EnableClientState(unsigned a) override
    {
      // Enabling another array leaves the switch as it was. It is a flag and not a count, so
      // enabling twice and disabling once turns colours off.
      colorArray = colorArray || a == MPlatform::Gl::ColorArray;
      Add("EnableClientState", {double(a)});
    }
    void DisableClientState(unsigned a) override
    {
      // Disabling some other array must not lose the colours, so the switch falls only for the
      // colour array itself.
      colorArray = colorArray && a != MPlatform::Gl::ColorArray;
      Add("DisableClientState", {double(a)});
    }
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
    void VertexPointer(int size, unsigned type, int stride, void const* p) override
    {
      // The address is left out of the record, since it may differ from run to run and would spoil
      // comparison with a fixed table.
      Add("VertexPointer", {double(size), double(type), double(stride)});
      vertexPointer = {size, stride, p};
    }
    void ColorPointer(int size, unsigned type, int stride, void const* p) override
    {
      Add("ColorPointer", {double(size), double(type), double(stride)});
      colorPointer = {size, stride, p};
    }
    /// Records the mode and range; the float (x, y) vertices and, while the colour array is on, the RGBA colours
    /// are copied now, as GL reads them.
    void DrawArrays(unsigned mode, int first, int count) override
    {
      Add("DrawArrays", {double(mode), double(first), double(count)});
      std::vector<double> vertices, colors;
      // With stride 0 a vertex takes two floats, 8 bytes, so vertex 2 starts at byte 16.
      int const vstride = vertexPointer.stride ? vertexPointer.stride : int(sizeof(float)) * 2;
      for (int i = first; i < first + count; ++i)
      {
        // The offset is added to a byte pointer before the cast: with a stride of 20, vertex 3
        // lies at byte 60. Two floats are read whatever size was given to VertexPointer.
        auto const* v = reinterpret_cast<float const*>(static_cast<unsigned char const*>(vertexPointer.p) + i * vstride);
        vertices.push_back(v[0]);
        vertices.push_back(v[1]);
        if (colorArray)
        {
          // Stride 0 means four bytes per colour. The colour pointer must have been set before a
          // draw with the switch on.
          auto const* c = static_cast<unsigned char const*>(colorPointer.p) + i * (colorPointer.stride ? colorPointer.stride : 4);
          for (int k = 0; k < 4; ++k)
            colors.push_back(c[k]);
        }
      }
      // Both lists gain one entry per call, even an empty one, so entry k of either belongs to the
      // k-th DrawArrays.
      drawnVertices.push_back(std::move(vertices));
      drawnColors.push_back(std::move(colors));
    }
    void GenTextures(int count, unsigned* names) override
    {
      // A first call for three textures writes 1, 2 and 3, and the next starts at 4. The names go
      // to the caller while the record holds just the count.
      for (int i = 0; i < count; ++i)
        names[i] = ++lastName;
      Add("GenTextures", {double(count)});
    }
    void DeleteTextures(int count, unsigned const* names) override
    {
      // The record lists the deleted names without the count, which is the length of the list.
      std::vector<double> args;
      for (int i = 0; i < count; ++i)
        args.push_back(names[i]);
      Add("DeleteTextures", std::move(args));
    }
    void BindTexture(unsigned target, unsigned name) override { Add("BindTexture", {double(target), double(name)}); }
    /// Records the size and formats; the pixels are copied (RGBA or single bytes by the format).
    void TexImage2D(unsigned target, int level, int internal, int w, int h, int border, unsigned format,
                    unsigned type, void const* pixels) override
    {
      Add("TexImage2D", {double(target), double(level), double(internal), double(w), double(h), double(border),
                         double(format), double(type)});
      // Rows are taken as tightly packed, one byte per channel: 16 by 8 pixels are 128 bytes for
      // Alpha and 512 for other formats. The caller's buffer must hold that many, as `type` and
      // PixelStorei are not consulted.
      std::size_t const bytes = std::size_t(w) * std::size_t(h) * (format == MPlatform::Gl::Alpha ? 1 : 4);
      auto const* from = static_cast<unsigned char const*>(pixels);
      // Null pixels, which in GL reserve storage without filling it, add an empty entry, so
      // uploads stay in step with the TexImage2D calls.
      uploads.emplace_back(from, from + (pixels ? bytes : 0));
    }
    void TexParameteri(unsigned t, unsigned n, int v) override { Add("TexParameteri", {double(t), double(n), double(v)}); }
    void TexCoord2f(float s, float t) override { Add("TexCoord2f", {s, t}); }
    /// Answers the queued codes first, then no error.
    unsigned GetError() override
    {
      // The query is recorded too, so it shows up in the list of names between the drawing calls.
      Add("GetError", {});
      if (errors.empty())
        return MPlatform::Gl::NoError;
      unsigned const code = errors.front();
      // A code is answered once and then removed, so a loop that reads errors until there are none
      // comes to an end.
      errors.erase(errors.begin());
      return code;
    }
    // This lookup leaves no record, unlike GetError.
    char const* ErrorString(unsigned code) override { return code == MPlatform::Gl::OutOfMemory ? "out of memory" : "?"; }
    void PixelStorei(unsigned n, int v) override { Add("PixelStorei", {double(n), double(v)}); }
    void Finish() override { Add("Finish", {}); }
    // Frame buffers: CheckFramebufferStatus answers `framebufferStatus`.
    void BindFramebuffer(unsigned t, unsigned name) override { Add("BindFramebuffer", {double(t), double(name)}); }
    void FramebufferTexture2D(unsigned t, unsigned a, unsigned tt, unsigned name, int level) override
    {
      Add("FramebufferTexture2D", {double(t), double(a), double(tt), double(name), double(level)});
    }
    void DrawBuffers(int n, unsigned const* buffers) override
    {
      // The count comes first here, so two buffers give three arguments.
      std::vector<double> args{double(n)};
      for (int i = 0; i < n; ++i)
        args.push_back(buffers[i]);
      Add("DrawBuffers", std::move(args));
    }
    unsigned CheckFramebufferStatus(unsigned t) override
    {
      Add("CheckFramebufferStatus", {double(t)});
      return framebufferStatus;
    }
    // Set this to another value before the check to lead the caller into its path for an
    // incomplete frame buffer.
    unsigned framebufferStatus = MPlatform::Gl::FramebufferComplete;

  private:
    // The list is taken by value and moved, so a call's arguments are stored without a second
    // copy.
    void Add(char const* name, std::vector<double> args) { calls.push_back({name, std::move(args)}); }
  };
} // namespace MTest
