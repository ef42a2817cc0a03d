// The jukebox against faults and abuse, over the real player control and
// engine on the silent or the capturing sound device: thousands of random
// clicks and ticks, damaged tracks, a disc that goes away in the middle of
// an album, settings that cannot be written. What plays is judged from
// the captured sound.
#include "disc_fixture.h"
#include "jukebox/jukebox.h"
#include "jukebox/settings_file.h"
#include "support/build_tree.h"
#include "support/encoded_material.h"
#include "support/file_permissions.h"
#include "support/program.h"
#include "support/qt_program.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>

using jukebox::Jukebox;

namespace {

const QString kControlLibrary = QString::fromStdString(fixtures::library_path("libpemraxctl.so"));

const std::array<int16_t, 8> kPlayerStates{
    jukebox::kCatalogueRead, jukebox::kScanning,      jukebox::kDiscReady, jukebox::kAlbumTrackPlaying,
    jukebox::kAlbumTrackDue, jukebox::kSinglesChosen, jukebox::kSingleDue, jukebox::kSinglePlaying};

// Tracks are half a second of one tone, 22.05 kHz mono.
constexpr int kTrackRate = 22050;

bool encode(const QString& path, int tone) {
  return fixtures::encode_synthesized(path.toStdString(), kTrackRate, 1,
                                      {"synth", "0.5", "sine", std::to_string(tone)},
                                      {"lame", "--quiet", "-b", "32"});
}

// A prepared disc of real MP3 files made in a temporary folder.
struct Disc {
  // The usual disc: two albums (one name quoted, with a comma), a name in
  // the catalogue with no tracks, and two singles.
  bool make() {
    const std::pair<const char*, int> tracks[] = {{"01_01 Morning.mp3", 440}, {"01_02 Noon.mp3", 494},
                                                  {"02_01 Riff.mp3", 523},    {"02_02 Bridge.mp3", 587},
                                                  {"02_03 Coda.mp3", 659},    {"Interlude.mp3", 698},
                                                  {"Encore.MP3", 784}};
    for (const auto& [name, tone] : tracks) {
      if (!encode(folder.filePath(name), tone)) return false;
    }
    return write("zemba.ini", "Day\r\n\"Rock, Pop\"\r\nEmpty\r\n");
  }
  bool write(const QString& name, const QByteArray& bytes) const {
    return writeFile(folder.filePath(name), bytes);
  }
  QString root() const { return folder.path() + u'/'; }

  QTemporaryDir folder;
};

// The tones heard in captured 16-bit mono PCM, one a stretch of sound
// between silences (every track begins with the encoder's delay, so two
// plays of one track are two stretches), named after the nearest of
// `names` (their tones in Hz) or "?" and the frequency.
QStringList tonesHeard(const QByteArray& pcm, const std::map<int, QString>& names) {
  const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
  const qsizetype count = pcm.size() / 2;
  constexpr qsizetype kWindow = kTrackRate / 100;
  constexpr double kSilence = 1000;   // RMS of a window with no tone
  constexpr qsizetype kShortest = 5;  // windows: shorter sounds are clicks
  QStringList heard;
  auto name = [&](qsizetype first, qsizetype end) {
    // The tone is measured inside the stretch, away from the transients at
    // a track's start and end.
    first += 2 * kWindow;
    end -= 2 * kWindow;
    int rises = 0;
    for (qsizetype i = first + 1; i < end; ++i) rises += samples[i - 1] < 0 && samples[i] >= 0;
    const double hertz = rises * double(kTrackRate) / double(end - first);
    for (const auto& [tone, label] : names) {
      if (std::abs(hertz - tone) < tone * 0.03) return label;
    }
    return QStringLiteral("?%1").arg(qRound(hertz));
  };
  qsizetype soundStart = -1;
  for (qsizetype window = 0; window * kWindow <= count; ++window) {
    const qsizetype first = window * kWindow;
    const qsizetype end = std::min(first + kWindow, count);
    double energy = 0;
    for (qsizetype i = first; i < end; ++i) energy += double(samples[i]) * samples[i];
    const bool sound = end > first && std::sqrt(energy / double(end - first)) >= kSilence;
    if (sound && soundStart < 0) soundStart = first;
    if (!sound && soundStart >= 0) {
      if (first - soundStart >= kShortest * kWindow) heard << name(soundStart, first);
      soundStart = -1;
    }
  }
  return heard;
}

// The jukebox over the real control, counting the tracks it starts.
struct Player {
  explicit Player(const Disc& disc) {
    QString error;
    control = jukebox::createPlayerControl(&window, error);
    if (!control) return;
    jukebox = std::make_unique<Jukebox>(*control, jukebox::DriveInfo(drivesWith({{u'e', disc.root()}})),
                                        QDir::tempPath());
    jukebox->trackStarted = [this](const QString&) { ++starts; };
    jukebox->notice = [this](const QString& line) { notices << line; };
  }
  ~Player() {
    if (jukebox) jukebox->stop();
  }

