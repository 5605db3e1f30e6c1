// Choice lists, vocabularies, symbol lists and value lists of the catalogue.
#include "catalog/Catalog.h"
#include "catalog/CatalogCall.h"
#include "catalog/CatalogCache.h"
#include "host/Controls.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "platform/Language.h"
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <sqlite3.h>
#include <chrono>

namespace {

// Accepts an optional sign and at most nine digits, so the largest value, 999999999, still fits an
// int. On false, value is left untouched, and callers rely on the initial value they gave it.
bool IsWholeInt(const QString& s, int* value)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    if (!re.match(s).hasMatch())
        return false;
    *value = s.toInt();
    return true;
}

// Asks for the stored type, not for what could be converted: the text "12" is no integer here, and
// neither is a Boolean.
bool IsIntegerVariant(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char: case QMetaType::SChar:
    case QMetaType::UChar: case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// Turns a database value into the text of a choice line. Null gives an empty string, which makes
// ReadChoices drop the row. Floating-point numbers get two decimals, so 1.5 becomes "1.50", and a
// true Boolean becomes -1, not 1.
QString ChoiceText(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return QString();
    if (IsIntegerVariant(v))
        return QString::number(v.toLongLong());
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return QString::number(v.toDouble(), 'f', 2);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    return v.toString();
}

} // namespace

// Finds the column that holds a text in one language: base Bez with language deu is looked up as
// Bez_DEU. A column name cannot be bound as a parameter, so the result is quoted for direct use in
// a statement. An empty result means there is no such column, and each caller must test for it.
QString CCatalog::LangColumn(const QString& table, const QString& base, const QString& lang) const
{
    // Only three letters naming a real column may reach the statement.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z]{3}$"));
    const QString l = lang.isEmpty() ? g_sCatalogLang : lang;
    if (!re.match(l).hasMatch())
        return QString();
    QString real;
    if (!m_db || !m_db->CheckColumn(table, base + QLatin1Char('_') + l.toUpper(), &real))
        return QString();
    return QuoteIdentifier(real);
}

// Gives up everything read from the catalogue, together with the prepared version statement.
// SQLite will not fully close a connection that still has open statements, so the statement has to
// go before the handle does. Finalizing a null statement does nothing, so repeated calls are fine.
void CCatalog::DropCaches()
{
    m_caches.reset();
    m_choiceCache.clear();
    m_defaultCache.clear();
    m_constantCache.clear();
    sqlite3_finalize(m_versionStmt);
    m_versionStmt = nullptr;
    m_schema.clear();
    m_versionReadMs = -1;
    // None of the three counters can be -1, so the next CachesValid finds a difference and takes a
    // new stamp.
    m_stamp[0] = m_stamp[1] = m_stamp[2] = -1;
}

