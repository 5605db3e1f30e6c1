// Structure check and upgrade. The structure is read and changed through the database layer's
// structure calls, on files and server roles alike (the catalogue is not open yet when the check
// runs); the upgrade of one database is one transaction that rebuilds each changed table.
#include "catalog/DbStructure.h"
#include "host/DatabaseNames.h"
#include "catalog/Catalog.h"
#include "catalog/DbCopy.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "jobs/RemoteData.h"
#include "platform/BinaryIO.h"
#include "platform/Codec1252.h"
#include "platform/FileOpen.h"
#include "platform/Language.h"
#include "platform/SafeFile.h"
#include "platform/UserInterface.h"
#include "platform/Settings.h"
#include "platform/db/DbServer.h"
#include "platform/db/DbStructureCalls.h"
#include "platform/IniSections.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <limits>

namespace {

struct STypeInfo { const char* name; qint16 code; qint32 size; bool variable; };
const STypeInfo kStructureTypes[] = {
    {"BOOLEAN", 1, 1, false}, {"TINYINT", 2, 1, false}, {"SMALLINT", 3, 2, false}, {"INTEGER", 4, 4, false},
    {"CURRENCY", 5, 8, false}, {"REAL", 6, 4, false}, {"DOUBLE PRECISION", 7, 8, false},
    {"DATETIME", 8, 8, false}, {"TIMESTAMP", 8, 8, false}, {"VARCHAR", 10, 0, true}, {"BLOB", 11, 0, true}, {"TEXT", 12, 0, true},
};

void FillType(CRecInfo& r, const QString& declared)
{
    QString t = declared.trimmed().toUpper().simplified();
    int size = -1;
    static const QRegularExpression re(QStringLiteral("^([A-Z ]+?)\\s*\\(\\s*(\\d+)\\s*\\)$"));
    const QRegularExpressionMatch m = re.match(t);
    if (m.hasMatch()) {
        t = m.captured(1).trimmed();
        size = m.captured(2).toInt();
    }
    r.m_nType = 0;
    r.m_lSize = 0;
    r.m_lAttributes = 0x21;
    for (const STypeInfo& ti : kStructureTypes) {
        if (t == QLatin1String(ti.name) && ((ti.code == 10) == (size >= 0))) {
            r.m_nType = ti.code;
            r.m_lSize = ti.code == 10 ? size : ti.size;
            r.m_lAttributes = ti.variable ? 0x22 : 0x21;
            break;
        }
    }
    r.m_bAllowZeroLength = r.m_nType == 10 || r.m_nType == 12;
}

QString TypeText(const CRecInfo& r)
{
    for (const STypeInfo& ti : kStructureTypes)
        if (ti.code == r.m_nType)
            return ti.code == 10 ? QStringLiteral("VARCHAR(%1)").arg(r.m_lSize) : QString::fromLatin1(ti.name);
    return QStringLiteral("TEXT");
}

// ---- archive texts ----------------------------------------------------------------------------

void WriteText(QIODevice& dev, const QString& s)
{
    CLEWriter w(&dev);
    const QByteArray b = CCodec1252::Encode(s);
    const quint32 n = quint32(b.size());
    if (n < 0xFF)
        w.WriteU8(quint8(n));
    else {
        w.WriteU8(0xFF);
        if (n < 0xFFFE)
            w.WriteU16(quint16(n));
        else {
            w.WriteU16(0xFFFF);
            w.WriteU32(n);
        }
    }
    if (n && dev.write(b) != b.size())
        throw CBinaryError("write failed");
}

quint32 ReadLength(CLEReader& r, bool& unicode)
{
    const quint8 b = r.ReadU8();
    if (b < 0xFF)
        return b;
    const quint16 w = r.ReadU16();
    if (w == 0xFFFE) {
        unicode = true;
        return ReadLength(r, unicode);
    }
    if (w < 0xFFFF)
        return w;
    return r.ReadU32();
}

QString ReadText(QIODevice& dev)
{
    CLEReader r(&dev);
    bool unicode = false;
    const quint32 n = ReadLength(r, unicode);
    if (n > 0x1000000)
        throw CBinaryError("text too long");
    if (unicode) {
        QString s;
        s.reserve(int(n));
        for (quint32 i = 0; i < n; ++i)
            s.append(QChar(r.ReadU16()));
        // Kept as the code page would: characters it cannot hold become '?'.
        return CCodec1252::Decode(CCodec1252::Encode(s));
    }
    const QByteArray b = n ? dev.read(qint64(n)) : QByteArray();
    if (quint32(b.size()) != n)
        throw CBinaryError("unexpected end of file");
    return CCodec1252::Decode(b);
}

// The structure description a reference was made from follows its field list: a mark, its
// length and the text in UTF-8. A description without it (made from a database, or by an older
// build) ends with the list; one whose text is cut short cannot be read.
const char kSchemaMark[] = "KSQL";

void WriteSchemaText(QIODevice& dev, const QString& text)
{
    if (text.isEmpty())
        return;
    const QByteArray bytes = text.toUtf8();
    if (dev.write(kSchemaMark, 4) != 4)
        throw CBinaryError("write failed");
    CLEWriter(&dev).WriteU32(quint32(bytes.size()));
    if (dev.write(bytes) != bytes.size())
        throw CBinaryError("write failed");
}

bool ReadSchemaText(QIODevice& dev, QString& text)
{
    text.clear();
    if (dev.read(4) != QByteArray(kSchemaMark))
        return true;   // the list alone (what follows it, if anything, was never read)
    try {
        const quint32 n = CLEReader(&dev).ReadU32();
        if (n > 0x1000000)
            return false;
        const QByteArray bytes = dev.read(qint64(n));
        if (quint32(bytes.size()) != n)
            return false;
        text = QString::fromUtf8(bytes);
        return true;
    } catch (const CBinaryError&) {
        return false;
    }
}

UpdatePromptFn& Prompt()
{
    static UpdatePromptFn fn;
    return fn;
}

} // namespace

