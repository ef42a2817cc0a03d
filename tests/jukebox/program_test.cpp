// The zembaV1 program itself: its options, one copy at a time, runs on
// discs of real MP3 files made here with sox and lame, with and without a
// sound device, and what it says on standard error.
#include "disc_fixture.h"
#include "jukebox/single_instance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <utility>
#include <vector>

namespace {

const QString kProgram = QStringLiteral(ZEMBA_BIN_DIR "/zembaV1");
const QString kControlLibrary = QStringLiteral(ZEMBA_BIN_DIR "/../lib/libpemraxctl.so");

struct Run {
  int exitCode;
  QString out;
  QString err;
};

Run run(const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(kProgram, arguments);
  process.waitForFinished(60000);
  return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
          QString::fromLocal8Bit(process.readAllStandardError())};
}

// What the program says first when no session bus can be reached.
const QString kNoSessionBus =
    "zembaV1: no session bus: media keys and the desktop's player controls cannot reach the jukebox\n";

// A private runtime and settings folder, no session bus, silent sound,
// messages on stderr.
QProcessEnvironment isolated(const QTemporaryDir& home) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_RUNTIME_DIR", home.path());
  environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
  environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("ZARNEL_AUDIO", "null");
  environment.insert("ZARNEL_AUDIO_SPEED", "0");
  environment.insert("ZARNEL_MESSAGES", "stderr");
  return environment;
}

bool makeTrack(const QString& path, const char* tone) {
  const QString wave = path + ".wav";
  const bool made = QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wave, "synth", "1",
                                              "sine", tone}) == 0 &&
                    QProcess::execute("lame", {"--quiet", "-b", "128", wave, path}) == 0;
  QFile::remove(wave);
  return made;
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

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT
 private slots:
  void helpAndBadArguments();
  void secondStartEndsAtOnce();
  void runningCopyShownOnRequest();
  void playsADisc();
  void quietOnADamagedDisc();
  void waitsForASoundDeviceOrPlaysSilentlyWithoutASoundSystem();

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
  for (const QStringList& bad :
       {QStringList{"--disc", "/nonexistent/zemba"}, QStringList{"--quit-after", "soon"},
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
  QProcess first;
  first.setProcessEnvironment(isolated(home));
  first.start(kProgram, {"--disc", disc.path(), "--quit-after", "60"});
  QVERIFY(first.waitForStarted());
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.path() + "/zembaV1.lock"), 20000);
  const Run second = run({"--disc", disc.path()}, isolated(home));
  QCOMPARE(second.exitCode, 0);
  QVERIFY(second.out.isEmpty());
  QCOMPARE(second.err, "zembaV1: another copy is already running\n");
  QCOMPARE(first.state(), QProcess::Running);
  first.kill();
  first.waitForFinished();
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
    QVERIFY(later.askRunningCopyToShow());
    QVERIFY(shown.wait(5000));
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
  QVERIFY(makeDisc(disc, {{"01_01 Alpha.mp3", "440"}, {"01_02 Bad.mp3", nullptr}, {"01_03 Gamma.mp3", "660"}},
                   noise));
  // No runtime folder: the lock goes to a private temporary folder.
  QProcessEnvironment environment = isolated(home);
  environment.remove("XDG_RUNTIME_DIR");
  environment.insert("TMPDIR", home.path());
  const Run result = run({"--disc", disc.path(), "--quit-after", "8"}, environment);
  QCOMPARE(result.exitCode, 0);
  // The bad track is named once though the album goes round many times.
  QVERIFY2(result.out.count("ZEMBA: Gamma") > 1, qPrintable(result.out));
  const QString root = QDir(disc.path()).absolutePath() + "/";
  QCOMPARE(result.err, kNoSessionBus + "zembaV1: " + root +
                           "zemba.ini is not plain text; album names may be garbled\n"
                           "zembaV1: skipped " +
                           root + "01_02 Bad.mp3: holds no MPEG audio that can be played\n");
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
  QProcessEnvironment environment = isolated(home);
  environment.remove("ZARNEL_AUDIO");
  environment.insert("PULSE_SERVER", home.filePath("no-server"));
  environment.insert("SDL_AUDIODRIVER", "no-such-driver");
  // Installed but no device opens (the sound server is away): the first
  // track waits, said once, and no track goes by unheard.
  Run result = run({"--disc", disc.path(), "--quit-after", "8"}, environment);
  QCOMPARE(result.exitCode, 0);
  QCOMPARE(result.out, QString());
  QCOMPARE(result.err, kNoSessionBus + "zembaV1: waiting for the sound device\n");
  // No sound system at all: the jukebox plays on, silently.
  environment.insert("LD_LIBRARY_PATH", standIns.path());
  result = run({"--disc", disc.path(), "--quit-after", "8"}, environment);
  QCOMPARE(result.exitCode, 0);
  QVERIFY2(result.out.startsWith("ZEMBA: Alpha  .03min\nZEMBA: Beta  .03min\n"), qPrintable(result.out));
  QCOMPARE(result.err, kNoSessionBus + "zembaV1: no sound system is installed; playing silently\n");
}

QObject* newProgramTest() { return new ProgramTest; }

#include "program_test.moc"
