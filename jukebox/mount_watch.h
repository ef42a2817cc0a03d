// Tells when the mount table changes (a disc or stick mounted or taken
// away), so that the scan need not wait for its next tick. Where the table
// cannot be watched it tells nothing, and the tick still scans.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace jukebox {

class MountWatch : public QObject {
  Q_OBJECT
 public:
  explicit MountWatch(QObject* parent = nullptr);
  ~MountWatch() override;

 signals:
  void changed();

 private:
  int table_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace jukebox
