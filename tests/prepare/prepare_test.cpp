// zemba-prepare on a small collection encoded here with lame (ID3v2 and
// ID3v1 tags, a picture in a tag and one beside the files): the disc it
// writes is read back by the jukebox itself and by --check, its errors
// come before anything is written, and a run cut short leaves no half
// track behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/build_tree.h"
#include "support/encoded_material.h"
#include "support/jukebox_environment.h"
#include "support/program.h"
#include "support/qt_program.h"

// Failures show texts as text.
void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

namespace {

const QString kPrepare = QString::fromStdString(fixtures::program_path("zemba-prepare"));
const QString kJukebox = QString::fromStdString(fixtures::program_path("zembaV1"));

// A 1 x 1 PNG picture: the covers of the collection.
const QByteArray kPicture = QByteArray::fromHex(
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000a49444154789c6300010000050001"
    "0d0a2db40000000049454e44ae426082");

struct ProgramRun {
  int exitCode = -1;
  bool crashed = false;
  QString out;
  QString err;
};

// `environment`: changes to this process's; `limits`: resource limits in
// the program's process (see fixtures::Launch).
ProgramRun run(const QString& program, const QStringList& arguments,
               const std::vector<std::string>& environment = {},
               const std::vector<std::pair<int, rlim_t>>& limits = {}) {
  const fixtures::Ending ending = fixtures::run(
      {.argv = fixtures::commandLine(program, arguments), .environment = environment, .limits = limits});
  return {ending.exit_code, ending.signal != 0, QString::fromStdString(ending.output),
          QString::fromStdString(ending.error)};
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under `folder` with its bytes, by path relative to it.
QMap<QString, QByteArray> contents(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    const QString path = walk.next();
    files.insert(QDir(folder).relativeFilePath(path), readFile(path));
  }
  return files;
}

// A track of about four seconds, 32 kbit/s mono, with lame's tag options.
struct Track {
  const char* path;
  std::vector<std::string> tags;
};

class PrepareTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    material_ = std::make_unique<fixtures::EncodedMaterial>();
    if (!material_->available()) return;
    collection_ = std::make_unique<QTemporaryDir>();
    const QString root = collection_->path() + "/collection/";
    ok_ = writeFile(root + "Alpha/folder.png", kPicture) &&
          writeFile(collection_->path() + "/cover.png", kPicture);
    const std::vector<std::string> alpha = {"--add-id3v2", "--id3v2-utf16", "--ta",
                                            "Alpha",       "--tl",          "Rock, Pop \"Live\""};
    const std::vector<std::string> beta = {
        "--ta", "Beta",      "--tl", "Greatest Hits",
        "--tv", "TPE2=Beta", "--ti", (collection_->path() + "/cover.png").toStdString()};
    const std::vector<std::string> gamma = {"--id3v1-only", "--ta", "Gamma", "--tl", "Greatest Hits"};
    const auto with = [](std::vector<std::string> tags, std::vector<std::string> more) {
      tags.insert(tags.end(), more.begin(), more.end());
      return tags;
    };
    // Name order puts track 10 before track 2, and the untagged "10 side"
    // after "2 side" only where numbers in names count as numbers.
    const std::vector<Track> tracks = {
        {"Alpha/One.mp3", with(alpha, {"--tn", "1", "--tt", "Ünë: \"1\"?"})},
        {"Alpha/Ten.mp3", with(alpha, {"--tn", "10", "--tt", "Ten"})},
        {"Alpha/Two.mp3", with(alpha, {"--tn", "2", "--tt", "Två – två"})},
        {"Beta/a.mp3", with(beta, {"--tn", "1", "--tt", "Hit One"})},
        {"Beta/b.mp3", with(beta, {"--tn", "2", "--tt", "Hit Two"})},
        {"Gamma/x.mp3", with(gamma, {"--tn", "1", "--tt", "Gamma One"})},
        {"Gamma/y.mp3", with(gamma, {"--tn", "2", "--tt", "Gamma Two"})},
        {"Untagged/10 side.mp3", {}},
        {"Untagged/2 side.mp3", {}},
        {"Loose/one.mp3", {"--ta", "Lone", "--tt", "Solo"}},
    };
    for (const Track& track : tracks) {
      std::vector<std::string> options = {"-b", "32"};
      options.insert(options.end(), track.tags.begin(), track.tags.end());
      const std::string made = material_->encode("track.mp3", 44100, 1, fixtures::lame(options));
      ok_ = ok_ && !made.empty() && writeFile(root + track.path, readFile(QString::fromStdString(made)));
    }
    // A damaged MP3 (no frame in it) and a file that is no MP3.
    QByteArray noise(3000, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + i / 13) % 256);
    ok_ = ok_ && writeFile(root + "Alpha/broken.mp3", noise) &&
          writeFile(root + "Untagged/notes.txt", "notes\n");
  }

  static void TearDownTestSuite() {
    collection_.reset();
    material_.reset();
  }

  void SetUp() override {
    if (!material_->available()) GTEST_SKIP() << "sox, lame, twolame and mpg123 are needed";
    ASSERT_TRUE(ok_) << "the collection could not be made";
  }

  static QString collection() { return collection_->path() + "/collection"; }

 public:
  static QString sourceTrack() { return collection() + "/Untagged/2 side.mp3"; }

 protected:
  static std::unique_ptr<fixtures::EncodedMaterial> material_;
  static std::unique_ptr<QTemporaryDir> collection_;
  static bool ok_;
};

