// The ISO compliance bitstreams against their reference outputs. Our PCM is
// truncated toward zero, the references rounded: a correct decoder differs
// by at most 1 (2 where single-precision noise meets a rounding edge), with
// a root-mean-square difference near 0.7, once both are at the same scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "support/build_tree.h"
#include "support/pcm_compare.h"
#include "support/stream_fixtures.h"

namespace {

class ComplianceVector : public ::testing::TestWithParam<const char*> {};

TEST_P(ComplianceVector, MatchesTheReferenceOutput) {
  const std::string dir = fixtures::vectors_dir();
  ASSERT_FALSE(dir.empty()) << "the compliance vectors are missing from tests/vectors";
  const std::string name = GetParam();
  std::vector<int16_t> decoded = fixtures::decode_offline(dir + "/" + name + ".bit");
  std::vector<int16_t> reference = fixtures::read_pcm(dir + "/" + name + ".pcm");
  ASSERT_FALSE(decoded.empty());
  fixtures::PcmComparison c = fixtures::compare_pcm(decoded, reference);

  // One row of the table in docs/compliance.md.
  std::printf("| %s | %zu | %zu | %.2f | %.3f | %d | %.3f |\n", name.c_str(), c.decoded, c.reference,
              c.max_difference, c.rms_difference, c.raw_max_difference, c.raw_rms_difference);
  EXPECT_LE(c.max_difference, 2.0);
  EXPECT_LE(c.rms_difference, 0.75);
  // The whole stream comes out: beyond our end the reference holds at most
  // one frame of the filter bank's decay, then silent padding. We may hold
  // one frame more, the one the file cuts short, decoded from the reservoir.
  size_t audible_tail =
      std::count_if(reference.begin() + long(c.compared), reference.end(), [](int16_t s) { return s != 0; });
  EXPECT_LE(audible_tail, 2304u);
  EXPECT_LE(c.decoded, c.reference + 2304);
}

INSTANTIATE_TEST_SUITE_P(Layer3, ComplianceVector,
                         ::testing::Values("l3-compl", "l3-he_32khz", "l3-he_44khz", "l3-he_48khz",
                                           "l3-hecommon", "l3-he_mode", "l3-si", "l3-si_block", "l3-si_huff",
                                           "l3-sin1k0db", "l3-test45", "M2L3_compl24", "M2L3_bitrate_22_all",
                                           "l3-he_free"));

INSTANTIATE_TEST_SUITE_P(Layer2, ComplianceVector,
                         ::testing::Values("l2-fl10", "l2-fl11", "l2-fl12", "l2-fl13", "l2-fl14",
                                           "l2-test32"));

INSTANTIATE_TEST_SUITE_P(Layer1, ComplianceVector, ::testing::Values("l1-fl1"));

}  // namespace
