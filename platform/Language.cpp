// The loader of our language files and the text look-ups on them. Deliberately not the INI
// reader: ';' and '~' are ordinary characters in message texts.
#include "platform/Language.h"
#include "platform/FileOpen.h"
#include "platform/ProgramState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRecursiveMutex>
#include <QReadWriteLock>
#include <QRegularExpression>

namespace {

QString Problem(const QString& name, int line, const QString& what)
{
    return QStringLiteral("%1:%2: %3").arg(name).arg(line).arg(what);
}

// Decodes \n, \t, \\ and \"; other backslashes stay as written. A text that starts with '"'
// must end with the matching '"' and keeps the blanks inside. False when it is malformed.
bool DecodeText(const QString& raw, QString& out)
{
    out.clear();
    const bool quoted = raw.startsWith(QLatin1Char('"'));
    int i = quoted ? 1 : 0;
    for (; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == QLatin1Char('\\') && i + 1 < raw.size()) {
            const QChar n = raw[i + 1];
            if (n == QLatin1Char('n')) { out += QLatin1Char('\n'); ++i; continue; }
            if (n == QLatin1Char('t')) { out += QLatin1Char('\t'); ++i; continue; }
            if (n == QLatin1Char('\\')) { out += QLatin1Char('\\'); ++i; continue; }
            if (n == QLatin1Char('"')) { out += QLatin1Char('"'); ++i; continue; }
            out += c;
            continue;
        }
        if (quoted && c == QLatin1Char('"'))
            return i == raw.size() - 1;   // the closing quote ends the line
        out += c;
    }
    return !quoted;   // a quoted text without its closing quote
}

QString FoldKey(const QString& s)
{
    return s.trimmed().toLower();
}

QReadWriteLock& LanguageLock()
{
    static QReadWriteLock lock;
    return lock;
}

} // namespace

void CLanguageFile::Clear()
{
    m_sPath.clear();
    m_Strings.clear();
    m_Sections.clear();
    m_Keys.clear();
    m_Lines.clear();
}

bool CLanguageFile::Load(const QString& path, QStringList* problems)
{
    // A named pipe would hold the start for ever, a device or a file of gigabytes fill the memory.
    QFile f;
    QString refusal;
    if (!OpenRegularFile(f, path, &refusal)) {
        if (problems)
            problems->append(refusal);
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (problems)
            problems->append(QStringLiteral("%1: %2").arg(path, f.errorString()));
        return false;
    }
    Parse(QString::fromUtf8(bytes), path, problems);
    m_sPath = path;
    return true;
}

void CLanguageFile::Parse(const QString& text, const QString& name, QStringList* problems)
{
    Clear();
    m_sPath = name;
    QString content = text;
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    const QStringList lines = content.split(QLatin1Char('\n'));
    QString section;   // lower case; "" before the first header
    bool inSection = false;
    auto report = [&](int line, const QString& what) {
        if (problems)
            problems->append(Problem(name, line, what));
    };
    for (int n = 0; n < lines.size(); ++n) {
        const int lineNo = n + 1;
        QString line = lines[n];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QString t = line.trimmed();
        if (t.isEmpty())
            continue;
        if (t.startsWith(QLatin1Char('['))) {
            if (!t.endsWith(QLatin1Char(']')) || t.size() < 3) {
                report(lineNo, QStringLiteral("malformed section header"));
                inSection = false;
                continue;
            }
            section = FoldKey(t.mid(1, t.size() - 2));
            inSection = true;
            continue;
        }
        const int eq = t.indexOf(QLatin1Char('='));
        if (!inSection || eq <= 0) {
            report(lineNo, inSection ? QStringLiteral("expected \"id = text\"")
                                     : QStringLiteral("line outside a section"));
            continue;
        }
        const QString key = t.left(eq).trimmed();
        QString value;
        if (!DecodeText(t.mid(eq + 1).trimmed(), value)) {
            report(lineNo, QStringLiteral("unterminated quoted text"));
            continue;
        }
        if (section == QLatin1String("strings")) {
            bool ok = false;
            const uint id = key.toUInt(&ok);
            if (!ok) {
                report(lineNo, QStringLiteral("\"%1\" is not a string id").arg(key));
                continue;
            }
            if (m_Strings.contains(id)) {
                report(lineNo, QStringLiteral("duplicate id %1").arg(id));
                continue;
            }
            m_Strings.insert(id, value);
            m_Keys[section].append(key);
            m_Lines[section].insert(FoldKey(key), lineNo);
        } else {
            QHash<QString, QString>& entries = m_Sections[section];
            const QString k = FoldKey(key);
            if (entries.contains(k)) {
                report(lineNo, QStringLiteral("duplicate key \"%1\"").arg(key));
                continue;
            }
            entries.insert(k, value);
            m_Keys[section].append(key);
            m_Lines[section].insert(k, lineNo);
        }
    }
}