std::unique_ptr<fixtures::EncodedMaterial> PrepareTest::material_;
std::unique_ptr<QTemporaryDir> PrepareTest::collection_;
bool PrepareTest::ok_ = false;

TEST_F(PrepareTest, WritesTheDiscTheJukeboxPlays) {
  QTemporaryDir work;
  const QString disc = work.path() + "/disc";
  const QString image = work.path() + "/disc.iso";
  const QMap<QString, QByteArray> before = contents(collection());

  // The plan alone, with a folder's files taken as singles.
  const ProgramRun dry =
      run(kPrepare, {"--dry-run", "--singles", collection() + "/Untagged", collection(), disc});
  EXPECT_EQ(dry.exitCode, 0) << qPrintable(dry.err);
  EXPECT_FALSE(QFileInfo::exists(disc));
  EXPECT_TRUE(dry.out.contains("  01_03 Ten.mp3  <- " + collection() + "/Alpha/Ten.mp3\n"))
      << qPrintable(dry.out);
  EXPECT_TRUE(dry.out.contains("singles  (3)\n  2 side.mp3  <- " + collection() +
                               "/Untagged/2 side.mp3\n  _10 side.mp3  <- " + collection() +
                               "/Untagged/10 side.mp3\n"))
      << qPrintable(dry.out);
  EXPECT_TRUE(dry.out.contains("3 albums, 7 tracks, 3 singles, ")) << qPrintable(dry.out);

  // Without ReplayGain tags the copies are their sources byte for byte
  // (replay_gain_test.cpp has the tags).
  const ProgramRun made =
      run(kPrepare, {"--no-replaygain", "--iso", image, "--label", "Test Disc", collection(), disc});
  ASSERT_EQ(made.exitCode, 0) << qPrintable(made.err);
  EXPECT_EQ(made.err, "zemba-prepare: left out: " + collection() +
                          "/Alpha/broken.mp3: holds no playable MPEG audio stream\n");
  EXPECT_TRUE(made.out.contains("4 albums, 9 tracks, 1 single, ")) << qPrintable(made.out);
  EXPECT_TRUE(made.out.contains(": fits a 650 MB CD\n")) << qPrintable(made.out);

  // The names: tags where there are tags, made safe, numbered without gaps
  // in the tags' order; the two "Greatest Hits" apart; untagged files by
  // their folder and file names; the file that stands alone a single.
  const QMap<QString, QByteArray> written = contents(disc);
  const QMap<QString, QString> sourceOf = {
      {"01_01 Ünë - '1'.mp3", "Alpha/One.mp3"},
      {"01_02 Två – två.mp3", "Alpha/Two.mp3"},
      {"01_03 Ten.mp3", "Alpha/Ten.mp3"},
      {"02_01 Hit One.mp3", "Beta/a.mp3"},
      {"02_02 Hit Two.mp3", "Beta/b.mp3"},
      {"03_01 Gamma One.mp3", "Gamma/x.mp3"},
      {"03_02 Gamma Two.mp3", "Gamma/y.mp3"},
      {"04_01 2 side.mp3", "Untagged/2 side.mp3"},
      {"04_02 10 side.mp3", "Untagged/10 side.mp3"},
      {"Lone - Solo.mp3", "Loose/one.mp3"},
  };
  QStringList expectedNames = sourceOf.keys();
  expectedNames << "01_cover.png"
                << "02_cover.png"
                << "zemba.ini";
  expectedNames.sort();
  EXPECT_EQ(written.keys(), expectedNames);
  for (auto track = sourceOf.cbegin(); track != sourceOf.cend(); ++track) {
    EXPECT_EQ(written.value(track.key()), before.value(track.value())) << qPrintable(track.key());
  }
  EXPECT_EQ(written.value("01_cover.png"), kPicture);
  EXPECT_EQ(written.value("02_cover.png"), kPicture);
  EXPECT_EQ(written.value("zemba.ini"),
            "\"Rock, Pop 'Live'\"\nGreatest Hits (Beta)\nGreatest Hits (Gamma)\nUntagged\n");
  EXPECT_EQ(contents(collection()), before) << "the sources changed";

  const ProgramRun check = run(kPrepare, {"--check", disc});
  EXPECT_EQ(check.exitCode, 0) << qPrintable(check.out);
  EXPECT_TRUE(check.out.contains("album 01  Rock, Pop 'Live'  (3 tracks, cover)\n")) << qPrintable(check.out);
  EXPECT_TRUE(check.out.endsWith("no faults\n")) << qPrintable(check.out);

  // The image holds the same files under the same names.
  const ProgramRun listing = run("xorriso", {"-indev", image, "-find", "/", "-type", "f"});
  EXPECT_TRUE(listing.out.contains("'/04_02 10 side.mp3'")) << qPrintable(listing.out);
  EXPECT_EQ(listing.out.count('\n'), expectedNames.size()) << qPrintable(listing.out);
  EXPECT_TRUE(run("xorriso", {"-indev", image, "-pvd_info"}).out.contains("Volume Id    : Test Disc"));

  // The jukebox, offscreen and silent, starts with album 1 in order.
  QTemporaryDir home;
  const ProgramRun played = run(kJukebox, {"--disc", disc, "--quit-after", "6"},
                                fixtures::isolatedJukeboxEnvironment(home.path().toStdString()));
  const QStringList lines = played.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 3) << qPrintable(played.out + played.err);
  EXPECT_TRUE(lines[0].startsWith("ZEMBA: Ünë - '1'  ")) << qPrintable(lines[0]);
  EXPECT_TRUE(lines[1].startsWith("ZEMBA: Två – två  ")) << qPrintable(lines[1]);
  EXPECT_TRUE(lines[2].startsWith("ZEMBA: Ten  ")) << qPrintable(lines[2]);
  EXPECT_FALSE(played.err.contains("skipped")) << qPrintable(played.err);
}

