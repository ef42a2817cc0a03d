// The catalogue file of a prepared disc: album names as items separated by
// commas and line ends, an item in double quotes may hold commas.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace disc {

// The file's text: UTF-8, with any byte that is not part of a valid UTF-8
// sequence taken as ISO-8859-1 (catalogues written on older systems); a
// leading byte-order mark is dropped.
QString decodeCatalogueText(const QByteArray& bytes);

// The items in file order. Blanks around an unquoted item are not part of
// it; a line holding nothing but blanks gives no item, while an empty
// place between two commas does (it keeps the album numbers that follow).
// A quoted item ends at its closing quote or, without one, at the line end.
QStringList catalogueItems(const QString& text);

// False when the bytes hold control characters that no text file holds
// (a damaged or binary file in the catalogue's place).
bool looksLikeText(const QByteArray& bytes);

// True for the item that announces a catalogue kind this jukebox cannot read.
bool isUnreadableCatalogueMark(const QString& item);

// An album name as the catalogue carries it back unchanged: on one line,
// without blanks at its ends, and without a double quote where the name
// must be quoted (it holds a comma or begins with a quote), since a quoted
// item ends at the next quote; there a quote becomes an apostrophe. A name
// that reads as the unreadable-catalogue mark gets " (album)" after it.
QString catalogueName(const QString& name);

// The catalogue of the albums in order: one name a line in UTF-8, each as
// catalogueName gives it, in double quotes where it holds a comma (or is
// empty, so that it still takes its album number).
QByteArray catalogueBytes(const QStringList& names);

}  // namespace disc
