// CDbRecordset: moves, finds and edits over a table (rowid keys) or a query (rows in memory).
#include "platform/db/DbRecordset.h"
#include "platform/db/DbSession.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include <QSet>
#include <cstring>
#include <QVarLengthArray>
#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Column names compare case-blind in ASCII only: "Name" finds "NAME", but "Ä" and "ä" stay two
// names. Both characters must be below 128 before either is lowered, so a letter outside ASCII
// cannot fold onto an ASCII one.
bool SameName(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x.unicode() < 128 && y.unicode() < 128) {
            x = x.toLower();
            y = y.toLower();
        }
        if (x != y)
            return false;
    }
    return true;
}

// A value's identity for comparing rows of a query with those of a find.
QString RowKeyText(const QVector<QVariant>& row)
{
    // Each value adds its type number, a colon, its text and a 0x1F mark. A null gives "-1:" and
    // an empty string its own type number, so the two stay apart.
    QString key;
    for (const QVariant& v : row) {
        key += QString::number(v.isNull() ? -1 : v.typeId());
        key += QLatin1Char(':');
        key += v.isNull() ? QString() : v.toString();
        key += QChar(0x1F);
    }
    return key;
}

CDbException NoCurrent()
{
    return CDbException(CDbException::NoCurrentRecord, QStringLiteral("No current record."));
}

} // namespace

// The row buffer exists for the set's whole life and is only emptied or refilled, so the methods
// below use m_rows without a null test.
CDbRecordset::CDbRecordset(CDbConnection* db) : m_db(db), m_rows(std::make_unique<CDbPackedRows>())
{
}

// Close writes to no bound member, and must stay so: where the members are fields of a derived
// class, they are already destroyed when this destructor runs.
CDbRecordset::~CDbRecordset()
{
    Close();
}

// ---- binding ------------------------------------------------------------------------------

void CDbRecordset::AddBinding(const QString& column, EMember type, void* member)
{
    // The binding only points at the caller's member, which must outlive the set's use of it.
    // Binding comes before Open, because Open looks up the column and sets b.field, the index that
    // row reads rely on.
    SBinding b;
    b.column = column;
    b.type = type;
    b.member = member;
    m_bindings.append(b);
    WriteMember(m_bindings.last(), QVariant());
    // Each member also goes into one list by its width, so that ClearMembers can empty it without
    // a switch on the type. Types that need an assignment of their own are noted by index, not by
    // a pointer into m_bindings, which may move as it grows: a QDate bound fourth is noted as 3.
    switch (type) {
    case EMember::Bool: case EMember::U8: m_members8.append(member); break;
    case EMember::I16: m_members16.append(member); break;
    case EMember::I32: case EMember::U32: case EMember::F32: m_members32.append(member); break;
    case EMember::I64: case EMember::F64: m_members64.append(member); break;
    case EMember::Str: m_textMembers.append(static_cast<QString*>(member)); break;
    default: m_otherMembers.append(int(m_bindings.size()) - 1); break;
    }
}

void CDbRecordset::ClearMembers()
{
    static_assert(sizeof(bool) == 1 && sizeof(float) == 4 && sizeof(double) == 8, "members cleared by their width");
    // memset of a fixed width is one store, and it may write a float or a bool. The lists are
    // read as const: a non-const loop detaches them, and an empty one (a set without 8-bit
    // members) was given a new block at every call.
    for (void* m : std::as_const(m_members8))
        std::memset(m, 0, 1);
    for (void* m : std::as_const(m_members16))
        std::memset(m, 0, 2);
    for (void* m : std::as_const(m_members32))
        std::memset(m, 0, 4);   // a float's zero bits are 0.0f
    for (void* m : std::as_const(m_members64))
        std::memset(m, 0, 8);
    for (QString* m : std::as_const(m_textMembers))
        if (!m->isNull())
            *m = QString();
    SBinding* bindings = m_bindings.data();
    for (int bi : std::as_const(m_otherMembers))
        WriteEmpty(bindings[bi]);
    // After this a binding counts as null for as long as its member stays empty. No copy of the
    // member is kept for that test, which is what nullIsEmpty says.
    for (qsizetype bi = 0, n = m_bindings.size(); bi < n; ++bi) {
        SBinding& b = bindings[bi];
        b.isNull = true;
        b.nullIsEmpty = true;
        b.nullAtEdit = true;
        b.forced = false;
    }
}

void CDbRecordset::BindColumn(const QString& c, bool* m) { AddBinding(c, EMember::Bool, m); }
void CDbRecordset::BindColumn(const QString& c, quint8* m) { AddBinding(c, EMember::U8, m); }
void CDbRecordset::BindColumn(const QString& c, qint16* m) { AddBinding(c, EMember::I16, m); }
void CDbRecordset::BindColumn(const QString& c, qint32* m) { AddBinding(c, EMember::I32, m); }
void CDbRecordset::BindColumn(const QString& c, quint32* m) { AddBinding(c, EMember::U32, m); }
void CDbRecordset::BindColumn(const QString& c, qint64* m) { AddBinding(c, EMember::I64, m); }
void CDbRecordset::BindColumn(const QString& c, float* m) { AddBinding(c, EMember::F32, m); }
void CDbRecordset::BindColumn(const QString& c, double* m) { AddBinding(c, EMember::F64, m); }
void CDbRecordset::BindColumn(const QString& c, QString* m) { AddBinding(c, EMember::Str, m); }
void CDbRecordset::BindColumn(const QString& c, QDateTime* m) { AddBinding(c, EMember::DateTime, m); }
void CDbRecordset::BindColumn(const QString& c, QDate* m) { AddBinding(c, EMember::Date, m); }
void CDbRecordset::BindColumn(const QString& c, QByteArray* m) { AddBinding(c, EMember::Bytes, m); }
void CDbRecordset::BindColumn(const QString& c, QVariant* m) { AddBinding(c, EMember::Var, m); }

QVariant CDbRecordset::ReadMember(const SBinding& b) const
{
    switch (b.type) {
    case EMember::Bool: return QVariant(*static_cast<bool*>(b.member));
    // fromValue keeps the 8- and 16-bit types in the variant; the plain constructor would widen
    // them to int.
    case EMember::U8: return QVariant::fromValue<quint8>(*static_cast<quint8*>(b.member));
    case EMember::I16: return QVariant::fromValue<qint16>(*static_cast<qint16*>(b.member));
    case EMember::I32: return QVariant(*static_cast<qint32*>(b.member));
    case EMember::U32: return QVariant(*static_cast<quint32*>(b.member));
    case EMember::I64: return QVariant(*static_cast<qint64*>(b.member));
    case EMember::F32: return QVariant(*static_cast<float*>(b.member));
    case EMember::F64: return QVariant(*static_cast<double*>(b.member));
    case EMember::Str: return QVariant(*static_cast<QString*>(b.member));
    case EMember::DateTime: return QVariant(*static_cast<QDateTime*>(b.member));
    case EMember::Date: return QVariant(*static_cast<QDate*>(b.member));
    case EMember::Bytes: return QVariant(*static_cast<QByteArray*>(b.member));
    case EMember::Var: return *static_cast<QVariant*>(b.member);
    }
    return QVariant();
}

