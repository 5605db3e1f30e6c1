/*
 * Opens a database file and reads from its column names which languages it holds and which fields
 * are translated. Open drops the old state first, then runs CollectLanguages and FillTree, which
 * both walk the tables returned by ListedTables. ShowField builds the query for one field and lays
 * out its headings, columns and sizes along m_languages, so the languages have to be collected
 * before it is called. Errors met while opening or listing are shown in a box, whereas ShowField
 * leaves them to its caller.
 */
#include "vocabox/LanguageCatalogue.h"
#include "platform/UserInterface.h"
#include <algorithm>

namespace {
const QStringList kStartLanguages = { QStringLiteral("DEU"), QStringLiteral("ENU") };

void ShowDbError(const CDbException& e)
{
    GetUI()->MessageBox(e.Text(), VocaboxCaption(), MB_OK | MB_ICONSTOP);
}
} // namespace

QString VocaboxCaption()
{
    return QStringLiteral("Vocabox");
}

QString CLanguageFieldQuery::KeyExpression() const
{
    return keyColumn.isEmpty() ? QStringLiteral("rowid") : QuoteIdentifier(keyColumn);
}

CLanguageCatalogue::CLanguageCatalogue() : m_languages(kStartLanguages) {}

bool CLanguageCatalogue::Open(const QString& path)
{
    m_tree.clear();
    Close();
    try {
        m_db.Open(path);
    } catch (const CDbException& e) {
        m_db.Close();
        ShowDbError(e);
        return false;
    }
    CollectLanguages();
    FillTree();
    return true;
}

void CLanguageCatalogue::Close()
{
    m_db.Close();
}

QString CLanguageCatalogue::LanguageCode(const QString& column)
{
    // "Name_DEU" has 8 characters with '_' at index 4, which gives "DEU". The three characters are
    // not checked further, so a column ROW_KEY yields the code "KEY".
    if (column.size() > 4 && column.at(column.size() - 4) == QLatin1Char('_'))
        return column.right(3);
    return QString();
}

QString CLanguageCatalogue::BaseName(const QString& column)
{
    // A field is recognised by its _DEU column alone: "Name_DEU" gives "Name" and "Name_ENU" gives
    // nothing, so a field without a _DEU column stays out of the tree.
    if (column.indexOf(QLatin1String("_DEU"), 1) < 1)
        return QString();
    return column.left(column.indexOf(QLatin1String("_DEU")));
}

QStringList CLanguageCatalogue::ListedTables() const
{
    // The file's tables in the order they were made, then the tables linked in; no views and
    // none of the engine's own tables.
    const QStringList known = m_db.GetTableNames();
    const CDbRows rows = m_db.Select(QStringLiteral("SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') ORDER BY rowid"));
    QStringList out, views;
    for (const QVariantList& row : rows.rows) {
        const QString name = row.value(0).toString();
        // Views are remembered so that the second loop does not add them back from the layer's
        // names.
        if (row.value(1).toString() == QLatin1String("view"))
            views << name;
        else if (known.contains(name, Qt::CaseInsensitive))
            out << name;
    }
    for (const QString& t : known)
        if (!out.contains(t, Qt::CaseInsensitive) && !views.contains(t, Qt::CaseInsensitive))
            out << t;
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const QString& t) { return t.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive); }),
              out.end());
    return out;
}

void CLanguageCatalogue::CollectLanguages()
{
    if (!IsOpen())
        return;
    m_languages.clear();
    try {
        for (const QString& table : ListedTables())
            for (const CDbFieldInfo& f : m_db.GetColumns(table)) {
                const QString code = LanguageCode(f.name);
                if (!code.isEmpty() && !m_languages.contains(code))
                    m_languages << code;
            }
    } catch (const CDbException& e) {
        // Codes found before the error stay in the list.
        ShowDbError(e);
    }
}

void CLanguageCatalogue::FillTree()
{
    m_tree.clear();
    if (!IsOpen())
        return;
    try {
        for (const QString& table : ListedTables()) {
            CLanguageTreeTable item{ table, {} };
            for (const CDbFieldInfo& f : m_db.GetColumns(table)) {
                const QString base = BaseName(f.name);
                if (!base.isEmpty() && !item.fields.contains(base))
                    item.fields << base;
            }
            // Added only once its columns are read, so an error keeps the earlier tables but not
            // this one. A table without translated fields still gets an entry, with an empty list.
            m_tree << item;
        }
    } catch (const CDbException& e) {
        ShowDbError(e);
    }
}

CLanguageFieldQuery CLanguageCatalogue::ShowField(const QString& table, const QString& field) const
{
    const QVector<CDbFieldInfo> columns = m_db.GetColumns(table);
    CLanguageFieldQuery q;
    q.table = table;
    for (const QString& t : m_db.GetTableNames())
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            q.table = t;
    q.field = field;
    int keys = 0;
    for (const CDbFieldInfo& c : columns)
        if (c.primaryKey) {
            ++keys;
            q.keyColumn = c.name;
        }
    if (keys != 1)
        q.keyColumn.clear();   // none or several: the row id orders and finds the records
    QStringList select{ q.KeyExpression() };
    // With the languages DEU and ENU and a table that has only Name_DEU, the query selects the key
    // and Name_DEU, while columns becomes Name_DEU and "". The model depends on this order when it
    // spreads a row over the headings.
    for (const QString& code : m_languages) {
        const QString heading = field + QLatin1Char('_') + code;
        QString real;
        int size = 0;
        for (const CDbFieldInfo& c : columns)
            if (c.name.compare(heading, Qt::CaseInsensitive) == 0) {
                real = c.name;
                size = c.kind == EDbFieldKind::Text ? c.size : 0;
            }
        q.headings << heading;
        q.columns << real;
        q.sizes << size;
        if (!real.isEmpty())
            select << QuoteIdentifier(real);
    }
    // One arg call with three texts fills all the places in a single pass, so a "%2" inside a
    // column name is not replaced in turn.
    q.sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                .arg(select.join(QLatin1Char(',')), QuoteIdentifier(q.table), q.KeyExpression());
    return q;
}
