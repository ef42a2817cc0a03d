// The jukebox against faults and abuse, over the real player control and
// engine on the silent sound device: thousands of random clicks and ticks,
// a disc that goes away in the middle of an album, settings that cannot be
// written, catalogue text with odd characters.
#include "disc_fixture.h"
#include "jukebox/catalogue.h"
#include "jukebox/jukebox.h"
#include "jukebox/settings_file.h"
#include "support/file_permissions.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <array>
#include <memory>
#include <random>

using jukebox::Jukebox;

namespace {

const QString kControlLibrary = QStringLiteral(ZEMBA_BIN_DIR "/../lib/libpemraxctl.so");

const std::array<int16_t, 8> kPlayerStates{jukebox::kCatalogueRead,     jukebox::kScanning,
                                           jukebox::kDiscReady,         jukebox::kAlbumTrackPlaying,
                                           jukebox::kAlbumTrackDue,     jukebox::kSinglesChosen,
                                           jukebox::kSingleDue,         jukebox::kSinglePlaying};

bool encode(const QString& path, const char* tone) {
  const QString wave = path + ".wav";
  const bool made = QProcess::execute("sox", {"-n", "-r", "22050", "-c", "1", "-b", "16", wave, "synth", "0.5",
                                              "sine", tone}) == 0 &&
                    QProcess::execute("lame", {"--quiet", "-b", "32", wave, path}) == 0;
  QFile::remove(wave);
  return made;
}

// A prepared disc of real MP3 files: two albums (one name quoted, with a
// comma), a name in the catalogue with no tracks, and two singles.
struct Disc {
  bool make() {
    const char* const tracks[][2] = {{"01_01 Morning.mp3", "440"}, {"01_02 Noon.mp3", "494"},
                                     {"02_01 Riff.mp3", "523"},    {"02_02 Bridge.mp3", "587"},
                                     {"02_03 Coda.mp3", "659"},    {"Interlude.mp3", "698"},
                                     {"Encore.MP3", "784"}};
    for (const auto& [name, tone] : tracks) {
      if (!encode(folder.filePath(name), tone)) return false;
    }
    QFile catalogue(folder.filePath("zemba.ini"));
    return catalogue.open(QIODevice::WriteOnly) && catalogue.write("Day\r\n\"Rock, Pop\"\r\nEmpty\r\n") > 0;
  }
  QString root() const { return folder.path() + u'/'; }

  QTemporaryDir folder;
};

// The jukebox over the real control, counting the tracks it starts.
struct Player {
  explicit Player(const Disc& disc) {
    QString error;
    control = jukebox::createPlayerControl(&window, error);
    if (!control) return;
    jukebox = std::make_unique<Jukebox>(*control, jukebox::DriveInfo(drivesWith({{u'e', disc.root()}})),
                                        QDir::tempPath());
    jukebox->trackStarted = [this](const QString&) { ++starts; };
  }
  ~Player() {
    if (jukebox) jukebox->stop();
  }

  // The click that must always bring the disc back: rescan, then the ticks
  // that find the disc and start album 1.
  bool recovers() {
    const int before = starts;
    jukebox->rescan();
    for (int tick = 0; tick < 4 && starts == before; ++tick) jukebox->tick();
    return starts > before && (jukebox->state().playerState == jukebox::kAlbumTrackPlaying ||
                               jukebox->state().playerState == jukebox::kSinglePlaying);
  }

  QWidget window;
  std::unique_ptr<pemrax::Dispatch> control;
  std::unique_ptr<Jukebox> jukebox;
  int starts = 0;
};

}  // namespace

class RobustnessTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void randomClicksAndTicks();
  void discRemovedInTheMiddleOfAnAlbum();
  void settingsThatCannotBeWritten();
  void programWithUnusableSettings();
  void byteOrderMarkInsideACatalogueName();

 private:
  bool toolsPresent() const {
    return QFile::exists(kControlLibrary) && !QStandardPaths::findExecutable("sox").isEmpty() &&
           !QStandardPaths::findExecutable("lame").isEmpty();
  }
  // A disc and the jukebox over the real control on it; false when the
  // tools or the control are missing.
  bool startPlayer() {
    if (!toolsPresent()) return false;
    disc_ = std::make_unique<Disc>();
    if (!disc_->make()) return false;
    player_ = std::make_unique<Player>(*disc_);
    return player_->jukebox != nullptr;
  }

  std::unique_ptr<Disc> disc_;
  std::unique_ptr<Player> player_;
};

void RobustnessTest::init() {
  // Tracks end as soon as they are decoded, so that ticks meet track ends.
  qputenv("ZARNEL_AUDIO", "null");
  qputenv("ZARNEL_AUDIO_SPEED", "0");
  qputenv("ZARNEL_MESSAGES", "stderr");
}

void RobustnessTest::cleanup() {
  player_.reset();
  disc_.reset();
}

