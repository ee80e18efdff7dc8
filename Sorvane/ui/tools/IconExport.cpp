// Writes the application icon as PNG files into a hicolor icon theme folder:
// <folder>/<N>x<N>/apps/sorvane.png for every size desktops ask for.
#include "ui/AppIcon.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: sorvane-icon-export <hicolor folder>\n", stderr);
        return 2;
    }
    // The build runs this without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QDir theme(QString::fromLocal8Bit(argv[1]));
    for (const int side : sorvane::appIconSizes()) {
        const QString size = QString::number(side);
        const QString folder = theme.filePath(size + u'x' + size + QStringLiteral("/apps"));
        const QString file = folder + QStringLiteral("/sorvane.png");
        if (!QDir().mkpath(folder) || !sorvane::appIconImage(side).save(file, "PNG")) {
            std::fprintf(stderr, "sorvane-icon-export: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