// True means the caches may be used now, not that they hold anything: outdated entries are cleared
// in here before it returns. Callers must therefore ask before each lookup. On false they read the
// database directly and store nothing.
bool CCatalog::CachesValid()
{
    if (!IsOpen())
        return false;
    // Read on the engine handle: a statement through the layer costs far more than the lookups
    // the caches serve. This session's writes show in total_changes, and every change of the
    // file (this session's, structure changes, other connections' commits) in the pager's data
    // version. The pager sees other connections' commits when it next reads the file, so
    // "PRAGMA data_version" runs at least every kRecheckMs. The catalogue file is attached to
    // the session under a schema name of the layer's, found once by its path.
    constexpr qint64 kRecheckMs = 50;
    auto* handle = static_cast<sqlite3*>(m_db->NativeHandle());
    if (!m_versionStmt) {
        // Both paths are made canonical before they are compared, so a relative path or a symbolic
        // link still finds its schema.
        const QString path = QFileInfo(m_db->GetName()).canonicalFilePath();
        sqlite3_stmt* list = nullptr;
        QByteArray schema;
        if (sqlite3_prepare_v2(handle, "PRAGMA database_list", -1, &list, nullptr) == SQLITE_OK) {
            while (sqlite3_step(list) == SQLITE_ROW) {
                // In the rows of database_list, column 1 is the schema name and column 2 the file.
                // In-memory databases have no file name and are passed over.
                const QString file = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list, 2)));
                if (!file.isEmpty() && QFileInfo(file).canonicalFilePath() == path) {
                    // The assignment copies the name. The pointer from SQLite is valid only until
                    // the statement is stepped or finalized, which happens right after the loop.
                    schema = reinterpret_cast<const char*>(sqlite3_column_text(list, 1));
                    break;
                }
            }
        }
        // Also reached when the prepare failed; list is then null and the call does nothing.
        sqlite3_finalize(list);
        if (schema.isEmpty())
            return false;
        // Inside a quoted identifier a quote is written twice, so a schema named a"b becomes
        // "a""b".
        QByteArray quoted = schema;
        quoted.replace('"', "\"\"");
        const QByteArray sql = "PRAGMA \"" + quoted + "\".data_version";
        if (sqlite3_prepare_v2(handle, sql.constData(), -1, &m_versionStmt, nullptr) != SQLITE_OK) {
            DropCaches();
            return false;
        }
        // Set only once the statement is prepared, so a non-null m_versionStmt implies a usable
        // m_schema for the file control below.
        m_schema = schema;
    }
    const qint64 nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch()).count();
    qint64 external = m_stamp[2];
    if (m_versionReadMs < 0 || nowMs - m_versionReadMs >= kRecheckMs) {
        const bool read = sqlite3_step(m_versionStmt) == SQLITE_ROW;
        if (read)
            external = sqlite3_column_int64(m_versionStmt, 0);
        // The value must be fetched before the reset. The reset ends the read that the step began,
        // so no lock stays on the file between calls, and readies the statement for the next run.
        sqlite3_reset(m_versionStmt);
        if (!read) {
            DropCaches();
            return false;
        }
        m_versionReadMs = nowMs;
    }
    unsigned int pager = 0;
    if (sqlite3_file_control(handle, m_schema.constData(), SQLITE_FCNTL_DATA_VERSION, &pager) != SQLITE_OK) {
        DropCaches();
        return false;
    }
    const qint64 now[3] = {qint64(sqlite3_total_changes64(handle)), qint64(pager), external};
    // Any difference, not only a larger number, counts as a change. Just the contents go; the
    // prepared statement stays in use.
    if (!std::equal(now, now + 3, m_stamp)) {
        m_choiceCache.clear();
        m_defaultCache.clear();
        m_constantCache.clear();
        if (m_caches)
            m_caches->partBookmarks.clear();
        std::copy(now, now + 3, m_stamp);
    }
    return true;
}

// Tells ReadChoices whether a pressure stage narrows the list of tightness classes. Rules whose
// class is 0 or NULL do not count.
bool CCatalog::DHK_RulesExist(int druckstufeID)
try {
    CATALOG_CALL;
    if (!IsOpen())
        return false;
    return m_db->SelectValue(QStringLiteral("SELECT count(*) FROM Regeln WHERE DruckstufeID = ? AND DichtheitsklassenID > 0"),
                             {druckstufeID}).toLongLong() > 0;
} CATALOG_FAILED(return false)

void CCatalog::FillChoices(CChoiceCombo* combo, const QString& key)
{
    // The result of GetChoices is not needed here: when it fails, lines is empty and the combo is
    // given an empty list.
    QString lines;
    GetChoices(key, lines, false, QString());
    combo->FillChoiceText(lines);
}

