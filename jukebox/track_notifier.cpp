/*
 * Sends a session-bus desktop notification whenever the jukebox's start count moves on while the
 * window is hidden or minimised. The window's refreshed signal drives trackMayHaveStarted, which
 * keeps the newest track in pending_. sendPending asks the server's capabilities once, then calls
 * Notify with the last shown id so that the new notification replaces it. whenAnswered keeps one
 * call out at a time, and each answer calls sendPending again to send a track that came meanwhile.
 */
#include "jukebox/track_notifier.h"

#include "jukebox/main_window.h"
#include "jukebox/media_player_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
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
  // Starting from the current count keeps the track already playing at creation from being
  // announced.
  shownStart_ = window_.jukebox().startCount();
  connect(&window_, &JukeboxWindow::refreshed, this, &TrackNotifier::trackMayHaveStarted);
}

void TrackNotifier::trackMayHaveStarted() {
  Jukebox& jukebox = window_.jukebox();
  if (jukebox.startCount() == shownStart_) return;
  shownStart_ = jukebox.startCount();
  // The window says it already, unless it is minimised.
  if (window_.isVisible() && !window_.isMinimized()) return;
  pending_ = describePlayingTrack(jukebox);
  // While a call is out, the track only waits in pending_. The answer's handler sends it, so a
  // quick run of starts sends only the newest one.
  if (!waitingForServer_) sendPending();
}

void TrackNotifier::whenAnswered(const QDBusPendingCall& call,
                                 const std::function<void(const QDBusMessage&)>& take) {
  waitingForServer_ = true;
  auto* watcher = new QDBusPendingCallWatcher(call, this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, take](QDBusPendingCallWatcher* answered) {
    answered->deleteLater();
    waitingForServer_ = false;
    take(answered->reply());
  });
}

void TrackNotifier::sendPending() {
  if (!pending_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bodyMarkup_) {
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        kNotificationsService, kNotificationsPath, kNotificationsService, QStringLiteral("GetCapabilities"));
    whenAnswered(bus.asyncCall(ask), [this](const QDBusMessage& reply) {
      // No server: nothing is shown, and the next start asks again.
      if (reply.type() != QDBusMessage::ReplyMessage) {
        pending_.reset();
        return;
      }
      bodyMarkup_ = reply.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
      sendPending();
    });
    return;
  }
  // pending_ is emptied before the call, so a start during the call becomes a fresh pending track
  // rather than being lost or sent twice.
  const TrackDetails track = *std::exchange(pending_, std::nullopt);
  // A server that reads markup in the body reads "&" as its start.
  auto bodyText = [this](const QString& text) { return *bodyMarkup_ ? text.toHtmlEscaped() : text; };
  QString body = bodyText(track.album);
  if (!track.artist.isEmpty()) body += u'\n' + bodyText(track.artist);
  QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("zembaV1")}};
  if (!track.art.isEmpty()) {
    hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(track.art).toString(QUrl::FullyEncoded));
  }
  QDBusMessage notify = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                                       kNotificationsService, QStringLiteral("Notify"));
  // Notify's arguments in order: application name, the id to replace (0 for a new one), icon,
  // summary, body, actions (none here), hints and timeout.
  notify << QStringLiteral("ZEMBA Player") << shownId_ << QStringLiteral("zembaV1") << track.title << body
         << QStringList() << hints << kServerDefaultTimeout;
  whenAnswered(bus.asyncCall(notify), [this](const QDBusMessage& reply) {
    // On an error reply shownId_ keeps its old value, so the next notification still replaces the
    // last one shown.
    if (reply.type() == QDBusMessage::ReplyMessage) shownId_ = reply.arguments().value(0).toUInt();
    sendPending();
  });
}

}  // namespace jukebox