// Only the slot of the member's own type is written and the rest of k keeps what it had, so
// SameAsKept must choose its slot by the same type. Keep serves two copies: atEdit, taken when
// Edit starts, and atNull, taken when a field call sets the member.
void CDbRecordset::Keep(const SBinding& b, SKept& k)
{
    switch (b.type) {
    case EMember::Bool: k.n.b = *static_cast<const bool*>(b.member); break;
    case EMember::U8: k.n.u8 = *static_cast<const quint8*>(b.member); break;
    case EMember::I16: k.n.i16 = *static_cast<const qint16*>(b.member); break;
    case EMember::I32: k.n.i32 = *static_cast<const qint32*>(b.member); break;
    case EMember::U32: k.n.u32 = *static_cast<const quint32*>(b.member); break;
    case EMember::I64: k.n.i64 = *static_cast<const qint64*>(b.member); break;
    case EMember::F32: k.n.f32 = *static_cast<const float*>(b.member); break;
    case EMember::F64: k.n.f64 = *static_cast<const double*>(b.member); break;
    case EMember::Str: k.str = *static_cast<const QString*>(b.member); break;
    case EMember::DateTime: k.dateTime = *static_cast<const QDateTime*>(b.member); break;
    case EMember::Date: k.date = *static_cast<const QDate*>(b.member); break;
    case EMember::Bytes: k.bytes = *static_cast<const QByteArray*>(b.member); break;
    case EMember::Var: k.var = *static_cast<const QVariant*>(b.member); break;
    }
}

bool CDbRecordset::SameAsKept(const SBinding& b, const SKept& k)
{
    switch (b.type) {
    case EMember::Bool: return *static_cast<const bool*>(b.member) == k.n.b;
    case EMember::U8: return *static_cast<const quint8*>(b.member) == k.n.u8;
    case EMember::I16: return *static_cast<const qint16*>(b.member) == k.n.i16;
    case EMember::I32: return *static_cast<const qint32*>(b.member) == k.n.i32;
    case EMember::U32: return *static_cast<const quint32*>(b.member) == k.n.u32;
    case EMember::I64: return *static_cast<const qint64*>(b.member) == k.n.i64;
    case EMember::F32: return *static_cast<const float*>(b.member) == k.n.f32;
    case EMember::F64: return *static_cast<const double*>(b.member) == k.n.f64;
    case EMember::Str: return *static_cast<const QString*>(b.member) == k.str;
    case EMember::DateTime: return *static_cast<const QDateTime*>(b.member) == k.dateTime;
    case EMember::Date: return *static_cast<const QDate*>(b.member) == k.date;
    case EMember::Bytes: return *static_cast<const QByteArray*>(b.member) == k.bytes;
    case EMember::Var: return *static_cast<const QVariant*>(b.member) == k.var;
    }
    return false;
}

// Always inlined: Update tests every member of every added row, and a call per member (through
// the library's own symbol table) cost more than the test.
Q_ALWAYS_INLINE bool CDbRecordset::MemberIsEmpty(const SBinding& b)
{
    // These tests must agree with what WriteEmpty leaves behind: a null column is recognised later
    // by its member still being empty. An empty but non-null string counts as empty too.
    switch (b.type) {
    case EMember::Bool: return !*static_cast<const bool*>(b.member);
    case EMember::U8: return *static_cast<const quint8*>(b.member) == 0;
    case EMember::I16: return *static_cast<const qint16*>(b.member) == 0;
    case EMember::I32: return *static_cast<const qint32*>(b.member) == 0;
    case EMember::U32: return *static_cast<const quint32*>(b.member) == 0;
    case EMember::I64: return *static_cast<const qint64*>(b.member) == 0;
    case EMember::F32: return *static_cast<const float*>(b.member) == 0.0f;
    case EMember::F64: return *static_cast<const double*>(b.member) == 0.0;
    case EMember::Str: return static_cast<const QString*>(b.member)->isEmpty();   // == QString()
    case EMember::DateTime: return *static_cast<const QDateTime*>(b.member) == QDateTime();
    case EMember::Date: return *static_cast<const QDate*>(b.member) == QDate();
    case EMember::Bytes: return static_cast<const QByteArray*>(b.member)->isEmpty();
    case EMember::Var: return *static_cast<const QVariant*>(b.member) == QVariant();
    }
    return false;
}

inline void CDbRecordset::WriteEmpty(SBinding& b)
{
    switch (b.type) {
    case EMember::Bool: *static_cast<bool*>(b.member) = false; break;
    case EMember::U8: *static_cast<quint8*>(b.member) = 0; break;
    case EMember::I16: *static_cast<qint16*>(b.member) = 0; break;
    case EMember::I32: *static_cast<qint32*>(b.member) = 0; break;
    case EMember::U32: *static_cast<quint32*>(b.member) = 0; break;
    case EMember::I64: *static_cast<qint64*>(b.member) = 0; break;
    case EMember::F32: *static_cast<float*>(b.member) = 0.0f; break;
    case EMember::F64: *static_cast<double*>(b.member) = 0.0; break;
    case EMember::Str: {
        QString& m = *static_cast<QString*>(b.member);
        if (!m.isNull())
            m = QString();
        break;
    }
    case EMember::DateTime: *static_cast<QDateTime*>(b.member) = QDateTime(); break;
    case EMember::Date: *static_cast<QDate*>(b.member) = QDate(); break;
    case EMember::Bytes: {
        QByteArray& m = *static_cast<QByteArray*>(b.member);
        if (!m.isNull())
            m = QByteArray();
        break;
    }
    case EMember::Var: *static_cast<QVariant*>(b.member) = QVariant(); break;
    }
}

// Fills the member only; the null flags are the caller's to set. Whole numbers are narrowed by a
// cast, so one that does not fit wraps: 300 in a quint8 member becomes 44. A null becomes the
// type's empty value.
void CDbRecordset::WriteMember(SBinding& b, const QVariant& v)
{
    const bool null = !v.isValid() || v.isNull();
    switch (b.type) {
    case EMember::Bool: *static_cast<bool*>(b.member) = null ? false : v.toBool(); break;
    case EMember::U8: *static_cast<quint8*>(b.member) = null ? 0 : quint8(DbWholeValue(v)); break;
    case EMember::I16: *static_cast<qint16*>(b.member) = null ? 0 : qint16(DbWholeValue(v)); break;
    case EMember::I32: *static_cast<qint32*>(b.member) = null ? 0 : qint32(DbWholeValue(v)); break;
    case EMember::U32: *static_cast<quint32*>(b.member) = null ? 0 : quint32(DbWholeValue(v)); break;
    case EMember::I64: *static_cast<qint64*>(b.member) = null ? 0 : DbWholeValue(v); break;
    case EMember::F32: *static_cast<float*>(b.member) = null ? 0.0f : v.toFloat(); break;
    case EMember::F64: *static_cast<double*>(b.member) = null ? 0.0 : v.toDouble(); break;
    case EMember::Str: *static_cast<QString*>(b.member) = null ? QString() : v.toString(); break;
    case EMember::DateTime: *static_cast<QDateTime*>(b.member) = null ? QDateTime() : v.toDateTime(); break;
    case EMember::Date: *static_cast<QDate*>(b.member) = null ? QDate() : v.toDateTime().date(); break;
    case EMember::Bytes: *static_cast<QByteArray*>(b.member) = null ? QByteArray() : v.toByteArray(); break;
    case EMember::Var: *static_cast<QVariant*>(b.member) = null ? QVariant() : v; break;
    }
}

