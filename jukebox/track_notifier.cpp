#include "jukebox/track_notifier.h"

#include "jukebox/main_window.h"
#include "jukebox/media_player_service.h"
#include "jukebox/track_details.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>

#include <utility>

namespace jukebox {

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// The server's default time on screen.
constexpr int kServerDefaultTimeout = -1;

}  // namespace

TrackNotifier::TrackNotifier(JukeboxWindow& window) : QObject(&window), window_(window) {
  if (!window_.hasControl() || !sessionBusAnnounced()) return;
  shownStart_ = window_.jukebox().startCount();
  connect(&window_, &JukeboxWindow::refreshed, this, &TrackNotifier::trackMayHaveStarted);
}

void TrackNotifier::trackMayHaveStarted() {
  Jukebox& jukebox = window_.jukebox();
  if (jukebox.startCount() == shownStart_) return;
  shownStart_ = jukebox.startCount();
  // The window says it already.
  if (window_.isVisible()) return;
  const TrackDetails track = describePlayingTrack(jukebox);
  QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("zembaV1")},
                    {QStringLiteral("category"), QStringLiteral("x-zembaV1.track")}};
  if (!track.art.isEmpty()) {
    hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(track.art).toString(QUrl::FullyEncoded));
  }
  QString body = track.album.toHtmlEscaped();
  if (!track.artist.isEmpty()) body += QStringLiteral("\n") + track.artist.toHtmlEscaped();
  send(track.title, body, hints);
}

void TrackNotifier::send(const QString& summary, const QString& body, const QVariantMap& hints) {
  if (waitingForServer_) {
    pending_ = Pending{summary, body, hints};
    return;
  }
  QDBusMessage notify = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                                       kNotificationsService, QStringLiteral("Notify"));
  notify << QStringLiteral("ZEMBA Player") << shownId_ << QStringLiteral("zembaV1") << summary << body
         << QStringList() << hints << kServerDefaultTimeout;
  waitingForServer_ = true;
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<uint> reply = *call;
    if (!reply.isError()) shownId_ = reply.value();
    waitingForServer_ = false;
    if (pending_) {
      const Pending next = *std::exchange(pending_, std::nullopt);
      send(next.summary, next.body, next.hints);
    }
  });
}

}  // namespace jukebox
