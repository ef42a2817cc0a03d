#include "jukebox/media_player_service.h"

#include "jukebox/main_window.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>

namespace jukebox {

namespace {

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QDBusObjectPath kNoTrack(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));

QString playbackStatusOf(std::optional<int32_t> status) {
  if (status == pemrax::status::Playing) return QStringLiteral("Playing");
  if (status == pemrax::status::Paused) return QStringLiteral("Paused");
  return QStringLiteral("Stopped");
}

// Whether a session bus can be found where a desktop session puts it (its
// address in the environment, or the socket in the runtime folder). Without
// one the bus is not asked for at all: the attempt would only fail, or try
// to start a bus of its own.
bool sessionBusAnnounced() {
  if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

MediaPlayerService::MediaPlayerService(JukeboxWindow& window) : QObject(&window), window_(window) {
  new MprisRootInterface(*this);
  new MprisPlayerInterface(*this);
  shown_ = readPlayerProperties();
  connect(&window_, &JukeboxWindow::refreshed, this, [this] {
    if (!busName_.isEmpty()) playerProperties();
  });
}

bool MediaPlayerService::publish() {
  if (!sessionBusAnnounced()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.registerObject(kMprisObjectPath, this, QDBusConnection::ExportAdaptors)) {
    return false;
  }
  // The name another player holds is not taken from it.
  for (const QString& name : {kMprisBusName, kMprisBusName + QStringLiteral(".instance") +
                                                 QString::number(QCoreApplication::applicationPid())}) {
    if (bus.registerService(name)) {
      busName_ = name;
      return true;
    }
  }
  bus.unregisterObject(kMprisObjectPath);
  return false;
}

QVariantMap MediaPlayerService::playerProperties() {
  const QVariantMap now = readPlayerProperties();
  QVariantMap changed;
  for (auto property = now.begin(); property != now.end(); ++property) {
    if (shown_.value(property.key()) != property.value()) changed.insert(property.key(), property.value());
  }
  shown_ = now;
  if (!changed.isEmpty() && !busName_.isEmpty()) {
    QDBusMessage signal = QDBusMessage::createSignal(kMprisObjectPath, kPropertiesInterface,
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
  }
  return now;
}

QVariantMap MediaPlayerService::readPlayerProperties() {
  if (!window_.hasControl()) return {};
  Jukebox& jukebox = window_.jukebox();
  const std::optional<int32_t> status = jukebox.controlStatus();
  const bool playsDisc = jukebox.playsDisc();
  const bool holdsTrack = playsDisc && status && *status != pemrax::status::NoFile;
  return {
      {QStringLiteral("PlaybackStatus"), playbackStatusOf(status)},
      {QStringLiteral("Metadata"),
       holdsTrack ? trackMetadata()
                  : QVariantMap{{QStringLiteral("mpris:trackid"), QVariant::fromValue(kNoTrack)}}},
      {QStringLiteral("Volume"), jukebox.volume().value_or(0.0)},
      {QStringLiteral("CanGoNext"), playsDisc},
      {QStringLiteral("CanGoPrevious"), playsDisc},
      {QStringLiteral("CanPlay"), holdsTrack},
      {QStringLiteral("CanPause"), holdsTrack},
      {QStringLiteral("CanSeek"), holdsTrack},
      {QStringLiteral("CanControl"), true},
  };
}

QVariantMap MediaPlayerService::trackMetadata() {
  Jukebox& jukebox = window_.jukebox();
  const int start = jukebox.startCount();
  const JukeboxScreen& screen = jukebox.screen();
  if (start != metadataStart_) {
    metadataStart_ = start;
    metadata_ = {
        // A start of its own for each start, so that a client's position
        // for the track before is told from one for this one.
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(
             QDBusObjectPath(QStringLiteral("/org/zemba/zembaV1/track/") + QString::number(start)))},
        {QStringLiteral("mpris:length"), qlonglong{jukebox.lengthMilliseconds().value_or(0) * 1000}},
        {QStringLiteral("xesam:trackNumber"), int{jukebox.state().trackNumber}},
    };
  }
  // The name lines always show the last start's texts.
  metadata_.insert(QStringLiteral("xesam:title"), screen.panelTrack);
  metadata_.insert(QStringLiteral("xesam:album"), screen.panelAlbum);
  return metadata_;
}

QDBusObjectPath MediaPlayerService::trackId() {
  return playerProperties()
      .value(QStringLiteral("Metadata"))
      .toMap()
      .value(QStringLiteral("mpris:trackid"))
      .value<QDBusObjectPath>();
}

qlonglong MediaPlayerService::positionMicroseconds() {
  if (!window_.hasControl()) return 0;
  return window_.jukebox().positionMilliseconds().value_or(0) * 1000;
}

void MediaPlayerService::seekBy(qlonglong offsetMicroseconds) {
  if (!window_.hasControl()) return;
  const std::optional<qint64> position = window_.jukebox().positionMilliseconds();
  if (!position) return;
  seekTo(std::max<qlonglong>(0, *position * 1000 + offsetMicroseconds));
}

void MediaPlayerService::setPosition(const QDBusObjectPath& track, qlonglong positionMicroseconds) {
  // A request about a track that no longer plays is stale.
  if (track != trackId() || positionMicroseconds < 0) return;
  const qlonglong length = playerProperties()
                               .value(QStringLiteral("Metadata"))
                               .toMap()
                               .value(QStringLiteral("mpris:length"))
                               .toLongLong();
  if (positionMicroseconds > length) return;
  seekTo(positionMicroseconds);
}

void MediaPlayerService::seekTo(qlonglong positionMicroseconds) {
  const std::optional<qint64> length = window_.jukebox().lengthMilliseconds();
  // Past the end, the next track, as at the end of this one.
  if (length && positionMicroseconds > *length * 1000) {
    window_.act(&Jukebox::nextTrack);
    return;
  }
  bool taken = false;
  window_.act([&](Jukebox& jukebox) { taken = jukebox.seekTo(positionMicroseconds / 1000); });
  if (taken) emit seeked(positionMicroseconds);
}

// --- org.mpris.MediaPlayer2 ------------------------------------------------

MprisRootInterface::MprisRootInterface(MediaPlayerService& service)
    : QDBusAbstractAdaptor(&service), service_(service) {}

void MprisRootInterface::Raise() { service_.window().bringForward(); }

// As the close mark does.
void MprisRootInterface::Quit() { service_.window().end(); }

// --- org.mpris.MediaPlayer2.Player -----------------------------------------

MprisPlayerInterface::MprisPlayerInterface(MediaPlayerService& service)
    : QDBusAbstractAdaptor(&service), service_(service) {
  connect(&service_, &MediaPlayerService::seeked, this, &MprisPlayerInterface::Seeked);
}

void MprisPlayerInterface::setVolume(double level) {
  service_.window().act([level](Jukebox& jukebox) { jukebox.setVolume(level); });
}

void MprisPlayerInterface::Next() { service_.window().act(&Jukebox::nextTrack); }
void MprisPlayerInterface::Previous() { service_.window().act(&Jukebox::previousTrack); }
void MprisPlayerInterface::Pause() { service_.window().act(&Jukebox::pause); }
void MprisPlayerInterface::PlayPause() { service_.window().act(&Jukebox::playPause); }
void MprisPlayerInterface::Stop() { service_.window().act(&Jukebox::stopTrack); }
void MprisPlayerInterface::Play() { service_.window().act(&Jukebox::resume); }
void MprisPlayerInterface::Seek(qlonglong Offset) { service_.seekBy(Offset); }

void MprisPlayerInterface::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
  service_.setPosition(TrackId, Position);
}

void MprisPlayerInterface::OpenUri(const QString&, const QDBusMessage& message) {
  // The jukebox plays its disc and nothing else.
  message.setDelayedReply(true);
  QDBusConnection::sessionBus().send(
      message.createErrorReply(QDBusError::NotSupported, QStringLiteral("ZEMBA Player plays only its disc")));
}

}  // namespace jukebox
