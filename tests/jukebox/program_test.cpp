// The zembaV1 program itself: its options, one copy at a time, and a run
// on a disc of real MP3 files made here with sox and lame.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kProgram = QStringLiteral(ZEMBA_BIN_DIR "/zembaV1");
const QString kControlLibrary = QStringLiteral(ZEMBA_BIN_DIR "/../lib/libpemraxctl.so");

struct Run {
  int exitCode;
  QString out;
  QString err;
};

Run run(const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(kProgram, arguments);
  process.waitForFinished(60000);
  return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
          QString::fromLocal8Bit(process.readAllStandardError())};
}

// A private runtime and settings folder, silent sound, messages on stderr.
QProcessEnvironment isolated(const QTemporaryDir& home) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_RUNTIME_DIR", home.path());
  environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("ZARNEL_AUDIO", "null");
  environment.insert("ZARNEL_AUDIO_SPEED", "0");
  environment.insert("ZARNEL_MESSAGES", "stderr");
  return environment;
}

bool makeTrack(const QString& path, const char* tone) {
  const QString wave = path + ".wav";
  const bool made = QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wave, "synth", "1", "sine", tone}) == 0 &&
                    QProcess::execute("lame", {"--quiet", "-b", "128", wave, path}) == 0;
  QFile::remove(wave);
  return made;
}

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT
 private slots:
  void helpAndBadArguments();
  void secondStartEndsAtOnce();
  void playsADisc();

 private:
  bool controlPresent() const { return QFile::exists(kControlLibrary); }
};

void ProgramTest::helpAndBadArguments() {
  const Run help = run({"--help"});
  QCOMPARE(help.exitCode, 0);
  QVERIFY(help.out.startsWith("usage: zembaV1"));
  QVERIFY(help.out.contains("--quit-after"));
  for (const QStringList& bad : {QStringList{"--disc", "/nonexistent/zemba"}, QStringList{"--quit-after", "soon"},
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
  QCOMPARE(first.state(), QProcess::Running);
  first.kill();
  first.waitForFinished();
}

void ProgramTest::playsADisc() {
  if (!controlPresent()) QSKIP("libpemraxctl.so is not built");
  if (QStandardPaths::findExecutable("sox").isEmpty() || QStandardPaths::findExecutable("lame").isEmpty()) {
    QSKIP("sox and lame are needed to make the disc");
  }
  QTemporaryDir home;
  QTemporaryDir disc;
  QVERIFY(makeTrack(disc.filePath("01_01 Alpha.mp3"), "440"));
  QVERIFY(makeTrack(disc.filePath("01_02 Beta.mp3"), "660"));
  QFile catalogue(disc.filePath("zemba.ini"));
  QVERIFY(catalogue.open(QIODevice::WriteOnly));
  catalogue.write("One\n");
  catalogue.close();
  const Run result = run({"--disc", disc.path(), "--quit-after", "10"}, isolated(home));
  QCOMPARE(result.exitCode, 0);
  const QStringList lines = result.out.split('\n', Qt::SkipEmptyParts);
  QVERIFY2(!lines.isEmpty(), qPrintable(result.err));
  QVERIFY2(lines.first().startsWith("ZEMBA: Alpha  "), qPrintable(lines.first()));
  QVERIFY2(lines.first().endsWith("min"), qPrintable(lines.first()));
  // Stop and --quit-after write no settings.
  QVERIFY(!QFile::exists(home.path() + "/config/ZEMBA Player v1.ini"));
}

QObject* newProgramTest() { return new ProgramTest; }

#include "program_test.moc"