// Names that are not UTF-8 (a collection named in Latin-1): zemba-prepare
// copies each file it can play under a name from its tags, else from the
// name read as Latin-1, lists the other with its reason, and counts them
// all; the disc of singles it makes passes --check and plays. The jukebox
// plays such names straight from the folder, and from a prepared disc.
TEST_F(PrepareTest, Latin1NamesAndADiscOfSinglesPlay) {
  QTemporaryDir work;
  const QByteArray folder = QFile::encodeName(work.path() + "/latin");
  ASSERT_TRUE(QDir().mkpath(work.path() + "/latin"));
  const QByteArray track = readFile(sourceTrack());
  const QByteArray tagged = readFile(collection() + "/Loose/one.mp3");  // "Lone", "Solo"
  const auto put = [&folder](const QByteArray& name, const QByteArray& bytes) {
    const int descriptor = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written =
        descriptor >= 0 && ::write(descriptor, bytes.constData(), bytes.size()) == bytes.size();
    if (descriptor >= 0) ::close(descriptor);
    return written;
  };
  // QTemporaryDir cannot remove what it cannot name.
  const auto removeOddNames = qScopeGuard([&] {
    for (const char* name : {"/latin/caf\xe9.mp3", "/latin/na\xefve.mp3", "/latin/d\xe9g\xe2t.mp3",
                             "/prepared/01_01 Gr\xfcn.mp3"})
      ::unlink((QFile::encodeName(work.path()) + name).constData());
  });
  ASSERT_TRUE(put("caf\xe9.mp3", tagged) && put("na\xefve.mp3", track) &&
              put("d\xe9g\xe2t.mp3", "no frames"));
  const QString latin = work.path() + "/latin";
  const QString disc = work.path() + "/disc";
  const ProgramRun made = run(kPrepare, {"--singles", latin, disc});
  ASSERT_EQ(made.exitCode, 0) << qPrintable(made.err);
  EXPECT_EQ(made.err,
            "zemba-prepare: left out: " + latin + "/dégât.mp3: holds no playable MPEG audio stream\n");
  EXPECT_TRUE(made.out.contains("0 albums, 0 tracks, 2 singles, ")) << qPrintable(made.out);
  EXPECT_TRUE(made.out.contains("1 file left out as not playable")) << qPrintable(made.out);
  const QMap<QString, QByteArray> written = contents(disc);
  EXPECT_EQ(written.keys(), (QStringList{"Lone - Solo.mp3", "naïve.mp3", "zemba.ini"}));
  // Measured and tagged like any other: each copy ends with its source's
  // audio and carries a gain of its own.
  for (const auto& [copy, source] : {std::pair{"Lone - Solo.mp3", &tagged}, std::pair{"naïve.mp3", &track}}) {
    EXPECT_TRUE(written.value(copy).endsWith(source->right(4096))) << copy;
    EXPECT_TRUE(written.value(copy).contains("REPLAYGAIN_TRACK_GAIN")) << copy;
  }

  const ProgramRun check = run(kPrepare, {"--check", disc});
  EXPECT_EQ(check.exitCode, 0) << qPrintable(check.out);
  EXPECT_TRUE(check.out.contains("singles  (2)\n")) << qPrintable(check.out);

  // The disc of singles plays them in order, the folder itself too (its
  // damaged file named once), and a prepared disc's Latin-1 track plays.
  const QString prepared = work.path() + "/prepared";
  ASSERT_TRUE(QDir().mkpath(prepared) && writeFile(prepared + "/zemba.ini", "Old\n"));
  const QByteArray preparedFolder = QFile::encodeName(prepared);
  {
    const int descriptor =
        ::open((preparedFolder + "/01_01 Gr\xfcn.mp3").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, track.constData(), track.size()), track.size());
    ::close(descriptor);
  }
  QTemporaryDir home;
  const auto played = [&home](const QString& root, const char* seconds) {
    return run(kJukebox, {"--disc", root, "--quit-after", seconds},
               fixtures::isolatedJukeboxEnvironment(home.path().toStdString()));
  };
  const ProgramRun fromDisc = played(disc, "6");
  EXPECT_TRUE(fromDisc.out.startsWith("ZEMBA: Lone - Solo  ")) << qPrintable(fromDisc.out + fromDisc.err);
  EXPECT_TRUE(fromDisc.out.contains("\nZEMBA: naïve  ")) << qPrintable(fromDisc.out + fromDisc.err);
  const ProgramRun fromFolder = played(latin, "6");
  EXPECT_TRUE(fromFolder.out.contains("ZEMBA: Solo  ")) << qPrintable(fromFolder.out + fromFolder.err);
  EXPECT_TRUE(fromFolder.out.contains("ZEMBA: naïve  ")) << qPrintable(fromFolder.out + fromFolder.err);
  EXPECT_EQ(fromFolder.err.count(latin + "/dégât.mp3"), 1) << qPrintable(fromFolder.err);
  const ProgramRun fromPrepared = played(prepared, "3");
  EXPECT_TRUE(fromPrepared.out.startsWith("ZEMBA: Grün  "))
      << qPrintable(fromPrepared.out + fromPrepared.err);
}

