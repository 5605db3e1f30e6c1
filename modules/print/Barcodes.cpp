// The four barcode symbologies with the patterns of their standards.
#include "modules/print/Barcodes.h"
#include "modules/print/CadItems.h"
#include "platform/Codec1252.h"
#include "platform/DrawSurface.h"

#include <QTransform>
#include <cmath>
#include <cstring>

namespace kprint {

namespace {

// Code 128: bar and space widths in modules of the values 0 to 106 (106: the stop symbol).
const char* const kCode128[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

// Code 39: nine elements (bars and spaces, n narrow, w wide) and the gap between characters.
struct KPattern {
    char ch;
    // Elements alternate bar and space, starting with a bar. The closing gap makes their number
    // even, so a character ends light and the next one can start dark again.
    const char* pattern;
};
const KPattern kCode39[] = {
    {'0', "nnnwwnwnnn"}, {'1', "wnnwnnnnwn"}, {'2', "nnwwnnnnwn"}, {'3', "wnwwnnnnnn"}, {'4', "nnnwwnnnwn"},
    {'5', "wnnwwnnnnn"}, {'6', "nnwwwnnnnn"}, {'7', "nnnwnnwnwn"}, {'8', "wnnwnnwnnn"}, {'9', "nnwwnnwnnn"},
    {'A', "wnnnnwnnwn"}, {'B', "nnwnnwnnwn"}, {'C', "wnwnnwnnnn"}, {'D', "nnnnwwnnwn"}, {'E', "wnnnwwnnnn"},
    {'F', "nnwnwwnnnn"}, {'G', "nnnnnwwnwn"}, {'H', "wnnnnwwnnn"}, {'I', "nnwnnwwnnn"}, {'J', "nnnnwwwnnn"},
    {'K', "wnnnnnnwwn"}, {'L', "nnwnnnnwwn"}, {'M', "wnwnnnnwnn"}, {'N', "nnnnwnnwwn"}, {'O', "wnnnwnnwnn"},
    {'P', "nnwnwnnwnn"}, {'Q', "nnnnnnwwwn"}, {'R', "wnnnnnwwnn"}, {'S', "nnwnnnwwnn"}, {'T', "nnnnwnwwnn"},
    {'U', "wwnnnnnnwn"}, {'V', "nwwnnnnnwn"}, {'W', "wwwnnnnnnn"}, {'X', "nwnnwnnnwn"}, {'Y', "wwnnwnnnnn"},
    {'Z', "nwwnwnnnnn"}, {'-', "nwnnnnwnwn"}, {'.', "wwnnnnwnnn"}, {' ', "nwwnnnwnnn"}, {'$', "nwnwnwnnnn"},
    {'/', "nwnwnnnwnn"}, {'+', "nwnnnwnwnn"}, {'%', "nnnwnwnwnn"}, {'*', "nwnnwnwnnn"}};

// Codabar: seven elements and the gap.
const KPattern kCodabar[] = {
    {'0', "nnnnnwwn"}, {'1', "nnnnwwnn"}, {'2', "nnnwnnwn"}, {'3', "wwnnnnnn"}, {'4', "nnwnnwnn"},
    {'5', "wnnnnwnn"}, {'6', "nwnnnnwn"}, {'7', "nwnnwnnn"}, {'8', "nwwnnnnn"}, {'9', "wnnwnnnn"},
    {'-', "nnnwwnnn"}, {'$', "nnwwnnnn"}, {':', "wnnnwnwn"}, {'/', "wnwnnnwn"}, {'.', "wnwnwnnn"},
    {'+', "nnwnwnwn"}, {'A', "nnwwnwnn"}, {'B', "nwnwnnwn"}, {'C', "nnnwnwwn"}, {'D', "nnnwwwnn"}};

// Interleaved 2 of 5: five elements of each digit.
const char* const kI2of5[10] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw", "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};

// The comparison is exact, so a lower-case letter finds nothing in these tables. The nullptr makes
// Patterns give up the whole text.
template<size_t N>
const char* Find(const KPattern (&table)[N], QChar c)
{
    for (const KPattern& p : table)
        if (c == QLatin1Char(p.ch))
            return p.pattern;
    return nullptr;
}

} // namespace

CBarcode::~CBarcode() = default;

// Must run before Draw. Sizes are scaled by ten here while x and y are taken as they are, so the
// caller scales the position itself: narrow 3.3 becomes 33, and with ratio 3.0 a wide element is
// 99. Only the pointer to the surface is kept, so the surface has to outlive the drawing.
void CBarcode::Init(const QString& text, double narrow, double height, CDrawSurface* dc, int x, int y, double ratio)
{
    m_sText = text;
    m_nNarrow = TruncInt(10 * narrow + 0.5);
    m_nHeight = TruncInt(10 * height + 0.5);
    m_nWide = TruncInt(m_nNarrow * ratio);
    m_pDC = dc;
    m_nX = x;
    m_nY = y;
}

// Each call starts with a bar, whatever the last call ended with. A pattern that others follow
// therefore needs an even number of elements, or two bars would run together.
void CBarcode::DrawPattern(const char* pattern)
{
    bool dark = true;
    for (const char* p = pattern; *p; ++p, dark = !dark)
        Element(*p == 'w' ? m_nWide : m_nNarrow, dark);
}

// Paints one bar or space and moves m_nX to its right edge, which is how successive patterns line
// up. Spaces are painted white rather than skipped, and the null pen keeps an outline from
// widening the bars. A width of 0 or less neither paints nor moves.
void CBarcode::Element(int width, bool dark)
{
    if (width <= 0)
        return;
    KPen none;
    none.style = KPen::Null;
    m_pDC->SetPen(none);
    m_pDC->SetBrush(KBrush::Solid(dark ? 0x000000 : 0xFFFFFF));
    const int y2 = m_nY + m_nHeight;
    m_pDC->Polygon({QPoint(m_nX, m_nY), QPoint(m_nX + width, m_nY), QPoint(m_nX + width, y2), QPoint(m_nX, y2)});
    m_nX += width;
}

// ---------------------------------------------------------------------------------------------
// Code 128

QVector<int> CBarcode128::Values() const
{
    // The characters as Windows-1252 codes; above 127 only the function characters 195-206.
    QVector<int> codes;
    for (const QChar c : m_sText) {
        bool ok = false;
        const int code = quint8(CCodec1252::EncodeChar(c, &ok));
        // One character that cannot be coded empties the result, so Draw returns false and no
        // partial symbol appears. For example "é" (233) is refused, while "Ç" (199) passes as the
        // switch to set C.
        if (!ok || (code > 127 && (code < 195 || code > 206)))
            return {};
        codes << code;
    }
    enum { A = 0, B = 1, C = 2 };
    int set = m_nCodeSet;
    // The start symbol follows the initial set: 103 for A, 104 for B, 105 for C. m_nCodeSet must
    // be 0 to 2 to stay within the pattern table.
    QVector<int> values{103 + set};
    auto isDigit = [&](int i) { return i < codes.size() && codes[i] >= '0' && codes[i] <= '9'; };
    for (int i = 0; i < codes.size();) {
        const int c = codes[i];
        if (set == C) {
            if (c == 200 || c == 201 || c == 202) {
                values << c - 100;
                set = c == 200 ? B : c == 201 ? A : C;
                ++i;
            } else if (isDigit(i) && isDigit(i + 1)) {
                values << (c - '0') * 10 + (codes[i + 1] - '0');
                i += 2;
            } else {
                // The character is not consumed; the next pass codes it in set B. Starting in C,
                // "123" becomes 105, 12, 100, 19, then check value 65 and stop 106.
                values << 100;   // to B for anything but a digit pair, a single last digit included
                set = B;
            }
            continue;
        }
        // These codes carry their symbol value plus 100. 199 gives 99 and changes to C; 100
        // changes the set only in A, and 101 only in B. Nothing else leads from A or B to C, so
        // without a 199 digits are coded one by one.
        if (c >= 195) {
            const int v = c - 100;
            values << v;
            if (v == 99)
                set = C;
            else if (set == A && v == 100)
                set = B;
            else if (set == B && v == 101)
                set = A;
            ++i;
            continue;
        }
        // A switch leaves i alone so that the same character is coded in the new set, which then
        // stays in force. The loop cannot swing between A and B: A passes on codes from 96 up, B
        // those below 32, and each set takes what the other refuses. In A a tab (9) becomes 73;
        // "a" (97) becomes 100 and then 65 in B.
        if (set == A) {
            if (c >= 96) {
                values << 100;
                set = B;
                continue;
            }
            values << (c < 32 ? c + 64 : c - 32);
        } else {
            if (c < 32) {
                values << 101;
                set = A;
                continue;
            }
            values << c - 32;
        }
        ++i;
    }
    // The start value counts once and each later value is weighted by its position. "AB12" in set
    // B gives 104, 33, 34, 17, 18: 104 + 33 + 68 + 51 + 72 = 328, and 328 mod 103 = 19. The check
    // must be taken before the stop symbol is appended, as that is not part of the sum.
    int check = values[0];
    for (int i = 1; i < values.size(); ++i)
        check = (check + values[i] * i) % 103;
    values << check << 106;
    return values;
}

bool CBarcode128::Draw()
{
    QVector<const char*> patterns;
    for (const int v : Values())
        patterns << kCode128[v];
    return DrawPatterns(patterns);
}

// Here the digits are widths in modules, so the wide width computed in Init is not used: with a
// narrow width of 33 a "2" is 66 wide. The stop pattern has seven elements and so closes the
// symbol with a bar.
void CBarcode128::DrawPattern(const char* pattern)
{
    bool dark = true;
    for (const char* p = pattern; *p; ++p, dark = !dark)
        Element((*p - '0') * m_nNarrow, dark);
}

// ---------------------------------------------------------------------------------------------
// The symbologies of narrow and wide elements

// The patterns of a text's characters, with a frame character before and after (Code 39's "*");
// empty when a character has no pattern.
template<size_t N>
QVector<const char*> Patterns(const KPattern (&table)[N], const QString& text, QChar frame)
{
    QVector<const char*> patterns;
    for (const QChar c : text) {
        const char* p = Find(table, c);
        if (!p)
            return {};
        patterns << p;
    }
    // The frame character must be in the table itself, or null pointers would get into the list.
    // An empty text stays empty instead of becoming two bare frame characters.
    if (!frame.isNull() && !patterns.isEmpty()) {
        patterns.prepend(Find(table, frame));
        patterns.append(Find(table, frame));
    }
    return patterns;
}

// An empty list means a refused text or nothing to draw. The keeper is set up before the first
// Element call, since that changes the surface's pen and brush.
bool CBarcode::DrawPatterns(const QVector<const char*>& patterns)
{
    if (patterns.isEmpty() || !m_pDC)
        return false;
    CKeepPenBrush keep(*m_pDC);
    for (const char* p : patterns)
        DrawPattern(p);
    return true;
}

bool CBarcode39::Draw()
{
    return DrawPatterns(Patterns(kCode39, m_sText, u'*'));
}

// No frame is added, so the start and stop letters A to D have to be in the text already.
bool CBarcodeCodabar::Draw()
{
    return DrawPatterns(Patterns(kCodabar, m_sText, QChar()));
}

// Two digits share one group of bars and spaces, so this cannot go through Patterns. The text is
// checked first because the digits index the table directly, and an odd count gets a leading zero:
// "123" is drawn as "0123".
bool CBarcodeI2of5::Draw()
{
    QString digits = m_sText;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return false;
    if (digits.isEmpty() || !m_pDC)
        return false;
    if (digits.size() % 2)
        digits.prepend(u'0');
    CKeepPenBrush keep(*m_pDC);
    DrawPattern("nnnn");
    for (int i = 0; i < digits.size(); i += 2) {
        // Bars from the first digit, spaces from the second.
        const char* bars = kI2of5[digits[i].unicode() - '0'];
        const char* spaces = kI2of5[digits[i + 1].unicode() - '0'];
        // Ten elements and the terminator DrawPattern stops at. For "12" the bars "wnnnw" and the
        // spaces "nwnnw" interleave to "wnnwnnnnww".
        char pair[11];
        for (int k = 0; k < 5; ++k) {
            pair[2 * k] = bars[k];
            pair[2 * k + 1] = spaces[k];
        }
        pair[10] = '\0';
        DrawPattern(pair);
    }
    DrawPattern("wnn");
    return true;
}

// The object still needs Init before it can draw. An unknown name gives nullptr, which
// DrawBarcodeItem reports as false.
std::unique_ptr<CBarcode> CreateBarcode(const QString& symbology)
{
    // Definitions write the names in any case ("CODE128", "i2of5").
    auto is = [&symbology](const char* name) { return symbology.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("Code128"))
        return std::make_unique<CBarcode128>();
    if (is("Code39") || is("Code93"))
        return std::make_unique<CBarcode39>();
    if (is("I2of5"))
        return std::make_unique<CBarcodeI2of5>();
    if (is("RationalCodabar"))
        return std::make_unique<CBarcodeCodabar>();
    return nullptr;
}

bool DrawBarcodeItem(CDrawSurface& dc, int x, int y, const QString& symbology, const QString& text, double narrow,
                     double height)
{
    std::unique_ptr<CBarcode> code = CreateBarcode(symbology);
    if (!code || text.isEmpty())
        return false;
    dc.PushMapping(QTransform::fromScale(0.1, 0.1));   // 0.01 mm into the page's 0.1 mm
    // The position is multiplied by ten to undo the mapping; narrow and height go in unscaled
    // because Init does that for them. The negated height makes the bars run from y towards
    // smaller y. The result of Draw is held so that the mapping is popped after a refused text
    // too.
    code->Init(text, narrow, -height, &dc, 10 * x, 10 * y, 3.0);
    const bool drawn = code->Draw();
    dc.PopMapping();
    return drawn;
}

} // namespace kprint
