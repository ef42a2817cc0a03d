#include "decoder/scale_factors.h"

#include <algorithm>

#include "decoder/bitstream.h"

namespace decoder {

namespace {

// ISO/IEC 11172-3 slen1 and slen2 of scalefac_compress.
constexpr int slen_table[2][16] = {
    {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
    {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3},
};

// ISO/IEC 13818-3 nr_of_sfb_block: [row][long, short, mixed][partition].
// Rows 3..5 serve the intensity-coded right channel. Short and mixed counts
// are in lines across the three windows, three per band; a mixed count
// includes the six long bands in its first partition.
constexpr int nr_of_sfb_block[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// First long band of each scfsi group, and the end of the last group.
constexpr int scfsi_group_start[5] = {0, 6, 11, 16, 21};

// The widest scale factor field; a run of long bands (eleven at most)
// fits the reader's register whole, a short band's three windows too.
constexpr int kWidestField = 5;
static_assert(11 * kWidestField <= 57);

// Reads `count` long bands from `first`, each `width` bits; returns the bits.
[[gnu::always_inline]] inline int read_long_bands(RingBits& in, int32_t* scalefac, int first, int count,
                                                  int width) {
  in.ensure(count * width);
  for (int b = first; b < first + count; ++b) scalefac[b] = static_cast<int32_t>(in.take_any(width));
  return count * width;
}

// The same for short bands, three windows each.
[[gnu::always_inline]] inline int read_short_bands(RingBits& in, int32_t (*scalefac)[3], int first, int count,
                                                   int width) {
  for (int b = first; b < first + count; ++b) {
    in.ensure(3 * width);
    for (int w = 0; w < 3; ++w) scalefac[b][w] = static_cast<int32_t>(in.take_any(width));
  }
  return 3 * count * width;
}

bool is_short_block(const SideInfo& si, int g, int c) {
  return si.window_switching_flag[g][c] && si.block_type[g][c] == 2;
}

int decode_mpeg1(Layer3State& l3, RingBits& in, int g, int c) {
  const SideInfo& si = l3.side_info;
  const int compress = si.scalefac_compress[g][c] & 15;
  const int slen1 = slen_table[0][compress];
  const int slen2 = slen_table[1][compress];
  int32_t* long_sf = l3.scalefac_l[g][c];

  if (is_short_block(si, g, c)) {
    int32_t(*short_sf)[3] = l3.scalefac_s[g][c];
    int part2 = 0;
    int first_short = 0;
    if (si.mixed_block_flag[g][c]) {
      part2 += read_long_bands(in, long_sf, 0, 8, slen1);
      first_short = 3;
    }
    part2 += read_short_bands(in, short_sf, first_short, 6 - first_short, slen1);
    part2 += read_short_bands(in, short_sf, 6, 6, slen2);
    std::fill_n(short_sf[12], 3, 0);
    return part2;
  }

  int part2 = 0;
  for (int group = 0; group < 4; ++group) {
    const int first = scfsi_group_start[group];
    const int count = scfsi_group_start[group + 1] - first;
    if (g == 1 && si.scfsi[c][group]) {
      std::copy_n(l3.scalefac_l[0][c] + first, count, long_sf + first);
    } else {
      part2 += read_long_bands(in, long_sf, first, count, group < 2 ? slen1 : slen2);
    }
  }
  long_sf[21] = 0;
  return part2;
}

int decode_lower_sampling(Layer3State& l3, RingBits& in, int c) {
  SideInfo& si = l3.side_info;
  const int compress = si.scalefac_compress[0][c];
  int slen[4];
  int row;
  // Only joint stereo carries intensity; other modes keep the bits as read.
  if (c == 1 && l3.header.mode == 1 && (l3.header.mode_extension & 1)) {
    // Right channel in intensity stereo: the low bit scales the positions.
    l3.intensity_scale = compress & 1;
    const int u = compress >> 1;
    if (u < 180) {
      slen[0] = u / 36, slen[1] = (u % 36) / 6, slen[2] = u % 36 % 6, slen[3] = 0;
      row = 3;
    } else if (u < 244) {
      const int v = u - 180;
      slen[0] = (v % 64) >> 4, slen[1] = (v % 16) >> 2, slen[2] = v % 4, slen[3] = 0;
      row = 4;
    } else {
      // 255 is outside the standard; it takes the same rule as 244..254.
      slen[0] = (u - 244) / 3, slen[1] = (u - 244) % 3, slen[2] = 0, slen[3] = 0;
      row = 5;
    }
    si.preflag[0][c] = 0;
  } else if (compress < 400) {
    slen[0] = (compress >> 4) / 5, slen[1] = (compress >> 4) % 5;
    slen[2] = (compress % 16) >> 2, slen[3] = compress % 4;
    row = 0;
    si.preflag[0][c] = 0;
  } else if (compress < 500) {
    const int v = compress - 400;
    slen[0] = (v >> 2) / 5, slen[1] = (v >> 2) % 5, slen[2] = v % 4, slen[3] = 0;
    row = 1;
    si.preflag[0][c] = 0;
  } else {
    slen[0] = (compress - 500) / 3, slen[1] = (compress - 500) % 3, slen[2] = 0, slen[3] = 0;
    row = 2;
    si.preflag[0][c] = 1;
  }

  // The right channel's widths bound its intensity positions: the largest
  // value of a band marks it as not intensity coded.
  auto note_is_max = [&l3, c](int first, int count, int width) {
    if (c == 1) std::fill_n(l3.is_max + first, count, (1 << width) - 1);
  };

  const bool short_block = is_short_block(si, 0, c);
  const bool mixed = short_block && si.mixed_block_flag[0][c];
  const int* counts = nr_of_sfb_block[row][mixed ? 2 : short_block ? 1 : 0];
  int32_t* long_sf = l3.scalefac_l[0][c];
  int part2 = 0;

  if (!short_block) {
    int band = 0;
    for (int k = 0; k < 4; ++k) {
      part2 += read_long_bands(in, long_sf, band, counts[k], slen[k]);
      note_is_max(band, counts[k], slen[k]);
      band += counts[k];
    }
    return part2;
  }

  int32_t(*short_sf)[3] = l3.scalefac_s[0][c];
  int band = 0;
  int first_lines = counts[0];
  if (mixed) {
    part2 += read_long_bands(in, long_sf, 0, 6, slen[0]);
    note_is_max(0, 6, slen[0]);
    band = 3;
    first_lines -= 6;
  }
  for (int k = 0; k < 4; ++k) {
    const int bands = (k == 0 ? first_lines : counts[k]) / 3;
    part2 += read_short_bands(in, short_sf, band, bands, slen[k]);
    note_is_max(band + 6, bands, slen[k]);
    band += bands;
  }
  return part2;
}

}  // namespace

int decode_scale_factors(Layer3State& l3, Bitstream& in, int granule, int channel) {
  RingBits ring(in.main_data_ring, static_cast<uint32_t>(in.ring_read_bit));
  const int part2 =
      l3.header.id == 1 ? decode_mpeg1(l3, ring, granule, channel) : decode_lower_sampling(l3, ring, channel);
  in.ring_read_bit = static_cast<int32_t>(ring.position());
  return part2;
}

}  // namespace decoder
