// The zembaV1 program itself: its options, one copy at a time, runs on
// discs of real MP3 files made here with sox and lame, with and without a
// sound device, discs and sticks that appear while it runs (real mounts in
// a mount namespace of its own), and what it says on standard error.
#include "support/program.h"
#include "disc_fixture.h"
#include "jukebox/single_instance.h"
#include "support/build_tree.h"
#include "support/jukebox_environment.h"
#include "support/qt_program.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <utility>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProgram = QString::fromStdString(fixtures::program_path("zembaV1"));
const QString kControlLibrary = QString::fromStdString(fixtures::library_path("libpemraxctl.so"));

struct Run {
  int exitCode;
  QString out;
  QString err;
};

// `environment`: changes to this process's (see fixtures::Launch).
Run run(const QStringList& arguments, const std::vector<std::string>& environment = {}) {
  const fixtures::Ending ending =
      fixtures::run({.argv = fixtures::commandLine(kProgram, arguments), .environment = environment});
  return {ending.exit_code, fixtures::localText(ending.output), fixtures::localText(ending.error)};
}

// The jukebox started with `arguments` in `environment`, left running.
fixtures::Launch jukeboxLaunch(const QStringList& arguments, const std::vector<std::string>& environment) {
  return {.argv = fixtures::commandLine(kProgram, arguments), .environment = environment};
}

// What the program says first when no session bus can be reached.
const QString kNoSessionBus =
    "zembaV1: no session bus: media keys and the desktop's player controls cannot reach the jukebox\n";

std::vector<std::string> isolated(const QTemporaryDir& home) {
  return fixtures::isolatedJukeboxEnvironment(home.path().toStdString());
}

// A disc in `folder`: the tracks (a null tone makes an empty file) and the
// catalogue.
bool makeDisc(const QTemporaryDir& folder, const std::vector<std::pair<const char*, const char*>>& tracks,
              const QByteArray& catalogue) {
  for (const auto& [name, tone] : tracks) {
    if (!(tone ? makeTrack(folder.filePath(name), tone) : writeFile(folder.filePath(name), {}))) return false;
  }
  return writeFile(folder.filePath("zemba.ini"), catalogue);
}

// The loudest sample of signed 16-bit PCM.
int loudest(const QByteArray& pcm) {
  int peak = 0;
  for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
    const auto sample =
        static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) | (static_cast<uint8_t>(pcm[i + 1]) << 8));
    peak = std::max(peak, std::abs(int{sample}));
  }
  return peak;
}

// The left channel of signed 16-bit stereo PCM.
std::vector<int> leftChannel(const QByteArray& pcm) {
  std::vector<int> left;
  for (qsizetype i = 0; i + 3 < pcm.size(); i += 4)
    left.push_back(
        static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) | (static_cast<uint8_t>(pcm[i + 1]) << 8)));
  return left;
}

// Where in `whole` the samples of `part` lie, in samples: the offset at
// which they differ least.
qsizetype bestOffset(const std::vector<int>& whole, const std::vector<int>& part) {
  qsizetype best = -1;
  long long leastDifference = 0;
  for (size_t offset = 0; offset + part.size() <= whole.size(); ++offset) {
    long long difference = 0;
    for (size_t i = 0; i < part.size() && (best < 0 || difference < leastDifference); ++i)
      difference += std::abs(whole[offset + i] - part[i]);
    if (best < 0 || difference < leastDifference) {
      best = static_cast<qsizetype>(offset);
      leastDifference = difference;
    }
  }
  return best;
}

// Runs a command in the mount namespace of process `pid`.
bool inMountsOf(qint64 pid, const QString& script) {
  return fixtures::run({.argv = fixtures::commandLine(
                            "nsenter", {"-t", QString::number(pid), "-m", "--", "sh", "-ec", script})})
      .succeeded();
}

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT
 private slots:
  void helpAndBadArguments();
  void secondStartEndsAtOnce();
  void runningCopyShownOnRequest();
  void playsADisc();
  void quietOnADamagedDisc();
  void playsAStickMountedLater();
  void waitsForTheDiscFolder();
  void folderWithoutCatalogueSaidOnce();
  void catalogueOfFortyThousandLines();
  void waitsForASoundDeviceOrPlaysSilentlyWithoutASoundSystem();
  void playsOnWhereItWasEnded();

 private:
  bool controlPresent() const { return QFile::exists(kControlLibrary); }
  bool encodersPresent() const {
    return !QStandardPaths::findExecutable("sox").isEmpty() &&
           !QStandardPaths::findExecutable("lame").isEmpty();
  }
};