QString CLanguageFile::Text(const QString& section, const QString& key) const
{
    return m_Sections.value(FoldKey(section)).value(FoldKey(key));
}

QStringList CLanguageFile::Keys(const QString& section) const
{
    return m_Keys.value(FoldKey(section));
}

CLanguageFile& CurrentLanguage()
{
    static CLanguageFile language;
    return language;
}

namespace {

// The language that gives a message its words when the language in force has none for it (a
// language file of an older build, one cut short, a module's id): the program's other language,
// from the folder of the language in force, read when a message first needs it.
struct FallbackLanguage {
    // Recursive: a refusal worded while the other language is read asks for its words here.
    QRecursiveMutex mutex;
    bool tried = false;
    CLanguageFile file;
};

FallbackLanguage& Fallback()
{
    static FallbackLanguage f;
    return f;
}

QString FallbackText(UINT id, const QString& currentPath)
{
    FallbackLanguage& f = Fallback();
    QMutexLocker lock(&f.mutex);
    if (!f.tried) {
        f.tried = true;
        const QString folder = currentPath.isEmpty() ? g_sWorkingDir : QFileInfo(currentPath).absolutePath();
        const QString current = QFileInfo(currentPath).fileName();
        for (const char* code : { "ENU", "DEU" }) {
            const QString name = QStringLiteral("Kestrin_%1.lng").arg(QLatin1String(code));
            if (folder.isEmpty() || name.compare(current, Qt::CaseInsensitive) == 0)
                continue;
            const QString path = QDir(folder).filePath(name);
            if (QFileInfo(path).isFile() && f.file.Load(path) && f.file.Count() > 0)
                break;
            f.file.Clear();
        }
    }
    return f.file.String(id);
}

} // namespace

bool LoadLanguage(const QString& path, QStringList* problems)
{
    CLanguageFile file;
    if (!file.Load(path, problems))
        return false;
    QWriteLocker lock(&LanguageLock());
    CurrentLanguage() = file;
    {
        // The other language is looked for again beside the new one.
        FallbackLanguage& f = Fallback();
        QMutexLocker fallback(&f.mutex);
        f.tried = false;
        f.file.Clear();
    }
    return true;
}

QString _str(UINT id)
{
    QReadLocker lock(&LanguageLock());
    return CurrentLanguage().String(id);
}

