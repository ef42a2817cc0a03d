// A desktop notification with a "Play" action when a medium of music
// without a catalogue is offered (the tray menu's "Play NAME" offers it
// always). The action plays it; without a notification server nothing is
// shown and nothing is said.
#pragma once

#include <QObject>
#include <QString>

namespace jukebox {

class JukeboxWindow;

class MediumOffer : public QObject {
  Q_OBJECT
 public:
  explicit MediumOffer(JukeboxWindow& window);

 private slots:
  void actionInvoked(uint id, const QString& action);

 private:
  void offerMayHaveChanged();

  JukeboxWindow& window_;
  QString offered_;
  // The server's id of the offer shown, 0 before its answer.
  uint shownId_ = 0;
};

}  // namespace jukebox