  // Follows the album as the window's polls do, until `count` tracks have
  // started and the last of them has played to its end.
  bool playUntilStarts(int count) {
    QElapsedTimer clock;
    clock.start();
    while (starts < count && clock.elapsed() < 20000) {
      jukebox->followTrackEnd();
      QThread::msleep(2);
    }
    return starts == count && waitWhilePlaying();
  }
  // Waits until the control no longer plays.
  bool waitWhilePlaying() {
    QElapsedTimer clock;
    clock.start();
    while (status() == 1) {
      if (clock.elapsed() > 20000) return false;
      QThread::msleep(2);
    }
    return true;
  }
  int status() {
    std::vector<pemrax::Variant> none;
    pemrax::Variant result;
    pemrax::CallError error;
    control->invoke(pemrax::dispid::Status, pemrax::CallKind::Method, none, result, error);
    return result.number;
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
  QStringList notices;
};

}  // namespace

class RobustnessTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void randomClicksAndTicks();
  void damagedTracksArePassedOver();
  void discRemovedInTheMiddleOfAnAlbum();
  void settingsThatCannotBeWritten();
  void programWithUnusableSettings();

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

  // What the engine plays from now on is appended to `path`.
  void captureTo(const QString& path);

  std::unique_ptr<Disc> disc_;
  std::unique_ptr<Player> player_;
  QTemporaryDir work_;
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
  qputenv("ZARNEL_AUDIO", "null");
}

void RobustnessTest::captureTo(const QString& path) {
  qputenv("ZARNEL_AUDIO", ("capture:" + path).toLocal8Bit());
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
    if (pick < 40)
      jukebox.tick();
    else if (pick < 50)
      jukebox.chooseAlbum(row(random));
    else if (pick < 60)
      jukebox.chooseTrack(row(random));
    else if (pick < 65)
      jukebox.showAlbumList();
    else if (pick < 70)
      jukebox.showTrackList();
    else if (pick < 72)
      jukebox.showDiscInfo();
    else if (pick < 80)
      jukebox.rescan();
    else if (pick < 86)
      jukebox.playRandomly();
    else if (pick < 92)
      jukebox.playInOrder();
    else
      jukebox.stop();
    const int16_t state = jukebox.state().playerState;
    QVERIFY2(std::find(kPlayerStates.begin(), kPlayerStates.end(), state) != kPlayerStates.end(),
             qPrintable(QStringLiteral("state %1 after event %2").arg(state).arg(event)));
    if (event % 500 == 0) {
      QVERIFY2(player.recovers(), qPrintable(QStringLiteral("no recovery after event %1").arg(event)));
    }
  }
}

void RobustnessTest::damagedTracksArePassedOver() {
  if (!toolsPresent()) QSKIP("needs libpemraxctl.so, sox and lame");
  disc_ = std::make_unique<Disc>();
  Disc& disc = *disc_;
  // Random bytes without a frame sync among them (no 0xFF byte), so that
  // the engine refuses them whatever its search finds acceptable.
  QByteArray noise(20000, '\0');
  std::mt19937 random(99);
  for (char& byte : noise) byte = static_cast<char>(random() % 255);
  // Album 1: random bytes, an empty file, a picture with a track's number,
  // and a gap in the numbering before its last track.
  QVERIFY(encode(disc.folder.filePath("01_01 Alpha.mp3"), 440));
  QVERIFY(disc.write("01_02 Noise.mp3", noise));
  QVERIFY(disc.write("01_03 Blank.mp3", ""));
  QVERIFY(disc.write("01_04 Cover.jpg", noise.left(3000)));
  QVERIFY(encode(disc.folder.filePath("01_06 Beta.mp3"), 660));
  QVERIFY(encode(disc.folder.filePath("02_01 Gamma.mp3"), 880));
  QVERIFY(disc.write("zemba.ini", "One\nTwo\n"));
  const QString capture = work_.filePath("damaged.pcm");
  captureTo(capture);
  player_ = std::make_unique<Player>(disc);
  Player& player = *player_;
  QVERIFY(player.jukebox);
  // The tick that finds the disc starts album 1 at once.
  player.jukebox->tick();
  // Chosen from the list, the album is listed from every file.
  player.jukebox->chooseAlbum(0);
  QVERIFY(player.playUntilStarts(4));
  // The track after the third may already follow it, queued without a gap;
  // Alpha, started by the tick and again by the choice, may sound twice.
  QStringList heard = tonesHeard(fileBytes(capture), {{440, "Alpha"}, {660, "Beta"}, {880, "Gamma"}});
  heard.erase(std::unique(heard.begin(), heard.end()), heard.end());
  QCOMPARE(heard.mid(0, 3), (QStringList{"Alpha", "Beta", "Gamma"}));
  QCOMPARE(
      player.notices,
      (QStringList{"skipped " + disc.root() + "01_02 Noise.mp3: holds no MPEG audio that can be played",
                   "skipped " + disc.root() + "01_03 Blank.mp3: holds no MPEG audio that can be played"}));
}

