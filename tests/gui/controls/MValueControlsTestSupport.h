#pragma once

// Test values and scenes for the value controls: a value that records every step and ratio it is given (its count
// of available values, texts and list flag set by the test), and a window of the test bed holding one control.

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MStringUtf8.h"
#include "values/MValue.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

/// A value over 0..1000 increments (continuous when Count is 0): the ratio is Position / 1000, Increase moves the
/// position by the steps (kept to the range) and records them.
class MStepValue : public MValue
{
public:
  int Position = 500;
  int Count = 0;
  std::vector<int> Steps;
  std::vector<std::string> Texts;
  std::vector<int> UpDowns;
  int Default = 0;
  double TimeSet = -1;
  int Columns = 0;
  std::vector<int> Chosen;

  int GetOptimalColumnCount() const override { return Columns; }
  bool SetAvailableValue(int index) override
  {
    Chosen.push_back(index);
    return MValue::SetAvailableValue(index);
  }

  MStringT<60> GetText_() const override { return MStringT<60>(std::to_string(Position).c_str()); }
  bool SetText_(MStringT<60> const& text) override
  {
    int const old = Position;
    Position = std::atoi(MStringDetail::EncodeUtf8(text).c_str());
    return old != Position;
  }
  void EnsureRange() override { Position = Position < 0 ? 0 : Position > 1000 ? 1000 : Position; }
  bool UpDown(int count, int) override
  {
    UpDowns.push_back(count);
    return Increase(count);
  }
  bool Increase(int count) override
  {
    Steps.push_back(count);
    int const old = Position;
    long long p = (long long)Position + count;
    Position = int(p < 0 ? 0 : p > 1000 ? 1000 : p);
    return old != Position;
  }
  double GetRatio() const override { return Position / 1000.0; }
  bool SetRatio(double ratio) override
  {
    int const old = Position;
    Position = int(std::lround(ratio * 1000));
    return old != Position;
  }
  MStringT<60> GetRatioText(double ratio) const override
  {
    return MStringT<60>(std::to_string(std::lround(ratio * 1000)).c_str());
  }
  double ParseRatioText(MStringT<60> const&) const override { return 0; }
  int GetAvailableValueCount() const override { return Count; }
  MContent GetAvailableValueContent(int index) const override
  {
    if (index >= 0 && index < int(Texts.size()))
      return MContent(MStringT<60>(Texts[std::size_t(index)].c_str()), MContent::TextOptions());
    return MValue::GetAvailableValueContent(index);
  }
  bool SetDefault() override
  {
    int const old = Position;
    Position = Default;
    return old != Position;
  }
  bool SetTime(double seconds) override
  {
    TimeSet = seconds;
    return true;
  }
  /// The sum of all recorded steps.
  int Total() const
  {
    int t = 0;
    for (int s : Steps)
      t += s;
    return t;
  }
};

/// Counts a control's OnChange.
struct MChangeCounter : MEventTarget
{
  int Count = 0;
  void On(MOnNotifyParams&) { ++Count; }
};

inline std::unique_ptr<MXmlItem> ParseXml(std::string const& xml)
{
  MMemoryStream memory;
  memory.Write(xml.data(), static_cast<long long>(xml.size()));
  memory.Seek(0, MStream::SeekOrigin(0));
  auto item = std::make_unique<MXmlItem>();
  item->LoadXML(memory);
  return item;
}

/// The "controlitem" values of a help item, in order.
inline std::vector<std::string> HelpItems(MXmlItem& item)
{
  std::vector<std::string> out;
  for (MXmlItem* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
    if (MStringDetail::EncodeUtf8(sub->GetName()) == "controlitem")
      out.push_back(MStringDetail::EncodeUtf8(sub->GetValue().GetString()));
  return out;
}
