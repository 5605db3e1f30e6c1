#include "exchange/WorkbookWriter.h"

#include "exchange/WorkbookReader.h"
#include "platform/SafeFile.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <xlsxwriter.h>

int CWorksheetData::UsedRows() const
{
    for (int r = rows.size(); r > 0; --r)
        for (const CWorkbookCell& c : rows[r - 1])
            if (!c.value.isNull() && !(c.value.typeId() == QMetaType::QString && c.value.toString().isEmpty()))
                return r;
    return 0;
}

CWorksheetData* CWorkbookData::Sheet(const QString& name)
{
    for (CWorksheetData& s : sheets)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

// --- writing ------------------------------------------------------------------------------------

namespace {

lxw_datetime ToLxw(const QDateTime& t)
{
    lxw_datetime d{};
    d.year = t.date().year();
    d.month = t.date().month();
    d.day = t.date().day();
    d.hour = t.time().hour();
    d.min = t.time().minute();
    d.sec = t.time().second() + t.time().msec() / 1000.0;
    return d;
}

} // namespace

struct CWorkbookStream::SState {
    explicit SState(const QString& path) : staged(path) {}
    CSafeFile staged;
    lxw_workbook* wb = nullptr;
    QVector<lxw_worksheet*> sheets;
    QStringList names;
    QVector<QHash<int, double>> heights;   // per sheet: the rows of a height of their own
    QVector<int> written;                  // per sheet: the last row written, -1 for none
    QHash<QString, lxw_format*> formats;

    lxw_format* Format(const QString& code)
    {
        if (code.isEmpty())
            return nullptr;
        auto it = formats.constFind(code);
        if (it != formats.constEnd())
            return *it;
        lxw_format* f = workbook_add_format(wb);
        format_set_num_format(f, code.toUtf8().constData());
        formats.insert(code, f);
        return f;
    }
    // A workbook given up is freed without being written (the library's row files go with it);
    // the temporary file goes with `staged`.
    void Drop()
    {
        if (wb)
            lxw_workbook_free(wb);
        wb = nullptr;
    }
};

CWorkbookStream::CWorkbookStream(const QString& path) : m_p(std::make_unique<SState>(path)) {}

CWorkbookStream::~CWorkbookStream()
{
    m_p->Drop();
}

bool CWorkbookStream::Open(QString& error)
{
    if (!m_p->staged.Open(error))
        return false;
    // The library writes each sheet's rows to a temporary file of its own; it goes beside the
    // target, where the workbook goes too, rather than into a /tmp that may be small.
    const QByteArray tempPath = QFile::encodeName(m_p->staged.TempPath());
    const QByteArray tempDir = QFile::encodeName(QFileInfo(m_p->staged.TempPath()).absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tempDir.constData());
    m_p->wb = workbook_new_opt(tempPath.constData(), &options);
    if (!m_p->wb) {
        error = QStringLiteral("the workbook could not be created");
        return false;
    }
    return true;
}

int CWorkbookStream::AddSheet(const CWorksheetData& sheet, QString& error)
{
    if (!m_p->wb) {
        error = QStringLiteral("the workbook is not open");
        return -1;
    }
    const QByteArray name = sheet.name.toUtf8();
    const lxw_error valid = workbook_validate_sheet_name(m_p->wb, name.constData());
    if (valid != LXW_NO_ERROR) {
        error = QStringLiteral("%1: %2").arg(sheet.name, QString::fromUtf8(lxw_strerror(valid)));
        return -1;
    }
    lxw_worksheet* ws = workbook_add_worksheet(m_p->wb, name.constData());
    if (!ws) {
        error = QStringLiteral("%1: the worksheet could not be added").arg(sheet.name);
        return -1;
    }
    for (const auto& [col, width] : sheet.columnWidths)
        worksheet_set_column(ws, lxw_col_t(col), lxw_col_t(col), width, nullptr);
    QHash<int, double> heights;
    for (const auto& [row, height] : sheet.rowHeights)
        heights.insert(row, height);
    m_p->sheets.append(ws);
    m_p->names.append(sheet.name);
    m_p->heights.append(heights);
    m_p->written.append(-1);
    const int index = m_p->sheets.size() - 1;
    for (int r = 0; r < sheet.rows.size(); ++r)
        if (!WriteRow(index, r, sheet.rows[r], error))
            return -1;
    return index;
}

bool CWorkbookStream::WriteRow(int sheet, int r, const QVector<CWorkbookCell>& cells, QString& error)
{
    if (!m_p->wb || sheet < 0 || sheet >= m_p->sheets.size()) {
        error = QStringLiteral("no such worksheet");
        return false;
    }
    lxw_worksheet* ws = m_p->sheets[sheet];
    m_p->written[sheet] = std::max(m_p->written[sheet], r);
    // A height is set as its row begins: the rows before it are in the library's file already.
    const auto height = m_p->heights[sheet].constFind(r);
    if (height != m_p->heights[sheet].constEnd())
        worksheet_set_row(ws, lxw_row_t(r), *height, nullptr);
    for (int c = 0; c < cells.size(); ++c) {
        const CWorkbookCell& cell = cells[c];
        if (cell.value.isNull())
            continue;
        lxw_error rc = LXW_NO_ERROR;
        switch (cell.value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            rc = worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), cell.value.toDouble(), m_p->Format(cell.numberFormat));
            break;
        case QMetaType::Bool:
            rc = worksheet_write_boolean(ws, lxw_row_t(r), lxw_col_t(c), cell.value.toBool() ? 1 : 0, m_p->Format(cell.numberFormat));
            break;
        case QMetaType::QDate:
        case QMetaType::QDateTime: {
            const QDateTime t = cell.value.typeId() == QMetaType::QDate ? cell.value.toDate().startOfDay() : cell.value.toDateTime();
            lxw_datetime d = ToLxw(t);
            rc = worksheet_write_datetime(ws, lxw_row_t(r), lxw_col_t(c), &d,
                                          m_p->Format(cell.numberFormat.isEmpty() ? QStringLiteral("dd.mm.yyyy") : cell.numberFormat));
            break;
        }
        default: {
            const QString text = cell.value.toString();
            if (text.isEmpty())
                continue;
            rc = worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.toUtf8().constData(), m_p->Format(cell.numberFormat));
        }
        }
        if (rc != LXW_NO_ERROR) {
            error = QStringLiteral("%1 row %2 column %3: %4").arg(m_p->names[sheet]).arg(r + 1).arg(c + 1)
                        .arg(QString::fromUtf8(lxw_strerror(rc)));
            return false;
        }
    }
    return true;
}

