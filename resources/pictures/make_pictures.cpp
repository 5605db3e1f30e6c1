// Draws the program's pictures (icon, tool-bar buttons, status and option pictures, splash) as
// PNG files into the current folder, and the job window's small icons into ../icons. Not part of
// the build; run it by hand after a change:
//   g++ -std=c++17 -fPIC make_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_pictures
//   (cd resources/pictures && QT_QPA_PLATFORM=offscreen /tmp/make_pictures)
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace {

// Paints small pictures with QPainter and writes each as a PNG. Shape helpers draw into a
// rectangle or around a centre, and main combines them in small drawing functions, mostly kept in
// tables whose key becomes the file name. Save makes the image, runs one such function on it and
// stores the result. The helpers set pen and brush themselves and leave them set, so a drawing
// that goes on after a helper must choose its own again or knowingly use what was left.
const QColor kInk(0x2b, 0x3a, 0x4a);
const QColor kBlue(0x2f, 0x6d, 0xb5);
const QColor kSteel(0x9a, 0xa9, 0xb8);
const QColor kLight(0xe8, 0xee, 0xf4);
const QColor kGreen(0x2e, 0x9b, 0x47);
const QColor kRed(0xc8, 0x2a, 0x2a);
const QColor kYellow(0xf2, 0xc0, 0x3a);
const QColor kOrange(0xe0, 0x7b, 0x26);

using Draw = std::function<void(QPainter&)>;

// The picture's size is also its coordinate system: `draw` works in pixels from (0, 0) to (w, h).
// The name may carry a relative folder; ".png" is added here and selects the format.
void Save(const QString& name, int w, int h, const Draw& draw)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared first; what the drawing leaves
    // untouched stays transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
    // Painting has to be finished before the image is written.
    p.end();
    img.save(name + ".png");
}

// Round caps and joins let strokes drawn as separate lines, such as the two halves of a check
// mark, meet without a notch.
QPen Pen(const QColor& c, double w = 1.4)
{
    QPen pen(c, w);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// The upper right corner is cut by 30 % of the width. For QRectF(4, 2, 14, 19) f is 4.2, so the
// slanted edge runs from (13.8, 2) to (18, 6.2).
void Page(QPainter& p, QRectF r, const QColor& fill = Qt::white)
{
    QPainterPath path;
    const double f = r.width() * 0.3;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - f, r.top());
    path.lineTo(r.right(), r.top() + f);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(Pen(kInk, 1.2));
    p.setBrush(fill);
    p.drawPath(path);
    // These two lines are the legs of the cut corner's triangle and make it look folded over.
    p.drawLine(QPointF(r.right() - f, r.top()), QPointF(r.right() - f, r.top() + f));
    p.drawLine(QPointF(r.right() - f, r.top() + f), QPointF(r.right(), r.top() + f));
}

// Splits the height into n equal bands and draws a line through the middle of each. With top 3,
// height 18 and n = 5 a band is 3.6 high and the lines lie at 4.8, 8.4, 12, 15.6 and 19.2. n = 0
// draws nothing.
void Lines(QPainter& p, QRectF r, int n, const QColor& c = kSteel)
{
    p.setPen(Pen(c, 1.2));
    for (int i = 0; i < n; ++i) {
        const double y = r.top() + (i + 0.5) * r.height() / n;
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
}

// The widths of the tab scale with the rectangle, but the steps down from the top (3, 6, 9) are
// fixed pixels, so the height must exceed 9. In QRectF(11, 11, 11, 10) the front flap is left with
// only one pixel, from 20 to 21.
void Folder(QPainter& p, QRectF r, const QColor& c = kYellow)
{
    QPainterPath back;
    back.moveTo(r.left(), r.top() + 3);
    back.lineTo(r.left() + r.width() * 0.35, r.top() + 3);
    back.lineTo(r.left() + r.width() * 0.45, r.top() + 6);
    back.lineTo(r.right(), r.top() + 6);
    back.lineTo(r.right(), r.bottom());
    back.lineTo(r.left(), r.bottom());
    back.closeSubpath();
    p.setPen(Pen(kInk, 1.2));
    p.setBrush(c.darker(115));
    p.drawPath(back);
    QPainterPath front;
    // The flap's top edge starts 2 inside the left side and ends 1 beyond the right one, which
    // tilts it. It is painted after the back, in the lighter colour, and keeps the back's pen.
    front.moveTo(r.left() + 2, r.top() + 9);
    front.lineTo(r.right() + 1, r.top() + 9);
    front.lineTo(r.right() - 1, r.bottom());
    front.lineTo(r.left(), r.bottom());
    front.closeSubpath();
    p.setBrush(c);
    p.drawPath(front);
}

// s is half the length of an arm. Centre (17, 17) with s = 4 spans 13 to 21, and the round caps
// add 1.2 at each end, which still fits a 24-pixel button.
void Plus(QPainter& p, QPointF c, double s, const QColor& col = kGreen)
{
    p.setPen(Pen(col, 2.4));
    p.drawLine(QPointF(c.x() - s, c.y()), QPointF(c.x() + s, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - s), QPointF(c.x(), c.y() + s));
}

// s is measured along each axis, not along the stroke: s = 3.5 gives half-diagonals of about 4.95.
void Cross(QPainter& p, QPointF c, double s, const QColor& col = kRed)
{
    p.setPen(Pen(col, 2.4));
    p.drawLine(QPointF(c.x() - s, c.y() - s), QPointF(c.x() + s, c.y() + s));
    p.drawLine(QPointF(c.x() - s, c.y() + s), QPointF(c.x() + s, c.y() - s));
}

// The two barbs start at `to` and run back at 0.6 radians on either side of the shaft. From (2,
// 12) to (10, 12) the angle is 0 and the barbs end near (6.3, 14.5) and (6.3, 9.5). atan2 also
// copes with vertical shafts.
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c = kBlue)
{
    p.setPen(Pen(c, 2.2));
    p.drawLine(from, to);
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    // The head's size does not follow the shaft, so a very short arrow, such as one 2.5 long,
    // shows little but its head.
    const double s = 4.5;
    p.drawLine(to, QPointF(to.x() - s * std::cos(a - 0.6), to.y() - s * std::sin(a - 0.6)));
    p.drawLine(to, QPointF(to.x() - s * std::cos(a + 0.6), to.y() - s * std::sin(a + 0.6)));
}

