// The case fold of every SQLite connection: lower(), upper() and LIKE over all letters.
#include "platform/db/DbCaseFold.h"
#include "platform/db/DbException.h"

#include <QChar>
#include <QString>
#include <QVarLengthArray>
#include <sqlite3.h>
#include <string>

namespace {

// A byte that starts no valid UTF-8 sequence stands for itself, as a code point no valid text
// has (a lone surrogate), so it never folds and never equals a letter.
constexpr char32_t kRawByte = 0xDC00;

// The code point at `i` (advanced past it).
inline char32_t Decode(const unsigned char* s, int n, int& i)
{
    const unsigned char c = s[i];
    if (c < 0x80) {
        ++i;
        return c;
    }
    int more = 0;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        more = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        more = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        more = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return kRawByte + c;
    }
    if (i + more >= n) {   // cut short
        ++i;
        return kRawByte + c;
    }
    for (int k = 1; k <= more; ++k)
        if ((s[i + k] & 0xC0) != 0x80) {
            ++i;
            return kRawByte + c;
        }
    for (int k = 1; k <= more; ++k)
        cp = (cp << 6) | (s[i + k] & 0x3F);
    const bool overlong = (more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF));
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kRawByte + c;
    }
    i += more + 1;
    return cp;
}

inline void Encode(char32_t cp, std::string& out)
{
    if (cp >= kRawByte + 0x80 && cp <= kRawByte + 0xFF) {
        out += char(cp - kRawByte);
    } else if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

inline char32_t Fold(char32_t cp)
{
    if (cp < 0x80)
        return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
    return cp >= 0xD800 && cp <= 0xDFFF ? cp : QChar::toLower(cp);
}

// lower(X) and upper(X): NULL stays NULL, anything else is mapped as text.
template<bool Upper>
void MapCase(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;   // the result is NULL
    const auto* s = sqlite3_value_text(argv[0]);
    const int n = sqlite3_value_bytes(argv[0]);
    if (!s) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    std::string out;
    out.reserve(size_t(n));
    for (int i = 0; i < n;) {
        const char32_t cp = Decode(s, n, i);
        if (cp >= 0xD800 && cp <= 0xDFFF)
            Encode(cp, out);
        else
            Encode(Upper ? QChar::toUpper(cp) : QChar::toLower(cp), out);
    }
    sqlite3_result_text64(ctx, out.data(), sqlite3_uint64(out.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// like(P, X) and like(P, X, E): X LIKE P [ESCAPE E]. '%' matches any run of characters, '_' any
// one character, the escape character makes the next pattern character literal.
void Like(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const auto* p = sqlite3_value_text(argv[0]);
    const int np = sqlite3_value_bytes(argv[0]);
    const int limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    if (np > limit) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    char32_t escape = 0;
    bool hasEscape = false;
    if (argc == 3) {
        const auto* e = sqlite3_value_text(argv[2]);
        const int ne = sqlite3_value_bytes(argv[2]);
        if (!e)
            return;   // a NULL escape gives NULL
        int at = 0;
        if (ne > 0)
            escape = Decode(e, ne, at);
        if (ne == 0 || at != ne) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        hasEscape = true;
    }
    const auto* x = sqlite3_value_text(argv[1]);
    const int nx = sqlite3_value_bytes(argv[1]);
    if (!p || !x)
        return;   // NULL

    // The pattern as tokens: a literal (folded), one character or any run.
    enum : char32_t { kOne = 0xFFFFFFFEu, kAny = 0xFFFFFFFFu };
    QVarLengthArray<char32_t, 128> pat;
    for (int i = 0; i < np;) {
        const char32_t c = Decode(p, np, i);
        if (hasEscape && c == escape) {
            if (i >= np) {
                sqlite3_result_int(ctx, 0);   // an escape at the end matches nothing
                return;
            }
            pat.append(Fold(Decode(p, np, i)));
        } else if (c == '%') {
            if (pat.isEmpty() || pat.last() != kAny)
                pat.append(kAny);
        } else if (c == '_') {
            pat.append(kOne);
        } else {
            pat.append(Fold(c));
        }
    }
    QVarLengthArray<char32_t, 128> str;
    for (int i = 0; i < nx;)
        str.append(Fold(Decode(x, nx, i)));

    // Greedy match, going back to the last '%' on a mismatch: at most length x length steps.
    qsizetype pi = 0, si = 0, starP = -1, starS = 0;
    const qsizetype m = pat.size(), n = str.size();
    while (si < n) {
        if (pi < m && pat[pi] == kAny) {
            starP = pi++;
            starS = si;
        } else if (pi < m && (pat[pi] == kOne || pat[pi] == str[si])) {
            ++pi;
            ++si;
        } else if (starP >= 0) {
            pi = starP + 1;
            si = ++starS;
        } else {
            sqlite3_result_int(ctx, 0);
            return;
        }
    }
    while (pi < m && pat[pi] == kAny)
        ++pi;
    sqlite3_result_int(ctx, pi == m ? 1 : 0);
}

void Check(sqlite3* h, int rc, const char* what)
{
    if (rc != SQLITE_OK)
        throw CDbException(rc, QStringLiteral("The case fold (%1) could not be registered: %2")
                                   .arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(h))));
}

} // namespace

void DbRegisterCaseFold(sqlite3* h)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    Check(h, sqlite3_create_function_v2(h, "lower", 1, flags, nullptr, &MapCase<false>, nullptr, nullptr, nullptr), "lower");
    Check(h, sqlite3_create_function_v2(h, "upper", 1, flags, nullptr, &MapCase<true>, nullptr, nullptr, nullptr), "upper");
    Check(h, sqlite3_create_function_v2(h, "like", 2, flags, nullptr, &Like, nullptr, nullptr, nullptr), "like");
    Check(h, sqlite3_create_function_v2(h, "like", 3, flags, nullptr, &Like, nullptr, nullptr, nullptr), "like");
}
