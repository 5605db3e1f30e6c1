// Structure check and upgrade. The structure is read and changed over a connection of its own
// to the file (the catalogue is not open yet when the check runs); the upgrade of one database
// is one transaction that rebuilds each changed table.
#include "catalog/DbStructure.h"
#include "app/DatabaseNames.h"
#include "catalog/Catalog.h"
#include "catalog/DbCopy.h"
#include "app/Globals.h"
#include "app/HostHelpers.h"
#include "jobs/RemoteData.h"
#include "platform/BinaryIO.h"
#include "platform/Codec1252.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include "platform/Settings.h"
#include "platform/db/DbServer.h"
#include "script/IniSections.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <limits>
#include <sqlite3.h>

// ---- a plain connection for the structure work ------------------------------------------------

namespace {

class CRawDb {
public:
    ~CRawDb() { Close(); }
    bool Open(const QString& path, QString* error = nullptr)
    {
        Close();
        if (!QFileInfo(path).isFile()) {
            if (error) *error = QStringLiteral("File not found.");
            return false;
        }
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) {
            if (error) *error = QString::fromUtf8(sqlite3_errstr(rc));
            Close();
            return false;
        }
        sqlite3_busy_timeout(m_db, 5000);
        // A file that is not a database fails here.
        QString e;
        if (!Query(QStringLiteral("SELECT count(*) FROM sqlite_master"), {}, nullptr, &e)) {
            if (error) *error = e;
            Close();
            return false;
        }
        return true;
    }
    void Close()
    {
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    bool IsOpen() const { return m_db != nullptr; }
    sqlite3* Handle() const { return m_db; }

    // One statement with bound values; rows as variants.
    bool Query(const QString& sql, const QVariantList& values, QVector<QVariantList>* rows, QString* error = nullptr)
    {
        sqlite3_stmt* st = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) {
            if (error) *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return false;
        }
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            if (v.isNull())
                sqlite3_bind_null(st, i + 1);
            else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                sqlite3_bind_int64(st, i + 1, v.toLongLong());
            else if (v.typeId() == QMetaType::Double)
                sqlite3_bind_double(st, i + 1, v.toDouble());
            else {
                const QByteArray s = v.toString().toUtf8();
                sqlite3_bind_text(st, i + 1, s.constData(), int(s.size()), SQLITE_TRANSIENT);
            }
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (!rows)
                continue;
            QVariantList row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: row << QVariant(qlonglong(sqlite3_column_int64(st, c))); break;
                case SQLITE_FLOAT: row << QVariant(sqlite3_column_double(st, c)); break;
                case SQLITE_NULL: row << QVariant(); break;
                default:
                    row << QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                                      sqlite3_column_bytes(st, c)));
                }
            }
            rows->append(row);
        }
        if (rc != SQLITE_DONE) {
            if (error) *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_finalize(st);
            return false;
        }
        sqlite3_finalize(st);
        return true;
    }
    bool Exec(const QString& sql, QString* error = nullptr, const QVariantList& values = {})
    {
        return Query(sql, values, nullptr, error);
    }

private:
    sqlite3* m_db = nullptr;
};

