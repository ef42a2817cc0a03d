// zemba-prepare: makes a prepared disc for the jukebox from a music
// collection, or checks one.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "disc/catalogue.h"
#include "disc/collection.h"
#include "disc/disc_plan.h"
#include "tools/prepare/disc_check.h"
#include "tools/prepare/disc_writer.h"
#include "tools/prepare/progress.h"
#include "tools/prepare/stream_check.h"

namespace {

// Printed as is to standard output by --help or -h with exit status 0; a usage error prints only a
// pointer to it on standard error.
const char kUsage[] =
    "Usage: zemba-prepare [OPTION]... SOURCE... DEST\n"
    "       zemba-prepare --check DIR\n"
    "Make a prepared disc for the zembaV1 jukebox from the MP3 files under the\n"
    "SOURCE folders (and SOURCE files): DEST receives the tracks named\n"
    "AA_TT Title.mp3, the singles, the album art and the zemba.ini catalogue.\n"
    "Albums are grouped by their album tag and album artist (else by folder),\n"
    "tracks ordered by disc and track number (else by file name); a file that\n"
    "stands alone becomes a single. The sources are only read.\n"
    "\n"
    "  --singles PATH    everything under PATH (a folder or a file) becomes a\n"
    "                    single, also inside a SOURCE; may be given more than once\n"
    "  --dry-run         print the plan (albums, tracks, names) and write nothing\n"
    "  --replaygain MODE keep (the default): measure the loudness of every track\n"
    "                    and album (EBU R128) and write ReplayGain 2.0 tags\n"
    "                    (reference -18 LUFS, true peak) into the copies, except\n"
    "                    into files that carry gain tags already, which keep\n"
    "                    theirs; recompute: measure and tag every file anew\n"
    "  --no-replaygain   write no gain tags and measure nothing\n"
    "  --iso IMAGE       also write IMAGE, a burnable ISO 9660 image with Joliet\n"
    "                    and Rock Ridge names, made with xorriso\n"
    "  --label NAME      the image's volume name (up to 32 letters, digits,\n"
    "                    blanks, - and _, not blanks alone; default ZEMBA)\n"
    "  --check DIR       check a prepared disc: the catalogue, each album's\n"
    "                    numbering, every track; a table (the first ten faults,\n"
    "                    then a count), and exit status 1 on any fault\n"
    "  --help            show this help\n"
    "\n"
    "Sources are folders and regular files: a pipe, device or socket is refused.\n"
    "DEST must be a new or empty folder. A disc holds at most 99 albums of at\n"
    "most 99 tracks each; a collection beyond that is refused before anything\n"
    "is written. Files the engine cannot play are listed and left out. The\n"
    "sources are never written: the gain tags go into the copies.\n";

// When --label is not given, this is the label; main also compares against it to tell whether
// --label was set, so --label ZEMBA without --iso gets through.
const QString kDefaultLabel = QStringLiteral("ZEMBA");
// The bound validLabel enforces; the usage text and the fault message in optionFault both state
// the same 32.
constexpr int kLongestLabel = 32;

// Capacities of the common CD-R sizes, in 2048-byte sectors.
constexpr qint64 kSectorBytes = 2048;
// Only fitText uses these: a disc of 333000 sectors or fewer (681984000 bytes) is reported as
// fitting the smaller CD.
constexpr qint64 kCd650Sectors = 333000;
constexpr qint64 kCd700Sectors = 360000;
// Room for the image's own structures: volume descriptors, directories,
// path tables of the three name sets.
constexpr qint64 kFileSystemSectors = 512;

// Every diagnostic goes to standard error with the tool's name in front, so standard output
// carries only the plan, the summary and the image line.
void say(const QString& text) { std::fprintf(stderr, "zemba-prepare: %s\n", qUtf8Printable(text)); }

// Command-line mistakes exit with status 2, apart from the status 1 that prepareDisc and the check
// return for faults they find.
int usageError(const QString& what) {
  say(what);
  std::fputs("Try 'zemba-prepare --help'.\n", stderr);
  return 2;
}

// main fills this from the command line, and optionFault checks it before anything is read.
// Sources keep the order in which the --singles entries were met, with the plain SOURCE paths
// appended after all of them.
struct Options {
  std::vector<disc::Source> sources;
  QString destination;
  QString image;
  QString label = kDefaultLabel;
  bool dryRun = false;
  prepare::ReplayGainMode replayGain = prepare::ReplayGainMode::KeepTagged;
};

// Accepts only ASCII letters, digits, blank, hyphen and underscore; the below-128 test keeps out
// letters of other scripts that isLetterOrNumber would pass. For example "My Disc-1" passes, "   "
// fails the trimmed test, and a 33-character name fails on length.
bool validLabel(const QString& label) {
  // A blank name would be no name: the image would carry a default one.
  if (label.trimmed().isEmpty() || label.size() > kLongestLabel) return false;
  return std::all_of(label.begin(), label.end(), [](QChar c) {
    return c.unicode() < 128 && (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_');
  });
}

// The reason DEST cannot take a disc, or "".
QString destinationFault(const QString& destination) {
  // A DEST that does not exist is accepted here. With Hidden and System in the filter, a folder
  // holding only dot-files or special entries still counts as not empty.
  const QFileInfo info(destination);
  if (!info.exists()) return QString();
  if (!info.isDir())
    return destination + QStringLiteral(" exists and is not a folder; give a new or empty folder");
  if (!QDir(destination).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    return destination + QStringLiteral(" exists and is not empty; give a new or empty folder");
  }
  return QString();
}

// Rounds up, because a file's last partial sector takes a whole one: 1 byte gives 1 sector, 2048
// bytes give 1, 2049 bytes give 2, and 0 bytes give 0.
qint64 sectors(qint64 bytes) { return (bytes + kSectorBytes - 1) / kSectorBytes; }

QString fileSizeText(const QString& path) { return prepare::sizeText(QFileInfo(path).size()); }

// The files of the disc with their sizes, the pictures from tags read to
// know theirs.
struct DiscSize {
  // bytes is the plain sum, which prepareDisc compares with free space. sectors starts at the
  // file-system reserve and adds each file rounded up, and fitText compares it with the CD
  // capacities.
  qint64 bytes = 0;
  qint64 sectors = kFileSystemSectors;
  void add(qint64 fileBytes) {
    bytes += fileBytes;
    sectors += ::sectors(fileBytes);
  }
};

// Returns -1 when there is no picture, so discSize adds nothing. A picture from a file is sized
// from that file; a picture from a track's tag is read out of the tag to learn its size.
qint64 pictureBytes(const disc::PlannedPicture& picture) {
  if (picture.name.isEmpty()) return -1;
  if (!picture.fromFile.isEmpty()) return QFileInfo(picture.fromFile).size();
  return disc::tagPicture(picture.fromTagOf).bytes.size();
}

// Adds up the album tracks and covers, the singles, the disc cover and the catalogue. The
// catalogue is sized by building its bytes from the plan's album names.
DiscSize discSize(const disc::Plan& plan) {
  DiscSize size;
  for (const disc::PlannedAlbum& album : plan.albums) {
    for (const disc::PlannedTrack& track : album.tracks) size.add(track.source->bytes);
    if (const qint64 cover = pictureBytes(album.cover); cover >= 0) size.add(cover);
  }
  for (const disc::PlannedTrack& single : plan.singles) size.add(single.source->bytes);
  if (const qint64 cover = pictureBytes(plan.discCover); cover >= 0) size.add(cover);
  size.add(disc::catalogueBytes(disc::albumNames(plan)).size());
  return size;
}

// Example: 350000 sectors is over 333000 but not over 360000, so the 700 MB message is chosen.
QString fitText(const DiscSize& size) {
  if (size.sectors <= kCd650Sectors) return QStringLiteral("fits a 650 MB CD");
  if (size.sectors <= kCd700Sectors) return QStringLiteral("fits a 700 MB CD, not a 650 MB one");
  return QStringLiteral("too big for a 700 MB CD (a DVD or a folder will do)");
}

// The dry-run listing: album numbers are 1-based and padded to two digits, and each track line
// shows its name on the disc, then the source path it is copied from.
void printPlan(const disc::Plan& plan) {
  for (size_t a = 0; a < plan.albums.size(); ++a) {
    const disc::PlannedAlbum& album = plan.albums[a];
    std::printf("album %02d  %s  (%zu tracks%s)\n", static_cast<int>(a) + 1, qUtf8Printable(album.name),
                album.tracks.size(),
                album.cover.name.isEmpty() ? "" : qUtf8Printable(QStringLiteral(", ") + album.cover.name));
    for (const disc::PlannedTrack& track : album.tracks) {
      std::printf("  %s  <- %s\n", qUtf8Printable(track.name), qUtf8Printable(track.source->path));
    }
  }
  std::printf("singles  (%zu)\n", plan.singles.size());
  for (const disc::PlannedTrack& single : plan.singles) {
    std::printf("  %s  <- %s\n", qUtf8Printable(single.name), qUtf8Printable(single.source->path));
  }
  if (!plan.discCover.name.isEmpty()) {
    std::printf("disc cover  %s  <- %s\n", qUtf8Printable(plan.discCover.name),
                qUtf8Printable(plan.discCover.fromFile));
  }
}

// Adds an s unless the count is exactly 1: 0 files, 1 file, 2 files.
QString counted(qsizetype count, const char* noun) {
  return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(noun)).arg(count == 1 ? "" : "s");
}

// tracks counts only album tracks, since singles have their own count. leftOut is the number of
// files the engine refused.
void printSummary(const disc::Plan& plan, int leftOut) {
  int tracks = 0;
  for (const disc::PlannedAlbum& album : plan.albums) tracks += static_cast<int>(album.tracks.size());
  const DiscSize size = discSize(plan);
  std::printf("%s, %s, %s, %s: %s\n", qUtf8Printable(counted(plan.albums.size(), "album")),
              qUtf8Printable(counted(tracks, "track")),
              qUtf8Printable(counted(plan.singles.size(), "single")),
              qUtf8Printable(prepare::sizeText(size.bytes)), qUtf8Printable(fitText(size)));
  if (leftOut > 0) {
    std::printf("%s left out as not playable (listed on standard error)\n",
                qUtf8Printable(counted(leftOut, "file")));
  }
}

// The image through xorriso, its arguments as a vector: no shell sees the
// names.
bool makeImage(const Options& options) {
  // Runs only after DEST is complete, because xorriso takes the whole DEST folder as the image
  // contents. -r and -J add the Rock Ridge and Joliet names, and -V sets the volume label.
  QProcess xorriso;
  // What xorriso says matters only when it fails.
  xorriso.setProcessChannelMode(QProcess::MergedChannels);
  xorriso.start(QStringLiteral("xorriso"), {"-as", "mkisofs", "-quiet", "-r", "-J", "-V", options.label, "-o",
                                            options.image, options.destination});
  // -1 waits with no time limit. A failure to start or to finish is reported with Qt's error text.
  if (!xorriso.waitForStarted() || !xorriso.waitForFinished(-1)) {
    say(QStringLiteral("xorriso could not be run: ") + xorriso.errorString());
    return false;
  }
  // On a crash or a non-zero exit, xorriso's merged output is copied to standard error before the
  // message.
  if (xorriso.exitStatus() != QProcess::NormalExit || xorriso.exitCode() != 0) {
    std::fputs(xorriso.readAll().constData(), stderr);
    say(QStringLiteral("xorriso could not write %1; the disc folder %2 is complete")
            .arg(options.image, options.destination));
    return false;
  }
  std::printf("image %s  (%s, volume %s)\n", qUtf8Printable(options.image),
              qUtf8Printable(fileSizeText(options.image)), qUtf8Printable(options.label));
  return true;
}

// The room on the file system that will hold `destination` (which may not
// exist yet), or -1 when it cannot be told.
qint64 freeBytes(const QString& destination) {
  // Climbs from DEST one parent at a time until a path exists or the root is reached, because
  // QStorageInfo needs an existing path. For example, /media/usb/new/disc with only /media/usb
  // present is measured at /media/usb.
  QFileInfo existing(QFileInfo(destination).absoluteFilePath());
  while (!existing.exists() && !existing.isRoot()) existing.setFile(existing.absolutePath());
  const QStorageInfo storage(existing.absoluteFilePath());
  return storage.isValid() ? storage.bytesAvailable() : -1;
}

// Everything that can be known to be wrong before the collection is read.
QString optionFault(const Options& options) {
  // Checks DEST first, then each source in order, and then, only with --iso, the image name, its
  // place, xorriso and the label. The first fault found is returned.
  if (const QString fault = destinationFault(options.destination); !fault.isEmpty()) return fault;
  for (const disc::Source& source : options.sources) {
    if (!QFileInfo::exists(source.path)) return source.path + QStringLiteral(": no such file or folder");
    // A pipe would hold the file check until something writes into it.
    if (!prepare::isRegularFile(QFile::encodeName(source.path)) && !QFileInfo(source.path).isDir())
      return source.path + QStringLiteral(": not a regular file or folder (a pipe, device or socket)");
  }
  // Without --iso the label is not checked here; main has already refused a changed label that
  // comes without --iso.
  if (options.image.isEmpty()) return QString();
  if (QFileInfo::exists(options.image))
    return options.image + QStringLiteral(" exists; give a new image name");
  const QString imagePath = QFileInfo(options.image).absoluteFilePath();
  // The trailing slash keeps /out/disc2 from counting as inside /out/disc.
  if (imagePath.startsWith(QDir(options.destination).absolutePath() + u'/'))
    return QStringLiteral("the image cannot lie inside DEST, which becomes its contents");
  if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty())
    return QStringLiteral("--iso needs xorriso (Debian package xorriso)");
  if (!validLabel(options.label))
    return QStringLiteral("--label takes up to 32 letters, digits, blanks, - and _, not blanks alone");
  return QString();
}

