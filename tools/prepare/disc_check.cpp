/*
 * Checks a prepared disc folder, prints a report to standard output and returns the number of
 * faults. The root's files are taken in the jukebox's order and the catalogue gives the album
 * names. MP3 files are sorted by their names into album tracks, filed under their parsed album
 * number, and singles. Each listed album is then printed with its track count and cover, and its
 * tracks are checked for playability and numbering; tracks of unlisted albums and then the singles
 * follow. Report lists at most kListedFaults faults but counts them all.
 */
#include "tools/prepare/disc_check.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <algorithm>
#include <cstdio>

#include "disc/catalogue.h"
#include "disc/disc_names.h"
#include "tools/prepare/stream_check.h"

namespace prepare {

namespace {

// Faults listed one by one; past these a count stands for the rest, so a
// damaged disc (a catalogue of a million names) gives a table one can read.
constexpr int kListedFaults = 10;

class Report {
 public:
  void line(const QString& text) { std::printf("%s\n", qUtf8Printable(text)); }
  void fault(const QString& text) {
    // Every fault is counted, listed or not: with 13 faults, 10 are listed, then "and 3 more
    // faults" and "13 faults".
    if (++faults_ <= kListedFaults) line(QStringLiteral("  fault: ") + text);
  }
  // The last lines: how many faults went unlisted, and the total.
  void finish() {
    if (faults_ > kListedFaults) line(QStringLiteral("  and %1 more faults").arg(faults_ - kListedFaults));
    line(faults_ == 0 ? QStringLiteral("no faults") : QStringLiteral("%1 faults").arg(faults_));
  }
  int faults() const { return faults_; }

 private:
  int faults_ = 0;
};

QString duration(int seconds) {
  // 125 seconds gives "2:05".
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// One MP3 file of the root: a line with its length, a fault when the
// engine refuses it.
void checkTrack(Report& report, const QString& root, const QString& name) {
  // root ends with '/', so root + name is the file's path.
  const StreamCheck check = checkStream(QFile::encodeName(root + name));
  report.line(
      QStringLiteral("  %1  %2").arg(name, check.playable ? duration(check.seconds) : QStringLiteral("-")));
  if (!check.playable) report.fault(name + QStringLiteral(" ") + check.reason);
  // A long name gives a note, not a fault.
  if (name.size() > disc::kLongestName) {
    report.line(QStringLiteral("  note: %1 is longer than %2 characters; a Joliet disc image shortens it")
                    .arg(name, QString::number(disc::kLongestName)));
  }
}

// The root's files in the jukebox's order: by name, letter case ignored.
QStringList rootFiles(const QString& root) {
  QStringList names = QDir(root).entryList(QDir::Files, QDir::NoSort);
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int order = QString::compare(a, b, Qt::CaseInsensitive);
    // Names equal but for case are ordered exactly, so "A.mp3" comes before "a.mp3" every time.
    return order != 0 ? order < 0 : a < b;
  });
  return names;
}

QStringList readCatalogue(Report& report, const QString& root, const QStringList& files) {
  // QStringList::contains compares with case, hence the exact-name remark in the fault.
  if (!files.contains(disc::kCatalogueName)) {
    report.fault(
        QStringLiteral("no %1 in %2 (the name is compared exactly)").arg(disc::kCatalogueName, root));
    return {};
  }
  QFile file(root + disc::kCatalogueName);
  if (!file.open(QIODevice::ReadOnly)) {
    report.fault(QStringLiteral("%1 cannot be read: %2").arg(disc::kCatalogueName, file.errorString()));
    return {};
  }
  const QByteArray bytes = file.readAll();
  const QStringList items = disc::catalogueItems(disc::decodeCatalogueText(bytes));
  report.line(QStringLiteral("%1: %2 albums").arg(disc::kCatalogueName).arg(items.size()));
  // The catalogue is decoded and counted even when it is not plain text; this fault follows the
  // count line.
  if (!disc::looksLikeText(bytes)) report.fault(disc::kCatalogueName + QStringLiteral(" is not plain text"));
  if (std::any_of(items.begin(), items.end(), disc::isUnreadableCatalogueMark))
    report.fault(disc::kCatalogueName +
                 QStringLiteral(" holds an item the jukebox cannot read (\"state2\")"));
  if (items.size() > disc::kMostAlbums)
    report.fault(QStringLiteral("more than %1 albums in %2; those after album %1 are not listed")
                     .arg(QString::number(disc::kMostAlbums), disc::kCatalogueName));
  return items;
}

}  // namespace