QString FillInserts(const QString& text, const QStringList& inserts)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('%') && i + 1 < text.size()) {
            const ushort d = text[i + 1].unicode();
            if (d >= '1' && d <= '9' && int(d - '1') < inserts.size()) {
                const QString& insert = inserts[d - '1'];
                // "%n{one|many}": the word for the count in insert n, not the insert itself.
                const int close = i + 2 < text.size() && text[i + 2] == QLatin1Char('{')
                                      ? text.indexOf(QLatin1Char('}'), i + 3) : -1;
                const int bar = close > 0 ? text.indexOf(QLatin1Char('|'), i + 3) : -1;
                if (bar > 0 && bar < close) {
                    out += insert.trimmed() == QLatin1String("1") ? text.mid(i + 3, bar - i - 3)
                                                                   : text.mid(bar + 1, close - bar - 1);
                    i = close;
                    continue;
                }
                out += insert;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString MessageText(UINT id)
{
    QString path;
    {
        QReadLocker lock(&LanguageLock());
        const CLanguageFile& language = CurrentLanguage();
        const QString text = language.String(id);
        if (!text.isEmpty())
            return text;
        path = language.Path();
    }
    return FallbackText(id, path);
}

namespace {

// A pattern that matches a line worded by a message text, whatever its inserts: each "%n" a
// group of its own (again where it stands twice), each "%n{one|many}" the word that stood there.
struct CWordedLine {
    QRegularExpression pattern;
    QVector<int> inserts;   // the inserts (1-9) the text holds
};

CWordedLine Worded(const QString& text)
{
    CWordedLine w;
    QString rx = QStringLiteral("^");
    QVector<int> seen;
    int literal = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('%') || i + 1 >= text.size() || text[i + 1] < QLatin1Char('1') || text[i + 1] > QLatin1Char('9'))
            continue;
        rx += QRegularExpression::escape(text.mid(literal, i - literal));
        const int n = text[i + 1].unicode() - '0';
        const int close = i + 2 < text.size() && text[i + 2] == QLatin1Char('{') ? text.indexOf(QLatin1Char('}'), i + 3) : -1;
        const int bar = close > 0 ? text.indexOf(QLatin1Char('|'), i + 3) : -1;
        if (bar > 0 && bar < close) {
            // The word of the count: which one stood tells the count when the insert is not shown.
            rx += QStringLiteral("(?:(?<one%1x%2>%3)|%4)")
                      .arg(n)
                      .arg(i)
                      .arg(QRegularExpression::escape(text.mid(i + 3, bar - i - 3)),
                           QRegularExpression::escape(text.mid(bar + 1, close - bar - 1)));
            literal = close + 1;
            i = close;
        } else {
            rx += seen.contains(n) ? QStringLiteral("\\k<in%1>").arg(n) : QStringLiteral("(?<in%1>.*?)").arg(n);
            if (!seen.contains(n))
                seen << n;
            literal = i + 2;
            ++i;
        }
        if (!w.inserts.contains(n))
            w.inserts << n;
    }
    rx += QRegularExpression::escape(text.mid(literal)) + QStringLiteral("$");
    w.pattern.setPattern(rx);
    return w;
}

// The inserts of a line worded by `text`; false when the line is not.
bool InsertsOf(const QString& line, const QString& text, QStringList& inserts)
{
    const CWordedLine w = Worded(text);
    const QRegularExpressionMatch m = w.pattern.match(line);
    if (!m.hasMatch())
        return false;
    inserts = QStringList(9, QString());
    for (int n : w.inserts) {
        QString value = m.captured(QStringLiteral("in%1").arg(n));
        if (value.isNull()) {
            // Only its word stood: the singular says one, the plural many.
            bool one = false;
            for (const QString& name : w.pattern.namedCaptureGroups())
                if (name.startsWith(QStringLiteral("one%1x").arg(n)) && !m.captured(name).isNull())
                    one = true;
            value = one ? QStringLiteral("1") : QStringLiteral("2");
        }
        inserts[n - 1] = value;
    }
    return true;
}

} // namespace

QString StoredTextInLanguage(const QString& text, const QVector<UINT>& ids, const CInsertReword& reword)
{
    QString path;
    {
        QReadLocker lock(&LanguageLock());
        path = CurrentLanguage().Path();
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        for (UINT id : ids) {
            const QString here = _str(id), other = FallbackText(id, path);
            QStringList inserts;
            if (here.isEmpty())
                continue;   // no words to put it in
            if (InsertsOf(line, here, inserts))
                break;      // worded in the language in force
            if (!other.isEmpty() && other != here && InsertsOf(line, other, inserts)) {
                if (reword)
                    for (int n = 0; n < inserts.size(); ++n)
                        if (!inserts[n].isEmpty())
                            inserts[n] = reword(id, n + 1, inserts[n]);
                line = FillInserts(here, inserts);
                break;
            }
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString FormatStr(UINT id, const QStringList& inserts)
{
    const QString text = MessageText(id);
    if (!text.isEmpty())
        return FillInserts(text, inserts);
    // No language has words for it: its number and what it would have said.
    QStringList parts;
    for (const QString& insert : inserts)
        parts << insert.trimmed();
    const QString number = QStringLiteral("[%1]").arg(id);
    return parts.isEmpty() ? number : number + QLatin1Char(' ') + parts.join(QStringLiteral(", "));
}
