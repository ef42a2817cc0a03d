#include "jukebox/single_instance.h"

#include <QDir>
#include <QLocalSocket>

#include <unistd.h>

namespace jukebox {

namespace {

constexpr int kConnectMilliseconds = 2000;

QString runtimeBase() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/zembaV1");
  }
  return QDir::tempPath() + QStringLiteral("/zembaV1-") + QString::number(getuid());
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent),
      socketName_(runtimeBase() + QStringLiteral(".socket")),
      lock_(runtimeBase() + QStringLiteral(".lock")) {
  // A lock whose holder has ended is taken over at once.
  lock_.setStaleLockTime(0);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    // The connection itself is the request.
    while (QLocalSocket* caller = server_.nextPendingConnection()) {
      caller->disconnectFromServer();
      caller->deleteLater();
      emit showRequested();
    }
  });
}

bool SingleInstance::claim() {
  if (!lock_.tryLock(0)) return false;
  // Holding the lock, this copy owns the socket name: one left by a copy
  // that crashed is removed first.
  QLocalServer::removeServer(socketName_);
  server_.listen(socketName_);
  return true;
}

bool SingleInstance::askRunningCopyToShow() {
  QLocalSocket socket;
  socket.connectToServer(socketName_);
  if (!socket.waitForConnected(kConnectMilliseconds)) return false;
  socket.disconnectFromServer();
  return true;
}

}  // namespace jukebox
