// Catalogue update files: the writer of one item and the reader of a whole file.
#include "exchange/UpdateFile.h"
#include "exchange/CompressedFile.h"
#include "exchange/FieldTranslator.h"
#include "exchange/FileValues.h"
#include "host/CatalogView.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "platform/Codec1252.h"
#include "platform/Excerpt.h"
#include "platform/KTypes.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"
#include "platform/db/DbConfinement.h"
#include "platform/db/DbConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The catalogue opened again after an import; the catalogue bar, which shows the program's
// catalogue, empties before and fills after, so that it shows what the import wrote.
void ReOpenShown(CCatalog& catalog)
{
    CCatalogView* bar = &catalog == &GetCatalog() ? GetCatalogView() : nullptr;
    if (bar)
        bar->ClearCatalog();
    catalog.ReOpen();
    if (bar)
        bar->FillCatalog();
}

} // namespace

namespace {

const CUpdateKindInfo kKinds[KUF_KINDS] = {
    {10136, "kennzahlen", "[Teile]"},       {10137, "filters:import", "[Filter]"},
    {10138, "filters:export", "[Filter]"},  {10139, "aufmass", "[Aufmass]"},
    {1400, "bibliotheken", "[Library]"},    {220, "reports", "[Report]"},
};

const QString kEnd = QStringLiteral(":End");
const QString kData = QStringLiteral(":Data");

EDbFieldKind KindOf(const QVector<CDbFieldInfo>& columns, const QString& name)
{
    for (const CDbFieldInfo& c : columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return c.kind;
    return EDbFieldKind::Unknown;
}

// The characters of a text that have no Windows-1252 byte.
QString Unencodable(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        bool ok = true;
        CCodec1252::EncodeChar(c, &ok);
        if (!ok && !out.contains(c))
            out += c;
    }
    return out;
}

// A column counted by the catalogue database itself (INTEGER PRIMARY KEY AUTOINCREMENT).
bool IsCountingColumn(const CDbConnection& db, const QString& table, const QString& column)
{
    for (const CDbFieldInfo& c : db.GetColumns(table))
        if (c.name.compare(column, Qt::CaseInsensitive) == 0)
            return c.autoIncrement;
    return false;
}

// --- writing --------------------------------------------------------------------------------------

class CLineBuilder {
public:
    QList<QByteArray> lines;
    QString error;

    void Key(const QString& column) { lines.append(CCodec1252::Encode(QLatin1Char(':') + column)); }
    void Raw(const QString& line) { lines.append(CCodec1252::Encode(line)); }
    // A value of the field block: its lines; it may not begin with a line end, and none of its
    // lines may begin with ':' (such a line is a key line).
    bool Value(const QString& column, const QString& text)
    {
        if (!Carries(column, text))
            return false;
        if (text.startsWith(QLatin1Char('\n')) || HasKeyLine(text))
            return Refuse(column);
        for (const QString& line : text.split(QLatin1Char('\n')))
            Raw(line);
        return true;
    }
    // One line of a child row, of a name line or of a macro block.
    bool Line(const QString& column, const QString& text)
    {
        if (!Carries(column, text))
            return false;
        if (text.contains(QLatin1Char('\n')) || text.startsWith(QLatin1Char(':')))
            return Refuse(column);
        Raw(text);
        return true;
    }
    // The column block of a row.
    bool Columns(const CDbRows& rows, const QVector<CDbFieldInfo>& infos)
    {
        for (int i = 0; i < rows.columns.size(); ++i) {
            const QString& name = rows.columns[i];
            Key(name);
            if (!Value(name, FileValueText(rows.Value(0, i), KindOf(infos, name))))
                return false;
        }
        return true;
    }

private:
    static bool HasKeyLine(const QString& text)
    {
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1Char(':')))
                return true;
        return false;
    }
    bool Carries(const QString& column, const QString& text)
    {
        const QString bad = Unencodable(text);
        if (bad.isEmpty())
            return true;
        error = FormatStr(60559, column, bad);
        return false;
    }
    bool Refuse(const QString& column)
    {
        error = FormatStr(60556, column);
        return false;
    }
};

QString CatalogAttr(CCatalog& catalog, const QString& name)
{
    const QString value = catalog.GetCatalogAttr(name);
    if (value == QLatin1String("?"))
        throw CDbException(0, FormatStr(60560, name));
    return value;
}

} // namespace

const CUpdateKindInfo& UpdateKindInfo(int kind)
{
    return kKinds[qBound(0, kind, KUF_KINDS - 1)];
}

CUpdateFileWriter::CUpdateFileWriter(CCatalog& catalog) : m_catalog(catalog) {}