void ProgramTest::helpAndBadArguments() {
  const Run help = run({"--help"});
  QCOMPARE(help.exitCode, 0);
  QVERIFY(help.out.startsWith("usage: zembaV1"));
  QVERIFY(help.out.contains("--quit-after"));
  for (const QStringList& bad : {QStringList{"--disc", kProgram}, QStringList{"--quit-after", "soon"},
                                 QStringList{"--frobnicate"}, QStringList{"--disc"}}) {
    const Run result = run(bad);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.startsWith("zembaV1: ") && result.err.count('\n') == 1, qPrintable(result.err));
  }
}

void ProgramTest::secondStartEndsAtOnce() {
  if (!controlPresent()) QSKIP("libpemraxctl.so is not built");
  QTemporaryDir home;
  QTemporaryDir disc;
  fixtures::Program first(jukeboxLaunch({"--disc", disc.path(), "--quit-after", "60"}, isolated(home)));
  QVERIFY(first.started());
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.path() + "/zembaV1.lock"), 20000);
  const Run second = run({"--disc", disc.path()}, isolated(home));
  QCOMPARE(second.exitCode, 0);
  QVERIFY(second.out.isEmpty());
  QCOMPARE(second.err, "zembaV1: another copy is already running\n");
  QVERIFY(first.running());
  first.kill();
}

void ProgramTest::runningCopyShownOnRequest() {
  QTemporaryDir runtime;
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  // Put back even when a check below fails, for the tests that follow.
  const auto restore = qScopeGuard([&saved] {
    if (saved.isNull()) {
      qunsetenv("XDG_RUNTIME_DIR");
    } else {
      qputenv("XDG_RUNTIME_DIR", saved);
    }
  });
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  {
    jukebox::SingleInstance running;
    jukebox::SingleInstance later;
    QVERIFY(running.claim());
    QVERIFY(!later.claim());
    QSignalSpy shown(&running, &jukebox::SingleInstance::showRequested);
    QSignalSpy openFolder(&running, &jukebox::SingleInstance::openFolderRequested);
    QVERIFY(later.askRunningCopyToShow());
    QVERIFY(shown.wait(5000));
    QCOMPARE(shown.count(), 1);
    // The desktop entry's "Open folder…" reaches the running copy too.
    QVERIFY(later.askRunningCopyToOpenFolder());
    QVERIFY(openFolder.wait(5000));
    QCOMPARE(shown.count(), 1);
  }
  // Once the running copy has ended, the next one takes over.
  QVERIFY(jukebox::SingleInstance().claim());
}

void ProgramTest::playsADisc() {
  if (!controlPresent()) QSKIP("libpemraxctl.so is not built");
  if (!encodersPresent()) QSKIP("sox and lame are needed to make the disc");
  QTemporaryDir home;
  QTemporaryDir disc;
  QVERIFY(makeDisc(disc, {{"01_01 Alpha.mp3", "440"}, {"01_02 Beta.mp3", "660"}}, "One\n"));
  const Run result = run({"--disc", disc.path(), "--quit-after", "10"}, isolated(home));
  QCOMPARE(result.exitCode, 0);
  const QStringList lines = result.out.split('\n', Qt::SkipEmptyParts);
  QVERIFY2(!lines.isEmpty(), qPrintable(result.err));
  QVERIFY2(lines.first().startsWith("ZEMBA: Alpha  "), qPrintable(lines.first()));
  QVERIFY2(lines.first().endsWith("min"), qPrintable(lines.first()));
  // Stop and --quit-after write no settings.
  QVERIFY(!QFile::exists(home.path() + "/config/ZEMBA Player v1.ini"));
}

