/*
 * Shows a desktop notification over the session bus whenever the window's screen names a new
 * offered medium, and plays that medium when the notification's play action is chosen. The
 * constructor listens for the server's ActionInvoked signal and the window's refreshed signal, and
 * connects neither when the window lacks control or the bus check fails. offerMayHaveChanged keeps
 * offered_ and shownId_ in step: a new offer clears shownId_ and sends Notify asynchronously. The
 * returned id is stored only if the offer is still the same when the answer arrives, and
 * actionInvoked acts only on that id.
 */
#include "jukebox/medium_offer.h"

#include "jukebox/main_window.h"
#include "jukebox/media_player_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace jukebox {

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kPlayAction = QStringLiteral("play");
// The server's default time on screen.
constexpr int kServerDefaultTimeout = -1;

}  // namespace

MediumOffer::MediumOffer(JukeboxWindow& window) : QObject(&window), window_(window) {
  if (!window_.hasControl() || !sessionBusAnnounced()) return;
  QDBusConnection::sessionBus().connect(kNotificationsService, kNotificationsPath, kNotificationsService,
                                        QStringLiteral("ActionInvoked"), this,
                                        SLOT(actionInvoked(uint, QString)));
  connect(&window_, &JukeboxWindow::refreshed, this, &MediumOffer::offerMayHaveChanged);
}

void MediumOffer::offerMayHaveChanged() {
  const QString offered = window_.jukebox().screen().offeredMedium;
  // A refresh that keeps the same offer sends no second notification, but an offer that disappears
  // and comes back does, because the empty text is stored in between.
  if (offered == offered_) return;
  offered_ = offered;
  shownId_ = 0;
  if (offered.isEmpty()) return;
  QDBusMessage notify = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                                       kNotificationsService, QStringLiteral("Notify"));
  const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("zembaV1")}};
  notify << QStringLiteral("ZEMBA Player") << uint{0} << QStringLiteral("zembaV1") << offered
         << QStringLiteral("MP3 files without a catalogue: play them as a disc, albums made from their tags")
         << QStringList{kPlayAction, QStringLiteral("Play")} << hints << kServerDefaultTimeout;
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, offered](QDBusPendingCallWatcher* answered) {
            answered->deleteLater();
            const QDBusMessage reply = answered->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && offered == offered_)
              shownId_ = reply.arguments().value(0).toUInt();
          });
}

void MediumOffer::actionInvoked(uint id, const QString& action) {
  // Id 0 means no answer has arrived or the action was already used, so a click before the answer,
  // a repeated click or another notification's id cannot start playback.
  if (id == 0 || id != shownId_ || action != kPlayAction) return;
  shownId_ = 0;
  window_.act(&Jukebox::playOfferedMedium);
}

}  // namespace jukebox