// Four rows and a column line at a third of the width. QRectF(2, 2, 20, 20) gets row lines at y =
// 7, 12 and 17 and the column line at x = 8.67.
void Table(QPainter& p, QRectF r)
{
    p.setPen(Pen(kInk, 1.1));
    p.setBrush(Qt::white);
    p.drawRect(r);
    // The inset of 0.6 is just over half the pen's width, so the header band does not cover the
    // frame. The grid lines come after it and lie on top.
    p.fillRect(QRectF(r.left() + 0.6, r.top() + 0.6, r.width() - 1.2, r.height() / 4), kLight.darker(108));
    for (int i = 1; i < 4; ++i)
        p.drawLine(QPointF(r.left(), r.top() + i * r.height() / 4), QPointF(r.right(), r.top() + i * r.height() / 4));
    p.drawLine(QPointF(r.left() + r.width() / 3, r.top()), QPointF(r.left() + r.width() / 3, r.bottom()));
}

// Painted from back to front because the parts overlap: the upper paper ends at 40 % of the
// height, the body covers 35 to 75 %, and the lower sheet starts at 62 %, over the body.
void Printer(QPainter& p, QRectF r)
{
    p.setPen(Pen(kInk, 1.2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.left() + r.width() * 0.25, r.top(), r.width() * 0.5, r.height() * 0.4));
    p.setBrush(kSteel);
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.35, r.width(), r.height() * 0.4), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.left() + r.width() * 0.25, r.top() + r.height() * 0.62, r.width() * 0.5, r.height() * 0.38));
    p.setPen(Pen(kGreen, 1.6));
    // A point takes the size of its pen, so this is a dot 1.6 wide.
    p.drawPoint(QPointF(r.right() - 3, r.top() + r.height() * 0.5));
}

// Sixteen corners, 22.5 degrees apart, alternate between r and 0.78 r, which gives eight pointed
// teeth. For r = 9.5 the radii are 9.5 and 7.41.
void Gear(QPainter& p, QPointF c, double r, const QColor& col = kSteel)
{
    QPainterPath path;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const double a = i * M_PI / teeth;
        const double rr = (i % 2) ? r * 0.78 : r;
        const QPointF pt(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    path.addEllipse(c, r * 0.32, r * 0.32);
    // The ellipse lies inside the outline, so under the odd-even rule its area counts twice and
    // stays unfilled: a real hole that shows the background.
    path.setFillRule(Qt::OddEvenFill);
    p.setPen(Pen(kInk, 1.1));
    p.setBrush(col);
    p.drawPath(path);
}

// 0.7 is close to the cosine of 45 degrees, so the handle starts on the rim. With centre 9.5 and r
// = 6.5 it runs from 14.05 to 20.55 on both axes.
void Magnifier(QPainter& p, QPointF c, double r)
{
    p.setPen(Pen(kInk, 2.2));
    p.setBrush(kLight);
    p.drawEllipse(c, r, r);
    p.setPen(Pen(kInk, 3.2));
    p.drawLine(QPointF(c.x() + r * 0.7, c.y() + r * 0.7), QPointF(c.x() + r * 1.7, c.y() + r * 1.7));
}

// The margins are fixed pixels. For QRectF(4, 2, 13, 19) the white page edge covers x 7 to 17 and
// y 17.5 to 20.5, and the title line runs from 8.55 to 14 at y = 6.
void Book(QPainter& p, QRectF r, const QColor& c = kBlue)
{
    p.setPen(Pen(kInk, 1.2));
    p.setBrush(c);
    p.drawRoundedRect(r, 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.left() + 3, r.bottom() - 3.5, r.width() - 3, 3));
    p.setPen(Pen(Qt::white, 1.2));
    p.drawLine(QPointF(r.left() + r.width() * 0.35, r.top() + 4), QPointF(r.right() - 3, r.top() + 4));
}

// A duct elbow: the program's sign.
void Duct(QPainter& p, QRectF r, const QColor& c = kSteel)
{
    // Every point is a fraction of the rectangle, so the shape scales from a 14-pixel badge to the
    // splash. Both arms are 0.35 thick, and the upper and right 15 % of the rectangle stay empty.
    const double w = r.width(), h = r.height();
    QPainterPath path;
    path.moveTo(r.left(), r.top() + h * 0.15);
    path.lineTo(r.left() + w * 0.45, r.top() + h * 0.15);
    // The control point is where the two straight edges would meet, so the curve leaves and
    // arrives without a kink; the inner bend below is built the same way.
    path.quadTo(r.left() + w * 0.85, r.top() + h * 0.15, r.left() + w * 0.85, r.top() + h * 0.55);
    path.lineTo(r.left() + w * 0.85, r.bottom());
    path.lineTo(r.left() + w * 0.5, r.bottom());
    path.lineTo(r.left() + w * 0.5, r.top() + h * 0.6);
    path.quadTo(r.left() + w * 0.5, r.top() + h * 0.5, r.left() + w * 0.4, r.top() + h * 0.5);
    path.lineTo(r.left(), r.top() + h * 0.5);
    path.closeSubpath();
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, c.lighter(135));
    g.setColorAt(1, c.darker(120));
    // The outline grows with the shape but is never thinner than 1: a width of 16 gives 1, 44
    // gives 1.83 and 150 gives 6.25.
    p.setPen(Pen(kInk, std::max(1.0, w / 24.0)));
    p.setBrush(g);
    p.drawPath(path);
}

