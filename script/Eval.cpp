// The expression evaluator: statement rewriting, the parse to postfix, its evaluation, the
// built-in functions, array expansion of variable names and the value formatter.
#include "script/Eval.h"
#include "platform/CLocalePrintf.h"
#include "platform/FormatSafe.h"
#include "platform/Numbers.h"
#include "platform/Tokenizer.h"

#include <QVarLengthArray>
#include <QVector>
#include <atomic>
#include <QVariantList>
#include <cfloat>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

const double kPi = 3.141592653589793;
const double kDegToRad = kPi * (1.0 / 180.0);
const double kRadToDeg = 180.0 / kPi;

// Messages of the parse and the evaluation.
const char* const kOperatorExpected = "Operator expected";
const char* const kOperandExpected = "Operand expected";
const char* const kMissingOpening = "Missing opening parenthesis";
const char* const kClosingExpected = "Closing parenthesis expected";
const char* const kWrongArgCount = "Wrong number of arguments";
const char* const kTooManyNested = "Too many nested functions";
const char* const kMissingFnParen = "Missing parenthesis after function";
const char* const kMultiplePoints = "Operand contains multiple decimal points";
const char* const kInvalidOperand = "Invalid operand";
const char* const kStackUnderflow = "Symbol table stack underflow";
const char* const kBadToken = "Bad token in Evaluate: ";
const char* const kDivisionByZero = "Division by zero";
const char* const kOutOfRange = "Number out of range";

const int kMaxOpenCalls = 10;

[[noreturn]] void Fail(const char* message)
{
    throw CScriptError(QString::fromLatin1(message));
}

enum FunctionId { FN_FRAC, FN_INT, FN_ABS, FN_SQR, FN_LOG, FN_SIN, FN_ASIN, FN_COS, FN_ACOS, FN_TAN, FN_ATN,
                  FN_MIN, FN_MAX, FN_ANGLE, FN_IIF, FN_IN, FN_MIN4, FN_MAX4 };

bool FitsInt32(double truncated)
{
    return truncated >= -2147483648.0 && truncated <= 2147483647.0;   // false for NaN
}

class CBuiltInFunction : public CEvalFunction {
public:
    CBuiltInFunction(FunctionId id, int argCount) : m_Id(id), m_nArgs(argCount) {}
    int GetArgCount() const override { return m_nArgs; }
    // `angle` is not negated here: that flag belongs to the evaluator.
    double Evaluate(const double* a) const override
    {
        switch (m_Id) {
        case FN_FRAC:
        case FN_INT: {
            const double t = std::trunc(a[0]);
            if (!FitsInt32(t))
                Fail(kOutOfRange);
            return m_Id == FN_INT ? double(int(t)) : a[0] - double(int(t));
        }
        case FN_ABS: return std::fabs(a[0]);
        case FN_SQR: return std::sqrt(a[0]);
        case FN_LOG: return std::log10(a[0]);
        case FN_SIN: return std::sin(a[0] * kDegToRad);
        case FN_ASIN: return std::asin(a[0]) * kRadToDeg;
        case FN_COS: return std::cos(a[0] * kDegToRad);
        case FN_ACOS: return std::acos(a[0]) * kRadToDeg;
        case FN_TAN: return std::tan(a[0] * kDegToRad);
        case FN_ATN: return std::atan(a[0]) * kRadToDeg;
        case FN_MIN: return a[0] < a[1] ? a[0] : a[1];
        case FN_MAX: return a[0] > a[1] ? a[0] : a[1];
        case FN_ANGLE: return std::atan2(a[1], a[0]) * kRadToDeg;
        case FN_IIF: return a[2] != 0 ? a[1] : a[0];
        case FN_IN: return (a[1] <= a[2] && a[2] <= a[0]) ? 1 : 0;
        case FN_MIN4:
        case FN_MAX4: {
            double best = a[3];
            for (int i = 2; i >= 0; --i)
                if (m_Id == FN_MIN4 ? a[i] < best : a[i] > best)
                    best = a[i];
            return best;
        }
        }
        return 0;
    }
    FunctionId Id() const { return m_Id; }

private:
    FunctionId m_Id;
    int m_nArgs;
};

struct FunctionEntry {
    const char* name;   // lower case
    CBuiltInFunction function;
};

// In the order the evaluator has always registered them.
const FunctionEntry kFunctions[] = {
    {"frac", {FN_FRAC, 1}}, {"int", {FN_INT, 1}},   {"abs", {FN_ABS, 1}},     {"sqr", {FN_SQR, 1}},
    {"log", {FN_LOG, 1}},   {"sin", {FN_SIN, 1}},   {"asin", {FN_ASIN, 1}},   {"cos", {FN_COS, 1}},
    {"acos", {FN_ACOS, 1}}, {"tan", {FN_TAN, 1}},   {"atn", {FN_ATN, 1}},     {"min", {FN_MIN, 2}},
    {"max", {FN_MAX, 2}},   {"angle", {FN_ANGLE, 2}}, {"iif", {FN_IIF, 3}},   {"in", {FN_IN, 3}},
    {"min4", {FN_MIN4, 4}}, {"max4", {FN_MAX4, 4}},
};
const int kFunctionCount = int(sizeof kFunctions / sizeof kFunctions[0]);

bool IsAsciiLetter(char16_t c);

// Candidates by length (2 to 5) and lower-case first letter: at most two functions share both.
struct FunctionIndex {
    signed char slot[4][26][2];
    FunctionIndex()
    {
        for (auto& byLength : slot)
            for (auto& byLetter : byLength)
                byLetter[0] = byLetter[1] = -1;
        for (int f = 0; f < kFunctionCount; ++f) {
            const char* name = kFunctions[f].name;
            signed char* s = slot[std::strlen(name) - 2][name[0] - 'a'];
            s[s[0] < 0 ? 0 : 1] = static_cast<signed char>(f);
        }
    }
};

int FindFunction(QStringView name)
{
    static const FunctionIndex index;
    const int n = int(name.size());
    if (n < 2 || n > 5)
        return -1;
    const char16_t first = name[0].unicode();
    if (!IsAsciiLetter(first))
        return -1;
    for (int f : index.slot[n - 2][(first | 0x20) - 'a']) {
        if (f < 0)
            return -1;
        const char* p = kFunctions[f].name;
        int i = 1;
        while (i < n && (name[i].unicode() | 0x20) == char16_t(p[i]) && name[i].unicode() < 128)
            ++i;
        if (i == n)
            return f;
    }
    return -1;
}