// ---- CRecInfo -----------------------------------------------------------------------------------

void CRecInfo::Write(QIODevice& out) const
{
    CLEWriter w(&out);
    WriteText(out, m_sTable);
    WriteText(out, m_sName);
    w.WriteI16(m_nType);
    w.WriteI32(m_lSize);
    w.WriteI32(m_lAttributes);
    w.WriteI32(m_bRequired ? 1 : 0);
    w.WriteI32(m_bAllowZeroLength ? 1 : 0);
    w.WriteI32(m_lCollatingOrder);
    w.WriteI16(m_nOrdinalPosition);
    WriteText(out, m_sDefaultValue);
    WriteText(out, m_sForeignName);
    WriteText(out, m_sSourceField);
    WriteText(out, m_sSourceTable);
    WriteText(out, m_sValidationRule);
    WriteText(out, m_sValidationText);
}

bool CRecInfo::Read(QIODevice& in)
{
    try {
        CLEReader r(&in);
        m_sTable = ReadText(in);
        m_sName = ReadText(in);
        m_nType = r.ReadI16();
        m_lSize = r.ReadI32();
        m_lAttributes = r.ReadI32();
        m_bRequired = r.ReadI32() != 0;
        m_bAllowZeroLength = r.ReadI32() != 0;
        m_lCollatingOrder = r.ReadI32();
        m_nOrdinalPosition = r.ReadI16();
        m_sDefaultValue = ReadText(in);
        m_sForeignName = ReadText(in);
        m_sSourceField = ReadText(in);
        m_sSourceTable = ReadText(in);
        m_sValidationRule = ReadText(in);
        m_sValidationText = ReadText(in);
        return true;
    } catch (const CBinaryError&) {
        return false;
    }
}

bool CRecInfo::operator==(const CRecInfo& o) const
{
    return m_sTable == o.m_sTable && m_sName == o.m_sName && m_nType == o.m_nType && m_lSize == o.m_lSize
        && m_lAttributes == o.m_lAttributes && m_nOrdinalPosition == o.m_nOrdinalPosition
        && m_bRequired == o.m_bRequired && m_bAllowZeroLength == o.m_bAllowZeroLength
        && m_lCollatingOrder == o.m_lCollatingOrder && m_sDefaultValue == o.m_sDefaultValue
        && m_sForeignName == o.m_sForeignName && m_sSourceField == o.m_sSourceField
        && m_sSourceTable == o.m_sSourceTable && m_sValidationRule == o.m_sValidationRule
        && m_sValidationText == o.m_sValidationText;
}

QString CRecInfo::ColumnDefinition() const
{
    QString d = QuoteIdentifier(m_sName) + QLatin1Char(' ');
    if ((m_lAttributes & AttrPrimaryKey) && (m_lAttributes & AttrAutoIncrement))
        return d + QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    d += TypeText(*this);
    if (m_bRequired)
        d += QStringLiteral(" NOT NULL");
    if (!m_sDefaultValue.isEmpty())
        d += QStringLiteral(" DEFAULT ") + m_sDefaultValue;
    if (m_lCollatingOrder == 1)
        d += QStringLiteral(" COLLATE NOCASE");
    return d;
}

// ---- CDbStructure -------------------------------------------------------------------------------

CDbStructure::~CDbStructure() = default;