// Fetches a list by name, with an optional argument after a colon, through the cache. The lines
// are separated by a newline and read "id, tab, text", or just the text with textOnly. An unknown
// name gives false and an empty out.
bool CCatalog::GetChoices(const QString& keyIn, QString& out, bool textOnly, const QString& lang)
try {
    CATALOG_CALL;
    out.clear();
    if (!IsOpen())
        return false;
    QString key = keyIn, arg;
    const int colon = keyIn.indexOf(QLatin1Char(':'));
    // "blechdicken:3" splits into blechdicken and 3. A colon in first place does not split, so
    // ":3" stays a whole key that matches no list.
    if (colon >= 1) {
        key = keyIn.left(colon);
        arg = keyIn.mid(colon + 1);
    }
    // ReadChoices compares with lower-case names and letters only, so both parts are lowered here.
    key = key.toLower();
    arg = arg.toLower();

    // "verbindungen:<end>" follows the current part; every other list only the catalogue's data.
    int endNo = 0;
    const bool cacheable = !(key.startsWith(QLatin1String("verbindungen")) && IsWholeInt(arg, &endNo));
    QString cacheKey;
    if (cacheable && CachesValid()) {
        // The separator 0x1f keeps the parts apart, so "ab" with "c" and "a" with "bc" do not
        // share an entry. The default language is written out, so asking for it by name or by an
        // empty lang hits the same entry. In the last part t and i are no hex digits, which ends
        // the escape; a letter such as a or f would become part of it.
        cacheKey = key + QChar(0x1f) + arg + QChar(0x1f) + (lang.isEmpty() ? g_sCatalogLang : lang).toUpper()
                   + (textOnly ? QLatin1String("\x1ft") : QLatin1String("\x1fi"));
        const auto hit = m_choiceCache.constFind(cacheKey);
        if (hit != m_choiceCache.constEnd()) {
            out = hit->text;
            return hit->ok;
        }
    }
    const bool ok = ReadChoices(key, arg, out, textOnly, lang);
    // An empty cacheKey means that this list must not be cached or that the caches could not be
    // checked. False results are stored with their flag, so a key without a list is not worked out
    // again until the stamp changes.
    if (!cacheKey.isEmpty())
        m_choiceCache.insert(cacheKey, SChoice{ok, out});
    return ok;
} CATALOG_FAILED(out.clear(); return false)