// Returns 0 on success and 1 on any fault. DEST is not touched until the plan exists and the
// free-space check has passed.
int prepareDisc(const Options& options) {
  if (const QString fault = optionFault(options); !fault.isEmpty()) {
    say(fault);
    return 1;
  }
  // On a terminal a bar while the engine looks at every file; nothing
  // otherwise, where the listing that follows says it all.
  std::optional<prepare::Progress> checking;
  // Every file is opened with the engine first: what it cannot play is
  // left out, with the reason.
  const auto engineTakes = [](disc::SourceFile& file) -> std::optional<QString> {
    // Returning a reason marks the file as unplayable; a playable file keeps its duration for the
    // plan.
    const prepare::StreamCheck check = prepare::checkStream(file.localPath);
    if (!check.playable) return check.reason;
    file.seconds = check.seconds;
    return std::nullopt;
  };
  const disc::Collection collection =
      disc::readCollection(options.sources, engineTakes, [&checking](int, int total) {
        if (!checking) checking.emplace(QStringLiteral("checking"), total, 0, false);
        checking->fileDone(QString());
        return true;
      });
  // The bar is ended before the left-out list is printed.
  checking.reset();
  for (const QString& fault : collection.unplayable) say(QStringLiteral("left out: ") + fault);
  // An empty collection stops here, so makePlan always gets at least one file.
  if (collection.files.empty()) {
    say(QStringLiteral("no playable MP3 files under the sources; nothing written"));
    return 1;
  }
  // The disc cover is looked for in the first SOURCE folder that is not a --singles entry, in the
  // order of the sources. If there is none, the folder name stays empty.
  QString discCoverFolder;
  for (const disc::Source& source : options.sources) {
    if (!source.singles && QFileInfo(source.path).isDir()) {
      discCoverFolder = source.path;
      break;
    }
  }
  QString error;
  // When the collection cannot go on a disc, makePlan reports why in error, which may run to
  // several lines; each line is said on its own.
  const std::optional<disc::Plan> plan = disc::makePlan(collection, discCoverFolder, error);
  if (!plan) {
    for (const QString& line : error.split(u'\n')) say(line);
    say(QStringLiteral("nothing written"));
    return 1;
  }
  // A dry run prints the plan and the summary, then stops before the free-space check and any
  // writing.
  if (options.dryRun) {
    printPlan(*plan);
    printSummary(*plan, static_cast<int>(collection.unplayable.size()));
    return 0;
  }
  const DiscSize size = discSize(*plan);
  // The check is skipped when the free space cannot be told (-1). It compares plain bytes, not
  // rounded sectors.
  if (const qint64 room = freeBytes(options.destination); room >= 0 && room < size.bytes) {
    say(QStringLiteral("%1 has %2 free, and the disc needs %3; nothing written")
            .arg(options.destination, prepare::sizeText(room), prepare::sizeText(size.bytes)));
    return 1;
  }
  // A failed write leaves the files copied so far in place. The message tells how many there are,
  // or says nothing was written when the count is zero.
  if (const prepare::WriteOutcome written =
          prepare::writeDisc(*plan, options.destination, options.replayGain);
      !written.complete) {
    say(written.error);
    say(written.filesWritten == 0 ? QStringLiteral("nothing written")
                                  : QStringLiteral("%1 holds the %2 copied so far, without a catalogue")
                                        .arg(options.destination, counted(written.filesWritten, "file")));
    return 1;
  }
  printSummary(*plan, static_cast<int>(collection.unplayable.size()));
  // A failed image gives status 1, although the folder itself is complete.
  if (!options.image.isEmpty() && !makeImage(options)) return 1;
  return 0;
}

}  // namespace

