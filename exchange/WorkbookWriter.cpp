#include "exchange/WorkbookWriter.h"

#include "exchange/StagedFile.h"
#include "exchange/ZipPackage.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <cmath>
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

bool CWorkbookWriter::Write(const QString& path, const CWorkbookData& workbook, QString& error)
{
    CStagedFile staged(path);
    if (!staged.Create(error))
        return false;
    lxw_workbook_options options{};
    const QByteArray tempPath = QFile::encodeName(staged.TempPath());
    lxw_workbook* wb = workbook_new_opt(tempPath.constData(), &options);
    if (!wb) {
        error = QStringLiteral("the workbook could not be created");
        return false;
    }
    QHash<QString, lxw_format*> formats;
    auto format = [&](const QString& code) -> lxw_format* {
        if (code.isEmpty())
            return nullptr;
        auto it = formats.constFind(code);
        if (it != formats.constEnd())
            return *it;
        lxw_format* f = workbook_add_format(wb);
        format_set_num_format(f, code.toUtf8().constData());
        formats.insert(code, f);
        return f;
    };
    auto fail = [&](const QString& why) {
        error = why;
        workbook_close(wb);   // frees it; the temporary file is discarded with `staged`
        return false;
    };
    for (const CWorksheetData& sheet : workbook.sheets) {
        const QByteArray name = sheet.name.toUtf8();
        const lxw_error valid = workbook_validate_sheet_name(wb, name.constData());
        if (valid != LXW_NO_ERROR)
            return fail(QStringLiteral("%1: %2").arg(sheet.name, QString::fromUtf8(lxw_strerror(valid))));
        lxw_worksheet* ws = workbook_add_worksheet(wb, name.constData());
        if (!ws)
            return fail(QStringLiteral("%1: the worksheet could not be added").arg(sheet.name));
        for (const auto& [col, width] : sheet.columnWidths)
            worksheet_set_column(ws, lxw_col_t(col), lxw_col_t(col), width, nullptr);
        for (const auto& [row, height] : sheet.rowHeights)
            worksheet_set_row(ws, lxw_row_t(row), height, nullptr);
        for (int r = 0; r < sheet.rows.size(); ++r) {
            const QVector<CWorkbookCell>& cells = sheet.rows[r];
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
                    rc = worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), cell.value.toDouble(), format(cell.numberFormat));
                    break;
                case QMetaType::Bool:
                    rc = worksheet_write_boolean(ws, lxw_row_t(r), lxw_col_t(c), cell.value.toBool() ? 1 : 0, format(cell.numberFormat));
                    break;
                case QMetaType::QDate:
                case QMetaType::QDateTime: {
                    const QDateTime t = cell.value.typeId() == QMetaType::QDate ? cell.value.toDate().startOfDay() : cell.value.toDateTime();
                    lxw_datetime d = ToLxw(t);
                    rc = worksheet_write_datetime(ws, lxw_row_t(r), lxw_col_t(c), &d,
                                                  format(cell.numberFormat.isEmpty() ? QStringLiteral("dd.mm.yyyy") : cell.numberFormat));
                    break;
                }
                default: {
                    const QString text = cell.value.toString();
                    if (text.isEmpty())
                        continue;
                    rc = worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.toUtf8().constData(), format(cell.numberFormat));
                }
                }
                if (rc != LXW_NO_ERROR)
                    return fail(QStringLiteral("%1 row %2 column %3: %4").arg(sheet.name).arg(r + 1).arg(c + 1)
                                    .arg(QString::fromUtf8(lxw_strerror(rc))));
            }
        }
    }
    if (workbook.sheets.isEmpty())
        workbook_add_worksheet(wb, nullptr);   // a workbook holds at least one sheet
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR) {
        error = QString::fromUtf8(lxw_strerror(rc));
        return false;
    }
    return staged.Commit(error);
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

