// Bitmaps: the fast blit and fill of a 1024 × 1024 bitmap beside memcpy and memset of the same bytes (goal: at least
// 80 % of their rate, "rate_share" ≥ 0.8); PNG and JPEG decoding beside libpng's simplified API and libjpeg's own
// decode of the same files (goal: "ratio" ≤ 1.2); colourising a one-megapixel skin beside a plain -O3 loop of the
// same per-pixel arithmetic (goal: "ratio" ≤ 1). Each case measures its reference in the same run.

#include "MBitmapsPlain.h"
#include "data/streams/MMemoryStream.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MColorizationSettings.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace
{
  using Clock = std::chrono::steady_clock;
  // The gradients in Picture are fitted to this size: 1023 / 4 and 2046 / 8 both give 255, the top
  // of a byte. A larger side would make the gradients themselves wrap.
  constexpr int Side = 1024;

  // Average time of one call of f. The clock is read only before and after the whole series, so
  // its cost is spread over all runs; runs must be above zero.
  template<class F>
  double Milliseconds(F f, int runs)
  {
    auto start = Clock::now();
    for (int i = 0; i < runs; ++i)
    {
      f();
      benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
  }

  // A skin-like picture: smooth gradients with noise, so the files compress as real images do.
  MBitmap Picture(bool alpha)
  {
    MBitmap b(MVector2DT<int>(Side, Side));
    // The fixed seed gives the same noise sequence at every call. Noise of up to 7 on top of a
    // gradient of up to 255 can pass the byte range, and the cast wraps it: 255 + 7 = 262 becomes
    // 6. With alpha on, the values lie between 192 and 255.
    std::mt19937 rng(3);
    for (int y = 0; y < Side; ++y)
      for (int x = 0; x < Side; ++x)
        b.GetPixels()[y * Side + x] =
          MColor((unsigned char)(x / 4 + rng() % 8), (unsigned char)(y / 4 + rng() % 8), (unsigned char)((x + y) / 8),
                 alpha ? (unsigned char)(255 - (x ^ y) % 64) : 255);
    return b;
  }

  std::string PNGFile()
  {
    MMemoryStream out;
    Picture(true).SavePNG(out);
    return std::string(reinterpret_cast<char const*>(out.GetData()), std::size_t(out.GetSize()));
  }

  // Compresses the opaque picture with libjpeg itself, so the input of the decoding case does not
  // depend on MBitmap's own JPEG writer.
  std::string JPEGFile()
  {
    MBitmap const picture = Picture(false);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null pointer and size 0, libjpeg allocates the output buffer and enlarges it as
    // needed. out and size are final only after jpeg_finish_compress, and the caller has to
    // release the buffer with free.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = Side;
    info.image_height = Side;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults are derived from in_color_space, so that must be set before; the quality comes
    // after, since the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(Side * 3);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the source
    // row. The pixels are repacked from four components to three because the JPEG has no alpha.
    while (info.next_scanline < info.image_height)
    {
      MColor const* from = picture.GetPixels() + std::size_t(info.next_scanline) * Side;
      for (int x = 0; x < Side; ++x)
      {
        row[3 * x] = from[x].R;
        row[3 * x + 1] = from[x].G;
        row[3 * x + 2] = from[x].B;
      }
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    std::string file(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return file;
  }

  // totalMs is a sum over all iterations, while referenceMs is already the time of one pass.
  // rate_share is the inverse of ratio: 0.05 ms against a reference of 0.04 ms gives a ratio of
  // 1.25 and a share of 0.8.
  void Report(benchmark::State& state, double totalMs, double referenceMs, bool rate)
  {
    double const ms = totalMs / double(state.iterations());
    state.counters["ms"] = ms;
    state.counters["reference_ms"] = referenceMs;
    state.counters["ratio"] = ms / referenceMs;
    if (rate)
      state.counters["rate_share"] = referenceMs / ms;
  }

  void BitBltFast(benchmark::State& state)
  {
    MBitmap source = Picture(true), target(MVector2DT<int>(Side, Side));
    double total = 0;
    for (auto _ : state)
    {
      auto start = Clock::now();
      // The rectangle ends at the last pixel, 1023, not at the size. The blit thus covers the same
      // 1024 × 1024 × 4 = 4194304 bytes as the memcpy below.
      target.BitBltFast(MRectT<int>(0, 0, Side - 1, Side - 1), source, MVector2DT<int>(0, 0));
      benchmark::ClobberMemory();
      total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    // Measured after the loop on the same two bitmaps, so their memory has already been touched
    // and first-use page faults do not slow the reference.
    double const reference = Milliseconds(
      [&] { std::memcpy(target.GetPixels(), source.GetPixels(), std::size_t(Side) * Side * 4); }, 50);
    Report(state, total, reference, true);
  }

  void FillRectangleFast(benchmark::State& state)
  {
    MBitmap target(MVector2DT<int>(Side, Side));
    double total = 0;
    for (auto _ : state)
    {
      auto start = Clock::now();
      target.FillRectangleFast(MRectT<int>(0, 0, Side - 1, Side - 1), MColor(10, 20, 30, 40));
      benchmark::ClobberMemory();
      total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    // memset can only repeat one byte, whereas the colour above has four different ones. Only the
    // amount of memory written has to match, so the byte value does not matter.
    double const reference =
      Milliseconds([&] { std::memset(static_cast<void*>(target.GetPixels()), 0x5A, std::size_t(Side) * Side * 4); }, 50);
    Report(state, total, reference, true);
  }

  // libpng's simplified API decoding the same file into RGBA.
  void SimplePNG(std::vector<unsigned char> const& block, std::vector<unsigned char>& pixels)
  {
    png_image image;
    // libpng requires the structure to be zeroed and its version set before the read begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, block.data(), block.size());
    // The begin call fills in the file's own format; replacing it before the finish call is what
    // requests the conversion to RGBA. The row stride of 0 means tightly packed rows, so pixels
    // must hold width × height × 4 bytes.
    image.format = PNG_FORMAT_RGBA;
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    png_image_free(&image);
  }

  // libjpeg's own decode of the same file into RGB rows.
  void PlainJPEG(std::vector<unsigned char> const& block, std::vector<unsigned char>& pixels)
  {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, block.data(), (unsigned long)block.size());
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header chooses a default output colour space, so the choice of RGB must follow it
    // and come before jpeg_start_decompress, which fixes the output set-up.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height)
    {
      // The row offset uses Side and not the width from the file, so this fits only pictures of
      // that width, with pixels holding Side × Side × 3 bytes. jpeg_read_scanlines moves
      // output_scanline on.
      JSAMPROW r = pixels.data() + std::size_t(info.output_scanline) * Side * 3;
      jpeg_read_scanlines(&info, &r, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
  }

  // Ours and the reference alternate in every iteration, so both see the same load on a shared machine.
  template<class Ours, class Reference>
  void Alternate(benchmark::State& state, Ours ours, Reference reference)
  {
    // The time the benchmark library prints covers both halves of an iteration; only the counters
    // set by Report tell them apart.
    double total = 0, referenceTotal = 0;
    for (auto _ : state)
    {
      auto start = Clock::now();
      ours();
      benchmark::ClobberMemory();
      auto middle = Clock::now();
      reference();
      benchmark::ClobberMemory();
      total += std::chrono::duration<double, std::milli>(middle - start).count();
      referenceTotal += std::chrono::duration<double, std::milli>(Clock::now() - middle).count();
    }
    Report(state, total, referenceTotal / double(state.iterations()), false);
  }

  void DecodePNG(benchmark::State& state)
  {
    std::string const file = PNGFile();
    std::vector<unsigned char> block(file.begin(), file.end());
    std::vector<unsigned char> pixels(std::size_t(Side) * Side * 4);
    MBitmap b;
    Alternate(
      state,
      [&] {
        // A new stream in each pass makes every decode start at the first byte of the file.
        // Attaching it is part of the measured time.
        MMemoryStream stream;
        stream.Attach(block.data(), (long long)block.size());
        b.LoadPNG(stream);
      },
      [&] { SimplePNG(block, pixels); });
  }

  void DecodeJPEG(benchmark::State& state)
  {
    std::string const file = JPEGFile();
    std::vector<unsigned char> block(file.begin(), file.end());
    std::vector<unsigned char> pixels(std::size_t(Side) * Side * 3);
    MBitmap b;
    Alternate(
      state,
      [&] {
        MMemoryStream stream;
        stream.Attach(block.data(), (long long)block.size());
        b.LoadJPG(stream);
      },
      [&] { PlainJPEG(block, pixels); });
  }

  void Colorize(benchmark::State& state, bool brightness)
  {
    MBitmap const picture = Picture(true);
    MColorizationSettings settings;
    settings.ColorizeEnable = 1;
    settings.Colorize = MColor(0x33, 0x66, 0xCC, 200);
    settings.ColorizeBrightness = brightness ? 1 : 0;
    MBitmap b(picture);
    // Ours and the reference alternate in every iteration, so both see the same load on a shared machine.
    double total = 0, reference = 0;
    for (auto _ : state)
    {
      // Both versions recolour in place, so the untouched picture is copied back before each of
      // them. Otherwise the second would work on pixels already coloured by the first, and later
      // passes on their own results. The copies lie outside the timed spans.
      std::memcpy(b.GetPixels(), picture.GetPixels(), std::size_t(Side) * Side * 4);
      auto start = Clock::now();
      b.Colorize(settings);
      benchmark::ClobberMemory();
      total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      std::memcpy(b.GetPixels(), picture.GetPixels(), std::size_t(Side) * Side * 4);
      start = Clock::now();
      // The flag must select the same mode here as in settings.ColorizeBrightness above, or the
      // ratio would compare different arithmetic.
      if (brightness)
        BitmapsPlain::ColorizeBrightness(b.GetPixels(), (long long)Side * Side, settings.Colorize);
      else
        BitmapsPlain::ColorizeHue(b.GetPixels(), (long long)Side * Side, settings.Colorize);
      benchmark::ClobberMemory();
      reference += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    Report(state, total, reference / double(state.iterations()), false);
  }

  void ColorizeHue(benchmark::State& state) { Colorize(state, false); }
  void ColorizeBrightness(benchmark::State& state) { Colorize(state, true); }
} // namespace

BENCHMARK(BitBltFast)->Unit(benchmark::kMillisecond);
BENCHMARK(FillRectangleFast)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodePNG)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(ColorizeHue)->Unit(benchmark::kMillisecond);
BENCHMARK(ColorizeBrightness)->Unit(benchmark::kMillisecond);
