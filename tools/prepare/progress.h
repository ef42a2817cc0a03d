// How far a long run has come: on a terminal one line redrawn in place
// (a bar, files, bytes, time left); otherwise a plain line per file.
#pragma once

#include <QElapsedTimer>
#include <QString>

namespace prepare {

class Progress {
 public:
  // `verb` says what is done to the files ("copying"); `bytes` 0 counts
  // files only. `lines` asks for a plain line per file where there is no
  // terminal.
  Progress(const QString& verb, int files, qint64 bytes, bool lines);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void addBytes(qint64 bytes);
  void fileDone(const QString& name);

 private:
  void draw(bool force);

  QString verb_;
  int files_;
  qint64 bytes_;
  bool terminal_;
  bool lines_;
  int filesDone_ = 0;
  qint64 bytesDone_ = 0;
  QElapsedTimer clock_;
  qint64 lastDrawn_ = -1;
  bool drawn_ = false;
};

// "12.3 MB", or "45 kB" below a megabyte (decimal units, as discs are sold).
QString sizeText(qint64 bytes);

}  // namespace prepare
