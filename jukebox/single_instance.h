// One copy of the program at a time. The running copy holds a lock file
// and listens beside it; a later copy finds the lock taken and may ask the
// running one to show its window.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace jukebox {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The lock and the socket live in the user's runtime folder, or in the
  // temporary folder under the user's number when there is none.
  explicit SingleInstance(QObject* parent = nullptr);

  // True when no other copy runs; this copy then answers show requests.
  bool claim();
  // From a later copy: asks the running one to show its window; false
  // when it cannot be reached.
  bool askRunningCopyToShow();
  // From a later copy: asks the running one to let the listener choose a
  // folder to play; false when it cannot be reached.
  bool askRunningCopyToOpenFolder();

 signals:
  void showRequested();
  void openFolderRequested();

 private:
  bool ask(const QByteArray& request);

  QString socketName_;
  QLockFile lock_;
  QLocalServer server_;
};

}  // namespace jukebox