void RobustnessTest::discRemovedInTheMiddleOfAnAlbum() {
  if (!toolsPresent()) QSKIP("needs libpemraxctl.so, sox and lame");
  const QString capture = work_.filePath("removed.pcm");
  captureTo(capture);
  QVERIFY(startPlayer());
  Player& player = *player_;
  Jukebox& jukebox = *player.jukebox;
  const Disc& disc = *disc_;
  jukebox.tick();
  jukebox.tick();
  QCOMPARE(player.starts, 1);
  QCOMPARE(jukebox.state().playerState, jukebox::kAlbumTrackPlaying);
  QVERIFY(player.waitWhilePlaying());

  // Taken out: the folder is gone, while the disc has an album to go.
  const QString away = disc.folder.path() + QStringLiteral("-out");
  QVERIFY(QDir().rename(disc.folder.path(), away));
  jukebox.tick();
  QCOMPARE(jukebox.state().playerState, jukebox::kScanning);
  QCOMPARE(player.notices, QStringList{"the disc at " + disc.root() + " is gone; waiting for a disc"});
  QCOMPARE(player.status(), 0);  // the engine holds nothing of the disc
  const QByteArray heardBefore = fileBytes(capture);
  QStringList failures;
  jukebox.stepFailed = [&failures](const QString& reason) { failures << reason; };
  for (int tick = 0; tick < 5; ++tick) jukebox.tick();
  jukebox.chooseTrack(1);
  jukebox.chooseAlbum(1);
  jukebox.showDiscInfo();
  jukebox.playRandomly();
  jukebox.playInOrder();
  jukebox.tick();
  QVERIFY(player.waitWhilePlaying());
  // Nothing played again, and the loss was said once.
  QCOMPARE(player.starts, 1);
  QCOMPARE(fileBytes(capture).size(), heardBefore.size());
  QCOMPARE(player.notices.size(), 1);
  QCOMPARE(jukebox.state().playerState, jukebox::kScanning);
  // The album's second track was queued at the first one's start and
  // followed it without a gap (the two may sound as one stretch).
  QCOMPARE(tonesHeard(heardBefore, {{440, "Morning"}}).value(0), QStringLiteral("Morning"));

  // Put back: the scan finds it and plays from album 1 again.
  QVERIFY(QDir().rename(away, disc.folder.path()));
  jukebox.tick();
  jukebox.tick();
  QCOMPARE(player.starts, 2);
  QCOMPARE(jukebox.screen().panelAlbum, QStringLiteral("Day"));
  QVERIFY(player.waitWhilePlaying());
  QCOMPARE(tonesHeard(fileBytes(capture).mid(heardBefore.size()), {{440, "Morning"}}).value(0),
           QStringLiteral("Morning"));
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
  QCOMPARE(SettingsFiles::read(file + QStringLiteral("/inside.ini"), "Window", "X", "0", 10),
           QStringLiteral("0"));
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
    const fixtures::Ending program = fixtures::run(
        {.argv = fixtures::commandLine(QString::fromStdString(fixtures::program_path("zembaV1")),
                                       {"--disc", disc.folder.path(), "--quit-after", "5"}),
         .environment = {"XDG_RUNTIME_DIR=" + home.path().toStdString(),
                         "XDG_CONFIG_HOME=" + c.configHome.toStdString(), "QT_QPA_PLATFORM=offscreen"}});
    QVERIFY2(program.ended, c.name);
    QVERIFY2(program.exit_code == 0, qPrintable(QString(c.name) + ": " + fixtures::localText(program.error)));
    QVERIFY2(QString::fromStdString(program.output).startsWith("ZEMBA: Morning"), c.name);  // it played
  }
}

QObject* newRobustnessTest() { return new RobustnessTest; }

#include "robustness_test.moc"
