// The rows of one sheet tab and their write road.
#include "jobs/SheetSource.h"
#include "exchange/FileValues.h"
#include "jobs/JobsSets.h"
#include "platform/Language.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbTypes.h"

#include <QDataStream>
#include <QIODevice>
#include <QSet>
#include <QStringList>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Grid column -> field position.
const int kColumnField[SC_COUNT] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                    22, 26, 7, 25, 23, 24};
// The names the grid columns expect at positions 1 to 26.
const char* const kExpected[27] = {"Order", "TeileID", "Label", "Amount", "V1ID", "V2ID", "V3ID", "Thickness",
                                   "M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8", "M9", "M10", "M11", "M12",
                                   "M13", "M14", "Comments", "Area", "Units", "IsolierID", "Status"};

// The columns of Sheet_Data as the schema declares them (used until a sheet was read).
const char* const kSchemaNames[SF_COUNT] = {
    "Order", "TeileID", "Label", "Amount", "V1ID", "V2ID", "V3ID", "Thickness", "M1", "M2", "M3", "M4", "M5", "M6",
    "M7", "M8", "M9", "M10", "M11", "M12", "M13", "M14", "Comments", "Area", "Units", "IsolierID", "Status", "Type",
    "AbrechTyp", "GroessteSeite", "Aux1", "Aux2", "Aux3", "Category", "SheetID", "RowID", "Cutouts", "Fertigungsart",
    "Bug1", "Bug2", "Bug3", "TagA", "TagB", "TagC", "TagD", "SumType", "Params", "ErrMsg", "AbrechGruppe", "LfdPos"};
// One letter for each name above, in the same order: i for whole numbers, r for reals, anything
// else for text. The extra element holds the closing zero.
const char kSchemaKinds[SF_COUNT + 1] = "iititttrtttttttttttttttrtiiiirirttiitiiiittttittii";

// Kinds not named here, among them dates, count as text.
CSheetSource::Kind KindOf(EDbFieldKind k)
{
    switch (k) {
    case EDbFieldKind::Boolean: case EDbFieldKind::Byte: case EDbFieldKind::Short: case EDbFieldKind::Long:
        return CSheetSource::KindInt;
    case EDbFieldKind::Currency: case EDbFieldKind::Single: case EDbFieldKind::Double:
        return CSheetSource::KindReal;
    default:
        return CSheetSource::KindText;
    }
}

// Two nulls are equal whatever their types. A text equals only a text, so "5" and 5 differ, while
// other values compare as doubles, so 5 and 5.0 are the same. SetField relies on it to tell a real
// change.
bool SameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() != b.isNull())
        return false;
    if (a.isNull())
        return true;
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.typeId() == b.typeId() && a.toString() == b.toString();
    return a.toDouble() == b.toDouble();
}

// --- the packed fields -------------------------------------------------------------------------
// A block: one byte with the width of the offsets (1, 2 or 4 bytes, and kInArena when the block
// lies in an arena and is not freed on its own), SF_COUNT tags, SF_COUNT offsets (where each
// field's bytes end in the payload), then the payload.

enum EFieldTag : unsigned char {
    // The tag restores the exact variant type. TagNull stands for an invalid variant and
    // TagNullText for a null string, both without payload bytes.
    TagNull, TagInt, TagLongLong, TagDouble, TagFloat, TagText, TagNullText, TagBool, TagShort, TagUChar,
    TagOther   // any other variant, in QDataStream's form
};

using CFieldBytes = QVarLengthArray<char, 64>;

// The top bit is clear of the widths 1, 2 and 4, so both share the first byte; WidthOf masks it
// out.
constexpr unsigned char kInArena = 0x80;

int WidthOf(const unsigned char* block)
{
    return block[0] & ~kInArena;
}

// A block in an arena is left alone, as the arena frees its memory in whole pieces. The check
// reads the block's first byte, so the arena must still exist when its fields are destroyed.
void FreeBlock(unsigned char* block)
{
    if (block && !(block[0] & kInArena))
        std::free(block);
}

// The payload's size is also the largest offset, so it alone decides the width: 255 bytes need 1,
// 256 need 2, 65536 need 4.
int WidthFor(quint32 payload)
{
    return payload <= 0xFF ? 1 : payload <= 0xFFFF ? 2 : 4;
}

// With 50 fields the header takes 101 bytes at width 1, 151 at width 2 and 251 at width 4.
int HeaderSize(int width)
{
    return 1 + SF_COUNT + SF_COUNT * width;
}

// Offsets wider than a byte may lie at odd addresses, so they are copied out with memcpy and not
// read through a cast pointer.
quint32 EndOf(const unsigned char* block, int field)
{
    const unsigned char* ends = block + 1 + SF_COUNT;
    switch (WidthOf(block)) {
    case 1:
        return ends[field];
    case 2: {
        quint16 v;
        memcpy(&v, ends + 2 * field, 2);
        return v;
    }
    default: {
        quint32 v;
        memcpy(&v, ends + 4 * field, 4);
        return v;
    }
    }
}

// Fields lie without gaps: each starts where the one before ends, and the first at 0. A field
// without bytes has equal start and end.
quint32 StartOf(const unsigned char* block, int field)
{
    return field > 0 ? EndOf(block, field - 1) : 0;
}

const char* PayloadOf(const unsigned char* block)
{
    return reinterpret_cast<const char*>(block + HeaderSize(WidthOf(block)));
}

// The last field's end is the length of the payload.
size_t BlockSize(const unsigned char* block)
{
    return size_t(HeaderSize(WidthOf(block))) + EndOf(block, SF_COUNT - 1);
}

template<typename T>
void PutNumber(CFieldBytes& out, T v)
{
    out.resize(sizeof v);
    memcpy(out.data(), &v, sizeof v);
}

