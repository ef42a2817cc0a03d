// The drive search over a mount table the test writes: which mounts are
// media, letters that stay with their media, a stick mounted or taken out
// while the jukebox runs, a folder of MP3 files without a catalogue, the
// catalogue's album limit, and "Open folder…".
#include "disc_fixture.h"
#include "fake_control.h"
#include "jukebox/drive_info.h"
#include "jukebox/jukebox.h"
#include "jukebox/mount_table.h"

#include <QDir>
#include <QTest>

#include <memory>

#include <sys/time.h>
#include <ctime>

using jukebox::Jukebox;

namespace {

// A machine whose mount table the test rewrites; devices named "/dev/removable*"
// are the ones the kernel marks removable.
struct Machine {
  QByteArray table = "/dev/vda1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n";

  void mount(const QString& device, const QString& folder, const char* fileSystem) {
    table += device.toLocal8Bit() + ' ' + folder.toLocal8Bit() + ' ' + fileSystem + " rw 0 0\n";
  }
  void unmount(const QString& folder) {
    QByteArray kept;
    for (const QByteArray& line : table.split('\n')) {
      if (!line.isEmpty() && line.split(' ').value(1) != folder.toLocal8Bit()) kept += line + '\n';
    }
    table = kept;
  }
  jukebox::DriveInfo drives(const QString& discFolder = {}) {
    return jukebox::DriveInfo(discFolder, {[this] { return table; },
                                           [](const QString& device) {
                                             return device.startsWith(QStringLiteral("/dev/removable"));
                                           },
                                           QStringLiteral("alice")});
  }
};

QString folderOf(const DiscFolder& disc) { return disc.folder.path(); }

// Sets a folder's modification time `secondsAgo` into the past, as a disc
// burned long ago has it.
// Times are counted from one moment fixed at the first call, so that two
// calls asking for the same age give the same time even across a second.
bool age(const QString& folder, int secondsAgo) {
  static const time_t reference = time(nullptr);
  const timeval times[2] = {{reference - secondsAgo, 0}, {reference - secondsAgo, 0}};
  return utimes(QFile::encodeName(folder).constData(), times) == 0;
}

}  // namespace

class DriveSearchTest : public QObject {
  Q_OBJECT
 private slots:
  void mediaAmongMounts_data();
  void mediaAmongMounts();
  void lettersStayWithTheirMedia();
  void stickMountedAndTakenOut();
  void folderWithoutCatalogueOffered();
  void unchangedRootNotReadAgain();
  void catalogueOfTooManyAlbums();
  void openFolder();
};

void DriveSearchTest::mediaAmongMounts_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<bool>("medium");
  QTest::newRow("optical drive") << QByteArray("/dev/sr0 /mnt/cdrom iso9660 ro 0 0") << true;
  QTest::newRow("disc image") << QByteArray("/dev/loop3 /srv/image iso9660 ro 0 0") << true;
  QTest::newRow("udf disc") << QByteArray("/dev/loop4 /srv/dvd udf ro 0 0") << true;
  QTest::newRow("stick under /run/media")
      << QByteArray("/dev/sdb1 /run/media/alice/STICK vfat rw 0 0") << true;
  QTest::newRow("stick under /media") << QByteArray("/dev/sdc1 /media/alice/Music exfat rw 0 0") << true;
  QTest::newRow("blank in the label")
      << QByteArray("/dev/sdb1 /run/media/alice/MY\\040STICK vfat rw 0 0") << true;
  QTest::newRow("removable device elsewhere") << QByteArray("/dev/removable1 /mnt/usb ext4 rw 0 0") << true;
  QTest::newRow("another user's stick") << QByteArray("/dev/sdb1 /run/media/bob/STICK vfat rw 0 0") << false;
  QTest::newRow("the user's media folder itself")
      << QByteArray("tmpfs /run/media/alice tmpfs rw 0 0") << false;
  QTest::newRow("fixed disk") << QByteArray("/dev/sda2 /home ext4 rw 0 0") << false;
  QTest::newRow("runtime folder") << QByteArray("tmpfs /run/user/1000 tmpfs rw 0 0") << false;
}