bool CUpdateFileWriter::BuildLines(int kind, int itemID, QList<QByteArray>& lines, QString* error, bool* noRules)
{
    if (noRules)
        *noRules = false;
    CLineBuilder out;
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    CDbConnection* db = m_catalog.GetDatabase();
    if (!db || kind < 0 || kind >= KUF_KINDS)
        return fail(FormatStr(60560, QStringLiteral("-")));
    try {
        out.Raw(QStringLiteral("KUF V1.10 Kestrin catalogue update"));
        out.Raw(CatalogAttr(m_catalog, QStringLiteral("Catalog Name")));
        out.Raw(CatalogAttr(m_catalog, QStringLiteral("Catalog Version")));
        out.Raw(QString::fromLatin1(UpdateKindInfo(kind).section));
        const QString missing = FormatStr(60560, QString::number(itemID));
        switch (kind) {
        case KUF_PART: {
            const CDbRows part = db->Select(QStringLiteral("SELECT * FROM Teile WHERE TeileID = ?"), {itemID});
            if (part.IsEmpty())
                return fail(missing);
            if (!out.Line(QStringLiteral("AliasID"), part.Value(0, QStringLiteral("AliasID")).toString())
                || !out.Columns(part, db->GetColumns(QStringLiteral("Teile"))))
                return fail(out.error);
            QString message;
            db->CheckColumn(QStringLiteral("Tests"), MakeLangField(QStringLiteral("Message")), &message);
            const CDbRows tests = db->Select(QStringLiteral("SELECT Field, Expression, %1, \"Default\" FROM Tests WHERE TeileID = ? ORDER BY Field")
                                                 .arg(message.isEmpty() ? QStringLiteral("''") : QuoteIdentifier(message)),
                                             {itemID});
            for (const QVariantList& row : tests.rows) {
                out.Raw(kData);
                for (int i = 0; i < 4; ++i)
                    if (!out.Line(tests.columns.value(i), row.value(i).toString()))
                        return fail(out.error);
            }
            break;
        }
        case KUF_IMPORTFILTER:
        case KUF_EXPORTFILTER: {
            const CDbRows filter = db->Select(QStringLiteral("SELECT * FROM Filters WHERE FilterID = ?"), {itemID});
            if (filter.IsEmpty())
                return fail(missing);
            out.Raw(QString::number(itemID));
            if (!out.Columns(filter, db->GetColumns(QStringLiteral("Filters"))))
                return fail(out.error);
            const QVector<CFilterRule> rules = ReadFilterRules(*db, itemID, true);
            if (rules.isEmpty() && noRules)
                *noRules = true;
            for (const CFilterRule& r : rules) {
                out.Raw(kData);
                if (!out.Line(QStringLiteral("Key"), r.key) || !out.Line(QStringLiteral("InternalField"), r.internalField)
                    || !out.Line(QStringLiteral("Assignment"), r.assignment))
                    return fail(out.error);
            }
            break;
        }
        case KUF_AUFMASS: {
            QString descr;
            if (!db->CheckColumn(QStringLiteral("Aufmass"), MakeLangField(QStringLiteral("Beschr")), &descr))
                return fail(missing);
            const CDbRows scheme = db->Select(QStringLiteral("SELECT AufmassID, Makro, Gruppen, %1, Bedingung, Typ, Stueckpreise, PrintDLL "
                                                             "FROM Aufmass WHERE AufmassID = ?").arg(QuoteIdentifier(descr)),
                                              {itemID});
            if (scheme.IsEmpty())
                return fail(missing);
            if (!out.Line(descr, scheme.Value(0, descr).toString()) || !out.Columns(scheme, db->GetColumns(QStringLiteral("Aufmass"))))
                return fail(out.error);
            out.Raw(kEnd);
            // The scheme's macro in every part: the first block of each part, its lines as they are.
            const QString macro = QStringLiteral("macro") + scheme.Value(0, QStringLiteral("Makro")).toString().toLower().remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
            static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
            const CDbRows parts = db->Select(QStringLiteral("SELECT TeileID, Formulas FROM Teile ORDER BY AliasID, TeileID"));
            for (const QVariantList& part : parts.rows) {
                const QStringList formulas = part.value(1).toString().split(lineEnd);
                bool inBlock = false;
                for (const QString& line : formulas) {
                    const QString bare = line.toLower().remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
                    if (!inBlock) {
                        if (macro.size() <= 5 || bare != macro)
                            continue;
                        inBlock = true;
                        out.Raw(QLatin1Char(':') + QString::number(part.value(0).toLongLong()));
                    }
                    if (!out.Line(QStringLiteral("Formulas"), line))
                        return fail(out.error);
                    if (bare == QLatin1String("endm"))
                        break;
                }
            }
            out.Raw(kEnd);
            break;
        }
        case KUF_LIBRARY:
        case KUF_REPORT: {
            const bool library = kind == KUF_LIBRARY;
            const QString table = library ? QStringLiteral("Scripts") : QStringLiteral("Reports");
            const QString name = library ? QStringLiteral("Library") : QStringLiteral("ReportName");
            const CDbRows row = db->Select(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?")
                                               .arg(table, library ? QStringLiteral("ScriptID") : QStringLiteral("ReportID")),
                                           {itemID});
            if (row.IsEmpty())
                return fail(missing);
            if (!out.Line(name, row.Value(0, name).toString()) || !out.Columns(row, db->GetColumns(table)))
                return fail(out.error);
            out.Raw(kEnd);
            break;
        }
        }
        out.Raw(kEnd);
    } catch (const CDbException& e) {
        return fail(e.Text());
    }
    lines = out.lines;
    return true;
}