// A null column read into an int leaves 0 with isNull set. While the member is 0 the field is
// null; set it to 5 and it is a value, set it back to 0 and it is null again. After SetFieldValue
// or SetFieldNull the test is against the copy in atNull instead of emptiness.
bool CDbRecordset::EffectiveNull(const SBinding& b) const
{
    // Assigning the member after it was null makes it a value again.
    return b.isNull && (b.nullIsEmpty ? MemberIsEmpty(b) : SameAsKept(b, b.atNull));
}

void CDbRecordset::StoreMember(QVariant& slot, const SBinding& b, EDbFieldKind kind) const
{
    // The common pairs directly, with the value DbStorageValue gives them; the rest through it.
    // setValue keeps the slot's storage when it holds the same type: rows added one after
    // another put the same types into the same slots.
    const bool untypedKind = kind == EDbFieldKind::Unknown || kind == EDbFieldKind::DateTime;
    const bool integerKind = kind == EDbFieldKind::Long || kind == EDbFieldKind::Short || kind == EDbFieldKind::Byte;
    const bool realKind = kind == EDbFieldKind::Double || kind == EDbFieldKind::Currency || kind == EDbFieldKind::Single;
    qint64 n = 0;
    // Integer members leave the switch with their value in n and are stored below by the column's
    // kind; the other cases fill the slot themselves and return. A qint32 of 5 goes into a Long
    // column as 5, into a Boolean one as 1 and into a Double one as 5.0.
    switch (b.type) {
    case EMember::Bool: n = *static_cast<const bool*>(b.member) ? 1 : 0; break;
    case EMember::U8: n = *static_cast<const quint8*>(b.member); break;
    case EMember::I16: n = *static_cast<const qint16*>(b.member); break;
    case EMember::I32: n = *static_cast<const qint32*>(b.member); break;
    case EMember::U32: n = *static_cast<const quint32*>(b.member); break;
    case EMember::I64: n = *static_cast<const qint64*>(b.member); break;
    case EMember::F64:
        if (realKind || untypedKind) {
            slot.setValue(*static_cast<const double*>(b.member));
            return;
        }
        slot = DbStorageValue(ReadMember(b), kind);
        return;
    case EMember::F32:
        if (realKind || untypedKind) {
            // The float's shortest text is looked for digit by digit; a column mostly repeats its value.
            const float f = *static_cast<const float*>(b.member);
            // The bits are compared, not the values: a NaN then matches itself and reuses its
            // stored form, and -0.0 is kept apart from 0.0.
            if (std::memcmp(&f, &b.lastFloat, sizeof f) != 0) {
                b.lastFloat = f;
                b.lastFloatStored = DbFloatStorage(f);
            }
            slot.setValue(b.lastFloatStored);
            return;
        }
        slot = DbStorageValue(ReadMember(b), kind);
        return;
    case EMember::Str:
        if (kind == EDbFieldKind::Text || untypedKind) {
            slot.setValue(*static_cast<const QString*>(b.member));
            return;
        }
        slot = DbStorageValue(ReadMember(b), kind);
        return;
    default:
        slot = DbStorageValue(ReadMember(b), kind);
        return;
    }
    // An integer member.
    if (integerKind || untypedKind)
        slot.setValue(n);
    else if (kind == EDbFieldKind::Boolean)
        slot.setValue(qint64(n != 0 ? 1 : 0));
    else if (realKind)
        slot.setValue(double(n));
    else
        slot = DbStorageValue(ReadMember(b), kind);
}

// For non-null values only, as the binding is marked as holding one at the end; ReadStoredRow
// takes the nulls itself.
void CDbRecordset::WriteStored(SBinding& b, const CDbPackedRowValue& v, EDbFieldKind kind)
{
    // The pairs DbTypedValue types directly, written as WriteMember converts those types; the
    // rest takes the typed value itself.
    bool done = false;
    if (v.tag == CDbPackedRows::Integer) {
        const bool longKind = kind == EDbFieldKind::Long;
        const bool boolKind = kind == EDbFieldKind::Boolean;
        // Any non-zero integer in a Boolean column counts as 1: a stored 5 gives an int member 1,
        // not 5.
        const qint64 n = boolKind ? (v.i != 0 ? 1 : 0) : v.i;
        if (longKind || boolKind) {
            done = true;
            switch (b.type) {
            case EMember::Bool: *static_cast<bool*>(b.member) = n != 0; break;
            case EMember::U8: *static_cast<quint8*>(b.member) = quint8(n); break;
            case EMember::I16: *static_cast<qint16*>(b.member) = qint16(n); break;
            case EMember::I32: *static_cast<qint32*>(b.member) = qint32(n); break;
            case EMember::U32: *static_cast<quint32*>(b.member) = quint32(n); break;
            case EMember::I64: *static_cast<qint64*>(b.member) = n; break;
            default: done = false; break;
            }
        }
    } else if (v.tag == CDbPackedRows::Real) {
        if (kind == EDbFieldKind::Double || kind == EDbFieldKind::Currency) {
            done = true;
            if (b.type == EMember::F64)
                *static_cast<double*>(b.member) = v.d;
            else if (b.type == EMember::F32)
                *static_cast<float*>(b.member) = float(v.d);
            else
                done = false;
        } else if (kind == EDbFieldKind::Single) {
            // The value passes through float even for a double member, so both see the precision
            // of a Single column: 0.1 stored as a double arrives as 0.10000000149011612.
            done = true;
            if (b.type == EMember::F64)
                *static_cast<double*>(b.member) = double(float(v.d));
            else if (b.type == EMember::F32)
                *static_cast<float*>(b.member) = float(v.d);
            else
                done = false;
        }
    } else if (v.tag == CDbPackedRows::Text) {
        if ((kind == EDbFieldKind::Text || kind == EDbFieldKind::Unknown) && b.type == EMember::Str) {
            *static_cast<QString*>(b.member) = QString::fromUtf8(v.bytes, v.size);
            done = true;
        }
    }
    if (!done)
        WriteMember(b, DbTypedValue(v, kind));
    b.isNull = false;   // atNull is read only while null
    b.forced = false;
}

QVariant CDbRecordset::BoundValue(const SBinding& b) const
{
    if (EffectiveNull(b))
        return QVariant();
    const EDbFieldKind kind = b.field >= 0 ? m_fields[b.field].kind : EDbFieldKind::Unknown;
    // The member's value takes the way a stored one would, into storage form and back to the
    // column's kind, so that a caller gets the column's type and not the member's.
    return DbTypedValue(DbStorageValue(ReadMember(b), kind), kind);
}

