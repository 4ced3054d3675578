#include "gui/bitmaps/MBitmap.h"

#include "data/streams/MFileStream.h"
#include "kernel/system/MException.h"

#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>
#include <jerror.h> // after jpeglib.h, which it needs

namespace
{
  constexpr int BufferSize = 4096;
  // Every scan of a progressive JPEG passes over the whole image: a small file of thousands of scans over a large
  // image would decode for minutes. Encoders write about ten.
  constexpr int MaxScans = 500;

  // libjpeg's C frames must never be unwound by a C++ exception: errors leave by a long jump into DecodeImage,
  // which holds no object with a destructor, and the message travels in the context.
  struct Context
  {
    jpeg_error_mgr Errors;
    jpeg_progress_mgr Progress;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
  };

  struct Source
  {
    jpeg_source_mgr Manager;
    MStream* Stream;
    bool StartOfFile;
    JOCTET Buffer[BufferSize];
  };

  void ErrorExit(j_common_ptr info)
  {
    auto* context = reinterpret_cast<Context*>(info->err);
    info->err->format_message(info, context->Message);
    std::longjmp(context->Jump, 1);
  }

  void OutputMessage(j_common_ptr) {} // warnings are not printed

  // libjpeg reports progress while it takes in the scans of a multi-scan image; too many end the decoding.
  void MonitorProgress(j_common_ptr info)
  {
    if (!info->is_decompressor || reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= MaxScans)
      return;
    auto* context = reinterpret_cast<Context*>(info->err);
    std::snprintf(context->Message, sizeof context->Message, "too many progressive scans");
    std::longjmp(context->Jump, 1);
  }

  void InitSource(j_decompress_ptr info) { reinterpret_cast<Source*>(info->src)->StartOfFile = true; }

  boolean FillInputBuffer(j_decompress_ptr info)
  {
    auto* source = reinterpret_cast<Source*>(info->src);
    long long got = 0;
    try
    {
      got = source->Stream->Read(source->Buffer, BufferSize);
    }
    catch (...)
    {
      got = 0; // a failing stream ends the data
    }
    if (got <= 0)
    {
      if (source->StartOfFile)
        ERREXIT(info, JERR_INPUT_EMPTY);
      WARNMS(info, JWRN_JPEG_EOF);
      source->Buffer[0] = 0xFF;
      source->Buffer[1] = JPEG_EOI;
      got = 2;
    }
    source->Manager.next_input_byte = source->Buffer;
    source->Manager.bytes_in_buffer = (std::size_t)got;
    source->StartOfFile = false;
    return TRUE;
  }

  void SkipInputData(j_decompress_ptr info, long count)
  {
    if (count <= 0)
      return;
    auto* source = reinterpret_cast<Source*>(info->src);
    while (count > (long)source->Manager.bytes_in_buffer)
    {
      count -= (long)source->Manager.bytes_in_buffer;
      FillInputBuffer(info);
    }
    source->Manager.next_input_byte += count;
    source->Manager.bytes_in_buffer -= (std::size_t)count;
  }

  void TermSource(j_decompress_ptr) {}

  enum class Outcome
  {
    Done,
    JpegError,
    TooLarge,
    OutOfMemory
  };

  Outcome DecodeImage(jpeg_decompress_struct* info, Context* context, MStream* stream, MBitmap* bitmap)
  {
    if (setjmp(context->Jump))
      return Outcome::JpegError;
    jpeg_create_decompress(info); // may fail already (no memory): after the jump point
    context->Progress.progress_monitor = &MonitorProgress;
    info->progress = &context->Progress; // after creation, which clears the structure
    auto* source = static_cast<Source*>(
      (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(Source)));
    source->Manager.init_source = &InitSource;
    source->Manager.fill_input_buffer = &FillInputBuffer;
    source->Manager.skip_input_data = &SkipInputData;
    source->Manager.resync_to_restart = &jpeg_resync_to_restart;
    source->Manager.term_source = &TermSource;
    source->Manager.bytes_in_buffer = 0;
    source->Manager.next_input_byte = nullptr;
    source->Stream = stream;
    source->StartOfFile = true;
    info->src = &source->Manager;

    jpeg_read_header(info, TRUE);
    // libjpeg's working memory for the largest accepted image, so hostile headers fail early instead of asking for
    // gigabytes (progressive images keep every coefficient).
    info->mem->max_memory_to_use = 4 * MBitmap::MaxImageBytes;
    // libjpeg-turbo writes R, G, B and an opaque alpha byte: MColor's memory order, straight into the rows.
    info->out_color_space = JCS_EXT_RGBA;
    jpeg_calc_output_dimensions(info);
    if ((long long)info->output_width * info->output_height * 4 > MBitmap::MaxImageBytes)
      return Outcome::TooLarge;
    jpeg_start_decompress(info);
    try
    {
      bitmap->Create(MVector2DT<int>((int)info->output_width, (int)info->output_height));
    }
    catch (...)
    {
      return Outcome::OutOfMemory;
    }
    MColor* pixels = bitmap->GetPixels();
    while (info->output_scanline < info->output_height)
    {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + (std::size_t)info->output_scanline * info->output_width);
      jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return Outcome::Done;
  }
} // namespace

void MBitmap::LoadJPG(MStream& stream)
{
  Context context;
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&context.Errors);
  context.Errors.error_exit = &ErrorExit;
  context.Errors.output_message = &OutputMessage;
  context.Message[0] = 0;
  info.mem = nullptr; // jpeg_destroy_decompress does nothing until the decompressor exists
  Outcome outcome = DecodeImage(&info, &context, &stream, this);
  jpeg_destroy_decompress(&info);
  switch (outcome)
  {
  case Outcome::Done:
    return;
  case Outcome::OutOfMemory:
    throw std::bad_alloc();
  case Outcome::TooLarge:
    std::snprintf(context.Message, sizeof context.Message, "image too large");
    break;
  case Outcome::JpegError:
    break;
  }
  throw MException(MStringT<60>(),
                   MStringT<60>::Format("Error loading JPEG file - {0}").arg(MStringT<60>(context.Message)), 0);
}

void MBitmap::LoadJPG(MStringT<60> const& path)
{
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
  LoadJPG(file);
}
