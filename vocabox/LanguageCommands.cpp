/*
 * Carries out the column commands and the workbook exchange on the field the model is showing.
 * Every change goes through the model's WriteText inside InTransaction, so the database and the
 * texts in the grid move together, and a failure undoes the whole command. ExportTable writes the
 * shown texts with each record's key, and ImportColumn uses that key to find the record again,
 * even after the sheet was sorted. Both therefore depend on ValueText giving a key the same text
 * whether it comes from the database or from a cell.
 */
#include "vocabox/LanguageCommands.h"
#include "exchange/WorkbookReader.h"
#include "exchange/WorkbookWriter.h"
#include "platform/UserInterface.h"
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <cmath>

namespace {

// A key or sheet value as text, numbers locale-free (an integral number without decimals).
QString ValueText(const QVariant& v)
{
    if (v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        // Export stores integer keys as doubles, so 12 comes back as 12.0 and has to read "12"
        // again to match. The limit of 9.0e15 lies below 2^53, where every whole number is exact
        // in a double and fits a qint64. Other values keep up to 15 digits, so 2.5 gives "2.5".
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default: return v.toString();
    }
}

// Thrown by the export's callback when all three sheet names are taken. It carries no data because
// the handler builds the message itself.
struct CNoFreeSheet {};

} // namespace

CLanguageCommands::CLanguageCommands(CLanguageCatalogue* catalogue, CLanguageTableModel* model)
    : m_pCatalogue(catalogue), m_pModel(model)
{
}

bool CLanguageCommands::Box(const QString& text, UINT type) const
{
    // True only for a Yes answer, so the result matters for questions and is ignored for plain OK
    // boxes.
    return GetUI()->MessageBox(text, VocaboxCaption(), type) == IDYES;
}

bool CLanguageCommands::Fail(const QString& text) const
{
    // The constant false lets a caller show the error and leave in one statement.
    Box(text, MB_OK | MB_ICONSTOP);
    return false;
}

bool CLanguageCommands::Writable(int col) const
{
    if (m_pModel->IsColumnPresent(col))
        return true;
    // Without a shown field the headings are bare language codes and there is no table to name, so
    // the refusal is silent.
    if (m_pModel->HasField())
        Fail(QStringLiteral("The table \"%1\" has no column \"%2\".").arg(m_pModel->Query().table, m_pModel->Heading(col)));
    return false;
}

template <class F> bool CLanguageCommands::InTransaction(F work)
{
    try {
        // The transaction object is destroyed while the exception leaves this block, before the
        // handler runs. Reload therefore reads the state after the rollback.
        CDbTransaction trans(m_pCatalogue->Db());
        work();
        trans.Commit();
        return true;
    } catch (const CDbException& e) {
        Fail(e.Text());
        // WriteText has already put the earlier records' new texts into the model. If the fifth
        // write fails, the first four would still show in the grid although the database has
        // dropped them, hence the fresh read.
        m_pModel->Reload();
        return false;
    }
}

bool CLanguageCommands::EraseColumn(int col)
{
    if (!Writable(col))
        return false;
    if (!Box(QStringLiteral("Clear column \"%1\"?").arg(m_pModel->Heading(col)), MB_YESNO | MB_ICONQUESTION | MB_ESCAPENO))
        return false;
    return InTransaction([&] {
        // Records that are already empty are passed over, which saves an UPDATE for each of them.
        for (int r = 0; r < m_pModel->RecordCount(); ++r)
            if (!m_pModel->Text(r, col).isEmpty())
                m_pModel->WriteText(r, col, QString());
    });
}

bool CLanguageCommands::CopyColumn(int source, int target, bool onlyEmpty)
{
    // The target has to exist in the table, but the source is only checked for range: a language
    // the table lacks reads as empty texts.
    if (source == target || source < 0 || source >= m_pModel->columnCount() || !Writable(target))
        return false;
    return InTransaction([&] {
        for (int r = 0; r < m_pModel->RecordCount(); ++r) {
            const QString text = m_pModel->Text(r, source);
            const QString old = m_pModel->Text(r, target);
            // With onlyEmpty, a source text "Haus" fills an empty target but leaves "house" alone.
            // Equal texts are not written again.
            if ((!onlyEmpty || old.isEmpty()) && text != old)
                m_pModel->WriteText(r, target, text);
        }
    });
}

