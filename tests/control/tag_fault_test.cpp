// Tag lets on files that cannot take them fail with an error and leave the
// file as it was; the gets keep working.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "control/control_host.h"
#include "support/file_permissions.h"
#include "support/stream_fixtures.h"

namespace {

using control_test::Host;
using pemrax::Variant;
using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(Id3TagFaults, LetsOnAReadOnlyFileFailAndChangeNothing) {
  // One file with a tag, one without: a let would rewrite or append one.
  Bytes untagged = fixtures::silent_stream(fixtures::FrameSpec{}, 10);
  Bytes tagged = untagged;
  Bytes tag(128, 0);
  std::copy_n("TAGSong", 7, tag.begin());
  tagged.insert(tagged.end(), tag.begin(), tag.end());
  for (const Bytes& original : {untagged, tagged}) {
    fixtures::TempFile file(original);
    Host host;
    host.load(file.path());
    ASSERT_EQ(chmod(file.path().c_str(), 0444), 0);
    {
      fixtures::FileModesApply modes;
      for (const char* member : {"Id3Songname", "Id3Year", "Id3Genre"}) {
        control_test::Outcome outcome = host.let(member, Variant::int16(7));
        EXPECT_FALSE(outcome.ok) << member;
        EXPECT_EQ(outcome.error.number, pemrax::kErrorPathFileAccess) << member;
      }
      EXPECT_EQ(host.get("Id3TagExists"), Variant::boolean(original.size() != untagged.size()));
    }
    EXPECT_EQ(read_file(file.path()), original);
    chmod(file.path().c_str(), 0644);
  }
}

}  // namespace
