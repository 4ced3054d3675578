#pragma once

// The record of an envelope computer's simple segment items (line, stairs, pulses, saw, triangles, sines), handed
// by reference to their kernels (audio/kernels/MEnvelopeSegmentsStems.h). Six doubles; what each holds per kind is
// written beside MEnvelopeComputer's items. Plain data: the kernels read it without linking the audio layer.

struct MEnvelopeComputerItemData
{
  double end;    ///< the item covers positions below it; no kernel reads it
  double start;  ///< x0, or the line's intercept
  double first;  ///< y0, level A, base, middle, or the line's slope
  double second; ///< stair width, level B, amplitude or half swing
  double third;  ///< 1/width, half period, or saw frequency
  double fourth; ///< stair step, 1/half period, triangle frequency or ω
};
