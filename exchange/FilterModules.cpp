/*
 * Calls into loaded modules through C function pointers and plain structs, turning Qt values into
 * UTF-8 texts and back. After Load, each call looks up its export by name, and a missing one
 * becomes a failure answer. Filter modules pass whole rows; a flag set by Open makes sure that an
 * opened module is closed before it is unloaded. Helper modules pass single field values in a
 * struct tagged with a kind. Either kind's Open can be given a record whose callbacks point back
 * into a CModuleRecord.
 */
#include "exchange/FilterModules.h"

#include "host/DatabaseNames.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbException.h"

#include <QDateTime>
#include <QDir>
#include <cstring>

namespace {

// Dates cross the module boundary as text in this form in both directions, so FromModuleValue and
// SetFieldValue must keep using the same one.
const char* const kDateForm = "yyyy-MM-dd HH:mm:ss";

// The callback through which a module hands over a row. The bytes are copied into the QString
// behind host, so the module may reuse its buffer afterwards. A null text empties the string.
void SetText(void* host, const char* utf8, size_t length)
{
    if (!host)
        return;
    *static_cast<QString*>(host) = utf8 ? QString::fromUtf8(utf8, qsizetype(length)) : QString();
}

QVariant FromModuleValue(const KExValue& v)
{
    switch (v.kind) {
    case KEX_INTEGER:
        // Numbers within 32 bits become an int and larger ones a 64-bit integer: 2147483647 is an
        // int, 3000000000 a qlonglong.
        if (v.number >= -2147483648.0 && v.number <= 2147483647.0)
            return QVariant(int(v.number));
        return QVariant(qlonglong(v.number));
    case KEX_DOUBLE:
        return QVariant(v.number);
    case KEX_TEXT:
        return QVariant(QString::fromUtf8(v.text ? v.text : ""));
    case KEX_DATE: {
        const QDateTime d = QDateTime::fromString(QString::fromUtf8(v.text ? v.text : ""), QLatin1String(kDateForm));
        // A date text in another form gives a null value, and the caller still sees a successful
        // read.
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case KEX_BOOL:
        return QVariant(v.number != 0);
    default:
        return QVariant();
    }
}

} // namespace

// --- records ------------------------------------------------------------------------------------

CModuleRecord::CModuleRecord(const QStringList& names, const QVariantList& values)
{
    for (int i = 0; i < names.size(); ++i) {
        m_names.append(names[i].toUtf8());
        // Names and texts must stay equally long, since a module reads both by one index. A name
        // without a value gets an empty text.
        m_texts.append(i < values.size() ? VarToString(values[i]).toUtf8() : QByteArray());
    }
    Bind();
}

// The copy needs its own Bind: a copied m_record would keep host pointing at the other object and
// dangle once that one is gone.
CModuleRecord::CModuleRecord(const CModuleRecord& other) : m_names(other.m_names), m_texts(other.m_texts)
{
    Bind();
}

CModuleRecord& CModuleRecord::operator=(const CModuleRecord& other)
{
    m_names = other.m_names;
    m_texts = other.m_texts;
    Bind();
    return *this;
}

void CModuleRecord::Bind()
{
    // Modules get this address back in each callback, so a record must stay alive and in place
    // while a module may still use it.
    m_record.host = this;
    m_record.count = CountOf;
    m_record.name = NameOf;
    m_record.text = TextOf;
}

int CModuleRecord::CountOf(void* host)
{
    return static_cast<const CModuleRecord*>(host)->Count();
}

const char* CModuleRecord::NameOf(void* host, int i)
{
    const auto* r = static_cast<const CModuleRecord*>(host);
    // The pointer leads into the record's own byte array and holds only while the record is
    // unchanged. An index outside the list gives "" instead of a null pointer.
    return i >= 0 && i < r->m_names.size() ? r->m_names[i].constData() : "";
}

const char* CModuleRecord::TextOf(void* host, int i)
{
    const auto* r = static_cast<const CModuleRecord*>(host);
    return i >= 0 && i < r->m_texts.size() ? r->m_texts[i].constData() : "";
}

CModuleRecord CModuleRecord::ForSheet(int sheetID)
{
    try {
        CDbConnection jobs;
        jobs.Open(GetJobsDatabaseName(), true);
        // The join needs both rows: a sheet whose job row is missing yields an empty record, just
        // like an unknown sheet.
        const CDbRows rows = jobs.Select(
            QStringLiteral("SELECT * FROM Jobs, Sheets WHERE Jobs.JobID = Sheets.JobID AND Sheets.SheetID = ?"), {sheetID});
        if (!rows.IsEmpty())
            return CModuleRecord(rows.columns, rows.rows.first());
    } catch (const CDbException&) {
        // A record without fields: the module gets no job values, as for a sheet that is not found.
    }
    return CModuleRecord(QStringList(), QVariantList());
}

// --- loading ------------------------------------------------------------------------------------

bool CExchangeModule::Load(const QString& name)
{
    // An error kept from an earlier module would otherwise appear in GetError under the new path.
    m_sError.clear();
    const bool loaded = m_module.Load(name);
    // A refused name (a path, a drive) is named as it was given.
    m_sPath = CModule::BaseName(name).isEmpty() ? name : QDir::toNativeSeparators(m_module.Path());
    if (!loaded)
        Ask(FormatStr(1253, m_sPath), 1252, MB_OK | MB_ICONWARNING);
    return loaded;
}

// --- filter modules -----------------------------------------------------------------------------

CFilterDll::~CFilterDll()
{
    // Close has to run before Free, because its code is gone once the module is unloaded.
    if (m_bOpened)
        if (auto close = Entry<KExFilterCloseFn>("Close"))
            close();
    Free();
}

// Returns true throughout, so that callers can write "return !Missing(...)" to note the error and
// fail in one step.
bool CFilterDll::Missing(const char* entry)
{
    // Without a module the calls fail with no text of their own ("Unknown error in …").
    if (IsLoaded())
        m_sError = QStringLiteral("No exported function '%1'").arg(QLatin1String(entry));
    return true;
}

bool CFilterDll::Open(const QString& path, const CModuleRecord* record)
{
    auto open = Entry<KExFilterOpenFn>("Open");
    if (!open)
        return !Missing("Open");
    const QByteArray p = path.toUtf8();
    // A refused Open leaves the flag false, so the destructor then unloads the module without
    // calling its Close.
    m_bOpened = open(p.constData(), record ? record->Get() : nullptr) != 0;
    return m_bOpened;
}

int CFilterDll::GetRecCount()
{
    auto count = Entry<KExGetRecCountFn>("GetRecCount");
    if (!count) {
        Missing("GetRecCount");
        // -1 stands for a missing export or no module; other numbers come from the module
        // unchanged.
        return -1;
    }
    return count();
}

int CFilterDll::GetNextRec(QString& row)
{
    row.clear();
    auto next = Entry<KExGetNextRecFn>("GetNextRec");
    if (!next) {
        Missing("GetNextRec");
        return -1;
    }
    // The module does not return the row directly: it calls SetText, which writes into row during
    // this call.
    KExText text {&row, SetText};
    return next(&text);
}

bool CFilterDll::PutNextRec(const QString& row)
{
    auto put = Entry<KExPutNextRecFn>("PutNextRec");
    if (!put)
        return !Missing("PutNextRec");
    const QByteArray r = row.toUtf8();
    return put(r.constData()) != 0;
}

void CFilterDll::Close()
{
    // Cleared first, so the destructor does not call the module's Close a second time. Close is
    // called here whether or not Open succeeded.
    m_bOpened = false;
    if (auto close = Entry<KExFilterCloseFn>("Close"))
        close();
    else
        Missing("Close");
    Free();
}

QString CFilterDll::GetError() const
{
    return m_sError.isEmpty() ? QStringLiteral("Unknown error in %1").arg(m_sPath)
                              : QStringLiteral("%1 in %2").arg(m_sError, m_sPath);
}

// --- helper modules -----------------------------------------------------------------------------

CHelperDll::~CHelperDll()
{
    Free();
}

bool CHelperDll::Open(const QString& path, const CModuleRecord* record)
{
    auto open = Entry<KExHelperOpenFn>("Open");
    const QByteArray p = path.toUtf8();
    return open && open(p.constData(), record ? record->Get() : nullptr) != 0;
}

// Calls the module's Close but leaves it loaded; unloading is left to Free or the destructor.
bool CHelperDll::Close()
{
    auto close = Entry<KExHelperCloseFn>("Close");
    return close && close() != 0;
}

bool CHelperDll::GetFieldCount(int& count)
{
    auto get = Entry<KExGetFieldCountFn>("GetFieldCount");
    // The module writes to a local, so count keeps its old value when the call fails.
    int n = 0;
    if (!get || !get(&n))
        return false;
    count = n;
    return true;
}

bool CHelperDll::GetFieldValue(int index, QVariant& value)
{
    auto get = Entry<KExGetFieldValueFn>("GetFieldValue");
    // Starts as null, so a module that reports success without filling it in yields a null value.
    KExValue v {KEX_NULL, 0, nullptr};
    if (!get || !get(index, &v))
        return false;
    value = FromModuleValue(v);
    return true;
}

bool CHelperDll::MoveNext()
{
    auto move = Entry<KExMoveNextFn>("MoveNext");
    return move && move() != 0;
}

bool CHelperDll::GetFieldInfo(const QString& name, int& type, int& size)
{
    auto get = Entry<KExGetFieldInfoFn>("GetFieldInfo");
    if (!get)
        return false;
    KExFieldInfo info;
    std::memset(&info, 0, sizeof info);
    const QByteArray n = name.toUtf8();
    // Copying at most size - 1 bytes into the zeroed struct keeps the terminating zero. A longer
    // name is cut here only; the call below also passes it in full.
    std::strncpy(info.name, n.constData(), KEX_FIELD_NAME_SIZE - 1);
    if (!get(n.constData(), &info, KEX_INFO_PRIMARY))
        return false;
    type = info.type;
    size = info.size;
    return true;
}

bool CHelperDll::SetFieldValue(const QString& name, const QVariant& value)
{
    auto set = Entry<KExSetFieldValueFn>("SetFieldValue");
    if (!set)
        return false;
    KExValue v {KEX_NULL, 0, nullptr};
    // Declared outside the switch because v.text points into it and must stay valid until the
    // module has been called.
    QByteArray text;
    if (!value.isNull()) {
        switch (value.typeId()) {
        case QMetaType::Bool:
            v.kind = KEX_BOOL;
            v.number = value.toBool() ? 1 : 0;
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UInt:
            v.kind = KEX_INTEGER;
            v.number = value.toDouble();
            break;
        case QMetaType::Float:
        case QMetaType::Double:
            v.kind = KEX_DOUBLE;
            v.number = value.toDouble();
            break;
        case QMetaType::QDate:
        case QMetaType::QDateTime:
            v.kind = KEX_DATE;
            text = value.toDateTime().toString(QLatin1String(kDateForm)).toUtf8();
            v.text = text.constData();
            break;
        // Types not listed above, such as a 64-bit unsigned integer, travel as their text.
        default:
            v.kind = KEX_TEXT;
            text = value.toString().toUtf8();
            v.text = text.constData();
            break;
        }
    }
    const QByteArray n = name.toUtf8();
    return set(n.constData(), &v) != 0;
}

bool CHelperDll::Update()
{
    auto update = Entry<KExUpdateFn>("Update");
    return update && update() != 0;
}
