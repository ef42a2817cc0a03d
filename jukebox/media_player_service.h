// The jukebox on the session bus as a media player that desktops know
// (MPRIS 2, org.mpris.MediaPlayer2.zembaV1): media keys, the desktop's
// player controls and the lock screen, playerctl and headset buttons drive
// it, and learn what it plays. Every request runs through the window as a
// click does; every change the window shows is announced on the bus.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace jukebox {

class JukeboxWindow;

inline const QString kMprisBusName = QStringLiteral("org.mpris.MediaPlayer2.zembaV1");
inline const QString kMprisObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

// Whether a session bus can be found where a desktop session puts it (its
// address in the environment, or the socket in the runtime folder). Without
// one the bus is not asked for at all: the attempt would only fail, or try
// to start a bus of its own.
bool sessionBusAnnounced();

// The jukebox goes round the disc: after the last album comes the first.
inline const QString kLoopStatus = QStringLiteral("Playlist");

class MediaPlayerService : public QObject {
  Q_OBJECT
 public:
  // Gives the player the volume last set through the bus.
  explicit MediaPlayerService(JukeboxWindow& window);

  // Takes the player's name on the session bus (an instance name when the
  // plain one is taken). False when there is no session bus or no name.
  bool publish();
  QString busName() const { return busName_; }

  JukeboxWindow& window() { return window_; }
  // The Player interface's properties as they stand now; what changed
  // since they were last read is announced on the bus.
  QVariantMap playerProperties();
  qlonglong positionMicroseconds();
  QDBusObjectPath trackId();

  void seekBy(qlonglong offsetMicroseconds);
  void setPosition(const QDBusObjectPath& track, qlonglong positionMicroseconds);
  // Sets the volume and remembers it for the next run.
  void setVolume(double level);
  // Random play on or off, as the play-mode pictures switch it.
  void setShuffle(bool on);
  void setLoopStatus(const QString& status);

 signals:
  void seeked(qlonglong positionMicroseconds);

 private:
  void seekTo(qlonglong positionMicroseconds);
  // PropertiesChanged with `changed`, when there is any.
  void announce(const QVariantMap& changed);
  QVariantMap readPlayerProperties();
  QVariantMap trackMetadata();

  JukeboxWindow& window_;
  QString busName_;
  QVariantMap shown_;  // the properties last announced
  // The start and the jump of the position last announced.
  int shownStart_ = 0;
  int shownSeek_ = 0;
  // The metadata of the start it was read for.
  int metadataStart_ = -1;
  QVariantMap metadata_;
};

// org.mpris.MediaPlayer2: the program itself.
class MprisRootInterface : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ yes)
  Q_PROPERTY(bool CanRaise READ yes)
  Q_PROPERTY(bool HasTrackList READ no)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ none)
  Q_PROPERTY(QStringList SupportedMimeTypes READ none)
 public:
  explicit MprisRootInterface(MediaPlayerService& service);
  bool yes() const { return true; }
  bool no() const { return false; }
  QString identity() const { return QStringLiteral("ZEMBA Player"); }
  QString desktopEntry() const { return QStringLiteral("zembaV1"); }
  QStringList none() const { return {}; }

 public slots:
  void Raise();
  void Quit();

 private:
  MediaPlayerService& service_;
};

// org.mpris.MediaPlayer2.Player: playback.
class MprisPlayerInterface : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(double Rate READ rate WRITE setRate)
  Q_PROPERTY(double MinimumRate READ rate)
  Q_PROPERTY(double MaximumRate READ rate)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(double Volume READ volume WRITE setVolume)
  Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
  Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(bool CanGoNext READ canGoNext)
  Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
  Q_PROPERTY(bool CanPlay READ canPlay)
  Q_PROPERTY(bool CanPause READ canPause)
  Q_PROPERTY(bool CanSeek READ canSeek)
  Q_PROPERTY(bool CanControl READ canControl)
 public:
  explicit MprisPlayerInterface(MediaPlayerService& service);
  QString playbackStatus() { return read("PlaybackStatus").toString(); }
  // The jukebox plays at the normal rate only; a client's other rate is
  // let pass.
  double rate() const { return 1.0; }
  void setRate(double) {}
  QVariantMap metadata() { return read("Metadata").toMap(); }
  double volume() { return read("Volume").toDouble(); }
  void setVolume(double level) { service_.setVolume(level); }
  bool shuffle() { return read("Shuffle").toBool(); }
  void setShuffle(bool on) { service_.setShuffle(on); }
  QString loopStatus() { return read("LoopStatus").toString(); }
  void setLoopStatus(const QString& status) { service_.setLoopStatus(status); }
  qlonglong position() { return service_.positionMicroseconds(); }
  bool canGoNext() { return read("CanGoNext").toBool(); }
  bool canGoPrevious() { return read("CanGoPrevious").toBool(); }
  bool canPlay() { return read("CanPlay").toBool(); }
  bool canPause() { return read("CanPause").toBool(); }
  bool canSeek() { return read("CanSeek").toBool(); }
  bool canControl() { return read("CanControl").toBool(); }

 public slots:
  void Next();
  void Previous();
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  void Seek(qlonglong Offset);
  void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
  void OpenUri(const QString& Uri, const QDBusMessage& message);

 signals:
  void Seeked(qlonglong Position);

 private:
  QVariant read(const char* name) { return service_.playerProperties().value(QLatin1String(name)); }
  MediaPlayerService& service_;
};

}  // namespace jukebox