bool CWorkbookStream::Finish(QString& error)
{
    if (!m_p->wb) {
        error = QStringLiteral("the workbook is not open");
        return false;
    }
    if (m_p->sheets.isEmpty())
        workbook_add_worksheet(m_p->wb, nullptr);   // a workbook holds at least one sheet
    // The heights of rows below the last one written, in order.
    for (int s = 0; s < m_p->sheets.size(); ++s) {
        QList<int> rows = m_p->heights[s].keys();
        std::sort(rows.begin(), rows.end());
        for (int r : rows)
            if (r > m_p->written[s])
                worksheet_set_row(m_p->sheets[s], lxw_row_t(r), m_p->heights[s].value(r), nullptr);
    }
    errno = 0;
    const lxw_error rc = workbook_close(m_p->wb);
    const int system = errno;
    m_p->wb = nullptr;
    if (rc != LXW_NO_ERROR) {
        // The library says only which of its steps failed ("Zip generic error ZIP_ERRNO"); where
        // the system refused a file (a full disk), its reason is the one the user can act on.
        const bool fileStep = rc == LXW_ERROR_CREATING_XLSX_FILE || rc == LXW_ERROR_CREATING_TMPFILE
                              || rc == LXW_ERROR_READING_TMPFILE || rc == LXW_ERROR_ZIP_FILE_OPERATION
                              || rc == LXW_ERROR_ZIP_FILE_ADD || rc == LXW_ERROR_ZIP_CLOSE;
        error = fileStep && system != 0 ? QString::fromLocal8Bit(std::strerror(system)) : QString::fromUtf8(lxw_strerror(rc));
        return false;
    }
    return m_p->staged.Commit(error);
}

bool CWorkbookWriter::Write(const QString& path, const CWorkbookData& workbook, QString& error)
{
    CWorkbookStream stream(path);
    if (!stream.Open(error))
        return false;
    for (const CWorksheetData& sheet : workbook.sheets)
        if (stream.AddSheet(sheet, error) < 0)
            return false;
    return stream.Finish(error);
}

// --- reading for a rewrite ----------------------------------------------------------------------

