// The names a prepared disc's files get.
#include <gtest/gtest.h>

#include <QStringList>

#include "disc/disc_names.h"

namespace {

// Each case pairs a title with the exact file name it must give; both are UTF-8 byte strings,
// turned into QString only at the check.
struct NameCase {
  const char* text;
  const char* expected;
};

// Album 3 and track 7 give the prefix "03_07 ", each number in two digits. The cases fix each
// replacement the title undergoes. An empty title, or one left with nothing once its characters
// are replaced, falls back to "Track 07".
TEST(DiscNames, TrackNamesAreSafeOnFatAndJoliet) {
  const NameCase cases[] = {
      {"Plain", "03_07 Plain.mp3"},
      {"AC/DC: Back\\in <Black> | \"live\"?", "03_07 AC-DC - Back-in (Black) - 'live'.mp3"},
      {"Star * Wars; The Sequel", "03_07 Star _ Wars, The Sequel.mp3"},
      {"  Tabs\tand\nlines  ", "03_07 Tabs and lines.mp3"},
      {"Trailing dots...", "03_07 Trailing dots.mp3"},
      {"", "03_07 Track 07.mp3"},
      {"?", "03_07 Track 07.mp3"},
      // Decomposed letters are composed, as other systems expect.
      {"Cafe\xCC\x81", "03_07 Caf\xC3\xA9.mp3"},
  };
  for (const NameCase& c : cases) {
    // The streamed title names the failing case in the test output.
    EXPECT_EQ(disc::trackFileName(3, 7, QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
  }
}

// Each title is too long to fit: 80 plain letters, 53 letters with a surrogate pair near where the
// cut falls, or blanks and dots just before it. The name must still fit kLongestName, keep its
// prefix and ".mp3", have no blank or dot before the extension, and parse back to album 12, track
// 34.
TEST(DiscNames, LongNamesKeepWithinJolietAndTheirExtension) {
  // A character outside the BMP takes two units and is never split.
  const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
  for (const QString& title : {QString(80, u'x'), QString(53, u'y') + clef + QStringLiteral("tail"),
                               QString(50, u'z') + QStringLiteral("   . . tail")}) {
    const QString name = disc::trackFileName(12, 34, title);
    EXPECT_LE(name.size(), disc::kLongestName) << qPrintable(name);
    EXPECT_TRUE(name.startsWith(QStringLiteral("12_34 ")) && name.endsWith(QStringLiteral(".mp3")));
    EXPECT_FALSE(name.contains(QStringLiteral(" .mp3")) || name.contains(QStringLiteral("..mp3")));
    // A high surrogate that is last, or not followed by a low one, means the cut split a pair.
    for (qsizetype i = 0; i < name.size(); ++i) {
      if (name[i].isHighSurrogate()) {
        EXPECT_TRUE(i + 1 < name.size() && name[i + 1].isLowSurrogate());
      }
    }
    const auto parts = disc::parseTrackName(name);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->album, 12);
    EXPECT_EQ(parts->track, 34);
  }
}

// Single names have no prefix, so a title that begins with digits gets a leading underscore, an
// underscore becomes a dash and a leading dot is dropped; isAlbumTrackName must reject each
// result. An empty title gives "Single".
TEST(DiscNames, SinglesNeverReadAsAlbumTracksOrHiddenFiles) {
  const NameCase cases[] = {
      {"Lone - Solo", "Lone - Solo.mp3"},
      {"01 Intro", "_01 Intro.mp3"},
      {"ab_cd", "ab-cd.mp3"},
      {".hidden", "hidden.mp3"},
      {"", "Single.mp3"},
  };
  for (const NameCase& c : cases) {
    const QString name = disc::singleFileName(QString::fromUtf8(c.text));
    EXPECT_EQ(name, QString::fromUtf8(c.expected)) << c.text;
    EXPECT_FALSE(disc::isAlbumTrackName(name));
  }
}

}  // namespace
