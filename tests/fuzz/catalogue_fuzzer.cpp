// Any bytes as a disc's catalogue: decoding its text, splitting it into
// album names, and looking for the mark of an unreadable catalogue.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "disc/catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString text = disc::decodeCatalogueText(bytes);
  // Valid UTF-8 reads as UTF-8 (an opening byte-order mark aside).
  if (!bytes.startsWith("\xEF\xBB\xBF") && bytes.isValidUtf8() && text != QString::fromUtf8(bytes))
    std::abort();
  for (const QString& item : disc::catalogueItems(text)) disc::isUnreadableCatalogueMark(item);
  return 0;
}