bool CCatalog::ReadChoices(const QString& key, const QString& arg, QString& out, bool textOnly, const QString& lang)
{

    // Each branch selects an id first and the text second; the loop at the end depends on that
    // order. Only column names from LangColumn are put into the statement text, while values go
    // through params. A missing language column ends in false, before any query runs.
    QString sql;
    QVariantList params;
    auto col = [&](const QString& table, const QString& base) { return LangColumn(table, base, lang); };
    auto need = [&](const QString& c) { return !c.isEmpty(); };
    try {
        if (key == QLatin1String("aufmass")) {
            const QString c = col("Aufmass", "Beschr");
            if (!need(c)) return false;
            sql = QStringLiteral("SELECT AufmassID, %1 FROM Aufmass ORDER BY %1").arg(c);
        } else if (key == QLatin1String("druckstufen")) {
            const QString c = col("Druckstufen", "Norm");
            if (!need(c)) return false;
            if (arg.isEmpty())
                sql = QStringLiteral("SELECT DruckstufeID, %1 FROM Druckstufen ORDER BY DruckstufeID").arg(c);
            else {
                // Whatever the argument is, it leaves out the two stages that GetDefaultID gives
                // for Druckstufe_Rohr and Druckstufe_Rund.
                sql = QStringLiteral("SELECT DruckstufeID, %1 FROM Druckstufen WHERE DruckstufeID <> ? AND DruckstufeID <> ? "
                                     "ORDER BY DruckstufeID").arg(c);
                params = {qlonglong(GetDefaultID("Druckstufe_Rohr")), qlonglong(GetDefaultID("Druckstufe_Rund"))};
            }
        } else if (key == QStringLiteral("zubehör")) {
            // The umlaut takes two bytes in a UTF-8 source, so these two keys are compared as
            // QStringLiteral; QLatin1String would read the bytes as two characters.
            sql = QStringLiteral("SELECT AccessID, Kurz FROM Accessories ORDER BY Kurz");
        } else if (key == QStringLiteral("zubehör+")) {
            const QString c = col("Accessories", "Beschr");
            if (!need(c)) return false;
            sql = QStringLiteral("SELECT AccessID, %1 FROM Accessories ORDER BY Kurz").arg(c);
        } else if (key == QLatin1String("einheit")) {
            sql = QStringLiteral("SELECT AccessID, Einheit FROM Accessories");
        } else if (key == QLatin1String("fertigungsarten")) {
            if (arg.isEmpty()) {
                const QString c = col("Fertigungsarten", "Beschr");
                if (!need(c)) return false;
                sql = QStringLiteral("SELECT FertigungsID, %1 FROM Fertigungsarten ORDER BY FertigungsID").arg(c);
            } else
                sql = QStringLiteral("SELECT FertigungsID, Macro FROM Fertigungsarten ORDER BY FertigungsID");
        } else if (key == QLatin1String("materialarten") || key == QLatin1String("material")) {
            const QString c = col("Material", "Mat");
            if (!need(c)) return false;
            sql = QStringLiteral("SELECT MaterialID, %1 FROM Material ORDER BY MaterialID").arg(c);
        } else if (key == QLatin1String("machines") || key == QLatin1String("maschinen")) {
            sql = QStringLiteral("SELECT MachineID, Name FROM Machines ORDER BY MachineID");
        } else if (key == QLatin1String("isolierarten") || key == QLatin1String("isolierarten+")) {
            // A trailing + on the key selects the Bez column instead of Kurz; the part and
            // connection lists below follow the same rule.
            const QString c = col("IsolierArten", key.endsWith(QLatin1Char('+')) ? "Bez" : "Kurz");
            if (!need(c)) return false;
            sql = QStringLiteral("SELECT IsolierID, %1 FROM IsolierArten ORDER BY IsolierID").arg(c);
        } else if (key == QLatin1String("bibliotheken")) {
            sql = QStringLiteral("SELECT ScriptID, Library FROM Scripts");
        } else if (key == QLatin1String("reports") || key == QLatin1String("berichte")) {
            // The first letter decides: l for reports marked as labels, r for the others. In SQL a
            // comparison with NULL is not true even under NOT, so a report with a NULL Label
            // appears only in the full list.
            if (arg.startsWith(QLatin1Char('l')))
                sql = QStringLiteral("SELECT ReportID, ReportName FROM Reports WHERE Label <> 0");
            else if (arg.startsWith(QLatin1Char('r')))
                sql = QStringLiteral("SELECT ReportID, ReportName FROM Reports WHERE NOT (Label <> 0)");
            else
                sql = QStringLiteral("SELECT ReportID, ReportName FROM Reports");
        } else if (key == QLatin1String("leitbleche") || key == QLatin1String("leitblechnormen")) {
            const QString c = col("LeitblechNormen", "Norm");
            if (!need(c)) return false;
            sql = QStringLiteral("SELECT LeitblechID, %1 FROM LeitblechNormen ORDER BY LeitblechID").arg(c);
        } else if (key == QLatin1String("dichtheitsklassen")) {
            const QString c = col("Dichtheitsklassen", "Beschr");
            if (!need(c)) return false;
            int id = 0;
            // A stage with rules gets only the classes its rules name, and DISTINCT is needed
            // because several rules can name the same class. Without a number, or with a stage
            // that has no rules, all classes are listed. The id column is qualified because both
            // tables have it.
            if (IsWholeInt(arg, &id) && DHK_RulesExist(id)) {
                sql = QStringLiteral("SELECT DISTINCT Dichtheitsklassen.DichtheitsklassenID, Dichtheitsklassen.%1 FROM Dichtheitsklassen "
                                     "LEFT JOIN Regeln ON Regeln.DichtheitsklassenID = Dichtheitsklassen.DichtheitsklassenID "
                                     "WHERE Regeln.DruckstufeID = ? ORDER BY Dichtheitsklassen.DichtheitsklassenID").arg(c);
                params = {id};
            } else
                sql = QStringLiteral("SELECT DichtheitsklassenID, %1 FROM Dichtheitsklassen ORDER BY DichtheitsklassenID").arg(c);
        } else if (key == QLatin1String("teile+") || key == QLatin1String("teile")) {
            const QString c = col("Teile", key.endsWith(QLatin1Char('+')) ? "Bez" : "Kurz");
            if (!need(c)) return false;
            sql = QStringLiteral("SELECT TeileID, %1 FROM Teile ORDER BY %1").arg(c);
        } else if (key == QLatin1String("kennzahlen")) {
            const QString c = col("Teile", "Bez");
            if (!need(c)) return false;
            // The text joins alias and name, as in "K1, Bogen". In SQL joining with NULL gives
            // NULL, so a part without a name in this language drops out. The third column is not
            // read by the loop.
            sql = QStringLiteral("SELECT TeileID, AliasID || ', ' || %1, AliasID FROM Teile ORDER BY AliasID").arg(c);
        } else if (key == QLatin1String("aliases") || key == QLatin1String("alias")) {
            sql = QStringLiteral("SELECT TeileID, AliasID FROM Teile ORDER BY AliasID");
        } else if (key == QLatin1String("klassen")) {
            const QString c = col("Klassen", "Descr");
            if (!need(c)) return false;
            sql = QStringLiteral("SELECT ClassID, %1 FROM Klassen ORDER BY ClassID").arg(c);
        } else if (key == QLatin1String("filters")) {
            const QString c = col("Filters", "Filter");
            if (!need(c)) return false;
            // i and e pick import filters and the rest, both only below FilterID 1000; without
            // such a letter the limit does not apply.
            if (arg.startsWith(QLatin1Char('i')))
                sql = QStringLiteral("SELECT FilterID, %1 FROM Filters WHERE FilterID < 1000 AND ImportFilter <> 0 ORDER BY %1").arg(c);
            else if (arg.startsWith(QLatin1Char('e')))
                sql = QStringLiteral("SELECT FilterID, %1 FROM Filters WHERE FilterID < 1000 AND NOT (ImportFilter <> 0) ORDER BY %1").arg(c);
            else
                sql = QStringLiteral("SELECT FilterID, %1 FROM Filters ORDER BY %1").arg(c);
        } else if (key == QLatin1String("falze")) {
            const QString c = col("Falze", "Bez");
            if (!need(c)) return false;
            sql = QStringLiteral("SELECT FalzID, %1 FROM Falze ORDER BY FalzID").arg(c);
        } else if (key == QLatin1String("verbindtypen")) {
            const QString c = col("VerbindTypen", "Descr");
            if (!need(c)) return false;
            sql = QStringLiteral("SELECT FrameTypeID, %1 FROM VerbindTypen ORDER BY FrameTypeID").arg(c);
        } else if (key == QLatin1String("blechdicken")) {
            int id = 0;
            if (!IsWholeInt(arg, &id))
                return false;
            // The id column is the material itself, so every line carries the same id and only the
            // text differs: material 3 with a thickness of 0.75 gives "3, tab, 0.75". Without a
            // whole number as argument there is no list.
            sql = QStringLiteral("SELECT MaterialID, Blechdicke FROM Blechdicken WHERE MaterialID = ? ORDER BY Blechdicke");
            params = {id};
        } else if (key == QLatin1String("verbindungen") || key == QLatin1String("verbindungen+")) {
            const QString c = col("Verbindungen", key.endsWith(QLatin1Char('+')) ? "Bez" : "Kurz");
            if (!need(c)) return false;
            QString letter = arg;
            int end = 0;
            // A number from 1 to 9 means an end of the current part, so m_parts must already stand
            // on that part. With the letters ERE, end 2 gives r. An end beyond the part's letters
            // is a failure, while 0 or 12 is not taken as an end and leads to the full list.
            if (IsWholeInt(arg, &end) && end >= 1 && end <= 9) {
                if (!m_parts || m_parts->IsBOF() || m_parts->IsEOF() || m_parts->m_Verbindungen.size() < end)
                    return false;
                letter = m_parts->m_Verbindungen.mid(end - 1, 1).toLower();
            }
            if (letter == QLatin1String("e") || letter == QLatin1String("r")) {
                sql = QStringLiteral("SELECT VerbindID, Verbindungen.%1 FROM Verbindungen INNER JOIN VerbindTypen "
                                     "ON Verbindungen.FrameTypeID = VerbindTypen.FrameTypeID WHERE Letter = ? ORDER BY VerbindID").arg(c);
                params = {letter};
            } else
                sql = QStringLiteral("SELECT VerbindID, %1 FROM Verbindungen ORDER BY VerbindID").arg(c);
        } else {
            return false;
        }

        const CDbRows rows = m_db->Select(sql, params);
        QStringList lines;
        for (const QVariantList& row : rows.rows) {
            const QVariant id = row.value(0);
            const QString text = ChoiceText(row.value(1));
            // Rows without text are dropped in both modes. Rows whose id is no integer are dropped
            // only when ids are wanted, so the two forms of a list can differ in length.
            if (text.isEmpty())
                continue;
            const bool hasId = IsIntegerVariant(id);
            if (textOnly)
                lines << text;
            else if (hasId)
                lines << QString::number(id.toLongLong()) + QLatin1Char('\t') + text;
        }
        out = lines.join(QLatin1Char('\n'));
        return true;
    } catch (const CDbException&) {
        // A statement the database refuses, for example because the catalogue lacks the table,
        // ends here as an empty list and does not reach the guard in GetChoices.
        out.clear();
        return false;
    }
}

