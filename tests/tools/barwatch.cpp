// barwatch <window id> <milliseconds>: how far the progress bar of a window of another program
// stands, as the X server shows it. Every 20 ms the window is grabbed and its bar read; a line
// "<milliseconds since the epoch> <percent> <filled pixels>" is written for each reading that
// differs from the one before, until the window is gone or the time is up. The bar is the longest
// horizontal run of one saturated colour (the filled part) with the light groove after it up to
// the groove's frame; a window without such a run gives no line. The first reading fixes where
// the bar stands: a later picture whose run starts elsewhere or whose groove is not as long is no
// reading of the bar (a grab once the window is closed shows what lies under it: a box, the
// sheet), and gives no line. Exit 1 when no bar was ever read.
//   barwatch --file <picture.png>: the percent of a saved picture, once.
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

bool Saturated(QRgb c)
{
    const int hi = std::max({qRed(c), qGreen(c), qBlue(c)});
    const int lo = std::min({qRed(c), qGreen(c), qBlue(c)});
    return hi - lo >= 60;
}

bool Light(QRgb c)
{
    return std::min({qRed(c), qGreen(c), qBlue(c)}) >= 200;
}

// A reading: where the bar begins and how long its groove is, and its filled part.
struct CBar {
    int x = 0, y = 0, width = 0, filled = 0;
    int Percent() const { return int(qint64(filled) * 100 / width); }
    bool SamePlace(const CBar& other) const { return qAbs(x - other.x) <= 2 && qAbs(y - other.y) <= 4 && qAbs(width - other.width) <= 3; }
};

// The bar of a picture, or none.
std::optional<CBar> ReadBar(const QImage& image)
{
    int bestLen = 0, bestX = 0, bestY = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (!Saturated(line[x])) {
                ++x;
                continue;
            }
            int end = x + 1;
            while (end < image.width() && Saturated(line[end]) && qAbs(qBlue(line[end]) - qBlue(line[x])) < 40)
                ++end;
            if (end - x > bestLen) {
                bestLen = end - x;
                bestX = x;
                bestY = y;
            }
            x = end;
        }
    }
    if (bestLen < 3)
        return std::nullopt;
    // The middle row of the filled part: its top and bottom lines are its edges.
    const int mid = bestX + bestLen / 2;
    const auto at = [&image](int x, int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]; };
    int top = bestY, bottom = bestY;
    while (top > 0 && Saturated(at(mid, top - 1)))
        --top;
    while (bottom + 1 < image.height() && Saturated(at(mid, bottom + 1)))
        ++bottom;
    bestY = (top + bottom) / 2;
    bestLen = 0;
    while (bestX + bestLen < image.width() && Saturated(at(bestX + bestLen, bestY)))
        ++bestLen;
    // The groove goes on, light, after the filled part (and its edge of a pixel or two) up to its
    // frame. A bar filled to its end meets the frame (or the window's edge) at once.
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(bestY));
    const int fillEnd = bestX + bestLen;
    int groove = fillEnd;
    while (groove < image.width() && groove < fillEnd + 3 && !Light(line[groove]))
        ++groove;
    if (groove < image.width() && Light(line[groove])) {
        while (groove < image.width() && Light(line[groove]))
            ++groove;
    } else {
        groove = fillEnd;
    }
    const int width = groove - bestX;
    if (width <= 0)
        return std::nullopt;
    return CBar{bestX, bestY, width, bestLen};
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--file") {
        const std::optional<CBar> bar = ReadBar(QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32));
        if (!bar)
            return 1;
        std::printf("%d\n", bar->Percent());
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: barwatch <window id> <milliseconds> | barwatch --file <picture.png>\n");
        return 2;
    }
    const WId window = WId(std::strtoull(argv[1], nullptr, 0));
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + std::atoll(argv[2]);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;
    std::optional<CBar> first;
    int last = -1;
    while (QDateTime::currentMSecsSinceEpoch() < until) {
        // A window that is gone grabs as an empty picture.
        const QImage image = screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
        if (image.isNull() || image.width() <= 1)
            break;
        const std::optional<CBar> bar = ReadBar(image);
        if (bar && !first)
            first = bar;
        if (bar && bar->SamePlace(*first) && bar->filled != last) {
            std::printf("%lld %d %d\n", QDateTime::currentMSecsSinceEpoch(), bar->Percent(), bar->filled);
            std::fflush(stdout);
            last = bar->filled;
        }
        QThread::msleep(20);
    }
    return first ? 0 : 1;
}