// Copies of one track, in folders of their own, make a collection of any
// shape quickly.
bool copies(const QString& folder, int albums, int tracksEach) {
  const QByteArray track = readFile(PrepareTest::sourceTrack());
  for (int a = 1; a <= albums; ++a) {
    for (int t = 1; t <= tracksEach; ++t) {
      if (!writeFile(QStringLiteral("%1/Album %2/Track %3.mp3").arg(folder).arg(a).arg(t), track))
        return false;
    }
  }
  return true;
}

TEST_F(PrepareTest, LimitsOfTheNumberingAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    int albums;
    int tracksEach;
    QString said;
  };
  const Case cases[] = {
      {100, 2, "zemba-prepare: 100 albums, and a disc holds at most 99 (album numbers have two digits); "},
      {1, 100, "zemba-prepare: album \"Album 1\" has 100 tracks, and an album holds at most 99 "},
  };
  for (const Case& c : cases) {
    QTemporaryDir work;
    ASSERT_TRUE(copies(work.path() + "/music", c.albums, c.tracksEach));
    const ProgramRun result = run(kPrepare, {work.path() + "/music", work.path() + "/disc"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.startsWith(c.said)) << qPrintable(result.err);
    EXPECT_TRUE(result.err.endsWith("zemba-prepare: nothing written\n")) << qPrintable(result.err);
    EXPECT_FALSE(QFileInfo::exists(work.path() + "/disc"));
  }
}