QString CCatalog::GetEnumerations(int kind)
try {
    // Returns the names of one kind, each followed by a newline, the last one included, unlike the
    // lists of GetChoices. An unknown kind gives an empty string.
    CATALOG_CALL;
    auto names = [](std::initializer_list<const char*> list) {
        QString s;
        for (const char* n : list)
            s += QString::fromUtf8(n) + QLatin1Char('\n');
        return s;
    };
    // A string resource can hold several parts separated by ';'; only the first one is used as the
    // name.
    auto strName = [](UINT id) { return _str(id).section(QLatin1Char(';'), 0, 0) + QLatin1Char('\n'); };
    switch (kind) {
    case CP_FIELDS: {
        if (!m_captions || !m_captions->IsOpen())
            return QString();
        QString s;
        for (UINT id : {10001u, 10002u, 10003u, 10004u, 10005u, 10006u, 10009u})
            s += strName(id);
        QString line;
        // -1 means that no line has been started. Neighbouring captions with the same position
        // share a line: A and B at 1 and C at 2 give "A,B" and then "C".
        int pos = -1;
        for (m_captions->MoveFirst(); !m_captions->IsEOF(); m_captions->MoveNext()) {
            if (pos >= 0 && m_captions->m_Position == pos)
                line += QLatin1Char(',') + m_captions->m_FieldName;
            else {
                if (pos >= 0)
                    s += line + QLatin1Char('\n');
                line = m_captions->m_FieldName;
                pos = m_captions->m_Position;
            }
        }
        // The loop writes a line only when the next position begins, so the last one has to be
        // added here.
        if (pos >= 0)
            s += line + QLatin1Char('\n');
        for (UINT id : {10007u, 10010u, 10011u, 10008u})
            s += strName(id);
        return s;
    }
    case CP_TABLES: {
        if (!IsOpen())
            return QString();
        QString s;
        // MSys and sqlite_ are the prefixes of the system tables of Access and SQLite, which are
        // no catalogue data.
        for (const QString& t : m_db->GetTableNames())
            if (!t.startsWith(QLatin1String("MSys")) && !t.startsWith(QLatin1String("sqlite_")))
                s += t + QLatin1Char('\n');
        return s;
    }
    case CP_DEFAULTS:
        return names({"Vorgabe_Aufmass", "Vorgabe_Druckstufe", "Vorgabe_Klasse", "Vorgabe_Leitbleche",
                      "Manuelle_Druckstufe", "Norm_Material", "Trenn_Falz", "Rahmen_Rund", "Rahmen_Eckig",
                      "Druckstufe_Rund", "Druckstufe_Rohr", "Vorgabe_Dichtheitsklasse", "Default_Machine"});
    case CP_ATTRIBUTES:
        return names({"Catalog Info", "Catalog Version", "Catalog Name", "Company Address", "Company Name",
                      "Company Other Name", "Company Telephone", "Company FAX", "E-Mail", "E-Mail Orders",
                      "Home Page", "Legal Copyright", "Print Title", "Print Title 2", "Encryption Code",
                      "Color Dark", "Color Shaded", "Color Normal", "Text Normal", "Text on Dark",
                      "Text Shaded", "Text Hilighted"});
    case CP_CONSTANTS: {
        QString s = names({"Text Remarks", "Global Script Variable", "Default Units", "Filter Expression",
                           "Letter for Ducts", "Letter for Fittings"});
        if (g_bInvoiceDB)
            s += names({"Currency Symbol", "Currency Format", "Delivery Term", "Payment Term", "Default VAT"});
        return s;
    }
    case CP_FILTERKEYS:
        return names({"Key Field", "Use Part IDs", "Search Line", "Columns", "Skip Lines", "Seperators",
                      "Comment Character", "Strip Blanks", "Upper Case", "Lower Case", "Match Quotes",
                      "Match Parentheses", "Skip Invalid", "Excel Sheet", "Skip Empty", "No Headers",
                      "Connect String", "Scale", "Helper DLL", "Format", "CharacterSet", "Do Not Translate",
                      "Error Message", "Foreign Symbols"});
    default:
        return QString();
    }
} CATALOG_FAILED(return QString())

