// Where each disc was left: the album, track, position and play mode the
// jukebox was at when it stopped or the disc went, so that the same disc
// plays on from there when it comes back or the program starts again.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace jukebox {

struct DiscPlace {
  int16_t albumNumber = 1;
  int16_t trackNumber = 1;
  int16_t playMode = 1;
  bool singles = false;  // a single was playing, trackNumber counts the singles
  QString file;          // the playing file's name, without folder
  qint64 milliseconds = 0;
};

class DiscPlaces {
 public:
  // The most discs remembered; the one left longest ago gives way.
  static constexpr int kMostDiscs = 50;

  // `file`: the sections-and-keys file the places are kept in.
  explicit DiscPlaces(QString file) : file_(std::move(file)) {}
  // The file beside the jukebox's settings.
  static DiscPlaces inSettingsFolder();

  // A disc's identity: its catalogue's bytes and the names of its root's
  // files, so that another disc with the same album names is another disc.
  static QString discKey(const QByteArray& catalogue, QStringList rootNames);

  std::optional<DiscPlace> recall(const QString& disc) const;
  // False when the file cannot be written.
  bool keep(const QString& disc, const DiscPlace& place);
  void forget(const QString& disc);

 private:
  QString file_;
};

}  // namespace jukebox