bool IsAsciiLetter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsOperatorChar(char16_t c)
{
    switch (c) {
    case '+': case '-': case '*': case '/': case '^': case '|': case '&': case '!':
    case '?': case '>': case '<': case '#': case '{': case '}':
        return true;
    default:
        return false;
    }
}

int OperatorPrecedence(char op)
{
    switch (op) {
    case '^': return 7;
    case '*': case '/': return 6;
    case '+': case '-': return 5;
    case '?': case '#': case '<': case '{': case '>': case '}': return 4;
    case '&': return 2;
    case '|': return 1;
    default: return 0;   // a stray binary '!'
    }
}

// The text glibc's "%f" gives a value that is no number.
QString NonFiniteText(double v)
{
    if (std::isnan(v))
        return std::signbit(v) ? QStringLiteral("-nan") : QStringLiteral("nan");
    return v < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

// strtod of a literal (digits and at most one '.'), in the C locale whatever the process says.
double LiteralValue(QStringView digits)
{
    // Up to 15 digits the mantissa and the power of ten are exact, so one division gives the
    // correctly rounded value, as strtod does.
    static const double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                     1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (digits.size() <= 16) {
        unsigned long long mantissa = 0;
        int count = 0, fraction = -1;
        for (QChar c : digits) {
            if (c == u'.') {
                fraction = 0;
                continue;
            }
            mantissa = mantissa * 10 + (c.unicode() - '0');
            ++count;
            if (fraction >= 0)
                ++fraction;
        }
        if (count <= 15)
            return fraction > 0 ? double(mantissa) / kPowers[fraction] : double(mantissa);
    }
    char buf[64];
    std::string big;
    char* p = buf;
    const int n = int(digits.size());
    if (n >= int(sizeof buf)) {
        big.resize(size_t(n) + 1);
        p = &big[0];
    }
    for (int i = 0; i < n; ++i)
        p[i] = char(digits[i].unicode());
    p[n] = 0;
    double value = 0;
    const auto r = std::from_chars(p, p + n, value);
    if (r.ec == std::errc())
        return value;
    return CLocaleStrtod(p, nullptr);   // out of range: HUGE_VAL or 0 as strtod gives them
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Values between steps

namespace {

// Values of 4e9 and beyond (below 2^53 and not whole): through the text itself.
Q_NEVER_INLINE double RoundLarge(double x)
{
    if (!std::isfinite(x) || std::fabs(x) >= 9007199254740992.0)
        return x;   // integers already: "%f" writes every digit
    char buf[64];
    const auto w = std::to_chars(buf, buf + sizeof buf - 1, x, std::chars_format::fixed, 6);
    *w.ptr = 0;
    double back = 0;
    std::from_chars(buf, w.ptr, back);
    return back;
}

// Rounded as a value travels between steps (CEval::RoundValue); inline in the evaluation loops.
inline double Round6(double x)
{
    // A whole number travels unchanged ("%f" writes it with zeros, -0 as "-0.000000"); most values
    // of a part's formulas are whole millimetres.
    if (std::fabs(x) < 9.0e18 && double(qint64(x)) == x)
        return x;
    // Exact: x * 10^6 is p + err with err the product's rounding error; round that half to even
    // as printf does, then n / 10^6 is the double strtod reads back from the text.
    if (std::fabs(x) < 4.0e9) {
        const double p = x * 1e6;
        // Half to even: adding and taking away 2^52 rounds in the FPU's default mode.
        const double big = 4503599627370496.0;
        double n = p >= 0 ? (p + big) - big : (p - big) + big;
        if (n == 0)
            n = std::copysign(0.0, p);   // "-0.000000" reads back as -0
        const double d = p - n;
        if (Q_UNLIKELY(d == 0.5 || d == -0.5)) {
            // p is a tie; the exact product decides unless it is one too.
            const double err = std::fma(x, 1e6, -p);
            if (err != 0)
                n = std::floor(p) + (err > 0 ? 1 : 0);
        }
        return n / 1e6;
    }
    return RoundLarge(x);
}

} // namespace

double CEval::RoundValue(double x)
{
    return Round6(x);
}

// ---------------------------------------------------------------------------------------------
// Variables

namespace {

// A text's hash for the evaluator's own tables: names and statements are short, and hashed
// 4 characters at a time.
quint64 TextHash(const QChar* p, qsizetype n)
{
    quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(n);
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    if (i < n) {
        quint64 w = 0;
        std::memcpy(&w, p + i, size_t(n - i) * sizeof(QChar));
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    h ^= h >> 29;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 32;
    return h;
}

// Fingerprints of the texts an evaluator met once (a text whose fingerprint is there is compiled).
const size_t kSeenPlaces = 512;

// Each variable table's identity, so that kept slots and statements are never used on another.
std::atomic<quint64> g_nextEvalOwner{1};

// Slots are dropped (and compiled statements resolve their names again) when variables are
// cleared while more names than this were ever seen.
const size_t kMaxKeptSlots = 4096;

} // namespace

CEvalVars::CEvalVars() : m_nOwner(g_nextEvalOwner.fetch_add(1, std::memory_order_relaxed))
{
}

void CEvalVars::Expand(QString& name) const
{
    name = name.toUpper();
    const int at = int(name.indexOf(u'@'));
    if (at < 0)
        return;
    double index = 0;
    if (Lookup(name.mid(at + 1), index))
        name = name.left(at) + NumberToText(index, 0);
    else
        name.remove(u'@');
}

int CEvalVars::FindSlot(const QString& key) const
{
    if (m_SlotBuckets.empty())
        return -1;
    const quint64 h = TextHash(key.constData(), key.size());
    const size_t mask = m_SlotBuckets.size() - 1;
    for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
        const int slot = m_SlotBuckets[i];
        if (slot < 0)
            return -1;
        if (m_SlotHashes[size_t(slot)] == h && m_SlotNames[size_t(slot)] == key)
            return slot;
    }
}

int CEvalVars::MakeSlot(const QString& key)
{
    const int found = FindSlot(key);
    if (found >= 0)
        return found;
    const int slot = int(m_Slots.size());
    m_Slots.emplace_back();
    m_SlotNames.push_back(key);
    m_SlotHashes.push_back(TextHash(key.constData(), key.size()));
    if (m_Slots.size() * 2 > m_SlotBuckets.size()) {
        // Half full at most: the index is made again twice as large.
        m_SlotBuckets.assign(qMax<size_t>(64, m_SlotBuckets.size() * 2), -1);
        const size_t mask = m_SlotBuckets.size() - 1;
        for (size_t s = 0; s < m_Slots.size(); ++s) {
            size_t i = size_t(m_SlotHashes[s]) & mask;
            while (m_SlotBuckets[i] >= 0)
                i = (i + 1) & mask;
            m_SlotBuckets[i] = int(s);
        }
    } else {
        const size_t mask = m_SlotBuckets.size() - 1;
        size_t i = size_t(m_SlotHashes.back()) & mask;
        while (m_SlotBuckets[i] >= 0)
            i = (i + 1) & mask;
        m_SlotBuckets[i] = slot;
    }
    return slot;
}

void CEvalVars::ClearSlots()
{
    if (m_Slots.size() > kMaxKeptSlots) {
        m_Slots.clear();
        m_SlotNames.clear();
        m_SlotHashes.clear();
        m_SlotBuckets.clear();
        ++m_nGeneration;
    } else {
        for (CSlot& s : m_Slots)
            s.defined = false;
    }
    m_nDefined = 0;
    m_bTableValid = false;
}

bool CEvalVars::Lookup(const QString& key, double& value) const
{
    const int slot = FindSlot(key);
    if (slot < 0 || !m_Slots[size_t(slot)].defined)
        return false;
    value = m_Slots[size_t(slot)].value;
    return true;
}

void CEvalVars::SetAt(const QString& key, double value)
{
    SetSlot(MakeSlot(key), value);
}

void CEvalVars::SetAt(CSlotRef& ref, const QString& key, double value)
{
    if (ref.owner != m_nOwner || ref.generation != m_nGeneration || ref.slot < 0) {
        ref.owner = m_nOwner;
        ref.generation = m_nGeneration;
        ref.slot = MakeSlot(key);
    }
    SetSlot(ref.slot, value);
}

bool CEvalVars::RemoveKey(const QString& key)
{
    const int slot = FindSlot(key);
    if (slot < 0 || !m_Slots[size_t(slot)].defined)
        return false;
    m_Slots[size_t(slot)].defined = false;
    --m_nDefined;
    m_bTableValid = false;
    return true;
}

const QHash<QString, double>& CEvalVars::GetTable() const
{
    if (!m_bTableValid) {
        m_Table.clear();
        for (size_t i = 0; i < m_Slots.size(); ++i)
            if (m_Slots[i].defined)
                m_Table.insert(m_SlotNames[i], m_Slots[i].value);
        m_bTableValid = true;
    }
    return m_Table;
}

CEval::CEval()
{
    m_Postfix.reserve(32);
    m_Operators.reserve(16);
    m_Values.reserve(16);
    ClearVars();
}

void CEval::SetVar(const QString& name, double value)
{
    if (MakeKey(name)) {
        if (m_sKey.isEmpty())
            return;
        const char16_t c = m_sKey[0].unicode();
        if (!IsAsciiLetter(c) && c != '_')
            throw CScriptError(QStringLiteral("Not a valid symbol: ") + name);
        SetAt(m_sKey, value);
        return;
    }
    QString key = name;
    Expand(key);
    if (key.isEmpty())
        return;
    const char16_t c = key[0].unicode();
    if (!IsAsciiLetter(c) && c != '_')
        throw CScriptError(QStringLiteral("Not a valid symbol: ") + name);
    SetAt(key, value);
}

namespace {

bool IsListSeparator(QChar c)
{
    const char16_t u = c.unicode();
    return u == ',' || u == ';' || u == '\t' || u == '\n';
}

bool IsListBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == '\v' || u == '\f';
}

// The items of a list as a tokenizer with default options splits it. SetVars runs before every
// formula, so the common text (no '~' continuation) is split in place; keep holds the items
// when the tokenizer had to do it.
void SplitList(const QString& text, QVarLengthArray<QStringView, 64>& items, QStringList& keep)
{
    if (text.contains(u'~')) {
        CTokenizer tokens(text);
        tokens.Tokenize();
        keep = tokens.m_Tokens;
        for (const QString& t : keep)
            items.append(t);
        return;
    }
    const QChar* p = text.constData();
    const int n = int(text.size());
    int pos = 0;
    while (pos < n) {
        while (pos < n && p[pos] == u' ')
            ++pos;
        int end = pos;
        while (end < n && !IsListSeparator(p[end]))
            ++end;
        int a = pos, b = end;
        while (a < b && IsListBlank(p[a]))
            ++a;
        while (b > a && IsListBlank(p[b - 1]))
            --b;
        items.append(QStringView(p + a, b - a));
        pos = end + 1;
    }
}

} // namespace

// The names of a SetVars list with their slots: a plain valid name has its slot; an empty one
// sets nothing (-1); any other goes through SetVar at the time (-2), since an '@' in it reads a
// variable the list may set first, and an invalid one fails there.
const QVector<int>& CEval::NamesSlots(const QString& names)
{
    if (m_nSetVarsGeneration == m_nGeneration && m_sSetVarsNames.size() == names.size()
        && (m_sSetVarsNames.constData() == names.constData()
            || std::memcmp(m_sSetVarsNames.constData(), names.constData(), size_t(names.size()) * sizeof(QChar)) == 0)
        && !m_sSetVarsNames.isNull())
        return m_SetVarsSlots;
    QVarLengthArray<QStringView, 64> nameList;
    QStringList keep;
    SplitList(names, nameList, keep);
    m_SetVarsSlots.clear();
    m_SetVarsNameList.clear();
    for (const QStringView name : nameList) {
        m_SetVarsNameList.append(name.toString());
        int slot = -2;
        if (MakeKey(name)) {
            if (m_sKey.isEmpty())
                slot = -1;
            else if (IsAsciiLetter(m_sKey[0].unicode()) || m_sKey[0] == u'_')
                slot = MakeSlot(m_sKey);
        }
        m_SetVarsSlots.append(slot);
    }
    m_sSetVarsNames = names;
    if (m_sSetVarsNames.isNull())
        m_sSetVarsNames = QStringLiteral("");   // null marks "nothing kept"
    m_nSetVarsGeneration = m_nGeneration;
    return m_SetVarsSlots;
}

namespace {

// NumberValue of a list item; a plain decimal ('-', digits, '.' and digits) is read directly,
// as strtod reads it.
double ListNumber(QStringView item)
{
    const int n = int(item.size());
    if (n > 0 && n <= 40) {
        char buf[48];
        int i = 0, digits = 0, pointAt = -1;
        if (item[0] == u'-') {
            buf[0] = '-';
            i = 1;
        }
        bool plain = true;
        for (; i < n && plain; ++i) {
            const char16_t c = item[i].unicode();
            if (c >= '0' && c <= '9')
                ++digits;
            else if (c == '.' && pointAt < 0 && digits > 0)
                pointAt = i;
            else
                plain = false;
            buf[i] = char(c);
        }
        if (plain && digits > 0 && (pointAt < 0 || pointAt + 1 < n)) {
            double v = 0;
            if (std::from_chars(buf, buf + n, v).ec == std::errc())
                return v;
        }
    }
    return NumberValue(QString::fromRawData(item.data(), item.size()));
}

} // namespace

void CEval::ValueNumbers(const QString& values, QVector<double>& numbers)
{
    QVarLengthArray<QStringView, 64> valueList;
    QStringList keepValues;
    SplitList(values, valueList, keepValues);
    numbers.resize(valueList.size());
    for (int i = 0; i < valueList.size(); ++i)
        numbers[i] = ListNumber(valueList[i]);
}

void CEval::SetVars(const QString& names, const QString& values)
{
    QVector<double> numbers;
    ValueNumbers(values, numbers);
    SetVars(names, numbers.constData(), int(numbers.size()));
}

void CEval::SetVars(const QString& names, const double* values, int count)
{
    // Copies: a name set through SetVar may make slots, which must not disturb the list in use.
    const QVector<int> slotOf = NamesSlots(names);
    const QStringList nameList = m_SetVarsNameList;
    const int n = qMin(int(slotOf.size()), count);
    for (int i = 0; i < n; ++i) {
        if (slotOf[i] >= 0)
            SetSlot(slotOf[i], values[i]);
        else if (slotOf[i] == -2)
            SetVar(nameList[i], values[i]);
    }
}

bool CEval::GetVar(const QString& name, double& value) const
{
    QString key = name;
    Expand(key);
    if (Lookup(key, value))
        return true;
    value = 0;
    return false;
}

bool CEval::IsVar(const QString& name) const
{
    double value;
    return GetVar(name, value);
}

void CEval::RemoveVar(const QString& name)
{
    QString key = name;
    Expand(key);
    RemoveKey(key);
}

void CEval::ClearVars()
{
    ClearSlots();
    SetAt(QStringLiteral("PI"), kPi);
}

void CEval::SwapVars(const QString& a, const QString& b)
{
    QString ka = a, kb = b;
    Expand(ka);
    Expand(kb);
    const int sa = FindSlot(ka);
    if (sa < 0 || !m_Slots[size_t(sa)].defined)
        return;
    const int sb = FindSlot(kb);
    if (sb < 0 || !m_Slots[size_t(sb)].defined)
        return;
    std::swap(m_Slots[size_t(sa)].value, m_Slots[size_t(sb)].value);
    m_bTableValid = false;
}

bool CEval::IsSameSymbol(const QString& a, const QString& b) const
{
    QString ka = a, kb = b;
    Expand(ka);
    Expand(kb);
    return ka == kb;
}

// The key of a plain name (ASCII, no '@') upper-cased into the scratch buffer; false for any
// other name, which takes the general expansion.
bool CEval::MakeKey(QStringView name)
{
    const int n = int(name.size());
    m_sKey.resize(n);
    QChar* d = m_sKey.data();
    for (int i = 0; i < n; ++i) {
        char16_t c = name[i].unicode();
        if (c >= 'a' && c <= 'z')
            c = char16_t(c - ('a' - 'A'));
        else if (c == '@' || c > 127)
            return false;
        d[i] = QChar(c);
    }
    return true;
}

bool CEval::LookupName(QStringView name, double& value)
{
    if (MakeKey(name))
        return Lookup(m_sKey, value);
    QString key = name.toString();
    Expand(key);
    return Lookup(key, value);
}

// ---------------------------------------------------------------------------------------------
// Functions

bool CEval::IsFunction(const QString& name) const
{
    return FindFunction(name) >= 0;
}

int CEval::GetArgCount(const QString& name) const
{
    const int f = FindFunction(name);
    return f < 0 ? -1 : kFunctions[f].function.GetArgCount();
}

double CEval::CallFunction(const QString& name, const double* args) const
{
    const int f = FindFunction(name);
    if (f < 0)
        return 0;
    const double v = kFunctions[f].function.Evaluate(args);
    return (kFunctions[f].function.Id() == FN_ANGLE && m_bNegAngles) ? -v : v;
}

// A binary operator on two values. A division by zero gives DBL_MAX marked; a comparison or a
// logical operator gives 0 or 1 unmarked; the rest is rounded and carries the operands' marks.
inline CEval::Value CEval::Binary(char op, Value l, Value r)
{
    double v = 0;
    switch (op) {
    case '+': v = l.value + r.value; break;
    case '-': v = l.value - r.value; break;
    case '*': v = l.value * r.value; break;
    case '/':
        if (r.value == 0)
            return {DBL_MAX, true};
        v = l.value / r.value;
        break;
    case '^': v = std::pow(l.value, r.value); break;
    default: {
        bool b = false;
        switch (op) {
        case '?': b = l.value == r.value; break;
        case '#': b = l.value != r.value; break;
        case '<': b = l.value < r.value; break;
        case '{': b = l.value <= r.value; break;
        case '>': b = l.value > r.value; break;
        case '}': b = l.value >= r.value; break;
        case '&': b = l.value != 0 && r.value != 0; break;
        case '|': b = l.value != 0 || r.value != 0; break;
        }
        return {b ? 1.0 : 0.0, false};
    }
    }
    return {Round6(v), l.marked || r.marked};
}

// A function inside a statement. A result computed from a division by zero stays marked; `in`
// answers 0 or 1 unmarked; iif, min, max, min4 and max4 carry the mark of the argument they return.
CEval::Value CEval::CallBuiltIn(int f, const Value* args) const
{
    const CBuiltInFunction& fn = kFunctions[f].function;
    const int argc = fn.GetArgCount();
    double a[4];
    bool anyMarked = false;
    for (int i = 0; i < argc; ++i) {
        a[i] = args[i].value;
        anyMarked = anyMarked || args[i].marked;
    }
    switch (fn.Id()) {
    case FN_FRAC:
    case FN_INT:
        if (!FitsInt32(std::trunc(a[0])))
            Fail(args[0].marked ? kDivisionByZero : kOutOfRange);
        break;
    case FN_IN:
        return {fn.Evaluate(a), false};
    case FN_IIF:
        return {Round6(a[2] != 0 ? a[1] : a[0]), a[2] != 0 ? args[1].marked : args[0].marked};
    case FN_MIN:
    case FN_MAX:
    case FN_MIN4:
    case FN_MAX4: {
        const bool wantMin = fn.Id() == FN_MIN || fn.Id() == FN_MIN4;
        int best = argc - 1;   // the first argument
        for (int i = argc - 2; i >= 0; --i)
            if (wantMin ? a[i] < a[best] : a[i] > a[best])
                best = i;
        return {Round6(a[best]), args[best].marked};
    }
    default:
        break;
    }
    double v = fn.Evaluate(a);
    if (fn.Id() == FN_ANGLE && m_bNegAngles)
        v = -v;
    return {Round6(v), anyMarked};
}

// ---------------------------------------------------------------------------------------------
// Statements

bool CEval::Evaluate(const QString& statement, double& result, CCompiledRef* keep)
{
    result = 0;
    result = EvalStatement(statement, nullptr, keep);
    return true;
}

bool CEval::EvaluateInt(const QString& statement, int& result, CCompiledRef* keep)
{
    result = 0;
    int value = 0;
    EvalStatement(statement, &value, keep);
    result = value;
    return true;
}

bool CEval::Execute(const QString& statement, CCompiledRef* keep)
{
    EvalStatement(statement, nullptr, keep);
    return true;
}

void CEval::SetStatementCache(bool on)
{
    m_bCache = on;
}

double CEval::EvalStatement(const QString& statement, int* intResult, CCompiledRef* keep)
{
    if (!m_bCache)
        return EvalUncached(statement, intResult);
    CEvalCompiled* c = FindCompiled(statement, keep);
    return c ? RunCompiled(*c, intResult) : EvalUncached(statement, intResult);
}

bool CEval::SplitStatement(const QString& statement, QString& work, QString& targetOut) const
{
    // '!=', '<=', '>=' and '==' become one-character operators; any other '=' that is not the
    // first character is an assignment, and the last one names the target. Blanks go from both
    // sides of an assignment.
    const int length = int(statement.size());
    work.resize(length);
    std::copy(statement.constData(), statement.constData() + length, work.data());
    bool hasTarget = false;
    for (;;) {
        const int p = int(work.indexOf(u'='));
        if (p <= 0)
            break;
        QChar* w = work.data();
        const char16_t before = w[p - 1].unicode();
        if (before == '!' || before == '<' || before == '>') {
            w[p - 1] = before == '!' ? u'#' : before == '<' ? u'{' : u'}';
            work.remove(p, 1);
        } else if (p + 1 < work.size() && w[p + 1] == u'=') {
            w[p] = u'?';
            work.remove(p + 1, 1);
        } else {
            targetOut.resize(p);
            QChar* t = targetOut.data();
            int k = 0;
            for (int i = 0; i < p; ++i)
                if (w[i] != u' ')
                    t[k++] = w[i];
            targetOut.resize(k);
            int j = 0;
            const int n = int(work.size());
            for (int i = p + 1; i < n; ++i)
                if (w[i] != u' ')
                    w[j++] = w[i];
            work.resize(j);
            hasTarget = true;
        }
    }
    return hasTarget;
}

// A statement's value: none from a division by zero, a finite number; and its integer, rounded
// half away from zero, within 32 bits.
double CEval::StatementValue(const Value& v, int* intResult)
{
    if (v.marked)
        Fail(kDivisionByZero);
    if (!std::isfinite(v.value))
        Fail(kOutOfRange);
    if (intResult) {
        const double r = v.value > 0 ? v.value + 0.5 : v.value - 0.5;
        if (!FitsInt32(std::trunc(r)))
            Fail(kOutOfRange);
        *intResult = int(r);
    }
    return v.value;
}

double CEval::EvalUncached(const QString& statement, int* intResult)
{
    // All of it happens in buffers of the evaluator's own.
    const bool hasTarget = SplitStatement(statement, m_sWork, m_sTarget);
    const QString& work = m_sWork;
    const QString& target = m_sTarget;

    double result = 0;
    try {
        Value v{0, false};
        if (!work.isEmpty()) {
            Parse(work);
            v = EvaluatePostfix();
        }
        result = StatementValue(v, intResult);
        if (hasTarget)
            SetVar(target, result);
    } catch (CScriptError& e) {
        e.m_sError = e.m_sError + QStringLiteral(" in '") + statement + u'\'';
        throw;
    } catch (const std::exception&) {
        throw CScriptError(QStringLiteral("Bad expression: ") + statement);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Compiled statements

// A statement as it was parsed once: the postfix tokens with the names it reads in the order the
// parse met them; a parse that failed keeps its message after those names (an undefined one of
// them is reported first, as the parse would). Slots are resolved per variable table.
struct CEvalCompiled {
    struct CName {
        QString written;   // as in the statement
        bool plain;        // ASCII without '@': a slot; otherwise looked up at each run
        QString key;       // plain: upper case
        int slot = -1;
    };
    QString text;
    bool hasTarget = false;
    QString target;
    bool targetPlain = false;   // a plain, valid name: set through its slot
    QString targetKey;
    int targetSlot = -1;
    bool empty = false;
    bool failed = false;
    QString error;
    bool dynamicNames = false;
    std::vector<CName> names;
    std::vector<int> nameSlots;   // per name: its slot, -1 looked up at each run
    std::vector<CEval::Token> postfix;
    int stop = -1;        // the evaluation fails with a stack underflow at this token (-1: none)
    int depth = 0;        // most values on the stack
    quint64 owner = 0;
    quint32 generation = 0;
    // A statement met once is run as text; compiled when it comes again.
    bool compiled = false;
    bool seen = false;
};

namespace {

bool SameText(const QString& a, const QString& b)
{
    return a.size() == b.size()
           && (a.constData() == b.constData()
               || std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0);
}

} // namespace

CEval::CCompiledRef CEval::Compile(const QString& statement)
{
    auto c = std::make_shared<CEvalCompiled>();
    c->text = statement;
    c->owner = m_nOwner;
    return c;
}

void CEval::CompileInto(CEvalCompiled& compiled)
{
    CEvalCompiled* c = &compiled;
    c->compiled = true;
    const QString& statement = c->text;
    QString work;
    c->hasTarget = SplitStatement(statement, work, c->target);
    if (c->hasTarget && MakeKey(c->target) && !m_sKey.isEmpty()
        && (IsAsciiLetter(m_sKey[0].unicode()) || m_sKey[0] == u'_')) {
        c->targetPlain = true;
        c->targetKey = m_sKey;
    }
    c->empty = work.isEmpty();
    if (!c->empty) {
        try {
            Parse(work, c);
            c->postfix = m_Postfix;
        } catch (const CScriptError& e) {
            c->failed = true;
            c->error = e.m_sError;
        }
    }
    // The stack the evaluation would build: where it would run out, and how deep it gets. A
    // token that always fails ends it.
    int depth = 0;
    for (int k = 0; k < int(c->postfix.size()) && c->stop < 0; ++k) {
        const Token& t = c->postfix[size_t(k)];
        int needs = 0, gives = 1;
        switch (t.kind) {
        case Token::Number:
        case Token::Variable:
            break;
        case Token::BadText:
        case Token::LeftParen:
            k = int(c->postfix.size());
            continue;
        case Token::Negate:
        case Token::Not:
            needs = 1;
            break;
        case Token::Function:
            needs = kFunctions[t.function].function.GetArgCount();
            break;
        case Token::Operator:
            if (t.op == '!') {
                k = int(c->postfix.size());
                continue;
            }
            needs = 2;
            break;
        }
        if (depth < needs) {
            c->stop = k;
            break;
        }
        depth += gives - needs;
        c->depth = qMax(c->depth, depth);
    }
    for (const CEvalCompiled::CName& n : c->names)
        c->dynamicNames = c->dynamicNames || !n.plain;
    ResolveSlots(*c);
}

void CEval::ResolveSlots(CEvalCompiled& c)
{
    c.nameSlots.clear();
    for (CEvalCompiled::CName& n : c.names) {
        n.slot = n.plain ? MakeSlot(n.key) : -1;
        c.nameSlots.push_back(n.slot);
    }
    for (Token& t : c.postfix)
        if (t.kind == Token::Variable)
            t.slot = c.names[size_t(t.function)].slot;
    c.targetSlot = c.targetPlain ? MakeSlot(c.targetKey) : -1;
    c.owner = m_nOwner;
    c.generation = m_nGeneration;
}

CEvalCompiled* CEval::FindCompiled(const QString& statement, CCompiledRef* keep)
{
    if (keep) {
        CEvalCompiled* kept = keep->get();
        if (kept && kept->owner == m_nOwner && SameText(kept->text, statement))
            return kept;
        // A kept statement is the caller's own: it does not take a place in the cache.
        *keep = Compile(statement);
        return keep->get();
    }
    // Where the text's characters are picks the place; the text itself decides.
    const quintptr where = quintptr(statement.constData());
    CRecent& recent = m_Recent[((where >> 4) ^ (where >> 10) ^ quintptr(statement.size())) & 63];
    if (recent.data == statement.constData() && recent.size == statement.size() && recent.compiled
        && SameText(recent.compiled->text, statement))
        return recent.compiled.get();

    const quint64 h = TextHash(statement.constData(), statement.size());
    const auto probe = [this, h, &statement](bool forInsert) {
        const size_t mask = m_Cache.size() - 1;
        size_t i = size_t(h) & mask;
        for (; m_Cache[i].compiled; i = (i + 1) & mask)
            if (!forInsert && m_Cache[i].hash == h && SameText(m_Cache[i].compiled->text, statement))
                break;
        return i;
    };
    size_t i = m_Cache.empty() ? 0 : probe(false);
    if (m_Cache.empty() || !m_Cache[i].compiled) {
        // The first time a text comes it runs as text; only its fingerprint stays.
        if (m_Seen.empty())
            m_Seen.assign(kSeenPlaces, 0);
        quint64& seen = m_Seen[size_t(h >> 20) & (kSeenPlaces - 1)];
        if (seen != h) {
            seen = h;
            return nullptr;
        }
        if (m_nCached >= EVAL_CACHE_SIZE) {
            for (CCacheEntry& e : m_Cache)
                e = CCacheEntry();
            for (CRecent& r : m_Recent)
                r = CRecent();
            m_nCached = 0;
        }
        if (size_t(m_nCached + 1) * 2 > m_Cache.size()) {
            // At most half full: twice the places, up to twice the cache size.
            std::vector<CCacheEntry> old;
            old.swap(m_Cache);
            m_Cache.resize(qMax<size_t>(32, old.size() * 2));
            const size_t mask = m_Cache.size() - 1;
            for (CCacheEntry& e : old) {
                if (!e.compiled)
                    continue;
                size_t k = size_t(e.hash) & mask;
                while (m_Cache[k].compiled)
                    k = (k + 1) & mask;
                m_Cache[k] = std::move(e);
            }
        }
        i = probe(true);
        CCompiledRef compiled = Compile(statement);
        CompileInto(*compiled);
        m_Cache[i].hash = h;
        m_Cache[i].compiled = std::move(compiled);
        ++m_nCached;
    }
    recent.data = statement.constData();
    recent.size = statement.size();
    recent.compiled = m_Cache[i].compiled;
    return m_Cache[i].compiled.get();
}

double CEval::RunCompiled(CEvalCompiled& c, int* intResult)
{
    if (!c.compiled) {
        // The first time as text: a statement run once costs no more than before.
        if (!c.seen) {
            c.seen = true;
            return EvalUncached(c.text, intResult);
        }
        CompileInto(c);
    }
    if (c.owner != m_nOwner || c.generation != m_nGeneration)
        ResolveSlots(c);
    double result = 0;
    try {
        // The names in the order the parse met them: the first undefined one fails first.
        const int names = int(c.nameSlots.size());
        if (c.dynamicNames && int(m_DynamicValues.size()) < names)
            m_DynamicValues.resize(size_t(names));
        const int* slotOf = c.nameSlots.data();
        const CSlot* table = m_Slots.data();
        for (int i = 0; i < names; ++i) {
            bool defined;
            if (slotOf[i] >= 0) {
                defined = table[slotOf[i]].defined;
            } else {
                double value = 0;
                defined = LookupName(c.names[size_t(i)].written, value);
                m_DynamicValues[size_t(i)] = value;
            }
            if (!defined)
                throw CScriptError(QStringLiteral("Undefined symbol '") + c.names[size_t(i)].written + u'\'');
        }
        if (c.failed)
            throw CScriptError(c.error);
        result = StatementValue(c.empty ? Value{0, false} : EvaluateCompiled(c), intResult);
        if (c.hasTarget) {
            if (c.targetSlot >= 0)
                SetSlot(c.targetSlot, result);
            else
                SetVar(c.target, result);
        }
    } catch (CScriptError& e) {
        e.m_sError = e.m_sError + QStringLiteral(" in '") + c.text + u'\'';
        throw;
    } catch (const std::exception&) {
        throw CScriptError(QStringLiteral("Bad expression: ") + c.text);
    }
    return result;
}

// The postfix tokens of a compiled statement over a stack whose depth the compilation knows.
CEval::Value CEval::EvaluateCompiled(const CEvalCompiled& c)
{
    Value local[32];
    Value* stack = local;
    if (c.depth > 32) {
        if (int(m_Stack.size()) < c.depth)
            m_Stack.resize(size_t(c.depth));
        stack = m_Stack.data();
    }
    int sp = 0;
    const int end = c.stop >= 0 ? c.stop : int(c.postfix.size());
    const Token* tokens = c.postfix.data();
    for (int k = 0; k < end; ++k) {
        const Token& t = tokens[k];
        switch (t.kind) {
        case Token::Number:
            stack[sp++] = {t.value, false};
            break;
        case Token::Variable: {
            const double v = t.slot >= 0 ? m_Slots[size_t(t.slot)].value : m_DynamicValues[size_t(t.function)];
            if (!std::isfinite(v))
                throw CScriptError(QLatin1String(kBadToken) + NonFiniteText(v));
            stack[sp++] = {Round6(v), false};
            break;
        }
        case Token::BadText:
            throw CScriptError(QLatin1String(kBadToken) + NonFiniteText(t.value));
        case Token::LeftParen:
            throw CScriptError(QLatin1String(kBadToken) + u'(');
        case Token::Negate: {
            Value& v = stack[sp - 1];
            v.value = Round6(-v.value);
            break;
        }
        case Token::Not: {
            Value& v = stack[sp - 1];
            v = {v.value == 0 ? 1.0 : 0.0, false};
            break;
        }
        case Token::Function: {
            // The common ones of one value, and `in`, as CallBuiltIn has them, without the call.
            Value& top = stack[sp - 1];
            switch (kFunctions[t.function].function.Id()) {
            case FN_SIN: top.value = Round6(std::sin(top.value * kDegToRad)); continue;
            case FN_COS: top.value = Round6(std::cos(top.value * kDegToRad)); continue;
            case FN_ABS: top.value = Round6(std::fabs(top.value)); continue;
            case FN_SQR: top.value = Round6(std::sqrt(top.value)); continue;
            case FN_IN: {
                const double high = stack[sp - 1].value, low = stack[sp - 2].value, x = stack[sp - 3].value;
                sp -= 2;
                stack[sp - 1] = {(low <= x && x <= high) ? 1.0 : 0.0, false};
                continue;
            }
            default:
                break;
            }
            Value args[4];
            const int argc = kFunctions[t.function].function.GetArgCount();
            for (int a = 0; a < argc; ++a)
                args[a] = stack[--sp];
            stack[sp++] = CallBuiltIn(t.function, args);
            break;
        }
        case Token::Operator: {
            if (t.op == '!')
                throw CScriptError(QLatin1String(kBadToken) + u'!');
            const Value r = stack[--sp];
            stack[sp - 1] = Binary(t.op, stack[sp - 1], r);
            break;
        }
        }
    }
    if (c.stop >= 0)
        Fail(kStackUnderflow);
    return sp == 0 ? Value{0, false} : stack[sp - 1];
}

// ---------------------------------------------------------------------------------------------
// Parse: infix text to postfix tokens, with an operator stack

const CEval::Token& CEval::TopOperator() const
{
    if (m_Operators.empty())
        Fail(kStackUnderflow);
    return m_Operators.back();
}

CEval::Token CEval::PopOperator()
{
    if (m_Operators.empty())
        Fail(kStackUnderflow);
    const Token t = m_Operators.back();
    m_Operators.pop_back();
    return t;
}

void CEval::Parse(const QString& text, CEvalCompiled* compiled)
{
    enum State { Start, Operand, Binary, Unary, Comma };
    m_Postfix.clear();
    m_Operators.clear();
    State state = Start;
    int openParens = 0;
    int callCommas[kMaxOpenCalls];   // remaining commas of each open call, innermost last
    int openCalls = 0;

    const QChar* s = text.constData();
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        const char16_t c = s[i].unicode();
        if (c == ',') {
            if (openCalls == 0)
                Fail(kWrongArgCount);
            --callCommas[openCalls - 1];
            while (TopOperator().kind != Token::LeftParen)
                m_Postfix.push_back(PopOperator());
            state = Comma;
            ++i;
        } else if (c == '(') {
            if (state == Operand)
                Fail(kOperatorExpected);
            if (state == Unary)
                state = Binary;
            m_Operators.push_back({Token::LeftParen, 0, 0, 0});
            ++openParens;
            ++i;
        } else if (c == ')') {
            if (state != Operand)
                Fail(kOperandExpected);
            if (openParens == 0)
                Fail(kMissingOpening);
            while (TopOperator().kind != Token::LeftParen)
                m_Postfix.push_back(PopOperator());
            m_Operators.pop_back();
            --openParens;
            if (!m_Operators.empty() && m_Operators.back().kind == Token::Function) {
                if (callCommas[openCalls - 1] != 0)
                    Fail(kWrongArgCount);
                m_Postfix.push_back(PopOperator());
                --openCalls;
            }
            ++i;
        } else if (IsOperatorChar(c)) {
            if (state == Operand) {
                const Token op{Token::Operator, char(c), 0, 0};
                const int prec = OperatorPrecedence(char(c));
                while (!m_Operators.empty() && TokenPrecedence(m_Operators.back()) >= prec)
                    m_Postfix.push_back(PopOperator());
                m_Operators.push_back(op);
                state = Binary;
            } else if (state == Unary) {
                Fail(kOperandExpected);
            } else if (c == '-') {
                m_Operators.push_back({Token::Negate, 0, 0, 0});
                state = Unary;
            } else if (c == '!') {
                m_Operators.push_back({Token::Not, 0, 0, 0});
                state = Unary;
            } else if (c == '+') {
                state = Unary;
            } else {
                Fail(kOperandExpected);
            }
            ++i;
        } else if (IsAsciiDigit(c) || c == '.') {
            if (state == Operand)
                Fail(kOperatorExpected);
            const int start = i;
            int points = 0;
            while (i < n && (IsAsciiDigit(s[i].unicode()) || s[i] == u'.')) {
                if (s[i] == u'.' && ++points > 1)
                    Fail(kMultiplePoints);
                ++i;
            }
            if (i - start == 1 && c == '.')
                Fail(kInvalidOperand);
            // A literal keeps where it stands in the text, so that the postfix text shows it as written.
            m_Postfix.push_back({Token::Number, 0, LiteralValue(QStringView(s + start, i - start)), start, i - start});
            state = Operand;
        } else if (c <= ' ' || c > 127) {
            ++i;
        } else if (IsAsciiLetter(c) || c == '_') {
            const int start = i;
            while (i < n && (IsAsciiLetter(s[i].unicode()) || IsAsciiDigit(s[i].unicode()) ||
                             s[i] == u'@' || s[i] == u'_'))
                ++i;
            const QStringView name(s + start, i - start);
            const int f = FindFunction(name);
            if (f >= 0) {
                if (openCalls == kMaxOpenCalls)
                    Fail(kTooManyNested);
                const int argc = kFunctions[f].function.GetArgCount();
                callCommas[openCalls++] = argc - 1;
                m_Operators.push_back({Token::Function, 0, 0, f});
                if (i >= n || s[i] != u'(')
                    Fail(kMissingFnParen);
            } else {
                if (state == Operand)
                    Fail(kOperatorExpected);
                if (compiled) {
                    // Looked up at each run, in this order.
                    CEvalCompiled::CName n;
                    n.written = name.toString();
                    n.plain = MakeKey(name);
                    if (n.plain)
                        n.key = m_sKey;
                    compiled->names.push_back(n);
                    m_Postfix.push_back({Token::Variable, 0, 0, int(compiled->names.size()) - 1});
                    state = Operand;
                    continue;
                }
                double value = 0;
                if (!LookupName(name, value))
                    throw CScriptError(QStringLiteral("Undefined symbol '") + name.toString() + u'\'');
                if (std::isfinite(value))
                    m_Postfix.push_back({Token::Number, 0, RoundValue(value), 0});
                else
                    m_Postfix.push_back({Token::BadText, 0, value, 0});
                state = Operand;
            }
        } else {
            throw CScriptError(QStringLiteral("Unexpected character '") + QChar(c) +
                               QStringLiteral("' encountered"));
        }
    }
    if (state == Binary || state == Unary)
        Fail(kOperandExpected);
    if (openParens > 0)
        Fail(kClosingExpected);
    while (!m_Operators.empty())
        m_Postfix.push_back(PopOperator());
}

int CEval::TokenPrecedence(const Token& t)
{
    switch (t.kind) {
    case Token::Negate: return 8;
    case Token::Not: return 3;
    case Token::Operator: return OperatorPrecedence(t.op);
    default: return 0;   // "(" and function markers
    }
}

int CEval::GetPrecedence(const QString& token)
{
    if (token == QLatin1String("(-)"))
        return 8;
    if (token == QLatin1String("(!)"))
        return 3;
    if (token.size() != 1)
        return 0;
    return OperatorPrecedence(char(token[0].unicode() < 128 ? token[0].unicode() : 0));
}

// ---------------------------------------------------------------------------------------------
// Evaluation of the postfix tokens

CEval::Value CEval::PopValue()
{
    if (m_Values.empty())
        Fail(kStackUnderflow);
    const Value v = m_Values.back();
    m_Values.pop_back();
    return v;
}

CEval::Value CEval::EvaluatePostfix()
{
    m_Values.clear();
    try {
        for (const Token& t : m_Postfix) {
            switch (t.kind) {
            case Token::Number:
                m_Values.push_back({t.value, false});
                break;
            case Token::BadText:
                throw CScriptError(QLatin1String(kBadToken) + NonFiniteText(t.value));
            case Token::LeftParen:
            case Token::Variable:   // compiled statements only
                throw CScriptError(QLatin1String(kBadToken) + u'(');
            case Token::Negate: {
                const Value v = PopValue();
                m_Values.push_back({RoundValue(-v.value), v.marked});
                break;
            }
            case Token::Not: {
                const Value v = PopValue();
                m_Values.push_back({v.value == 0 ? 1.0 : 0.0, false});
                break;
            }
            case Token::Function: {
                Value args[4];
                const int argc = kFunctions[t.function].function.GetArgCount();
                for (int k = 0; k < argc; ++k)
                    args[k] = PopValue();
                m_Values.push_back(CallBuiltIn(t.function, args));
                break;
            }
            case Token::Operator: {
                if (t.op == '!')
                    throw CScriptError(QLatin1String(kBadToken) + u'!');
                const Value r = PopValue();
                const Value l = PopValue();
                m_Values.push_back(Binary(t.op, l, r));
                break;
            }
            }
        }
    } catch (const CScriptError&) {
        throw;
    } catch (const std::exception&) {
        throw CScriptError(QStringLiteral("Unknown Error in '") + PostfixText() + u'\'');
    }
    if (m_Values.empty())
        return {0, false};
    return m_Values.back();
}

QString CEval::PostfixText(const QString* source) const
{
    QString out;
    for (const Token& t : m_Postfix) {
        switch (t.kind) {
        case Token::Number:
            if (source && t.slot > 0)
                out += source->mid(t.function, t.slot);   // a literal, as written
            else
                out += QString::fromLatin1(CLocalePrintf("%f", t.value));
            break;
        case Token::BadText: out += NonFiniteText(t.value); break;
        case Token::Operator: out += QChar(t.op); break;
        case Token::Negate: out += QStringLiteral("(-)"); break;
        case Token::Not: out += QStringLiteral("(!)"); break;
        case Token::LeftParen: out += u'('; break;
        case Token::Variable: out += u'?'; break;   // compiled statements only
        case Token::Function:
            out += u'~' + QString::number(kFunctions[t.function].function.GetArgCount()) +
                   QString::fromLatin1(kFunctions[t.function].name);
            break;
        }
        out += u' ';
    }
    return out;
}

QString CEval::ToPostfix(const QString& text)
{
    Parse(text);
    return PostfixText(&text);
}

// ---------------------------------------------------------------------------------------------
// Classification of tokens and characters

bool CEval::IsSymbolStart(QChar c)
{
    return IsAsciiLetter(c.unicode()) || c == u'_';
}

bool CEval::IsSymbolChar(QChar c)
{
    const char16_t u = c.unicode();
    return IsAsciiLetter(u) || IsAsciiDigit(u) || u == '@' || u == '_';
}

bool CEval::IsNumber(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    if (t.size() == 1)
        return IsAsciiDigit(t[0].unicode());
    for (QChar c : t)
        if (!IsAsciiDigit(c.unicode()) && c != u'.' && c != u'-')
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Formatting

QString CEval::FormatValues(const QString& list)
{
    QString text = list;
    text.replace(QLatin1String("%i"), QLatin1String("%.0f"));
    CTokenizer tokens(text);
    tokens.m_bMatchQuotes = true;
    tokens.m_bMatchBrackets = true;
    tokens.SetSeparators(QStringLiteral(";,"));
    tokens.Tokenize();
    QVariantList values;
    try {
        const int last = qMin(tokens.GetCount(), 10);
        for (int i = 1; i < last; ++i) {
            double v = 0;
            Evaluate(tokens.GetToken(i), v);
            values << v;
        }
        QString out;
        if (!FormatSafe(tokens.GetToken(0), QStringLiteral("fFeEgG"), values, out))
            return QStringLiteral("?");
        return out;
    } catch (const std::exception&) {
        return QStringLiteral("?");
    }
}