// Excel's built-in number formats that a rewrite may meet (the others are stored as codes).
QString BuiltInFormat(int id)
{
    static const QHash<int, QString> formats = {
        {1, "0"}, {2, "0.00"}, {3, "#,##0"}, {4, "#,##0.00"}, {9, "0%"}, {10, "0.00%"}, {11, "0.00E+00"},
        {12, "# ?/?"}, {13, "# ?\?/??"}, {14, "mm-dd-yy"}, {15, "d-mmm-yy"}, {16, "d-mmm"}, {17, "mmm-yy"},
        {18, "h:mm AM/PM"}, {19, "h:mm:ss AM/PM"}, {20, "h:mm"}, {21, "h:mm:ss"}, {22, "m/d/yy h:mm"},
        {37, "#,##0 ;(#,##0)"}, {38, "#,##0 ;[Red](#,##0)"}, {39, "#,##0.00;(#,##0.00)"},
        {40, "#,##0.00;[Red](#,##0.00)"}, {45, "mm:ss"}, {46, "[h]:mm:ss"}, {47, "mmss.0"}, {48, "##0.0E+0"}, {49, "@"},
    };
    return formats.value(id);
}

// "_x000D_" and its kind: characters the format escapes in texts.
QString Unescape(const QString& text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression esc(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    int last = 0;
    auto it = esc.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

// "B12" -> column 1, row 11.
bool ParseCellRef(QStringView ref, int& row, int& col)
{
    int i = 0;
    col = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (col > 16384)
            return false;
        ++i;
    }
    bool ok = false;
    row = ref.mid(i).toInt(&ok);
    if (i == 0 || !ok || row < 1 || row > 1048576)
        return false;
    --col;
    --row;
    return true;
}

QString CellName(int row, int col)
{
    QString letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar('A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

struct CStyles {
    QVector<bool> plain;           // per cellXfs entry: nothing but a number format
    QVector<QString> numberFormat; // per cellXfs entry
};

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

bool ReadStyles(const QByteArray& xml, CStyles& styles, QString& error)
{
    QHash<int, QString> custom;
    QXmlStreamReader x(xml);
    bool inXfs = false;
    int depthInXf = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            const QStringView n = x.name();
            if (n == QLatin1String("numFmt"))
                custom.insert(Attr(x, "numFmtId").toInt(), Attr(x, "formatCode"));
            else if (n == QLatin1String("cellXfs"))
                inXfs = true;
            else if (inXfs && n == QLatin1String("xf")) {
                const int fmt = Attr(x, "numFmtId").toInt();
                styles.numberFormat.append(custom.contains(fmt) ? custom.value(fmt) : BuiltInFormat(fmt));
                styles.plain.append(Attr(x, "fontId").toInt() == 0 && Attr(x, "fillId").toInt() == 0 &&
                                    Attr(x, "borderId").toInt() == 0);
                depthInXf = 1;
            } else if (inXfs && depthInXf > 0) {
                // alignment or protection of the entry
                if (!styles.plain.isEmpty())
                    styles.plain.last() = false;
            }
        } else if (x.isEndElement()) {
            if (x.name() == QLatin1String("cellXfs"))
                inXfs = false;
            else if (x.name() == QLatin1String("xf"))
                depthInXf = 0;
        }
    }
    if (x.hasError()) {
        error = QStringLiteral("xl/styles.xml: ") + x.errorString();
        return false;
    }
    return true;
}

bool ReadSharedStrings(const QByteArray& xml, QStringList& strings, QString& lossy, QString& error)
{
    QXmlStreamReader x(xml);
    QString cur;
    bool inSi = false, inPhonetic = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            const QStringView n = x.name();
            if (n == QLatin1String("si")) {
                inSi = true;
                cur.clear();
            } else if (n == QLatin1String("rPh"))
                inPhonetic = true;
            else if (n == QLatin1String("rPr") && lossy.isEmpty())
                lossy = QStringLiteral("formatted text");
            else if (inSi && !inPhonetic && n == QLatin1String("t"))
                cur += x.readElementText();
        } else if (x.isEndElement()) {
            if (x.name() == QLatin1String("si")) {
                strings.append(Unescape(cur));
                inSi = false;
            } else if (x.name() == QLatin1String("rPh"))
                inPhonetic = false;
        }
    }
    if (x.hasError()) {
        error = QStringLiteral("xl/sharedStrings.xml: ") + x.errorString();
        return false;
    }
    return true;
}