QString Quote(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

struct STypeInfo { const char* name; qint16 code; qint32 size; bool variable; };
const STypeInfo kTypes[] = {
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
    for (const STypeInfo& ti : kTypes) {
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
    for (const STypeInfo& ti : kTypes)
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

// A server default as the file engine writes it: 'x'::citext gives 'x', '-1'::integer gives -1.
QString ServerDefault(const QVariant& value)
{
    if (value.isNull())
        return QString();
    QString d = value.toString().trimmed();
    static const QRegularExpression cast(QStringLiteral("::[a-z_ ]+(\\(\\d+\\))?$"));
    for (QRegularExpressionMatch m = cast.match(d); m.hasMatch(); m = cast.match(d))
        d = d.left(m.capturedStart()).trimmed();
    static const QRegularExpression quotedNumber(QStringLiteral("^'(-?[0-9.]+)'$"));
    const QRegularExpressionMatch n = quotedNumber.match(d);
    return n.hasMatch() ? n.captured(1) : d;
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
    QString d = Quote(m_sName) + QLatin1Char(' ');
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

// A role on the database server, read through the layer: the declared types come from the
// column comments, defaults and case-blind text from the server's catalogue.
static bool ReadServerStructure(const QString& name, QVector<CRecInfo>& list)
{
    try {
        CDbConnection db;
        db.Open(name, true);
        const QString role = DbServerRole(name);
        for (const QString& table : db.GetTableNames()) {
            const QVector<CDbFieldInfo> cols = db.GetColumns(table);
            const CDbRows extra = db.Select(QStringLiteral("SELECT column_name, column_default, udt_name FROM "
                                                           "information_schema.columns WHERE table_schema = ? "
                                                           "AND table_name = ?"),
                                            {role, table});
            int keys = 0;
            for (const CDbFieldInfo& c : cols)
                keys += c.primaryKey ? 1 : 0;
            for (int i = 0; i < cols.size(); ++i) {
                const CDbFieldInfo& c = cols[i];
                CRecInfo r;
                r.m_sTable = table;
                r.m_sName = c.name;
                FillType(r, c.declaredType);
                r.m_bRequired = c.required;
                r.m_nOrdinalPosition = qint16(i);
                for (const QVariantList& e : extra.rows) {
                    if (e.value(0).toString() != c.name)
                        continue;
                    r.m_lCollatingOrder = e.value(2).toString() == QLatin1String("citext") ? 1 : 0;
                    r.m_sDefaultValue = ServerDefault(e.value(1));
                }
                const bool rowKey = keys == 1 && c.primaryKey
                                    && c.declaredType.trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
                if (c.primaryKey)
                    r.m_lAttributes |= CRecInfo::AttrPrimaryKey;
                if (rowKey)
                    r.m_bRequired = false;   // the row id column, which a file leaves nullable
                if (c.autoIncrement) {
                    r.m_lAttributes |= CRecInfo::AttrAutoIncrement;
                    r.m_bRequired = false;
                    r.m_bAllowZeroLength = false;
                }
                list.append(r);
            }
        }
        return true;
    } catch (const CDbException&) {
        list.clear();
        return false;
    }
}

bool CDbStructure::ReadDatabase(const QString& path, const QString& connect)
{
    m_list.clear();
    m_path = path;
    m_connect = connect;
    if (IsServerDatabaseName(path))
        return ReadServerStructure(path, m_list);
    CRawDb db;
    if (!db.Open(path))
        return false;
    QVector<QVariantList> tables;
    if (!db.Query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                                 "ORDER BY rowid"), {}, &tables))
        return false;
    for (const QVariantList& t : tables) {
        const QString table = t.value(0).toString();
        QVector<QVariantList> cols;
        if (!db.Query(QStringLiteral("PRAGMA table_info(%1)").arg(Quote(table)), {}, &cols))
            return false;
        for (const QVariantList& c : cols) {
            CRecInfo r;
            r.m_sTable = table;
            r.m_sName = c.value(1).toString();
            FillType(r, c.value(2).toString());
            r.m_bRequired = c.value(3).toLongLong() != 0;
            r.m_sDefaultValue = c.value(4).isNull() ? QString() : c.value(4).toString();
            r.m_nOrdinalPosition = qint16(c.value(0).toLongLong());
            const QByteArray tn = table.toUtf8(), cn = r.m_sName.toUtf8();
            const char* dataType = nullptr;
            const char* collation = nullptr;
            int notNull = 0, pk = 0, autoinc = 0;
            if (sqlite3_table_column_metadata(db.Handle(), "main", tn.constData(), cn.constData(), &dataType, &collation,
                                              &notNull, &pk, &autoinc) == SQLITE_OK) {
                r.m_lCollatingOrder = collation && qstricmp(collation, "NOCASE") == 0 ? 1 : 0;
                if (pk)
                    r.m_lAttributes |= CRecInfo::AttrPrimaryKey;
                if (autoinc) {
                    r.m_lAttributes |= CRecInfo::AttrAutoIncrement;
                    r.m_bRequired = false;
                    r.m_bAllowZeroLength = false;
                }
            }
            m_list.append(r);
        }
    }
    return true;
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

bool CDbStructure::LoadImage(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return ReadList(f, m_list);
}

bool CDbStructure::SaveImage(const QString& path) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    try {
        WriteList(f, m_list);
    } catch (const CBinaryError&) {
        return false;
    }
    return f.flush();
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
    return true;
}

// Draws one RowID from the jobs counter (UniqueIDs, composed with the company id as every RowID
// is) for each row of an old sheet table; `first` is the first of them.
static bool DrawRowIDs(CRawDb& db, const QString& table, qint64& first, QString& error)
{
    QVector<QVariantList> count, counter;
    if (!db.Query(QStringLiteral("SELECT count(*) FROM %1").arg(Quote(table)), {}, &count, &error)
        || !db.Query(QStringLiteral("SELECT COALESCE(CompanyID, 0) * 1000000 + COALESCE(RowID, 1) FROM UniqueIDs"), {},
                     &counter, &error))
        return false;
    if (counter.size() != 1) {
        error = QStringLiteral("The table UniqueIDs must hold one row.");
        return false;
    }
    const qint64 n = count.value(0).value(0).toLongLong();
    first = counter[0].value(0).toLongLong();
    if (first <= 0 || first + n - 1 > std::numeric_limits<qint32>::max()) {
        error = QStringLiteral("The counter RowID gives no valid id (%1).").arg(first);
        return false;
    }
    return db.Exec(QStringLiteral("UPDATE UniqueIDs SET RowID = COALESCE(RowID, 1) + ?"), &error, {n});
}

namespace {

// A table as the reference makes it: its column definitions and key, and which column of the
// actual table fills each column of the new one (reference columns first, a renamed one from its
// old name, then the actual columns the reference does not know).
struct SRebuildPlan {
    QStringList defs, target, source;   // target and source: column names, unquoted
    QString rowKey;                     // a sole INTEGER key column, else empty
};

SRebuildPlan PlanTable(const QVector<CRecInfo>& rl, const SCompare& c, const QVector<CRecInfo>& al, const QString& table,
                       bool exists)
{
    SRebuildPlan plan;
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
        plan.defs << r.ColumnDefinition();
        if ((r.m_lAttributes & CRecInfo::AttrPrimaryKey) && keys == 1 && r.m_nType == 4)
            plan.rowKey = r.m_sName;
        if ((r.m_lAttributes & CRecInfo::AttrPrimaryKey) && !(r.m_lAttributes & CRecInfo::AttrAutoIncrement))
            pk << Quote(r.m_sName);
        int from = c.renameFrom[i];
        for (int j = 0; from < 0 && j < al.size(); ++j)
            if (al[j].m_sTable.compare(table, Qt::CaseInsensitive) == 0 && al[j].m_sName.compare(r.m_sName, Qt::CaseInsensitive) == 0)
                from = j;
        if (from >= 0) {
            used.insert(from);
            plan.target << r.m_sName;
            plan.source << al[from].m_sName;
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
        plan.defs << keep.ColumnDefinition();
        plan.target << al[j].m_sName;
        plan.source << al[j].m_sName;
    }
    if (!pk.isEmpty())
        plan.defs << QStringLiteral("PRIMARY KEY (%1)").arg(pk.join(QStringLiteral(", ")));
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

QStringList Quoted(const QStringList& names)
{
    QStringList q;
    for (const QString& n : names)
        q << Quote(n);
    return q;
}

} // namespace

// The upgrade of a role on the database server, through the layer in one transaction: a table
// the role lacks is made; a changed one is rebuilt with every row and row key.
static bool UpgradeOnServer(const QVector<CRecInfo>& rl, CDbStructure& actual, const SCompare& c, QStringList& messages)
{
    try {
        CDbConnection db;
        db.Open(actual.Path());
        CDbTransaction tx(db);
        for (const STableState& t : TablesToChange(rl, c, actual.List())) {
            const SRebuildPlan plan = PlanTable(rl, c, actual.List(), t.table, t.exists);
            if (!t.exists)
                db.Execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(Quote(t.table), plan.defs.join(QStringLiteral(", "))));
            else
                DbServerRebuildTable(actual.Path(), t.table,
                                     QStringLiteral("CREATE TABLE %1 (%2)")
                                         .arg(Quote(t.table + QStringLiteral("__rebuild")), plan.defs.join(QStringLiteral(", "))),
                                     plan.rowKey, plan.target, plan.source);
        }
        tx.Commit();
        return true;
    } catch (const CDbException& e) {
        messages << e.Text();
        return false;
    }
}

bool CDbStructure::Upgrade(CDbStructure& actual, QStringList& messages)
{
    QStringList diffs, msgs;
    const SCompare c = Compare(*this, actual, diffs, msgs);
    if (IsServerDatabaseName(actual.Path()))
        return UpgradeOnServer(m_list, actual, c, messages);
    CRawDb db;
    QString error;
    if (!db.Open(actual.Path(), &error)) {
        messages << error;
        return false;
    }
    db.Exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    if (!db.Exec(QStringLiteral("BEGIN IMMEDIATE"), &error)) {
        messages << error;
        return false;
    }
    auto fail = [&](const QString& text) {
        db.Exec(QStringLiteral("ROLLBACK"));
        messages << text;
        return false;
    };

    for (const STableState& t : TablesToChange(m_list, c, actual.List())) {
        const QString& table = t.table;
        const SRebuildPlan plan = PlanTable(m_list, c, actual.List(), table, t.exists);
        const QStringList defs = plan.defs, target = Quoted(plan.target), source = Quoted(plan.source);
        if (!t.exists) {
            if (!db.Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(Quote(table), defs.join(QStringLiteral(", "))), &error))
                return fail(QStringLiteral("%1: %2").arg(table, error));
            continue;
        }

        // The old indexes whose columns remain come back.
        QVector<QVariantList> indexes;
        db.Query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL"),
                 {table}, &indexes);
        QStringList keepIndexes;
        for (const QVariantList& ix : indexes) {
            QVector<QVariantList> cols;
            db.Query(QStringLiteral("PRAGMA index_info(%1)").arg(Quote(ix.value(0).toString())), {}, &cols);
            bool all = true;
            for (const QVariantList& col : cols) {
                const QString name = col.value(2).toString();
                if (!target.contains(Quote(name), Qt::CaseInsensitive))
                    all = false;
            }
            if (all)
                keepIndexes << ix.value(1).toString();
        }

        const QString tmp = table + QStringLiteral("__rebuild");
        if (!db.Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(Quote(tmp), defs.join(QStringLiteral(", "))), &error))
            return fail(QStringLiteral("%1: %2").arg(table, error));
        if (!target.isEmpty()
            && !db.Exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4")
                            .arg(Quote(tmp), target.join(QStringLiteral(", ")), source.join(QStringLiteral(", ")), Quote(table)),
                        &error))
            return fail(QStringLiteral("%1: %2").arg(table, error));
        if (!db.Exec(QStringLiteral("DROP TABLE %1").arg(Quote(table)), &error)
            || !db.Exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(Quote(tmp), Quote(table)), &error))
            return fail(QStringLiteral("%1: %2").arg(table, error));
        for (const QString& sql : keepIndexes)
            if (!db.Exec(sql, &error))
                return fail(QStringLiteral("%1: %2").arg(table, error));
    }

    // Old per-sheet tables.
    {
        QVector<QVariantList> sheetTables;
        db.Query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), {}, &sheetTables);
        static const QRegularExpression re(QStringLiteral("^Sheet_([0-9]+)$"));
        QVector<QVariantList> dataCols;
        db.Query(QStringLiteral("PRAGMA table_info(\"Sheet_Data\")"), {}, &dataCols);
        if (!dataCols.isEmpty()) {
            for (const QVariantList& t : sheetTables) {
                const QString name = t.value(0).toString();
                const QRegularExpressionMatch m = re.match(name);
                if (!m.hasMatch())
                    continue;
                QVector<QVariantList> cols;
                db.Query(QStringLiteral("PRAGMA table_info(%1)").arg(Quote(name)), {}, &cols);
                QStringList common;
                bool hasRowID = false;
                for (const QVariantList& col : cols) {
                    const QString cn = col.value(1).toString();
                    if (cn.compare(QLatin1String("SheetID"), Qt::CaseInsensitive) == 0)
                        continue;
                    for (const QVariantList& dc : dataCols)
                        if (dc.value(1).toString().compare(cn, Qt::CaseInsensitive) == 0) {
                            common << Quote(dc.value(1).toString());
                            hasRowID = hasRowID || cn.compare(QLatin1String("RowID"), Qt::CaseInsensitive) == 0;
                        }
                }
                bool dataHasRowID = false;
                for (const QVariantList& dc : dataCols)
                    dataHasRowID = dataHasRowID || dc.value(1).toString().compare(QLatin1String("RowID"), Qt::CaseInsensitive) == 0;
                db.Exec(QStringLiteral("SAVEPOINT merge_sheet"));
                QString cl = common.join(QStringLiteral(", "));
                QString selected = cl;
                QVariantList values{m.captured(1).toLongLong()};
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
                ok = ok
                     && db.Exec(QStringLiteral("INSERT INTO \"Sheet_Data\" (%1%2\"SheetID\") SELECT %3%2? FROM %4")
                                    .arg(cl, cl.isEmpty() ? QString() : QStringLiteral(", "), selected, Quote(name)),
                                &error, values)
                     && db.Exec(QStringLiteral("DROP TABLE %1").arg(Quote(name)), &error);
                if (ok)
                    db.Exec(QStringLiteral("RELEASE merge_sheet"));
                else {
                    db.Exec(QStringLiteral("ROLLBACK TO merge_sheet"));
                    db.Exec(QStringLiteral("RELEASE merge_sheet"));
                    messages << QStringLiteral("Table %1 not successfully copied!").arg(name);
                }
            }
        }
    }

    if (!db.Exec(QStringLiteral("COMMIT"), &error))
        return fail(error);
    return true;
}

