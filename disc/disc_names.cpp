/*
 * Turns titles and numbers into file names that FAT and Joliet accept, and reads album track names
 * back. safeNameText cleans a text and cutToLength shortens it; trackFileName and singleFileName
 * build on both. parseTrackName takes apart the "AA_TT Title" form that trackFileName writes.
 */
#include "disc/disc_names.h"

namespace disc {

namespace {

// What FAT and Joliet refuse in a name, and what stands for it instead.
QString replacementFor(QChar c) {
  switch (c.unicode()) {
    case u'/':
    case u'\\':
    case u'|':
    case u':': return QStringLiteral("-");
    case u'"': return QStringLiteral("'");
    case u'<': return QStringLiteral("(");
    case u'>': return QStringLiteral(")");
    case u'*': return QStringLiteral("_");
    case u';': return QStringLiteral(",");
    case u'?': return QString();
    default: return QString(c);
  }
}

bool isBlankOrDot(QChar c) { return c == u' ' || c == u'.'; }

QString withoutTrailingBlanksAndDots(QString text) {
  while (!text.isEmpty() && isBlankOrDot(text.back())) text.chop(1);
  return text;
}

}  // namespace

// Pads to at least two digits: 7 gives "07", while 123 stays "123".
QString twoDigits(int number) { return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')); }

bool isAlbumTrackName(const QString& name) { return name.size() >= 3 && name[2] == u'_'; }

QString safeNameText(const QString& text) {
  // Composing first turns a letter with a separate accent into one character before the
  // replacements and the length count.
  const QString composed = text.normalized(QString::NormalizationForm_C);
  QString safe;
  safe.reserve(composed.size());
  bool blankPending = false;
  for (qsizetype i = 0; i < composed.size(); ++i) {
    const QChar c = composed[i];
    // A lone half of a surrogate pair names no character.
    if (c.isSurrogate()) {
      const bool pair = c.isHighSurrogate() && i + 1 < composed.size() && composed[i + 1].isLowSurrogate();
      if (!pair) continue;
      safe += c;
      safe += composed[++i];
      continue;
    }
    if (c.isSpace() || c.category() == QChar::Other_Control) {
      // A run of blanks and controls becomes one blank, written only when another character
      // follows, so no blank is left at the start or the end.
      blankPending = !safe.isEmpty();
      continue;
    }
    if (blankPending) safe += u' ';
    blankPending = false;
    // "Act 1: Intro" reads best as "Act 1 - Intro".
    const bool colonBeforeBlank = c == u':' && i + 1 < composed.size() && composed[i + 1].isSpace();
    // "Act 1: Intro" gives "Act 1", then " -", then the pending blank before "Intro".
    safe += colonBeforeBlank ? QStringLiteral(" -") : replacementFor(c);
  }
  while (!safe.isEmpty() && isBlankOrDot(safe.front())) safe.remove(0, 1);
  return withoutTrailingBlanksAndDots(safe);
}

QString cutToLength(const QString& text, int units) {
  if (text.size() <= units) return text;
  QString cut = text.left(units);
  // Lengths count UTF-16 units; a cut that ends on a high surrogate loses it, so no pair is split,
  // and the result may be shorter than units.
  if (cut.back().isHighSurrogate()) cut.chop(1);
  return withoutTrailingBlanksAndDots(cut);
}

QString trackFileName(int album, int track, const QString& title) {
  QString safeTitle = safeNameText(title);
  if (safeTitle.isEmpty()) safeTitle = QStringLiteral("Track ") + twoDigits(track);
  // The title gets whatever is left of kLongestName after the numbered prefix and the extension.
  const int room = kLongestName - kTrackPrefixLength - static_cast<int>(kTrackExtension.size());
  return twoDigits(album) + u'_' + twoDigits(track) + u' ' + cutToLength(safeTitle, room) + kTrackExtension;
}

QString singleFileName(const QString& text) {
  QString name = safeNameText(text);
  if (name.isEmpty()) name = QStringLiteral("Single");
  // A single never begins with two digits or has '_' third: "07 Song" becomes "_07 Song" and
  // "ab_cd" becomes "ab-cd", so it cannot pass parseTrackName or isAlbumTrackName.
  if (name.size() >= 2 && name[0].isDigit() && name[1].isDigit()) name.prepend(u'_');
  if (isAlbumTrackName(name)) name[2] = u'-';
  const int room = kLongestName - static_cast<int>(kTrackExtension.size());
  return cutToLength(name, room) + kTrackExtension;
}

QString albumCoverName(int album, const QString& extension) {
  return twoDigits(album) + QStringLiteral("_cover.") + extension;
}

QString discCoverName(const QString& extension) { return QStringLiteral("cover.") + extension; }

std::optional<TrackName> parseTrackName(const QString& name) {
  const auto digit = [&name](int i) { return name[i] >= u'0' && name[i] <= u'9'; };
  // Only the six-character prefix form is checked; the title is what lies between the prefix and
  // the last units, as many as kTrackExtension holds.
  if (name.size() < kTrackPrefixLength + kTrackExtension.size()) return std::nullopt;
  if (!digit(0) || !digit(1) || name[2] != u'_' || !digit(3) || !digit(4) || name[5] != u' ')
    return std::nullopt;
  TrackName parts;
  parts.album = name.left(2).toInt();
  parts.track = name.mid(3, 2).toInt();
  parts.title = name.mid(kTrackPrefixLength, name.size() - kTrackPrefixLength - kTrackExtension.size());
  return parts;
}

}  // namespace disc