// --help, -h and --check count only as the first argument. Any later argument that starts with a
// dash and is not a known option is refused as unknown.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList args = application.arguments().mid(1);
  if (args.isEmpty()) return usageError(QStringLiteral("missing SOURCE and DEST"));
  if (args[0] == u"--help" || args[0] == u"-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args[0] == u"--check") {
    if (args.size() != 2) return usageError(QStringLiteral("--check takes one DIR"));
    // checkDisc prints its own table; its result is reduced to 0 or 1.
    return prepare::checkDisc(args[1]) == 0 ? 0 : 1;
  }
  Options options;
  QStringList paths;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    // An option that takes a value takes the next argument whatever it looks like: --label
    // --dry-run sets the label to "--dry-run".
    const bool takesValue =
        arg == u"--singles" || arg == u"--iso" || arg == u"--label" || arg == u"--replaygain";
    if (takesValue && i + 1 >= args.size()) return usageError(arg + QStringLiteral(" takes a value"));
    if (arg == u"--singles") {
      options.sources.push_back({args[++i], true});
    } else if (arg == u"--iso") {
      options.image = args[++i];
    } else if (arg == u"--label") {
      options.label = args[++i];
    } else if (arg == u"--replaygain") {
      const QString mode = args[++i];
      if (mode == u"keep") {
        options.replayGain = prepare::ReplayGainMode::KeepTagged;
      } else if (mode == u"recompute") {
        options.replayGain = prepare::ReplayGainMode::Recompute;
      } else {
        return usageError(QStringLiteral("--replaygain takes keep or recompute"));
      }
    } else if (arg == u"--no-replaygain") {
      options.replayGain = prepare::ReplayGainMode::Off;
    } else if (arg == u"--dry-run") {
      options.dryRun = true;
    } else if (arg == u"--") {
      paths += args.mid(i + 1);
      break;
    } else if (arg.startsWith(u'-') && arg.size() > 1) {
      return usageError(QStringLiteral("unknown option ") + arg);
    } else {
      paths.append(arg);
    }
  }
  if (paths.isEmpty()) return usageError(QStringLiteral("missing DEST"));
  // The last path is DEST and the others are SOURCEs: given a b c, c is DEST and a and b are read.
  options.destination = paths.takeLast();
  for (const QString& path : paths) options.sources.push_back({path, false});
  // --singles entries count as sources, so "--singles x DEST" is a complete call.
  if (options.sources.empty()) return usageError(QStringLiteral("missing SOURCE"));
  // The test only compares with the default, so an explicit --label ZEMBA without --iso passes.
  if (options.label != kDefaultLabel && options.image.isEmpty())
    return usageError(QStringLiteral("--label goes with --iso"));
  return prepareDisc(options);
}