static const char* const kTailSymbols = "mat,dicke,iso,lbn,dhk,dsn,pcs,grp,area";

QString CCatalog::MakeSymList(CPartInfo* part)
try {
    // Builds the symbol names that go with the values of MakeDefList, position by position. Fields
    // A,B and the letters EXR give pid,A,B,V1,V3 and then the fixed tail. A change of order or
    // count here must be made there too.
    CATALOG_CALL;
    if (!part || !part->IsOpen() || part->IsBOF() || part->IsEOF())
        return QString();
    QString s = QStringLiteral("pid,");
    if (!part->m_Felder.isEmpty())
        s += part->m_Felder + QLatin1Char(',');
    const QString v = part->m_Verbindungen;
    // The number in the symbol is the place of the end, not a running count, so a letter other
    // than E or R leaves a gap. MakeDefList tests for the same two letters.
    for (int i = 0; i < v.size(); ++i)
        if (v[i] == QLatin1Char('E') || v[i] == QLatin1Char('R'))
            s += QStringLiteral("V%1,").arg(i + 1);
    s += QLatin1String(kTailSymbols);
    s.remove(QLatin1Char(' '));
    return s;
} CATALOG_FAILED(return QString())

QString CCatalog::MakeSymList(long teileID)
try {
    CATALOG_CALL;
    if (!m_parts || !FindPartCached(teileID))
        return QString();
    return MakeSymList(m_parts.get());
} CATALOG_FAILED(return QString())