// A number can start at any byte of the payload, hence the copy in place of a cast.
template<typename T>
T GetNumber(const char* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The tag and bytes of a value.
unsigned char EncodeField(const QVariant& v, CFieldBytes& out)
{
    out.clear();
    if (!v.isValid())
        return TagNull;
    if (v.typeId() == QMetaType::QString) {
        const QString* text = static_cast<const QString*>(v.constData());
        if (text->isNull())
            return TagNullText;
        // A text with half a surrogate pair would not survive the way through UTF-8. It falls
        // through to the data stream below, and its tag is then TagOther.
        if (text->isValidUtf16()) {
            const QByteArray utf8 = text->toUtf8();
            out.append(utf8.constData(), utf8.size());
            return TagText;
        }
    } else if (!v.isNull()) {
        // A null that still has a type, such as a null int, does not come here; the stream keeps
        // its type.
        switch (v.typeId()) {
        case QMetaType::Int: PutNumber(out, *static_cast<const int*>(v.constData())); return TagInt;
        case QMetaType::LongLong: PutNumber(out, *static_cast<const qlonglong*>(v.constData())); return TagLongLong;
        case QMetaType::Double: PutNumber(out, *static_cast<const double*>(v.constData())); return TagDouble;
        case QMetaType::Float: PutNumber(out, *static_cast<const float*>(v.constData())); return TagFloat;
        case QMetaType::Bool: PutNumber(out, char(*static_cast<const bool*>(v.constData()) ? 1 : 0)); return TagBool;
        case QMetaType::Short: PutNumber(out, *static_cast<const short*>(v.constData())); return TagShort;
        case QMetaType::UChar: PutNumber(out, *static_cast<const uchar*>(v.constData())); return TagUChar;
        default: break;
        }
    }
    // Rare kinds of values keep their exact type through the data stream.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // DecodeField sets the same version; the two must be changed together.
    stream.setVersion(QDataStream::Qt_6_0);
    stream << v;
    out.append(bytes.constData(), bytes.size());
    return TagOther;
}

// The inverse of EncodeField. The size matters to texts and streamed values; for numbers the tag
// gives the length, so tag and bytes must come from the same field.
QVariant DecodeField(unsigned char tag, const char* p, int size)
{
    switch (tag) {
    case TagNull: return QVariant();
    case TagInt: return QVariant(GetNumber<int>(p));
    case TagLongLong: return QVariant(GetNumber<qlonglong>(p));
    case TagDouble: return QVariant(GetNumber<double>(p));
    case TagFloat: return QVariant(GetNumber<float>(p));
    case TagText: return QVariant(QString::fromUtf8(p, size));
    case TagNullText: return QVariant(QString());
    case TagBool: return QVariant(*p != 0);
    case TagShort: return QVariant::fromValue<short>(GetNumber<short>(p));
    case TagUChar: return QVariant::fromValue<uchar>(GetNumber<uchar>(p));
    default: {
        QVariant v;
        // The raw data is not copied, which is enough because the stream is done with it before
        // the block can change.
        QDataStream stream(QByteArray::fromRawData(p, size));
        stream.setVersion(QDataStream::Qt_6_0);
        stream >> v;
        return v;
    }
    }
}

// A new block: the tags and ends (with the payload they describe) in the narrowest width, in
// memory of its own or in the arena given.
unsigned char* NewBlock(const unsigned char* tags, const quint32* ends, const char* payload,
                        CSheetFieldsArena* arena = nullptr)
{
    const quint32 size = ends[SF_COUNT - 1];
    const int width = WidthFor(size);
    const size_t total = size_t(HeaderSize(width)) + size;
    auto* block = arena ? arena->Allocate(total) : static_cast<unsigned char*>(std::malloc(total));
    if (!block)
        throw std::bad_alloc();
    // The flag is stored in the block itself, so later code can tell who frees it from the pointer
    // alone.
    block[0] = static_cast<unsigned char>(arena ? width | kInArena : width);
    memcpy(block + 1, tags, SF_COUNT);
    // The offsets in the block's width, one loop each (every row read passes here).
    unsigned char* out = block + 1 + SF_COUNT;
    switch (width) {
    case 1:
        for (int f = 0; f < SF_COUNT; ++f)
            out[f] = static_cast<unsigned char>(ends[f]);
        break;
    case 2:
        for (int f = 0; f < SF_COUNT; ++f) {
            const quint16 v = quint16(ends[f]);
            memcpy(out + 2 * f, &v, 2);
        }
        break;
    default:
        memcpy(out, ends, 4 * SF_COUNT);
        break;
    }
    if (size > 0)
        memcpy(block + HeaderSize(width), payload, size);
    return block;
}

} // namespace

// --- CSheetFields ------------------------------------------------------------------------------

CSheetFields::CSheetFields(const CSheetFields& other)
{
    // A copy gets memory of its own even when the source lies in an arena. Clearing the flag makes
    // the destructor free it; left set, the copy would leak.
    if (other.m_p) {
        const size_t size = BlockSize(other.m_p);
        m_p = static_cast<unsigned char*>(std::malloc(size));
        if (!m_p)
            throw std::bad_alloc();
        memcpy(m_p, other.m_p, size);
        m_p[0] &= ~kInArena;
    }
}

// Moves the fields out of their arena so that they can outlive it. Fields with a block of their
// own, or with none, are left as they are.
void CSheetFields::Detach()
{
    if (m_p && (m_p[0] & kInArena)) {
        CSheetFields own(*this);
        m_p = own.m_p;   // the arena's block stays with the arena
        own.m_p = nullptr;
    }
}

CSheetFields& CSheetFields::operator=(const CSheetFields& other)
{
    if (this != &other) {
        // The copy is made before anything is given up, so when memory runs out the old contents
        // remain. The old block goes with the temporary.
        CSheetFields copy(other);
        std::swap(m_p, copy.m_p);
    }
    return *this;
}

CSheetFields& CSheetFields::operator=(CSheetFields&& other) noexcept
{
    // The old block passes to the other object, which frees it when it is destroyed.
    std::swap(m_p, other.m_p);
    return *this;
}

CSheetFields::~CSheetFields()
{
    FreeBlock(m_p);
}

// Without a block, or for a field out of range, the result is an invalid variant, the same as for
// a null field.
QVariant CSheetFields::value(int field) const
{
    if (!m_p || field < 0 || field >= SF_COUNT)
        return QVariant();
    const quint32 start = StartOf(m_p, field);
    return DecodeField(m_p[1 + field], PayloadOf(m_p) + start, int(EndOf(m_p, field) - start));
}

// Looks at the tag and decodes nothing. A text that EncodeField had to stream answers false here;
// Text still reads it through value().
bool CSheetFields::IsText(int field) const
{
    return m_p && field >= 0 && field < SF_COUNT && (m_p[1 + field] == TagText || m_p[1 + field] == TagNullText);
}

QString CSheetFields::Text(int field) const
{
    if (!IsText(field))
        return value(field).toString();
    if (m_p[1 + field] == TagNullText)
        return QString();
    const quint32 start = StartOf(m_p, field);
    return QString::fromUtf8(PayloadOf(m_p) + start, qsizetype(EndOf(m_p, field) - start));
}

