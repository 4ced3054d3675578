// Fuzz target: texts read from outside files into folders and moments: the user's folder file (user-dirs.dirs)
// and date-time texts, with the day count's inverse.
//
// Input: the whole input is the user-dirs.dirs text; its UTF-8 decoding is also parsed as a date-time text, and
// its first eight bytes (when there are eight) give a count of seconds for the calendar conversion.
#include "MFuzzSupport.h"
#include "data/files/MUserFolders.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MDateTime.h"
#include "kernel/system/MException.h"

#include <cstdint>
#include <cstring>
#include <string>

using MFuzzSupport::Check;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  std::string bytes(reinterpret_cast<char const*>(data), size);
  MStringT<60> home("/home/me");
  for (char const* key : {"XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR", "XDG_VIDEOS_DIR"})
  {
    MStringT<60> folder = MUserFolders::Find(bytes, key, home);
    Check(folder.IsEmpty() || folder[0].Code == '/');
  }

  MStringT<60> text = MStringDetail::DecodeUtf8Lenient(bytes.data(), bytes.size());
  try
  {
    MDateTime moment = MDateTime::ParseString(text);
    moment.GetString();
    moment.Time.GetString(1);
    moment.DateTimeToNanoSeconds();
    Check(moment.Compare(moment) == 0);
  }
  catch (MException const&)
  {
  }
  MTime::ParseString(text).GetString(1);
  MDate::ParseString(text).GetString();

  if (size >= 8)
  {
    unsigned long long raw;
    std::memcpy(&raw, data, 8);
    long long const lastDay = MDate(32767, 12, 31).GetDayCount();
    long long day = static_cast<long long>(raw % static_cast<unsigned long long>(lastDay + 1));
    MDateTime moment;
    moment.SecondsToDateTime(day * 86400 + static_cast<long long>(raw % 86400));
    Check(moment.Date.GetDayCount() == day);
    Check(moment.DateTimeToNanoSeconds() / 1000000 == day * 86400 + static_cast<long long>(raw % 86400));
    // Any count at all converts without fault, even where the year no longer fits.
    moment.SecondsToDateTime(static_cast<long long>(raw));
  }
  return 0;
}
