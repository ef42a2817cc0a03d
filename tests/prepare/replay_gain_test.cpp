// zemba-prepare's ReplayGain tags on a small collection made here (two
// albums, tracks at levels 20 dB apart, one of them mono), against Debian's
// loudgain run on the same files as the yardstick: the gains agree within
// 0.1 dB, the sources stay as they were, tags a file carries are kept
// unless recomputing is asked for, and --no-replaygain writes none.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <taglib/apetag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/build_tree.h"
#include "support/encoded_material.h"
#include "support/program.h"
#include "support/qt_program.h"

namespace {

const QString kPrepare = QString::fromStdString(fixtures::program_path("zemba-prepare"));

using Tags = QMap<QString, QString>;

// The ReplayGain items of a file's ID3v2 tag, by name.
Tags gainTags(const QString& path) {
  TagLib::FileStream stream(QFile::encodeName(path).constData(), true);
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  Tags tags;
  if (!file.hasID3v2Tag()) return tags;
  for (TagLib::ID3v2::Frame* frame : file.ID3v2Tag()->frameListMap()["TXXX"]) {
    const auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
    const TagLib::StringList fields = text ? text->fieldList() : TagLib::StringList();
    if (fields.size() == 2 && fields[0].upper().startsWith("REPLAYGAIN_"))
      tags.insert(QString::fromStdString(fields[0].upper().to8Bit(true)),
                  QString::fromStdString(fields[1].to8Bit(true)));
  }
  return tags;
}

// A tag's number: "-6.52 dB" gives -6.52, a peak in dB of full scale.
double gainOf(const QString& text) { return text.section(u' ', 0, 0).toDouble(); }
double peakDecibels(const QString& text) { return 20.0 * std::log10(text.toDouble()); }

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QMap<QString, QByteArray> contents(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator walk(folder, QDir::Files, QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    const QString path = walk.next();
    files.insert(QDir(folder).relativeFilePath(path), readFile(path));
  }
  return files;
}

fixtures::Ending run(const QString& program, const QStringList& arguments) {
  return fixtures::run({.argv = fixtures::commandLine(program, arguments)});
}

struct Source {
  const char* path;  // under the collection
  const char* copy;  // its name on the disc
  int channels;
  std::vector<std::string> sound;  // sox's synth and effects
  std::vector<std::string> tags;   // lame's
};

class ReplayGainTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fixtures::EncodedMaterial().available() || QStandardPaths::findExecutable("loudgain").isEmpty())
      return;
    folder_ = std::make_unique<QTemporaryDir>();
    bool made = true;
    for (const Source& source : sources()) {
      std::vector<std::string> lame = {"-b", "128"};
      lame.insert(lame.end(), source.tags.begin(), source.tags.end());
      const QString path = collection() + "/" + source.path;
      made = made && QDir().mkpath(QFileInfo(path).path()) &&
             fixtures::encode_synthesized(path.toStdString(), 44100, source.channels, source.sound,
                                          fixtures::lame(lame));
    }
    ready_ = made;
  }
  static void TearDownTestSuite() { folder_.reset(); }

  void SetUp() override {
    if (!folder_) GTEST_SKIP() << "sox, lame and loudgain are needed";
    ASSERT_TRUE(ready_) << "the collection could not be made";
  }

  static const std::vector<Source>& sources() {
    static const std::vector<Source> all = {
        {"Loud/1.mp3",
         "01_01 Pluck.mp3",
         2,
         {"synth", "4", "pluck", "220", "pluck", "330", "vol", "0.9"},
         {"--tl", "Loud", "--ta", "A", "--tn", "1", "--tt", "Pluck"}},
        {"Loud/2.mp3",
         "01_02 Sweep.mp3",
         2,
         {"synth", "3", "sine", "200-5000", "square", "440", "vol", "0.4"},
         {"--tl", "Loud", "--ta", "A", "--tn", "2", "--tt", "Sweep"}},
        {"Quiet/1.mp3",
         "02_01 Noise.mp3",
         1,
         {"synth", "3", "pinknoise", "vol", "0.05"},
         {"--tl", "Quiet", "--ta", "B", "--tn", "1", "--tt", "Noise"}},
        {"Quiet/2.mp3",
         "02_02 Tone.mp3",
         2,
         {"synth", "4", "sine", "1000", "sine", "1500", "vol", "0.03"},
         {"--tl", "Quiet", "--ta", "B", "--tn", "2", "--tt", "Tone"}},
    };
    return all;
  }

  static QString collection() { return folder_->path() + "/collection"; }

  // loudgain's tags for each source, album by album, on copies of them.
  static QMap<QString, Tags> loudgainTags() {
    const QString copies = folder_->path() + "/loudgain";
    QMap<QString, Tags> found;
    for (const QString album : {"Loud", "Quiet"}) {
      QDir().mkpath(copies + "/" + album);
      QStringList arguments = {"-q", "-a", "-s", "i"};
      for (const Source& source : sources()) {
        const QString path = QString::fromLatin1(source.path);
        if (!path.startsWith(album + "/")) continue;
        QFile::remove(copies + "/" + path);
        QFile::copy(collection() + "/" + path, copies + "/" + path);
        arguments << copies + "/" + path;
      }
      const fixtures::Ending tagged = run("loudgain", arguments);
      EXPECT_EQ(tagged.exit_code, 0) << tagged.error;
    }
    for (const Source& source : sources())
      found.insert(source.copy, gainTags(copies + "/" + QString::fromLatin1(source.path)));
    return found;
  }

  static std::unique_ptr<QTemporaryDir> folder_;
  static bool ready_;
};