bool CLanguageCommands::ReplaceInColumn(int col, const QString& find, const QString& replacement)
{
    if (find.isEmpty() || replacement.isEmpty() || !Writable(col))
        return false;
    return InTransaction([&] {
        for (int r = 0; r < m_pModel->RecordCount(); ++r) {
            QString text = m_pModel->Text(r, col);
            // The replacement is not searched again, so replacing "a" by "aa" turns "banana" into
            // "baanaanaa" and ends. The text is a local copy; the model changes only through
            // WriteText.
            if (text.contains(find, Qt::CaseSensitive))
                m_pModel->WriteText(r, col, text.replace(find, replacement, Qt::CaseSensitive));
        }
    });
}

QString CLanguageCommands::WorkbookPath(const QString& cataloguePath)
{
    const QFileInfo fi(cataloguePath);
    const QString name = fi.fileName();
    // The dot is looked for in the file name alone, so one in a folder name does not count:
    // "/data.v2/words" becomes "/data.v2/words.xlsx". For "/data/words.db" the last 3 of 14
    // characters are cut before the extension is added.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? cataloguePath : cataloguePath.left(cataloguePath.size() - (name.size() - dot));
    return base + QStringLiteral(".xlsx");
}

QString CLanguageCommands::OldWorkbookPath(const QString& cataloguePath)
{
    QString p = WorkbookPath(cataloguePath);
    // Dropping the last character turns ".xlsx" into ".xls".
    p.chop(1);
    return p;
}

bool CLanguageCommands::ExportTable()
{
    if (!m_pCatalogue->IsOpen() || !m_pModel->HasField())
        return Fail(QStringLiteral("Choose a field of a table first."));
    const CLanguageFieldQuery& q = m_pModel->Query();
    CWorksheetData sheet;
    QVector<CWorkbookCell> heads;
    for (const QString& h : q.headings)
        heads << CWorkbookCell{ h, QString() };
    heads << CWorkbookCell{ RowKeyHeading(), QString() };
    sheet.rows.reserve(m_pModel->RecordCount() + 1);
    sheet.AppendRow(heads);
    for (int r = 0; r < m_pModel->RecordCount(); ++r) {
        QVector<CWorkbookCell> row;
        row.reserve(q.headings.size() + 1);
        for (int c = 0; c < q.headings.size(); ++c) {
            const QString text = m_pModel->Text(r, c);
            // An empty text becomes an empty cell, which an import skips.
            row << CWorkbookCell{ text.isEmpty() ? QVariant() : QVariant(text), QString() };
        }
        const QVariant key = m_pModel->Key(r);
        // Integer keys are written as numbers and other keys as text; ValueText brings both back
        // to the same form on import.
        const bool number = key.typeId() == QMetaType::Int || key.typeId() == QMetaType::LongLong;
        row << CWorkbookCell{ number ? QVariant(key.toDouble()) : QVariant(key.toString()), QString() };
        sheet.AppendRow(row);
    }
    const QStringList names = { q.table, q.table + QLatin1Char('1'), q.table + QLatin1Char('2') };
    const QString path = WorkbookPath(m_pCatalogue->Path());
    QString error;
    bool ok = false;
    if (!QFileInfo::exists(path)) {
        sheet.name = names.first();
        CWorkbookData wb;
        wb.sheets << sheet;
        ok = CWorkbookWriter::Write(path, wb, error);
    } else {
        try {
            ok = CWorkbookWriter::RewriteWorkbook(path, [&](CWorkbookData& wb) {
                // The first free name wins: for a table Words the exports go to Words, Words1 and
                // Words2, and a fourth is refused. ImportColumn asks only for the sheet named
                // Words.
                for (const QString& n : names)
                    if (!wb.Sheet(n)) {
                        sheet.name = n;
                        wb.sheets << sheet;
                        return;
                    }
                // Leaving by an exception lets the handler tell a full workbook from a write
                // error, which arrives through ok and error.
                throw CNoFreeSheet();
            }, error);
        } catch (const CNoFreeSheet&) {
            return Fail(QStringLiteral("The workbook \"%1\" already holds the sheets %2, %3 and %4; nothing was exported.")
                            .arg(QDir::toNativeSeparators(path), names[0], names[1], names[2]));
        }
    }
    if (!ok)
        return Fail(QStringLiteral("The workbook \"%1\" was not written: %2").arg(QDir::toNativeSeparators(path), error));
    Box(QStringLiteral("%1 records of \"%2\" were exported into the sheet \"%3\" of \"%4\".")
            .arg(m_pModel->RecordCount())
            .arg(q.table, sheet.name, QDir::toNativeSeparators(path)),
        MB_OK | MB_ICONINFORMATION);
    return true;
}

