// The catalogue of a prepared disc: its text read into album names as the
// jukebox reads it, and written from them as zemba-prepare writes it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "disc/catalogue.h"

namespace {

// Each case's bytes are decoded to text and then split into items; the mixed-encoding case expects
// valid UTF-8 to decode as UTF-8 and the lone byte 0xEF as its ISO-8859-1 character.
TEST(Catalogue, ItemsOfTheText) {
  struct Case {
    const char* name;
    QByteArray text;
    QStringList items;
  };
  const Case cases[] = {
      {"commas separate", "Rock, Pop", {"Rock", "Pop"}},
      {"quotes hold commas", "\"Rock, Pop\"", {"Rock, Pop"}},
      {"empty catalogue", "", {}},
      {"blanks, empty lines, CRLF", "  Jazz  \r\n\r\n \nBlues\n", {"Jazz", "Blues"}},
      {"empty place between commas", "A,,B", {"A", "", "B"}},
      {"text after a closing quote", "\"Q\" tail, Next", {"Q", "Next"}},
      {"unclosed quote ends at the line end",
       "\"Open, still\r\nNext\n\"Last",
       {"Open, still", "Next", "Last"}},
      {"UTF-8 and ISO-8859-1 bytes",
       "Caf\xc3\xa9\nNa\xefve",
       {QStringLiteral("Café"), QStringLiteral("Naïve")}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "First",
       {"First"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(disc::catalogueItems(disc::decodeCatalogueText(c.text)), c.items) << c.name;
  }
}

// Only the mark that opens the file is dropped; one inside a name is a
// character.
TEST(Catalogue, ByteOrderMarkInsideAName) {
  // Only the leading byte-order mark is dropped; the inner one stays as U+FEFF.
  EXPECT_EQ(disc::decodeCatalogueText("\xEF\xBB\xBF"
                                      "A\xEF\xBB\xBF"
                                      "B"),
            QStringLiteral("A\uFEFFB"));
  EXPECT_EQ(disc::catalogueItems(disc::decodeCatalogueText("One\n\xEF\xBB\xBFTwo")),
            (QStringList{"One", QStringLiteral("\uFEFFTwo")}));
}

// Names that need quoting, padding trimmed, a line break or no text at all must survive writing
// and reading in their written form.
TEST(Catalogue, ReadsBackTheNamesItWrites) {
  const QStringList names = {QStringLiteral("Rock, Pop"),
                             QStringLiteral("Say \"Hi\""),
                             QStringLiteral("\"Quoted\" start"),
                             QStringLiteral("Both, \"kinds\""),
                             QStringLiteral("  padded  "),
                             QStringLiteral("two\nlines"),
                             QStringLiteral("State2"),
                             QString::fromUtf8("Ünïcödé, ça va"),
                             QString()};
  const QByteArray bytes = disc::catalogueBytes(names);
  // Commas force surrounding quotes, inner double quotes become single quotes, blanks are trimmed,
  // a line break becomes a space, State2 gains " (album)", and the empty name is written as "".
  EXPECT_EQ(bytes,
            QByteArray("\"Rock, Pop\"\nSay \"Hi\"\n'Quoted' start\n\"Both, 'kinds'\"\npadded\ntwo lines\n"
                       "State2 (album)\n\"\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9, \xC3\xA7\x61 va\"\n"
                       "\"\"\n"));
  QStringList written;
  for (const QString& name : names) written.append(disc::catalogueName(name));
  // Reading back yields catalogueName of each name, not the name itself, so the round trip is
  // checked against the written forms.
  EXPECT_EQ(disc::catalogueItems(disc::decodeCatalogueText(bytes)), written);
}

}  // namespace