int CDbRecordset::BindingOf(int field) const
{
    return field >= 0 && field < m_fieldBinding.size() ? m_fieldBinding[field] : -1;
}

// ---- open, close, requery -------------------------------------------------------------------

void CDbRecordset::Open(int type, const QString& source, int options)
{
    Close();
    if (type != dbOpenDynaset && type != dbOpenSnapshot && type != dbOpenForwardOnly)
        throw CDbException(CDbException::InvalidOperation, QStringLiteral("Unknown kind of record set."));
    if (!m_db || !m_db->IsOpen())
        throw CDbException(CDbException::ObjectInvalid, QStringLiteral("The database is not open."));
    m_state = m_db->State();
    m_type = type;
    m_options = options;
    m_source = (source.isEmpty() ? GetDefaultSQL() : source).trimmed();
    if (m_source.isEmpty()) {
        m_state.reset();
        throw CDbException(CDbException::InvalidOperation, QStringLiteral("The record set names no table or query."));
    }

    // A single name is a table; anything else is a query.
    QVector<CSqlToken> sig;
    for (const CSqlToken& t : TokenizeSql(m_source))
        if (t.kind != CSqlToken::Space && t.kind != CSqlToken::Comment)
            sig.append(t);
    // The source Orders is one token and opens as a table; SELECT * FROM Orders has four and opens
    // as a query, read into memory and read-only. Spaces and comments were left out before the
    // count.
    const bool isTable = sig.size() == 1 && (sig[0].kind == CSqlToken::Word || sig[0].kind == CSqlToken::QuotedIdent);

    try {
        m_fields.clear();
        m_rows->Clear();
        m_keys.clear();
        if (isTable) {
            m_query = false;
            CDbSession& s = m_state->Session();
            QString schema;
            s.ResolveTable(m_state->Attachment(), sig[0].ident, &schema, &m_table);
            const QVector<CDbColumnDef> defs = s.Columns(schema, m_table);
            if (defs.isEmpty())
                throw CDbException(CDbException::TableNotFound, FormatStr(61257, sig[0].ident));
            QString realName;
            if (schema == m_state->Attachment()->schema && s.HasOwnTable(m_state->Attachment(), m_table, &realName))
                m_table = realName;
            m_rowKey = s.BackendOfSchema(schema).RowKey(schema, m_table);
            for (const CDbColumnDef& d : defs) {
                m_fields.append(FieldInfoOf(d));
            }
        } else {
            m_query = true;
            m_table.clear();
        }
        m_open = true;   // LoadKeys runs the statements
        LoadKeys();
        // Bindings are matched only now because a query's fields are known only once LoadKeys has
        // run it. Several members may be bound to one column: each is filled on reading, but
        // Update and the field calls take the first, the one noted in m_fieldBinding.
        m_fieldBinding = QVector<int>(m_fields.size(), -1);
        m_quotedFields.clear();
        for (const CDbFieldInfo& f : m_fields)
            m_quotedFields.append(QuoteIdentifier(f.name));
        // The kept INSERT text names the columns of the table opened before, so it must not
        // outlive it.
        m_insertColumns.clear();
        m_insertSql.clear();
        for (int bi = 0; bi < m_bindings.size(); ++bi) {
            SBinding& b = m_bindings[bi];
            b.field = GetFieldIndex(b.column);
            if (b.field < 0)
                throw CDbException(CDbException::ItemNotFound,
                                   FormatStr(61258, isTable ? m_table + QLatin1Char('.') + b.column : b.column));
            if (m_fieldBinding[b.field] < 0)
                m_fieldBinding[b.field] = bi;
        }
    } catch (...) {
        // A failed open leaves the set closed and lets go of the session state, so the methods
        // that call RequireOpen refuse afterwards. The error itself goes on to the caller.
        m_open = false;
        m_fields.clear();
        m_rows->Clear();
        m_keys.clear();
        m_state.reset();
        throw;
    }
    m_lastModified = -1;
    m_editMode = dbEditNone;
    GoTo(m_keys.isEmpty() ? -1 : 0);
}

// Pending edits are dropped, not stored. Fields, bindings and bound members keep their contents,
// so the last row's values stay in the members after closing.
void CDbRecordset::Close()
{
    m_open = false;
    m_editMode = dbEditNone;
    m_keys.clear();
    m_rows->Clear();
    m_values.clear();
    m_valuesClear = false;
    m_pos = -1;
    m_removedAtPos = false;
    m_currentDeleted = false;
    m_state.reset();   // may detach the file when its connection was closed already
}

bool CDbRecordset::CanUpdate() const
{
    return m_open && !m_query && m_type == dbOpenDynaset && !(m_options & dbReadOnly) && !m_state->ReadOnly();
}

// The columns come in the order of m_fields, which ReadCurrent and the packed rows depend on:
// values are taken by position, not by name.
QString CDbRecordset::SelectList() const
{
    QStringList cols;
    for (const CDbFieldInfo& f : m_fields)
        cols.append(QuoteIdentifier(f.name));
    return cols.join(QLatin1String(", "));
}

QString CDbRecordset::BuildSelect(bool keysOnly) const
{
    // The key comes first, before the columns; LoadKeys reads it from there and m_rowSkip steps
    // over it. The key also ends the ORDER BY, so rows that tie in the sort keep one order. With
    // the sort Name and the key k the text ends in ORDER BY Name, k.
    const QString key = m_rowKey;
    QString sql = QStringLiteral("SELECT ") + key;
    if (!keysOnly)
        sql += QStringLiteral(", ") + SelectList();
    sql += QStringLiteral(" FROM ") + QuoteIdentifier(m_table);
    if (!m_strFilter.trimmed().isEmpty())
        sql += QStringLiteral(" WHERE (") + m_strFilter + QLatin1Char(')');
    sql += QStringLiteral(" ORDER BY ");
    sql += m_strSort.trimmed().isEmpty() ? key : m_strSort + QStringLiteral(", ") + key;
    return sql;
}

