// The texts of one language file as a user meets them, for tests that ask whether a text on the
// screen comes from that file: string-table texts (with their inserts standing for anything),
// menu and tool-bar entries without their "&" and key texts, dialog captions, and the parts of
// the sheet columns' "name;title;hint;width" strings.
#pragma once
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

class CLanguageTexts {
public:
    explicit CLanguageTexts(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        for (const QString& raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            const int eq = line.indexOf(QLatin1Char('='));
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('[')) || eq < 0)
                continue;
            QString value = line.mid(eq + 1).trimmed();
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            value.replace(QLatin1String("\\n"), QLatin1String("\n")).replace(QLatin1String("\\t"), QLatin1String("\t"));
            value.replace(QLatin1String("\\\""), QLatin1String("\""));
            if (value.startsWith(QLatin1String("popup:")))
                value = value.mid(6).trimmed();
            // Menu entries "<command>: <text>"; the key text after a tab is the system's.
            static const QRegularExpression command(QStringLiteral("^\\d+:\\s*"));
            value.remove(command);
            value = value.section(QLatin1Char('\t'), 0, 0);
            Add(value);
            if (value.contains(QLatin1Char(';')))
                for (const QString& part : value.split(QLatin1Char(';')))
                    Add(part);
            if (QString(value).remove(PluralChoice()).contains(QLatin1Char('|')))
                for (const QString& part : value.split(QLatin1Char('|')))
                    Add(part);
        }
    }

    bool IsEmpty() const { return m_plain.isEmpty(); }

    // Whether the text, or else each of its lines, is one of the file's texts ("&" left out,
    // a trailing ":" or "..." allowed).
    bool Knows(const QString& shown) const
    {
        if (KnowsLine(shown))
            return true;
        const QStringList lines = shown.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.size() < 2)
            return false;
        for (const QString& l : lines)
            if (!KnowsLine(l))
                return false;
        return true;
    }

private:
    static const QRegularExpression& PluralChoice()
    {
        static const QRegularExpression choice(QStringLiteral("\\{[^|}]*\\|[^}]*\\}"));
        return choice;
    }
    static QString Plain(QString s)
    {
        s.remove(QLatin1Char('&'));
        s = s.trimmed();
        while (s.endsWith(QLatin1Char(':')) || s.endsWith(QLatin1Char('.')))
            s.chop(1);
        return s.trimmed();
    }
    void Add(const QString& value)
    {
        const QString p = Plain(value);
        if (p.isEmpty())
            return;
        if (!p.contains(QRegularExpression(QStringLiteral("%\\d")))) {
            m_plain << p;
            return;
        }
        // Inserts stand for anything, a count's words "%n{one|many}" for either word; a text that
        // is little more than its inserts says nothing.
        QString words = p;
        words.remove(PluralChoice());
        if (words.split(QRegularExpression(QStringLiteral("%\\d"))).join(QString()).count(QRegularExpression(QStringLiteral("\\w"))) < 3)
            return;
        QString pattern;
        static const QRegularExpression part(QStringLiteral("%\\d\\{([^|}]*)\\|([^}]*)\\}|%\\d"));
        int at = 0;
        for (auto it = part.globalMatch(p); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            pattern += QRegularExpression::escape(p.mid(at, m.capturedStart() - at));
            pattern += m.capturedStart(1) >= 0
                           ? QStringLiteral("(?:%1|%2)").arg(QRegularExpression::escape(m.captured(1)),
                                                             QRegularExpression::escape(m.captured(2)))
                           : QStringLiteral(".*");
            at = m.capturedEnd();
        }
        pattern += QRegularExpression::escape(p.mid(at));
        m_patterns << QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                         QRegularExpression::DotMatchesEverythingOption);
    }
    bool KnowsLine(const QString& shown) const
    {
        const QString p = Plain(shown);
        if (p.isEmpty() || m_plain.contains(p))
            return true;
        for (const QRegularExpression& re : m_patterns)
            if (re.match(p).hasMatch())
                return true;
        return false;
    }

    QStringList m_plain;
    QVector<QRegularExpression> m_patterns;
};