// One worksheet's cells; `lossy` names the first thing a rewrite would lose.
bool ReadSheet(const QByteArray& xml, const QStringList& strings, const CStyles& styles, CWorksheetData& sheet,
               QString& lossy, QString& error)
{
    static const QSet<QString> kept = {"worksheet", "sheetPr", "outlinePr", "pageSetUpPr", "dimension", "sheetViews",
                                       "sheetView", "selection", "sheetFormatPr", "cols", "col", "sheetData", "row",
                                       "c", "v", "is", "t", "pageMargins"};
    QXmlStreamReader x(xml);
    auto loses = [&](const QString& what) {
        if (lossy.isEmpty())
            lossy = what;
    };
    auto style = [&](const QString& s, QString& format) {
        if (s.isEmpty())
            return true;
        const int i = s.toInt();
        if (i < 0 || i >= styles.plain.size())
            return false;
        format = styles.numberFormat[i];
        return styles.plain[i];
    };
    int row = -1, col = -1;
    qint64 cellSlots = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        const QString n = x.name().toString();
        if (!kept.contains(n)) {
            loses(n == QLatin1String("f")               ? QStringLiteral("formula in %1!%2").arg(sheet.name, CellName(row, col))
                  : n == QLatin1String("mergeCell") || n == QLatin1String("mergeCells") ? QStringLiteral("merged cells in %1").arg(sheet.name)
                                                          : QStringLiteral("%1 in %2").arg(n, sheet.name));
            if (n != QLatin1String("f"))
                x.skipCurrentElement();
            continue;
        }
        if (n == QLatin1String("col")) {
            QString fmt;
            if (Attr(x, "hidden") == QLatin1String("1") || !style(Attr(x, "style"), fmt))
                loses(QStringLiteral("column formatting in %1").arg(sheet.name));
            const int first = Attr(x, "min").toInt(), last = Attr(x, "max").toInt();
            const double width = Attr(x, "width").toDouble();
            if (Attr(x, "customWidth") == QLatin1String("1") && first >= 1 && last >= first && last <= 16384)
                for (int c = first; c <= last && c - first < 256; ++c)
                    sheet.columnWidths.append({c - 1, CharacterWidth(width)});
        } else if (n == QLatin1String("row")) {
            const QString r = Attr(x, "r");
            row = r.isEmpty() ? row + 1 : r.toInt() - 1;
            col = -1;
            if (row < 0 || row >= 1048576) {
                error = QStringLiteral("%1: a row number out of range").arg(sheet.name);
                return false;
            }
            if (Attr(x, "hidden") == QLatin1String("1") || Attr(x, "outlineLevel").toInt() > 0)
                loses(QStringLiteral("hidden or grouped rows in %1").arg(sheet.name));
            QString fmt;
            if (Attr(x, "customFormat") == QLatin1String("1") && !style(Attr(x, "s"), fmt))
                loses(QStringLiteral("row formatting in %1").arg(sheet.name));
            if (Attr(x, "customHeight") == QLatin1String("1"))
                sheet.rowHeights.append({row, Attr(x, "ht").toDouble()});
        } else if (n == QLatin1String("c")) {
            const QString ref = Attr(x, "r");
            if (ref.isEmpty())
                ++col;
            else {
                int r = 0;
                if (!ParseCellRef(ref, r, col)) {
                    error = QStringLiteral("%1: the cell reference %2 is not valid").arg(sheet.name, ref);
                    return false;
                }
                if (r != row && row >= 0) {
                    error = QStringLiteral("%1: cell %2 lies outside its row").arg(sheet.name, ref);
                    return false;
                }
                row = r;
            }
            if (row < 0 || col < 0 || col >= 16384) {
                error = QStringLiteral("%1: a cell outside the sheet").arg(sheet.name);
                return false;
            }
            CWorkbookCell cell;
            if (!style(Attr(x, "s"), cell.numberFormat))
                loses(QStringLiteral("cell formatting in %1!%2").arg(sheet.name, CellName(row, col)));
            const QString type = Attr(x, "t");
            QString v, inlineText;
            bool hasInline = false;
            while (x.readNextStartElement()) {
                if (x.name() == QLatin1String("v"))
                    v = x.readElementText();
                else if (x.name() == QLatin1String("is")) {
                    hasInline = true;
                    while (x.readNextStartElement()) {
                        if (x.name() == QLatin1String("t"))
                            inlineText += x.readElementText();
                        else {
                            if (x.name() == QLatin1String("r"))
                                loses(QStringLiteral("formatted text in %1!%2").arg(sheet.name, CellName(row, col)));
                            // the runs' texts
                            while (x.readNextStartElement()) {
                                if (x.name() == QLatin1String("t"))
                                    inlineText += x.readElementText();
                                else {
                                    if (x.name() == QLatin1String("rPr"))
                                        loses(QStringLiteral("formatted text in %1!%2").arg(sheet.name, CellName(row, col)));
                                    x.skipCurrentElement();
                                }
                            }
                        }
                    }
                } else {
                    if (x.name() == QLatin1String("f"))
                        loses(QStringLiteral("formula in %1!%2").arg(sheet.name, CellName(row, col)));
                    x.skipCurrentElement();
                }
            }
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int i = v.toInt(&ok);
                if (!ok || i < 0 || i >= strings.size()) {
                    error = QStringLiteral("%1!%2: no shared text %3").arg(sheet.name, CellName(row, col), v);
                    return false;
                }
                cell.value = strings[i];
            } else if (type == QLatin1String("inlineStr") || hasInline)
                cell.value = Unescape(inlineText);
            else if (type == QLatin1String("str"))
                cell.value = Unescape(v);
            else if (type == QLatin1String("b"))
                cell.value = v.trimmed() == QLatin1String("1");
            else if (type == QLatin1String("e"))
                loses(QStringLiteral("error value in %1!%2").arg(sheet.name, CellName(row, col)));
            else if (type == QLatin1String("d")) {
                const QDateTime t = QDateTime::fromString(v.trimmed(), Qt::ISODateWithMs);
                if (t.isValid())
                    cell.value = t;
                else if (!v.isEmpty())
                    cell.value = v;
            } else if (!v.isEmpty()) {
                bool ok = false;
                const double d = v.trimmed().toDouble(&ok);   // the format's numbers are C-locale
                if (!ok || !std::isfinite(d)) {
                    error = QStringLiteral("%1!%2: %3 is not a number").arg(sheet.name, CellName(row, col), v);
                    return false;
                }
                cell.value = d;
            }
            if (cell.value.isNull() && cell.numberFormat.isEmpty())
                continue;
            // Cells are held densely; a sheet that names far cells is bounded, not followed.
            constexpr qint64 kMaxSlots = 4 << 20;
            const qint64 grow = qint64(qMax(0, row + 1 - int(sheet.rows.size()))) + qMax(0, col + 1 - int(row < sheet.rows.size() ? sheet.rows[row].size() : 0));
            if ((cellSlots += grow) > kMaxSlots) {
                error = QStringLiteral("%1: too many cells").arg(sheet.name);
                return false;
            }
            if (sheet.rows.size() <= row)
                sheet.rows.resize(row + 1);
            QVector<CWorkbookCell>& cells = sheet.rows[row];
            if (cells.size() <= col)
                cells.resize(col + 1);
            cells[col] = cell;
        } else if (n == QLatin1String("sheetView")) {
            // A frozen or split view is kept only by a workbook that is not rewritten.
            while (x.readNextStartElement()) {
                if (x.name() == QLatin1String("pane"))
                    loses(QStringLiteral("frozen panes in %1").arg(sheet.name));
                x.skipCurrentElement();
            }
        } else if (n == QLatin1String("sheetPr")) {
            while (x.readNextStartElement()) {
                if (x.name() == QLatin1String("tabColor"))
                    loses(QStringLiteral("tab colour of %1").arg(sheet.name));
                x.skipCurrentElement();
            }
        }
    }
    if (x.hasError()) {
        error = QStringLiteral("%1: %2 (line %3)").arg(sheet.name, x.errorString()).arg(x.lineNumber());
        return false;
    }
    return true;
}

