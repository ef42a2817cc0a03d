// A desktop notification (org.freedesktop.Notifications) for each track
// that starts while the window is hidden: the title, the album and the
// disc's picture. Each one replaces the one before, so skipping through
// tracks leaves one notification, not a pile; without a notification
// server nothing is shown and nothing is said.
#pragma once

#include "jukebox/track_details.h"

#include <QObject>

#include <functional>
#include <optional>

class QDBusMessage;
class QDBusPendingCall;

namespace jukebox {

class JukeboxWindow;

class TrackNotifier : public QObject {
  Q_OBJECT
 public:
  explicit TrackNotifier(JukeboxWindow& window);

 private:
  void trackMayHaveStarted();
  // Asks the server what it shows first (whether the body takes markup),
  // then to show the pending track.
  void sendPending();
  void whenAnswered(const QDBusPendingCall& call, const std::function<void(const QDBusMessage&)>& take);

  JukeboxWindow& window_;
  int shownStart_ = 0;
  // The server's id of the notification shown last, to be replaced.
  uint shownId_ = 0;
  std::optional<bool> bodyMarkup_;
  // One request at a time: a start that comes while the server has not
  // answered yet waits, so that it replaces the one before; a later start
  // takes the place of one that waits.
  bool waitingForServer_ = false;
  std::optional<TrackDetails> pending_;
};

}  // namespace jukebox