// Cuts a long text on a whole character, so the result may be shorter than maxBytes. Values not
// tagged as text are returned in full.
QString CSheetFields::Text(int field, qsizetype maxBytes) const
{
    if (!IsText(field) || m_p[1 + field] == TagNullText)
        return Text(field);
    const quint32 start = StartOf(m_p, field);
    const char* bytes = PayloadOf(m_p) + start;
    qsizetype size = qsizetype(EndOf(m_p, field) - start);
    if (size > maxBytes) {
        size = std::max<qsizetype>(maxBytes, 0);
        // With "aé" (61 C3 A9) and a limit of 2, the byte at 2 continues a character, so the size
        // drops to 1 and "a" is left. The byte looked at is still inside the field, as the size is
        // below the full length.
        while (size > 0 && (static_cast<unsigned char>(bytes[size]) & 0xC0) == 0x80)
            --size;   // the cut goes before a character's continuation bytes
    }
    return QString::fromUtf8(bytes, size);
}

// A value of the same length overwrites the old bytes, in an arena block as well; any other length
// builds a new block outside the arena.
void CSheetFields::Set(int field, const QVariant& value)
{
    if (field < 0 || field >= SF_COUNT)
        return;
    CFieldBytes bytes;
    const unsigned char tag = EncodeField(value, bytes);
    // A missing block already reads as all nulls, so none is made to store another.
    if (!m_p && tag == TagNull)
        return;
    const quint32 newSize = quint32(bytes.size());
    if (m_p) {
        const quint32 start = StartOf(m_p, field), end = EndOf(m_p, field);
        // The tag is written too, as the type can change without the length: an int and a float
        // both take 4 bytes.
        if (end - start == newSize) {
            // Same size: in place.
            m_p[1 + field] = tag;
            if (newSize > 0)
                memcpy(const_cast<char*>(PayloadOf(m_p)) + start, bytes.constData(), newSize);
            return;
        }
    }
    // Another size: the block is built again around the new bytes.
    unsigned char tags[SF_COUNT];
    quint32 ends[SF_COUNT];
    QByteArray payload;
    if (m_p) {
        memcpy(tags, m_p + 1, SF_COUNT);
        const quint32 start = StartOf(m_p, field), end = EndOf(m_p, field);
        const quint32 total = EndOf(m_p, SF_COUNT - 1);
        const char* old = PayloadOf(m_p);
        payload.reserve(qsizetype(total - (end - start) + newSize));
        payload.append(old, start);
        payload.append(bytes.constData(), newSize);
        payload.append(old + end, total - end);
        // Ends before the field stay, the others shift by the difference. If a field from 10 to 13
        // takes 5 bytes, its end becomes 15 and a later end of 20 becomes 22. The subtraction
        // cannot go below zero, since these ends are at or after the old one.
        for (int f = 0; f < SF_COUNT; ++f)
            ends[f] = f < field ? EndOf(m_p, f) : EndOf(m_p, f) - (end - start) + newSize;
    } else {
        memset(tags, TagNull, SF_COUNT);
        payload.append(bytes.constData(), newSize);
        for (int f = 0; f < SF_COUNT; ++f)
            ends[f] = f < field ? 0 : newSize;
    }
    tags[field] = tag;
    // The new block stands before the old one is freed, so the fields are unchanged if the
    // allocation throws.
    unsigned char* block = NewBlock(tags, ends, payload.constData());
    FreeBlock(m_p);
    m_p = block;
}

CSheetFields::CBuilder::CBuilder()
{
    memset(m_tags, TagNull, SF_COUNT);
}

// Fields are added by position: each call fills the next one, a null included, so none may be left
// out. Values beyond the last field are ignored.
void CSheetFields::CBuilder::Add(const QVariant& value)
{
    if (Full())
        return;
    CFieldBytes bytes;
    m_tags[m_count] = EncodeField(value, bytes);
    m_payload.append(bytes.constData(), bytes.size());
    m_ends[m_count++] = quint32(m_payload.size());
}

// The bytes go in as they are, without a round trip through QString; decoding waits until the text
// is read.
void CSheetFields::CBuilder::AddText(const char* utf8, int size)
{
    AddBytes(TagText, utf8, size);
}

void CSheetFields::CBuilder::AddBytes(unsigned char tag, const void* bytes, int size)
{
    if (Full())
        return;
    m_tags[m_count] = tag;
    if (size > 0)
        m_payload.append(static_cast<const char*>(bytes), size);
    m_ends[m_count++] = quint32(m_payload.size());
}

// As EncodeField tags and writes variants of these types.
void CSheetFields::CBuilder::AddNull() { AddBytes(TagNull, nullptr, 0); }
void CSheetFields::CBuilder::AddInt(int value) { AddBytes(TagInt, &value, sizeof value); }
void CSheetFields::CBuilder::AddLongLong(qint64 value) { AddBytes(TagLongLong, &value, sizeof value); }
void CSheetFields::CBuilder::AddDouble(double value) { AddBytes(TagDouble, &value, sizeof value); }
void CSheetFields::CBuilder::AddFloat(float value) { AddBytes(TagFloat, &value, sizeof value); }
void CSheetFields::CBuilder::AddBool(bool value)
{
    const char c = value ? 1 : 0;
    AddBytes(TagBool, &c, 1);
}

// Fields not added become nulls. Their ends repeat the payload's size, which gives them a length
// of zero.
void CSheetFields::CBuilder::Finish()
{
    for (; m_count < SF_COUNT; ++m_count) {
        m_tags[m_count] = TagNull;
        m_ends[m_count] = quint32(m_payload.size());
    }
}

// Packs the fields into a block of their own and empties the builder for the next row. Old tags
// and ends need no clearing, as Add and Finish overwrite each one before it is used.
CSheetFields CSheetFields::CBuilder::Take()
{
    Finish();
    CSheetFields fields;
    fields.m_p = NewBlock(m_tags, m_ends, m_payload.constData());
    m_count = 0;
    m_payload.resize(0);
    return fields;
}

// As above, but the block lies in the arena: the fields returned must not outlive it unless Detach
// is called first.
CSheetFields CSheetFields::CBuilder::Take(CSheetFieldsArena& arena)
{
    Finish();
    CSheetFields fields;
    fields.m_p = NewBlock(m_tags, m_ends, m_payload.constData(), &arena);
    m_count = 0;
    m_payload.resize(0);
    return fields;
}

// --- CSheetFieldsArena -------------------------------------------------------------------------

