/*
 * Keeps where each disc was left in an INI file read through QSettings, one section per disc key,
 * holding album, track, play mode, singles flag, file name, milliseconds and a LastUsed stamp.
 * discKey() builds that section name from a SHA-256 of the catalogue bytes and the sorted root
 * names. recall() reads a section back and rejects values out of range, keep() writes one, stamps
 * it and trims the file to kMostDiscs sections, and forget() drops one. Each call opens the file
 * anew, so the path is the only state held between calls.
 */
#include "jukebox/disc_places.h"

#include "jukebox/settings_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace jukebox {

namespace {

const QString kLastUsedKey = QStringLiteral("LastUsed");

// The most recent use of any disc, to order them by.
qint64 newestUse(const QSettings& places) {
  // Starting at 0 means an empty file, or a section without LastUsed, counts as 0, so the first
  // disc kept is stamped 1.
  qint64 newest = 0;
  for (const QString& disc : places.childGroups())
    newest = std::max(newest, places.value(disc + u'/' + kLastUsedKey).toLongLong());
  return newest;
}

}  // namespace

DiscPlaces DiscPlaces::inSettingsFolder() {
  return DiscPlaces(SettingsFiles::directory() + QStringLiteral("ZEMBA Player v1 places.ini"));
}

QString DiscPlaces::discKey(const QByteArray& catalogue, QStringList rootNames) {
  // Sorting makes the key independent of the order the directory listed the names in; the list is
  // a copy, so the caller's order is untouched.
  rootNames.sort();
  // Only the first 32 hex characters, that is 128 of the 256 digest bits, become the key.
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(catalogue);
  for (const QString& name : rootNames) {
    // A newline before each name keeps boundaries apart: names "ab" and "a","b" hash "\nab" and
    // "\na\nb", which differ.
    hash.addData(QByteArrayView("\n", 1));
    hash.addData(name.toUtf8());
  }
  // A section name of hexadecimal digits needs no escaping in the file.
  return QString::fromLatin1(hash.result().toHex().left(32));
}

std::optional<DiscPlace> DiscPlaces::recall(const QString& disc) const {
  const QSettings places(file_, QSettings::IniFormat);
  if (!places.childGroups().contains(disc)) return std::nullopt;
  // Yields nullopt when the key is missing or its text is not an integer, since toLongLong() then
  // reports failure.
  const auto number = [&](const char* key) {
    bool ok = false;
    const qlonglong value = places.value(disc + u'/' + QLatin1String(key)).toLongLong(&ok);
    return ok ? std::optional<qlonglong>(value) : std::nullopt;
  };
  const std::optional<qlonglong> album = number("Album"), track = number("Track"), mode = number("PlayMode"),
                                 milliseconds = number("Milliseconds");
  // A place edited by hand into nonsense is no place.
  if (!album || !track || !mode || !milliseconds || *album < 1 || *album > INT16_MAX || *track < 1 ||
      *track > INT16_MAX || (*mode != 1 && *mode != 2) || *milliseconds < 0)
    return std::nullopt;
  // The casts cannot truncate: album and track were checked to lie in 1..INT16_MAX. Singles and
  // File are not checked; missing, they read as false and empty.
  DiscPlace place;
  place.albumNumber = static_cast<int16_t>(*album);
  place.trackNumber = static_cast<int16_t>(*track);
  place.playMode = static_cast<int16_t>(*mode);
  place.singles = places.value(disc + QStringLiteral("/Singles")).toBool();
  place.file = places.value(disc + QStringLiteral("/File")).toString();
  place.milliseconds = *milliseconds;
  return place;
}

bool DiscPlaces::keep(const QString& disc, const DiscPlace& place) {
  // Creates the folder first, so the first keep() into a fresh settings folder can write.
  QDir().mkpath(QFileInfo(file_).absolutePath());
  QSettings places(file_, QSettings::IniFormat);
  places.beginGroup(disc);
  places.setValue(QStringLiteral("Album"), place.albumNumber);
  places.setValue(QStringLiteral("Track"), place.trackNumber);
  places.setValue(QStringLiteral("PlayMode"), place.playMode);
  places.setValue(QStringLiteral("Singles"), place.singles);
  places.setValue(QStringLiteral("File"), place.file);
  places.setValue(QStringLiteral("Milliseconds"), place.milliseconds);
  places.endGroup();
  // Uses are counted, not timed: a clock set back orders nothing wrongly.
  const qint64 thisUse = newestUse(places) + 1;
  // newestUse() also sees this disc's own earlier stamp, so the counter only rises: with stamps 3
  // and 7 in the file, this use is 8, the highest, and the trim below never removes the disc just
  // kept.
  places.setValue(disc + u'/' + kLastUsedKey, thisUse);
  QStringList discs = places.childGroups();
  // With 52 sections, sorting ascending by LastUsed and removing the first 52 − 50 = 2 drops the
  // two used longest ago.
  if (discs.size() > kMostDiscs) {
    std::sort(discs.begin(), discs.end(), [&](const QString& a, const QString& b) {
      return places.value(a + u'/' + kLastUsedKey).toLongLong() <
             places.value(b + u'/' + kLastUsedKey).toLongLong();
    });
    for (qsizetype i = 0; i < discs.size() - kMostDiscs; ++i) places.remove(discs[i]);
  }
  // sync() writes now, so that status() reports a failed write and keep() returns false.
  places.sync();
  return places.status() == QSettings::NoError;
}

void DiscPlaces::forget(const QString& disc) {
  QSettings places(file_, QSettings::IniFormat);
  // Removes the disc's whole section, every key under it.
  places.remove(disc);
  places.sync();
}

}  // namespace jukebox
