// Tells when the mount table changes (a disc or stick mounted or taken
// away), so that the scan need not wait for its next tick.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace jukebox {

class MountWatch : public QObject {
  Q_OBJECT
 public:
  explicit MountWatch(QObject* parent = nullptr);
  ~MountWatch() override;

  // False where the mount table cannot be watched; the tick still scans.
  bool watching() const { return notifier_ != nullptr; }

 signals:
  void changed();

 private:
  int table_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace jukebox