void DriveSearchTest::mediaAmongMounts() {
  QFETCH(QByteArray, line);
  QFETCH(bool, medium);
  const std::vector<jukebox::Mount> mounts = jukebox::parseMountTable(line + "\n");
  QCOMPARE(mounts.size(), size_t{1});
  const QStringList found = jukebox::mediaFolders(mounts, QStringLiteral("alice"), [](const QString& device) {
    return device.startsWith(QStringLiteral("/dev/removable"));
  });
  QCOMPARE(found.size(), medium ? 1 : 0);
  if (line.contains("\\040")) QCOMPARE(found.value(0), QStringLiteral("/run/media/alice/MY STICK"));
}

// A medium keeps its letter while it stays mounted, whatever comes and
// goes around it; drive E is the --disc folder's.
void DriveSearchTest::lettersStayWithTheirMedia() {
  Machine machine;
  machine.mount("/dev/sr0", "/media/cdrom0", "iso9660");
  machine.mount("/dev/sdb1", "/run/media/alice/ONE", "vfat");
  jukebox::DriveInfo drives = machine.drives("/srv/disc");
  QCOMPARE(drives.rootPath(u'c'), "/");
  QCOMPARE(drives.rootPath(u'd'), "/media/cdrom0/");
  QCOMPARE(drives.rootPath(u'e'), "/srv/disc/");
  QCOMPARE(drives.rootPath(u'f'), "/run/media/alice/ONE/");

  machine.unmount("/media/cdrom0");
  machine.mount("/dev/sdc1", "/run/media/alice/TWO", "vfat");
  machine.mount("/dev/sdd1", "/run/media/alice/THREE", "vfat");
  drives.refresh();
  QCOMPARE(drives.rootPath(u'd'), "/run/media/alice/TWO/");
  QCOMPARE(drives.rootPath(u'f'), "/run/media/alice/ONE/");
  QCOMPARE(drives.rootPath(u'g'), "/run/media/alice/THREE/");

  // Without a --disc folder, E is a medium's; a folder opened later takes
  // E and the medium moves on.
  jukebox::DriveInfo plain = machine.drives();
  QCOMPARE(plain.rootPath(u'e'), "/run/media/alice/TWO/");
  plain.setDiscFolder("/srv/opened");
  QCOMPARE(plain.rootPath(u'e'), "/srv/opened/");
  QCOMPARE(plain.rootPath(u'f'), "/run/media/alice/THREE/");
  QCOMPARE(plain.rootPath(u'g'), "/run/media/alice/TWO/");
}

// Mounted while the jukebox waits, the stick is played at the tick that finds it;
// taken out while a track plays, the jukebox lets go of its files and
// waits again; another stick given the same letter is a new disc.
void DriveSearchTest::stickMountedAndTakenOut() {
  const DiscFolder stick({"01_01 Dawn.mp3", "01_02 Noon.mp3"}, "Morning\n");
  const DiscFolder other({"01_01 Riff.mp3"}, "Rock\n");
  Machine machine;
  FakeControl control;
  Jukebox jukebox(control, machine.drives(), QDir::tempPath());
  QStringList notices;
  jukebox.notice = [&notices](const QString& line) { notices << line; };
  jukebox.tick();
  QCOMPARE(jukebox.state().playerState, jukebox::kScanning);

  machine.mount("/dev/removable2", folderOf(stick), "vfat");
  machine.mount("/dev/sdd1", "/run/media/alice/ELSEWHERE", "vfat");  // no such folder: passed over
  jukebox.tick();
  QCOMPARE(control.loadedNames(), QStringList{"01_01 Dawn.mp3"});
  QCOMPARE(control.status, 1);

  machine.unmount(folderOf(stick));
  jukebox.tick();
  QCOMPARE(jukebox.state().playerState, jukebox::kScanning);
  QCOMPARE(control.status, 0);  // the control holds no file of the stick
  QCOMPARE(notices, QStringList{"the disc at " + stick.root() + " is gone; waiting for a disc"});

  machine.unmount("/run/media/alice/ELSEWHERE");
  machine.mount("/dev/removable3", folderOf(other), "vfat");
  jukebox.tick();
  jukebox.tick();
  QCOMPARE(control.loadedNames(), (QStringList{"01_01 Dawn.mp3", "01_01 Riff.mp3"}));
  QCOMPARE(jukebox.screen().AlbumList, (QStringList{"Rock", "Misc Singles"}));
}

