/*
 * Turns a collection's source files into the plan of a disc. makePlan groups the non-single files
 * by groupKey, and a group of one file becomes a single, put back in the collection's order. It
 * optionally cuts the albums to the numbering limits, then gives each album a distinct catalogue
 * name and checks those limits. Next it numbers the albums in the order their first file came in,
 * orders and names their tracks, and names the singles distinctly. Names are compared case-folded
 * throughout, and covers come from a folder's picture or a tag.
 */
#include "disc/disc_plan.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

#include "disc/catalogue.h"
#include "disc/disc_names.h"

namespace disc {

namespace {

struct Group {
  QString album;  // the tag, or the folder's name
  std::vector<const SourceFile*> files;
};

// Files of one album: the same album tag with the same album artist (so
// two "Greatest Hits" stay apart) or, without an album artist, in the same
// folder; untagged files go by their folder.
QString groupKey(const SourceFile& file) {
  // The "folder" and "tag" prefixes keep the key of an untagged folder apart from the key of any
  // tagged album.
  if (file.album.isEmpty()) return QStringLiteral("folder\n") + file.folder;
  const QString album = file.album.toCaseFolded();
  if (file.albumArtist.isEmpty())
    return QStringLiteral("tag\n") + album + QStringLiteral("\nfolder\n") + file.folder;
  return QStringLiteral("tag\n") + album + QStringLiteral("\nartist\n") + file.albumArtist.toCaseFolded();
}

QString titleOf(const SourceFile& file) {
  if (!file.title.isEmpty()) return file.title;
  // Drops as many characters as ".mp3" has, so "Song.mp3" gives "Song".
  return file.fileName.left(file.fileName.size() - kTrackExtension.size());
}

// By disc and track number where every track has one; else the order of
// the file names, which is the order they came in.
void orderTracks(std::vector<const SourceFile*>& files) {
  const bool numbered =
      std::all_of(files.begin(), files.end(), [](const SourceFile* f) { return f->track > 0; });
  // A single unnumbered track keeps the whole album in its incoming order rather than mixing
  // numbered and unnumbered files.
  if (!numbered) return;
  std::stable_sort(files.begin(), files.end(), [](const SourceFile* a, const SourceFile* b) {
    // Disc first, then track: disc 1 track 9 comes before disc 2 track 1. The stable sort keeps
    // equal pairs in their incoming order.
    return std::pair(a->discNumber, a->track) < std::pair(b->discNumber, b->track);
  });
}

// Who made an album, for telling apart two albums of the same name.
QString albumMaker(const Group& group) {
  const SourceFile& first = *group.files.front();
  if (!first.albumArtist.isEmpty()) return first.albumArtist;
  const bool oneArtist = std::all_of(group.files.begin(), group.files.end(),
                                     [&first](const SourceFile* f) { return f->artist == first.artist; });
  if (oneArtist && !first.artist.isEmpty()) return first.artist;
  // With several artists and no album artist, the last component of the first file's folder tells
  // the album apart.
  return QFileInfo(first.folder).fileName();
}

// Album names as the catalogue will show them, none twice.
QStringList distinctAlbumNames(const std::vector<Group>& groups) {
  QStringList names;
  QHash<QString, int> uses;
  // The first pass counts how many groups share each case-folded catalogue name, so the second
  // pass knows which ones clash.
  for (const Group& group : groups) ++uses[catalogueName(group.album).toCaseFolded()];
  QSet<QString> taken;
  for (const Group& group : groups) {
    QString name = catalogueName(group.album);
    // Only clashing names get their maker, so two "Greatest Hits" become "Greatest Hits (A)" and
    // "Greatest Hits (B)".
    if (uses.value(name.toCaseFolded()) > 1) name = catalogueName(name + " (" + albumMaker(group) + ')');
    const QString base = name;
    // A name still taken gets a number from 2, and each try starts again from the base: "X (A)",
    // then "X (A) (2)", then "X (A) (3)".
    for (int n = 2; taken.contains(name.toCaseFolded()); ++n) name = base + QStringLiteral(" (%1)").arg(n);
    taken.insert(name.toCaseFolded());
    names.append(name);
  }
  return names;
}

// Distinct single names, letter case ignored as FAT and Joliet ignore it.
QString distinctSingleName(const SourceFile& file, QSet<QString>& taken) {
  const QString title = titleOf(file);
  QString name = singleFileName(file.artist.isEmpty() ? title : file.artist + QStringLiteral(" - ") + title);
  const QString stem = name.left(name.size() - kTrackExtension.size());
  // Each try cuts the stem afresh, so marks never pile up. With " (2)" the room is 64 − 4 − 4 = 56
  // units for the stem.
  for (int n = 2; taken.contains(name.toCaseFolded()); ++n) {
    const QString mark = QStringLiteral(" (%1)").arg(n);
    const int room = kLongestName - static_cast<int>(mark.size() + kTrackExtension.size());
    name = cutToLength(stem, room) + mark + kTrackExtension;
  }
  taken.insert(name.toCaseFolded());
  return name;
}

QString imageFileExtension(const QString& path) {
  QFile image(path);
  // The first 8 bytes decide the extension. A file that cannot be opened gives an empty one.
  return image.open(QIODevice::ReadOnly) ? imageExtension(image.read(8)) : QString();
}

PlannedPicture albumCover(const Group& group, int album) {
  PlannedPicture cover;
  // A picture in the first file's folder wins over any tag. Failing both, the name stays empty,
  // meaning no cover.
  cover.fromFile = folderCover(group.files.front()->folder);
  if (!cover.fromFile.isEmpty()) {
    cover.name = albumCoverName(album, imageFileExtension(cover.fromFile));
    return cover;
  }
  const auto tagged = std::find_if(group.files.begin(), group.files.end(),
                                   [](const SourceFile* f) { return !f->pictureExtension.isEmpty(); });
  if (tagged != group.files.end()) {
    cover.fromTagOf = (*tagged)->localPath;
    cover.name = albumCoverName(album, (*tagged)->pictureExtension);
  }
  return cover;
}

QString limitError(const std::vector<Group>& groups, const QStringList& names) {
  QStringList faults;
  if (groups.size() > kMostAlbums) {
    faults.append(QStringLiteral("%1 albums, and a disc holds at most %2 (album numbers have two digits); "
                                 "prepare the collection on more than one disc, giving each run part of the "
                                 "folders")
                      .arg(groups.size())
                      .arg(kMostAlbums));
  }
  for (size_t i = 0; i < groups.size(); ++i) {
    // Each album over the limit adds its own line, named by its catalogue name at the same index.
    if (groups[i].files.size() <= kMostTracks) continue;
    faults.append(QStringLiteral("album \"%1\" has %2 tracks, and an album holds at most %3 (track numbers "
                                 "have two digits); put its tracks in two folders with album tags of their "
                                 "own, so that it becomes two albums")
                      .arg(names[static_cast<qsizetype>(i)], QString::number(groups[i].files.size()),
                           QString::number(kMostTracks)));
  }
  return faults.join(u'\n');
}

// Keeps the albums and tracks within the disc's numbering, listing the rest.
QStringList keepWithinLimits(std::vector<Group>& albums) {
  QStringList leftOut;
  const QString beyondAlbums = QStringLiteral(": past album %1, the most a disc numbers").arg(kMostAlbums);
  // Every album past the 99th is left out whole, each of its files listed with the reason.
  for (size_t a = kMostAlbums; a < albums.size(); ++a)
    for (const SourceFile* file : albums[a].files) leftOut.append(file->path + beyondAlbums);
  if (albums.size() > kMostAlbums) albums.resize(kMostAlbums);
  const QString beyondTracks = QStringLiteral(": past track %1, the most an album numbers").arg(kMostTracks);
  for (Group& group : albums) {
    if (group.files.size() <= kMostTracks) continue;
    // Tracks are ordered before the cut so that the first 99 in playing order are the ones kept.
    orderTracks(group.files);
    for (size_t t = kMostTracks; t < group.files.size(); ++t)
      leftOut.append(group.files[t]->path + beyondTracks);
    group.files.resize(kMostTracks);
  }
  return leftOut;
}

}  // namespace

QStringList albumNames(const Plan& plan) {
  QStringList names;
  for (const PlannedAlbum& album : plan.albums) names.append(album.name);
  return names;
}

std::optional<Plan> makePlan(const Collection& collection, const QString& discCoverFolder, QString& error,
                             Limits limits) {
  std::vector<Group> groups;
  QHash<QString, size_t> groupOfKey;
  std::vector<const SourceFile*> singles;
  for (const SourceFile& file : collection.files) {
    if (file.single) {
      singles.push_back(&file);
      continue;
    }
    const QString key = groupKey(file);
    auto found = groupOfKey.find(key);
    if (found == groupOfKey.end()) {
      // The group's index is its position of first appearance, which later becomes its album
      // number.
      found = groupOfKey.insert(key, groups.size());
      // An untagged group is named after the last component of its folder.
      groups.push_back({file.album.isEmpty() ? QFileInfo(file.folder).fileName() : file.album, {}});
    }
    groups[*found].files.push_back(&file);
  }
  // A file that stands alone is a single, in the place it came in.
  std::vector<Group> albums;
  for (Group& group : groups) {
    // One file alone cannot make an album: "AA_TT" numbering is kept for groups of two or more.
    if (group.files.size() == 1) {
      singles.push_back(group.files.front());
    } else {
      albums.push_back(std::move(group));
    }
  }
  // Tagged singles were pushed before the lone files, so sorting by position in collection.files
  // restores the incoming order.
  std::stable_sort(singles.begin(), singles.end(), [&collection](const SourceFile* a, const SourceFile* b) {
    return a - collection.files.data() < b - collection.files.data();
  });

  Plan plan;
  // Cutting first leaves limitError nothing to find. With Refuse, a collection over the limits
  // returns no plan and only the error.
  if (limits == Limits::KeepTo) plan.leftOut = keepWithinLimits(albums);
  const QStringList names = distinctAlbumNames(albums);
  error = limitError(albums, names);
  if (!error.isEmpty()) return std::nullopt;

  for (size_t a = 0; a < albums.size(); ++a) {
    Group& group = albums[a];
    orderTracks(group.files);
    // Album and track numbers start at 1, so index 0 is written as "01".
    const int number = static_cast<int>(a) + 1;
    PlannedAlbum album{names[static_cast<qsizetype>(a)], {}, albumCover(group, number)};
    for (size_t t = 0; t < group.files.size(); ++t) {
      const SourceFile* file = group.files[t];
      album.tracks.push_back({file, trackFileName(number, static_cast<int>(t) + 1, titleOf(*file))});
      plan.audioBytes += file->bytes;
    }
    plan.albums.push_back(std::move(album));
  }
  // Singles share one set of taken names, so the second "A - B" becomes "A - B (2).mp3".
  QSet<QString> singleNames;
  for (const SourceFile* file : singles) {
    plan.singles.push_back({file, distinctSingleName(*file, singleNames)});
    plan.audioBytes += file->bytes;
  }
  // With no folder given, or no picture found in it, the disc cover keeps an empty name.
  if (!discCoverFolder.isEmpty()) {
    plan.discCover.fromFile = folderCover(discCoverFolder);
    if (!plan.discCover.fromFile.isEmpty()) {
      plan.discCover.name = discCoverName(imageFileExtension(plan.discCover.fromFile));
    }
  }
  return plan;
}

}  // namespace disc
