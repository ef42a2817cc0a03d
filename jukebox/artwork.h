// The jukebox's own pictures, drawn at their design size in pixels.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace jukebox::artwork {

QPixmap skin();                 // 324 x 200, the window's background
QPixmap disc();                 // 30 x 30, rescan
QPixmap discInSectors();        // 30 x 30, album list
QPixmap discSectorMarked();     // 30 x 30, track list
QPixmap digitsInOrder();        // 33 x 33, in-order play
QPixmap digitsOutOfOrder();     // 33 x 33, random play
QPixmap informationMark();      // 33 x 33, disc information
QPixmap programIcon(int size);  // size x size, the disc with its Z
QIcon trayIcon();

}  // namespace jukebox::artwork
