// Formula script layout: re-indenting a script by its block keywords, and removing a macro
// from every part's formula script.
#include "catalog/Catalog.h"
#include "catalog/CatalogCall.h"
#include "catalog/CatalogCache.h"
#include <QRegularExpression>

namespace {

// Lays out formula scripts and deletes a named macro from the part scripts in table Teile.
// ReformatMacro works line by line: the first word of a line goes to Closes before the line is
// written and to Opens after it, so a closer steps back and an opener indents what follows.
// DeleteAllMacros compares lines after CutComment and Compact, drops the matching blocks and
// passes only the changed scripts through ReformatMacro. The new scripts are stored in one
// transaction, and the caches are dropped both after success and after a database error.
bool Opens(const QString& key)
{
    static const QStringList keys = {QStringLiteral("macro"), QStringLiteral("if"), QStringLiteral("ifdef"),
                                     QStringLiteral("ifndef"), QStringLiteral("else"), QStringLiteral("repeat"),
                                     QStringLiteral("view")};
    return keys.contains(key);
}

// "else" stands in both lists: its own line steps back to the level of the "if", and its body is
// indented again.
bool Closes(const QString& key)
{
    static const QStringList keys = {QStringLiteral("endm"), QStringLiteral("else"), QStringLiteral("endif"),
                                     QStringLiteral("loop")};
    return keys.contains(key);
}

// A line without its comment: cut at the first ';' outside double quotes, as the loader reads it.
QString CutComment(const QString& line)
{
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        if (line[i] == QLatin1Char('"'))
            quoted = !quoted;
        else if (line[i] == QLatin1Char(';') && !quoted)
            return line.left(i);
    }
    return line;
}

// Makes a comparison blind to case and spacing: "MACRO  Foo" and "macro foo" both give "macrofoo".
QString Compact(const QString& line)
{
    QString s;
    for (QChar c : line)
        if (!c.isSpace())
            s += c.toLower();
    return s;
}

} // namespace

void CCatalog::ReformatMacro(QString& text)
{
    try {
        QString source = text;
        source.remove(QLatin1Char('\r'));
        static const QRegularExpression ws(QStringLiteral("\\s+"));
        QString out;
        // Example: the lines macro, if, a statement, endif, endm are written at levels 0, 1, 2, 1,
        // 0, with two spaces for each level.
        int level = 0;
        QString previous;
        for (const QString& raw : source.split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.isEmpty())
                continue;
            // A comment line gets the key ";" whatever follows the sign, so a keyword that is
            // commented out does not move the indentation.
            QString key = line.startsWith(QLatin1Char(';')) ? QStringLiteral(";") : line.section(ws, 0, 0).toLower();
            const QString kind = key == QLatin1String("ifdef") || key == QLatin1String("ifndef") ? QStringLiteral("if") : key;
            // The floor of 0 keeps a surplus closer from giving a negative width.
            if (Closes(key))
                level = std::max(0, level - 1);
            bool blank = false;
            if (kind == QLatin1String("macro") && previous.startsWith(QLatin1String("end")))
                blank = true;
            if (kind == QLatin1String("if") && previous == QLatin1String("endif"))
                blank = true;
            // No keyword in Closes ends a view, so each one starts again at level 0 and Opens then
            // sets its body to level 1.
            if (kind == QLatin1String("view")) {
                blank = true;
                level = 0;
            }
            if (kind == QLatin1String(";") && previous != QLatin1String(";"))
                blank = true;
            // The rules above share one flag, so at most one empty line is added, and none at the
            // head of the text.
            if (blank && !out.isEmpty())
                out += QStringLiteral("\r\n");
            out += QString(level * 2, QLatin1Char(' ')) + line + QStringLiteral("\r\n");
            if (Opens(key))
                ++level;
            previous = kind;
        }
        text = out;
    } catch (...) {
        // The text stays as it was.
    }
}

bool CCatalog::DeleteAllMacros(const QString& name)
try {
    CATALOG_CALL;
    if (!IsOpen())
        return false;
    // The whole compacted line must equal this: name "Foo" matches "Macro foo" but not "macro
    // foo2".
    const QString pattern = Compact(QStringLiteral("macro") + name);
    try {
        // All parts or none: a failure leaves every script as it was.
        CDbTransaction transaction(*m_db);
        const CDbRows rows = m_db->Select(QStringLiteral("SELECT TeileID, Formulas FROM Teile WHERE Formulas IS NOT NULL "
                                                         "AND Formulas <> '' ORDER BY AliasID, TeileID"));
        for (int i = 0; i < rows.Count(); ++i) {
            QString text = rows.Value(i, 1).toString();
            text.remove(QLatin1Char('\r'));
            QString kept;
            bool removing = false, changed = false;
            for (const QString& raw : text.split(QLatin1Char('\n'))) {
                const QString line = CutComment(raw);
                const QString compact = Compact(line);
                if (!removing && compact == pattern) {
                    removing = true;
                    changed = true;
                    continue;
                }
                // The endm line goes with its block. The search then continues, so a second macro
                // of the same name in this script is removed as well.
                if (removing) {
                    if (compact.startsWith(QLatin1String("endm")))
                        removing = false;
                    continue;
                }
                kept += line + QStringLiteral("\r\n");
            }
            // A script without the macro is not written back and keeps its layout.
            if (!changed)
                continue;
            ReformatMacro(kept);
            m_db->Execute(QStringLiteral("UPDATE Teile SET Formulas = ? WHERE TeileID = ?"), {kept, rows.Value(i, 0)});
        }
        transaction.Commit();
    } catch (const CDbException&) {
        DropCaches();
        return false;
    }
    DropCaches();
    try {
        if (m_parts)
            m_parts->Requery();
    } catch (const CDbException&) {
        // The macros are deleted; a set that cannot be read again is read when it is next used.
    }
    // True means that no database error occurred, also when no script contained the macro.
    return true;
} CATALOG_FAILED(return false)