QString CDbStructure::GetBaseName(const QString& path)
{
    return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

QString CDbStructure::GetTitle(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString CDbStructure::GetVersionKey(const QString& path)
{
    // The whole title stands in one key line: what the key line's reader would take apart or
    // change (line breaks and other control characters, '=', ';', brackets, quotes, blanks at
    // the ends) and what the file's code page lacks is written as %hh or %uhhhh, and '%' itself
    // as %25. An ordinary title is its own key, as before.
    const QString title = GetTitle(path);
    QString key;
    for (int i = 0; i < title.size(); ++i) {
        const QChar c = title[i];
        const bool atEnd = i == 0 || i == title.size() - 1;
        bool inCodePage = false;
        CCodec1252::EncodeChar(c, &inCodePage);
        const bool escape = c.unicode() < 0x20 || c.unicode() == 0x7F || !inCodePage || (atEnd && c.isSpace())
                            || QStringLiteral("%=;[]\"\t").contains(c);
        if (!escape)
            key += c;
        else if (c.unicode() < 0x100)
            key += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            key += QStringLiteral("%u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return key;
}

bool CDbStructure::ReadDatabase(const QString& path, const QString& connect)
{
    m_list.clear();
    m_path = path;
    m_connect = connect;
    try {
        CDbConnection db;
        // A file is opened for writing, as any opening of it, so that a journal a stopped writer
        // left behind is rolled back before its structure is read.
        db.Open(path, IsServerDatabaseName(path), connect);
        m_tables = DbReadStructure(db);
        m_emptyTables.clear();
        for (const CDbTableStructure& t : m_tables) {
            try {
                if (db.SelectValue(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(QuoteIdentifier(t.name))).isNull())
                    m_emptyTables << t.name;
            } catch (const CDbException&) {
                // A table that cannot be read is never taken for an empty one.
            }
        }
        for (const CDbTableStructure& t : m_tables) {
            for (const CDbColumnStructure& c : t.columns) {
                CRecInfo r;
                r.m_sTable = t.name;
                r.m_sName = c.name;
                FillType(r, c.declaredType);
                r.m_bRequired = c.notNull;
                r.m_sDefaultValue = c.defaultValue;
                r.m_nOrdinalPosition = qint16(c.ordinal);
                r.m_lCollatingOrder = c.nocase ? 1 : 0;
                if (c.primaryKey)
                    r.m_lAttributes |= CRecInfo::AttrPrimaryKey;
                if (c.autoIncrement) {
                    r.m_lAttributes |= CRecInfo::AttrAutoIncrement;
                    r.m_bRequired = false;
                    r.m_bAllowZeroLength = false;
                }
                m_list.append(r);
            }
        }
        return true;
    } catch (const CDbException&) {
        m_list.clear();
        m_tables.clear();
        m_emptyTables.clear();
        return false;
    }
}

bool CDbStructure::WriteList(QIODevice& out, const QVector<CRecInfo>& list)
{
    CLEWriter w(&out);
    if (list.size() < 0xFFFF)
        w.WriteU16(quint16(list.size()));
    else {
        w.WriteU16(0xFFFF);
        w.WriteU32(quint32(list.size()));
    }
    for (const CRecInfo& r : list)
        r.Write(out);
    return true;
}

bool CDbStructure::ReadList(QIODevice& in, QVector<CRecInfo>& list)
{
    list.clear();
    try {
        CLEReader r(&in);
        quint32 n = r.ReadU16();
        if (n == 0xFFFF)
            n = r.ReadU32();
        for (quint32 i = 0; i < n; ++i) {
            CRecInfo rec;
            if (!rec.Read(in))
                return false;
            list.append(rec);
        }
        return true;
    } catch (const CBinaryError&) {
        return false;
    }
}

bool CDbStructure::LoadImage(const QString& path, QString* why)
{
    if (why)
        why->clear();
    // Read at start: a pipe or a device under the name would hold the start for ever.
    QFile f;
    QString refusal;
    if (!OpenRegularFile(f, path, &refusal)) {
        if (why && NamePresent(path))
            *why = refusal;
        return false;
    }
    if (ReadList(f, m_list) && ReadSchemaText(f, m_schemaText))
        return true;
    m_list.clear();
    m_schemaText.clear();
    if (why)
        *why = FormatStr(61161, QDir::toNativeSeparators(path));
    return false;
}

bool CDbStructure::SaveImage(const QString& path, QString* why) const
{
    CSafeFile f(path);
    QString error;
    bool ok = f.Open(error);
    if (ok) {
        try {
            WriteList(f.File(), m_list);
            WriteSchemaText(f.File(), m_schemaText);
            ok = f.Commit(error);
        } catch (const CBinaryError&) {
            error = f.File().errorString();
            ok = false;
        }
    }
    if (!ok && why)
        *why = error;
    return ok;
}

CRecInfo* CDbStructure::FindField(const CRecInfo& e)
{
    for (CRecInfo& r : m_list)
        if (r.m_sTable.compare(e.m_sTable, Qt::CaseInsensitive) == 0 && r.m_sName.compare(e.m_sName, Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

CRecInfo* CDbStructure::FindFieldAt(const CRecInfo& e)
{
    for (CRecInfo& r : m_list)
        if (r.m_sTable.compare(e.m_sTable, Qt::CaseInsensitive) == 0 && r.m_nOrdinalPosition == e.m_nOrdinalPosition)
            return &r;
    return nullptr;
}

int CDbStructure::CompareField(const CRecInfo& ref, QString& difference, QString& message, bool ignoreOrdinal)
{
    difference.clear();
    message.clear();
    const QString label = ref.m_sTable + QLatin1Char('.') + ref.m_sName;
    CRecInfo* a = FindField(ref);
    if (!a) {
        message = QStringLiteral("%1: record not found").arg(label);
        return -1;
    }
    a->m_bNotMatched = false;
    if (a->m_bODBC)
        return 0;
    QStringList diff;
    if (a->m_nType != ref.m_nType) diff << "Type";
    if (a->m_lSize != ref.m_lSize) diff << "Size";
    // A remote-data module keeps its own key attributes on the sheet rows' RowID.
    const bool remoteRowID = g_bRemoteData && ref.m_sTable.compare(QLatin1String("Sheet_Data"), Qt::CaseInsensitive) == 0
                             && ref.m_sName.compare(QLatin1String("RowID"), Qt::CaseInsensitive) == 0;
    if (a->m_lAttributes != ref.m_lAttributes && !remoteRowID) diff << "Attributes";
    if (a->m_bRequired != ref.m_bRequired) diff << "Required";
    if (a->m_bAllowZeroLength != ref.m_bAllowZeroLength) diff << "AllowZeroLength";
    if (a->m_lCollatingOrder != ref.m_lCollatingOrder) diff << "CollatingOrder";
    if (!ignoreOrdinal && a->m_nOrdinalPosition != ref.m_nOrdinalPosition) diff << "OrdinalPosition";
    auto ci = [](const QString& x, const QString& y) { return x.compare(y, Qt::CaseInsensitive) != 0; };
    if (ci(a->m_sDefaultValue, ref.m_sDefaultValue)) diff << "DefaultValue";
    if (ci(a->m_sForeignName, ref.m_sForeignName)) diff << "ForeignName";
    if (ci(a->m_sSourceField, ref.m_sSourceField)) diff << "SourceField";
    if (ci(a->m_sSourceTable, ref.m_sSourceTable)) diff << "SourceTable";
    if (ci(a->m_sValidationRule, ref.m_sValidationRule)) diff << "ValidationRule";
    if (ci(a->m_sValidationText, ref.m_sValidationText)) diff << "ValidationText";
    if (diff.isEmpty())
        return 0;
    difference = QStringLiteral("%1 - different %2").arg(label, diff.join(QStringLiteral(", ")));
    return -3;
}

namespace {

// The comparison of a reference with a database: per reference entry its state and, for a
// rename, the actual field it comes from.
struct SCompare {
    QVector<int> result;           // 0, -1, -2, -3, or 1 for an exempt language column
    QVector<int> renameFrom;       // index into the actual list
};

bool IsOtherLanguage(const QVector<CRecInfo>& ref, const CRecInfo& e)
{
    if (g_bUpdateLangFields)
        return false;
    const int us = e.m_sName.lastIndexOf(QLatin1Char('_'));
    if (us <= 0)
        return false;
    const QString suffix = e.m_sName.mid(us + 1).toUpper();
    if (suffix.size() != 3 || suffix == QLatin1String("FAX") || suffix == g_sCatalogLang.toUpper())
        return false;
    // Only a real language column: the table also has the catalogue language's column.
    const QString own = e.m_sName.left(us) + QLatin1Char('_') + g_sCatalogLang;
    for (const CRecInfo& r : ref)
        if (r.m_sTable.compare(e.m_sTable, Qt::CaseInsensitive) == 0 && r.m_sName.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

SCompare Compare(CDbStructure& ref, CDbStructure& actual, QStringList& differences, QStringList& messages)
{
    SCompare c;
    const QVector<CRecInfo>& rl = ref.List();
    QVector<CRecInfo>& al = actual.List();
    for (CRecInfo& a : al)
        a.m_bNotMatched = true;
    c.result.resize(rl.size());
    c.renameFrom.fill(-1, rl.size());
    QStringList diffTexts(rl.size()), msgTexts(rl.size());
    // Pass 1: by name.
    for (int i = 0; i < rl.size(); ++i) {
        QString d, m;
        c.result[i] = actual.CompareField(rl[i], d, m, true);
        diffTexts[i] = d;
        msgTexts[i] = m;
    }
    // Pass 2: renames among the actual fields no reference field claims by name.
    for (int i = 0; i < rl.size(); ++i) {
        if (c.result[i] != -1)
            continue;
        const QString label = rl[i].m_sTable + QLatin1Char('.') + rl[i].m_sName;
        for (int j = 0; j < al.size(); ++j) {
            CRecInfo& a = al[j];
            if (a.m_bNotMatched && a.m_sTable.compare(rl[i].m_sTable, Qt::CaseInsensitive) == 0
                && a.m_nOrdinalPosition == rl[i].m_nOrdinalPosition && a.m_nType == rl[i].m_nType) {
                a.m_bNotMatched = false;
                c.result[i] = -2;
                c.renameFrom[i] = j;
                msgTexts[i] = QStringLiteral("%1: record was renamed").arg(label);
                break;
            }
        }
        if (c.result[i] == -1 && IsOtherLanguage(rl, rl[i])) {
            c.result[i] = 1;
            msgTexts[i].clear();
        }
    }
    for (int i = 0; i < rl.size(); ++i) {
        if (!diffTexts[i].isEmpty())
            differences << diffTexts[i];
        if (!msgTexts[i].isEmpty())
            messages << msgTexts[i];
    }
    for (const CRecInfo& a : al)
        if (a.m_bNotMatched && a.m_bMayDelete)
            differences << QStringLiteral("Record not used: %1.%2").arg(a.m_sTable, a.m_sName);
    return c;
}

} // namespace

bool CDbStructure::Verify(CDbStructure& actual, QStringList& differences, QStringList& messages, bool fix)
{
    if (fix)
        return Upgrade(actual, messages);
    Compare(*this, actual, differences, messages);
    PartsToMake(actual, differences, messages);
    return true;
}

namespace {

// A table as the reference makes it: its column definitions and key, and which column of the
// actual table fills each column of the new one (reference columns first, a renamed one from its
// old name, then the actual columns the reference does not know).
CDbRebuildPlan PlanTable(const QVector<CRecInfo>& rl, const SCompare& c, const QVector<CRecInfo>& al, const QString& table,
                       bool exists)
{
    CDbRebuildPlan plan;
    QVector<int> refIdx;
    for (int i = 0; i < rl.size(); ++i)
        if (rl[i].m_sTable.compare(table, Qt::CaseInsensitive) == 0 && c.result[i] != 1)
            refIdx << i;   // another language's column is not created
    QStringList pk;
    QSet<int> used;
    int keys = 0;
    for (int i : refIdx)
        keys += rl[i].m_lAttributes & CRecInfo::AttrPrimaryKey ? 1 : 0;
    for (int i : refIdx) {
        const CRecInfo& r = rl[i];
        plan.definitions << r.ColumnDefinition();
        if ((r.m_lAttributes & CRecInfo::AttrPrimaryKey) && keys == 1 && r.m_nType == 4)
            plan.rowKey = r.m_sName;
        if ((r.m_lAttributes & CRecInfo::AttrPrimaryKey) && !(r.m_lAttributes & CRecInfo::AttrAutoIncrement))
            pk << QuoteIdentifier(r.m_sName);
        int from = c.renameFrom[i];
        for (int j = 0; from < 0 && j < al.size(); ++j)
            if (al[j].m_sTable.compare(table, Qt::CaseInsensitive) == 0 && al[j].m_sName.compare(r.m_sName, Qt::CaseInsensitive) == 0)
                from = j;
        if (from >= 0) {
            used.insert(from);
            plan.targetColumns << r.m_sName;
            plan.sourceColumns << al[from].m_sName;
        }
    }
    for (int j = 0; exists && j < al.size(); ++j) {
        if (al[j].m_sTable.compare(table, Qt::CaseInsensitive) != 0 || used.contains(j))
            continue;
        bool claimed = false;
        for (int i = 0; i < rl.size(); ++i)
            claimed = claimed || (rl[i].m_sTable.compare(table, Qt::CaseInsensitive) == 0
                                  && rl[i].m_sName.compare(al[j].m_sName, Qt::CaseInsensitive) == 0);
        if (claimed)
            continue;
        CRecInfo keep = al[j];
        keep.m_lAttributes &= ~(CRecInfo::AttrPrimaryKey | CRecInfo::AttrAutoIncrement);
        plan.definitions << keep.ColumnDefinition();
        plan.targetColumns << al[j].m_sName;
        plan.sourceColumns << al[j].m_sName;
    }
    if (!pk.isEmpty())
        plan.definitions << QStringLiteral("PRIMARY KEY (%1)").arg(pk.join(QStringLiteral(", ")));
    return plan;
}

// The tables of the reference in its order, with whether each exists and needs a change.
struct STableState {
    QString table;
    bool exists = false, change = false;
};

QVector<STableState> TablesToChange(const QVector<CRecInfo>& rl, const SCompare& c, const QVector<CRecInfo>& al)
{
    QVector<STableState> list;
    for (int i = 0; i < rl.size(); ++i) {
        auto it = std::find_if(list.begin(), list.end(), [&](const STableState& t) {
            return t.table.compare(rl[i].m_sTable, Qt::CaseInsensitive) == 0;
        });
        if (it == list.end()) {
            STableState t;
            t.table = rl[i].m_sTable;
            for (const CRecInfo& a : al)
                t.exists = t.exists || a.m_sTable.compare(t.table, Qt::CaseInsensitive) == 0;
            list.append(t);
            it = list.end() - 1;
        }
        it->change = it->change || c.result[i] < 0;
    }
    list.erase(std::remove_if(list.begin(), list.end(), [](const STableState& t) { return !t.change; }), list.end());
    return list;
}

// Draws one RowID from the jobs counter (UniqueIDs, composed with the company id as every RowID
// is) for each row of an old sheet table; `first` is the first of them.
bool DrawRowIDs(CDbConnection& db, const QString& table, qint64& first, QString& error)
{
    const qint64 n = db.SelectValue(QStringLiteral("SELECT count(*) FROM %1").arg(QuoteIdentifier(table))).toLongLong();
    const CDbRows counter = db.Select(QStringLiteral("SELECT COALESCE(CompanyID, 0) * 1000000 + COALESCE(RowID, 1) FROM UniqueIDs"));
    if (counter.Count() != 1) {
        error = QStringLiteral("The table UniqueIDs must hold one row.");
        return false;
    }
    first = counter.Value(0, 0).toLongLong();
    if (first <= 0 || first + n - 1 > std::numeric_limits<qint32>::max()) {
        error = QStringLiteral("The counter RowID gives no valid id (%1).").arg(first);
        return false;
    }
    db.Execute(QStringLiteral("UPDATE UniqueIDs SET RowID = COALESCE(RowID, 1) + ?"), {n});
    return true;
}

const CDbTableStructure* FindTable(const QVector<CDbTableStructure>& tables, const QString& name)
{
    for (const CDbTableStructure& t : tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Old per-sheet tables "Sheet_<id>" go into Sheet_Data by their common columns, each in a
// savepoint of its own: one that fails stays as it is and is named in `messages`.
void MergeSheetTables(CDbConnection& db, QStringList& messages)
{
    const QVector<CDbTableStructure> tables = DbReadStructure(db);
    const CDbTableStructure* data = FindTable(tables, QStringLiteral("Sheet_Data"));
    if (!data || data->columns.isEmpty())
        return;
    auto isNamed = [](const CDbColumnStructure& c, const char* name) { return c.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    bool dataHasRowID = false;
    for (const CDbColumnStructure& dc : data->columns)
        dataHasRowID = dataHasRowID || isNamed(dc, "RowID");
    static const QRegularExpression re(QStringLiteral("^Sheet_([0-9]+)$"));
    QStringList names;
    for (const CDbTableStructure& t : tables)
        if (re.match(t.name).hasMatch())
            names << t.name;
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const QRegularExpressionMatch m = re.match(name);
        QStringList common;
        bool hasRowID = false;
        for (const CDbColumnStructure& col : FindTable(tables, name)->columns) {
            if (isNamed(col, "SheetID"))
                continue;
            for (const CDbColumnStructure& dc : data->columns)
                if (dc.name.compare(col.name, Qt::CaseInsensitive) == 0) {
                    common << QuoteIdentifier(dc.name);
                    hasRowID = hasRowID || isNamed(col, "RowID");
                }
        }
        QString cl = common.join(QStringLiteral(", "));
        QString selected = cl;
        QVariantList values{m.captured(1).toLongLong()};
        QString error;
        try {
            CDbTransaction merge(db);
            bool ok = true;
            if (dataHasRowID && !hasRowID) {
                // Rows of a table that had no RowID get theirs from the file's counter, in the
                // table's order, as new rows would.
                qint64 first = 0;
                ok = DrawRowIDs(db, name, first, error);
                values.prepend(first);
                cl += QStringLiteral("%1\"RowID\"").arg(cl.isEmpty() ? QString() : QStringLiteral(", "));
                selected += QStringLiteral("%1? + ROW_NUMBER() OVER (ORDER BY rowid) - 1")
                                .arg(selected.isEmpty() ? QString() : QStringLiteral(", "));
            }
            if (ok) {
                db.Execute(QStringLiteral("INSERT INTO \"Sheet_Data\" (%1%2\"SheetID\") SELECT %3%2? FROM %4")
                               .arg(cl, cl.isEmpty() ? QString() : QStringLiteral(", "), selected, QuoteIdentifier(name)),
                           values);
                db.Execute(QStringLiteral("DROP TABLE %1").arg(QuoteIdentifier(name)));
                merge.Commit();
                continue;
            }
        } catch (const CDbException&) {
            // Reported in the structure check's messages just below ("not successfully copied").
        }
        messages << QStringLiteral("Table %1 not successfully copied!").arg(name);
    }
}

bool SameTable(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool SameColumns(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (!SameTable(a[i], b[i]))
            return false;
    return true;
}

// A part told apart from the others of its script.
QString PartKey(const CDbSchemaPart& p)
{
    return QString::number(int(p.kind)) + QLatin1Char('\n') + p.table.toLower() + QLatin1Char('\n') + p.name.toLower()
           + QLatin1Char('\n') + p.statement;
}

// A table the reference lacks in its structure description (one described by fields alone, or a
// description without its text) is made from its fields, by the same road as the others.
void MakeTable(CDbConnection& db, const QString& schemaText, const QString& table, const CDbRebuildPlan& plan)
{
    bool described = false;
    for (const CDbSchemaPart& p : DbSchemaParts(schemaText, IsServerDatabaseName(db.GetName()) ? EDbEngine::Server : EDbEngine::File))
        described = described || (p.kind == CDbSchemaPart::Table && SameTable(p.table, table));
    if (described) {
        DbMakeSchemaParts(db, schemaText, [&](const CDbSchemaPart& p) {
            return p.kind != CDbSchemaPart::Other && SameTable(p.table, table);
        });
        return;
    }
    DbMakeSchemaParts(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(QuoteIdentifier(table), plan.definitions.join(QStringLiteral(", "))),
                      [](const CDbSchemaPart&) { return true; });
}

} // namespace

QVector<CDbSchemaPart> CDbStructure::PartsToMake(const CDbStructure& actual, QStringList& differences, QStringList& missing,
                                                 QStringList* changed) const
{
    QVector<CDbSchemaPart> make;
    if (m_schemaText.isEmpty())
        return make;
    const EDbEngine engine = IsServerDatabaseName(actual.m_path) ? EDbEngine::Server : EDbEngine::File;
    QStringList seeded;
    for (const CDbSchemaPart& p : DbSchemaParts(m_schemaText, engine)) {
        const CDbTableStructure* t = FindTable(actual.m_tables, p.table);
        if (!t)
            continue;   // a missing table is made with all of its parts
        if (p.kind == CDbSchemaPart::Index) {
            const auto ix = std::find_if(t->indexes.begin(), t->indexes.end(),
                                         [&](const CDbIndexStructure& i) { return SameTable(i.name, p.name); });
            if (ix == t->indexes.end()) {
                missing << FormatStr(61440, t->name, p.name);
                make << p;
            } else if (ix->unique != p.unique || !SameColumns(ix->columns, p.columns)) {
                differences << FormatStr(61441, t->name, p.name);
                make << p;
                if (changed)
                    *changed << ix->name;
            }
        } else if (p.kind == CDbSchemaPart::Trigger) {
            if (!t->triggers.contains(p.name, Qt::CaseInsensitive)) {
                missing << FormatStr(61442, t->name, p.name);
                make << p;
            }
        } else if (p.kind == CDbSchemaPart::Rows && actual.m_emptyTables.contains(t->name)) {
            if (!seeded.contains(t->name))
                missing << FormatStr(61443, t->name);
            seeded << t->name;
            make << p;
        }
    }
    return make;
}

bool CDbStructure::Upgrade(CDbStructure& actual, QStringList& messages)
{
    QStringList diffs, msgs;
    const SCompare c = Compare(*this, actual, diffs, msgs);
    try {
        CDbConnection db;
        db.Open(actual.Path(), false, actual.m_connect);
        CDbTransaction tx(db);
        for (const STableState& t : TablesToChange(m_list, c, actual.List())) {
            const CDbRebuildPlan plan = PlanTable(m_list, c, actual.List(), t.table, t.exists);
            try {
                if (!t.exists)
                    MakeTable(db, m_schemaText, t.table, plan);
                else
                    DbRebuildTable(db, t.table, plan);
            } catch (const CDbException& e) {
                messages << QStringLiteral("%1: %2").arg(t.table, e.Text());
                return false;
            }
        }
        // What the tables as they are now lack of their description: indexes (a rebuilt table
        // keeps only its own), triggers (a rebuilt file's table loses them) and first rows.
        CDbStructure now;
        if (!m_schemaText.isEmpty() && now.ReadDatabase(actual.Path(), actual.m_connect)) {
            QStringList changed, ignored;
            QSet<QString> wanted;
            for (const CDbSchemaPart& p : PartsToMake(now, ignored, ignored, &changed))
                wanted.insert(PartKey(p));
            try {
                for (const QString& index : changed)
                    db.Execute(QStringLiteral("DROP INDEX %1").arg(QuoteIdentifier(index)));
                DbMakeSchemaParts(db, m_schemaText, [&](const CDbSchemaPart& p) { return wanted.contains(PartKey(p)); });
            } catch (const CDbException& e) {
                messages << e.Text();
                return false;
            }
        }
        // A server role never held per-sheet tables.
        if (!IsServerDatabaseName(actual.Path()))
            MergeSheetTables(db, messages);
        tx.Commit();
        return true;
    } catch (const CDbException& e) {
        messages << e.Text();
        return false;
    }
}

bool CDbStructure::Backup(const QString& backupPath, QString* why)
{
    // Made beside the previous backup and renamed over it once whole: a kill leaves the previous
    // backup or the new one, never none or a cut one.
    CSafeFile staged(backupPath);
    QString error;
    if (!staged.Open(error)) {
        if (why)
            *why = error;
        return false;
    }
    const QString made = staged.NewFilePath();
    try {
        if (IsServerDatabaseName(m_path)) {
            // A server role's backup is a database file proved by the checksums of every table.
            CDbConnection source;
            source.Open(m_path, true);
            DbExportToFile(source, made, QString());
        } else {
            CDbConnection db;
            db.Open(m_path);
            DbWriteFileCopy(db, made);
        }
    } catch (const CDbException& e) {
        if (why)
            *why = e.Text();
        return false;   // the caller asks whether to go on without a backup
    }
    if (staged.Commit(error))
        return true;
    if (why)
        *why = error;
    return false;
}

void SetUpdatePrompt(UpdatePromptFn prompt)
{
    Prompt() = std::move(prompt);
}

// A file of the structure check that stands there but cannot be read or written is named once
// in the program's run (every database opened would name it again); one that cannot be read is
// then passed over.
static void NameUnreadOnce(const QString& text)
{
    static QSet<QString> named;
    static QMutex mutex;
    {
        QMutexLocker lock(&mutex);
        if (named.contains(text))
            return;
        named.insert(text);
    }
    Ask(text, 1022, MB_OK | MB_ICONWARNING);
}

// The reference description of a database: "<base>.img" in the working folder, else the role's.
static bool LoadReference(CDbStructure& ref, const QString& base, const QString& role)
{
    QStringList names{base};
    if (!role.isEmpty() && role != base)
        names << role;
    for (const QString& name : names) {
        QString why;
        if (ref.LoadImage(QDir(g_sWorkingDir).filePath(name + QStringLiteral(".img")), &why))
            return true;
        if (!why.isEmpty())
            NameUnreadOnce(FormatStr(61162, why));
    }
    return false;
}

static int AskUpdate(SUpdatePrompt& p)
{
    if (Prompt())
        return Prompt()(p);
    QString text = FormatStr(1363, p.path);
    if (!p.missing.isEmpty())
        text += QStringLiteral("\n\n") + _str(1361) + QLatin1Char('\n') + p.missing.join(QLatin1Char('\n'));
    if (!p.differences.isEmpty())
        text += QStringLiteral("\n\n") + _str(1362) + QLatin1Char('\n') + p.differences.join(QLatin1Char('\n'));
    return Ask(text, 1022, MB_OKCANCEL | MB_ICONQUESTION);
}

// SQLite's quick check of a file: false with the engine's text when the file is damaged.
static bool PassesQuickCheck(const QString& path, QString& problem)
{
    try {
        CDbConnection db;
        db.Open(path);
        const QStringList findings = DbQuickCheck(db);
        problem = DbFindingsText(findings);
        return findings.isEmpty();
    } catch (const CDbException& e) {
        problem = e.Text();
        return false;
    }
}

// A file whose structure differs may be damaged rather than old: it is used, or upgraded, only
// when the engine finds it sound. A damaged file is refused with the engine's text.
static bool RefusedAsDamaged(const QString& path)
{
    QString problem;
    if (PassesQuickCheck(path, problem))
        return false;
    ClearStatus();
    Ask(FormatStr(60150, QDir::toNativeSeparators(path), problem), 1371, MB_ICONERROR | MB_OK);
    return true;
}

bool VerifyDatabase(const QString& path, const QString& connect, const QString& role)
{
    if (path.isEmpty())
        return true;
    // A role on the database server keeps its version in the server's own schema and its backup
    // in the catalogue folder.
    const bool server = IsServerDatabaseName(path);
    const bool force = IsCtrlDown();
    const QFileInfo fi(path);
    const QString folder = server ? GetMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path"))
                                  : fi.absolutePath();
    const QString fileName = server ? DatabaseFileTitle(path) : fi.fileName();
    const QString inf = QDir(folder).filePath(QStringLiteral("update.inf"));
    const QString key = CDbStructure::GetVersionKey(path);
    CIniSections ini;
    QString stored;
    bool infUnread = false;   // stands there, but is no file the versions can be read from
    if (server) {
        try {
            stored = DbServerStructureVersion(path);
        } catch (const CDbException&) {
            return true;   // nothing could be checked
        }
    } else {
        QString why;
        if (!ini.ReadFile(inf, false, &why) && NamePresent(inf)) {
            infUnread = true;
            NameUnreadOnce(FormatStr(61163, why));
        }
        stored = ini.GetValue(QStringLiteral("Database Version"), key);
    }
    if (stored == QLatin1String("1.109") && !force)
        return true;

    CDbStructure ref;
    if (!LoadReference(ref, CDbStructure::GetBaseName(fileName), role))
        return true;

    ShowStatus(_str(1398) + QStringLiteral("..."));
    CDbStructure actual;
    if (!actual.ReadDatabase(path, connect)) {
        ClearStatus();
        return true;
    }
    QStringList differences, missing;
    ref.Verify(actual, differences, missing, false);

    bool clean = differences.isEmpty() && missing.isEmpty();
    if (!clean) {
        if (!server && RefusedAsDamaged(path))
            return false;
        SUpdatePrompt p;
        p.path = path;
        p.missing = missing;
        p.differences = differences;
        p.backup = true;
        const bool quiet = stored.compare(QLatin1String("quiet"), Qt::CaseInsensitive) == 0;
        const int answer = quiet ? IDOK : AskUpdate(p);
        if (answer == IDOK) {
            if (quiet || p.backup) {
                // A failed backup names the database, the backup and the reason; No, the
                // default, leaves the database as it is.
                const QString backup = QDir(folder).filePath(QStringLiteral("Backup_") + fileName);
                QString why;
                if (!actual.Backup(backup, &why)
                    && Ask(FormatStr(61444, server ? path : QDir::toNativeSeparators(fi.absoluteFilePath()),
                                     QDir::toNativeSeparators(QFileInfo(backup).absoluteFilePath()), why),
                           10264, MB_ICONERROR | MB_YESNO | MB_DEFBUTTON2 | MB_ESCAPENO)
                           != IDYES) {
                    ClearStatus();
                    return false;
                }
            }
            ShowStatus(_str(1399) + QStringLiteral("..."));
            QStringList upgradeMessages;
            ref.Upgrade(actual, upgradeMessages);
            if (!server && RefusedAsDamaged(path))
                return false;
            CDbStructure after;
            differences.clear();
            missing.clear();
            if (after.ReadDatabase(path, connect))
                ref.Verify(after, differences, missing, false);
            else
                missing << upgradeMessages;
            // The upgrade's own errors are shown with what still differs.
            if (!missing.isEmpty())
                missing << upgradeMessages;
            else
                differences << upgradeMessages;
        }
        ClearStatus();
        if (!missing.isEmpty()) {
            if (Ask(FormatStr(1369, path), 1371, MB_ICONERROR | MB_OKCANCEL | MB_DEFBUTTON2) != IDOK)
                return false;
        } else if (!differences.isEmpty())
            Ask(FormatStr(1370, path), 1372, MB_ICONEXCLAMATION | MB_OK);
        else
            Ask(FormatStr(10261, path), 10262, MB_ICONINFORMATION | MB_OK);
        // Recorded only when nothing but unused fields remains.
        clean = missing.isEmpty();
        for (const QString& d : differences)
            if (!d.startsWith(QLatin1String("Record not used: ")) && !d.startsWith(QLatin1String("Table ")))
                clean = false;
    }
    if (!force && clean && server) {
        try {
            DbSetServerStructureVersion(path, QStringLiteral("1.109"));
        } catch (const CDbException&) {
            // checked again at the next start
        }
    } else if (!force && clean && !infUnread) {
        ini.SetString(QStringLiteral("Database Version"), key, QStringLiteral("1.109"));
        QString why;
        if (!ini.WriteFile(inf, &why))
            NameUnreadOnce(FormatStr(61148, QDir::toNativeSeparators(inf), why));
    }
    ClearStatus();
    return true;
}