// Fills m_keys, on which position, count and bookmarks rest. A table's dynaset reads keys only and
// fetches each row when it becomes current; a table's snapshot or forward-only set also keeps the
// whole rows; a query keeps its rows and has row numbers for keys.
void CDbRecordset::LoadKeys()
{
    m_keys.clear();
    m_rows->Clear();
    m_removedAtPos = false;
    if (!m_query) {
        // Append-only sets read no existing row: they start empty and hold just the keys of rows
        // added since.
        if (m_type == dbOpenDynaset && (m_options & dbAppendOnly))
            return;
        const bool keysOnly = m_type == dbOpenDynaset;
        CDbResult r;
        // A snapshot keeps its rows as read and types a row's values when it becomes current.
        r.packRows = !keysOnly;
        m_state->Run(BuildSelect(keysOnly), m_params, &r);
        if (keysOnly) {
            m_keys.reserve(r.rows.size());
            for (const auto& raw : r.rows)
                m_keys.append(raw.value(0).toLongLong());
            return;
        }
        *m_rows = std::move(r.packed);
        // In a table's stored rows the key precedes the first field, so one value is skipped; a
        // query's rows have none to skip.
        m_rowSkip = 1;
        m_keys.reserve(m_rows->Count());
        for (int n = 0; n < m_rows->Count(); ++n) {
            const CDbPackedRows::CValue key = m_rows->Row(n).Next();
            m_keys.append(key.tag == CDbPackedRows::Integer ? key.i : ToWholeNumber(key.d));
        }
        return;
    }
    // A query: the rows are read into memory.
    QString sql = m_source;
    if (!m_strFilter.trimmed().isEmpty() || !m_strSort.trimmed().isEmpty()) {
        // The source is wrapped as a subquery because it may have a WHERE or ORDER BY of its own,
        // after which a second WHERE could not be appended. The filter stands after the source, so
        // in m_params its values come after those of the source.
        sql = QStringLiteral("SELECT * FROM (") + m_source + QLatin1Char(')');
        if (!m_strFilter.trimmed().isEmpty())
            sql += QStringLiteral(" WHERE (") + m_strFilter + QLatin1Char(')');
        if (!m_strSort.trimmed().isEmpty())
            sql += QStringLiteral(" ORDER BY ") + m_strSort;
    }
    CDbResult r;
    r.packRows = true;
    m_state->Run(sql, m_params, &r);
    // Fields are built from the first result and kept on a requery with the same number of
    // columns, and with them the field indexes Open stored in the bindings.
    if (m_fields.isEmpty() || m_fields.size() != r.columns.size()) {
        m_fields.clear();
        for (int i = 0; i < r.columns.size(); ++i) {
            CDbFieldInfo f;
            f.name = r.columns[i];
            f.declaredType = r.declaredTypes.value(i);
            f.kind = DbKindFromDeclaredType(f.declaredType, &f.size);
            m_fields.append(f);
        }
    }
    *m_rows = std::move(r.packed);
    m_rowSkip = 0;
    m_keys.reserve(m_rows->Count());
    // A query's rows have no key in the database; their number in this result serves as one, so a
    // bookmark holds only until the next Requery.
    for (int n = 0; n < m_rows->Count(); ++n)
        m_keys.append(n);
}

void CDbRecordset::Requery()
{
    RequireOpen();
    // An unfinished AddNew or Edit is dropped without being stored, and the set goes to its first
    // row rather than back to where it was.
    CancelPendingEdit();
    LoadKeys();
    GoTo(m_keys.isEmpty() ? -1 : 0);
}

// ---- position --------------------------------------------------------------------------------

void CDbRecordset::RequireOpen() const
{
    if (!m_open)
        throw CDbException(CDbException::ObjectInvalid, QStringLiteral("The record set is not open."));
}

void CDbRecordset::RequireScroll() const
{
    if (m_type == dbOpenForwardOnly)
        throw CDbException(CDbException::InvalidOperation,
                           QStringLiteral("A forward-only record set cannot move backwards."));
}

bool CDbRecordset::HasStoredRows() const
{
    return !m_rows->IsEmpty();
}

void CDbRecordset::DecodeStoredRow(int index, QVector<QVariant>* out) const
{
    out->resize(m_fields.size());
    if (index < 0 || index >= m_rows->Count()) {
        out->fill(QVariant());
        return;
    }
    // Packed rows can only be walked from their start, since the values vary in length; the key
    // and then each field must be taken in turn.
    CDbPackedRows::CCursor cursor = m_rows->Row(index);
    for (int i = 0; i < m_rowSkip; ++i)
        cursor.Next();
    QVariant* values = out->data();
    for (int i = 0; i < m_fields.size(); ++i)
        values[i] = DbTypedValue(cursor.Next(), m_fields[i].kind);
}

QVector<QVariant> CDbRecordset::StoredRow(int index) const
{
    QVector<QVariant> row;
    DecodeStoredRow(index, &row);
    return row;
}

void CDbRecordset::SetRowValues(const QVector<QVariant>& values)
{
    m_values = values;
    m_valuesClear = false;
    ApplyRowValues();
}

void CDbRecordset::ApplyRowValues()
{
    m_values.resize(m_fields.size());
    for (SBinding& b : m_bindings) {
        const QVariant& v = m_values[b.field];
        if (v.isNull()) {
            WriteEmpty(b);
            b.isNull = true;
            b.nullIsEmpty = true;   // the member holds emptyValue
        } else {
            WriteMember(b, v);
            b.isNull = false;       // memberAtNull is read only while null
        }
        b.forced = false;
    }
}

void CDbRecordset::ReadStoredRow(int index)
{
    // Unbound columns keep their typed value in m_values; those of bound ones go to the members
    // only (a set with rows in memory is read-only, so nothing reads them back from m_values).
    if (index < 0 || index >= m_rows->Count()) {
        ClearRowValues();
        return;
    }
    const int n = int(m_fields.size());
    m_values.resize(n);
    m_valuesClear = false;
    // Each value is read once, in column order, and kept as a small record pointing into the
    // packed bytes. The bindings have an order of their own and may share a column, so the members
    // are filled in a second pass. Up to 64 columns this needs no heap block.
    QVarLengthArray<CDbPackedRowValue, 64> row(n);
    CDbPackedRows::CCursor cursor = m_rows->Row(index);
    for (int i = 0; i < m_rowSkip; ++i)
        cursor.Next();
    QVariant* values = m_values.data();
    for (int i = 0; i < n; ++i) {
        row[i] = cursor.Next();
        if (m_fieldBinding[i] < 0)
            values[i] = DbTypedValue(row[i], m_fields[i].kind);
        else if (values[i].isValid())
            values[i] = QVariant();
    }
    for (SBinding& b : m_bindings) {
        const CDbPackedRowValue& v = row[b.field];
        if (v.tag == CDbPackedRows::Null) {
            WriteEmpty(b);
            b.isNull = true;
            b.nullIsEmpty = true;
            b.forced = false;
        } else {
            WriteStored(b, v, m_fields[b.field].kind);
        }
    }
}

void CDbRecordset::ClearRowValues()
{
    // Rows added one after another clear the values twice per row: once is enough.
    if (!m_valuesClear || m_values.size() != m_fields.size()) {
        // m_valuesClear may only stay true while no valid value is in m_values; code that writes
        // one there has to reset it, as SetRowValues, ReadStoredRow and SetFieldValue do, or the
        // next clearing would leave old values behind.
        m_values.resize(m_fields.size());
        for (QVariant& v : m_values)
            if (v.isValid())
                v = QVariant();
        m_valuesClear = true;
    }
    // nullAtEdit too: it is read only in edit mode, which starts again from Edit or AddNew.
    ClearMembers();
}

