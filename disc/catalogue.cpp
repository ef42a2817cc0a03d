#include "disc/catalogue.h"

#include <algorithm>

namespace disc {

namespace {

// Length of the valid UTF-8 sequence starting at bytes[i], or 0; `code`
// receives the character it encodes.
int utf8SequenceLength(const QByteArray& bytes, qsizetype i, char32_t& code) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  int length = 0;
  char32_t minimum = 0;
  code = lead;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    minimum = 0x80;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    minimum = 0x800;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    minimum = 0x10000;
    code = lead & 0x07;
  } else
    return 0;
  if (i + length > bytes.size()) return 0;
  for (int k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code < minimum || code > 0x10FFFF || surrogate ? 0 : length;
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }
bool isLineEnd(QChar c) { return c == u'\n' || c == u'\r'; }

}  // namespace

QString decodeCatalogueText(const QByteArray& bytes) {
  QString text;
  text.reserve(bytes.size());
  // Editors may start the file with a byte-order mark; it is no part of a name.
  const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  for (qsizetype i = start; i < bytes.size();) {
    char32_t code = 0;
    const int length = utf8SequenceLength(bytes, i, code);
    if (length == 0) {
      text += QChar(static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      // Appended as a character: Qt's decoders would drop a U+FEFF inside
      // a name as if it opened the file.
      text += QStringView(QChar::fromUcs4(code));
      i += length;
    }
  }
  return text;
}

QStringList catalogueItems(const QString& text) {
  QStringList items;
  const qsizetype size = text.size();
  qsizetype i = 0;
  while (i < size) {
    while (i < size && isBlank(text[i])) ++i;
    if (i == size) break;
    if (isLineEnd(text[i])) {  // an empty line, or the end of one read in full
      ++i;
      continue;
    }
    QString item;
    if (text[i] == u'"') {
      // A name never spans lines: a quote left open ends at the line end,
      // so that it cannot swallow the rest of the catalogue.
      qsizetype end = i + 1;
      while (end < size && text[end] != u'"' && !isLineEnd(text[end])) ++end;
      item = text.mid(i + 1, end - i - 1);
      i = end < size && text[end] == u'"' ? end + 1 : end;
      // Whatever follows the closing quote up to the separator is dropped.
      while (i < size && text[i] != u',' && !isLineEnd(text[i])) ++i;
    } else {
      const qsizetype start = i;
      while (i < size && text[i] != u',' && !isLineEnd(text[i])) ++i;
      item = text.mid(start, i - start);
      while (!item.isEmpty() && isBlank(item.back())) item.chop(1);
    }
    items.append(item);
    if (i < size && text[i] == u',') ++i;
  }
  return items;
}

bool looksLikeText(const QByteArray& bytes) {
  // Tabs, line ends, form feeds and the end-of-file mark of old editors
  // are what a text file may hold below the blank.
  return std::none_of(bytes.begin(), bytes.end(), [](char byte) {
    const auto code = static_cast<unsigned char>(byte);
    const bool textControl = code == '\t' || code == '\n' || code == '\r' || code == '\f' || code == 0x1A;
    return (code < 0x20 && !textControl) || code == 0x7F;
  });
}

bool isUnreadableCatalogueMark(const QString& item) { return item.toLower() == u"state2"; }

QString catalogueName(const QString& name) {
  QString oneLine = name;
  for (QChar& c : oneLine) {
    if (c.category() == QChar::Other_Control) c = u' ';
  }
  oneLine = oneLine.trimmed();
  if (oneLine.contains(u',') || oneLine.startsWith(u'"')) oneLine.replace(u'"', u'\'');
  if (isUnreadableCatalogueMark(oneLine)) oneLine += QStringLiteral(" (album)");
  return oneLine;
}

QByteArray catalogueBytes(const QStringList& names) {
  QByteArray bytes;
  for (const QString& name : names) {
    const QString item = catalogueName(name);
    const bool quoted = item.isEmpty() || item.contains(u',');
    bytes += (quoted ? u'"' + item + u'"' : item).toUtf8();
    bytes += '\n';
  }
  return bytes;
}

}  // namespace disc
