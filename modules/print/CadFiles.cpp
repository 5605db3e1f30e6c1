// The readers of part libraries, plate files, EXF2 and DXF drawings.
#include "modules/print/CadFiles.h"
#include "host/HostHelpers.h"
#include "platform/Codec1252.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/PathHelpers.h"

#include <QDir>
#include <cmath>
#include <cstring>

namespace kprint {

namespace {

const QString kUnexpectedEnd = QStringLiteral("Unexpected end of file !");
const QString kNotSupported = QStringLiteral("File type not supported!");

// A part's items are read this many times at most, whatever its "N" record says.
const int kMaxRepeat = 1000;

// Letter must be a capital: the second test adds the fixed distance to its lower-case form, so 'R'
// matches 82 and 114. Record codes in the cutting files are therefore read case-blind.
bool Is(quint8 code, char letter)
{
    return code == quint8(letter) || code == quint8(letter + ('a' - 'A'));
}

// The wait cursor while a reader works.
class CWaitScope {
public:
    // Tied to a scope so that each early return of a Load ends the wait cursor it began. The
    // pointer needs no check, since CCadFile replaces a null reporter with g_silent.
    explicit CWaitScope(CReaderReport* report) : m_pReport(report) { m_pReport->WaitCursor(true); }
    ~CWaitScope() { m_pReport->WaitCursor(false); }

private:
    CReaderReport* m_pReport;
};

// Stands in for a null reporter, so the readers can call m_pReport unchecked. It holds no state,
// which lets all readers share the one object.
CSilentReport g_silent;

} // namespace

CReaderReport::~CReaderReport() = default;

void CMessageBoxReport::Message(const QString& text)
{
    Ask(text, QString(), MB_OK);
}

bool CMessageBoxReport::Question(const QString& text)
{
    // Anything but OK counts as a refusal, and the reader then gives up the drawing.
    return Ask(text, QString(), MB_OKCANCEL) == IDOK;
}

void CMessageBoxReport::WaitCursor(bool on)
{
    if (on)
        GetUI()->BeginWaitCursor();
    else
        GetUI()->EndWaitCursor();
}

// ---------------------------------------------------------------------------------------------
// CBufferedFile

CBufferedFile::CBufferedFile() = default;

CBufferedFile::~CBufferedFile() = default;

QString CBufferedFile::GetFileTitle() const
{
    const int slash = int(std::max(m_sPath.lastIndexOf(u'/'), m_sPath.lastIndexOf(u'\\')));
    if (slash >= 0)
        return m_sPath.mid(slash + 1);
    const int colon = int(m_sPath.lastIndexOf(u':'));
    return colon >= 0 ? m_sPath.mid(colon + 1) : m_sPath;
}

bool CBufferedFile::OpenForReading()
{
    m_File.setFileName(m_sPath);
    m_bOpen = m_File.open(QIODevice::ReadOnly);
    return m_bOpen;
}

void CBufferedFile::Close()
{
    if (m_bOpen)
        m_File.close();
    m_bOpen = false;
    // Without this, bytes left over from the old file would be handed out as the start of the next
    // one opened through the same object.
    EmptyBuffer();
}

// Hands out bytes from m_Buffer and refills it when the request reaches or passes what is left.
// With 10 unread bytes at position 1014 and a request for 20, the 10 move to the front, up to 1014
// new ones are read behind them, and 20 are copied out. Record reads go to m_File directly and
// bypass this buffer, so the two ways must not be mixed on one open file.
int CBufferedFile::Read(char* destination, int count)
{
    if (!m_bOpen || count <= 0)
        return 0;
    if (m_nPos + count >= m_nBuffered) {
        // Move the unread rest to the front and fill up behind it.
        const int rest = m_nBuffered - m_nPos;
        if (rest > 0 && m_nPos > 0)
            std::memmove(m_Buffer, m_Buffer + m_nPos, size_t(rest));
        m_nBuffered = std::max(rest, 0);
        m_nPos = 0;
        const qint64 got = m_File.read(m_Buffer + m_nBuffered, qint64(sizeof(m_Buffer)) - m_nBuffered);
        if (got > 0)
            m_nBuffered += int(got);
    }
    // A request larger than the buffer gets at most 1024 bytes, and one near the end of the file
    // gets what remains. A caller that needs an exact count has to loop, as ReadFixed does.
    const int n = std::min(count, m_nBuffered - m_nPos);
    if (n <= 0)
        return 0;
    std::memcpy(destination, m_Buffer + m_nPos, size_t(n));
    m_nPos += n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// CCadFile

CCadFile::CCadFile(CReaderReport* report) : m_pReport(report ? report : &g_silent) {}

CCadFile::~CCadFile() = default;

void CCadFile::SetReport(CReaderReport* report)
{
    m_pReport = report ? report : &g_silent;
}

// Libraries and plate files go by the first letter of the extension alone, because theirs are
// numbered (B01, T01). That also lets "txt" through as a plate file, so the name is just a first
// sieve and CheckHeader decides by content.
int CCadFile::KindOfPath(const QString& path)
{
    const QString ext = GetFileExtPart(path).toLower();
    if (ext == QLatin1String("exf"))
        return CADFILE_EXF;
    if (ext == QLatin1String("dkl"))
        return CADFILE_DKL;
    if (ext == QLatin1String("dxf"))
        return CADFILE_DXF;
    if (ext.startsWith(u'b'))
        return CADFILE_PARTS;
    if (ext.startsWith(u't'))
        return CADFILE_PLATES;
    return -1;
}

// Moves the file position as well as filling m_Record: ReadNextRecord then goes on with record
// index + 1. ReadPart and ReadPlate rely on this to jump to a start record and walk on from there.
bool CCadFile::ReadRecord(qint64 index)
{
    if (!m_bOpen || index < 0 || !m_File.seek(index * CCutRecord::Size))
        return false;
    return ReadNextRecord();
}

bool CCadFile::ReadNextRecord()
{
    if (!m_bOpen)
        return false;
    const QByteArray bytes = m_File.read(CCutRecord::Size);
    return CCutRecord::Decode(bytes, 0, m_Record);
}

void CCadFile::Refuse(const QString& reason)
{
    // The virtual Close runs first, so a plate file also lets go of its part library, and the file
    // is no longer held while a message box waits for its answer. The count is forgotten too,
    // which makes later loads fail on their number check.
    Close();
    m_bRefused = true;
    m_pReport->Message(reason);
}

bool CCadFile::CheckHeader(quint8 code, int maxCount, const QString& kindName)
{
    const qint64 size = m_File.size();
    if (size == 0) {
        m_nCount = 0;   // created by a run that has written nothing into it yet
        return true;
    }
    const QString name = GetFileTitle();
    // NaN, infinity, negative and fractional counts are all turned away here, so the conversion to
    // int below is exact.
    const bool header = ReadRecord(0) && m_Record.code == code && std::isfinite(m_Record.a) && m_Record.a >= 0
                        && m_Record.a <= float(maxCount) && m_Record.a == std::trunc(m_Record.a);
    if (!header) {
        Refuse(QStringLiteral("%1 is not a valid %2: it does not begin with the header record of one.").arg(name, kindName));
        return false;
    }
    const int count = TruncInt(m_Record.a);
    // Record 0 is the header and records 1 to count are the directory, hence count + 1 records. A
    // library of 4999 entries needs at least 5000 x 13 = 65000 bytes.
    if (size < qint64(count + 1) * CCutRecord::Size) {
        Refuse(QStringLiteral("%1 is not a valid %2: it ends inside its directory of %3 entries.").arg(name, kindName).arg(count));
        return false;
    }
    m_nCount = count;
    return true;
}

// A drawing counts as one item. For the cutting files the count normally comes from CheckHeader;
// if it is unknown, record 0 is read here, which overwrites m_Record and moves the file position.
int CCadFile::GetCount()
{
    if (!m_bOpen)
        return m_nCount;
    if (m_nKind == CADFILE_DXF || m_nKind == CADFILE_EXF || m_nKind == CADFILE_DKL)
        return 1;
    if (m_nCount < 0)
        m_nCount = ReadRecord(0) && std::isfinite(m_Record.a) ? std::max(0, TruncInt(m_Record.a)) : 0;
    return m_nCount;
}

// ---------------------------------------------------------------------------------------------
// CPartFile

CPartFile::~CPartFile()
{
    Close();
}

void CPartFile::Close()
{
    CBufferedFile::Close();
    // A closed library then reports -1, and since no part number is that small, ReadPart refuses
    // each request without touching the file.
    ForgetCount();
}

bool CPartFile::Open(const QString& path)
{
    SetFilePath(path);
    Close();
    m_bAtEnd = false;
    const int kind = KindOfPath(path);
    if (kind < 0 || kind == CADFILE_PLATES) {
        m_pReport->Message(kNotSupported);
        return false;
    }
    m_nKind = kind;
    // Cleared before the file is opened, so a false return with WasRefused() also false means the
    // file could not be opened, while true means its content was turned down.
    m_bRefused = false;
    if (!OpenForReading())
        return false;
    return kind != CADFILE_PARTS || CheckHeader(' ', 4999, QStringLiteral("part library"));
}

// Clears the part before reading, so a failed load does not leave the previous shape in it. The
// number and the quarter turn matter to part libraries alone. A drawing is read from the current
// position without rewinding, so each load of one needs a fresh Open.
bool CPartFile::Load(CCadThing* item, int number, bool quarterTurn)
{
    CPart* part = dynamic_cast<CPart*>(item);
    if (!part)
        return false;
    CWaitScope wait(m_pReport);
    part->Clear();
    switch (m_nKind) {
    case CADFILE_DXF:
        return m_bOpen && ReadDxf(*part);
    case CADFILE_EXF:
        return m_bOpen && ReadExf(*part);
    case CADFILE_PARTS:
        return ReadPart(*part, number, quarterTurn);
    case CADFILE_DKL:
        return true;
    default:
        return false;
    }
}

// Follows the directory entry to the part's "M" record, takes an optional "N" repeat count, then
// replays the records up to "E" that many times. Moves are relative, so each pass continues where
// the one before it stopped.
bool CPartFile::ReadPart(CPart& part, int number, bool quarterTurn)
{
    m_bTooLarge = false;
    const int count = GetCount();
    if (number < 1 || number > count || !ReadRecord(number))
        return false;
    // Directory entries of a library count records from 1, the file index from 0. With 4999
    // entries the first part has entry 5001, which is record 5000, the first one behind the
    // directory. An index of count or less would point into the directory itself and is refused.
    const qint64 first = qint64(TruncInt(m_Record.a)) - 1;   // the part's "M" record
    if (first <= count || !ReadRecord(first) || !Is(m_Record.code, 'M'))
        return false;
    part.m_nMaterial = TruncInt(m_Record.a);
    part.m_fThickness = m_Record.b;

    // The part is emptied so that half a shape is not shown, and the library is closed. Later
    // loads from it then fail quietly, so a plate with many placements reports the broken library
    // once.
    auto endOfFile = [&]() {
        part.Clear();
        Close();
        m_pReport->Message(kUnexpectedEnd);
        return false;
    };
    if (!ReadNextRecord())
        return endOfFile();
    int repeat = 1;
    if (Is(m_Record.code, 'N')) {
        repeat = std::clamp(TruncInt(m_Record.a), 0, kMaxRepeat);
        if (!ReadNextRecord())
            return endOfFile();
    }
    part.SetLayer(255);
    part.m_nNumber = number;
    // A repeat count of zero or less is valid: the part has its number, material and thickness but
    // no items.
    if (repeat == 0)
        return true;

    // The work a part asks for is its records times its repeat count: bounded, so that no file
    // holds the reader (and the window) for long.
    const int repeats = repeat;
    qint64 records = 0;
    auto tooLarge = [&]() {
        part.Clear();
        m_bTooLarge = true;
        m_pReport->Message(QStringLiteral("Part %1 is not shown: it asks for more than %2 records to be read "
                                          "(its records times its repeat count, %3).")
                               .arg(number)
                               .arg(MaxPartRecords)
                               .arg(repeats));
        return false;
    };
    // Every pass meets the same texts in the same order: each is decoded and measured once.
    struct KText {
        QString text;
        QSize extent;
    };
    // Holds the texts in the order the first pass met them; later passes fetch them by textNo,
    // which goes back to 0 at each "E".
    std::vector<KText> texts;
    size_t textNo = 0;
    bool firstPass = true;

    // (x, y) of a record, turned by a quarter turn when asked.
    auto x = [&](float a, float b) { return quarterTurn ? -double(b) : double(a); };
    auto y = [&](float a, float b) { return quarterTurn ? double(a) : double(b); };
    for (;;) {
        // A copy, because the text branch reads further records into m_Record and still needs this
        // record's c afterwards.
        const CCutRecord r = m_Record;
        if (++records > MaxPartRecords)
            return tooLarge();
        if (Is(r.code, 'E')) {
            // After one pass the total is known, so an oversized part is refused before the other
            // passes are built: 300 records repeated 1000 times would be 300000, above the limit
            // of 200000. The running check above also stops a first pass that is too long by
            // itself.
            if (firstPass && records * repeats > MaxPartRecords)
                return tooLarge();
            firstPass = false;
            textNo = 0;
            if (--repeat <= 0)
                return true;
            // Back to the record after "M". If that is the "N" record, it matches no branch below
            // and is passed over, so the repeat count is not taken anew.
            if (!ReadRecord(first + 1))
                return endOfFile();
            continue;
        }
        if (Is(r.code, 'R')) {
            part.LineRel(x(r.a, r.b), y(r.a, r.b));
        } else if (Is(r.code, 'K')) {
            part.ArcRel(x(r.a, r.b), y(r.a, r.b), r.c);
        } else if (Is(r.code, 'L')) {
            part.SetLayer(0);
            part.LineRel(x(r.a, r.b), y(r.a, r.b));
            part.SetLayer(1);
            part.AddCircle(r.c);
            part.SetLayer(0);
        } else if (Is(r.code, 'T')) {
            // The characters follow as numbers, three to a record. A text of 7 takes 3 records, of
            // whose 9 numbers the last 2 are padding and dropped; the limit of 80 takes 27
            // records.
            const int length = std::min(TruncInt(r.a), 80);
            const int height = TruncInt(r.b);
            const bool measured = !firstPass && textNo < texts.size();
            QByteArray bytes;
            // These records must be read on later passes too, although their content is not needed
            // then: otherwise the main loop would take character data for drawing records. They
            // count towards the limit like the others.
            for (int got = 0; got < length; got += 3) {
                if (!ReadNextRecord())
                    return endOfFile();
                ++records;
                if (!measured)
                    for (const float code : {m_Record.a, m_Record.b, m_Record.c})
                        if (bytes.size() < length)
                            bytes.append(char(TruncInt(code) & 0xFF));
            }
            KText t;
            if (measured) {
                t = texts[textNo++];
            } else {
                t.text = CCodec1252::Decode(bytes);
                t.extent = CCadText::Extent(t.text, height, r.c);
                if (firstPass)
                    texts.push_back(t);
            }
            part.SetLayer(2);
            part.AddText(t.text, height, r.c, t.extent);
            part.SetLayer(0);
        } else if (Is(r.code, 'W')) {
            // Selects the layer for what follows; a tool number other than these three leaves the
            // layer as it is.
            const int tool = TruncInt(r.a);
            if (tool == 48)
                part.SetLayer(0);
            else if (tool == 66)
                part.SetLayer(1);
            else if (tool == 70)
                part.SetLayer(2);
        }
        if (!ReadNextRecord())
            return endOfFile();
    }
}

// Consumes the byte as well, so the next read starts right behind it. Many callers ignore the
// result: at the end of the file the following reads fail too, and m_bAtEnd stops the counted
// loops.
bool CPartFile::SkipTo(char byte)
{
    char c = 0;
    while (Read(&c, 1) == 1)
        if (c == byte)
            return true;
    m_bAtEnd = true;
    return false;
}

QString CPartFile::ReadFixed(int n)
{
    // A length outside 1 to 79 gives an empty text without consuming anything.
    if (n <= 0 || n >= 80)
        return QString();
    QByteArray bytes(n, '\0');
    int got = 0;
    while (got < n) {
        const int k = Read(bytes.data() + got, n - got);
        if (k <= 0) {
            m_bAtEnd = true;
            return QString();
        }
        got += k;
    }
    return CCodec1252::Decode(bytes);
}

QString CPartFile::ReadLine()
{
    QByteArray bytes;
    char c = 0;
    for (;;) {
        if (Read(&c, 1) != 1) {
            m_bAtEnd = true;
            break;
        }
        if (c == '\n')
            break;
        bytes.append(c);
        // The rest of a longer line stays in the file and is returned by the next call.
        if (bytes.size() >= 255)
            break;
    }
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return CCodec1252::Decode(bytes);
}

// Consumes the comma, so consecutive calls walk through a list: "12.5,7," gives 12.5 and then 7. A
// line end does not stop it, so callers use SkipTo('\n') to get to the next line. After 255 bytes
// without a comma it gives 0.
double CPartFile::ReadNumber()
{
    QByteArray bytes;
    char c = 0;
    while (bytes.size() < 255) {
        if (Read(&c, 1) != 1) {
            m_bAtEnd = true;
            return 0;
        }
        if (c == ',')
            return NumberValue(QString::fromLatin1(bytes));
        bytes.append(c);
    }
    return 0;
}

// A group is a line with a number and a line with its value. The value comes back untrimmed, so
// that a TEXT keeps its blanks; ReadDxf trims where it compares names.
bool CPartFile::ReadGroup(int& code, QString& value)
{
    const QString line = ReadLine();
    if (line.trimmed().isEmpty()) {
        code = -1;
        value.clear();
        return false;
    }
    code = IntValue(line);
    value = ReadLine();
    return true;
}

// Both numbers come from the user's settings and are fetched anew at each drawing load, so a
// change takes effect without restarting.
void CPartFile::ReadLayers(int& torch, int& pen) const
{
    torch = IntValue(GetProfileString(QStringLiteral("Import Filters"), QStringLiteral("Torch Layer"), QStringLiteral("1")));
    pen = IntValue(GetProfileString(QStringLiteral("Import Filters"), QStringLiteral("Pen Layer"), QStringLiteral("2")));
}

// Reads the "EXF2" mark and the unit, then one entity per '*': its type, for most types its layer,
// then its own lines. Starting each turn with a search for '*' skips whatever an entity left
// unread. Type 0 ends the drawing; running out of bytes before it is an error.
bool CPartFile::ReadExf(CPart& part)
{
    if (ReadFixed(4) != QLatin1String("EXF2")) {
        m_pReport->Message(QStringLiteral("Not a valid EXF2 file!"));
        return false;
    }
    for (int i = 0; i < 3; ++i)
        SkipTo('\n');
    // With a unit of 0.001 inch, f is 0.0254, and a coordinate of 1000 becomes 25.4 mm. Lengths
    // are multiplied by it, angles are not.
    const double f = ReadNumber() * 25.4;   // one drawing unit in inches -> millimetres
    part.m_nMaterial = 1;
    part.m_fThickness = 1.0f;
    int torch = 1, pen = 2;
    ReadLayers(torch, pen);
    part.SetLayer(0);
    auto fail = [&](const QString& text) {
        m_pReport->Message(text);
        part.Clear();
        return false;
    };
    int layerNo = 0;
    while (SkipTo('*')) {
        SkipTo('\n');
        const int type = TruncInt(ReadNumber());
        SkipTo('\n');
        // These three types have no layer line. Reading one would swallow their first data, so
        // they keep the layer number of the entity before them.
        if (type != 14 && type != 17 && type != 18) {
            layerNo = TruncInt(ReadNumber());
            SkipTo('\n');
        }
        // The torch layer is tested first and wins if both settings name the same number.
        part.SetLayer(layerNo == torch ? 1 : layerNo == pen ? 2 : 255);
        auto readXY = [&](double& x, double& y) {
            x = ReadNumber() * f;
            y = ReadNumber() * f;
        };
        switch (type) {
        case 0: {
            const XY size = part.GetSize();
            if (size.x >= 0 && size.y >= 0)
                return true;
            return fail(QStringLiteral("Part size not valid!\n\n"));
        }
        case 1: {
            double x, y;
            readXY(x, y);
            SkipTo('\n');
            part.MoveTo(x, y);
            break;
        }
        case 2:
        case 13: {
            double x1, y1, x2, y2;
            readXY(x1, y1);
            readXY(x2, y2);
            SkipTo('\n');
            part.MoveTo(x1, y1);
            part.LineRel(x2 - x1, y2 - y1);
            break;
        }
        case 3: {
            double x, y;
            readXY(x, y);
            SkipTo('\n');
            SkipTo('\n');
            const QString text = ReadLine();
            part.MoveTo(x, y);
            part.SetLayer(2);
            part.AddText(text);
            part.SetLayer(0);
            break;
        }
        case 4: {
            double x, y;
            readXY(x, y);
            const double r = ReadNumber() * f;
            SkipTo('\n');
            part.MoveTo(x, y);
            part.AddCircle(r);
            break;
        }
        case 5: {
            double x, y;
            readXY(x, y);
            const double r = ReadNumber() * f;
            SkipTo('\n');
            // The two reads happen in the order written, start before sweep. Both are in radians,
            // as the cosine and sine below take them.
            const double start = ReadNumber(), sweep = ReadNumber();
            SkipTo('\n');
            // ArcRel takes the centre relative to the current point, so the pen goes to the start
            // of the arc first. With centre (10, 0), radius 5 and start 0 it moves to (15, 0) and
            // passes (-5, 0).
            part.MoveTo(x + r * std::cos(start), y + r * std::sin(start));
            part.ArcRel(-r * std::cos(start), -r * std::sin(start), sweep);
            break;
        }
        case 6:
        case 7:
        case 8:
        case 9: {
            const int count = TruncInt(ReadNumber());
            SkipTo('\n');
            double fx = 0, fy = 0, px = 0, py = 0;
            // The count comes from the file, so m_bAtEnd is tested as well: a huge count in a
            // short file would otherwise keep the loop running on zeros. The part is discarded in
            // that case, since the outer search for '*' then fails.
            for (int i = 0; i < count && !m_bAtEnd; ++i) {
                double x, y;
                readXY(x, y);
                SkipTo('\n');
                if (i == 0) {
                    part.MoveTo(x, y);
                    fx = x;
                    fy = y;
                } else {
                    part.LineRel(x - px, y - py);
                }
                px = x;
                py = y;
            }
            // Type 7 is the closed form: one more line leads from the last point back to the
            // first.
            if (type == 7 && count > 0)
                part.LineRel(fx - px, fy - py);
            break;
        }
        case 17: {
            const int k = TruncInt(ReadNumber());
            SkipTo('\n');
            // Passes over k - 1 entities unread. With k = 4 three '*' are consumed, and the outer
            // loop goes on with the fourth.
            for (int i = 1; i < k && !m_bAtEnd; ++i)
                SkipTo('*');
            break;
        }
        // Known types that draw nothing and raise no question; the next search for '*' skips their
        // remaining lines.
        case 10: case 11: case 12: case 14: case 15: case 16: case 18: case 36: case 37: case 41: case 42: case 43:
            break;
        default:
            if (!m_pReport->Question(QStringLiteral("CAD entity type %1 not supported.\n\nContinue anyway ?").arg(type))) {
                part.Clear();
                return false;
            }
            break;
        }
    }
    return fail(kUnexpectedEnd);
}

// Works in two phases: it looks for the ENTITIES section, then collects group values until the
// next group 0 and has add() draw the entity they belong to. Meeting EOF in either phase is
// success, so a drawing without that section loads as an empty part.
bool CPartFile::ReadDxf(CPart& part)
{
    part.m_nMaterial = 1;
    part.m_fThickness = 1.0f;
    int torch = 1, pen = 2;
    ReadLayers(torch, pen);

    static const QStringList kEntities = {
        QStringLiteral("POINT"), QStringLiteral("LINE"), QStringLiteral("CIRCLE"), QStringLiteral("ARC"),
        QStringLiteral("TEXT"), QStringLiteral("POLYLINE"), QStringLiteral("VERTEX"), QStringLiteral("SEQEND"),
        QStringLiteral("TRACE"), QStringLiteral("SOLID")};
    // Indexed by the last digit of the group code: 10 and 20 give x[0], y[0], and 11 and 21 give
    // x[1], y[1], the far end of a LINE.
    double x[9] = {}, y[9] = {}, r[9] = {}, a[9] = {};
    int fl[9] = {};
    QString text, pending;
    int layerNo = 0;
    bool closed = false;
    int vertices = 0;
    XY first, last;

    auto endOfFile = [&]() {
        m_pReport->Message(kUnexpectedEnd);
        part.Clear();
        return false;
    };
    // Draws the entity named in pending. It can run no earlier than the next group 0, because an
    // entity's values follow its name.
    auto add = [&]() {
        part.SetLayer(layerNo == torch ? 1 : layerNo == pen ? 2 : 255);
        if (pending == QLatin1String("POINT")) {
            part.MoveTo(x[0], y[0]);
        } else if (pending == QLatin1String("LINE")) {
            part.MoveTo(x[0], y[0]);
            part.LineRel(x[1] - x[0], y[1] - y[0]);
        } else if (pending == QLatin1String("CIRCLE")) {
            part.MoveTo(x[0], y[0]);
            part.AddCircle(r[0]);
        } else if (pending == QLatin1String("ARC")) {
            // DXF arcs run counterclockwise from start to end. From 350 to 10 degrees the
            // difference is -340, and a full turn added makes it 20.
            double sweep = a[1] - a[0];
            if (sweep < 0)
                sweep += 2 * M_PI;
            part.MoveTo(x[0] + r[0] * std::cos(a[0]), y[0] + r[0] * std::sin(a[0]));
            part.ArcRel(-r[0] * std::cos(a[0]), -r[0] * std::sin(a[0]), sweep);
        } else if (pending == QLatin1String("TEXT")) {
            part.MoveTo(x[0], y[0]);
            part.SetLayer(2);
            part.AddText(text);
            part.SetLayer(255);
        } else if (pending == QLatin1String("POLYLINE")) {
            vertices = 0;
            // Kept in a variable of its own, because each VERTEX may bring a group 70 that
            // overwrites fl[0] before SEQEND asks for the flag.
            closed = (fl[0] & 1) != 0;
        } else if (pending == QLatin1String("VERTEX")) {
            if (vertices == 0) {
                part.MoveTo(x[0], y[0]);
                first = XY(x[0], y[0]);
            } else {
                // Vertices are absolute and LineRel wants a step, so the previous vertex is
                // remembered in last.
                part.LineRel(x[0] - last.x, y[0] - last.y);
            }
            last = XY(x[0], y[0]);
            ++vertices;
        } else if (pending == QLatin1String("SEQEND")) {
            if (closed && vertices > 0)
                part.LineRel(first.x - last.x, first.y - last.y);
            closed = false;
            vertices = 0;
        } else if (pending == QLatin1String("TRACE") || pending == QLatin1String("SOLID")) {
            part.MoveTo(x[0], y[0]);
            XY at(x[0], y[0]);
            for (const XY& to : {XY(x[1], y[1]), XY(x[2], y[2]), XY(x[3], y[3]), XY(x[0], y[0])}) {
                part.LineRel(to.x - at.x, to.y - at.y);
                at = to;
            }
        }
    };

    int code = 0;
    QString value;
    bool inSection = false;
    for (;;) {
        // The section search.
        if (!ReadGroup(code, value))
            return endOfFile();
        const QString name = value.trimmed();
        if (code == 0 && name == QLatin1String("EOF"))
            return true;
        if (code == 0 && name == QLatin1String("SECTION"))
            inSection = true;
        else if (code == 0 && name == QLatin1String("ENDSEC"))
            inSection = false;
        // A group 2 behind SECTION holds the section's name; other sections are read through group
        // by group and ignored.
        if (!(code == 2 && inSection && name == QLatin1String("ENTITIES")))
            continue;
        // The entity phase.
        pending.clear();
        for (;;) {
            if (!ReadGroup(code, value))
                return endOfFile();
            if (code == 0) {
                if (!pending.isEmpty())
                    add();
                pending.clear();
                const QString next = value.trimmed();
                if (next == QLatin1String("EOF"))
                    return true;
                if (next == QLatin1String("ENDSEC")) {
                    inSection = false;
                    break;
                }
                // For an entity outside the list pending stays empty: its groups are still
                // consumed, but nothing is drawn for it.
                if (kEntities.contains(next))
                    pending = next;
            } else if (code == 1) {
                text = value;
            } else if (code == 8) {
                layerNo = IntValue(value);
            } else if (code >= 10 && code <= 18) {
                x[code - 10] = NumberValue(value);
            } else if (code >= 20 && code <= 28) {
                y[code - 20] = NumberValue(value);
            } else if (code >= 40 && code <= 48) {
                r[code - 40] = NumberValue(value);
            } else if (code >= 50 && code <= 58) {
                // Degrees to radians, so 90 becomes about 1.5708, as the cosine and sine in add()
                // need it.
                a[code - 50] = NumberValue(value) * 0.017453292522222223;
            } else if (code >= 70 && code <= 78) {
                fl[code - 70] = IntValue(value);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// CPlateFile

CPlateFile::~CPlateFile()
{
    Close();
}

void CPlateFile::Close()
{
    CBufferedFile::Close();
    ForgetCount();
    m_PartFile.Close();
}

QString CPlateFile::PartLibraryOf(const QString& platePath)
{
    const QString ext = GetFileExtPart(platePath);
    if (ext.isEmpty())
        return QString();
    const QString partExt = ext.compare(QLatin1String("taf"), Qt::CaseInsensitive) == 0
                                ? QStringLiteral("BRN")
                                : QStringLiteral("B") + ext.mid(1);
    const QString name = GetFileTitlePart(platePath) + u'.' + partExt;
    const QString dir = GetDirectoryPart(platePath);
    // A bare file name is looked up in the current folder, and one directly under the root in "/".
    const QString folder = !dir.isEmpty() ? dir : platePath.startsWith(u'/') ? QStringLiteral("/") : QStringLiteral(".");
    const QString found = FindFileCaseBlind(folder, name);
    // If no sibling exists, the expected path is returned all the same, and opening it fails in
    // CPartFile::Open.
    return found.isEmpty() ? QDir(folder).filePath(name) : found;
}

bool CPlateFile::Open(const QString& path)
{
    SetFilePath(path);
    Close();
    if (KindOfPath(path) != CADFILE_PLATES) {
        m_pReport->Message(kNotSupported);
        return false;
    }
    m_nKind = CADFILE_PLATES;
    m_bRefused = false;
    // The nesting module's plate files have a directory of 499 entries.
    if (!OpenForReading() || !CheckHeader('#', 499, QStringLiteral("plate file")) || !CheckPlateHeaders())
        return false;
    // SetReport on the plate file changes its own reporter alone, so the current one is handed on
    // before the library is opened.
    m_PartFile.SetReport(m_pReport);
    // The result is ignored on purpose of the return below: a plate file opens without its
    // library, and its placements then stay empty parts.
    m_PartFile.Open(PartLibraryOf(path));
    return true;
}

bool CPlateFile::CheckPlateHeaders()
{
    const int count = GetCount();
    // NaN fails these tests along with negative and oversized values.
    const auto fits = [](float v) { return std::isfinite(v) && v >= 0 && double(v) <= MaxPlateMillimetres; };
    for (int p = 1; p <= count; ++p) {
        // A plate whose directory entry leads nowhere is unreadable, not a refused file.
        if (!ReadRecord(p))
            continue;
        const qint64 header = TruncInt(m_Record.a);
        if (header <= count || !ReadRecord(header))
            continue;
        if (fits(m_Record.a) && fits(m_Record.b) && fits(m_Record.c))
            continue;
        Refuse(QStringLiteral("%1 is not a valid plate file: the header of plate %2 gives a size of %3 x %4 mm and a thickness of %5 mm.")
                   .arg(GetFileTitle())
                   .arg(p)
                   .arg(double(m_Record.a))
                   .arg(double(m_Record.b))
                   .arg(double(m_Record.c)));
        return false;
    }
    return true;
}

bool CPlateFile::Load(CCadThing* item, int number, bool)
{
    CPlate* plate = dynamic_cast<CPlate*>(item);
    if (!plate)
        return false;
    CWaitScope wait(m_pReport);
    plate->Clear();
    return m_nKind == CADFILE_PLATES && ReadPlate(*plate, number);
}

bool CPlateFile::ReadPlate(CPlate& plate, int number)
{
    const int count = GetCount();
    if (number < 1 || number > count || !ReadRecord(number))
        return false;
    const qint64 header = TruncInt(m_Record.a);
    // A plate's directory entry is the record index itself, without the subtraction ReadPart
    // makes: behind a directory of 499 entries the first possible header is record 500.
    if (header <= count || !ReadRecord(header))
        return false;
    plate.m_nPlacements = m_Record.code;   // unsigned: up to 255 placements
    plate.m_dMinX = plate.m_dMinY = 0;
    // Millimetres to units of 0.1 mm, as with the offsets below: a plate 3000 mm long gets 30000.
    plate.m_dMaxX = 10.0 * m_Record.a;
    plate.m_dMaxY = 10.0 * m_Record.b;
    plate.m_fThickness = m_Record.c;

    int placed = 0;
    qint64 items = 0;
    double angle = 0;
    bool turn = false;
    // Reading on in sequence works although parts are loaded in between, because m_PartFile has a
    // file and a record of its own. If the plate file ends early, the placements read so far are
    // kept.
    while (placed < plate.m_nPlacements && ReadNextRecord()) {
        const CCutRecord r = m_Record;
        // Gives the angle for the next placement and is not one itself, so it does not count in
        // placed. A "Y" record, in contrast, is a placement with a quarter turn, which replaces an
        // angle given just before it.
        if (Is(r.code, 'R')) {
            angle = r.c;
            turn = true;
            continue;
        }
        if (Is(r.code, 'Y')) {
            angle = M_PI / 2;
            turn = true;
        }
        CPart* part = plate.NewPart();
        part->m_nLibraryIndex = TruncInt(r.c);
        // A part that cannot be loaded stays empty but still takes its place in the count, so the
        // placements after it are read as usual.
        m_PartFile.Load(part, part->m_nLibraryIndex, false);
        // A part too large to show is said once, not once per placement.
        if (m_PartFile.RefusedForSize()) {
            plate.Clear();
            return false;
        }
        items += part->GetCount();
        // Tested after each part, so the total exceeds the limit by less than one part before the
        // plate is given up.
        if (items > MaxPlateItems) {
            plate.Clear();
            m_pReport->Message(QStringLiteral("Plate %1 is not shown: its placements would be more than %2 items.")
                                   .arg(number)
                                   .arg(MaxPlateItems));
            return false;
        }
        // An angle that is not finite is passed over, and the part is placed unturned.
        if (turn && std::isfinite(angle))
            part->Rotate(angle);
        turn = false;
        part->SetOffset(10.0 * r.a, 10.0 * r.b);
        if (placed == 0)
            plate.m_nMaterial = part->m_nMaterial;
        ++placed;
    }
    return true;
}

} // namespace kprint