void CDbRecordset::ReadCurrent()
{
    m_currentDeleted = false;
    // Before the first row and past the last, the members and values are emptied, so no value of
    // the row left behind shows.
    if (m_pos < 0 || m_pos >= m_keys.size()) {
        ClearRowValues();
        return;
    }
    if (HasStoredRows() || m_query || m_type != dbOpenDynaset) {
        ReadStoredRow(m_pos);
        return;
    }
    // Dynaset: the values as they are now.
    const QString key = m_rowKey;
    CDbResult r;
    m_state->Run(QStringLiteral("SELECT ") + SelectList() + QStringLiteral(" FROM ") + QuoteIdentifier(m_table)
                     + QStringLiteral(" WHERE ") + key + QStringLiteral(" = ?"),
                 {m_keys[m_pos]}, &r);
    // The key stays in m_keys, so the position and the count include the vanished row and moves go
    // past it as usual. Edit and Delete refuse it by m_currentDeleted.
    if (r.rows.isEmpty()) {
        ClearRowValues();
        m_currentDeleted = true;   // removed by another session
        return;
    }
    QVector<QVariant> row(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i)
        row[i] = DbTypedValue(r.rows[0].value(i), m_fields[i].kind);
    SetRowValues(row);
}

void CDbRecordset::GoTo(int index)
{
    // A move drops an unfinished edit; Update has to come before it for the changes to be stored.
    CancelPendingEdit();
    m_removedAtPos = false;
    // -1 stands before the first row and m_keys.size() after the last; anything further is pulled
    // back to these. With three rows the positions run from -1 to 3, of which 0 to 2 are rows.
    m_pos = qBound(-1, index, int(m_keys.size()));
    ReadCurrent();
}

void CDbRecordset::CancelPendingEdit()
{
    m_editMode = dbEditNone;
}

bool CDbRecordset::IsBOF() const
{
    RequireOpen();
    // After Delete the position is a gap, neither before nor past the rows, even when the last row
    // went. MoveNext is therefore allowed from it, and only that move can then reach the end.
    if (m_removedAtPos)
        return false;
    return m_keys.isEmpty() || m_pos < 0;
}

bool CDbRecordset::IsEOF() const
{
    RequireOpen();
    if (m_removedAtPos)
        return false;
    return m_keys.isEmpty() || m_pos >= m_keys.size();
}

bool CDbRecordset::HasCurrent() const
{
    return m_open && !m_removedAtPos && m_pos >= 0 && m_pos < m_keys.size();
}

void CDbRecordset::MoveFirst()
{
    RequireOpen();
    // A forward-only set may still be sent to its first row while it has not left it; later on,
    // RequireScroll throws here.
    if (m_type == dbOpenForwardOnly && (m_pos > 0 || m_removedAtPos))
        RequireScroll();
    if (m_keys.isEmpty())
        throw NoCurrent();
    GoTo(0);
}

void CDbRecordset::MoveLast()
{
    RequireOpen();
    if (m_keys.isEmpty())
        throw NoCurrent();
    GoTo(m_keys.size() - 1);
}

void CDbRecordset::MoveNext()
{
    RequireOpen();
    if (IsEOF())
        throw NoCurrent();
    // After a delete the next row has already moved into this place. Keys 10, 20, 30 with 20
    // deleted at position 1 become 10, 30, and position 1 is now 30; stepping on would miss it.
    GoTo(m_removedAtPos ? m_pos : m_pos + 1);
}

void CDbRecordset::MovePrev()
{
    RequireOpen();
    RequireScroll();
    if (IsBOF())
        throw NoCurrent();
    // Works from the end too: past three rows the position is 3, and this goes to 2. From the gap
    // of a deleted row it goes to the row before.
    GoTo(m_pos - 1);
}

long CDbRecordset::GetRecordCount() const
{
    RequireOpen();
    // The count is that of the keys read on opening, plus rows added and minus rows deleted
    // through this set. What other sessions add or remove shows only after Requery.
    return long(m_keys.size());
}

long CDbRecordset::GetAbsolutePosition() const
{
    return HasCurrent() ? long(m_pos) : -1;
}

qint64 CDbRecordset::GetBookmark() const
{
    RequireOpen();
    if (!HasCurrent())
        throw NoCurrent();
    return m_keys[m_pos];
}

void CDbRecordset::SetBookmark(qint64 bookmark)
{
    RequireOpen();
    RequireScroll();
    const int index = m_keys.indexOf(bookmark);
    if (index < 0)
        throw CDbException(CDbException::InvalidBookmark, QStringLiteral("Not a valid bookmark."));
    GoTo(index);
}

// ---- finds -------------------------------------------------------------------------------------

bool CDbRecordset::FindIn(const QString& condition, const QVariantList& values, int from, int step)
{
    RequireOpen();
    // A start outside the rows means nothing found, not an error. FindNext from the last row of
    // three starts at 3, FindPrev from the first at -1; both end here.
    if (m_keys.isEmpty() || from < 0 || from >= m_keys.size())
        return false;
    if (!m_query) {
        const QString key = m_rowKey;
        CDbResult r;
        // The condition runs over the whole table without the set's filter; only keys that are
        // also in m_keys can be hits, so rows outside the set drop out by themselves. The order
        // comes from m_keys as well, so the result needs no sort.
        m_state->Run(QStringLiteral("SELECT ") + key + QStringLiteral(" FROM ") + QuoteIdentifier(m_table)
                         + QStringLiteral(" WHERE (") + condition + QLatin1Char(')'),
                     values, &r);
        QSet<qint64> hits;
        for (const auto& row : r.rows)
            hits.insert(row.value(0).toLongLong());
        for (int i = from; i >= 0 && i < m_keys.size(); i += step)
            if (hits.contains(m_keys[i])) {
                GoTo(i);
                return true;
            }
        // Without a hit the position, the shown row and an unfinished edit all stay as they were,
        // since only GoTo changes them.
        return false;
    }
    // A query: the rows that satisfy the condition, matched against the rows in memory.
    QString sql = QStringLiteral("SELECT * FROM (") + m_source + QLatin1Char(')');
    // Values are bound in the order of the text: those of the source and the filter, in m_params,
    // then those of the condition. Both filter and condition stand in parentheses: with the filter
    // a OR b, a bare AND would bind to b alone.
    QVariantList all = m_params;
    if (!m_strFilter.trimmed().isEmpty())
        sql += QStringLiteral(" WHERE (") + m_strFilter + QStringLiteral(") AND (") + condition + QLatin1Char(')');
    else
        sql += QStringLiteral(" WHERE (") + condition + QLatin1Char(')');
    all += values;
    CDbResult r;
    m_state->Run(sql, all, &r);
    QSet<QString> hits;
    for (const auto& raw : r.rows) {
        // The found rows are typed by the same field kinds as the stored ones, or their key texts
        // would not match. Rows equal in every column count as the same, so the search stops at
        // the first of them in its direction.
        QVector<QVariant> row(m_fields.size());
        for (int i = 0; i < m_fields.size(); ++i)
            row[i] = DbTypedValue(raw.value(i), m_fields[i].kind);
        hits.insert(RowKeyText(row));
    }
    for (int i = from; i >= 0 && i < m_rows->Count(); i += step)
        if (hits.contains(RowKeyText(StoredRow(i)))) {
            GoTo(i);
            return true;
        }
    return false;
}

