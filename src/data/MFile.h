#pragma once

// MFile: files and folders. So far the extension masks of the predefined file filters (MFileFilter).

class MFile
{
public:
  /// Extensions of the audio files the framework reads, ';'-separated, without dots.
  static constexpr char AudioFileMask[] = "wav;rf64;maf;aif;aiff;mp3;flac;aifc;m4a;aac;ac3;caf;mp4;snd;au;sd2";
  /// Extensions of the image files the framework reads.
  static constexpr char ImageFileMask[] = "png;jpg;jpeg;tga;mimg";
  /// Extensions of text documents.
  static constexpr char TextFileMask[] = "txt;rtf;doc;pdf";
  /// Extension of neural amplifier model files.
  static constexpr char NeuralAmpFileMask[] = "nam";
};