std::unique_ptr<QTemporaryDir> ReplayGainTest::folder_;
bool ReplayGainTest::ready_ = false;

TEST_F(ReplayGainTest, TagsAgreeWithLoudgainAndGoIntoTheCopiesOnly) {
  const QMap<QString, QByteArray> before = contents(collection());
  QTemporaryDir work;
  const QString disc = work.path() + "/disc";
  const fixtures::Ending made = run(kPrepare, {collection(), disc});
  ASSERT_EQ(made.exit_code, 0) << made.error;
  EXPECT_EQ(contents(collection()), before) << "the sources changed";
  // The progress lines tell what was measured.
  EXPECT_NE(made.output.find("01_02 Sweep.mp3  (track "), std::string::npos) << made.output;

  const QMap<QString, Tags> yardstick = loudgainTags();
  for (const Source& source : sources()) {
    SCOPED_TRACE(source.copy);
    const Tags ours = gainTags(disc + "/" + source.copy);
    const Tags theirs = yardstick.value(source.copy);
    ASSERT_EQ(ours.keys(), theirs.keys());
    for (const char* gain : {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_ALBUM_GAIN"}) {
      EXPECT_TRUE(ours[gain].endsWith(" dB")) << ours[gain].toStdString();
      EXPECT_NEAR(gainOf(ours[gain]), gainOf(theirs[gain]), 0.1) << gain;
    }
    for (const char* peak : {"REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_PEAK"})
      EXPECT_NEAR(peakDecibels(ours[peak]), peakDecibels(theirs[peak]), 0.1) << peak;
    // Apart from its tag, the copy is its source.
    const QByteArray copy = readFile(disc + "/" + source.copy);
    const QByteArray original = before.value(source.path);
    EXPECT_TRUE(copy.endsWith(original.mid(original.indexOf("\xFF\xFB")))) << "the audio changed";
  }
  // Levels 20 dB apart are brought together.
  EXPECT_GT(gainOf(gainTags(disc + "/02_01 Noise.mp3")["REPLAYGAIN_ALBUM_GAIN"]) -
                gainOf(gainTags(disc + "/01_01 Pluck.mp3")["REPLAYGAIN_ALBUM_GAIN"]),
            15.0);

  // Without ReplayGain the copies are the sources, byte for byte.
  const fixtures::Ending plain = run(kPrepare, {"--no-replaygain", collection(), work.path() + "/plain"});
  ASSERT_EQ(plain.exit_code, 0) << plain.error;
  for (const Source& source : sources())
    EXPECT_EQ(readFile(work.path() + "/plain/" + source.copy), before.value(source.path)) << source.copy;
}

// A file's gain items in its APE tag, by name.
Tags apeGainTags(const QString& path) {
  TagLib::FileStream stream(QFile::encodeName(path).constData(), true);
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  Tags tags;
  if (!file.hasAPETag()) return tags;
  for (const auto& item : file.APETag()->itemListMap()) {
    if (item.first.upper().startsWith("REPLAYGAIN_"))
      tags.insert(QString::fromStdString(item.first.upper().to8Bit(true)),
                  QString::fromStdString(item.second.toString().to8Bit(true)));
  }
  return tags;
}

TEST_F(ReplayGainTest, TagsAFileCarriesAreKeptUnlessRecomputed) {
  // The quiet album with a gain in one track's ID3v2 tag, and a track of
  // the loud one with a gain in its APE tag, each in other letters' case.
  QTemporaryDir work;
  const QString music = work.path() + "/music";
  for (const QString path : {"Loud/1.mp3", "Loud/2.mp3", "Quiet/1.mp3", "Quiet/2.mp3"}) {
    QDir().mkpath(QFileInfo(music + "/" + path).path());
    ASSERT_TRUE(QFile::copy(collection() + "/" + path, music + "/" + path));
  }
  {
    TagLib::MPEG::File tagged(QFile::encodeName(music + "/Quiet/2.mp3").constData(), false);
    tagged.ID3v2Tag(true)->addFrame(
        new TagLib::ID3v2::UserTextIdentificationFrame("replaygain_track_gain", {"-1.23 dB"}));
    ASSERT_TRUE(tagged.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone));
    TagLib::MPEG::File ape(QFile::encodeName(music + "/Loud/1.mp3").constData(), false);
    ape.APETag(true)->addValue("ReplayGain_Track_Gain", "+9.99 dB");
    ASSERT_TRUE(ape.save(TagLib::MPEG::File::APE, TagLib::File::StripNone));
  }
  const QMap<QString, QByteArray> sources = contents(music);

  ASSERT_EQ(run(kPrepare, {music, work.path() + "/kept"}).exit_code, 0);
  EXPECT_EQ(readFile(work.path() + "/kept/02_02 Tone.mp3"), sources.value("Quiet/2.mp3"));
  EXPECT_EQ(readFile(work.path() + "/kept/01_01 Pluck.mp3"), sources.value("Loud/1.mp3"));
  // Its album is still measured as a whole for the track without tags.
  const Tags untagged = gainTags(work.path() + "/kept/02_01 Noise.mp3");
  EXPECT_TRUE(untagged.contains("REPLAYGAIN_TRACK_GAIN") && untagged.contains("REPLAYGAIN_ALBUM_GAIN"));

  ASSERT_EQ(run(kPrepare, {"--replaygain", "recompute", music, work.path() + "/recomputed"}).exit_code, 0);
  const Tags recomputed = gainTags(work.path() + "/recomputed/02_02 Tone.mp3");
  EXPECT_EQ(recomputed.count("REPLAYGAIN_TRACK_GAIN"), 1) << "the old item was left beside the new";
  EXPECT_GT(gainOf(recomputed["REPLAYGAIN_TRACK_GAIN"]), 10.0)
      << recomputed["REPLAYGAIN_TRACK_GAIN"].toStdString();
  EXPECT_EQ(recomputed["REPLAYGAIN_ALBUM_GAIN"], untagged["REPLAYGAIN_ALBUM_GAIN"]);
  // Both of the copy's tags say the new gain, so that no player believes
  // the old one.
  const Tags loud = gainTags(work.path() + "/recomputed/01_01 Pluck.mp3");
  EXPECT_LT(gainOf(loud["REPLAYGAIN_TRACK_GAIN"]), 0.0) << loud["REPLAYGAIN_TRACK_GAIN"].toStdString();
  EXPECT_EQ(apeGainTags(work.path() + "/recomputed/01_01 Pluck.mp3"), loud);
  EXPECT_EQ(contents(music), sources) << "the sources changed";
}

}  // namespace
