// The ID3v1 tag through the control, on small files made in the test: what
// the gets return for given bytes, and the exact bytes each let leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/control_host.h"
#include "support/stream_fixtures.h"

namespace {

using control_test::Host;
using fixtures::TempFile;
using pemrax::Variant;
using Bytes = std::vector<uint8_t>;

// Offsets into the 128-byte tag. Their gaps give the field widths: songname, artist and album take
// 30 bytes each (3, 33, 63), year takes 4 (93), comment takes 30 (97), and genre is the single
// last byte (127), so 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128.
constexpr size_t kSongname = 3, kArtist = 33, kAlbum = 63, kYear = 93, kComment = 97, kGenre = 127;

// Silent MPEG audio cut or zero-filled to `size` bytes: the engine accepts it.
Bytes audio(size_t size) {
  // Takes size / 417 + 1 silent frames, which is always at least one. For 2000 that is 5 frames.
  Bytes bytes = fixtures::silent_stream(fixtures::FrameSpec{}, static_cast<int>(size / 417 + 1));
  // Cuts the stream at `size`, or zero-fills up to it if the frames come out shorter, so the tag
  // that callers append starts at exactly `size`.
  bytes.resize(size, 0);
  return bytes;
}

// A 128-byte tag: the marker, zero bytes, and the given texts at their offsets.
Bytes tag(std::initializer_list<std::pair<size_t, std::string>> fields, uint8_t genre = 0,
          std::string marker = "TAG") {
  // Every byte no field covers stays zero. A marker longer than three bytes would run into the
  // songname.
  Bytes bytes(128, 0);
  std::copy(marker.begin(), marker.end(), bytes.begin());
  for (const auto& [offset, text] : fields) std::copy(text.begin(), text.end(), bytes.begin() + offset);
  // The genre is written after the texts, so a text that reached offset 127 would lose its last
  // byte to the genre.
  bytes[kGenre] = genre;
  return bytes;
}

// Concatenation: `a` is taken by value, so the result is a new vector and neither operand changes.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Pads with spaces to `width`, or cuts the text if it is longer.
std::string blank_filled(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The gets trim zero and blank fill on both sides and drop zero bytes, control bytes and 0xFF.
// They keep Latin-1 bytes such as 0xE9, returned as U+00E9. A marker other than "TAG" counts as no
// tag, so the texts come back empty and the genre comes back 0.
TEST(Id3Tag, GetsCleanTheFields) {
  struct Case {
    const char* name;
    Bytes tag;
    bool exists;
    std::string songname;
    int16_t genre;
  };
  const Case cases[] = {
      {"zero-filled", tag({{kSongname, "Title"}}, 17), true, "Title", 17},
      {"blank-filled", tag({{kSongname, blank_filled("  Abc", 30)}}), true, "Abc", 0},
      {"zero byte inside", tag({{kSongname, std::string("A\0B", 3)}}), true, "AB", 0},
      {"control bytes and 255 dropped, Latin-1 kept", tag({{kSongname, "Caf\xE9\xFF\x07!"}}, 255), true,
       "Caf\u00E9!", 255},
      {"lower-case marker", tag({{kSongname, "Title"}}, 17, "tag"), false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(audio(2000) + c.tag);
    Host host;
    host.load(file.path());
    EXPECT_EQ(host.get("Id3TagExists"), Variant::boolean(c.exists));
    EXPECT_EQ(host.get("Id3Songname"), Variant::string(c.songname));
    EXPECT_EQ(host.get("Id3Genre"), Variant::int16(c.genre));
    // No case sets the artist, so its 30 zero bytes read as an empty string.
    EXPECT_EQ(host.get("Id3Artist"), Variant::string(""));
  }
  // Without a tag the genre reads 0. Passing that get's result on to GenreString gives the name at
  // index 0.
  TempFile untagged(audio(2000));
  Host host;
  host.load(untagged.path());
  EXPECT_EQ(host.get("Id3Genre"), Variant::int16(0));
  EXPECT_EQ(host.get("GenreString", {host.get("Id3Genre")}), Variant::string("Blues"));
}

TEST(Id3Tag, EachFieldAtItsPlace) {
  // Here the comment is 29 bytes plus 0x05, so it covers 97 to 126 and leaves byte 127 to genre
  // 80. The get drops the control byte and the blank fill and returns just "Comment".
  TempFile file(audio(2000) + tag({{kSongname, "Song"},
                                   {kArtist, "Artist"},
                                   {kAlbum, "Album"},
                                   {kYear, "1999"},
                                   {kComment, blank_filled("Comment", 29) + "\x05"}},
                                  80));
  Host host;
  host.load(file.path());
  const std::pair<const char*, const char*> fields[] = {{"Id3Songname", "Song"},
                                                        {"Id3Artist", "Artist"},
                                                        {"Id3Album", "Album"},
                                                        {"Id3Year", "1999"},
                                                        {"Id3Comment", "Comment"}};
  for (auto [member, text] : fields) EXPECT_EQ(host.get(member), Variant::string(text)) << member;
  EXPECT_EQ(host.get("Id3Genre"), Variant::int16(80));
}

// A let on an untagged file appends 128 bytes. Only the field that was set is blank-filled to its
// 30 bytes; every other byte of the new tag, genre included, stays zero.
TEST(Id3Tag, LetAppendsANewTag) {
  Bytes original = audio(4000);
  TempFile file(original);
  Host host;
  host.load(file.path());
  ASSERT_TRUE(host.let("Id3Artist", Variant::string("Some Artist")).ok);
  Bytes expected = original + tag({{kArtist, blank_filled("Some Artist", 30)}});
  EXPECT_EQ(fixtures::file_bytes(file.path()), expected);
  EXPECT_EQ(expected.size(), 4128u);
}

// Each case starts from a fresh copy of the same tagged file, and only the set field's bytes may
// change. Texts are cut to the field width (year "20001" becomes "2000", 40 a's become 30). A
// character outside Latin-1 is written as '?', while ë becomes 0xEB. Numbers are written as text,
// and the genre is written as one byte: 12.5 lands as 0x0C.
TEST(Id3Tag, LetsRewriteTheTagInPlace) {
  const Bytes original =
      audio(4000) + tag({{kSongname, "Song\xE9"}, {kArtist, "Artist"}, {kYear, "1999"}}, 7);
  struct Case {
    const char* member;
    Variant value;
    size_t offset;
    std::string bytes;  // the field as written
  };
  const Case cases[] = {
      {"Id3Year", Variant::string("20001"), kYear, "2000"},
      {"Id3Songname", Variant::string("Zo\u00EB \u20AC"), kSongname, blank_filled("Zo\xEB ?", 30)},
      {"Id3Album", Variant::string(std::string(40, 'a')), kAlbum, std::string(30, 'a')},
      {"Id3Comment", Variant::int16(42), kComment, blank_filled("42", 30)},
      // Doubles as the host writes them: 15 significant digits, "." always.
      {"Id3Comment", Variant::real(12.5), kComment, blank_filled("12.5", 30)},
      {"Id3Comment", Variant::real(0.1 + 0.2), kComment, blank_filled("0.3", 30)},
      {"Id3Album", Variant::real(-1e20), kAlbum, blank_filled("-1E+20", 30)},
      {"Id3Year", Variant::real(2001.0), kYear, "2001"},
      {"Id3Genre", Variant::real(12.5), kGenre, "\x0C"},
      {"Id3Genre", Variant::int16(12), kGenre, "\x0C"},
      {"Id3Genre", Variant::string("255"), kGenre, "\xFF"},
  };
  for (const Case& c : cases) {
    // The label joins the member with the bytes it should write.
    SCOPED_TRACE(c.member + (" " + c.bytes));
    TempFile file(original);
    Host host;
    host.load(file.path());
    ASSERT_TRUE(host.let(c.member, c.value).ok);
    Bytes expected = original;
    // The tag begins at 4000, right after the audio, so the field lands at 4000 + offset.
    std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + 4000 + c.offset);
    EXPECT_EQ(fixtures::file_bytes(file.path()), expected);
  }
}

// The genre takes only 0 to 255. A non-numeric string is a type mismatch, and 40000 overflows
// before any range check. All four lets run on one host, and after them the file must still match
// byte for byte.
TEST(Id3Tag, InvalidLetsLeaveTheFileUnchanged) {
  const Bytes original = audio(4000) + tag({{kSongname, "Song"}}, 7);
  struct Case {
    const char* member;
    Variant value;
    int32_t error;
  };
  const Case cases[] = {
      {"Id3Genre", Variant::int16(256), pemrax::kErrorInvalidArgument},
      {"Id3Genre", Variant::int16(-1), pemrax::kErrorInvalidArgument},
      {"Id3Genre", Variant::string("rock"), pemrax::kErrorTypeMismatch},
      {"Id3Genre", Variant::int32(40000), pemrax::kErrorOverflow},
  };
  TempFile file(original);
  Host host;
  host.load(file.path());
  for (const Case& c : cases) {
    control_test::Outcome outcome = host.let(c.member, c.value);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error.number, c.error);
  }
  EXPECT_EQ(fixtures::file_bytes(file.path()), original);
}

// With user_mode false the lets still return ok, but each one only prints the message on stderr.
// No byte is written and no tag is appended.
TEST(Id3Tag, DesignTimeLetsShowAMessageAndTouchNothing) {
  const Bytes original = audio(4000);
  TempFile file(original);
  Host host(/*user_mode=*/false);
  host.load(file.path());
  for (const char* member : {"Id3Songname", "Id3Year", "Id3Genre"}) {
    std::string printed =
        control_test::stderr_of([&] { EXPECT_TRUE(host.let(member, Variant::int16(1)).ok); });
    EXPECT_EQ(printed, "Error: Property not modifiable at design time.\n") << member;
  }
  EXPECT_EQ(fixtures::file_bytes(file.path()), original);
  EXPECT_EQ(host.get("Id3TagExists"), Variant::boolean(false)) << "gets work at design time";
}

// The file named by the last accepted load may change under the control;
// every member then fails with an error and creates or changes nothing.
TEST(Id3Tag, FilesThatNoLongerFit) {
  struct Case {
    const char* name;
    void (*change)(const std::string& path);
    int32_t error;
  };
  const Case cases[] = {
      {"shorter than a tag", [](const std::string& p) { std::filesystem::resize_file(p, 100); },
       63 /* bad record number */},
      {"removed", [](const std::string& p) { std::filesystem::remove(p); }, pemrax::kErrorFileNotFound},
      {"now a directory",
       [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       },
       pemrax::kErrorPathFileAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(audio(4000) + tag({{kSongname, "Song"}}));
    Host host;
    host.load(file.path());
    // Closing leaves the tag members pointed at the last accepted file by its path, so the change
    // below reaches them only through that path.
    host.get("CloseMp3File");
    c.change(file.path());
    // Only a regular file has bytes to compare. In the shortened case those are the 100 left.
    Bytes before =
        std::filesystem::is_regular_file(file.path()) ? fixtures::file_bytes(file.path()) : Bytes{};
    for (const char* member : {"Id3TagExists", "Id3Songname", "Id3Genre"}) {
      // call() returns the error number, which the plain gets would not show.
      EXPECT_EQ(host.call(member).error.number, c.error) << member;
    }
    for (const char* member : {"Id3Songname", "Id3Genre"}) {
      EXPECT_EQ(host.let(member, Variant::int16(1)).error.number, c.error) << member;
    }
    // A removed file must not be recreated by a let; in the other cases something must still stand
    // at the path.
    EXPECT_EQ(std::filesystem::exists(file.path()), c.error != pemrax::kErrorFileNotFound);
    if (std::filesystem::is_regular_file(file.path())) {
      EXPECT_EQ(fixtures::file_bytes(file.path()), before);
    }
    // Removes the directory that was made in the file's place.
    if (std::filesystem::is_directory(file.path())) std::filesystem::remove(file.path());
  }
}

}  // namespace
