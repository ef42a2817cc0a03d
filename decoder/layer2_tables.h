// Tables of Layer II decoding: classes of quantization, bit allocation
// tables and scale factors of ISO/IEC 11172-3 and ISO/IEC 13818-3.
#pragma once

#include <cstdint>

namespace decoder {

// One class of quantization of ISO/IEC 11172-3 Table B.4: 3, 5, 7, 9, 15,
// 31, ... 65535 steps. Grouped classes pack three samples in one codeword.
struct QuantizationClass {
  int32_t steps;
  double c;            // C, converted to float before use
  int32_t group_base;  // 3, 5 or 9 for the grouped classes, else 0
  int32_t code_bits;   // bits per codeword
  int32_t sample_max;  // grouped: 2^b - 1 for the width b of one ungrouped sample
  float d_minus_one;   // ungrouped: D - 1, to six significant digits
  float step;          // ungrouped: 2^(1 - code_bits), to six significant digits
};

// ISO/IEC 11172-3 Table B.4, classes of quantization; class 0 is "no allocation".
inline constexpr QuantizationClass quantization_classes[18] = {
    {0, 0.0, 0, 0, 0, 0.0f, 0.0f},
    {3, 1.33333333333, 3, 5, 3, 0.0f, 0.0f},
    {5, 1.60000000000, 5, 7, 7, 0.0f, 0.0f},
    {7, 1.14285714286, 0, 3, 0, -0.75f, 0.25f},
    {9, 1.77777777777, 9, 10, 15, 0.0f, 0.0f},
    {15, 1.06666666666, 0, 4, 0, -0.875f, 0.125f},
    {31, 1.03225806452, 0, 5, 0, -0.9375f, 0.0625f},
    {63, 1.01587301587, 0, 6, 0, -0.96875f, 0.03125f},
    {127, 1.00787401575, 0, 7, 0, -0.984375f, 0.015625f},
    {255, 1.00392156863, 0, 8, 0, -0.992188f, 0.0078125f},
    {511, 1.00195694716, 0, 9, 0, -0.996094f, 0.00390625f},
    {1023, 1.00097751711, 0, 10, 0, -0.998047f, 0.00195313f},
    {2047, 1.00048851979, 0, 11, 0, -0.999023f, 0.000976563f},
    {4095, 1.00024420024, 0, 12, 0, -0.999512f, 0.000488281f},
    {8191, 1.00012208522, 0, 13, 0, -0.999756f, 0.000244141f},
    {16383, 1.00006103888, 0, 14, 0, -0.999878f, 0.00012207f},
    {32767, 1.00003051851, 0, 15, 0, -0.999939f, 6.10352e-05f},
    {65535, 1.00001525902, 0, 16, 0, -0.999969f, 3.05176e-05f},
};

// A bit allocation table: per subband the width of its allocation code
// and, per code, the class of quantization it selects.
struct AllocationTable {
  int32_t subbands;
  int32_t code_bits[32];
  int32_t classes[32][16];
};

namespace allocation_rows {
// Class rows shared by several subbands and tables.
inline constexpr int32_t kLowA[16] = {0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
inline constexpr int32_t kMidA[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17};
inline constexpr int32_t kHighA[16] = {0, 1, 2, 3, 4, 5, 6, 17};
inline constexpr int32_t kTopA[16] = {0, 1, 2, 17};
inline constexpr int32_t kLowC[16] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
inline constexpr int32_t kHighC[16] = {0, 1, 2, 4, 5, 6, 7, 8};
inline constexpr int32_t kLowLsf[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
inline constexpr int32_t kTopLsf[16] = {0, 1, 2, 4};
}  // namespace allocation_rows

// Builds a table from runs of subbands that share a code width and row.
struct AllocationRun {
  int32_t count;
  int32_t code_bits;
  const int32_t* row;
};

template <size_t N>
constexpr AllocationTable make_allocation_table(const AllocationRun (&runs)[N]) {
  AllocationTable table{};
  int32_t sb = 0;
  for (const AllocationRun& run : runs) {
    for (int32_t i = 0; i < run.count; ++i, ++sb) {
      table.code_bits[sb] = run.code_bits;
      for (int32_t code = 0; code < 16; ++code) table.classes[sb][code] = run.row[code];
    }
  }
  table.subbands = sb;
  return table;
}

using namespace allocation_rows;
// ISO/IEC 11172-3 Table B.2a: 27 subbands.
inline constexpr AllocationTable allocation_b2a =
    make_allocation_table({AllocationRun{3, 4, kLowA}, {8, 4, kMidA}, {12, 3, kHighA}, {4, 2, kTopA}});
// ISO/IEC 11172-3 Table B.2b: 30 subbands.
inline constexpr AllocationTable allocation_b2b =
    make_allocation_table({AllocationRun{3, 4, kLowA}, {8, 4, kMidA}, {12, 3, kHighA}, {7, 2, kTopA}});
// ISO/IEC 11172-3 Table B.2c: 8 subbands.
inline constexpr AllocationTable allocation_b2c =
    make_allocation_table({AllocationRun{2, 4, kLowC}, {6, 3, kHighC}});
// ISO/IEC 11172-3 Table B.2d: 12 subbands.
inline constexpr AllocationTable allocation_b2d =
    make_allocation_table({AllocationRun{2, 4, kLowC}, {10, 3, kHighC}});
// ISO/IEC 13818-3 Table B.1, lower sampling frequencies: 30 subbands.
inline constexpr AllocationTable allocation_lsf =
    make_allocation_table({AllocationRun{4, 4, kLowLsf}, {7, 3, kHighC}, {19, 2, kTopLsf}});

// ISO/IEC 11172-3 Table B.1, Layer II scale factors 2^(1 - i/3); index 63 silences.
inline constexpr double layer2_scale_factors[64] = {
    2,
    1.5874010519681996,
    1.2599210498948732,
    1,
    0.79370052598409979,
    0.6299605249474366,
    0.5,
    0.39685026299204984,
    0.3149802624737183,
    0.25,
    0.19842513149602492,
    0.15749013123685915,
    0.125,
    0.099212565748012488,
    0.078745065618429561,
    0.0625,
    0.049606282874006244,
    0.03937253280921478,
    0.03125,
    0.024803141437003122,
    0.01968626640460739,
    0.015625,
    0.012401570718501561,
    0.0098431332023036951,
    0.0078125,
    0.006200785359250777,
    0.0049215666011518501,
    0.00390625,
    0.0031003926796253885,
    0.0024607833005759251,
    0.001953125,
    0.0015501963398126943,
    0.0012303916502879625,
    0.0009765625,
    0.00077509816990634713,
    0.00061519582514398127,
    0.00048828125,
    0.00038754908495317356,
    0.00030759791257199063,
    0.000244140625,
    0.00019377454247658678,
    0.00015379895628599532,
    0.0001220703125,
    9.6887271238293391e-05,
    7.6899478142997658e-05,
    6.103515625e-05,
    4.8443635619146695e-05,
    3.8449739071498829e-05,
    3.0517578125e-05,
    2.4221817809573375e-05,
    1.9224869535749391e-05,
    1.52587890625e-05,
    1.2110908904786687e-05,
    9.6124347678746954e-06,
    7.62939453125e-06,
    6.0554544523933437e-06,
    4.8062173839373477e-06,
    3.814697265625e-06,
    3.0277272261966719e-06,
    2.4031086919686739e-06,
    1.9073486328125e-06,
    1.5138636130983359e-06,
    1.2015543459843369e-06,
    9.9999999999999995e-21,
};

}  // namespace decoder