CSheetFieldsArena::~CSheetFieldsArena()
{
    // All blocks go at once, whoever still points at them, so rows have to be destroyed or
    // detached before their arena.
    for (unsigned char* chunk : m_chunks)
        std::free(chunk);
}

// Hands out memory by moving a pointer along the current piece. Nothing is aligned, which suits
// blocks read by bytes and memcpy. If 5536 bytes are left and 6000 are asked for, a new piece
// begins and the rest stays unused.
unsigned char* CSheetFieldsArena::Allocate(size_t size)
{
    if (size > m_left) {
        // Pieces of 64 KB, below the size the allocator maps fresh pages for (which would fault
        // in again on every open); a block larger than that (long texts) gets a piece of its own.
        const size_t piece = std::max<size_t>(size, 64 * 1024);
        auto* chunk = static_cast<unsigned char*>(std::malloc(piece));
        if (!chunk)
            throw std::bad_alloc();
        m_chunks.push_back(chunk);
        // A piece used up by one block does not become the current one, so the piece in use before
        // goes on being filled.
        if (piece == size)
            return chunk;
        m_next = chunk;
        m_left = piece;
    }
    unsigned char* at = m_next;
    m_next += size;
    m_left -= size;
    return at;
}

// -1 stands for a column outside the grid; callers check for it before they use the field.
int SheetColumnField(int col)
{
    return col >= 0 && col < SC_COUNT ? kColumnField[col] : -1;
}

// --- CSheetRow ---------------------------------------------------------------------------------

const int CSheetRow::kShareFields[4] = {SF_TEILEID, SF_SUMTYPE, SF_AREA, SF_ABRECHTYP};

CSheetRow::CSheetRow() = default;

// Keeps the four fields as stored, and must run before one of them changes. Later calls do
// nothing, so the first values stay through several edits. A new row has no stored share to keep.
void CSheetRow::KeepStoredShare()
{
    if (storedShare || isNew)
        return;
    storedShare = std::make_unique<QVariant[]>(4);
    for (int i = 0; i < 4; ++i)
        storedShare[i] = fields[kShareFields[i]];
}

// For a row whose contents are now stored: with the kept share gone, the next change to one of its
// fields keeps the values just written.
void CSheetRow::Written()
{
    changed = 0;
    pending.clear();
    isNew = false;
    unsaved = false;
    storedShare.reset();
}

// Takes another row's contents but stays the same record: SheetID and RowID are put back after the
// copy. The stored share is kept first, while the old fields are still there.
void CSheetRow::TakeContents(const CSheetRow& other)
{
    KeepStoredShare();
    const QVariant sheet = fields.value(SF_SHEETID), id = fields.value(SF_ROWID);
    fields = other.fields;
    fields.Set(SF_SHEETID, sheet);
    fields.Set(SF_ROWID, id);
    // Every other field counts as changed, even where the values agree, so the next write stores
    // them all. The mask has one bit per field and room for 64.
    for (int f = 0; f < SF_COUNT; ++f)
        if (f != SF_SHEETID && f != SF_ROWID)
            changed |= quint64(1) << f;
    pending = other.pending;
    totalsSumType = -1;
}

// Unlike TakeContents, this takes over the record's identity and its flags too, nothing being
// marked as changed. Snapshots are made and restored with it.
void CSheetRow::CopyStateFrom(const CSheetRow& other)
{
    rowId = other.rowId;
    fields = other.fields;
    changed = other.changed;
    pending = other.pending;
    isNew = other.isNew;
    unsaved = other.unsaved;
    kanal = other.kanal;
    form = other.form;
    totalsSumType = other.totalsSumType;
    storedShare.reset();
    if (other.storedShare) {
        // The share is owned by its row, so its values are copied one by one.
        storedShare = std::make_unique<QVariant[]>(4);
        for (int i = 0; i < 4; ++i)
            storedShare[i] = other.storedShare[i];
    }
}

// --- CSheetSource ------------------------------------------------------------------------------

CSheetSource::CSheetSource(int sheet, bool withRules, int grid)
    : sheetId(sheet), rules(withRules), gridSheet(grid), m_empty(std::make_unique<CSheetRow>())
{
    for (int f = 0; f < SF_COUNT; ++f) {
        m_names << QLatin1String(kSchemaNames[f]);
        m_kinds << (kSchemaKinds[f] == 'i' ? KindInt : kSchemaKinds[f] == 'r' ? KindReal : KindText);
    }
    // Must follow the names and kinds, from which it derives its lists.
    TakeNumberKinds();
}

CSheetSource::~CSheetSource() = default;

void CSheetSource::TakeNumberKinds()
{
    // A sheet row's record holds its number fields narrower than the table declares them, and
    // the measurements' numbers as floats. The lower-case and the quoted names go along with the
    // names.
    static const CSheetDataSet record;
    // These lists run parallel to m_names and are built again whenever the names change; WriteRow
    // takes its quoted names from them by field index.
    m_numberKinds.clear();
    m_lowerNames.clear();
    m_quotedNames.clear();
    for (const QString& name : std::as_const(m_names)) {
        m_lowerNames << name.toLower();
        m_quotedNames << QuoteIdentifier(name);
    }
    for (int f = 0; f < m_names.size(); ++f) {
        const Kind k = FieldKind(f);
        m_numberKinds << record.NumberKind(m_names[f], k == KindInt    ? EDbFieldKind::Long
                                                         : k == KindReal ? EDbFieldKind::Double
                                                                         : EDbFieldKind::Text);
    }
}