bool CDbRecordset::FindFirst(const QString& condition, const QVariantList& values)
{
    RequireOpen();
    RequireScroll();
    return FindIn(condition, values, 0, 1);
}

bool CDbRecordset::FindLast(const QString& condition, const QVariantList& values)
{
    RequireOpen();
    RequireScroll();
    return FindIn(condition, values, int(m_keys.size()) - 1, -1);
}

bool CDbRecordset::FindNext(const QString& condition, const QVariantList& values)
{
    RequireOpen();
    int from;
    // The gap of a deleted row already holds the next one, so the search must begin there and not
    // one further.
    if (m_removedAtPos)
        from = m_pos;
    else if (m_pos < 0)
        from = 0;
    else
        from = m_pos + 1;
    return FindIn(condition, values, from, 1);
}

bool CDbRecordset::FindPrev(const QString& condition, const QVariantList& values)
{
    RequireOpen();
    RequireScroll();
    // Past the end the last row is the first one tried; elsewhere the current row is left out, so
    // repeated calls go on to earlier matches.
    const int from = m_pos >= m_keys.size() ? int(m_keys.size()) - 1 : m_pos - 1;
    return FindIn(condition, values, from, -1);
}

// ---- editing -------------------------------------------------------------------------------------

void CDbRecordset::RequireUpdatable() const
{
    RequireOpen();
    if (!CanUpdate())
        throw CDbException(CDbException::ReadOnly,
                           m_query ? QStringLiteral("Only a record set over one table can be updated.")
                                   : QStringLiteral("The record set cannot be updated."));
}

void CDbRecordset::BeginEditState()
{
    m_dirty.fill(false, m_fields.size());
    if (m_editFromEmpty) {
        // After AddNew every member is empty and stands for null; nothing needs keeping (and
        // CancelUpdate of a new row reads the current one again).
        m_editStart.clear();
        for (SBinding& b : m_bindings) {
            b.nullAtEdit = true;
            b.forced = false;
        }
        return;
    }
    // Two records of the start are kept: m_editStart lets CancelUpdate put the old row back
    // without a query, and the copy in each binding lets Update tell which members were changed by
    // plain assignment, which no call reports.
    m_editStart = m_values;
    for (SBinding& b : m_bindings) {
        Keep(b, b.atEdit);
        b.nullAtEdit = EffectiveNull(b);
        b.forced = false;
    }
}

void CDbRecordset::Edit()
{
    RequireUpdatable();
    // The deleted row is told apart before the general test, since HasCurrent is false in its gap
    // as well and would report no current record instead.
    if (m_removedAtPos || m_currentDeleted)
        throw CDbException(CDbException::RecordDeleted, QStringLiteral("The record is deleted."));
    if (!HasCurrent())
        throw NoCurrent();
    m_editFromEmpty = false;
    BeginEditState();
    m_editMode = dbEditInProgress;
}

void CDbRecordset::AddNew()
{
    RequireUpdatable();
    // The new row's edit state is set here rather than through BeginEditState: one pass over
    // the bindings (ClearMembers) instead of two, as rows are added in long runs.
    ClearRowValues();
    // With this set, Update takes a member that is empty and was not set by a field call as not
    // given, rather than comparing it with a kept copy.
    m_editFromEmpty = true;
    m_dirty.fill(false, m_fields.size());
    m_editStart.clear();
    m_editMode = dbEditAdd;
}

void CDbRecordset::Update()
{
    RequireOpen();
    if (m_editMode == dbEditNone)
        throw CDbException(CDbException::UpdateWithoutEdit, QStringLiteral("Update without AddNew or Edit."));
    RequireUpdatable();

    // The values' buffer of the last update is used again: rows are added in long runs, and their
    // values go into the slots the last row's took (same types: no variant made anew).
    QVarLengthArray<int, 64> columns;   // field indexes
    QVariantList& values = m_updateValues;
    int count = 0;
    // Hands out the next value slot, an old one or a new one. Values and columns run side by side,
    // so each append to columns needs exactly one slot() with it.
    const auto slot = [&values, &count]() -> QVariant& {
        if (count == values.size())
            values.emplaceBack();
        return values[count++];
    };
    const int* fieldBinding = m_fieldBinding.constData();
    const SBinding* bindings = m_bindings.constData();
    const CDbFieldInfo* fields = m_fields.constData();
    for (int i = 0; i < m_fields.size(); ++i) {
        const int bi = fieldBinding[i];
        if (bi >= 0) {
            const SBinding& b = bindings[bi];
            // A new row's member that was not set through the field calls (which force it) is
            // still null and empty, or holds a value.
            if (m_editFromEmpty && !b.forced) {
                // An empty member leaves its column out of the INSERT, so the column's default
                // applies. A number assigned 0 is left out too; SetFieldValue with 0 forces it in.
                if (MemberIsEmpty(b))
                    continue;
                columns.append(i);
                StoreMember(slot(), b, fields[i].kind);
                continue;
            }
            const bool null = EffectiveNull(b);
            // Only changed columns are written, so what another session stored in the others
            // stays. A member that still holds the 5 it had at Edit is skipped; one now holding 6
            // is written, and so is one that turned from null into a value.
            if (!b.forced && null == b.nullAtEdit && SameAsKept(b, b.atEdit))
                continue;
            columns.append(i);
            if (null)
                slot() = QVariant();
            else
                StoreMember(slot(), b, fields[i].kind);
        } else if (m_dirty.value(i)) {
            columns.append(i);
            slot() = DbStorageValue(m_values[i], fields[i].kind);
        }
    }
    // Slots left from a longer update are cut off, including the key an earlier UPDATE appended,
    // so the values match the placeholders one to one.
    if (values.size() > count)
        values.resize(count);

    const QString key = m_rowKey;
    CDbResult r;
    if (m_editMode == dbEditAdd) {
        // Rows added one after another mostly set the same columns: the text is built once.
        if (m_insertSql.isEmpty()
            || !std::equal(columns.cbegin(), columns.cend(), m_insertColumns.cbegin(), m_insertColumns.cend())) {
            QString sql = QStringLiteral("INSERT INTO ") + QuoteIdentifier(m_table);
            if (columns.isEmpty()) {
                sql += QStringLiteral(" DEFAULT VALUES");
            } else {
                QStringList quoted, marks;
                for (int c : columns) {
                    quoted.append(m_quotedFields[c]);
                    marks.append(QStringLiteral("?"));
                }
                sql += QStringLiteral(" (") + quoted.join(QLatin1String(", ")) + QStringLiteral(") VALUES (")
                       + marks.join(QLatin1String(", ")) + QLatin1Char(')');
            }
            m_insertSql = sql;
            m_insertColumns = QVector<int>(columns.cbegin(), columns.cend());
        }
        m_state->Run(m_insertSql, values, &r, true);   // on failure: still adding, the values kept
        m_lastModified = r.lastInsertId;
        // The new key goes to the end whatever the sort or filter says; until a Requery sorts it
        // in or leaves it out, MoveLast or SetBookmark with this key reaches the row.
        m_keys.append(r.lastInsertId);
        m_editMode = dbEditNone;
        // The position is unchanged: show the current row again.
        if (m_removedAtPos)
            ClearRowValues();
        else
            ReadCurrent();
        return;
    }

    // With nothing changed no statement runs, but the edit still ends and the row is read again.
    if (!columns.isEmpty()) {
        QStringList sets;
        for (int c : columns)
            sets.append(m_quotedFields[c] + QStringLiteral(" = ?"));
        // The key is bound last because its placeholder stands in the WHERE, after those of the
        // SET list.
        values.append(m_keys[m_pos]);
        m_state->Run(QStringLiteral("UPDATE ") + QuoteIdentifier(m_table) + QStringLiteral(" SET ")
                         + sets.join(QLatin1String(", ")) + QStringLiteral(" WHERE ") + key + QStringLiteral(" = ?"),
                     values, &r);
        // No row has this key any more: it was deleted after this set read it. The edit mode is
        // still on at this throw, so the caller ends it with CancelUpdate or a move.
        if (r.changes == 0)
            throw CDbException(CDbException::RecordDeleted, _str(61259));
    }
    m_lastModified = m_keys[m_pos];
    m_editMode = dbEditNone;
    ReadCurrent();
}

