#include "jukebox/single_instance.h"

#include <QDir>
#include <QLocalSocket>

#include <unistd.h>

namespace jukebox {

namespace {

constexpr int kConnectMilliseconds = 2000;
// What a later copy asks for; a bare connection asks to show the window.
const QByteArray kOpenFolderRequest = "open-folder\n";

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
    // The caller writes its request and hangs up; the request is read
    // once it has gone.
    while (QLocalSocket* caller = server_.nextPendingConnection()) {
      auto answer = [this, caller] {
        const QByteArray request = caller->readAll();
        caller->deleteLater();
        if (request == kOpenFolderRequest) {
          emit openFolderRequested();
        } else {
          emit showRequested();
        }
      };
      if (caller->state() != QLocalSocket::ConnectedState) {
        answer();
      } else {
        connect(caller, &QLocalSocket::disconnected, this, answer);
      }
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

bool SingleInstance::askRunningCopyToShow() { return ask({}); }

bool SingleInstance::askRunningCopyToOpenFolder() { return ask(kOpenFolderRequest); }

bool SingleInstance::ask(const QByteArray& request) {
  QLocalSocket socket;
  socket.connectToServer(socketName_);
  if (!socket.waitForConnected(kConnectMilliseconds)) return false;
  if (!request.isEmpty()) {
    socket.write(request);
    socket.waitForBytesWritten(kConnectMilliseconds);
  }
  socket.disconnectFromServer();
  return true;
}

}  // namespace jukebox