// Fills the rows and the arena given and leaves the rows held alone, so a caller can still keep
// those if reading fails. The names, kinds and sizes of the columns are replaced by the table's.
void CSheetSource::ReadRows(CDbConnection& db, std::vector<std::unique_ptr<CSheetRow>>& rows,
                            CSheetFieldsArena& arena)
{
    const QVector<CDbFieldInfo> columns = db.GetColumns(QStringLiteral("Sheet_Data"));
    // The grid finds its fields by position, so a table with other columns there would show and
    // store values in the wrong places. The check comes before the lists are cleared and leaves
    // them intact when it throws.
    for (int pos = 1; pos <= 26; ++pos)
        if (pos >= columns.size() || columns[pos].name.compare(QLatin1String(kExpected[pos]), Qt::CaseInsensitive) != 0)
            throw CDbException(CDbException::ItemNotFound,
                               QStringLiteral("Sheet_Data: field %1 is not %2.").arg(pos).arg(QLatin1String(kExpected[pos])));
    m_names.clear();
    m_kinds.clear();
    m_sizes.clear();
    for (const CDbFieldInfo& c : columns) {
        m_names << c.name;
        m_kinds << KindOf(c.kind);
        m_sizes << c.size;
    }
    TakeNumberKinds();
    // Each row is packed as the engine hands it over: texts keep the engine's bytes, the other
    // values are typed by their columns' kinds.
    class CRowsReader : public CDbRowReader {
    public:
        CRowsReader(std::vector<std::unique_ptr<CSheetRow>>& rows, CSheetFieldsArena& arena, int rowIdIndex)
            : m_rows(rows), m_arena(arena), m_rowIdIndex(rowIdIndex) {}
        void Columns(const QStringList&, const QVector<EDbFieldKind>& kinds) override { m_kinds = kinds; }
        void Row(CDbPackedRows::CCursor values) override
        {
            auto row = std::make_unique<CSheetRow>();
            const int columns = int(m_kinds.size());
            const EDbFieldKind* kinds = m_kinds.constData();
            // Reads up to SF_COUNT columns, or further if RowID lies beyond, but not more than
            // there are. With 60 columns and 50 fields, RowID at 35 gives 50 and RowID at 54 gives
            // 55.
            const int last = std::min(std::max(std::min<int>(SF_COUNT, columns), m_rowIdIndex + 1), columns);
            for (int c = 0; c < last; ++c) {
                const CDbPackedRowValue v = values.Next();
                const EDbFieldKind kind = kinds[c];
                // The ID is also kept outside the packed fields, so it is found even when its
                // column lies past SF_COUNT.
                if (c == m_rowIdIndex)
                    row->rowId = DbTypedValue(v, kind).toLongLong();
                if (c < SF_COUNT)
                    Add(v, kind);
            }
            // A table with fewer columns than SF_COUNT leaves nulls in the remaining fields.
            row->fields = m_builder.Take(m_arena);
            m_rows.push_back(std::move(row));
        }

    private:
        // The field as DbTypedValue types it; the common pairs of value and kind without the
        // variant in between.
        void Add(const CDbPackedRowValue& v, EDbFieldKind kind)
        {
            switch (v.tag) {
            case CDbPackedRowValue::Null:
                m_builder.AddNull();
                return;
            case CDbPackedRowValue::Text:
                if (kind == EDbFieldKind::Text || kind == EDbFieldKind::Unknown) {
                    m_builder.AddText(v.bytes, v.size);
                    return;
                }
                break;
            case CDbPackedRowValue::Integer:
                switch (kind) {
                case EDbFieldKind::Long:
                    // A number beyond 32 bits keeps its value as a long long and is not cut down
                    // to an int.
                    if (v.i >= std::numeric_limits<qint32>::min() && v.i <= std::numeric_limits<qint32>::max())
                        m_builder.AddInt(int(v.i));
                    else
                        m_builder.AddLongLong(v.i);
                    return;
                case EDbFieldKind::Boolean: m_builder.AddBool(v.i != 0); return;
                case EDbFieldKind::Currency: case EDbFieldKind::Double: m_builder.AddDouble(double(v.i)); return;
                case EDbFieldKind::Single: m_builder.AddFloat(float(double(v.i))); return;
                default: break;
                }
                break;
            case CDbPackedRowValue::Real:
                switch (kind) {
                case EDbFieldKind::Currency: case EDbFieldKind::Double: m_builder.AddDouble(v.d); return;
                case EDbFieldKind::Single: m_builder.AddFloat(float(v.d)); return;
                default: break;
                }
                break;
            default:
                break;
            }
            // Pairs of value and kind not handled above, such as a text in a number column, are
            // typed through a variant.
            m_builder.Add(DbTypedValue(v, kind));
        }

        std::vector<std::unique_ptr<CSheetRow>>& m_rows;
        CSheetFieldsArena& m_arena;
        const int m_rowIdIndex;
        QVector<EDbFieldKind> m_kinds;
        CSheetFields::CBuilder m_builder;
    };
    CRowsReader reader(rows, arena, FieldIndex(QStringLiteral("RowID")));
    // Ordering by RowID makes the order of m_all the entry order.
    db.SelectEach(QStringLiteral("SELECT * FROM Sheet_Data WHERE SheetID = ? ORDER BY RowID"), {sheetId}, reader);
}

// Replaces all rows held, with any changes not yet written; Reload is the one that keeps them. If
// reading throws, the rows held are still there.
void CSheetSource::Load(CDbConnection& db)
{
    // The arena first: rows read before a failure go before their blocks.
    auto arena = std::make_unique<CSheetFieldsArena>();
    std::vector<std::unique_ptr<CSheetRow>> rows;
    ReadRows(db, rows, *arena);
    m_all = std::move(rows);
    // The rows read before are gone: their blocks with them.
    m_arenas.clear();
    m_arenas.push_back(std::move(arena));
    // The shown list still points at the rows just destroyed and has to be built again.
    SetShown(nullptr);
    m_empty = std::make_unique<CSheetRow>();
}

namespace {

// A row this program has changed, added or failed to write: what it holds is not (all) stored.
bool Unwritten(const CSheetRow& row)
{
    return row.IsDirty() || row.unsaved;
}

// A value held as this program stored it and the value read back: a number stored into a
// single-precision field (the thickness) reads back at that precision.
bool SameStored(const QVariant& held, const QVariant& read)
{
    // A double 0.1 and the float read back for it differ as doubles but agree once both are
    // floats. Texts and nulls are left to SameValue.
    if (!held.isNull() && !read.isNull()
        && (held.typeId() == QMetaType::Float || read.typeId() == QMetaType::Float)
        && held.typeId() != QMetaType::QString && read.typeId() != QMetaType::QString)
        return float(held.toDouble()) == float(read.toDouble());
    return SameValue(held, read);
}

// Whether the file holds a held row as it was read: its fields this program has not changed,
// and what it kept of the totals' fields, are those read now.
bool StoredAsHeld(const CSheetRow& held, const CSheetRow& read)
{
    // Changed fields are passed over, since they are expected to differ from the file.
    for (int field = 0; field < SF_COUNT; ++field)
        if (!(held.changed & (quint64(1) << field)) && !SameStored(held.fields.value(field), read.fields.value(field)))
            return false;
    // A share field changed here was passed over above; its value as stored is compared instead,
    // so a change by another program is still noticed.
    if (held.storedShare)
        for (int i = 0; i < 4; ++i)
            if (!SameStored(held.storedShare[i], read.fields.value(CSheetRow::kShareFields[i])))
                return false;
    return true;
}

// A row this program has not written takes what the file holds now wherever it changed nothing;
// its own changes stay over it, and its share of the totals as stored is that of the file.
void TakeStored(CSheetRow& held, const CSheetRow& read)
{
    // If the label was changed here and the area by another program, the row ends up with this
    // label and that area.
    for (int field = 0; field < SF_COUNT; ++field)
        if (!(held.changed & (quint64(1) << field)))
            held.fields.Set(field, read.fields.value(field));
    held.storedShare.reset();
    bool shareChanged = false;
    for (int f : CSheetRow::kShareFields)
        shareChanged = shareChanged || (held.changed & (quint64(1) << f));
    // The share is taken from the rows just read, as the file's totals now rest on those values. A
    // new row has none.
    if (shareChanged && !held.isNew) {
        held.storedShare = std::make_unique<QVariant[]>(4);
        for (int i = 0; i < 4; ++i)
            held.storedShare[i] = read.fields.value(CSheetRow::kShareFields[i]);
    }
    held.totalsSumType = -1;
}

} // namespace

