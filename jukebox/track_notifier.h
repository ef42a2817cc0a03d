// A desktop notification (org.freedesktop.Notifications) for each track
// that starts while the window is hidden: the title, the album and the
// disc's picture. Each one replaces the one before, so skipping through
// tracks leaves one notification, not a pile; without a notification
// server nothing is shown and nothing is said.
#pragma once

#include <QObject>
#include <QVariantMap>

#include <optional>

namespace jukebox {

class JukeboxWindow;

class TrackNotifier : public QObject {
  Q_OBJECT
 public:
  explicit TrackNotifier(JukeboxWindow& window);

 private:
  void trackMayHaveStarted();
  void send(const QString& summary, const QString& body, const QVariantMap& hints);

  JukeboxWindow& window_;
  int shownStart_ = 0;
  // The server's id of the notification shown last, to be replaced.
  uint shownId_ = 0;
  // One request at a time: a start that comes while the server has not
  // answered yet waits, so that it replaces the one before.
  bool waitingForServer_ = false;
  struct Pending {
    QString summary;
    QString body;
    QVariantMap hints;
  };
  std::optional<Pending> pending_;
};

}  // namespace jukebox