QString CCatalog::MakeDefList(CPartInfo* part)
try {
    CATALOG_CALL;
    if (!part || !part->IsOpen() || part->IsBOF() || part->IsEOF())
        return QString();
    QString s = QString::number(part->m_TeileID) + QLatin1Char(',');
    // The defaults are taken over as they stand, so they need one entry for each name in m_Felder;
    // otherwise all later values shift against their symbols.
    if (!part->m_Defaults.isEmpty())
        s += part->m_Defaults + QLatin1Char(',');
    const QString v = part->m_Verbindungen;
    // -2 stands for "not looked up yet", so GetDefaultID is asked at most once for each letter,
    // and not at all for a letter the part does not have.
    long eckig = -2, rund = -2;
    for (QChar c : v) {
        if (c == QLatin1Char('E')) {
            if (eckig == -2)
                eckig = GetDefaultID("Rahmen_Eckig");
            s += QString::number(eckig) + QLatin1Char(',');
        } else if (c == QLatin1Char('R')) {
            if (rund == -2)
                rund = GetDefaultID("Rahmen_Rund");
            s += QString::number(rund) + QLatin1Char(',');
        }
    }
    // Nine values for the nine names in kTailSymbols, in that order: mat 1, dicke 1.0, then iso,
    // lbn, dhk and dsn 0, pcs 1, grp 0 and area 0.0. The blanks are removed just below.
    s += QStringLiteral("  1,   1.0,   0,   0,   0,   0,   1,   0,  0.0");
    s.remove(QLatin1Char(' '));
    return s;
} CATALOG_FAILED(return QString())