// Reads the sheet again and merges it with changes not yet written. False means nothing differed
// and every row object is still in place; after true, pointers to replaced rows are invalid and
// the rows are shown in entry order.
bool CSheetSource::Reload(CDbConnection& db)
{
    auto arena = std::make_unique<CSheetFieldsArena>();
    std::vector<std::unique_ptr<CSheetRow>> read;
    ReadRows(db, read, *arena);
    // The rows held by RowID (an index into the entry order).
    QHash<qint64, size_t> held;
    held.reserve(int(m_all.size()));
    size_t stored = 0;
    for (size_t i = 0; i < m_all.size(); ++i)
        if (m_all[i]->rowId > 0) {
            held.insert(m_all[i]->rowId, i);
            // New rows are left out of both counts, as the file need not hold them yet.
            stored += m_all[i]->isNew ? 0 : 1;
        }
    // Nothing changed when every row read is held as the file holds it and no stored row is gone.
    bool same = true;
    size_t found = 0;
    for (const auto& r : read) {
        const auto it = held.constFind(r->rowId);
        if (it == held.constEnd() || !StoredAsHeld(*m_all[*it], *r)) {
            same = false;
            break;
        }
        found += m_all[*it]->isNew ? 0 : 1;
    }
    // The counts reveal deleted rows: with 10 stored rows held and 9 read, all equal, found is 9
    // and stored 10, so the merge goes ahead.
    if (same && found == stored)
        return false;

    // The old row objects stay alive here during the merge, because the index in held refers to
    // their places.
    std::vector<std::unique_ptr<CSheetRow>> old = std::move(m_all);
    std::vector<std::unique_ptr<CSheetRow>> rows;
    rows.reserve(read.size() + 16);
    QSet<const CSheetRow*> kept;
    for (auto& r : read) {
        const auto it = held.constFind(r->rowId);
        // A row with unwritten changes keeps its object and takes the file's values beneath them;
        // any other gives way to the row read.
        if (it != held.constEnd() && Unwritten(*old[*it])) {
            TakeStored(*old[*it], *r);
            kept.insert(old[*it].get());
            rows.push_back(std::move(old[*it]));
        } else {
            rows.push_back(std::move(r));
        }
    }
    // Rows this program has not written that the file does not hold: new ones, and changed ones
    // another program deleted meanwhile, which are stored again as new rows (what was typed into
    // them is never dropped; their share of the stored totals is none).
    std::vector<std::unique_ptr<CSheetRow>> waiting;
    for (auto& h : old) {
        // Rows moved over above have left empty pointers behind. Written rows that the file no
        // longer holds are dropped here.
        if (!h || !Unwritten(*h))
            continue;
        if (!h->isNew) {
            // Marked as new, the row is inserted by WriteRow; an UPDATE would find no record and
            // throw.
            h->isNew = true;
            h->storedShare.reset();
            h->totalsSumType = -1;
        }
        // Noted before the move, which leaves h empty.
        kept.insert(h.get());
        (h->rowId > 0 ? rows : waiting).push_back(std::move(h));
    }
    // Puts rows with an ID back into entry order; those without one follow in the order they were
    // held.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a->rowId < b->rowId; });
    for (auto& w : waiting)
        rows.push_back(std::move(w));
    // The rows kept may lie in the blocks of an earlier read, which go now.
    for (const auto& r : rows)
        if (kept.contains(r.get()))
            r->fields.Detach();
    // The empty row survives the reload with whatever was typed into it, so it must not depend on
    // the old blocks either.
    m_empty->fields.Detach();
    m_all = std::move(rows);
    // The remaining old rows go before the arenas, as their destructors still look into the
    // blocks.
    old.clear();
    m_arenas.clear();
    m_arenas.push_back(std::move(arena));
    SetShown(nullptr);
    return true;
}

