#include "jukebox/media_player_service.h"

#include "jukebox/main_window.h"
#include "jukebox/number_text.h"
#include "jukebox/settings_file.h"
#include "jukebox/track_details.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace jukebox {

namespace {

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QDBusObjectPath kNoTrack(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
// The volume set through the bus, in a section of its own beside the
// window's place.
const QString kPlayerSection = QStringLiteral("Player");
const QString kVolumeKey = QStringLiteral("Volume");

QString playbackStatusOf(std::optional<int32_t> status) {
  if (status == pemrax::status::Playing) return QStringLiteral("Playing");
  if (status == pemrax::status::Paused) return QStringLiteral("Paused");
  return QStringLiteral("Stopped");
}

}  // namespace

bool sessionBusAnnounced() {
  if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

MediaPlayerService::MediaPlayerService(JukeboxWindow& window) : QObject(&window), window_(window) {
  new MprisRootInterface(*this);
  new MprisPlayerInterface(*this);
  // A value that is no volume (a file edited by hand) leaves the player's
  // own rather than silencing it.
  bool isNumber = false;
  const double saved =
      SettingsFiles::read(JukeboxWindow::settingsFile(), kPlayerSection, kVolumeKey, QString(), 255)
          .trimmed()
          .toDouble(&isNumber);
  if (isNumber && saved >= 0 && saved <= 1 && window_.hasControl()) window_.jukebox().setVolume(saved);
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
  announce(changed);
  // A jump within the same track is told apart from playing on; a new
  // track tells of its position by its own id.
  if (window_.hasControl()) {
    const Jukebox& jukebox = window_.jukebox();
    const bool jumped = jukebox.seekCount() != shownSeek_ && jukebox.startCount() == shownStart_;
    shownSeek_ = jukebox.seekCount();
    shownStart_ = jukebox.startCount();
    if (jumped) emit seeked(jukebox.trackClockMilliseconds() * 1000);
  }
  return now;
}

void MediaPlayerService::announce(const QVariantMap& changed) {
  if (changed.isEmpty() || busName_.isEmpty()) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(kMprisObjectPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"));
  signal << kPlayerInterface << changed << QStringList();
  QDBusConnection::sessionBus().send(signal);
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
      {QStringLiteral("Shuffle"), jukebox.state().playMode == kPlayRandom},
      {QStringLiteral("LoopStatus"), kLoopStatus},
      {QStringLiteral("CanGoNext"), playsDisc},
      {QStringLiteral("CanGoPrevious"), playsDisc},
      // A track the control let go of starts again at Play.
      {QStringLiteral("CanPlay"), playsDisc},
      {QStringLiteral("CanPause"), holdsTrack},
      {QStringLiteral("CanSeek"), holdsTrack},
      {QStringLiteral("CanControl"), true},
  };
}

QVariantMap MediaPlayerService::trackMetadata() {
  Jukebox& jukebox = window_.jukebox();
  const int start = jukebox.startCount();
  if (start == metadataStart_) return metadata_;
  metadataStart_ = start;
  // Told from the file itself: in random play the name lines say
  // "Random Play" and the file's whole name.
  const TrackDetails track = describePlayingTrack(jukebox);
  metadata_ = {
      // A start of its own for each start, so that a client's position
      // for the track before is told from one for this one.
      {QStringLiteral("mpris:trackid"),
       QVariant::fromValue(
           QDBusObjectPath(QStringLiteral("/org/zemba/zembaV1/track/") + QString::number(start)))},
      {QStringLiteral("mpris:length"), qlonglong{jukebox.lengthMilliseconds().value_or(0) * 1000}},
      {QStringLiteral("xesam:title"), track.title},
      {QStringLiteral("xesam:album"), track.album},
      {QStringLiteral("xesam:url"), QUrl::fromLocalFile(track.file).toString(QUrl::FullyEncoded)},
  };
  if (track.trackNumber > 0) metadata_.insert(QStringLiteral("xesam:trackNumber"), track.trackNumber);
  if (track.discNumber > 0) metadata_.insert(QStringLiteral("xesam:discNumber"), track.discNumber);
  if (!track.artist.isEmpty()) metadata_.insert(QStringLiteral("xesam:artist"), QStringList{track.artist});
  if (!track.albumArtist.isEmpty())
    metadata_.insert(QStringLiteral("xesam:albumArtist"), QStringList{track.albumArtist});
  if (!track.art.isEmpty()) {
    metadata_.insert(QStringLiteral("mpris:artUrl"),
                     QUrl::fromLocalFile(track.art).toString(QUrl::FullyEncoded));
  }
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
  // The jump is announced with the refresh that follows it.
  window_.act([&](Jukebox& jukebox) { jukebox.seekTo(positionMicroseconds / 1000); });
}

void MediaPlayerService::setVolume(double level) {
  if (!window_.hasControl()) return;
  const double kept = std::clamp(level, 0.0, 1.0);
  window_.act([kept](Jukebox& jukebox) { jukebox.setVolume(kept); });
  SettingsFiles::write(JukeboxWindow::settingsFile(), kPlayerSection, kVolumeKey,
                       numberText(static_cast<float>(kept)));
}

void MediaPlayerService::setShuffle(bool on) {
  // Only a change of mode acts, as the pictures switch it: going random
  // starts a random track at once.
  window_.act([on](Jukebox& jukebox) {
    const bool random = jukebox.state().playMode == kPlayRandom;
    if (on && !random) jukebox.playRandomly();
    if (!on && random) jukebox.playInOrder();
  });
}

void MediaPlayerService::setLoopStatus(const QString& status) {
  // Another value is let pass, as for the rate; the client that set it,
  // which may show the value it asked for, is told the one that holds.
  if (status != kLoopStatus) announce({{QStringLiteral("LoopStatus"), kLoopStatus}});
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