namespace {

// Entries of a workbook whose content a rewrite keeps (or may drop without loss: document
// properties, the theme, which the writer makes anew).
bool IsKeptEntry(const QString& name)
{
    static const QRegularExpression kept(QStringLiteral(
        "^(\\[Content_Types\\]\\.xml|_rels/\\.rels|docProps/(app|core)\\.xml|xl/workbook\\.xml|xl/_rels/workbook\\.xml\\.rels|"
        "xl/styles\\.xml|xl/sharedStrings\\.xml|xl/theme/theme\\d+\\.xml|xl/worksheets/sheet\\d+\\.xml)$"));
    return name.endsWith(QLatin1Char('/')) || kept.match(name).hasMatch();
}

QString CellName(int row, int col)
{
    QString letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar('A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

// The width libxlsxwriter takes for a column whose file width is `stored`. A file holds the width
// with its padding, in whole pixels of the default font (7 a character, 5 of padding), and the
// writer adds the padding again: read back as it stands, every rewrite would widen the column.
double CharacterWidth(double stored)
{
    if (!(stored > 0))
        return 0;
    const double pixels = std::floor(stored * 7 + 0.5);
    return pixels >= 12 ? (pixels - 5) / 7 : pixels / 12;
}

QString Attr(const QXmlStreamReader& x, const char* name)
{
    return x.attributes().value(QLatin1String(name)).toString();
}

// What a rewrite keeps of a workbook the workbook reader reads: the values with their number
// formats, the column widths and row heights; `loss` names the first thing it would lose.
class CRewriteCells : public CXlsxVisitor {
public:
    QString loss;
    QVector<CXlsxStyle> styles;

    void Begin(CWorksheetData& sheet)
    {
        m_pSheet = &sheet;
        m_nSlots = 0;
    }

    void WorkbookElement(const QXmlStreamReader& x) override
    {
        const QStringView n = x.name();
        if (n == QLatin1String("sheet")) {
            if (!Attr(x, "state").isEmpty() && Attr(x, "state") != QLatin1String("visible"))
                Loses(QStringLiteral("hidden sheet %1").arg(Attr(x, "name")));
        } else if (n == QLatin1String("definedName") || n == QLatin1String("externalReference") || n == QLatin1String("pivotCache"))
            Loses(n.toString());
        else if (n == QLatin1String("workbookProtection") && !x.attributes().isEmpty())
            Loses(n.toString());   // an empty element protects nothing
        else if (n == QLatin1String("workbookPr")
                 && (Attr(x, "date1904") == QLatin1String("1") || Attr(x, "date1904") == QLatin1String("true")))
            Loses(QStringLiteral("dates from 1904"));
    }

    void SheetElement(QXmlStreamReader& x) override
    {
        static const QSet<QString> kept = {"worksheet", "sheetPr", "outlinePr", "pageSetUpPr", "dimension", "sheetViews",
                                           "sheetView", "selection", "sheetFormatPr", "cols", "col", "sheetData",
                                           "v", "is", "t", "pageMargins"};
        const QString& name = m_pSheet->name;
        const QString n = x.name().toString();
        if (!kept.contains(n)) {
            Loses(n == QLatin1String("mergeCell") || n == QLatin1String("mergeCells") ? QStringLiteral("merged cells in %1").arg(name)
                                                                                      : QStringLiteral("%1 in %2").arg(n, name));
            x.skipCurrentElement();
        } else if (n == QLatin1String("col")) {
            QString fmt;
            if (Attr(x, "hidden") == QLatin1String("1") || !Style(Attr(x, "style"), fmt))
                Loses(QStringLiteral("column formatting in %1").arg(name));
            const int first = Attr(x, "min").toInt(), last = Attr(x, "max").toInt();
            const double width = Attr(x, "width").toDouble();
            if (Attr(x, "customWidth") == QLatin1String("1") && first >= 1 && last >= first && last <= 16384)
                for (int c = first; c <= last && c - first < 256; ++c)
                    m_pSheet->columnWidths.append({c - 1, CharacterWidth(width)});
        } else if (n == QLatin1String("sheetView")) {
            // A frozen or split view is kept only by a workbook that is not rewritten.
            while (x.readNextStartElement()) {
                if (x.name() == QLatin1String("pane"))
                    Loses(QStringLiteral("frozen panes in %1").arg(name));
                x.skipCurrentElement();
            }
        } else if (n == QLatin1String("sheetPr")) {
            while (x.readNextStartElement()) {
                if (x.name() == QLatin1String("tabColor"))
                    Loses(QStringLiteral("tab colour of %1").arg(name));
                x.skipCurrentElement();
            }
        }
    }

    void Row(int row, const QXmlStreamAttributes& a) override
    {
        const auto attr = [&a](const char* name) { return a.value(QLatin1String(name)).toString(); };
        if (attr("hidden") == QLatin1String("1") || attr("outlineLevel").toInt() > 0)
            Loses(QStringLiteral("hidden or grouped rows in %1").arg(m_pSheet->name));
        QString fmt;
        if (attr("customFormat") == QLatin1String("1") && !Style(attr("s"), fmt))
            Loses(QStringLiteral("row formatting in %1").arg(m_pSheet->name));
        if (attr("customHeight") == QLatin1String("1"))
            m_pSheet->rowHeights.append({row, attr("ht").toDouble()});
    }

    bool Cell(const CXlsxCell& c, QString& error) override
    {
        const QString where = m_pSheet->name + QLatin1Char('!') + CellName(c.row, c.column);
        CWorkbookCell cell;
        if (c.styled && !Style(QString::number(c.style), cell.numberFormat))
            Loses(QStringLiteral("cell formatting in %1").arg(where));
        if (c.formula)
            Loses(QStringLiteral("formula in %1").arg(where));
        if (c.formattedText)
            Loses(QStringLiteral("formatted text in %1").arg(where));
        if (c.error)
            Loses(QStringLiteral("error value in %1").arg(where));
        cell.value = c.value;
        if (cell.value.isNull() && cell.numberFormat.isEmpty())
            return true;
        // Cells are held densely; a sheet that names far cells is bounded, not followed.
        constexpr qint64 kMaxSlots = 4 << 20;
        QVector<QVector<CWorkbookCell>>& rows = m_pSheet->rows;
        const qint64 grow = qint64(qMax(0, c.row + 1 - int(rows.size())))
                            + qMax(0, c.column + 1 - int(c.row < rows.size() ? rows[c.row].size() : 0));
        if ((m_nSlots += grow) > kMaxSlots) {
            error = QStringLiteral("%1: too many cells").arg(m_pSheet->name);
            return false;
        }
        if (rows.size() <= c.row)
            rows.resize(c.row + 1);
        QVector<CWorkbookCell>& cells = rows[c.row];
        if (cells.size() <= c.column)
            cells.resize(c.column + 1);
        cells[c.column] = cell;
        return true;
    }

private:
    void Loses(const QString& what)
    {
        if (loss.isEmpty())
            loss = what;
    }
    // The number format of a style (an index given as text, "" none): false when the style
    // holds more than a number format or does not exist.
    bool Style(const QString& s, QString& format) const
    {
        if (s.isEmpty())
            return true;
        const int i = s.toInt();
        if (i < 0 || i >= styles.size())
            return false;
        format = styles[i].numberFormat;
        return styles[i].plain;
    }

    CWorksheetData* m_pSheet = nullptr;
    qint64 m_nSlots = 0;
};

bool ReadWorkbook(const QString& path, CWorkbookData& workbook, QString& error, bool* lossy)
{
    if (lossy)
        *lossy = false;
    workbook = CWorkbookData();
    auto lost = [&](const QString& what) {
        if (lossy)
            *lossy = true;
        error = what;
        return false;
    };
    CWorkbookReader book;
    CRewriteCells cells;
    if (!book.OpenXlsx(path, error, &cells))
        return false;
    for (const QString& n : book.XlsxParts())
        if (!IsKeptEntry(n))
            return lost(n);
    if (!cells.loss.isEmpty())
        return lost(cells.loss);
    if (book.XlsxFormattedTexts())
        return lost(QStringLiteral("formatted text"));
    cells.styles = book.XlsxStyles();
    const QStringList names = book.SheetNames();
    for (int i = 0; i < names.size(); ++i) {
        CWorksheetData sheet;
        sheet.name = names[i];
        cells.Begin(sheet);
        if (!book.ReadXlsxSheet(i, cells, error))
            return false;
        if (!cells.loss.isEmpty())
            return lost(cells.loss);
        workbook.sheets.append(sheet);
    }
    return true;
}

} // namespace

bool CWorkbookWriter::ReadForRewrite(const QString& path, CWorkbookData& workbook, QString& error, bool* lossy)
{
    error.clear();
    if (ReadWorkbook(path, workbook, error, lossy))
        return true;
    if (error.trimmed().isEmpty())
        error = QStringLiteral("a part without a name");   // every refusal names its reason
    return false;
}

bool CWorkbookWriter::RewriteWorkbook(const QString& path, const std::function<void(CWorkbookData&)>& change, QString& error,
                                      bool* lossy)
{
    CWorkbookData workbook;
    if (!ReadForRewrite(path, workbook, error, lossy))
        return false;
    change(workbook);
    return Write(path, workbook, error);
}