void ProgramTest::quietOnADamagedDisc() {
  if (!controlPresent()) QSKIP("libpemraxctl.so is not built");
  if (!encodersPresent()) QSKIP("sox and lame are needed to make the disc");
  QTemporaryDir home;
  QTemporaryDir disc;
  QByteArray noise(3000, '\0');
  for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + i / 13) % 256);
  QVERIFY(makeDisc(disc, {{"01_01 Alpha.mp3", "440"}, {"01_02 Bad.mp3", nullptr}, {"01_05 Gamma.mp3", "660"}},
                   noise));
  // A link to a device where a track should be: passed over with a line of
  // the jukebox's own, before the control is asked to load it. A pipe is
  // not even listed (an open would wait until something wrote into it).
  QVERIFY(QFile::link("/dev/zero", disc.filePath("01_03 Zero.mp3")));
  QCOMPARE(mkfifo(QFile::encodeName(disc.filePath("01_04 Pipe.mp3")).constData(), 0644), 0);
  // No runtime folder: the lock goes to a private temporary folder.
  std::vector<std::string> environment = isolated(home);
  environment.insert(environment.end(), {"XDG_RUNTIME_DIR", "TMPDIR=" + home.path().toStdString()});
  const Run result = run({"--disc", disc.path(), "--quit-after", "8"}, environment);
  QCOMPARE(result.exitCode, 0);
  // The bad track is named once though the album goes round many times.
  QVERIFY2(result.out.count("ZEMBA: Gamma") > 1, qPrintable(result.out));
  const QString root = QDir(disc.path()).absolutePath() + "/";
  QCOMPARE(result.err, kNoSessionBus + "zembaV1: " + root +
                           "zemba.ini is not plain text; album names may be garbled\n"
                           "zembaV1: skipped " +
                           root + "01_02 Bad.mp3: holds no MPEG audio that can be played\n" +
                           "zembaV1: skipped " + root +
                           "01_03 Zero.mp3: is not a regular file (a device, pipe or socket)\n");
}

void ProgramTest::waitsForASoundDeviceOrPlaysSilentlyWithoutASoundSystem() {
  if (!controlPresent()) QSKIP("libpemraxctl.so is not built");
  if (!encodersPresent()) QSKIP("sox and lame are needed to make the disc");
  QTemporaryDir home;
  QTemporaryDir disc;
  QTemporaryDir standIns;
  QVERIFY(makeDisc(disc, {{"01_01 Alpha.mp3", "440"}, {"01_02 Beta.mp3", "660"}}, "One\n"));
  // Empty files under the sound libraries' names, found before the
  // system's own: as on a machine with no sound system installed.
  for (const char* soname : {"libpulse.so.0", "libSDL2-2.0.so.0"}) {
    QFile standIn(standIns.filePath(QString::fromLatin1(soname)));
    QVERIFY(standIn.open(QIODevice::WriteOnly));
  }
  std::vector<std::string> environment = isolated(home);
  environment.insert(environment.end(),
                     {"ZARNEL_AUDIO", "PULSE_SERVER=" + home.filePath("no-server").toStdString(),
                      "SDL_AUDIODRIVER=no-such-driver"});
  // Installed but no device opens (the sound server is away): the first
  // track waits, said once, and no track goes by unheard.
  Run result = run({"--disc", disc.path(), "--quit-after", "8"}, environment);
  QCOMPARE(result.exitCode, 0);
  QCOMPARE(result.out, QString());
  QCOMPARE(result.err, kNoSessionBus + "zembaV1: waiting for the sound device\n");
  // No sound system at all: the jukebox plays on, silently.
  environment.push_back("LD_LIBRARY_PATH=" + standIns.path().toStdString());
  result = run({"--disc", disc.path(), "--quit-after", "8"}, environment);
  QCOMPARE(result.exitCode, 0);
  QVERIFY2(result.out.startsWith("ZEMBA: Alpha  .03min\nZEMBA: Beta  .03min\n"), qPrintable(result.out));
  QCOMPARE(result.err, kNoSessionBus + "zembaV1: no sound system is installed; playing silently\n");
}

