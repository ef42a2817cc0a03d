// Tag lets on files that cannot take them fail with an error and leave the
// file as it was; the gets keep working.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "control/control_host.h"
#include "support/file_permissions.h"
#include "support/stream_fixtures.h"

namespace {

using control_test::Host;
using pemrax::Variant;
using Bytes = std::vector<uint8_t>;

Bytes with_tag(Bytes audio, const char* songname) {
  Bytes tag(128, 0);
  std::copy_n("TAG", 3, tag.begin());
  std::copy_n(songname, std::strlen(songname), tag.begin() + 3);
  audio.insert(audio.end(), tag.begin(), tag.end());
  return audio;
}

// While it lives, no file of the process may grow past `limit` bytes, as on
// a disk that is nearly full: a write that crosses the limit lands the
// bytes below it and then fails (with SIGXFSZ ignored, the process lives).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(size_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit reduced{static_cast<rlim_t>(limit), saved_.rlim_max};
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &reduced), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = SIG_DFL;
};

// A small file system of its own, full once filled: a tmpfs mounted in a
// mount namespace of this thread's own (root only), gone with the object.
class SmallDisk {
 public:
  explicit SmallDisk(size_t bytes) {
    char folder[] = "/tmp/zemba-small-disk-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    path_ = folder;
    const std::string size = "size=" + std::to_string(bytes);
    mounted_ = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("zemba-small-disk", folder, "tmpfs", 0, size.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) rmdir(path_.c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Takes every byte left.
  void fill() const {
    std::ofstream filler(file("filler"), std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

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
    EXPECT_EQ(fixtures::file_bytes(file.path()), original);
    chmod(file.path().c_str(), 0644);
  }
}

// A let that runs out of room part-way leaves the file byte for byte as it
// was: no partial tag appended, no tag half rewritten. Room for 72 of the
// 128 bytes is where such a write used to stop.
TEST(Id3TagFaults, LetsThatRunOutOfRoomLeaveTheFileAsItWas) {
  const Bytes untagged = fixtures::silent_stream(fixtures::FrameSpec{}, 10);
  const Bytes tagged = with_tag(untagged, "Old title");
  struct Case {
    const char* name;
    Bytes original;
    size_t room;  // bytes the file may grow by, counted from where the tag starts
  };
  const Case cases[] = {
      {"new tag, 72 bytes of room", untagged, 72},
      {"new tag, no room", untagged, 0},
      {"tag rewritten, first 72 bytes writable", tagged, 72},
      {"tag rewritten, none writable", tagged, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempFile file(c.original);
    Host host;
    host.load(file.path());
    host.get("CloseMp3File");
    const bool had_tag = c.original.size() == tagged.size();
    const size_t tag_start = had_tag ? c.original.size() - 128 : c.original.size();
    for (auto [member, value] : {std::pair{"Id3Songname", Variant::string("New title")},
                                 std::pair{"Id3Genre", Variant::int16(12)}}) {
      control_test::Outcome outcome;
      {
        FileSizeLimit limit(tag_start + c.room);
        outcome = host.let(member, value);
      }
      EXPECT_FALSE(outcome.ok) << member;
      EXPECT_EQ(outcome.error.number, 57) << member << ": " << outcome.error.description;
      EXPECT_EQ(fixtures::file_bytes(file.path()), c.original) << member;
      EXPECT_EQ(host.get("Id3TagExists"), Variant::boolean(had_tag)) << member;
    }
    // With room again, one let gives one whole tag.
    ASSERT_TRUE(host.let("Id3Songname", Variant::string("New title")).ok);
    Bytes expected = with_tag(Bytes(c.original.begin(), c.original.begin() + tag_start), "New title");
    std::fill_n(expected.end() - 128 + 3 + 9, 21, ' ');  // the title, blank-filled to its 30 bytes
    EXPECT_EQ(fixtures::file_bytes(file.path()), expected);
  }
}

// A let that finds the disk full fails as a full disk, not as a device
// fault, and leaves the file as it was. The file ends on a page boundary,
// so a new tag needs room the disk does not have.
TEST(Id3TagFaults, ALetOnAFullDiskFailsAsDiskFull) {
  SmallDisk disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root and mount namespaces";
  Bytes original = fixtures::silent_stream(fixtures::FrameSpec{}, 10);
  original.resize((original.size() / 4096 + 1) * 4096, 0);
  const std::string path = disk.file("song.mp3");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
    ASSERT_TRUE(out.flush());
  }
  Host host;
  host.load(path);
  host.get("CloseMp3File");
  disk.fill();
  for (auto [member, value] :
       {std::pair{"Id3Songname", Variant::string("New title")}, std::pair{"Id3Genre", Variant::int16(12)}}) {
    const control_test::Outcome outcome = host.let(member, value);
    EXPECT_FALSE(outcome.ok) << member;
    EXPECT_EQ(outcome.error.number, 61) << member << ": " << outcome.error.description;
    EXPECT_EQ(outcome.error.description, "Disk full") << member;
    EXPECT_EQ(fixtures::file_bytes(path), original) << member;
    EXPECT_EQ(host.get("Id3TagExists"), Variant::boolean(false)) << member;
  }
  // With room again, the let writes the tag.
  std::filesystem::remove(disk.file("filler"));
  EXPECT_TRUE(host.let("Id3Songname", Variant::string("New title")).ok);
  EXPECT_EQ(host.get("Id3Songname"), Variant::string("New title"));
}

}  // namespace