TEST_F(PrepareTest, BadDestinationsAndArgumentsAreRefused) {
  QTemporaryDir work;
  ASSERT_TRUE(writeFile(work.path() + "/full/keep.txt", "mine"));
  struct Case {
    QStringList arguments;
    int exitCode;
    QString said;
  };
  const Case cases[] = {
      {{collection(), work.path() + "/full"},
       1,
       "zemba-prepare: " + work.path() + "/full exists and is not empty; give a new or empty folder\n"},
      {{work.path() + "/nothing", work.path() + "/disc"},
       1,
       "zemba-prepare: " + work.path() + "/nothing: no such file or folder\n"},
      {{"--iso", work.path() + "/full/keep.txt", collection(), work.path() + "/disc"},
       1,
       "zemba-prepare: " + work.path() + "/full/keep.txt exists; give a new image name\n"},
      {{}, 2, "zemba-prepare: missing SOURCE and DEST\nTry 'zemba-prepare --help'.\n"},
      {{work.path() + "/disc"}, 2, "zemba-prepare: missing SOURCE\nTry 'zemba-prepare --help'.\n"},
      {{"--frobnicate", collection(), work.path() + "/disc"},
       2,
       "zemba-prepare: unknown option --frobnicate\nTry 'zemba-prepare --help'.\n"},
      {{"--label", "X", collection(), work.path() + "/disc"},
       2,
       "zemba-prepare: --label goes with --iso\nTry 'zemba-prepare --help'.\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun result = run(kPrepare, c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << qPrintable(c.arguments.join(' '));
    EXPECT_EQ(result.err, c.said);
  }
  EXPECT_EQ(contents(work.path()).keys(), QStringList{"full/keep.txt"});
  EXPECT_EQ(readFile(work.path() + "/full/keep.txt"), "mine");
  const ProgramRun help = run(kPrepare, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith("Usage: zemba-prepare [OPTION]... SOURCE... DEST\n"));
}

// What goes wrong around the writing, each case with its whole message and
// status: special files as sources are refused at once (a pipe would hold
// the file check), a blank label like any bad one, and a run that wrote
// nothing says so.
TEST_F(PrepareTest, EveryFaultIsToldTrulyAndAtOnce) {
  QTemporaryDir work;
  const QString pipe = work.path() + "/pipe.mp3";
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
  ASSERT_TRUE(writeFile(work.path() + "/keep.txt", "mine"));
  const QString disc = work.path() + "/disc";
  struct Case {
    QStringList arguments;
    int exitCode;
    QString said;
  };
  const Case cases[] = {
      {{pipe, disc},
       1,
       "zemba-prepare: " + pipe + ": not a regular file or folder (a pipe, device or socket)\n"},
      {{"--singles", "/dev/zero", collection(), disc},
       1,
       "zemba-prepare: /dev/zero: not a regular file or folder (a pipe, device or socket)\n"},
      {{"--iso", work.path() + "/disc.iso", "--label", "  ", collection(), disc},
       1,
       "zemba-prepare: --label takes up to 32 letters, digits, blanks, - and _, not blanks alone\n"},
      {{collection() + "/Gamma", work.path() + "/keep.txt/disc"},
       1,
       "zemba-prepare: cannot create the folder " + work.path() +
           "/keep.txt/disc: Not a directory\nzemba-prepare: nothing written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qPrintable(c.arguments.join(' ')));
    const fixtures::Ending ending =
        fixtures::run({.argv = fixtures::commandLine(kPrepare, c.arguments)}, std::chrono::seconds(20));
    ASSERT_TRUE(ending.ended) << "still running after 20 s";
    EXPECT_EQ(ending.exit_code, c.exitCode);
    EXPECT_EQ(QString::fromStdString(ending.error), c.said);
  }
  EXPECT_EQ(contents(work.path()).keys(), QStringList{"keep.txt"});

  // Two runs at once for one folder: one writes the disc, the other
  // writes nothing and says so (or finds the folder taken before it
  // starts), never that the folder holds its files.
  fixtures::Program first({.argv = fixtures::commandLine(kPrepare, {collection(), disc})});
  const ProgramRun second = run(kPrepare, {collection(), disc});
  ASSERT_TRUE(first.wait(std::chrono::seconds(60)));
  const ProgramRun runs[] = {{first.ending().exit_code, false, QString::fromStdString(first.output()),
                              QString::fromStdString(first.error())},
                             second};
  EXPECT_EQ((runs[0].exitCode == 0) + (runs[1].exitCode == 0), 1) << qPrintable(runs[0].err + runs[1].err);
  for (const ProgramRun& r : runs) {
    if (r.exitCode == 0) continue;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.contains("copied so far")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.endsWith("zemba-prepare: nothing written\n") ||
                r.err.endsWith(" exists and is not empty; give a new or empty folder\n"))
        << qPrintable(r.err);
  }
  const ProgramRun check = run(kPrepare, {"--check", disc});
  EXPECT_EQ(check.exitCode, 0) << qPrintable(check.out);
}

// Album names and file names are shown as they are, whatever they hold;
// the faults of a catalogue of two hundred thousand names come to the
// first ten and a count, and the table lists the 99 albums a disc can hold.
TEST_F(PrepareTest, CheckShowsNamesAsTheyAreAndSummarisesAHugeCatalogue) {
  QTemporaryDir disc;
  const QByteArray track = readFile(sourceTrack());
  ASSERT_TRUE(writeFile(disc.filePath("01_01 Half %1 of %2.mp3"), track));
  ASSERT_TRUE(writeFile(disc.filePath("07_01 Seven %1.mp3"), track));
  QByteArray catalogue = "Hits %1 %2 100%\n";
  for (int album = 2; album <= 200000; ++album) catalogue += "Album " + QByteArray::number(album) + '\n';
  ASSERT_TRUE(writeFile(disc.filePath("zemba.ini"), catalogue));
  const ProgramRun check = run(kPrepare, {"--check", disc.path()});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_TRUE(check.out.contains("album 01  Hits %1 %2 100%  (1 tracks)\n  01_01 Half %1 of %2.mp3  0:03\n"))
      << qPrintable(check.out.left(2000));
  EXPECT_TRUE(
      check.out.contains("  fault: more than 99 albums in zemba.ini; those after album 99 are not "
                         "listed\n"))
      << qPrintable(check.out.left(2000));
  EXPECT_TRUE(check.out.contains("album 07  Album 7  (1 tracks)\n  07_01 Seven %1.mp3  0:03\n"));
  EXPECT_TRUE(check.out.contains("album 99  Album 99  (0 tracks)\n"));
  EXPECT_FALSE(check.out.contains("album 100"));
  // Faults: the album count, and albums 02 to 99 but 07 without tracks.
  EXPECT_EQ(check.out.count("  fault: "), 10) << qPrintable(check.out);
  EXPECT_TRUE(check.out.endsWith("  and 88 more faults\n98 faults\n")) << qPrintable(check.out.right(500));
  EXPECT_LT(check.out.count('\n'), 130);
}

TEST_F(PrepareTest, CheckNamesTheFaultsOfADisc) {
  QTemporaryDir disc;
  const QByteArray track = readFile(sourceTrack());
  for (const char* name : {"01_01 First.mp3", "01_03 Third.mp3", "03_01 Stray.mp3", "Single.mp3"}) {
    ASSERT_TRUE(writeFile(disc.filePath(name), track));
  }
  ASSERT_TRUE(writeFile(disc.filePath("01_04 Empty.mp3"), {}));
  ASSERT_TRUE(writeFile(disc.filePath("zemba.ini"), "One\nTwo\n"));
  const ProgramRun check = run(kPrepare, {"--check", disc.path()});
  EXPECT_EQ(check.exitCode, 1);
  for (const char* fault : {
           "  fault: 01_03 Third.mp3 stands where track 02 is due: the numbering has a gap or a repeat\n",
           "  fault: 01_04 Empty.mp3 holds no playable MPEG audio stream\n",
           "  fault: album 02 has no tracks\n",
           "  fault: 03_01 Stray.mp3 belongs to album 03, which the catalogue does not list\n",
       }) {
    EXPECT_TRUE(check.out.contains(fault)) << fault << qPrintable(check.out);
  }
  EXPECT_TRUE(check.out.endsWith("5 faults\n")) << qPrintable(check.out);
  EXPECT_TRUE(check.out.contains("singles  (1)\n  Single.mp3  0:03\n")) << qPrintable(check.out);

  const ProgramRun missing = run(kPrepare, {"--check", disc.path() + "/nowhere"});
  EXPECT_EQ(missing.exitCode, 1);
}

TEST_F(PrepareTest, ACopyCutShortLeavesNoHalfTrack) {
  // A file size limit between the two tracks' sizes: the system ends the
  // run in the middle of the second copy, as a kill would.
  QTemporaryDir work;
  const QString music = work.path() + "/music";
  const QByteArray small = readFile(sourceTrack());
  const std::string large = material_->encode("large.mp3", 44100, 2, fixtures::lame({"-b", "192"}));
  ASSERT_FALSE(large.empty());
  ASSERT_TRUE(writeFile(music + "/1.mp3", small));
  ASSERT_TRUE(writeFile(music + "/2.mp3", readFile(QString::fromStdString(large))));
  const rlim_t limit = static_cast<rlim_t>(small.size()) * 2;
  const ProgramRun cut = run(kPrepare, {"--no-replaygain", music, work.path() + "/disc"}, {},
                             {{RLIMIT_FSIZE, limit}, {RLIMIT_CORE, 0}});
  EXPECT_TRUE(cut.crashed) << qPrintable(cut.out + cut.err);
  const QMap<QString, QByteArray> left = contents(work.path() + "/disc");
  // The first track whole under its name, the second under no track's name,
  // and no catalogue: the folder does not pass for a disc.
  EXPECT_EQ(left.value("01_01 1.mp3"), small);
  for (auto file = left.cbegin(); file != left.cend(); ++file) {
    EXPECT_TRUE(file.key() == "01_01 1.mp3" || !file.key().endsWith(".mp3", Qt::CaseInsensitive))
        << qPrintable(file.key());
  }
  EXPECT_FALSE(left.contains("zemba.ini"));
  EXPECT_EQ(run(kPrepare, {"--check", work.path() + "/disc"}).exitCode, 1);
}

}  // namespace
