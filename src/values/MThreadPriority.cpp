// The name lookup of the thread priorities: declared with the threads in the kernel, defined here with the keyword
// tables so that the kernel needs nothing of this layer.
#include "kernel/threads/MThread.h"
#include "values/MKeywordResolver.h"

MThread::Priority::Enum MThread::Priority::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MThread::Priority>(text, Normal);
}