void CDbRecordset::CancelUpdate()
{
    RequireOpen();
    if (m_editMode == dbEditNone)
        throw CDbException(CDbException::UpdateWithoutEdit, QStringLiteral("CancelUpdate without AddNew or Edit."));
    const int mode = m_editMode;
    m_editMode = dbEditNone;
    // An abandoned Edit returns to the values kept at its start, not to what the table holds now.
    // An abandoned AddNew shows the current row again, or nothing in the gap of a deleted one.
    if (mode == dbEditInProgress)
        SetRowValues(m_editStart);
    else if (m_removedAtPos)
        ClearRowValues();
    else
        ReadCurrent();
}

void CDbRecordset::Delete()
{
    RequireUpdatable();
    if (m_removedAtPos || m_currentDeleted)
        throw CDbException(CDbException::RecordDeleted, QStringLiteral("The record is deleted."));
    if (!HasCurrent())
        throw NoCurrent();
    const QString key = m_rowKey;
    m_state->Run(QStringLiteral("DELETE FROM ") + QuoteIdentifier(m_table) + QStringLiteral(" WHERE ") + key
                     + QStringLiteral(" = ?"),
                 {m_keys[m_pos]}, nullptr);
    m_editMode = dbEditNone;
    // The keys behind move up by one while m_pos stays, which leaves the next row under the old
    // position; m_removedAtPos tells the moves and finds about it.
    m_keys.remove(m_pos);
    if (m_pos < m_rows->Count())
        m_rows->Remove(m_pos);
    m_removedAtPos = true;
    ClearRowValues();
}

// ---- field access ------------------------------------------------------------------------------------

CDbFieldInfo CDbRecordset::GetFieldInfo(int index) const
{
    if (index < 0 || index >= m_fields.size())
        throw CDbException(CDbException::ItemNotFound, QStringLiteral("Field %1 does not exist.").arg(index));
    return m_fields[index];
}

int CDbRecordset::GetFieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (SameName(m_fields[i].name, name))
            return i;
    return -1;
}

EDbFieldKind CDbRecordset::GetBoundKind(const QString& column, EDbFieldKind stored) const
{
    // The member's width wins over the declared type: a qint16 bound to a Long column gives Short.
    // Types without a kind of their own here, such as bool or QString, give the stored kind.
    for (const SBinding& b : m_bindings)
        if (SameName(b.column, column))
            switch (b.type) {
            case EMember::U8: return EDbFieldKind::Byte;
            case EMember::I16: return EDbFieldKind::Short;
            case EMember::I32: return EDbFieldKind::Long;
            case EMember::F32: return EDbFieldKind::Single;
            case EMember::F64: return EDbFieldKind::Double;
            default: return stored;
            }
    return stored;
}

int CDbRecordset::FieldOrThrow(const QString& name) const
{
    RequireOpen();
    const int i = GetFieldIndex(name);
    if (i < 0)
        throw CDbException(CDbException::ItemNotFound, FormatStr(61258, name));
    return i;
}

void CDbRecordset::RequireEditMode() const
{
    if (m_editMode == dbEditNone)
        throw CDbException(CDbException::UpdateWithoutEdit, QStringLiteral("A field is set only after AddNew or Edit."));
}

QVariant CDbRecordset::GetFieldValue(const QString& name) const
{
    return GetFieldValue(FieldOrThrow(name));
}

QVariant CDbRecordset::GetFieldValue(int index) const
{
    RequireOpen();
    if (index < 0 || index >= m_fields.size())
        throw CDbException(CDbException::ItemNotFound, QStringLiteral("Field %1 does not exist.").arg(index));
    const int bi = BindingOf(index);
    // During an edit this gives the pending value, as it reads the member itself. With no current
    // row the cleared values make it a null variant rather than an error.
    if (bi >= 0)
        return BoundValue(m_bindings[bi]);
    return m_values.value(index);
}

void CDbRecordset::SetFieldValue(const QString& name, const QVariant& value)
{
    const int i = FieldOrThrow(name);
    RequireEditMode();
    const EDbFieldKind kind = m_fields[i].kind;
    const QVariant typed = DbTypedValue(DbStorageValue(value, kind), kind);
    const int bi = BindingOf(i);
    if (bi >= 0) {
        SBinding& b = m_bindings[bi];
        WriteMember(b, typed);
        b.isNull = typed.isNull();
        // The copy must be taken after WriteMember. If null was set, the member counts as null
        // while it equals this copy, and a later plain assignment of something else makes it a
        // value.
        Keep(b, b.atNull);
        b.nullIsEmpty = false;
        // Forced members are written by Update even when empty or unchanged; that is how a 0 or an
        // empty text gets into a new row.
        b.forced = true;
    } else {
        m_values[i] = typed;
        m_valuesClear = false;
        m_dirty[i] = true;
    }
}

bool CDbRecordset::IsFieldNull(const QString& name) const
{
    const int i = FieldOrThrow(name);
    const int bi = BindingOf(i);
    if (bi >= 0)
        return EffectiveNull(m_bindings[bi]);
    return m_values.value(i).isNull();
}

void CDbRecordset::SetFieldNull(const QString& name, bool null)
{
    const int i = FieldOrThrow(name);
    RequireEditMode();
    const int bi = BindingOf(i);
    if (bi >= 0) {
        SBinding& b = m_bindings[bi];
        if (null)
            WriteMember(b, QVariant());
        // Clearing the flag leaves the member as it is: after SetFieldNull with false, the 0 that
        // stood for a null column is stored as 0.
        b.isNull = null;
        Keep(b, b.atNull);
        b.nullIsEmpty = false;
        b.forced = true;
    } else if (null) {
        m_values[i] = QVariant();
        m_dirty[i] = true;
    }
}