bool CDbStructure::Backup(const QString& backupPath)
{
    if (IsServerDatabaseName(m_path)) {
        // A server role's backup is a database file proved by the checksums of every table.
        QFile::remove(backupPath);
        try {
            CDbConnection source;
            source.Open(m_path, true);
            DbExportToFile(source, backupPath, QString());
            return true;
        } catch (const CDbException&) {
            return false;
        }
    }
    CRawDb db;
    if (!db.Open(m_path))
        return false;
    QFile::remove(backupPath);
    QString error;
    return db.Exec(QStringLiteral("VACUUM INTO ?"), &error, {backupPath});
}

void SetUpdatePrompt(UpdatePromptFn prompt)
{
    Prompt() = std::move(prompt);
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
    CRawDb db;
    QVector<QVariantList> rows;
    if (!db.Open(path, &problem) || !db.Query(QStringLiteral("PRAGMA quick_check"), {}, &rows, &problem))
        return false;
    if (rows.size() == 1 && rows[0].value(0).toString() == QLatin1String("ok"))
        return true;
    QStringList lines;
    for (int i = 0; i < rows.size() && i < 5; ++i)
        lines << rows[i].value(0).toString();
    problem = lines.join(QLatin1Char('\n'));
    return false;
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
    const QString key = CDbStructure::GetTitle(path);
    CIniSections ini;
    QString stored;
    if (server) {
        try {
            stored = DbServerStructureVersion(path);
        } catch (const CDbException&) {
            return true;   // nothing could be checked
        }
    } else {
        ini.ReadFile(inf);
        stored = ini.GetValue(QStringLiteral("Database Version"), key);
    }
    if (stored == QLatin1String("1.109") && !force)
        return true;

    CDbStructure ref;
    if (!ref.LoadImage(QDir(g_sWorkingDir).filePath(CDbStructure::GetBaseName(fileName) + QStringLiteral(".img")))
        && (role.isEmpty() || !ref.LoadImage(QDir(g_sWorkingDir).filePath(role + QStringLiteral(".img")))))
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
                const QString backup = QDir(folder).filePath(QStringLiteral("Backup_") + fileName);
                if (!actual.Backup(backup) && Ask(10265, 10264, MB_ICONERROR | MB_YESNO) != IDYES) {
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
    } else if (!force && clean) {
        ini.SetString(QStringLiteral("Database Version"), key, QStringLiteral("1.109"));
        ini.WriteFile(inf);
    }
    ClearStatus();
    return true;
}