// The part a relationship target names, from the folder "xl/".
QString WriterPartName(const QString& target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    return QStringLiteral("xl/") + target;
}

} // namespace

namespace {
bool ReadWorkbook(const QString& path, CWorkbookData& workbook, QString& error, bool* lossy);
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

namespace {

bool ReadWorkbook(const QString& path, CWorkbookData& workbook, QString& error, bool* lossy)
{
    if (lossy)
        *lossy = false;
    workbook = CWorkbookData();
    QString loss;
    auto lost = [&](const QString& what) {
        if (lossy)
            *lossy = true;
        error = what;
        return false;
    };
    CZipPackage zip(path);
    if (!zip.IsOpen()) {
        error = zip.Error();
        return false;
    }
    const QStringList names = zip.Names();
    QByteArray xml;
    if (!zip.Read(QStringLiteral("xl/workbook.xml"), xml)) {
        error = zip.Error();
        return false;
    }
    for (const QString& n : names)
        if (!IsKeptEntry(n))
            return lost(n);

    // The sheets in order, with their relationship ids.
    QVector<QPair<QString, QString>> sheets;   // (name, r:id)
    {
        QXmlStreamReader x(xml);
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement())
                continue;
            const QStringView n = x.name();
            if (n == QLatin1String("sheet")) {
                if (!Attr(x, "state").isEmpty() && Attr(x, "state") != QLatin1String("visible"))
                    return lost(QStringLiteral("hidden sheet %1").arg(Attr(x, "name")));
                QString rid;
                for (const QXmlStreamAttribute& a : x.attributes())
                    if (a.name() == QLatin1String("id"))
                        rid = a.value().toString();
                sheets.append({Attr(x, "name"), rid});
            } else if (n == QLatin1String("definedName") || n == QLatin1String("externalReference") ||
                       n == QLatin1String("pivotCache"))
                return lost(n.toString());
            else if (n == QLatin1String("workbookProtection") && !x.attributes().isEmpty())
                return lost(n.toString());   // an empty element protects nothing
            else if (n == QLatin1String("workbookPr") && (Attr(x, "date1904") == QLatin1String("1") ||
                                                          Attr(x, "date1904") == QLatin1String("true")))
                return lost(QStringLiteral("dates from 1904"));
        }
        if (x.hasError()) {
            error = QStringLiteral("xl/workbook.xml: ") + x.errorString();
            return false;
        }
    }
    QHash<QString, QString> targets;   // r:id -> part
    if (!zip.Read(QStringLiteral("xl/_rels/workbook.xml.rels"), xml)) {
        error = zip.Error();
        return false;
    }
    {
        QXmlStreamReader x(xml);
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("Relationship"))
                targets.insert(Attr(x, "Id"), WriterPartName(Attr(x, "Target")));
        }
    }
    CStyles styles;
    if (names.contains(QStringLiteral("xl/styles.xml"))) {
        if (!zip.Read(QStringLiteral("xl/styles.xml"), xml) || !ReadStyles(xml, styles, error)) {
            if (error.isEmpty())
                error = zip.Error();
            return false;
        }
    }
    QStringList strings;
    if (names.contains(QStringLiteral("xl/sharedStrings.xml"))) {
        if (!zip.Read(QStringLiteral("xl/sharedStrings.xml"), xml) || !ReadSharedStrings(xml, strings, loss, error)) {
            if (error.isEmpty())
                error = zip.Error();
            return false;
        }
        if (!loss.isEmpty())
            return lost(loss);
    }
    if (sheets.isEmpty()) {
        error = QStringLiteral("xl/workbook.xml names no worksheet");
        return false;
    }
    for (const auto& [name, rid] : std::as_const(sheets)) {
        CWorksheetData sheet;
        sheet.name = name;
        const QString part = targets.value(rid);
        if (part.isEmpty() || !zip.Read(part, xml)) {
            error = part.isEmpty() ? QStringLiteral("the worksheet %1 has no part").arg(name) : zip.Error();
            return false;
        }
        if (!ReadSheet(xml, strings, styles, sheet, loss, error))
            return false;
        if (!loss.isEmpty())
            return lost(loss);
        workbook.sheets.append(sheet);
    }
    return true;
}

} // namespace

bool CWorkbookWriter::RewriteWorkbook(const QString& path, const std::function<void(CWorkbookData&)>& change, QString& error,
                                      bool* lossy)
{
    CWorkbookData workbook;
    if (!ReadForRewrite(path, workbook, error, lossy))
        return false;
    change(workbook);
    return Write(path, workbook, error);
}