// A stick mounted under /run/media/USER/ 3 s after the start is played,
// with no file of it held open, so that a desktop's eject, a plain
// `umount`, succeeds while a track plays; the jukebox stops, says the disc
// is gone and waits again. Mounted again, it is played again, and a forced
// (lazy) unmount is followed the same way.
void ProgramTest::playsAStickMountedLater() {
  if (!controlPresent()) QSKIP("libpemraxctl.so is not built");
  if (!encodersPresent()) QSKIP("sox and lame are needed to make the disc");
  if (geteuid() != 0 || !fixtures::run_program({"unshare", "-m", "true"})) {
    QSKIP("needs root and unshare to mount in a private mount namespace");
  }
  QTemporaryDir home;
  QTemporaryDir disc;
  // Tracks long enough to be taken away while one plays.
  QVERIFY(makeTrack(disc.filePath("01_01 Alpha.mp3"), "440", 4));
  QVERIFY(makeTrack(disc.filePath("01_02 Beta.mp3"), "660", 4));
  QVERIFY(writeFile(disc.filePath("zemba.ini"), "One\n"));
  const QString user = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
  const QString mountPoint = "/run/media/" + user + "/ZEMBA-" + QFileInfo(home.path()).fileName();
  const QString staging = home.filePath("staging");
  const QString heard = home.filePath("heard.pcm");
  std::vector<std::string> environment = isolated(home);
  environment.insert(environment.end(),
                     {"ZARNEL_AUDIO=capture:" + heard.toStdString(), "ZARNEL_AUDIO_SPEED=1"});
  // unshare runs the program in its own process: its number is the jukebox's.
  fixtures::Program jukebox({.argv = fixtures::commandLine("unshare", {"-m", "--propagation", "private",
                                                                       kProgram, "--quit-after", "40"}),
                             .environment = environment});
  QVERIFY(jukebox.started());
  const auto cleanUp = qScopeGuard([&] {
    jukebox.kill();
    QDir().rmdir(mountPoint);
  });
  const qint64 pid = jukebox.pid();
  const auto holdsFileOf = [pid](dev_t device) {
    return fixtures::keeps_open(static_cast<pid_t>(pid),
                                [device](const struct stat& open) { return open.st_dev == device; });
  };
  const auto count = [](const std::string& text, const std::string& part) {
    return QString::fromStdString(text).count(QString::fromStdString(part));
  };
  QTest::qWait(3000);
  QVERIFY(jukebox.output().empty());
  int round = 0;
  for (const char* unmount : {"umount", "umount -l"}) {
    ++round;
    // Filled before it is moved into place, the stick appears whole.
    QVERIFY(
        inMountsOf(pid, QStringLiteral("mkdir -p '%1' '%2'; mount -t tmpfs zemba-stick '%1'; cp '%3'/*.mp3 "
                                       "'%3'/zemba.ini '%1'/; mount --move '%1' '%2'")
                            .arg(staging, mountPoint, disc.path())));
    QTRY_VERIFY_WITH_TIMEOUT(count(jukebox.output(), "ZEMBA: Alpha  ") == round, 6000);
    const qint64 before = QFileInfo(heard).size();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(heard).size() > before + 44100 * 4, 4000);

    struct stat stick {};
    QVERIFY(stat(QFile::encodeName(QStringLiteral("/proc/%1/root%2").arg(pid).arg(mountPoint)).constData(),
                 &stick) == 0);
    QVERIFY2(!holdsFileOf(stick.st_dev), "a track is held open on the stick");
    QVERIFY2(inMountsOf(pid, QStringLiteral("%1 '%2'").arg(unmount, mountPoint)), "the stick is busy");
    QTRY_VERIFY_WITH_TIMEOUT(count(jukebox.error(), "is gone; waiting for a disc") == round, 5000);
    QVERIFY2(!holdsFileOf(stick.st_dev), "a file of the stick is still open");
    // Nothing more is played once it has gone.
    const qint64 played = QFileInfo(heard).size();
    QTest::qWait(1500);
    QCOMPARE(QFileInfo(heard).size(), played);
  }
  // What was played is the tone.
  QVERIFY(loudest(fileBytes(heard)) > 8000);
  QVERIFY(jukebox.running());
}

// --disc names a folder that is not there yet: the jukebox waits and plays
// it when it appears.
void ProgramTest::waitsForTheDiscFolder() {
  if (!controlPresent()) QSKIP("libpemraxctl.so is not built");
  if (!encodersPresent()) QSKIP("sox and lame are needed to make the disc");
  QTemporaryDir home;
  QTemporaryDir made;
  QVERIFY(makeDisc(made, {{"01_01 Alpha.mp3", "440"}, {"01_02 Beta.mp3", "660"}}, "One\n"));
  const QString later = home.filePath("later");
  fixtures::Program jukebox(jukeboxLaunch({"--disc", later, "--quit-after", "20"}, isolated(home)));
  QVERIFY(jukebox.started());
  QTest::qWait(3000);
  QVERIFY(jukebox.running());
  QVERIFY(jukebox.output().empty());
  QVERIFY(QDir().rename(made.path(), later));
  QTRY_VERIFY_WITH_TIMEOUT(jukebox.output().find("ZEMBA: Beta  ") != std::string::npos, 6000);
  QVERIFY(jukebox.output().starts_with("ZEMBA: Alpha  .03min\nZEMBA: Beta  .03min\n"));
  jukebox.kill();
}