bool CLanguageCommands::ImportColumn(int col)
{
    if (!m_pCatalogue->IsOpen() || !m_pModel->HasField())
        return Fail(QStringLiteral("Choose a field of a table first."));
    const CLanguageFieldQuery& q = m_pModel->Query();
    const QString heading = m_pModel->Heading(col);
    if (!Writable(col))
        return false;
    QString path = WorkbookPath(m_pCatalogue->Path());
    // The ".xls" is taken only if it exists and the ".xlsx" does not. With neither present the
    // path stays ".xlsx", and the error names that file.
    if (!QFileInfo::exists(path) && QFileInfo::exists(OldWorkbookPath(m_pCatalogue->Path())))
        path = OldWorkbookPath(m_pCatalogue->Path());
    CWorkbookReader reader;
    QString error;
    if (!reader.Open(path, error))
        return Fail(QStringLiteral("The workbook \"%1\" cannot be read: %2").arg(QDir::toNativeSeparators(path), error));
    const int sheetIndex = reader.FindSheet(q.table);
    if (sheetIndex < 0)
        return Fail(QStringLiteral("The workbook \"%1\" has no sheet \"%2\". Its sheets: %3.")
                        .arg(QDir::toNativeSeparators(path), q.table, reader.SheetNames().join(QStringLiteral(", "))));
    CWorkbookReader::CRows rows;
    if (!reader.ReadSheet(sheetIndex, rows, error))
        return Fail(QStringLiteral("The sheet \"%1\" cannot be read: %2").arg(q.table, error));
    int valueCol = -1, keyCol = -1;
    // An empty sheet gives an empty heading row here and ends in the "no column" message below.
    const QVector<QVariant> heads = rows.value(0);
    for (int c = 0; c < heads.size(); ++c) {
        const QString h = ValueText(heads[c]).trimmed();
        // The first matching heading counts; a later duplicate is ignored.
        if (valueCol < 0 && h.compare(heading, Qt::CaseInsensitive) == 0)
            valueCol = c;
        else if (keyCol < 0 && h.compare(RowKeyHeading(), Qt::CaseInsensitive) == 0)
            keyCol = c;
    }
    if (valueCol < 0)
        return Fail(QStringLiteral("The sheet \"%1\" has no column \"%2\".").arg(q.table, heading));

    // Maps a key's text to its record number. It stays empty when the sheet has no key column.
    QHash<QString, int> records;
    if (keyCol >= 0)
        for (int r = 0; r < m_pModel->RecordCount(); ++r)
            records.insert(ValueText(m_pModel->Key(r)), r);
    int read = 0, changed = 0, ignored = 0;
    const bool ok = InTransaction([&] {
        for (int k = 1; k < rows.size(); ++k) {
            const QString text = ValueText(rows[k].value(valueCol));
            if (text.isEmpty())
                continue;   // an empty cell leaves the record as it is
            // Row 0 holds the headings, so by position sheet row 3 belongs to record 2. This needs
            // the sheet to be in the grid's order. An unknown key gives -1.
            const int record = keyCol >= 0 ? records.value(ValueText(rows[k].value(keyCol)), -1) : k - 1;
            // The upper bound catches surplus rows when matching by position.
            if (record < 0 || record >= m_pModel->RecordCount()) {
                ++ignored;
                continue;
            }
            if (text != m_pModel->Text(record, col)) {
                m_pModel->WriteText(record, col, text);
                ++changed;
            }
            // Counts matched texts whether or not they differ. Ten filled rows, of which two match
            // no record and three differ, give read 8, changed 3 and ignored 2.
            ++read;
        }
    });
    if (!ok)
        return false;
    QString text = QStringLiteral("%1 texts of the column \"%2\" were read from the sheet \"%3\"; %4 of them changed.")
                       .arg(read)
                       .arg(heading, q.table)
                       .arg(changed);
    if (ignored > 0)
        text += QLatin1Char('\n')
                + QStringLiteral("%1 sheet rows matched no record and were ignored.").arg(ignored);
    Box(text, MB_OK | MB_ICONINFORMATION);
    return true;
}