QString CCatalog::MakeDefList(long teileID)
try {
    CATALOG_CALL;
    if (!m_parts || !m_parts->FindPart(teileID))
        return QString();
    return MakeDefList(m_parts.get());
} CATALOG_FAILED(return QString())

bool CCatalog::GetPartInfo(long teileID, QString& fields, QString& defaults, QString& frames)
try {
    CATALOG_CALL;
    fields.clear();
    defaults.clear();
    frames.clear();
    // A negative id must be refused here, because SetPartValues accepts it without selecting a
    // part. The empty value string makes the part's default list the current m_values, which stays
    // so after the call.
    if (teileID < 0 || !SetPartValues(teileID, QString()))
        return false;
    fields = m_parts->m_Felder;
    defaults = m_parts->m_Defaults;
    double thickness = 0;
    CalcRules(m_parts.get(), m_values, thickness, frames);
    // Selects the part once more after the rules have run, so that m_parts stands on it when the
    // call returns.
    m_parts->FindPart(teileID);
    return true;
} CATALOG_FAILED(fields.clear(); defaults.clear(); frames.clear(); return false)

bool CCatalog::SetPartValues(long teileID, const QString& values)
try {
    CATALOG_CALL;
    // A negative id changes neither the part nor m_values and still counts as success.
    if (teileID < 0)
        return true;
    if (!m_parts || !FindPartCached(teileID))
        return false;
    // MakeDefList reads the row that FindPartCached has just selected, so the search has to come
    // first.
    m_values = values.isEmpty() ? MakeDefList(m_parts.get()) : values;
    return true;
} CATALOG_FAILED(return false)

QString CCatalog::MakeValueString(CDbRecordset& row, bool full)
try {
    CATALOG_CALL;
    // Any failure in here, including one in the jobs database, becomes an empty string and does
    // not reach the guard, so it is not reported as an error of the catalogue.
    try {
        if (!IsOpen() || !row.IsOpen() || row.IsBOF() || row.IsEOF())
            return QString();
        CStoredRow stored;
        // Column names are stored in lower case, so a lookup in stored.columns has to use lower
        // case as well.
        for (int i = 0; i < row.GetFieldCount(); ++i)
            stored.columns.insert(row.GetFieldInfo(i).name.toLower(), row.GetFieldValue(i));
        // The sheet is read with a plain query: no lock is taken or touched.
        CDbConnection jobs;
        jobs.Open(GetJobsDatabaseName(), true);
        const CDbRows sheet = jobs.Select(
            QStringLiteral("SELECT MaterialID, LeitblechID, DichtheitsklassenID, DruckStufeID FROM Sheets WHERE SheetID = ?"),
            {row.GetFieldValue("SheetID")});
        // Without a matching sheet the four ids keep the values that CStoredRow starts with. A
        // NULL in a sheet that was found becomes 0.
        if (!sheet.IsEmpty()) {
            stored.materialID = sheet.Value(0, 0).toLongLong();
            stored.leitblechID = sheet.Value(0, 1).toLongLong();
            stored.dichtheitsklassenID = sheet.Value(0, 2).toLongLong();
            stored.druckStufeID = sheet.Value(0, 3).toLongLong();
        }
        return MakeValueString(stored, full);
    } catch (...) {
        return QString();
    }
} CATALOG_FAILED(return QString())

QString ResolveID(const QString& key, int id, const QString& lang)
{
    // The list is fetched with ids, since ResolveChoice searches it by id. If the list cannot be
    // read, it searches an empty string.
    QString list;
    GetCatalog().GetChoices(key, list, false, lang);
    return ResolveChoice(list, id);
}

int GetID(const QString& key, const QString& text, const QString& lang)
{
    QString list;
    // -1 tells the caller that there is no list to search, for example because the key is unknown
    // or the language has no column.
    if (!GetCatalog().GetChoices(key, list, false, lang))
        return -1;
    return FindChoiceID(list, text);
}
