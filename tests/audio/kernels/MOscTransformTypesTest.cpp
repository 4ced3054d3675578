// The transformations by type number, as the oscillator transformation selects them: each type through
// MOscTransformForType (type 0 through the plain reader its cubic flag chooses) against the reference of the build
// the forced level selects, with count 300, amounts in [0, 1] and both guard fills; types outside 0 to 29 leave the
// output untouched.
#include "audio/kernels/MOscTransformTypes.h"

#include "MOscTransformReference.h"
#include "audio/kernels/MKernels.h"
#include "kernel/system/MSystemInformation.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace
{
  namespace R = MOscTransformReference;
  using MOscTest::Guards;

  /// The caller's entry: type 0 reads plainly, a type with a kernel runs it, anything else leaves out alone.
  void ProcessSamplesByIndices(MOscillatorInterpolator const& table, int type, float* out, float const* positions,
                               float const* amounts, int shift, int count, char cubic)
  {
    // Type 0 has to be caught before the lookup: MOscTransformForType gives null for it, so
    // without this branch it would fall through and leave out unwritten. Amounts and shift play no
    // part in a plain read.
    if (type == 0)
    {
      // Here the flag picks one of two readers, whereas a transformation kernel receives cubic as
      // an argument and handles it itself.
      if (cubic)
        MOsc_GetFrom01CubicByIndicesPtr(table, out, positions, count);
      else
        MOsc_GetFrom01ByIndicesPtr(table, out, positions, count);
      return;
    }
    // The lookup returns the address of a pointer object, hence the dereference before the call. A
    // null result skips the call, so out keeps whatever the caller put there.
    if (auto const* kernel = MOscTransformForType(type))
      (*kernel)(table, out, positions, amounts, shift, count, cubic);
  }

  // Gives the plain read the same signature as the other references, so type 0 can sit in the
  // table; the amounts and shift in the call are ignored.
  R::Values Plain(R::Call const& c)
  {
    return R::Read(c.ref, c.positions, c.cubic);
  }

  struct Type
  {
    int number;
    // Null for type 0, which is also what the lookup is expected to return for it.
    MKernelPointer<MOscTransformFunction> const* pointer;
    R::Values (*reference)(R::Call const&);
  };

  // Types 1 to 15 (the warping transformations) join this table with their kernels.
  Type const types[] = {
      {0, nullptr, &Plain},
      {16, &MOscTransform_ReversePtr, &R::Reverse},
      {17, &MOscTransform_ReverseBlendPtr, &R::ReverseBlend},
      {18, &MOscTransform_InvertPtr, &R::Invert},
      {19, &MOscTransform_InvertVerticalPtr, &R::InvertVertical},
      {20, &MOscTransform_MaximizePtr, &R::Maximize},
      {21, &MOscTransform_ZeroUnderPtr, &R::ZeroUnder},
      {22, &MOscTransform_PowerPtr, &R::Power},
      {23, &MOscTransform_QuantizePtr, &R::Quantize},
      {24, &MOscTransform_SelfAMPtr, &R::SelfAM},
      {25, &MOscTransform_ReversedAMPtr, &R::ReversedAM},
      {26, &MOscTransform_Recurse1Ptr, &R::Recurse1},
      {27, &MOscTransform_Recurse2Ptr, &R::Recurse2},
      {28, &MOscTransform_RecurseSynced1Ptr, &R::RecurseSynced1},
      {29, &MOscTransform_RecurseSynced2Ptr, &R::RecurseSynced2},
  };
} // namespace

TEST(MOscTransformTypes, EveryTypeRunsItsKernelAgainstTheReference)
{
  // The reference must follow the same instruction set level as the kernels, because the
  // comparison below is against the build that level selects.
  bool const wide = MSystemInformationBase::GetInstructionSet() >= 8;
  for (Guards g : {Guards::Wrap, Guards::Edge})
  {
    std::vector<float> storage = MOscTest::PeriodTable(g);
    MOscillatorInterpolator record;
    // Starting one element into the storage makes Table[-1] a valid guard read. The record only
    // borrows the memory, so storage must outlive it and must not be resized.
    record.Table = storage.data() + 1;
    for (Type const& type : types)
    {
      // Compares addresses of pointer objects, so a type wired to the wrong kernel is reported
      // even if the two outputs happened to agree.
      EXPECT_EQ(MOscTransformForType(type.number), type.pointer) << type.number;
      for (int shift : {0, 30})
        for (char cubic : {char(0), char(1)})
        {
          // std::to_string promotes the char to int, so the trace shows 0 or 1 and not a control
          // character.
          SCOPED_TRACE("type " + std::to_string(type.number) + ", shift " + std::to_string(shift) + ", cubic " +
                       std::to_string(cubic) + (g == Guards::Wrap ? ", wrap" : ", edge"));
          // Seeds depend on the type alone, so type 16 uses 96 here and 97 for amounts in all its
          // shift, cubic and guard combinations.
          std::vector<float> const positions = MOscTest::Positions(300, 80u + unsigned(type.number));
          std::vector<float> const amounts = MKernelTest::UniformFloats(300, 0.0f, 1.0f, 81u + unsigned(type.number));
          // One element more than the count: out[300] must still be -7 afterwards, matching the
          // value appended to expected, so a write just past the end shows up.
          std::vector<float> out(301, -7.0f);
          ProcessSamplesByIndices(record, type.number, out.data(), positions.data(), amounts.data(), shift, 300, cubic);
          R::Call const call{MOscTest::Reader{record.Table, wide}, positions, amounts.data(), shift, cubic != 0};
          std::vector<float> expected = type.reference(call);
          expected.push_back(-7.0f);
          EXPECT_EQ(MKernelTest::FirstDifferenceAt(out, expected), -1);
        }
    }
  }
}

TEST(MOscTransformTypes, TypesOutsideTheTableLeaveTheOutputUntouched)
{
  std::vector<float> storage = MOscTest::PeriodTable(Guards::Wrap);
  MOscillatorInterpolator record;
  record.Table = storage.data() + 1;
  std::vector<float> const positions = MOscTest::Positions(300, 9);
  // One amount is enough because no kernel runs for these types and the pointer is never read.
  float const amount = 0.5f;
  // 30 and -1 sit just outside the two ends of the range, while the int limits would expose a
  // range check that overflows or narrows the type.
  for (int type : {30, -1, 31, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
  {
    EXPECT_EQ(MOscTransformForType(type), nullptr) << type;
    std::vector<float> out(300, -7.0f);
    ProcessSamplesByIndices(record, type, out.data(), positions.data(), &amount, 30, 300, 1);
    EXPECT_EQ(out, std::vector<float>(300, -7.0f)) << type;
  }
}
