// The jukebox as the desktop meets it: as a media player on a private
// session bus (the program itself on a disc of tagged MP3 files, judged by
// the bus's replies and signals), its notifications as a notification
// server of the test's own receives them, and its window as the keyboard
// and assistive technology reach it.
#include "disc_fixture.h"
#include "fake_control.h"
#include "jukebox/main_window.h"
#include "jukebox/media_player_service.h"
#include "jukebox/settings_file.h"
#include "jukebox/track_notifier.h"
#include "jukebox/tray_icon.h"
#include "jukebox/window_controls.h"
#include "support/build_tree.h"
#include "support/program.h"
#include "support/qt_program.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <QElapsedTimer>
#include <QFileInfo>

#include <memory>
#include <optional>

#include <unistd.h>

using jukebox::JukeboxWindow;

namespace {

const QString kProgram = QString::fromStdString(fixtures::program_path("zembaV1"));
const QString kControlLibrary = QString::fromStdString(fixtures::library_path("libpemraxctl.so"));
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kBusTimeoutMilliseconds = 15000;

// The tests that use the bus run only on a private one (dbus-run-session),
// never on the bus of the desktop the tests were started from.
bool onPrivateBus() { return qEnvironmentVariableIsSet("ZEMBA_TEST_PRIVATE_BUS"); }

// The test's side of the bus: a connection of its own, so that it also
// reaches a player published by this process.
QDBusConnection client() {
  static const QDBusConnection connection =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop-test-client"));
  return connection;
}

QDBusMessage call(const QString& service, const QString& interface, const QString& method,
                  const QVariantList& arguments = {}) {
  QDBusMessage message =
      QDBusMessage::createMethodCall(service, jukebox::kMprisObjectPath, interface, method);
  message.setArguments(arguments);
  // The event loop runs while waiting: the player may live in this process.
  // The wait is bounded here, not by the blocking call's own timeout, which
  // once in a few dozen runs never came when the reply had been quick.
  const QDBusPendingCall pending = client().asyncCall(message, kBusTimeoutMilliseconds);
  const QDeadlineTimer deadline(kBusTimeoutMilliseconds);
  while (!pending.isFinished() && !deadline.hasExpired()) QTest::qWait(1);
  if (!pending.isFinished())
    return message.createErrorReply(QDBusError::NoReply, QStringLiteral("no reply within the test's bound"));
  return pending.reply();
}

QVariant busGet(const QString& service, const QString& name) {
  const QDBusMessage reply = call(service, kProperties, QStringLiteral("Get"), {kPlayer, name});
  if (reply.type() != QDBusMessage::ReplyMessage) return {};
  return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QDBusMessage busSet(const QString& service, const QString& name, const QVariant& value) {
  return call(service, kProperties, QStringLiteral("Set"),
              {kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
}

QVariantMap metadata(const QString& service) {
  return qdbus_cast<QVariantMap>(busGet(service, QStringLiteral("Metadata")));
}

QString trackId(const QVariantMap& metadata) {
  return metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
}

QString fileOf(const QVariantMap& metadata) {
  return QUrl(metadata.value(QStringLiteral("xesam:url")).toString()).toLocalFile();
}

// What the player said on the bus: its property changes and its jumps.
class PlayerSignals : public QObject {
  Q_OBJECT
 public:
  explicit PlayerSignals(const QString& service) {
    client().connect(service, jukebox::kMprisObjectPath, kProperties, QStringLiteral("PropertiesChanged"),
                     this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    client().connect(service, jukebox::kMprisObjectPath, kPlayer, QStringLiteral("Seeked"), this,
                     SLOT(seekedTo(qlonglong)));
  }
  // The last value announced for `name`, if any was.
  std::optional<QVariant> changed(const QString& name) const {
    for (auto change = changes.crbegin(); change != changes.crend(); ++change) {
      if (change->contains(name)) return change->value(name);
    }
    return std::nullopt;
  }

  QList<QVariantMap> changes;
  QList<qlonglong> seeks;

 public slots:
  void propertiesChanged(const QString& interface, const QVariantMap& properties, const QStringList&) {
    if (interface == kPlayer) changes << properties;
  }
  void seekedTo(qlonglong position) { seeks << position; }
};

// A notification server of the test's own: it records what it is asked
// to show and answers with ids of its own.
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Shown {
    QString appName;
    uint replacesId;
    QString summary;
    QString body;
    QVariantMap hints;
    uint id;
    QStringList actions;
  };
  bool publish() {
    return client().registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                   QDBusConnection::ExportAllSlots) &&
           client().registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  ~NotificationServer() override {
    client().unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    client().unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
  }

  QList<Shown> shown;

 public slots:
  uint Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
    const uint id = replacesId != 0 ? replacesId : nextId_++;
    shown << Shown{appName, replacesId, summary, body, hints, id, actions};
    return id;
  }
  // It reads markup in the body, as most do.
  QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }

 private:
  uint nextId_ = 41;
};

// The first track's title as its ID3v2 tag has it; its ID3v1 tag holds
// what 30 Latin-1 characters made of it.
const QString kAlphaTitle = QStringLiteral("Jóga 1 — ünïcode");

// A disc of real MP3 files, eight seconds each so that none ends during a
// test: album 1 with a tagged track and an untagged one and its own
// picture, album 2 with one tagged only with an artist, a single, and a
// picture for the whole disc.
struct TaggedDisc {
  bool make() {
    return makeTrack(
               folder.filePath("01_01 Alpha.mp3"), "440", 8,
               {"--id3v1-only", "--tt", "Jsga 1  |nocode", "--ta", "The Testers", "--tl", "Tagged Album"}) &&
           writeTag(folder.filePath("01_01 Alpha.mp3"),
                    {TagKind::Id3v23Utf16, kAlphaTitle, "", "", "", "", ""}) &&
           makeTrack(folder.filePath("01_02 Beta.mp3"), "550", 8) &&
           makeTrack(folder.filePath("02_01 Gamma.mp3"), "660", 8, {"--id3v1-only", "--ta", "Solo Artist"}) &&
           makeTrack(folder.filePath("Single.mp3"), "770", 8) &&
           writeFile(folder.filePath("01_cover.jpg"), "JPEG") &&
           writeFile(folder.filePath("Folder.PNG"), "PNG") &&
           writeFile(folder.filePath("zemba.ini"), "First & Best\r\nSecond Album\r\n");
  }
  QString root() const { return folder.path() + u'/'; }
  QTemporaryDir folder;
};

// The program on the private bus, offscreen and silent at the pace of
// real time, with settings and runtime folders of its own.
class RunningJukebox {
 public:
  RunningJukebox(const TaggedDisc& disc, const QString& home)
      : process_(
            {.argv = fixtures::commandLine(kProgram, {"--disc", disc.folder.path(), "--quit-after", "60"}),
             .environment = {"XDG_CONFIG_HOME=" + home.toStdString() + "/config",
                             "XDG_RUNTIME_DIR=" + home.toStdString(), "QT_QPA_PLATFORM=offscreen",
                             "ZARNEL_AUDIO=null", "ZARNEL_AUDIO_SPEED=1", "ZARNEL_MESSAGES=stderr"}}) {}
  // Waits until the player is on the bus and plays its first track.
  bool playing() {
    (void)QTest::qWaitFor(
        [this] { return busGet(jukebox::kMprisBusName, "PlaybackStatus").toString() == "Playing"; },
        kBusTimeoutMilliseconds);
    return busGet(jukebox::kMprisBusName, "PlaybackStatus").toString() == "Playing";
  }
  // Quits through the bus; what the program said on standard error.
  QString quit() {
    call(jukebox::kMprisBusName, "org.mpris.MediaPlayer2", "Quit");
    process_.wait(std::chrono::milliseconds(kBusTimeoutMilliseconds));
    return fixtures::localText(process_.error());
  }

 private:
  fixtures::Program process_;
};

struct WindowRig {
  explicit WindowRig(const DiscFolder& disc)
      : window(
            [this](QWidget*) {
              auto made = std::make_unique<FakeControl>();
              control = made.get();
              return made;
            },
            jukebox::DriveInfo(drivesWith({{u'e', disc.root()}})), QDir::tempPath()) {
    // A desktop with a notification area.
    window.trayIcon().assumeTray(true);
  }
  // Ticks until the disc is found and album 1 has started.
  void startDisc() {
    for (int tick = 0; tick < 2; ++tick) window.act([](jukebox::Jukebox& jukebox) { jukebox.tick(); });
  }
  template <typename Widget = QWidget>
  Widget* child(const char* name) {
    return window.findChild<Widget*>(QString::fromLatin1(name));
  }

  FakeControl* control = nullptr;
  JukeboxWindow window;
};

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void metadataFromTagsAndCatalogue();
  void shuffleSwitchesRandomPlay();
  void seekedAtEveryJump();
  void playAfterTheDiscInformation();
  void volumeRememberedBetweenRuns();
  void unusableVolumeSettingIgnored();
  void notificationsReplaceEachOther();
  void notifiedWhileMinimised();
  void stickWithoutCatalogueOfferedAndPlayed();
  void accessibleNamesAndRoles();
  void keyboard();

 private:
  bool programReady();
  std::unique_ptr<QTemporaryDir> home_;
  TaggedDisc disc_;
  bool discMade_ = false;
};

void DesktopTest::init() {
  home_ = std::make_unique<QTemporaryDir>();
  qputenv("XDG_CONFIG_HOME", (home_->path() + "/config").toLocal8Bit());
}

bool DesktopTest::programReady() {
  if (!onPrivateBus() || !QFile::exists(kControlLibrary) || QStandardPaths::findExecutable("sox").isEmpty() ||
      QStandardPaths::findExecutable("lame").isEmpty()) {
    return false;
  }
  if (!discMade_) discMade_ = disc_.make();
  return discMade_;
}

#define REQUIRE_PROGRAM() \
  if (!programReady()) QSKIP("needs a private session bus (dbus-run-session), the control, sox and lame")

void DesktopTest::metadataFromTagsAndCatalogue() {
  REQUIRE_PROGRAM();
  RunningJukebox program(disc_, home_->path());
  QVERIFY(program.playing());
  const QString player = jukebox::kMprisBusName;
  PlayerSignals heard(player);

  // The title from the ID3v2 tag, accents and all; artist and album from
  // the ID3v1 tag beside it; the album's own picture.
  QVariantMap track = metadata(player);
  QCOMPARE(track.value("xesam:title").toString(), kAlphaTitle);
  QCOMPARE(track.value("xesam:artist").toStringList(), QStringList{"The Testers"});
  QCOMPARE(track.value("xesam:album").toString(), "Tagged Album");
  QCOMPARE(track.value("xesam:trackNumber").toInt(), 1);
  QVERIFY(track.value("xesam:url").toString().startsWith("file:///"));
  QCOMPARE(fileOf(track), disc_.root() + "01_01 Alpha.mp3");
  QCOMPARE(QUrl(track.value("mpris:artUrl").toString()).toLocalFile(), disc_.root() + "01_cover.jpg");
  const qlonglong length = track.value("mpris:length").toLongLong();
  QVERIFY2(length > 7'900'000 && length < 8'200'000, qPrintable(QString::number(length)));

  // The jukebox goes round the disc, and says so; another value is let
  // pass, and the client that set it is told the value again.
  QCOMPARE(busGet(player, "LoopStatus").toString(), "Playlist");
  QCOMPARE(busSet(player, "LoopStatus", "Playlist").type(), QDBusMessage::ReplyMessage);
  for (const char* refused : {"None", "Track"}) {
    heard.changes.clear();
    QCOMPARE(busSet(player, "LoopStatus", QString::fromLatin1(refused)).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(busGet(player, "LoopStatus").toString(), "Playlist");
    QTRY_VERIFY(heard.changed("LoopStatus"));
    QCOMPARE(heard.changed("LoopStatus")->toString(), "Playlist");
  }

  // Untagged: the title from the name, the album from the catalogue; the
  // change is announced.
  QCOMPARE(call(player, kPlayer, "Next").type(), QDBusMessage::ReplyMessage);
  QTRY_COMPARE_WITH_TIMEOUT(metadata(player).value("xesam:title").toString(), "Beta",
                            kBusTimeoutMilliseconds);
  track = metadata(player);
  QCOMPARE(track.value("xesam:album").toString(), "First & Best");
  QVERIFY(!track.contains("xesam:artist"));
  QCOMPARE(QUrl(track.value("mpris:artUrl").toString()).toLocalFile(), disc_.root() + "01_cover.jpg");
  QTRY_VERIFY(heard.changed("Metadata"));
  QCOMPARE(trackId(qdbus_cast<QVariantMap>(*heard.changed("Metadata"))), trackId(track));

  // A tag with an artist only: the rest from the name and the catalogue;
  // the whole disc's picture, whatever its letter case.
  QCOMPARE(call(player, kPlayer, "Next").type(), QDBusMessage::ReplyMessage);
  QTRY_COMPARE_WITH_TIMEOUT(metadata(player).value("xesam:title").toString(), "Gamma",
                            kBusTimeoutMilliseconds);
  track = metadata(player);
  QCOMPARE(track.value("xesam:album").toString(), "Second Album");
  QCOMPARE(track.value("xesam:artist").toStringList(), QStringList{"Solo Artist"});
  QCOMPARE(QUrl(track.value("mpris:artUrl").toString()).toLocalFile(), disc_.root() + "Folder.PNG");
  QCOMPARE(program.quit(), QString());
}

void DesktopTest::shuffleSwitchesRandomPlay() {
  REQUIRE_PROGRAM();
  // The random sequence, as the jukebox draws it on this disc.
  QStringList randomPicks;
  {
    FakeControl control;
    jukebox::Jukebox expected(control, jukebox::DriveInfo(drivesWith({{u'e', disc_.root()}})),
                              QDir::tempPath());
    expected.tick();
    expected.tick();
    expected.playRandomly();
    expected.nextTrack();
    randomPicks = control.loadPaths.mid(1);
  }
  QCOMPARE(randomPicks.size(), 2);

  RunningJukebox program(disc_, home_->path());
  QVERIFY(program.playing());
  const QString player = jukebox::kMprisBusName;
  PlayerSignals heard(player);
  QCOMPARE(busGet(player, "Shuffle").toBool(), false);

  // On: random play, which starts a random track at once.
  QCOMPARE(busSet(player, "Shuffle", true).type(), QDBusMessage::ReplyMessage);
  QCOMPARE(busGet(player, "Shuffle").toBool(), true);
  QTRY_COMPARE_WITH_TIMEOUT(fileOf(metadata(player)), randomPicks[0], kBusTimeoutMilliseconds);
  QTRY_VERIFY(heard.changed("Shuffle"));
  QCOMPARE(heard.changed("Shuffle")->toBool(), true);
  QCOMPARE(call(player, kPlayer, "Next").type(), QDBusMessage::ReplyMessage);
  QTRY_COMPARE_WITH_TIMEOUT(fileOf(metadata(player)), randomPicks[1], kBusTimeoutMilliseconds);
  // The file's own texts, not the name lines' "Random Play" and file name.
  const QVariantMap track = metadata(player);
  const QString name = QFileInfo(randomPicks[1]).fileName();
  const QMap<QString, QStringList> expected{{"01_01 Alpha.mp3", {kAlphaTitle, "Tagged Album"}},
                                            {"01_02 Beta.mp3", {"Beta", "First & Best"}},
                                            {"02_01 Gamma.mp3", {"Gamma", "Second Album"}},
                                            {"Single.mp3", {"Single", "Misc Singles"}}};
  QCOMPARE(QStringList({track.value("xesam:title").toString(), track.value("xesam:album").toString()}),
           expected.value(name));

  // Off: in order again; the playing track goes on.
  QCOMPARE(busSet(player, "Shuffle", false).type(), QDBusMessage::ReplyMessage);
  QCOMPARE(busGet(player, "Shuffle").toBool(), false);
  QTRY_COMPARE(heard.changed("Shuffle")->toBool(), false);
  QCOMPARE(trackId(metadata(player)), trackId(track));
  QCOMPARE(program.quit(), QString());
}

void DesktopTest::seekedAtEveryJump() {
  REQUIRE_PROGRAM();
  RunningJukebox program(disc_, home_->path());
  QVERIFY(program.playing());
  const QString player = jukebox::kMprisBusName;
  PlayerSignals heard(player);
  const QString first = trackId(metadata(player));

  // Each tells where the track stands at once after the jump.
  const auto near = [&heard](int seek, qlonglong from, qlonglong to) {
    return heard.seeks.size() > seek && heard.seeks[seek] >= from && heard.seeks[seek] < to;
  };
  QCOMPARE(call(player, kPlayer, "SetPosition",
                {QVariant::fromValue(QDBusObjectPath(first)), qlonglong{5'000'000}})
               .type(),
           QDBusMessage::ReplyMessage);
  QTRY_COMPARE_WITH_TIMEOUT(heard.seeks.size(), 1, kBusTimeoutMilliseconds);
  QVERIFY2(near(0, 5'000'000, 5'200'000), qPrintable(QString::number(heard.seeks[0])));
  // Past a track's first seconds, Previous goes back to its start (the
  // engine's position is waited for: it comes after the seek's reply).
  QTRY_VERIFY_WITH_TIMEOUT(busGet(player, "Position").toLongLong() >= 5'000'000, kBusTimeoutMilliseconds);
  QCOMPARE(call(player, kPlayer, "Previous").type(), QDBusMessage::ReplyMessage);
  QTRY_COMPARE_WITH_TIMEOUT(heard.seeks.size(), 2, kBusTimeoutMilliseconds);
  QVERIFY2(near(1, 0, 200'000), qPrintable(QString::number(heard.seeks[1])));
  QCOMPARE(trackId(metadata(player)), first);
  QTRY_VERIFY_WITH_TIMEOUT(busGet(player, "Position").toLongLong() < 2'000'000, kBusTimeoutMilliseconds);
  // A seek by an offset, from where the track stands.
  QCOMPARE(call(player, kPlayer, "Seek", {qlonglong{2'000'000}}).type(), QDBusMessage::ReplyMessage);
  QTRY_COMPARE_WITH_TIMEOUT(heard.seeks.size(), 3, kBusTimeoutMilliseconds);
  QVERIFY2(near(2, 2'000'000, 4'000'000), qPrintable(QString::number(heard.seeks[2])));
  QCOMPARE(heard.seeks.size(), 3);
  QCOMPARE(program.quit(), QString());
}

void DesktopTest::volumeRememberedBetweenRuns() {
  REQUIRE_PROGRAM();
  const QString settings = home_->path() + "/config/ZEMBA Player v1.ini";
  const QString player = jukebox::kMprisBusName;
  {
    RunningJukebox program(disc_, home_->path());
    QVERIFY(program.playing());
    PlayerSignals heard(player);
    QCOMPARE(busSet(player, "Volume", 0.5).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(heard.changed("Volume"));
    QVERIFY(qAbs(heard.changed("Volume")->toDouble() - 0.5) < 0.01);
    QCOMPARE(program.quit(), QString());
  }
  QCOMPARE(jukebox::SettingsFiles::read(settings, "Player", "Volume", "absent", 255), " .5");
  // The window's place is its own: setting the volume writes none.
  QCOMPARE(jukebox::SettingsFiles::read(settings, "Window", "X", "absent", 255), "absent");
  {
    RunningJukebox program(disc_, home_->path());
    QVERIFY(program.playing());
    QVERIFY(qAbs(busGet(player, "Volume").toDouble() - 0.5) < 0.01);
    QCOMPARE(program.quit(), QString());
  }
}

void DesktopTest::unusableVolumeSettingIgnored() {
  const DiscFolder disc({"01_01 Alpha.mp3"}, "One\n");
  // The control's volume (0 to 255) the player starts with.
  const std::pair<const char*, int> cases[] = {
      {" .5", 128}, {"1", 255}, {"loud", 100}, {"-1", 100}, {"7", 100}};
  for (const auto& [saved, volume] : cases) {
    QVERIFY(jukebox::SettingsFiles::write(JukeboxWindow::settingsFile(), "Player", "Volume", saved));
    WindowRig rig(disc);
    new jukebox::MediaPlayerService(rig.window);
    QVERIFY2(rig.control->leftVolume == volume && rig.control->rightVolume == volume, saved);
  }
}

void DesktopTest::notificationsReplaceEachOther() {
  REQUIRE_PROGRAM();
  NotificationServer server;
  QVERIFY(server.publish());
  RunningJukebox program(disc_, home_->path());
  QVERIFY(program.playing());
  const QString player = jukebox::kMprisBusName;

  // The window is hidden: the start of the first track is told.
  QTRY_COMPARE_WITH_TIMEOUT(server.shown.size(), 1, kBusTimeoutMilliseconds);
  NotificationServer::Shown first = server.shown[0];
  QCOMPARE(first.appName, "ZEMBA Player");
  QCOMPARE(first.replacesId, 0u);
  QCOMPARE(first.summary, kAlphaTitle);
  QVERIFY2(first.body.contains("Tagged Album") && first.body.contains("The Testers"), qPrintable(first.body));
  QCOMPARE(QUrl(first.hints.value("image-path").toString()).toLocalFile(), disc_.root() + "01_cover.jpg");
  QCOMPARE(first.hints.value("desktop-entry").toString(), "zembaV1");

  // The next start replaces it: an untagged track, the catalogue's album.
  call(player, kPlayer, "Next");
  QTRY_COMPARE_WITH_TIMEOUT(server.shown.size(), 2, kBusTimeoutMilliseconds);
  QCOMPARE(server.shown[1].replacesId, first.id);
  QCOMPARE(server.shown[1].summary, "Beta");
  QCOMPARE(server.shown[1].body, "First &amp; Best");

  // Starts in quick succession replace it too, down to the last one (the
  // disc round to its first track).
  for (int skip = 0; skip < 2; ++skip)
    client().asyncCall(QDBusMessage::createMethodCall(player, jukebox::kMprisObjectPath, kPlayer, "Next"));
  QTRY_VERIFY_WITH_TIMEOUT(server.shown.last().summary == kAlphaTitle, kBusTimeoutMilliseconds);
  QTest::qWait(500);
  QVERIFY(server.shown.size() <= 4);
  for (const NotificationServer::Shown& notification : server.shown.mid(1))
    QCOMPARE(notification.replacesId, first.id);
  QCOMPARE(server.shown.last().summary, kAlphaTitle);
  QCOMPARE(program.quit(), QString());
}

// Without a tray the window is minimised, not hidden: the starts are told
// all the same, and not while the window shows them.
void DesktopTest::notifiedWhileMinimised() {
  if (!onPrivateBus()) QSKIP("needs a private session bus (dbus-run-session)");
  NotificationServer server;
  QVERIFY(server.publish());
  const DiscFolder disc({"01_01 Alpha.mp3", "01_02 Beta.mp3", "01_03 Gamma.mp3"}, "One\n");
  WindowRig rig(disc);
  rig.window.trayIcon().assumeTray(false);
  new jukebox::TrackNotifier(rig.window);
  rig.window.show();
  rig.startDisc();
  rig.window.putAway();
  QVERIFY(rig.window.isMinimized());
  rig.window.act([](jukebox::Jukebox& jukebox) { jukebox.nextTrack(); });
  QTRY_COMPARE_WITH_TIMEOUT(server.shown.size(), 1, kBusTimeoutMilliseconds);
  QCOMPARE(server.shown[0].summary, "Beta");
  rig.window.bringForward();
  rig.window.act([](jukebox::Jukebox& jukebox) { jukebox.nextTrack(); });
  QTest::qWait(300);
  QCOMPARE(server.shown.size(), 1);
}

void DesktopTest::playAfterTheDiscInformation() {
  if (!onPrivateBus()) QSKIP("needs a private session bus (dbus-run-session)");
  const DiscFolder disc({"01_01 Alpha.mp3", "01_02 Beta.mp3"}, "One\n");
  WindowRig rig(disc);
  auto* service = new jukebox::MediaPlayerService(rig.window);
  QVERIFY(service->publish());
  const auto unpublish =
      qScopeGuard([] { QDBusConnection::sessionBus().unregisterService(jukebox::kMprisBusName); });
  rig.startDisc();
  call(service->busName(), kPlayer, "Next");
  QCOMPARE(rig.control->loadedNames().last(), "01_02 Beta.mp3");

  // The information view loads every file: the control holds none after.
  rig.child<jukebox::ClickableLabel>("Picture1")->click();
  QCOMPARE(rig.control->status, pemrax::status::NoFile);
  QCOMPARE(busGet(service->busName(), "CanPlay").toBool(), true);
  QCOMPARE(call(service->busName(), kPlayer, "Play").type(), QDBusMessage::ReplyMessage);
  QCOMPARE(rig.control->loadedNames().last(), "01_02 Beta.mp3");
  QCOMPARE(rig.control->status, pemrax::status::Playing);
  QCOMPARE(busGet(service->busName(), "PlaybackStatus").toString(), "Playing");
  QCOMPARE(metadata(service->busName()).value("xesam:title").toString(), "Beta");
}

// Runs a shell script in the mount namespace of process `pid`.
bool inMountsOf(qint64 pid, const QString& script) {
  return fixtures::run({.argv = fixtures::commandLine(
                            "nsenter", {"-t", QString::number(pid), "-m", "--", "sh", "-ec", script})})
      .succeeded();
}

// Tone of the left channel of 16-bit stereo PCM, by its zero crossings.
double toneOf(const QByteArray& pcm, int rate) {
  int crossings = 0;
  int before = 0;
  const qsizetype frames = pcm.size() / 4;
  for (qsizetype i = 0; i < frames; ++i) {
    const int sample =
        static_cast<int16_t>(static_cast<uint8_t>(pcm[i * 4]) | (static_cast<uint8_t>(pcm[i * 4 + 1]) << 8));
    if ((sample >= 0) != (before >= 0)) ++crossings;
    before = sample;
  }
  return frames == 0 ? 0.0 : crossings / 2.0 * rate / static_cast<double>(frames);
}

// A stick of three album folders, tagged (ID3v2 only, accents in the
// titles), covers beside them and no catalogue, mounted under
// /run/media/USER/ after the start in the program's own mount namespace:
// it is offered by a notification whose Play action plays album 1 from
// track 1 in the tags' order (not the names'), with the title on the bus
// and the track's tone recorded. Then a stick of 20,000 small files is read
// while the player keeps answering on the bus (the slowest answer printed).
void DesktopTest::stickWithoutCatalogueOfferedAndPlayed() {
  REQUIRE_PROGRAM();
  if (geteuid() != 0 || !fixtures::run_program({"unshare", "-m", "true"}))
    QSKIP("needs root and unshare to mount in a private mount namespace");
  NotificationServer server;
  QVERIFY(server.publish());
  QTemporaryDir music;
  // In each folder the file named first is the second track by its tag.
  struct Made {
    const char* path;
    const char* tone;
    const char* title;
    const char* number;
    const char* album;
  };
  const Made tracks[] = {{"1 First/a.mp3", "440", "Deux été", "2", "Première"},
                         {"1 First/b.mp3", "880", "Un été", "1", "Première"},
                         {"2 Second/a.mp3", "330", "Trois", "1", "Seconde"},
                         {"2 Second/b.mp3", "330", "Quatre", "2", "Seconde"},
                         {"3 Third/a.mp3", "330", "Cinq", "1", "Troisième"},
                         {"3 Third/b.mp3", "330", "Six", "2", "Troisième"}};
  for (const Made& track : tracks) {
    QVERIFY(QDir().mkpath(QFileInfo(music.filePath(track.path)).path()));
    QVERIFY(makeTrack(music.filePath(track.path), track.tone, 3,
                      {"--id3v2-only", "--tt", track.title, "--tn", track.number, "--tl", track.album}));
    QVERIFY(writeFile(QFileInfo(music.filePath(track.path)).path() + "/cover.jpg", "\xFF\xD8\xFF JPEG"));
  }
  const QString name = "ZEMBA-" + QFileInfo(home_->path()).fileName();
  const QString mountPoint = "/run/media/root/" + name;
  const QString heard = home_->filePath("heard.pcm");
  fixtures::Program jukebox(
      {.argv = fixtures::commandLine("unshare",
                                     {"-m", "--propagation", "private", kProgram, "--quit-after", "60"}),
       .environment = {"XDG_CONFIG_HOME=" + home_->path().toStdString() + "/config",
                       "XDG_RUNTIME_DIR=" + home_->path().toStdString(), "QT_QPA_PLATFORM=offscreen",
                       "ZARNEL_AUDIO=capture:" + heard.toStdString(), "ZARNEL_AUDIO_SPEED=1",
                       "ZARNEL_MESSAGES=stderr"}});
  QVERIFY(jukebox.started());
  const auto cleanUp = qScopeGuard([&] {
    jukebox.kill();
    QDir().rmdir(mountPoint);
  });
  QTRY_VERIFY_WITH_TIMEOUT(busGet(jukebox::kMprisBusName, "PlaybackStatus").isValid(),
                           kBusTimeoutMilliseconds);
  const QString staging = home_->filePath("staging");
  QVERIFY(inMountsOf(jukebox.pid(), QStringLiteral("mkdir -p '%1' '%2'; mount -t tmpfs zemba-stick '%1'; "
                                                   "cp -r '%3'/. '%1'/; mount --move '%1' '%2'")
                                        .arg(staging, mountPoint, music.path())));
  const auto offerOf = [&server](const QString& medium) -> std::optional<uint> {
    for (const NotificationServer::Shown& shown : server.shown)
      if (shown.summary == medium && shown.actions.contains("play")) return shown.id;
    return std::nullopt;
  };
  QTRY_VERIFY_WITH_TIMEOUT(offerOf(name).has_value(), 10000);
  QVERIFY(QFileInfo(heard).size() == 0 || !QFileInfo::exists(heard));
  QVERIFY(client().send(QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                   "org.freedesktop.Notifications", "ActionInvoked")
                        << *offerOf(name) << QStringLiteral("play")));
  QTRY_COMPARE_WITH_TIMEOUT(busGet(jukebox::kMprisBusName, "PlaybackStatus").toString(), QString("Playing"),
                            kBusTimeoutMilliseconds);
  const QVariantMap playing = metadata(jukebox::kMprisBusName);
  QCOMPARE(playing.value("xesam:title").toString(), QString("Un été"));
  QCOMPARE(playing.value("xesam:album").toString(), QString("Première"));
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(heard).size() > 44100 * 4, 5000);
  QFile recorded(heard);
  QVERIFY(recorded.open(QIODevice::ReadOnly));
  // The first second heard is track 1 by its tag: 880 Hz, not the 440 Hz
  // of the file whose name comes first.
  const double tone = toneOf(recorded.read(44100 * 4), 44100);
  QVERIFY2(tone > 800 && tone < 960, qPrintable(QString::number(tone)));

  // 20,000 small files, mounted once the first stick has gone: the player
  // answers while they are read.
  QVERIFY(inMountsOf(jukebox.pid(), QStringLiteral("umount '%1'").arg(mountPoint)));
  QTRY_VERIFY_WITH_TIMEOUT(busGet(jukebox::kMprisBusName, "PlaybackStatus").toString() != "Playing", 5000);
  const QString bigName = name + "-big";
  const QString bigMount = "/run/media/root/" + bigName;
  const auto removeBig = qScopeGuard([&] { QDir().rmdir(bigMount); });
  QVERIFY(inMountsOf(
      jukebox.pid(),
      QStringLiteral("mkdir -p '%1' '%2'; mount -t tmpfs zemba-big '%1'; cd '%1'; "
                     "for d in $(seq 100); do mkdir $d; (cd $d; seq -f '%g.mp3' 200 | xargs touch); "
                     "done; mount --move '%1' '%2'")
          .arg(staging + "-big", bigMount)));
  int answers = 0;
  qint64 slowest = 0;
  QElapsedTimer waited;
  waited.start();
  while (!offerOf(bigName) && waited.elapsed() < 60000) {
    QElapsedTimer answer;
    answer.start();
    QVERIFY(busGet(jukebox::kMprisBusName, "PlaybackStatus").isValid());
    slowest = std::max(slowest, answer.elapsed());
    ++answers;
    QTest::qWait(20);
  }
  QVERIFY(offerOf(bigName).has_value());
  // The figure is printed, not held to its 100 ms goal here: on a loaded
  // machine a bus round trip alone can take that long. A window that the
  // reading blocked would not answer for seconds.
  qInfo("slowest of %d MPRIS answers while 20,000 files were read: %lld ms", answers, slowest);
  QVERIFY2(slowest < 1000, qPrintable(QStringLiteral("%1 ms of %2 answers").arg(slowest).arg(answers)));
}

void DesktopTest::accessibleNamesAndRoles() {
  const DiscFolder disc({"01_01 Alpha.mp3", "01_02 Beta.mp3"}, "One\n");
  WindowRig rig(disc);
  rig.startDisc();
  rig.window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&rig.window));

  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&rig.window);
  QVERIFY(window);
  QCOMPARE(window->text(QAccessible::Name), "ZEMBA Player");
  QCOMPARE(window->role(), QAccessible::Window);
  QVERIFY(!window->text(QAccessible::Description).isEmpty());
  // Every control in sight has a name; those that act are buttons that
  // a press action works.
  QStringList buttons{"panelCD",   "panelDrive", "panelAlbumList", "panelTrackList",
                      "playorder", "Picture1",   "Stop",           "mini"};
  QStringList buttonsFound;
  int shown = 0;
  for (int k = 0; k < window->childCount(); ++k) {
    QAccessibleInterface* control = window->child(k);
    if (control->state().invisible) continue;
    ++shown;
    const QString name = control->object()->objectName();
    QVERIFY2(!control->text(QAccessible::Name).isEmpty(), qPrintable(name + " has no accessible name"));
    if (buttons.contains(name)) {
      QCOMPARE(control->role(), QAccessible::Button);
      QVERIFY(control->state().focusable);
      QVERIFY(control->actionInterface());
      QVERIFY(control->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
      buttonsFound << name;
    }
  }
  buttonsFound.sort();
  buttons.sort();
  QCOMPARE(buttonsFound, buttons);
  QVERIFY2(shown >= 14, qPrintable(QString::number(shown)));
  auto* panelAlbum = QAccessible::queryAccessibleInterface(rig.child("panelAlbum"));
  QCOMPARE(panelAlbum->text(QAccessible::Name), "Album: One");
  QCOMPARE(QAccessible::queryAccessibleInterface(rig.child("panelTrack"))->text(QAccessible::Name),
           "Track: Alpha");

  // The press action is a click: the track list comes, and its entries
  // are read, the playing one marked.
  QAccessible::queryAccessibleInterface(rig.child("panelTrackList"))
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  QVERIFY(rig.child("trackList")->isVisible());
  QAccessibleInterface* tracks = QAccessible::queryAccessibleInterface(rig.child("trackList"));
  QCOMPARE(tracks->role(), QAccessible::List);
  QCOMPARE(tracks->text(QAccessible::Name), "Tracks");
  QStringList entries;
  for (int k = 0; k < tracks->childCount(); ++k) {
    if (tracks->child(k)->role() == QAccessible::ListItem)
      entries << tracks->child(k)->text(QAccessible::Name);
  }
  QCOMPARE(entries, QStringList({"Alpha (playing)", "Beta"}));
  auto* list = rig.child<jukebox::ListBox>("trackList");
  QVERIFY(list->item(0)->font().bold());
  QVERIFY(!list->item(1)->font().bold());
  rig.window.act(&jukebox::Jukebox::nextTrack);
  QCOMPARE(list->playingRow(), 1);
  QVERIFY(!list->item(0)->font().bold());
}

void DesktopTest::keyboard() {
  const DiscFolder disc({"01_01 Alpha.mp3", "01_02 Beta.mp3"}, "One\n");
  WindowRig rig(disc);
  rig.startDisc();
  rig.window.show();
  rig.window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&rig.window));

  // The focus starts on the list in sight.
  QCOMPARE(QApplication::focusWidget(), rig.child("AlbumList"));
  // Tab goes round the controls in sight, and only those.
  QStringList order;
  for (int press = 0; press < 9; ++press) {
    order << QApplication::focusWidget()->objectName();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  QCOMPARE(order, QStringList({"AlbumList", "panelCD", "panelDrive", "panelAlbumList", "panelTrackList",
                               "playorder", "Picture1", "Stop", "mini"}));
  QCOMPARE(QApplication::focusWidget(), rig.child("AlbumList"));

  // Space plays or pauses, the list taking no part.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  QCOMPARE(rig.control->status, pemrax::status::Paused);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  QCOMPARE(rig.control->status, pemrax::status::Playing);

  // A button takes Space; its hidden twin is not left with the focus.
  rig.child("playorder")->setFocus();
  QTest::keyClick(rig.child("playorder"), Qt::Key_Space);
  QCOMPARE(rig.window.jukebox().state().playMode, jukebox::kPlayRandom);
  QCOMPARE(QApplication::focusWidget(), rig.child("randomPlay"));
  QTest::keyClick(rig.child("randomPlay"), Qt::Key_Enter, Qt::KeypadModifier);
  QCOMPARE(rig.window.jukebox().state().playMode, jukebox::kPlayInOrder);
  QCOMPARE(QApplication::focusWidget(), rig.child("playorder"));

  // A list hidden with the focus hands it to the list shown.
  rig.child("AlbumList")->setFocus();
  rig.child<jukebox::ClickableLabel>("panelTrackList")->click();
  QCOMPARE(QApplication::focusWidget(), rig.child("trackList"));
  // Arrows in the track list choose a track.
  auto* tracks = rig.child<jukebox::ListBox>("trackList");
  for (const auto& [key, name] :
       {std::pair{Qt::Key_Down, "01_02 Beta.mp3"}, {Qt::Key_Up, "01_01 Alpha.mp3"}}) {
    const qsizetype loads = rig.control->loadPaths.size();
    QTest::keyClick(tracks, key);
    QCOMPARE(rig.control->loadPaths.size(), loads + 1);
    QCOMPARE(rig.control->loadedNames().last(), name);
  }

  // Escape hides the window to the tray.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QVERIFY(!rig.window.isVisible());
}

QObject* newDesktopTest() { return new DesktopTest; }

#include "desktop_test.moc"