// A folder with neither a catalogue nor MP3 files: one line, however long
// the jukebox waits.
void ProgramTest::folderWithoutCatalogueSaidOnce() {
  if (!controlPresent()) QSKIP("libpemraxctl.so is not built");
  QTemporaryDir home;
  QTemporaryDir disc;
  QVERIFY(writeFile(disc.filePath("notes.txt"), "no music"));
  const Run result = run({"--disc", disc.path(), "--quit-after", "5"}, isolated(home));
  QCOMPARE(result.exitCode, 0);
  QCOMPARE(result.out, QString());
  QCOMPARE(result.err, kNoSessionBus + "zembaV1: " + QDir(disc.path()).absolutePath() +
                           "/ holds no zemba.ini catalogue and no MP3 files; it is not played\n");
}

// A catalogue of 40,000 names: album 1 plays, the names past the 99th are
// left out with one line, and nothing else is said while it plays.
void ProgramTest::catalogueOfFortyThousandLines() {
  if (!controlPresent()) QSKIP("libpemraxctl.so is not built");
  if (!encodersPresent()) QSKIP("sox and lame are needed to make the disc");
  QTemporaryDir home;
  QTemporaryDir disc;
  QByteArray names;
  for (int album = 1; album <= 40000; ++album) names += "Album " + QByteArray::number(album) + "\r\n";
  QVERIFY(makeDisc(disc, {{"01_01 Alpha.mp3", "440"}, {"01_02 Beta.mp3", "660"}}, names));
  const Run result = run({"--disc", disc.path(), "--quit-after", "6"}, isolated(home));
  QCOMPARE(result.exitCode, 0);
  QVERIFY2(result.out.startsWith("ZEMBA: Alpha  .03min\nZEMBA: Beta  .03min\nZEMBA: Alpha  .03min\n"),
           qPrintable(result.out));
  QCOMPARE(result.err, kNoSessionBus + "zembaV1: " + QDir(disc.path()).absolutePath() +
                           "/zemba.ini names 40000 albums; only the first 99 are played\n");
}

QObject* newProgramTest() { return new ProgramTest; }

// Ended (as at logout, by SIGTERM) while album 2's third track plays, the
// jukebox starts again on the same disc with that track, from where it was
// ended: its first sound is that point of the track.
void ProgramTest::playsOnWhereItWasEnded() {
  if (!controlPresent()) QSKIP("libpemraxctl.so is not built");
  if (!encodersPresent()) QSKIP("sox and lame are needed to make the disc");
  QTemporaryDir home;
  QTemporaryDir disc;
  QVERIFY(makeDisc(disc, {{"01_01 Alpha.mp3", "440"}, {"02_01 Beta.mp3", "660"}, {"02_02 Gamma.mp3", "550"}},
                   "One\nTwo\n"));
  // A sweep: each moment of the track sounds unlike any other.
  QVERIFY(makeTrack(disc.filePath("02_03 Delta.mp3"), "200-2000", 8));
  const QString heard = home.filePath("heard.pcm");
  std::vector<std::string> environment = isolated(home);
  environment.push_back("ZARNEL_AUDIO_SPEED=1");
  fixtures::Program first(jukeboxLaunch({"--disc", disc.path()}, environment));
  QVERIFY(first.started());
  QTRY_VERIFY_WITH_TIMEOUT(first.output().find("ZEMBA: Delta") != std::string::npos, 15000);
  QTest::qWait(3000);
  QVERIFY(first.end(std::chrono::seconds(5)));
  QCOMPARE(first.ending().exit_code, 0);

  environment.push_back("ZARNEL_AUDIO=capture:" + heard.toStdString());
  fixtures::Program again(jukeboxLaunch({"--disc", disc.path()}, environment));
  QVERIFY(again.started());
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(heard).size() > 44100 * 4, 10000);
  QVERIFY(again.end(std::chrono::seconds(5)));
  QVERIFY2(QString::fromStdString(again.output()).startsWith("ZEMBA: Delta"), again.output().c_str());

  const QString decoded = home.filePath("delta.pcm");
  QVERIFY(fixtures::run(
              {.argv = fixtures::commandLine(QString::fromStdString(fixtures::program_path("zarnel-play")),
                                             {"--decode", decoded, disc.filePath("02_03 Delta.mp3")})})
              .succeeded());
  // A stretch a little after the first sound, past the seek's first frames.
  const std::vector<int> firstHeard = leftChannel(fileBytes(heard).mid(4 * 4096, 4 * 2048));
  const double heardFrom = (bestOffset(leftChannel(fileBytes(decoded)), firstHeard) - 4096) / 44100.0;
  QVERIFY2(heardFrom > 2.0 && heardFrom < 4.0, qPrintable(QString::number(heardFrom)));
}

#include "program_test.moc"
