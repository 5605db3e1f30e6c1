// screengrab <file.png>: saves the whole screen of the display in use as PNG. Fails (exit 1)
// when the picture has fewer than 16 colours: a blank or all-black screen shows nothing.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: screengrab <file.png>\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "screengrab: no screen\n");
        return 1;
    }
    const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 16; y += 2) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width() && colours.size() < 16; x += 2)
            colours.insert(line[x]);
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "screengrab: %s cannot be written\n", argv[1]);
        return 1;
    }
    if (colours.size() < 16) {
        std::fprintf(stderr, "screengrab: the screen holds only %d colours\n", int(colours.size()));
        return 1;
    }
    return 0;
}
