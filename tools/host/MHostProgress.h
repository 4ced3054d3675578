#pragma once

// The render's progress bar on standard error: shown when standard error is a terminal, and for renders long enough
// that a log of them should say how far they got. Standard output keeps the report alone.

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

class MHostProgress
{
public:
  /// Renders of more audio than this show the bar even when standard error is no terminal.
  static constexpr double LongRenderSeconds = 10.0;

  /// For a render of `seconds` of audio.
  explicit MHostProgress(double seconds)
      : m_seconds(seconds), m_terminal(isatty(STDERR_FILENO) != 0), m_shown(m_terminal || seconds > LongRenderSeconds),
        m_started(std::chrono::steady_clock::now()), m_last(m_started)
  {
  }

  bool Shown() const { return m_shown; }

  /// `done` of the render (0 to 1) is finished. On a terminal the bar is redrawn every 50 ms; in a log a line is
  /// written at every tenth.
  void Update(double done)
  {
    if (!m_shown)
      return;
    auto const now = std::chrono::steady_clock::now();
    bool const last = done >= 1.0;
    int const tenth = int(done * 10.0);
    if (m_terminal ? !(last || now - m_last > std::chrono::milliseconds(50)) : !(last || tenth > m_tenth))
      return;
    m_last = now;
    m_tenth = tenth;
    int const width = 30;
    int const filled = int(done * width + 0.5);
    std::string bar(std::size_t(filled), '#');
    bar.append(std::size_t(width - filled), '-');
    double const elapsed = std::chrono::duration<double>(now - m_started).count();
    double const factor = elapsed > 0.0 ? done * m_seconds / elapsed : 0.0;
    std::fprintf(stderr, "%sRendering [%s] %3d%%  %6.1fx real time%s", m_terminal ? "\r" : "", bar.c_str(),
                 int(done * 100.0 + 0.5), factor, m_terminal && !last ? "" : "\n");
    std::fflush(stderr);
  }

private:
  double m_seconds;
  bool m_terminal;
  bool m_shown;
  int m_tenth = 0;
  std::chrono::steady_clock::time_point m_started, m_last;
};