void RobustnessTest::randomClicksAndTicks() {
  if (!startPlayer()) QSKIP("needs libpemraxctl.so, sox and lame");
  Player& player = *player_;
  Jukebox& jukebox = *player.jukebox;
  std::mt19937 random(20261212);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> row(-2, 8);
  for (int event = 1; event <= 10000; ++event) {
    const int pick = percent(random);
    if (pick < 40) jukebox.tick();
    else if (pick < 50) jukebox.chooseAlbum(row(random));
    else if (pick < 60) jukebox.chooseTrack(row(random));
    else if (pick < 65) jukebox.showAlbumList();
    else if (pick < 70) jukebox.showTrackList();
    else if (pick < 72) jukebox.showDiscInfo();
    else if (pick < 80) jukebox.rescan();
    else if (pick < 86) jukebox.playRandomly();
    else if (pick < 92) jukebox.playInOrder();
    else jukebox.stop();
    const int16_t state = jukebox.state().playerState;
    QVERIFY2(std::find(kPlayerStates.begin(), kPlayerStates.end(), state) != kPlayerStates.end(),
             qPrintable(QStringLiteral("state %1 after event %2").arg(state).arg(event)));
    if (event % 500 == 0) {
      QVERIFY2(player.recovers(), qPrintable(QStringLiteral("no recovery after event %1").arg(event)));
    }
  }
}

void RobustnessTest::discRemovedInTheMiddleOfAnAlbum() {
  if (!startPlayer()) QSKIP("needs libpemraxctl.so, sox and lame");
  Player& player = *player_;
  Jukebox& jukebox = *player.jukebox;
  const Disc& disc = *disc_;
  jukebox.tick();
  jukebox.tick();
  QCOMPARE(player.starts, 1);
  QCOMPARE(jukebox.state().playerState, jukebox::kAlbumTrackPlaying);

  // Taken out: the folder is gone, while the album has a track to go.
  const QString away = disc.folder.path() + QStringLiteral("-out");
  QVERIFY(QDir().rename(disc.folder.path(), away));
  QStringList failures;
  jukebox.stepFailed = [&failures](const QString& reason) { failures << reason; };
  for (int tick = 0; tick < 5; ++tick) jukebox.tick();
  jukebox.chooseTrack(1);
  jukebox.chooseAlbum(1);
  jukebox.showDiscInfo();
  jukebox.playRandomly();
  jukebox.playInOrder();
  jukebox.tick();
  QVERIFY2(!failures.isEmpty(), "starts on a missing disc should fail their step");

  // Put back: a rescan finds it and plays from album 1 again.
  QVERIFY(QDir().rename(away, disc.folder.path()));
  const int before = player.starts;
  QVERIFY(player.recovers());
  QVERIFY(player.starts > before);
  QCOMPARE(jukebox.screen().panelAlbum, QStringLiteral("Day"));
}

void RobustnessTest::settingsThatCannotBeWritten() {
  using jukebox::SettingsFiles;
  QTemporaryDir home;
  const QString file = home.filePath("ZEMBA Player v1.ini");
  QVERIFY(SettingsFiles::write(file, "Window", "X", "120"));
  QFile original(file);
  QVERIFY(original.open(QIODevice::ReadOnly));
  const QByteArray before = original.readAll();
  original.close();
  QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  {
    fixtures::FileModesApply modes;
    QVERIFY(!SettingsFiles::write(file, "Window", "X", "999"));
  }
  QVERIFY(original.open(QIODevice::ReadOnly));
  QCOMPARE(original.readAll(), before);
  // A folder that cannot exist: its parent is a file.
  QVERIFY(!SettingsFiles::write(file + QStringLiteral("/inside.ini"), "Window", "X", "1"));
  QCOMPARE(SettingsFiles::read(file + QStringLiteral("/inside.ini"), "Window", "X", "0", 10), QStringLiteral("0"));
}

void RobustnessTest::programWithUnusableSettings() {
  if (!toolsPresent()) QSKIP("needs libpemraxctl.so, sox and lame");
  Disc disc;
  QVERIFY(disc.make());
  QTemporaryDir home;
  QFile garbage(home.filePath("config/ZEMBA Player v1.ini"));
  QVERIFY(QDir(home.path()).mkpath("config"));
  QVERIFY(garbage.open(QIODevice::WriteOnly));
  garbage.write(QByteArray("[Window]\nX=\xff\xfe\x00 9e999999\nY=-\n[[[\n\x01\x02", 40));
  garbage.close();
  struct Case {
    const char* name;
    QString configHome;
  };
  const Case cases[] = {{"garbage settings", home.filePath("config")},
                        {"settings folder under a file", home.filePath("config/ZEMBA Player v1.ini/below")}};
  for (const Case& c : cases) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", home.path());
    environment.insert("XDG_CONFIG_HOME", c.configHome);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ZEMBA_BIN_DIR "/zembaV1"), {"--disc", disc.folder.path(), "--quit-after", "5"});
    QVERIFY2(program.waitForFinished(60000), c.name);
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
             qPrintable(QString(c.name) + ": " + QString::fromLocal8Bit(program.readAllStandardError())));
    QVERIFY2(program.readAllStandardOutput().startsWith("ZEMBA: Morning"), c.name);  // it played
  }
}

void RobustnessTest::byteOrderMarkInsideACatalogueName() {
  // Only the mark that opens the file is dropped; one inside a name is a character.
  QCOMPARE(jukebox::decodeCatalogueText("\xEF\xBB\xBF" "A\xEF\xBB\xBF" "B"), QStringLiteral("A\uFEFFB"));
  QCOMPARE(jukebox::catalogueItems(jukebox::decodeCatalogueText("One\n\xEF\xBB\xBFTwo")),
           (QStringList{"One", QStringLiteral("\uFEFFTwo")}));
}

QObject* newRobustnessTest() { return new RobustnessTest; }

#include "robustness_test.moc"
