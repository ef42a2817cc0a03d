// zemba-icons: writes the program's icon as PNG files for the desktop's
// icon theme, drawn by the same code as the tray icon. Used by the build.
// Usage: zemba-icons DIR SIZE...   writes DIR/SIZExSIZE/apps/zembaV1.png
#include "jukebox/artwork.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: zemba-icons DIR SIZE...\n",
               argc > 1 && QByteArray(argv[1]) == "--help" ? stdout : stderr);
    return argc > 1 && QByteArray(argv[1]) == "--help" ? 0 : 2;
  }
  // A build machine may have no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const QString apps = folder + QStringLiteral("/%1x%1/apps").arg(size);
    if (size <= 0 || !QDir().mkpath(apps) ||
        !jukebox::artwork::programIcon(size).save(apps + QStringLiteral("/zembaV1.png"), "PNG")) {
      std::fprintf(stderr, "zemba-icons: cannot write the %s pixel icon into %s\n", argv[i], argv[1]);
      return 1;
    }
  }
  return 0;
}