// The size is in pixels, cut to a whole number, so the text does not depend on the image's
// resolution. Without the DejaVu Sans font Qt takes a substitute and the pictures come out
// different. A "\n" in the text starts a new line.
void Text(QPainter& p, QRectF r, const QString& t, const QColor& c, double size, bool bold = true)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(int(size));
    f.setBold(bold);
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, t);
}

// Draws a 20 by 20 badge and lets `inner` paint on it with the same painter. The badge's colour is
// still the brush at that point, so an unset brush in `inner` fills with it.
void Heading(const QString& name, const QColor& c, const Draw& inner)
{
    Save(name, 20, 20, [&](QPainter& p) {
        p.setPen(Pen(c.darker(130), 1));
        p.setBrush(c);
        p.drawRoundedRect(QRectF(1, 1, 18, 18), 4, 4);
        inner(p);
    });
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before fonts can be used, so it has to exist before the
    // first text is drawn.
    QGuiApplication app(argc, argv);
    const QRectF full(1, 1, 22, 22);

    // Program icon 100.
    Save("100", 64, 64, [](QPainter& p) {
        QLinearGradient g(0, 0, 64, 64);
        g.setColorAt(0, QColor(0x3b, 0x7d, 0xc4));
        g.setColorAt(1, QColor(0x1b, 0x3f, 0x6b));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
        // The elbow leaves the right 15 % of its rectangle empty, so it covers x 10 to 47.4 and y
        // 18.3 to 54 of the tile.
        Duct(p, QRectF(10, 12, 44, 42), QColor(0xd8, 0xe0, 0xe8));
    });

    // Each drawing works on a 24 by 24 canvas and the key becomes the file name, so 57600 gives
    // 57600.png. Keys must be unique: the map keeps one drawing per number and silently drops
    // another with the same key.
    std::map<int, Draw> buttons = {
        { 57600, [](QPainter& p) { Page(p, QRectF(4, 2, 14, 19)); Plus(p, QPointF(17, 17), 4); } },
        { 57601, [](QPainter& p) { Folder(p, QRectF(2, 4, 19, 15)); } },
        { 32946, [](QPainter& p) { Folder(p, QRectF(2, 4, 19, 15), kSteel.lighter(120)); Lines(p, QRectF(6, 13, 12, 5), 2, kInk); } },
        { 57635, [](QPainter& p) {
              // Blades and rings mirror each other about x = 11.5; the rings sit 5 to either side,
              // at 6.5 and 16.5.
              p.setPen(Pen(kInk, 1.6));
              p.drawLine(QPointF(7, 3), QPointF(15, 15));
              p.drawLine(QPointF(16, 3), QPointF(8, 15));
              p.setBrush(Qt::NoBrush);
              p.setPen(Pen(kRed, 1.8));
              p.drawEllipse(QPointF(6.5, 18), 3, 3);
              p.drawEllipse(QPointF(16.5, 18), 3, 3);
          } },
        { 57634, [](QPainter& p) { Page(p, QRectF(3, 2, 12, 15), kLight); Page(p, QRectF(9, 7, 12, 15)); } },
        { 57637, [](QPainter& p) {
              p.setPen(Pen(kInk, 1.2));
              p.setBrush(QColor(0xb0, 0x85, 0x50));
              p.drawRoundedRect(QRectF(3, 4, 15, 18), 2, 2);
              p.setBrush(kSteel);
              p.drawRect(QRectF(7, 2, 7, 4));
              // The page comes last so that it lies over the board.
              Page(p, QRectF(10, 9, 11, 13));
          } },
        { 57607, [](QPainter& p) { Printer(p, QRectF(2, 3, 20, 18)); } },
        { 32797, [](QPainter& p) { Printer(p, QRectF(2, 3, 20, 18)); Text(p, QRectF(6, 14, 12, 8), "{}", kBlue, 7); } },
        { 32820, [](QPainter& p) { Gear(p, QPointF(12, 12), 9.5); } },
        { 57664, [](QPainter& p) {
              p.setPen(Pen(kBlue.darker(120), 1.2));
              p.setBrush(kBlue);
              p.drawEllipse(QPointF(12, 12), 10, 10);
              // The text box is the circle's bounding square, which centres the letter in it.
              Text(p, QRectF(2, 2, 20, 20), "i", Qt::white, 15);
          } },
        { 32821, [](QPainter& p) { Table(p, QRectF(2, 2, 16, 16)); Plus(p, QPointF(18, 18), 4); } },
        { 32773, [](QPainter& p) { Table(p, QRectF(2, 2, 16, 16)); Cross(p, QPointF(18, 18), 3.5); } },
        { 32839, [](QPainter& p) { Table(p, QRectF(2, 2, 20, 20)); Text(p, QRectF(2, 7, 7, 15), "1\n2", kBlue, 6); } },
        { 32905, [](QPainter& p) { Table(p, QRectF(2, 2, 20, 20)); Text(p, QRectF(8, 8, 14, 14), "=", kBlue, 13); } },
        { 32897, [](QPainter& p) {
              p.setPen(Pen(kInk, 1.1));
              // The cells start at x = 2, 8 and 14 and are 7 wide, so neighbours overlap by one
              // pixel and share a border. Only the last one is white.
              for (int i = 0; i < 3; ++i) {
                  p.setBrush(i == 2 ? Qt::white : kLight.darker(110));
                  p.drawRect(QRectF(2 + i * 6, 15, 7, 6));
              }
              Arrow(p, QPointF(6, 11), QPointF(17, 11));
              // This stem uses the blue pen that Arrow has just set; drawn before Arrow it would
              // come out thin and dark.
              p.drawLine(QPointF(6, 11), QPointF(6, 4));
          } },
        { 32904, [](QPainter& p) { Lines(p, QRectF(9, 3, 13, 18), 5); Arrow(p, QPointF(2, 12), QPointF(10, 12), kOrange); } },
        { 32869, [](QPainter& p) { Table(p, QRectF(8, 8, 14, 14)); Arrow(p, QPointF(2, 2), QPointF(13, 13), kGreen); } },
        { 32871, [](QPainter& p) { Table(p, QRectF(2, 8, 14, 14)); Arrow(p, QPointF(10, 13), QPointF(21, 2), kBlue); } },
        { 57636, [](QPainter& p) { Magnifier(p, QPointF(9.5, 9.5), 6.5); } },
        { 10546, [](QPainter& p) {
              Magnifier(p, QPointF(8, 8), 5.5);
              // Written after the magnifier because the letters overlap its handle, which reaches
              // 17.35.
              Text(p, QRectF(12, 12, 11, 11), "ab", kRed, 8);
          } },
        { 32796, [](QPainter& p) { Book(p, QRectF(4, 2, 13, 19)); Folder(p, QRectF(11, 11, 11, 10)); } },
        { 32812, [](QPainter& p) {
              Book(p, QRectF(3, 2, 13, 19));
              p.setPen(Pen(kBlue.darker(130), 1));
              p.setBrush(Qt::white);
              p.drawEllipse(QPointF(17, 17), 5.5, 5.5);
              Text(p, QRectF(11.5, 11.5, 11, 11), "i", kBlue, 9);
          } },
        // The catalogue bar's previous and next part, and the catalogue read again.
        { 32832, [](QPainter& p) { Book(p, QRectF(9, 2, 13, 19)); Arrow(p, QPointF(13, 12), QPointF(2, 12), kGreen); } },
        { 32828, [](QPainter& p) { Book(p, QRectF(2, 2, 13, 19)); Arrow(p, QPointF(11, 12), QPointF(22, 12), kGreen); } },
        { 32854, [](QPainter& p) {
              Book(p, QRectF(2, 2, 13, 19));
              p.setPen(Pen(kOrange, 2.2));
              p.setBrush(Qt::NoBrush);
              // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
              // This one starts at the top and runs 270 degrees clockwise to nine o'clock, leaving
              // the upper left quarter open; the arrow head sits at the top end and points into
              // the gap.
              p.drawArc(QRectF(10, 10, 12, 12), 90 * 16, -270 * 16);
              Arrow(p, QPointF(18, 10), QPointF(15.5, 10), kOrange);
          } },
        { 59401, [](QPainter& p) {
              p.setPen(Pen(kInk, 1.1));
              p.setBrush(Qt::white);
              p.drawRect(QRectF(2, 3, 20, 18));
              // Inset by 0.6, as in Table, so that the frame around it stays visible.
              p.fillRect(QRectF(2.6, 3.6, 7, 16.8), kBlue);
              Lines(p, QRectF(12, 6, 8, 12), 4);
          } },
        { 59402, [](QPainter& p) {
              p.setPen(Pen(kInk, 1.1));
              p.setBrush(Qt::white);
              p.drawRect(QRectF(2, 2, 20, 20));
              p.setPen(Pen(kBlue, 1.6));
              p.drawRect(QRectF(6, 8, 12, 8));
              p.setPen(Pen(kRed, 1));
              // The red line is exactly as wide as the blue rectangle above it, x 6 to 18.
              p.drawLine(QPointF(6, 19), QPointF(18, 19));
          } },
        { 59403, [](QPainter& p) {
              p.setPen(Pen(kInk, 1.2));
              // The three faces share the corner (12, 11) and their outer edges match pairwise, so
              // moving one point means moving it in the other faces too. The shades go from light
              // on top to dark on the right.
              QPolygonF top({ QPointF(12, 3), QPointF(21, 7), QPointF(12, 11), QPointF(3, 7) });
              QPolygonF left({ QPointF(3, 7), QPointF(12, 11), QPointF(12, 21), QPointF(3, 17) });
              QPolygonF right({ QPointF(21, 7), QPointF(12, 11), QPointF(12, 21), QPointF(21, 17) });
              p.setBrush(kLight);
              p.drawPolygon(top);
              p.setBrush(kSteel);
              p.drawPolygon(left);
              p.setBrush(kSteel.darker(125));
              p.drawPolygon(right);
          } },
        { 59395, [](QPainter& p) {
              QPainterPath flat;
              flat.moveTo(3, 18);
              // The curve does not reach its control point: halfway it is at 0.25 * 18 + 0.5 * 6 +
              // 0.25 * 18 = 12. The red line from y = 4 to 20 crosses it there.
              flat.quadTo(12, 6, 21, 18);
              flat.lineTo(21, 21);
              flat.lineTo(3, 21);
              flat.closeSubpath();
              p.setPen(Pen(kInk, 1.2));
              p.setBrush(kSteel.lighter(115));
              p.drawPath(flat);
              p.setPen(Pen(kRed, 1.2));
              p.drawLine(QPointF(12, 4), QPointF(12, 20));
          } },
        { 59404, [](QPainter& p) {
              Duct(p, QRectF(2, 2, 16, 16));
              p.setPen(Pen(kInk, 1.1));
              p.setBrush(kYellow);
              // The first point, (13, 21), is the pencil's tip; the shaft runs up to the right
              // over the duct.
              QPolygonF pencil({ QPointF(13, 21), QPointF(14, 17), QPointF(21, 10), QPointF(23, 12), QPointF(16, 19) });
              p.drawPolygon(pencil);
          } },
        { 59394, [](QPainter& p) { Table(p, QRectF(2, 3, 20, 18)); } },
        { 32840, [](QPainter& p) { Page(p, QRectF(3, 2, 14, 19)); Arrow(p, QPointF(17, 3), QPointF(17, 19), kGreen); } },
        { 32911, [](QPainter& p) { Duct(p, QRectF(1, 1, 16, 16)); Gear(p, QPointF(16.5, 16.5), 6, kOrange); } },
        { 32831, [](QPainter& p) {
              Page(p, QRectF(3, 2, 16, 20));
              p.setPen(Pen(kGreen, 1.6));
              // The ticks are centred at y = 8, 12.5 and 17, close to the three text lines, which
              // Lines puts at 8.33, 13 and 17.67.
              for (int i = 0; i < 3; ++i) {
                  const double y = 8 + i * 4.5;
                  p.drawLine(QPointF(5, y), QPointF(6.5, y + 1.5));
                  p.drawLine(QPointF(6.5, y + 1.5), QPointF(9, y - 1.5));
              }
              Lines(p, QRectF(10, 6, 6, 14), 3);
          } },
        { 32914, [](QPainter& p) {
              p.setPen(Pen(kInk, 1.1));
              // Drawn from the bottom up, each plate 3 pixels higher than the last, so a later one
              // covers most of the one below. The left corners lie at y = 18, 15, 12 and 9, and
              // the steel gets lighter by 8 % of its base each time.
              for (int i = 0; i < 4; ++i) {
                  QPolygonF plate({ QPointF(2, 12 - i * 3.0 + 6), QPointF(14, 16 - i * 3.0 + 6), QPointF(22, 11 - i * 3.0 + 6),
                                    QPointF(10, 7 - i * 3.0 + 6) });
                  p.setBrush(kSteel.lighter(100 + i * 8));
                  p.drawPolygon(plate);
              }
          } },
        { 32913, [](QPainter& p) {
              p.setPen(Pen(kInk, 1.1));
              p.setBrush(kSteel.lighter(125));
              p.drawRect(QRectF(2, 3, 20, 18));
              p.setBrush(kBlue.lighter(140));
              // The three parts are set 1 pixel apart: the first ends at x = 12 and y = 11, its
              // neighbours begin at 13 and 12.
              p.drawRect(QRectF(4, 5, 8, 6));
              p.drawRect(QRectF(13, 5, 7, 10));
              p.drawRect(QRectF(4, 12, 8, 7));
          } },
        { 10444, [](QPainter& p) {
              Page(p, QRectF(2, 2, 12, 15), kLight);
              Page(p, QRectF(5, 5, 12, 15));
              p.setPen(Pen(kGreen.darker(120), 1));
              p.setBrush(kGreen);
              // Painted over both pages, whose right edge at 17 it crosses.
              p.drawPolygon(QPolygonF({ QPointF(15, 13), QPointF(23, 17.5), QPointF(15, 22) }));
          } },
        { 32826, [](QPainter& p) { Duct(p, QRectF(1, 2, 18, 18)); Plus(p, QPointF(18, 18), 4); } },
        { 32825, [](QPainter& p) { Duct(p, QRectF(1, 2, 18, 18)); Cross(p, QPointF(18, 18), 3.5); } },
        { 32815, [](QPainter& p) {
              p.setPen(Pen(kInk, 1.2));
              p.setBrush(kBlue);
              p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
              p.setBrush(Qt::white);
              p.drawRect(QRectF(6, 3, 12, 7));
              p.setBrush(kSteel);
              p.drawRect(QRectF(7, 14, 10, 7));
          } },
        { 32849, [](QPainter& p) {
              p.setPen(Pen(kOrange, 2.4));
              p.setBrush(Qt::NoBrush);
              // Starts at the top and turns 250 degrees clockwise, ending a little below nine
              // o'clock; the arrow continues the upper end to the left.
              p.drawArc(QRectF(5, 5, 15, 14), 90 * 16, -250 * 16);
              Arrow(p, QPointF(10, 5.2), QPointF(5, 5.2), kOrange);
          } },
        { 32830, [](QPainter& p) {
              p.setPen(Pen(kGreen, 3));
              // Both strokes meet at (10, 19), where the round caps of the 3-pixel pen form the
              // corner.
              p.drawLine(QPointF(4, 13), QPointF(10, 19));
              p.drawLine(QPointF(10, 19), QPointF(20, 5));
          } },
        { 32853, [](QPainter& p) {
              p.setPen(Pen(kInk, 1.2));
              p.setBrush(kSteel.lighter(110));
              p.drawRoundedRect(QRectF(4, 2, 16, 20), 2, 2);
              p.setBrush(QColor(0xd5, 0xe8, 0xd0));
              p.drawRect(QRectF(6, 4, 12, 5));
              p.setBrush(Qt::white);
              // The keys start at x = 6, 10.2 and 14.4 and y = 11, 14.6 and 18.2; the last one
              // ends at (17.4, 20.8), inside the body.
              for (int r = 0; r < 3; ++r)
                  for (int c = 0; c < 3; ++c)
                      p.drawRect(QRectF(6 + c * 4.2, 11 + r * 3.6, 3, 2.6));
          } },
    };
    // Only here are the button drawings run; the table merely stored them.
    for (const auto& b : buttons)
        Save(QString::number(b.first), 24, 24, b.second);

    // Error pane: 163 an error is shown, 164 none.
    Save("163", 16, 16, [](QPainter& p) {
        p.setPen(Pen(kRed.darker(130), 1));
        p.setBrush(kRed);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        Text(p, QRectF(1, 1, 14, 14), "!", Qt::white, 11);
    });
    // The same 16-pixel canvas as 163, but with a smaller, pale disc and no sign.
    Save("164", 16, 16, [](QPainter& p) {
        p.setPen(Pen(kSteel, 1));
        p.setBrush(kLight);
        p.drawEllipse(QRectF(2, 2, 12, 12));
    });

    // Option tree headings.
    Heading("191", kBlue, [](QPainter& p) { Gear(p, QPointF(10, 10), 6.5, Qt::white); });
    Heading("189", kGreen, [](QPainter& p) { Lines(p, QRectF(4, 4, 12, 12), 4, Qt::white); });
    Heading("157", kRed, [](QPainter& p) { Cross(p, QPointF(10, 10), 4, Qt::white); });
    Heading("155", kOrange, [](QPainter& p) {
        p.setPen(Pen(Qt::white, 2.4));
        p.drawLine(QPointF(5, 10), QPointF(9, 14));
        p.drawLine(QPointF(9, 14), QPointF(15, 6));
    });
    Heading("187", kSteel.darker(120), [](QPainter& p) { Printer(p, QRectF(4, 4, 12, 12)); });
    Heading("264", kInk, [](QPainter& p) { Duct(p, QRectF(3, 3, 14, 14), Qt::white); });
    Heading("277", kBlue.lighter(120), [](QPainter& p) {
        p.setPen(Pen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        // From 30 degrees anticlockwise to 300, so the gap is on the right, mostly below the
        // middle. The arrow passes the arc's start, near (15.2, 7).
        p.drawArc(QRectF(4, 4, 12, 12), 30 * 16, 270 * 16);
        Arrow(p, QPointF(14, 5), QPointF(15.5, 8.5), Qt::white);
    });
    Heading("284", QColor(0x7a, 0x4e, 0xa8), [](QPainter& p) {
        p.setPen(Pen(Qt::white, 1.6));
        // No brush is set here, so the rectangle is filled with the badge's own colour and shows
        // only as a white outline.
        p.drawRect(QRectF(4, 5, 12, 10));
        p.drawLine(QPointF(10, 3), QPointF(10, 17));
    });

    // Tips: a lamp.
    Save("192", 40, 40, [](QPainter& p) {
        // The bright centre (18, 14) lies up and to the left of the bulb's centre (20, 15), which
        // makes it look lit from that side.
        QRadialGradient g(QPointF(18, 14), 14);
        g.setColorAt(0, QColor(0xff, 0xf6, 0xb0));
        g.setColorAt(1, kYellow);
        p.setPen(Pen(kInk, 1.4));
        p.setBrush(g);
        QPainterPath bulb;
        bulb.addEllipse(QRectF(8, 3, 24, 24));
        p.drawPath(bulb);
        p.setBrush(kSteel);
        // The socket starts at 26 and the bulb ends at 27, so it has to be painted after the bulb
        // to cover the joint.
        p.drawRoundedRect(QRectF(14, 26, 12, 9), 2, 2);
        p.drawLine(QPointF(14, 29), QPointF(26, 29));
        p.drawLine(QPointF(14, 32), QPointF(26, 32));
    });

    // The job window's small icons (../icons): the sheet's status (203 write-protected, 316 held
    // by another workstation, 10417 marked), its order state (208, 210, 212, 214, 311), 315
    // invoiced, and the tab pages (120_0 the sheet, 120_2 the customer).
    auto Lock = [](QPainter& p, const QColor& body) {
        p.setPen(Pen(kInk, 1.3));
        p.setBrush(Qt::NoBrush);
        // The upper half of an ellipse whose centre is at y = 6, so it ends at (4.5, 6) and (11.5,
        // 6), where the two straight pieces take over. They run to 8, and the body, painted later
        // from 7.5 down, hides their ends.
        p.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
        p.drawLine(QPointF(4.5, 6), QPointF(4.5, 8));
        p.drawLine(QPointF(11.5, 6), QPointF(11.5, 8));
        p.setPen(Pen(body.darker(140), 1));
        p.setBrush(body);
        p.drawRoundedRect(QRectF(2.5, 7.5, 11, 7.5), 1.5, 1.5);
        p.setPen(Pen(kInk, 1.4));
        p.drawLine(QPointF(8, 10), QPointF(8, 12.5));
    };
    auto Sheet = [](QPainter& p, const QColor& fill) {
        p.setPen(Pen(kInk, 1));
        p.setBrush(fill);
        // With a 1-pixel pen the half coordinates put an edge exactly on one pixel column or row:
        // 2.5 covers 2 to 3. Whole numbers would smear it over two.
        p.drawRect(QRectF(2.5, 1.5, 10, 13));
        p.setPen(Pen(kSteel, 1));
        // Four lines, at y = 4.5, 7, 9.5 and 12; the next would be 14.5 and ends the loop.
        for (double y = 4.5; y < 13; y += 2.5)
            p.drawLine(QPointF(4.5, y), QPointF(10.5, y));
    };
    // The keys are texts because names such as "120_0" are no numbers. The drawings use a 16 by 16
    // canvas, and those that need Lock or Sheet hold them by reference, so the table must be used
    // up inside main.
    const std::map<QString, Draw> icons = {
        { "203", [&](QPainter& p) { Lock(p, kYellow); } },
        { "316", [&](QPainter& p) {
              Lock(p, kSteel);
              p.setPen(Pen(Qt::white, 1));
              p.setBrush(kRed);
              p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
              p.setPen(Pen(Qt::white, 1.4));
              // The bar lies on the disc's centre, (12, 12), with 2 to either side.
              p.drawLine(QPointF(10, 12), QPointF(14, 12));
          } },
        { "10417", [](QPainter& p) {
              p.setPen(Pen(kInk, 1.4));
              p.drawLine(QPointF(3.5, 1.5), QPointF(3.5, 15));
              p.setPen(Pen(kRed.darker(130), 1));
              p.setBrush(kRed);
              QPainterPath flag;
              flag.moveTo(4, 2);
              flag.lineTo(14, 4.5);
              flag.lineTo(4, 8.5);
              flag.closeSubpath();
              p.drawPath(flag);
          } },
        { "208", [&](QPainter& p) {
              Sheet(p, Qt::white);
              p.setPen(Pen(kGreen, 2));
              p.drawLine(QPointF(8, 11), QPointF(10, 13.5));
              // The tick runs on to x = 14.5, past the sheet's right edge at 12.5.
              p.drawLine(QPointF(10, 13.5), QPointF(14.5, 7.5));
          } },
        { "210", [&](QPainter& p) { Sheet(p, Qt::white); Gear(p, QPointF(11, 11), 4.5, kOrange); } },
        { "212", [&](QPainter& p) {
              Sheet(p, kLight);
              p.setPen(Pen(kBlue.darker(120), 1));
              p.setBrush(kBlue);
              p.drawRect(QRectF(6.5, 8.5, 8, 5));
              p.setBrush(kInk);
              // The wheels reach from 12.5 to 15 and the box ends at 13.5, so they are painted
              // after it.
              p.drawEllipse(QRectF(7.5, 12.5, 2.5, 2.5));
              p.drawEllipse(QRectF(11.5, 12.5, 2.5, 2.5));
          } },
        { "214", [](QPainter& p) { Gear(p, QPointF(8, 8), 6.5, kSteel.darker(115)); } },
        { "311", [](QPainter& p) {
              p.setPen(Pen(kInk, 1));
              // Counts down so that the front sheet is painted last: i = 2 is at (5.5, 1.5), i = 0
              // at (1.5, 5.5) in white, covering the others.
              for (int i = 2; i >= 0; --i) {
                  p.setBrush(i == 0 ? Qt::white : kLight);
                  p.drawRect(QRectF(1.5 + i * 2, 5.5 - i * 2, 9, 10));
              }
              Gear(p, QPointF(11.5, 11.5), 3.8, kOrange);
          } },
        { "315", [&](QPainter& p) {
              Sheet(p, Qt::white);
              p.setPen(Pen(kYellow.darker(150), 1));
              p.setBrush(kYellow);
              p.drawEllipse(QRectF(7.5, 7.5, 8, 8));
              // QString reads a plain literal as UTF-8, which is how g++ stores this escape by
              // default.
              Text(p, QRectF(7.5, 7.5, 8, 8), "\u20AC", kInk, 6);
          } },
        { "120_0", [&](QPainter& p) { Sheet(p, Qt::white); } },
        { "120_2", [](QPainter& p) {
              p.setPen(Pen(kInk, 1));
              p.setBrush(kBlue);
              p.drawEllipse(QRectF(5, 1.5, 6, 6));
              QPainterPath body;
              body.moveTo(2, 15);
              // Both control points are at y = 8, but the curve's top is only at 0.25 * 15 + 0.75
              // * 8 = 9.75, which leaves a gap below the head, ending at 7.5.
              body.cubicTo(2, 8, 14, 8, 14, 15);
              body.closeSubpath();
              p.drawPath(body);
          } },
    };
    for (const auto& i : icons)
        Save("../icons/" + i.first, 16, 16, i.second);

    // Tree icons of the job manager (230) and the shop list (217): 16-pixel images side by side.
    auto strip = [](const QString& name, const std::vector<Draw>& images) {
        // One 16-pixel cell per entry: the 15 entries of strip 230 give a picture 240 wide.
        Save(name, int(images.size()) * 16, 16, [&](QPainter& p) {
            for (size_t i = 0; i < images.size(); ++i) {
                // Keeps a cell's shift, scale, pen and brush from reaching the next one; the
                // drawing of cell 8 moves the origin itself.
                p.save();
                // Shift first, then scale, so the offset stays in output pixels: for cell 2 the
                // point (12, 12) lands at (32 + 8, 8). The other way round the cell would begin at
                // 21.3 instead of 32. Nothing clips a cell, so a drawing must stay within 24 by
                // 24.
                p.translate(double(i) * 16, 0);
                p.scale(16.0 / 24.0, 16.0 / 24.0);
                // A nullptr entry is an empty function, and calling one throws; its cell stays
                // transparent.
                if (images[i])
                    images[i](p);
                p.restore();
            }
        });
    };
    auto person = [](QPainter& p, const QColor& c) {
        p.setPen(Pen(kInk, 1.4));
        p.setBrush(c);
        p.drawEllipse(QRectF(8, 3, 8, 8));
        p.drawRoundedRect(QRectF(4, 12, 16, 9), 4, 4);
    };
    // Unlike Sheet above, this one is laid out for the 24-pixel grid that `strip` scales down.
    auto sheet = [](QPainter& p, const QColor& fill) { Page(p, QRectF(4, 2, 16, 20), fill); Lines(p, QRectF(7, 8, 10, 10), 3); };
    // Used twice: scaled as the first cell of strip 230 and at full size for picture 216.
    const Draw job = [](QPainter& p) { Folder(p, QRectF(2, 4, 20, 16)); };
    // An entry's position is its image number. The nullptr entries hold places 3, 9 and 11;
    // removing one would renumber all that follow.
    strip("230", {
        job,                                                                                   // 0 job
        [](QPainter& p) { Folder(p, QRectF(2, 4, 20, 16), kOrange); },                          // 1 job, selected
        [person](QPainter& p) { person(p, kBlue.lighter(150)); },                              // 2 customer
        nullptr,
        [](QPainter& p) { p.setPen(Pen(kInk, 1.6)); p.setBrush(kLight); p.drawRect(QRectF(3, 8, 18, 8));
                          // Five marks, at x = 6, 9, 12, 15 and 18.
                          for (int x = 6; x < 21; x += 3) p.drawLine(QPointF(x, 8), QPointF(x, 12)); },   // 4 measurement
        [](QPainter& p) { Text(p, QRectF(2, 1, 20, 22), QStringLiteral("\u03a3"), kInk, 15); },  // 5 sums
        [](QPainter& p) { Page(p, QRectF(3, 4, 18, 17)); p.fillRect(QRectF(3, 4, 18, 5), kRed);
                          Lines(p, QRectF(6, 12, 12, 6), 2, kInk); },                          // 6 date
        [](QPainter& p) { p.setPen(Pen(kInk, 1.4)); p.setBrush(kInk);
                          p.drawRoundedRect(QRectF(3, 10, 18, 10), 3, 3); p.setBrush(kLight);
                          p.drawRoundedRect(QRectF(5, 4, 14, 5), 2, 2); },                     // 7 telephone
        [sheet](QPainter& p) { sheet(p, kLight); p.translate(3, 2); sheet(p, Qt::white); },    // 8 sheets
        nullptr,
        [](QPainter& p) { p.setPen(Pen(kOrange, 3)); p.drawLine(QPointF(5, 19), QPointF(18, 6));
                          p.setPen(Pen(kInk, 1.2)); p.drawLine(QPointF(3, 21), QPointF(6, 18)); },   // 10 editor
        nullptr,
        [sheet](QPainter& p) { sheet(p, Qt::white); p.setPen(Pen(kRed, 2)); p.setBrush(kYellow);
                               p.drawRect(QRectF(12, 13, 9, 8)); },                             // 12 write-protected
        [](QPainter& p) { p.setPen(Pen(kInk, 1.4)); p.setBrush(kGreen.lighter(150));
                          QPainterPath h; h.moveTo(3, 11); h.lineTo(12, 3); h.lineTo(21, 11); h.lineTo(21, 21);
                          h.lineTo(3, 21); h.closeSubpath(); p.drawPath(h); },                 // 13 delivery address
        [sheet](QPainter& p) { sheet(p, Qt::white); p.setPen(Qt::NoPen); p.setBrush(kRed);
                               p.drawEllipse(QRectF(11, 11, 11, 11)); },                        // 14 sheet with status
    });
    strip("217", {
        [](QPainter& p) { Printer(p, QRectF(2, 4, 20, 16)); },                                  // 0 order
        [sheet](QPainter& p) { sheet(p, Qt::white); },                                         // 1 sheet of an order
    });
    Save("216", 24, 24, job);
    Save("234", 24, 24, [](QPainter& p) { Printer(p, QRectF(2, 4, 20, 16)); });
    // 267: the plate stock dialog, a stack of plates as on its command's button.
    Save("267", 24, 24, [](QPainter& p) {
        p.setPen(Pen(kInk, 1.1));
        for (int i = 0; i < 4; ++i) {
            // The same corners as in button 32914, there written as 12 - 3i + 6; a change to one
            // stack belongs in the other as well.
            QPolygonF plate({ QPointF(2, 18 - i * 3.0), QPointF(14, 22 - i * 3.0), QPointF(22, 17 - i * 3.0),
                              QPointF(10, 13 - i * 3.0) });
            p.setBrush(kSteel.lighter(100 + i * 8));
            p.drawPolygon(plate);
        }
    });

    // Splash 283: the texts are drawn on it by the program at (10, 160) and (10, 180).
    Save("283", 440, 210, [](QPainter& p) {
        QLinearGradient g(0, 0, 440, 210);
        g.setColorAt(0, QColor(0x1c, 0x3c, 0x63));
        g.setColorAt(1, QColor(0x0c, 0x1a, 0x2c));
        p.fillRect(QRectF(0, 0, 440, 210), g);
        // White at an alpha of 28 out of 255, so the grid only just shows on the gradient. Lines
        // every 20 pixels make 22 columns and 11 rows.
        p.setPen(QPen(QColor(255, 255, 255, 28), 1));
        for (int x = 0; x < 440; x += 20)
            p.drawLine(x, 0, x, 210);
        for (int y = 0; y < 210; y += 20)
            p.drawLine(0, y, 440, y);
        Duct(p, QRectF(270, 18, 150, 140), QColor(0xc8, 0xd3, 0xde));
        p.setPen(QPen(QColor(0x8c, 0xbb, 0xea), 1.5, Qt::DashLine));
        // Duct leaves its gradient brush set; without this the dashed rectangles would be filled
        // with it.
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(28, 30, 120, 80));
        p.drawRect(QRectF(160, 60, 80, 50));
        // The half-transparent word stays between y = 110 and 150, above the place where the
        // program writes its own texts.
        Text(p, QRectF(20, 110, 300, 40), "KESTRIN", QColor(0xff, 0xff, 0xff, 60), 34);
    });
    return 0;
}