// MP3 files without zemba.ini: read in the background, then offered for
// play with one line however many ticks pass; the offer goes with the
// stick, comes back with it, and a catalogue written later plays as ever.
void DriveSearchTest::folderWithoutCatalogueOffered() {
  const DiscFolder stick({"01_01 Dawn.mp3", "Song.mp3"}, QByteArray());
  const DiscFolder empty({}, QByteArray());
  Machine machine;
  machine.mount("/dev/removable2", folderOf(empty), "vfat");
  machine.mount("/dev/removable3", folderOf(stick), "vfat");
  FakeControl control;
  Jukebox jukebox(control, machine.drives(), QDir::tempPath());
  QStringList notices;
  jukebox.notice = [&notices](const QString& line) { notices << line; };
  const QString name = QFileInfo(folderOf(stick)).fileName();
  const auto offered = [&jukebox, &name] {
    jukebox.tick();
    return jukebox.screen().offeredMedium == name;
  };
  QTRY_VERIFY_WITH_TIMEOUT(offered(), 5000);
  for (int tick = 0; tick < 4; ++tick) jukebox.tick();
  const QString line = stick.root() + " holds MP3 files but no zemba.ini catalogue; \"Play " + name +
                       "\" plays them as a disc";
  QCOMPARE(notices, QStringList{line});
  QCOMPARE(jukebox.screen().trayToolTip, jukebox::kTrayToolTipAtStart);
  QVERIFY(control.loadPaths.isEmpty());

  machine.unmount(folderOf(stick));
  jukebox.tick();
  QCOMPARE(jukebox.screen().offeredMedium, QString());
  // Back again, it is offered again: it is another insertion.
  machine.mount("/dev/removable3", folderOf(stick), "vfat");
  QTRY_VERIFY_WITH_TIMEOUT(offered(), 5000);
  QCOMPARE(notices, (QStringList{line, line}));

  stick.write("zemba.ini", "Morning\n");
  jukebox.tick();
  jukebox.tick();
  QCOMPARE(control.loadedNames(), QStringList{"01_01 Dawn.mp3"});
  QCOMPARE(notices.size(), 2);
}

// The scan runs every tick for hours: a root that held no catalogue is
// read again only when it has changed (its time, or another medium in its
// place). A catalogue slipped in without the folder's time moving is
// therefore not seen until the folder changes.
void DriveSearchTest::unchangedRootNotReadAgain() {
  const DiscFolder stick({"01_01 Dawn.mp3"}, QByteArray());
  Machine machine;
  machine.mount("/dev/removable2", folderOf(stick), "vfat");
  FakeControl control;
  Jukebox jukebox(control, machine.drives(), QDir::tempPath());
  QVERIFY(age(folderOf(stick), 60));
  jukebox.tick();
  stick.write("zemba.ini", "Morning\n");
  QVERIFY(age(folderOf(stick), 60));
  for (int tick = 0; tick < 3; ++tick) jukebox.tick();
  QCOMPARE(jukebox.state().playerState, jukebox::kScanning);
  QVERIFY(age(folderOf(stick), 30));
  jukebox.tick();
  jukebox.tick();
  QCOMPARE(control.loadedNames(), QStringList{"01_01 Dawn.mp3"});

  // A click on the disc picture looks at every drive again.
  const DiscFolder second({"01_01 Riff.mp3"}, QByteArray());
  machine.unmount(folderOf(stick));
  machine.mount("/dev/removable2", folderOf(second), "vfat");
  jukebox.tick();
  QVERIFY(age(folderOf(second), 60));
  jukebox.tick();
  second.write("zemba.ini", "Rock\n");
  QVERIFY(age(folderOf(second), 60));
  jukebox.tick();
  QCOMPARE(control.loadedNames().size(), 1);
  jukebox.rescan();
  jukebox.tick();
  jukebox.tick();
  QCOMPARE(control.loadedNames(), (QStringList{"01_01 Dawn.mp3", "01_01 Riff.mp3"}));
}

