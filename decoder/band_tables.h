// Scale factor band boundaries of both standards.
#pragma once

#include <cstdint>

namespace decoder {

// Scale factor band ends (last spectral line of each band) of ISO/IEC
// 11172-3 Table B.8 and the lower-sampling-frequency table of ISO/IEC
// 13818-3, long blocks: [id][sampling_frequency][band].
inline constexpr int32_t long_band_end[2][3][22] = {
    {
        {5,   11,  17,  23,  29,  35,  43,  53,  65,  79,  95,
         115, 139, 167, 199, 237, 283, 335, 395, 463, 521, 575},  // 22.05 kHz
        {5,   11,  17,  23,  29,  35,  43,  53,  65,  79,  95,
         113, 135, 161, 193, 231, 277, 331, 393, 463, 539, 575},  // 24 kHz
        {5,   11,  17,  23,  29,  35,  43,  53,  65,  79,  95,
         115, 139, 167, 199, 237, 283, 335, 395, 463, 521, 575},  // 16 kHz
    },
    {
        {3,  7,  11,  15,  19,  23,  29,  35,  43,  51,  61,
         73, 89, 109, 133, 161, 195, 237, 287, 341, 417, 575},  // 44.1 kHz
        {3,  7,  11,  15,  19,  23,  29,  35,  41,  49,  59,
         71, 87, 105, 127, 155, 189, 229, 275, 329, 383, 575},  // 48 kHz
        {3,  7,   11,  15,  19,  23,  29,  35,  43,  53,  65,
         81, 101, 125, 155, 193, 239, 295, 363, 447, 549, 575},  // 32 kHz
    },
};

// The same for short blocks, each end counted within one window.
inline constexpr int32_t short_band_end[2][3][13] = {
    {
        {3, 7, 11, 17, 23, 31, 41, 55, 73, 99, 131, 173, 191},   // 22.05 kHz
        {3, 7, 11, 17, 25, 35, 47, 61, 79, 103, 135, 179, 191},  // 24 kHz
        {3, 7, 11, 17, 25, 35, 47, 61, 79, 103, 133, 173, 191},  // 16 kHz
    },
    {
        {3, 7, 11, 15, 21, 29, 39, 51, 65, 83, 105, 135, 191},   // 44.1 kHz
        {3, 7, 11, 15, 21, 27, 37, 49, 63, 79, 99, 125, 191},    // 48 kHz
        {3, 7, 11, 15, 21, 29, 41, 57, 77, 103, 137, 179, 191},  // 32 kHz
    },
};

}  // namespace decoder