// Upper and lower case are not told apart; -1 means the table has no such column.
int CSheetSource::FieldIndex(const QString& name) const
{
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// One row past the last shown is the empty row for new entries. With 5 rows shown, 0 to 4 are
// rows, 5 is the empty one and 6 gives nullptr.
CSheetRow* CSheetSource::Row(long gridRow)
{
    if (gridRow >= 0 && gridRow < long(m_shown.size()))
        return m_shown[int(gridRow)];
    return gridRow == long(m_shown.size()) ? m_empty.get() : nullptr;
}

const CSheetRow* CSheetSource::Row(long gridRow) const
{
    return const_cast<CSheetSource*>(this)->Row(gridRow);
}

// The inverse of Row, with the empty row one past the last. A row that a filter hides gives -1.
long CSheetSource::GridRowOf(const CSheetRow* row) const
{
    if (!row)
        return -1;
    if (row == m_empty.get())
        return long(m_shown.size());
    const int i = int(m_shown.indexOf(const_cast<CSheetRow*>(row)));
    return i;
}

long CSheetSource::GridRowOfId(qint64 rowId) const
{
    for (int i = 0; i < m_shown.size(); ++i)
        if (m_shown[i]->rowId == rowId)
            return i;
    return -1;
}

// The limit applies to texts; numbers are formatted in full.
QString CSheetSource::FieldText(const CSheetRow& row, int field, qsizetype maxBytes)
{
    return row.fields.IsText(field) ? row.fields.Text(field, maxBytes) : FieldText(row, field);
}

QString CSheetSource::FieldText(const CSheetRow& row, int field)
{
    if (row.fields.IsText(field))
        return row.fields.Text(field);
    const QVariant v = row.fields.value(field);
    if (v.isNull() || !v.isValid())
        return QString();
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // As "%.2f" and "%f" print them (QString::asprintf formats through the same conversion).
    switch (field) {
    // Two decimals for the thickness and six for the area, whatever the value: 2.5 gives "2.50"
    // and "2.500000".
    case SF_THICKNESS: return QString::number(v.toDouble(), 'f', 2);
    case SF_AREA: return QString::number(v.toDouble(), 'f', 6);
    default: break;
    }
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        // Whole numbers print without a decimal point: 12.0 gives "12". The limit keeps the
        // conversion to qint64 in range and sends infinities to the general form.
        if (d == std::trunc(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    return QString::number(v.toLongLong());
}

QString CSheetSource::CellText(long gridRow, int col) const
{
    const CSheetRow* row = Row(gridRow);
    const int f = SheetColumnField(col);
    return row && f >= 0 ? FieldText(*row, f) : QString();
}

// An empty entry becomes a null. A refused number gives a null as well, so a caller has to look at
// the reason in refused to tell the two apart.
QVariant CSheetSource::ValueOf(int field, const QString& text, QString* refused) const
{
    const Kind kind = FieldKind(field);
    if (kind == KindText)
        return text.isEmpty() ? QVariant() : QVariant(text);
    if (text.trimmed().isEmpty())
        return QVariant();
    QVariant value;
    QString why;
    switch (ReadColumnNumber(text, NumberKind(field), ENumberForm::Cell, value, &why)) {
    case ENumberRead::None:
        return QVariant(text);   // "x" and the like stay as written
    case ENumberRead::Refused:
        if (refused)
            *refused = why;
        return QVariant();
    case ENumberRead::Fits:
        break;
    }
    return kind == KindInt ? QVariant(int(value.toLongLong())) : QVariant(value.toDouble());
}

// Sets a field and marks it for the next write. An equal value changes nothing, so retyping what
// is there does not make the row dirty.
void CSheetSource::SetField(CSheetRow& row, int field, const QVariant& value)
{
    if (field < 0 || field >= SF_COUNT)
        return;
    if (SameValue(row.fields.value(field), value))
        return;
    // Has to come before Set, while the fields still hold the stored values.
    if (field == SF_TEILEID || field == SF_AREA || field == SF_SUMTYPE || field == SF_ABRECHTYP)
        row.KeepStoredShare();
    row.fields.Set(field, value);
    row.changed |= quint64(1) << field;
    if (field == SF_TEILEID || field == SF_AREA || field == SF_SUMTYPE || field == SF_ABRECHTYP)
        row.totalsSumType = -1;
}

// Also takes the grid row of the empty row; what is typed there waits in m_empty until Materialize
// makes a record of it. A refused text leaves the row unchanged.
bool CSheetSource::SetCellText(long gridRow, int col, const QString& text, QString* refused)
{
    CSheetRow* row = Row(gridRow);
    const int f = SheetColumnField(col);
    if (!row || f < 0)
        return false;
    QString why;
    const QVariant value = ValueOf(f, text, &why);
    if (!why.isEmpty()) {
        if (refused)
            *refused = why;
        return false;
    }
    SetField(*row, f, value);
    return true;
}

// Sets the ID in both places that hold it. The field is set directly and not through SetField, so
// it is not marked as changed.
void CSheetSource::AssignRowID(CSheetRow& row, qint64 rowId)
{
    row.rowId = rowId;
    row.fields.Set(SF_ROWID, rowId > 0 ? QVariant(int(rowId)) : QVariant());
}

// Turns the empty row into a record with what was typed into it. It keeps its object and its grid
// row: with 5 rows shown it was row 5 and still is, and the new empty row is 6.
CSheetRow* CSheetSource::Materialize(qint64 rowId)
{
    CSheetRow* row = m_empty.get();
    AssignRowID(*row, rowId);
    row->fields.Set(SF_SHEETID, sheetId);
    row->isNew = true;
    m_all.push_back(std::move(m_empty));
    m_shown.append(row);
    m_empty = std::make_unique<CSheetRow>();
    return row;
}

// Moves contents, not records, so the RowIDs keep their order. Inserting ID 4 at grid row 1 among
// IDs 1, 2, 3 puts the contents of 3 into 4 and of 2 into 3, and record 2 becomes the blank row.
// The caller supplies the new IDs.
void CSheetSource::InsertRows(long gridRow, const QVector<qint64>& newIds)
{
    const int count = int(newIds.size());
    if (count == 0)
        return;
    // New records at the end of the entry order; the contents from gridRow on move down.
    for (qint64 id : newIds) {
        auto row = std::make_unique<CSheetRow>();
        row->rowId = id;
        row->fields.Set(SF_ROWID, int(id));
        row->fields.Set(SF_SHEETID, sheetId);
        row->isNew = true;
        m_shown.append(row.get());
        m_all.push_back(std::move(row));
    }
    const long last = long(m_shown.size()) - 1;
    // Runs from the bottom up, so each row is read before it is overwritten.
    for (long r = last; r >= gridRow + count; --r)
        m_shown[int(r)]->TakeContents(*m_shown[int(r - count)]);
    for (long r = gridRow; r < gridRow + count && r <= last; ++r) {
        CSheetRow empty;
        CSheetRow& target = *m_shown[int(r)];
        // Empties every field but the IDs and marks them as changed, so the old values are
        // overwritten in the file too.
        target.TakeContents(empty);
        target.pending.clear();
        // A comment row without text.
        SetField(target, SF_TEILEID, -2);
        SetField(target, SF_TYPE, 0);
        SetField(target, SF_ABRECHTYP, 0);
        SetField(target, SF_ABRECHGRUPPE, 0);
        SetField(target, SF_AREA, 0.0);
    }
}

// Takes a row out of both lists and hands it to the caller. The database is not touched. The empty
// row cannot be taken and gives nullptr.
std::unique_ptr<CSheetRow> CSheetSource::Take(long gridRow)
{
    if (gridRow < 0 || gridRow >= long(m_shown.size()))
        return nullptr;
    CSheetRow* row = m_shown[int(gridRow)];
    m_shown.removeAt(int(gridRow));
    for (auto it = m_all.begin(); it != m_all.end(); ++it)
        if (it->get() == row) {
            std::unique_ptr<CSheetRow> taken = std::move(*it);
            m_all.erase(it);
            taken->fields.Detach();   // the caller may keep it longer than this sheet
            return taken;
        }
    return nullptr;
}

void CSheetSource::ForgetUnwritten()
{
    m_all.erase(std::remove_if(m_all.begin(), m_all.end(), [](const std::unique_ptr<CSheetRow>& r) { return r->isNew; }),
                m_all.end());
    for (const auto& r : m_all) {
        r->DropChanges();
        r->unsaved = false;
    }
    anyUnsaved = false;
    // The shown list may still point at the new rows just removed.
    SetShown(nullptr);
}

// Without rowStates the snapshot holds the count, the shown order and the sheet's flags, but no
// contents. Its shown list points at rows this sheet still owns.
std::unique_ptr<CSheetSnapshot> CSheetSource::TakeSnapshot(bool rowStates) const
{
    auto snap = std::make_unique<CSheetSnapshot>();
    snap->allCount = m_all.size();
    snap->shown = m_shown;
    snap->entryOrder = m_bEntryOrder;
    snap->rows.resize(rowStates ? m_all.size() : 0);
    for (size_t i = 0; i < snap->rows.size(); ++i) {
        snap->rows[i].CopyStateFrom(*m_all[i]);
        snap->rows[i].fields.Detach();
    }
    snap->modified = modified;
    snap->anyUnsaved = anyUnsaved;
    snap->storedKanal = storedKanal;
    snap->storedForm = storedForm;
    return snap;
}

void CSheetSource::Restore(const CSheetSnapshot& snap)
{
    // Rows are only ever added at the end of the entry order, and the rows held before keep
    // their objects, so the shown order taken before still points at them.
    if (m_all.size() > snap.allCount)
        m_all.resize(snap.allCount);
    // A snapshot without row states ends this loop at once: rows added later are gone, but edits
    // to the others remain.
    for (size_t i = 0; i < snap.rows.size() && i < m_all.size(); ++i)
        m_all[i]->CopyStateFrom(snap.rows[i]);
    m_shown = snap.shown;
    m_bEntryOrder = snap.entryOrder;
    modified = snap.modified;
    anyUnsaved = snap.anyUnsaved;
    storedKanal = snap.storedKanal;
    storedForm = snap.storedForm;
}

// The order given must consist of rows held in m_all, as only their pointers are kept. Without
// one, all rows are shown in entry order.
void CSheetSource::SetShown(const QVector<CSheetRow*>* order)
{
    m_shown.clear();
    if (order) {
        m_shown = *order;
        m_bEntryOrder = false;
        return;
    }
    m_shown.reserve(int(m_all.size()));
    for (const auto& r : m_all)
        m_shown.append(r.get());
    m_bEntryOrder = true;
}

// Stores one row, or throws. The row's flags are not reset here, so it stays dirty until Written
// is called.
void CSheetSource::WriteRow(CDbConnection& db, CSheetRow& row)
{
    if (!row.IsDirty() || row.rowId <= 0)
        return;
    // The columns to write: the changed ones, or all of a new row (those with a value, or every
    // one when a stored copy is brought up to date).
    const auto collect = [&](bool whole, bool withNulls, QStringList& names, QVariantList& values) {
        for (int f = 0; f < SF_COUNT && f < m_names.size(); ++f) {
            // The IDs identify the record: they stand in the WHERE clause, or are added separately
            // to the INSERT.
            if (f == SF_ROWID || f == SF_SHEETID)
                continue;
            if (!(row.changed & (quint64(1) << f)) && !whole)
                continue;
            const QVariant value = row.fields.value(f);
            // Columns left out of an INSERT take the table's defaults, so a new row's nulls are
            // not named.
            if (whole && !withNulls && value.isNull())
                continue;
            names << m_quotedNames[f];
            values << DbStorageValue(value);
        }
        // Pending values go by column name and win over a field of the same column: the value is
        // replaced, so no column is named twice. Names the table does not have are passed over.
        for (auto it = row.pending.constBegin(); it != row.pending.constEnd(); ++it) {
            const int f = FieldIndex(it.key());
            if (f < 0 || f == SF_ROWID || f == SF_SHEETID)
                continue;
            const int at = int(names.indexOf(m_quotedNames[f]));
            if (at >= 0)
                values[at] = DbStorageValue(it.value());
            else {
                names << m_quotedNames[f];
                values << DbStorageValue(it.value());
            }
        }
    };
    // The names are quoted as collected.
    const auto update = [&](const QStringList& names, QVariantList values, bool ofSheet) {
        QStringList sets;
        for (const QString& n : names)
            sets << n + QStringLiteral(" = ?");
        // The order must match the marks: first the new values, then the RowID, then the SheetID
        // if asked for.
        values << row.rowId;
        if (ofSheet)
            values << sheetId;
        db.Execute(QStringLiteral("UPDATE Sheet_Data SET %1 WHERE RowID = ?%2")
                       .arg(sets.join(QLatin1String(", ")), ofSheet ? QStringLiteral(" AND SheetID = ?") : QString()),
                   values);
        return db.GetRecordsAffected();
    };
    QStringList names;
    QVariantList values;
    if (row.isNew && row.unsaved) {
        // Its last write failed, perhaps only in what the program heard (the answer to a commit
        // lost with the server): a copy stored under its RowID is brought up to date, never
        // inserted a second time.
        collect(true, true, names, values);
        // Nulls are written as well here, so a field emptied since the failed write does not keep
        // its old value in the stored copy.
        if (!names.isEmpty() && update(names, values, true) > 0)
            return;
        // No copy was found, so the lists are collected afresh for an INSERT without nulls.
        names.clear();
        values.clear();
    }
    collect(row.isNew, false, names, values);
    if (row.isNew) {
        names << QuoteIdentifier(QStringLiteral("SheetID")) << QuoteIdentifier(QStringLiteral("RowID"));
        values << sheetId << row.rowId;
        const QStringList marks(names.size(), QStringLiteral("?"));
        db.Execute(QStringLiteral("INSERT INTO Sheet_Data (%1) VALUES (%2)").arg(names.join(QLatin1String(", ")), marks.join(QLatin1String(", "))),
                   values);
    } else if (!names.isEmpty()) {
        // No row changed: another program deleted it, and the change is stored nowhere.
        if (update(names, values, false) == 0)
            throw CDbException(CDbException::RecordDeleted, _str(60895));
    }
}