bool CUpdateFileWriter::Write(const QString& path, int kind, int itemID)
{
    QList<QByteArray> lines;
    QString error;
    bool noRules = false;
    if (!BuildLines(kind, itemID, lines, &error, &noRules)) {
        Ask(error, 10093, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // Into a temporary file beside the target, which replaces the target only when complete.
    CSafeFile staged(path);
    try {
        QString why;
        if (!staged.Open(why))
            throw CFileException(CFileException::accessDenied, path, why);
        CCompressedFile file(staged.TempPath(), COXCompressedFile::modeCreate | COXCompressedFile::modeWrite, 0, path);
        for (const QByteArray& line : lines)
            file.WriteString(line + '\n');
        file.Close();
        if (!staged.Commit(why))
            throw CFileException(CFileException::accessDenied, path, why);
    } catch (const CFileException& e) {
        Ask(FormatStr(10104, e.Message()), 10093, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (noRules)
        Ask(10103, 10093, MB_OK | MB_ICONEXCLAMATION);
    else
        Ask(10102, 10093, MB_OK | MB_ICONINFORMATION);
    return true;
}

// --- reading --------------------------------------------------------------------------------------

namespace {

struct CCutFile { QString why; };         // the file ended before its item did (or, why, went wrong)
struct CRefused { QString text; };        // a value or a line the catalogue cannot take

class CLines {
public:
    explicit CLines(CCompressedFile& file) : m_file(file) {}
    bool Next(QString& line) { return m_file.ReadString(line); }
    QString Need()
    {
        QString line;
        if (!Next(line))
            throw CCutFile{_str(60951)};
        return line;
    }

private:
    CCompressedFile& m_file;
};

// A field block as read: the columns in file order with their values.
struct CField {
    QString column;
    QString value;
    bool hasValueLine = false;
};

// Reads a field block up to the key line that ends it; returns that key name.
QString ReadFields(CLines& lines, bool dataEnds, QVector<CField>& fields)
{
    CField current;
    bool haveKey = false;
    for (;;) {
        const QString line = lines.Need();
        if (!line.startsWith(QLatin1Char(':'))) {
            if (!haveKey)
                continue;   // value lines before the first key line belong to no column
            if (!current.value.isEmpty())
                current.value += QLatin1Char('\n');
            current.value += line;
            current.hasValueLine = true;
            continue;
        }
        if (haveKey)
            fields.append(current);
        const QString key = line.mid(1);
        if (key == QLatin1String("End") || (dataEnds && key == QLatin1String("Data")))
            return key;
        current = CField{key, QString(), false};
        haveKey = true;
    }
}

class CSectionReader {
public:
    CSectionReader(CCatalog& catalog, CDbConnection& db) : m_catalog(catalog), m_db(db) {}
    QStringList skipped;   // columns the catalogue does not have

    // Stores a field block into the row (rowid > 0: an existing row), returns the row's rowid.
    qint64 Store(const QString& table, qint64 rowid, const QVector<CField>& fields, const QStringList& keep)
    {
        QStringList names;
        QVariantList values;
        const QVector<CDbFieldInfo> infos = m_db.GetColumns(table);
        for (const CField& f : fields) {
            QString real;
            if (!m_db.CheckColumn(table, f.column, &real)) {
                if (!skipped.contains(f.column))
                    skipped << f.column;
                continue;
            }
            if (keep.contains(real, Qt::CaseInsensitive) || IsCountingColumn(m_db, table, real))
                continue;
            if (f.value.isEmpty() && (rowid <= 0 || !f.hasValueLine))
                continue;
            CDbFieldInfo info;
            for (const CDbFieldInfo& c : infos)
                if (c.name == real)
                    info = c;
            QVariant value;
            QString why;
            if (!FileTextToValue(f.value, info, ETextFit::Refuse, value, &why))
                throw CRefused{FormatStr(60551, table + QLatin1Char('.') + real, info.declaredType, why)};
            const int at = names.indexOf(real);
            if (at >= 0) {
                values[at] = value;   // a repeated column: the later value
                continue;
            }
            names << real;
            values << value;
        }
        if (rowid > 0) {
            if (!names.isEmpty()) {
                QStringList sets;
                for (const QString& n : names)
                    sets << QuoteIdentifier(n) + QStringLiteral(" = ?");
                values << rowid;
                m_db.Execute(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(table, sets.join(QStringLiteral(", "))), values);
            }
            return rowid;
        }
        if (names.isEmpty()) {
            m_db.Execute(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table));
        } else {
            QStringList quoted, marks;
            for (const QString& n : names) {
                quoted << QuoteIdentifier(n);
                marks << QStringLiteral("?");
            }
            m_db.Execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                         values);
        }
        return m_db.GetLastInsertId();
    }

    // Child rows after ":Data": `count` lines each into the columns; the link column gets `key`.
    void Children(CLines& lines, QString key, const QString& table, const QStringList& columns, const QString& link, const QVariant& linkValue)
    {
        const QVector<CDbFieldInfo> infos = m_db.GetColumns(table);
        QStringList quoted, marks;
        for (const QString& c : columns + QStringList{link}) {
            quoted << QuoteIdentifier(c);
            marks << QStringLiteral("?");
        }
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        while (key == QLatin1String("Data")) {
            QVariantList values;
            for (const QString& column : columns) {
                const QString text = lines.Need();
                CDbFieldInfo info;
                for (const CDbFieldInfo& c : infos)
                    if (c.name.compare(column, Qt::CaseInsensitive) == 0)
                        info = c;
                QVariant value;
                QString why;
                if (!FileTextToValue(text, info, ETextFit::Refuse, value, &why))
                    throw CRefused{FormatStr(60551, table + QLatin1Char('.') + column, info.declaredType, why)};
                values << value;
            }
            values << linkValue;
            m_db.Execute(sql, values);
            const QString next = lines.Need();
            key = next.startsWith(QLatin1Char(':')) ? next.mid(1) : QString();
            if (key.isEmpty())
                throw CCutFile{FormatStr(60952, Excerpt(next))};
        }
        if (key != QLatin1String("End"))
            throw CCutFile{FormatStr(60952, Excerpt(QLatin1Char(':') + key))};
    }

    // The macro blocks of a measurement scheme, up to ":End".
    void MacroBlocks(CLines& lines)
    {
        long part = 0;
        QString collected;
        for (;;) {
            const QString line = lines.Need();
            if (!line.startsWith(QLatin1Char(':'))) {
                collected += line + QStringLiteral("\r\n");
                continue;
            }
            if (part > 0 && !collected.isEmpty()) {
                CCatalog::ReformatMacro(collected);
                m_db.Execute(QStringLiteral("UPDATE Teile SET Formulas = ? WHERE TeileID = ?"), {collected, qlonglong(part)});
            }
            if (line == kEnd)
                return;
            part = 0;
            collected.clear();
            bool ok = false;
            const long id = line.mid(1).trimmed().toLong(&ok);
            if (!ok || id <= 0)
                continue;
            const CDbRows found = m_db.Select(QStringLiteral("SELECT Formulas FROM Teile WHERE TeileID = ?"), {qlonglong(id)});
            if (found.IsEmpty())
                continue;
            part = id;
            collected = found.Value(0, 0).toString();
            // Keep the block on lines of its own.
            if (!collected.isEmpty() && !collected.endsWith(QLatin1Char('\n')) && !collected.endsWith(QLatin1Char('\r')))
                collected += QStringLiteral("\r\n");
        }
    }

    CCatalog& m_catalog;
    CDbConnection& m_db;
};

// A file that is a database; an empty or foreign file is none. Judged through the engine, which
// may hold the file open in this process (a descriptor of ours would drop its locks when closed).
bool IsDatabaseFile(const QString& path)
{
    return QFileInfo(path).size() > 0 && DbJudgeFile(path) != EDbFileContent::NotDatabase;
}

struct CSqlStatement {
    QString database;
    QString sql;
};

// Print jobs and the report module find a report by its ReportID, so two reports never share
// one: an imported report whose number another report holds takes the next free number (a new
// report), or keeps its own (a replaced one). Returns the notice of a change, else "".
QString ReportNumber(CDbConnection& db, qint64 rowid, QVector<CField>& fields, QStringList& keep)
{
    for (CField& f : fields) {
        if (f.column.compare(QLatin1String("ReportID"), Qt::CaseInsensitive) != 0 || f.value.trimmed().isEmpty())
            continue;
        const CDbRows holder = db.Select(QStringLiteral("SELECT ReportName FROM Reports WHERE ReportID = ? AND rowid <> ?"),
                                         {f.value.trimmed(), rowid});
        if (holder.IsEmpty())
            return QString();
        const QString name = holder.Value(0, 0).toString();
        if (rowid > 0) {
            keep << QStringLiteral("ReportID");
            return FormatStr(60808, Excerpt(f.value.trimmed()), Excerpt(name),
                             db.SelectValue(QStringLiteral("SELECT ReportID FROM Reports WHERE rowid = ?"), {rowid}).toString());
        }
        const QString next = QString::number(db.SelectValue(QStringLiteral("SELECT coalesce(max(ReportID), 0) + 1 FROM Reports")).toLongLong());
        const QString shown = FormatStr(60808, Excerpt(f.value.trimmed()), Excerpt(name), next);
        f.value = next;
        return shown;
    }
    return QString();
}

} // namespace

// --- the questions -------------------------------------------------------------------------------

namespace {
const UINT kKufCaption = 10092;      // the import's boxes
const UINT kKufSqlCaption = 1414;    // those of a SQL section
} // namespace

CUpdateFileQuestions::~CUpdateFileQuestions() = default;

bool CUpdateFileQuestions::ImportOtherVersion(const QString& fileVersion)
{
    return Ask(FormatStr(10096, Excerpt(fileVersion)), kKufCaption, MB_YESNO | MB_ICONSTOP | MB_ESCAPENO) == IDYES;
}

bool CUpdateFileQuestions::ReplaceItem(const QString& shown)
{
    return Ask(FormatStr(10099, shown), kKufCaption, MB_YESNO | MB_ICONSTOP | MB_ESCAPENO) == IDYES;
}

bool CUpdateFileQuestions::RunStatements(const QStringList& databases, int count)
{
    return Ask(FormatStr(60554, databases.join(QStringLiteral(", ")), QString::number(count)), kKufSqlCaption,
               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_ESCAPENO)
           == IDYES;
}

bool CUpdateFileQuestions::GoOnAfterFailure(const QString& sql, const QString& reason)
{
    return Ask(FormatStr(1415, Excerpt(sql), Excerpt(reason, kReasonChars)), kKufSqlCaption, MB_YESNO | MB_ICONSTOP | MB_ESCAPENO) == IDYES;
}

void CUpdateFileQuestions::Tell(const QString& text, UINT caption, UINT type)
{
    Ask(text, caption, type);
}

// --- the steps of an import -----------------------------------------------------------------------

namespace {

// A SQL section: its statements, each with the database file it runs on, and those files in the
// order the section names them.
struct CSqlUpdate {
    QVector<CSqlStatement> statements;
    QStringList databases;
};

// The item of a section and the catalogue row it goes to.
struct CUpdateItem {
    int kind = -1;
    QString name;          // the name line
    QString table, where;  // the item's table and the column the name line is looked up in
    QString shownColumn;   // the column that names the item in messages ("" the name line)
    QVariant key;          // the name line as the value looked up
    CDbRows existing;      // the row the catalogue holds already (rowid, *), or none
    qint64 rowid = 0;
};

// One import of a file: read the head, then a SQL section (read the statements, confirm them, run
// them) or an item (read its head, confirm it, store it, report it). The questions and messages
// go through the reader's seam; the failures of the section's steps travel as exceptions to Run.
class CUpdateImport {
public:
    CUpdateImport(CCatalog& catalog, CUpdateFileQuestions& ask, const QString& path)
        : m_catalog(catalog), m_ask(ask), m_path(path), m_pDb(catalog.GetDatabase())
    {
    }

    bool Run()
    {
        QString section;
        if (!ReadHead(section))
            return false;
        m_pReader = std::make_unique<CSectionReader>(m_catalog, *m_pDb);
        CLines lines(*m_pFile);
        try {
            if (section == QLatin1String("[SQL Update]")) {
                CSqlUpdate update;
                return ReadStatements(lines, update) && ConfirmStatements(update) && RunStatements(update);
            }
            CUpdateItem item;
            if (!ReadItem(lines, section, item) || !ConfirmItem(item))
                return false;
            StoreItem(lines, item);
        } catch (const CCutFile& e) {
            m_ask.Tell(_str(10101) + QStringLiteral("\n\n")
                           + FormatStr(60550, QDir::toNativeSeparators(m_path), QString::number(m_pFile->GetPosition()), e.why),
                       kKufCaption, MB_OK | MB_ICONEXCLAMATION);
            return false;
        } catch (const CRefused& e) {
            m_ask.Tell(e.text, kKufCaption, MB_OK | MB_ICONEXCLAMATION);
            return false;
        } catch (const CFileException& e) {
            return Unread(e);
        } catch (const CDbException& e) {
            m_ask.Tell(e.Text(), kKufCaption, MB_OK | MB_ICONSTOP);
            return false;
        }
        ReportItem();
        return true;
    }

private:
    // The four head lines: the signature, the catalogue's name and version, the section. A file of
    // another version of the catalogue is imported when the user agrees.
    bool ReadHead(QString& section)
    {
        QString head[4];
        try {
            m_pFile = std::make_unique<CCompressedFile>(m_path, COXCompressedFile::modeRead | COXCompressedFile::typeBinary);
            for (int i = 0; i < 4; ++i)
                if (!m_pFile->ReadString(head[i]) && i == 0)
                    break;
        } catch (const CFileException& e) {
            return Unread(e);
        }
        if (m_pFile->WideTextBits())
            return Refuse(FormatStr(10094, CCodec1252::WideTextWords(m_pFile->WideTextBits())) + Named());
        if (head[0].left(9).compare(QLatin1String("KUF V1.10"), Qt::CaseInsensitive) != 0)
            return Refuse(FormatStr(10094, Excerpt(head[0])) + Named());
        if (!m_pDb)
            return Refuse(FormatStr(60560, QDir::toNativeSeparators(m_path)));
        const QString version = m_catalog.GetCatalogAttr(QStringLiteral("Catalog Version"));
        if (version == QLatin1String("?")) {
            m_ask.Tell(FormatStr(60560, QStringLiteral("Catalog Version")), kKufCaption, MB_OK | MB_ICONSTOP);
            return false;
        }
        if (NumberValue(head[2]) != NumberValue(version) && !m_ask.ImportOtherVersion(head[2]))
            return false;
        section = head[3];
        return true;
    }

    // The file named after a message: a first line of another encoding (UTF-16) says little.
    QString Named() const { return QStringLiteral("\n\n") + FormatStr(60953, QDir::toNativeSeparators(m_path)); }

    // The file could not be read (refused, damaged, or the program was asked to end meanwhile):
    // nothing of it reached the catalogue.
    bool Unread(const CFileException& e)
    {
        return Refuse(_str(10101) + QStringLiteral("\n\n") + e.Message());
    }

    bool Refuse(const QString& text, UINT caption = kKufCaption)
    {
        m_ask.Tell(text, caption, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }

    // --- a SQL section ---

    // Every statement up to ":End", each with the database named before it.
    bool ReadStatements(CLines& lines, CSqlUpdate& update)
    {
        QString current;
        const QString folder = GetMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path"), QString());
        const QStringList present = QDir(folder).entryList(QDir::Files);
        // With the database server in use, files of the jobs, production and invoice
        // databases left in the folder are not the shop's data: changing them would be
        // reported as done and never seen.
        const QStringList onServer = IsDatabaseServerInUse() ? ServerRoleFileNames() : QStringList();
        QString line;
        while (lines.Next(line)) {
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            if (line.compare(kEnd, Qt::CaseInsensitive) == 0)
                break;
            if (line.startsWith(QLatin1Char('['))) {
                const QString name = line.mid(1, line.size() - 2);
                QString found;
                if (!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String("..")))
                    for (const QString& p : present)
                        if (p.compare(name, Qt::CaseInsensitive) == 0)
                            found = p;
                // Only a database: the folder's settings, libraries or an empty file would be
                // made one by the first statement.
                if (found.isEmpty() || folder.isEmpty() || onServer.contains(name, Qt::CaseInsensitive)
                    || !IsDatabaseFile(QDir(folder).filePath(found)))
                    return Refuse(FormatStr(60555, Excerpt(name)), kKufSqlCaption);
                current = QDir(folder).filePath(found);
                if (!update.databases.contains(current))
                    update.databases << current;
                continue;
            }
            if (!current.isEmpty())
                update.statements.append({current, line});
        }
        return true;
    }

    bool ConfirmStatements(const CSqlUpdate& update)
    {
        QStringList names;
        for (const QString& d : update.databases)
            names << QFileInfo(d).fileName();
        return !update.statements.isEmpty() && m_ask.RunStatements(names, int(update.statements.size()));
    }

    // The statements in one transaction over every database they name: a statement that fails
    // is told, and the user goes on or rolls all of them back.
    bool RunStatements(const CSqlUpdate& update)
    {
        // Every database opened first (a file cannot join the session inside a transaction).
        std::vector<std::unique_ptr<CDbConnection>> opened;
        QHash<QString, CDbConnection*> byPath;
        for (const QString& d : update.databases) {
            const bool catalogue = QFileInfo(d).suffix().endsWith(QLatin1String("kdb"), Qt::CaseInsensitive);
            auto conn = std::make_unique<CDbConnection>();
            conn->Open(d, false, catalogue ? QStringLiteral(";PWD=") + GetCatalogPassword() : QString());
            byPath.insert(d, conn.get());
            opened.push_back(std::move(conn));
        }
        int failed = 0;
        {
            CDbTransaction tx(*opened.front());
            // The section's statements reach only the databases named above.
            CDbFileConfinement confined(*opened.front());
            for (const CSqlStatement& s : update.statements) {
                try {
                    confined.Execute(*byPath.value(s.database), s.sql);
                } catch (const CDbException& e) {
                    if (!confined.Refused().isEmpty()) {
                        // A trigger the statement set off is named: it is what asked.
                        m_ask.Tell(confined.RefusedIn().isEmpty()
                                       ? FormatStr(60804, Excerpt(s.sql), confined.Refused())
                                       : FormatStr(60954, Excerpt(s.sql), Excerpt(confined.RefusedIn()), confined.Refused()),
                                   kKufSqlCaption, MB_OK | MB_ICONSTOP);
                        return false;   // the whole section rolls back
                    }
                    ++failed;
                    if (!m_ask.GoOnAfterFailure(s.sql, e.Text()))
                        return false;   // the whole section rolls back
                }
            }
            tx.Commit();
        }
        opened.clear();
        ReOpenShown(m_catalog);
        if (failed > 0)
            m_ask.Tell(FormatStr(1417, QString::number(failed)), kKufSqlCaption, MB_OK | MB_ICONEXCLAMATION);
        else
            m_ask.Tell(_str(1416), kKufSqlCaption, MB_OK | MB_ICONINFORMATION);
        TellDroppedControls(kKufSqlCaption);
        return true;
    }

    // --- an item ---

    // The section's kind, the item's name line and where the catalogue keeps such an item.
    bool ReadItem(CLines& lines, const QString& section, CUpdateItem& item)
    {
        for (int k : {KUF_PART, KUF_IMPORTFILTER, KUF_AUFMASS, KUF_LIBRARY, KUF_REPORT})
            if (section == QLatin1String(UpdateKindInfo(k).section))
                item.kind = k;
        if (item.kind < 0)
            return Refuse(FormatStr(10098, Excerpt(section)));
        item.name = lines.Need();
        if (item.name.startsWith(QLatin1Char(':')))
            return Refuse(FormatStr(10094, Excerpt(item.name)) + Named());
        // The item's row, looked up by the name line as a value.
        item.key = item.name;
        switch (item.kind) {
        case KUF_PART: item.table = QStringLiteral("Teile"); item.where = QStringLiteral("AliasID"); break;
        case KUF_IMPORTFILTER: {
            item.table = QStringLiteral("Filters");
            item.where = QStringLiteral("FilterID");
            bool ok = false;
            item.key = item.name.trimmed().toLongLong(&ok);
            if (!ok)
                return Refuse(FormatStr(10094, Excerpt(item.name)) + Named());
            m_pDb->CheckColumn(item.table, MakeLangField(QStringLiteral("Filter")), &item.shownColumn);
            break;
        }
        case KUF_AUFMASS:
            item.table = QStringLiteral("Aufmass");
            m_pDb->CheckColumn(item.table, MakeLangField(QStringLiteral("Beschr")), &item.where);
            item.shownColumn = item.where;
            break;
        case KUF_LIBRARY: item.table = QStringLiteral("Scripts"); item.where = QStringLiteral("Library"); break;
        default: item.table = QStringLiteral("Reports"); item.where = QStringLiteral("ReportName"); break;
        }
        if (item.where.isEmpty())
            throw CDbException(CDbException::ItemNotFound, FormatStr(60560, item.table));
        return true;
    }

    // An item the catalogue holds already is replaced when the user agrees.
    bool ConfirmItem(CUpdateItem& item)
    {
        item.existing = m_pDb->Select(QStringLiteral("SELECT rowid, * FROM %1 WHERE %2 = ?").arg(item.table, QuoteIdentifier(item.where)), {item.key});
        item.rowid = item.existing.IsEmpty() ? 0 : item.existing.Value(0, 0).toLongLong();
        return item.rowid <= 0 || m_ask.ReplaceItem(ShownName(item, item.rowid));
    }

    // The item's name in messages: its name column's value in the row, else the name line.
    QString ShownName(const CUpdateItem& item, qint64 rowid) const
    {
        if (item.shownColumn.isEmpty())
            return Excerpt(item.name);
        return QLatin1Char('\'')
               + Excerpt(m_pDb->SelectValue(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(QuoteIdentifier(item.shownColumn), item.table),
                                            {rowid})
                             .toString())
               + QLatin1Char('\'');
    }

    // Everything in one transaction: the replaced item's child rows cleared, its field block read
    // into the row, then its child rows or macro blocks.
    void StoreItem(CLines& lines, CUpdateItem& item)
    {
        CDbConnection* db = m_pDb;
        CDbTransaction tx(*db);
        if (item.rowid > 0) {
            if (item.kind == KUF_PART)
                db->Execute(QStringLiteral("DELETE FROM Tests WHERE TeileID = ?"), {item.existing.Value(0, QStringLiteral("TeileID"))});
            else if (item.kind == KUF_IMPORTFILTER)
                db->Execute(QStringLiteral("DELETE FROM ImportFields WHERE FilterID = ?"), {item.existing.Value(0, QStringLiteral("FilterID"))});
            else if (item.kind == KUF_AUFMASS) {
                const QString macro = item.existing.Value(0, QStringLiteral("Makro")).toString();
                if (!macro.trimmed().isEmpty() && !m_catalog.DeleteAllMacros(macro))
                    throw CDbException(0, FormatStr(60560, QStringLiteral("Teile.Formulas")));
            }
        }
        QVector<CField> fields;
        const QString ended = ReadFields(lines, item.kind != KUF_LIBRARY && item.kind != KUF_REPORT, fields);
        QStringList keep;
        if (item.kind == KUF_AUFMASS) {
            if (item.rowid > 0)
                keep << QStringLiteral("AufmassID");
            else
                for (CField& f : fields)
                    if (f.column.compare(QLatin1String("AufmassID"), Qt::CaseInsensitive) == 0) {
                        // A new scheme keeps the file's id when it is free, else takes the next free one.
                        const bool taken = db->SelectValue(QStringLiteral("SELECT count(*) FROM Aufmass WHERE AufmassID = ?"), {f.value.trimmed()}).toLongLong() > 0;
                        if (taken)
                            f.value = QString::number(db->SelectValue(QStringLiteral("SELECT coalesce(max(AufmassID), 0) + 1 FROM Aufmass")).toLongLong());
                    }
        }
        if (item.kind == KUF_REPORT)
            m_sRenumbered = ReportNumber(*db, item.rowid, fields, keep);
        const qint64 rowid = m_pReader->Store(item.table, item.rowid, fields, keep);
        if (item.kind == KUF_PART)
            m_pReader->Children(lines, ended, QStringLiteral("Tests"),
                              {QStringLiteral("Field"), QStringLiteral("Expression"), MakeLangField(QStringLiteral("Message")), QStringLiteral("Default")},
                              QStringLiteral("TeileID"), db->SelectValue(QStringLiteral("SELECT TeileID FROM Teile WHERE rowid = ?"), {rowid}));
        else if (item.kind == KUF_IMPORTFILTER)
            m_pReader->Children(lines, ended, QStringLiteral("ImportFields"),
                              {QStringLiteral("Key"), QStringLiteral("InternalField"), QStringLiteral("Assignment")}, QStringLiteral("FilterID"),
                              db->SelectValue(QStringLiteral("SELECT FilterID FROM Filters WHERE rowid = ?"), {rowid}));
        else if (item.kind == KUF_AUFMASS)
            m_pReader->MacroBlocks(lines);
        m_sShown = ShownName(item, rowid);
        tx.Commit();
    }

    // After a stored item: the catalogue shown again, the item named, then what changed on the
    // way (a report's number, columns the catalogue does not have, control characters left out).
    void ReportItem()
    {
        m_pFile->Close();
        ReOpenShown(m_catalog);
        m_ask.Tell(FormatStr(10100, m_sShown), kKufCaption, MB_OK | MB_ICONINFORMATION);
        if (!m_sRenumbered.isEmpty())
            m_ask.Tell(m_sRenumbered, kKufCaption, MB_OK | MB_ICONINFORMATION);
        if (!m_pReader->skipped.isEmpty())
            m_ask.Tell(FormatStr(60552, Excerpt(m_pReader->skipped.join(QStringLiteral(", ")))), kKufCaption, MB_OK | MB_ICONEXCLAMATION);
        TellDroppedControls(kKufCaption);
    }

    void TellDroppedControls(UINT caption)
    {
        if (m_pFile->DroppedControls() > 0)
            m_ask.Tell(FormatStr(60885, m_pFile->DroppedControls()), caption, MB_OK | MB_ICONEXCLAMATION);
    }

    CCatalog& m_catalog;
    CUpdateFileQuestions& m_ask;
    const QString m_path;
    CDbConnection* m_pDb;
    std::unique_ptr<CCompressedFile> m_pFile;
    std::unique_ptr<CSectionReader> m_pReader;   // once the head has read
    QString m_sShown;        // the stored item as the messages name it
    QString m_sRenumbered;   // a report's new number, told after the import
};

} // namespace

CUpdateFileReader::CUpdateFileReader(CCatalog& catalog, CUpdateFileQuestions* questions)
    : m_catalog(catalog), m_pQuestions(questions)
{
}

bool CUpdateFileReader::Import(const QString& path)
{
    static CUpdateFileQuestions boxes;
    return CUpdateImport(m_catalog, m_pQuestions ? *m_pQuestions : boxes, path).Run();
}