int checkDisc(const QString& folder) {
  Report report;
  // The trailing '/' lets paths be built as root + name.
  const QString root = QDir(folder).absolutePath() + u'/';
  if (!QDir(root).exists()) {
    report.fault(QStringLiteral("no folder ") + root);
    return report.faults();
  }
  const QStringList files = rootFiles(root);
  const QStringList albums = readCatalogue(report, root, files);

  QMap<int, QStringList> tracksOfAlbum;
  QStringList singles;
  for (const QString& name : files) {
    // The track extension is matched with letter case ignored.
    if (!name.endsWith(disc::kTrackExtension, Qt::CaseInsensitive)) continue;
    if (!disc::isAlbumTrackName(name)) {
      singles.append(name);
      continue;
    }
    const auto parts = disc::parseTrackName(name);
    if (!parts) {
      report.fault(name + QStringLiteral(" is not named AA_TT Title.mp3"));
    } else {
      // Files go in root order, so each album's tracks are ordered by name.
      tracksOfAlbum[parts->album].append(name);
    }
  }
  // Album numbers have two digits: no track can belong to one past them.
  for (qsizetype a = 0; a < std::min<qsizetype>(albums.size(), disc::kMostAlbums); ++a) {
    const int number = static_cast<int>(a) + 1;
    // take() removes the album, so whatever remains after this loop belongs to albums the
    // catalogue does not list.
    const QStringList tracks = tracksOfAlbum.take(number);
    const bool cover = std::any_of(files.begin(), files.end(), [number](const QString& name) {
      return name.compare(disc::albumCoverName(number, "jpg"), Qt::CaseInsensitive) == 0 ||
             name.compare(disc::albumCoverName(number, "png"), Qt::CaseInsensitive) == 0;
    });
    // One pass over the format: an album name holding "%1" stays as it is.
    report.line(QStringLiteral("album %1  %2  (%3 tracks%4)")
                    .arg(disc::twoDigits(number), albums[a], QString::number(tracks.size()),
                         cover ? QStringLiteral(", cover") : QString()));
    if (tracks.isEmpty()) report.fault(QStringLiteral("album %1 has no tracks").arg(disc::twoDigits(number)));
    for (qsizetype t = 0; t < tracks.size(); ++t) {
      checkTrack(report, root, tracks[t]);
      const int due = static_cast<int>(t) + 1;
      // Only names that parsed were filed, so ->track is present. A gap flags every later track:
      // 01, 03, 04 gives faults for 03 (02 due) and 04 (03 due).
      if (disc::parseTrackName(tracks[t])->track != due) {
        report.fault(QStringLiteral("%1 stands where track %2 is due: the numbering has a gap or a repeat")
                         .arg(tracks[t], disc::twoDigits(due)));
      }
    }
  }
  for (const QStringList& stray : std::as_const(tracksOfAlbum)) {
    for (const QString& name : stray) {
      // The album number is shown as the name's first two characters.
      report.fault(QStringLiteral("%1 belongs to album %2, which the catalogue does not list")
                       .arg(name, name.left(2)));
    }
  }
  report.line(QStringLiteral("singles  (%1)").arg(singles.size()));
  // Singles are checked for playability and length only.
  for (const QString& name : singles) checkTrack(report, root, name);
  report.finish();
  return report.faults();
}

}  // namespace prepare