// Album numbers have two digits: a catalogue of 40,000 names gives 99
// albums and one line; album 1 plays, and going round the albums no
// counter wraps and nothing fails.
void DriveSearchTest::catalogueOfTooManyAlbums() {
  QByteArray names;
  for (int album = 1; album <= 40000; ++album) names += "Album " + QByteArray::number(album) + '\n';
  const DiscFolder disc({"01_01 Dawn.mp3", "02_01 Riff.mp3", "99_01 Last.mp3", "Song.mp3"}, names);
  FakeControl control;
  Jukebox jukebox(control, jukebox::DriveInfo(drivesWith({{u'e', disc.root()}})), QDir::tempPath());
  QStringList notices;
  QStringList failures;
  jukebox.notice = [&notices](const QString& line) { notices << line; };
  jukebox.stepFailed = [&failures](const QString& reason) { failures << reason; };
  jukebox.tick();
  jukebox.tick();
  QCOMPARE(jukebox.screen().AlbumList.size(), jukebox::kMostAlbums + 1);
  QCOMPARE(jukebox.screen().AlbumList.last(), jukebox::kMiscSingles);
  QCOMPARE(notices, QStringList{disc.root() + "zemba.ini names 40000 albums; only the first 99 are played"});
  QCOMPARE(control.loadedNames(), QStringList{"01_01 Dawn.mp3"});
  for (int track = 0; track < 7; ++track) {
    control.finishTrack();
    jukebox.tick();
  }
  // Albums 3 to 98 have no files and are passed over.
  QCOMPARE(control.loadedNames(),
           (QStringList{"01_01 Dawn.mp3", "02_01 Riff.mp3", "99_01 Last.mp3", "01_01 Dawn.mp3",
                        "02_01 Riff.mp3", "99_01 Last.mp3", "01_01 Dawn.mp3", "02_01 Riff.mp3"}));
  for (int album = 0; album < 300; ++album) jukebox.nextAlbum();
  QVERIFY(jukebox.state().albumNumber >= 1 && jukebox.state().albumNumber <= jukebox::kMostAlbums);
  QCOMPARE(failures, QStringList{});
  QCOMPARE(notices.size(), 1);
}

// "Open folder…": a prepared folder takes drive E's place and plays from
// album 1 at once, even over a playing disc; one of MP3 files without a
// catalogue plays once its tags are read.
void DriveSearchTest::openFolder() {
  const DiscFolder inserted({"01_01 Dawn.mp3"}, "Morning\n");
  const DiscFolder prepared({"01_01 Riff.mp3", "02_01 Jam.mp3"}, "Rock\nJazz\n");
  const DiscFolder unprepared({"Song.mp3"}, QByteArray());
  Machine machine;
  machine.mount("/dev/sr0", folderOf(inserted), "iso9660");
  FakeControl control;
  Jukebox jukebox(control, machine.drives(), QDir::tempPath());
  QStringList notices;
  jukebox.notice = [&notices](const QString& line) { notices << line; };
  jukebox.tick();
  jukebox.tick();
  QCOMPARE(control.loadedNames(), QStringList{"01_01 Dawn.mp3"});

  // Music without a catalogue plays once read, as a disc of one single.
  jukebox.openFolder(folderOf(unprepared));
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        jukebox.readingMoved();
        return control.loadedNames().size() == 2;
      }(),
      5000);
  QCOMPARE(control.loadedNames().last(), "Song.mp3");
  QCOMPARE(jukebox.screen().AlbumList, QStringList{"Misc Singles"});
  QVERIFY(notices.isEmpty());

  jukebox.openFolder(folderOf(prepared));
  QCOMPARE(control.loadedNames(), (QStringList{"01_01 Dawn.mp3", "Song.mp3", "01_01 Riff.mp3"}));
  QCOMPARE(jukebox.state().discDrive, "e");
  QCOMPARE(jukebox.screen().AlbumList, (QStringList{"Rock", "Jazz", "Misc Singles"}));
  jukebox.tick();  // the disc put aside is not said to be gone
  control.finishTrack();
  jukebox.tick();
  QCOMPARE(control.loadedNames().last(), "02_01 Jam.mp3");
  QVERIFY(notices.isEmpty());
}

QObject* newDriveSearchTest() { return new DriveSearchTest; }

#include "drive_search_test.moc"
