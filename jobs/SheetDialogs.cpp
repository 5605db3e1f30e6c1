// The headless sheet dialogs and what lies under the dialogs.
#include "jobs/SheetDialogs.h"
#include "host/Globals.h"
#include "host/DatabaseNames.h"
#include "host/HostHelpers.h"
#include "host/Menu.h"
#include "catalog/Catalog.h"
#include "jobs/JobsDatabase.h"
#include "jobs/NumbersSet.h"
#include "jobs/SheetTexts.h"
#include "platform/db/DbConnection.h"
#include "jobs/JobCommandIds.h"

namespace {

// Null means that the headless dialogs answer. The pointer is only borrowed, so whoever sets it
// must keep the object alive until it is replaced.
CSheetDialogs* g_pDialogs = nullptr;

} // namespace

CSheetDialogs::~CSheetDialogs() = default;

CHeadlessSheetDialogs* GetHeadlessSheetDialogs()
{
    // One instance is built on the first call and shared by all callers, so its queued answers and
    // recorded calls last until Reset.
    static CHeadlessSheetDialogs dialogs;
    return &dialogs;
}

CSheetDialogs* GetSheetDialogs()
{
    return g_pDialogs ? g_pDialogs : GetHeadlessSheetDialogs();
}

// Passing null switches back to the headless dialogs. The previous object is not deleted.
void SetSheetDialogs(CSheetDialogs* dialogs)
{
    g_pDialogs = dialogs;
}

// --- headless answers --------------------------------------------------------------------------

bool CHeadlessSheetDialogs::Take(const QString& dialog, Answer& answer)
{
    // Each dialog name has its own queue, used up from the front. An empty queue acts like a
    // cancelled dialog. The answer is filled in even if its ok is false, so callers must go by the
    // return value.
    QVector<Answer>& queue = m_answers[dialog];
    if (queue.isEmpty())
        return false;
    answer = queue.takeFirst();
    return answer.ok;
}

// Cancelled dialogs count too, because the methods record the call before they take an answer.
int CHeadlessSheetDialogs::CountOf(const QString& dialog) const
{
    int n = 0;
    for (const Call& c : m_calls)
        if (c.dialog == dialog)
            ++n;
    return n;
}

// Clears answers and records alike, but leaves the choice made with SetSheetDialogs in place.
void CHeadlessSheetDialogs::Reset()
{
    m_answers.clear();
    m_reports.clear();
    m_findReplace.clear();
    m_search.clear();
    m_history.clear();
    m_calls.clear();
}

bool CHeadlessSheetDialogs::InsertRowsCount(long& count)
{
    m_calls.append({QStringLiteral("InsertRows"), QString(), 0});
    Answer a;
    // Counts outside 1 to 100 are treated as a cancel: the answer is used up and the caller's
    // count stays unchanged.
    if (!Take(QStringLiteral("InsertRows"), a) || a.number < 1 || a.number > 100)
        return false;
    count = a.number;
    return true;
}

bool CHeadlessSheetDialogs::RecalcChoice(bool hasSumType, int& choice)
{
    m_calls.append({QStringLiteral("Recalc"), QString(), hasSumType ? 1 : 0});
    Answer a;
    if (!Take(QStringLiteral("Recalc"), a))
        return false;
    // Without a sum type only thickness and frames can be chosen.
    choice = hasSumType ? int(a.number) : 1;
    return true;
}

// Takes a row number counted from 1 and returns an index counted from 0. A number out of range is
// corrected, not refused: with 10 rows, 50 becomes 11 and gives index 10, the row just behind the
// last.
bool CHeadlessSheetDialogs::GotoRow(long rows, long& row)
{
    m_calls.append({QStringLiteral("GotoRow"), QString(), int(rows)});
    Answer a;
    if (!Take(QStringLiteral("GotoRow"), a))
        return false;
    long value = a.number;
    CheckGotoRowValue(rows, value);
    row = value - 1;
    return true;
}

bool CHeadlessSheetDialogs::GotoSheet(const QString& list, long& sheetID)
{
    m_calls.append({QStringLiteral("GotoSheet"), list, 0});
    Answer a;
    // A negative id counts as a cancel, while 0 is passed on.
    if (!Take(QStringLiteral("GotoSheet"), a) || a.number < 0)
        return false;
    sheetID = a.number;
    return true;
}

bool CHeadlessSheetDialogs::SetValue(int kind, const QString& choices, QString& text, QString& id)
{
    m_calls.append({QStringLiteral("SetValue"), choices, kind});
    Answer a;
    if (!Take(QStringLiteral("SetValue"), a))
        return false;
    text = a.text;
    // An answer without an id is reported as "-1". Text and id are both set before the text is
    // tested, so they can have changed even when the result is false.
    id = a.id.isEmpty() ? QStringLiteral("-1") : a.id;
    return !text.isEmpty();
}

// The sheet pointer serves only as the key, with one report per sheet; opening again replaces the
// report.
void CHeadlessSheetDialogs::OpenErrorList(CUGSheet* sheet, const QString& report)
{
    m_calls.append({QStringLiteral("OpenErrors"), report, 0});
    m_reports.insert(sheet, report);
}

void CHeadlessSheetDialogs::ShowErrorReport(CUGSheet* sheet, const QString& report)
{
    m_calls.append({QStringLiteral("ShowErrors"), report, 0});
    // Refreshes a list that is already open and never opens one. The call is recorded in both
    // cases.
    if (m_reports.contains(sheet))
        m_reports.insert(sheet, report);
}

void CHeadlessSheetDialogs::CloseErrorList(CUGSheet* sheet)
{
    m_calls.append({QStringLiteral("CloseErrors"), QString(), 0});
    m_reports.remove(sheet);
}

bool CHeadlessSheetDialogs::IsErrorListOpen(const CUGSheet* sheet) const
{
    return m_reports.contains(sheet);
}

// The search text is not used up like the queued answers; it stays the same for each call until it
// is changed or reset.
QString CHeadlessSheetDialogs::SearchText()
{
    m_calls.append({QStringLiteral("Search"), m_search, 0});
    return m_search;
}

void CHeadlessSheetDialogs::SetSearchHistory(const QStringList& items)
{
    m_calls.append({QStringLiteral("History"), items.join(QLatin1Char('\n')), 0});
    m_history = items;
}

bool CHeadlessSheetDialogs::ProductionType(const QString& choices, int& id)
{
    m_calls.append({QStringLiteral("ProductionType"), choices, 0});
    Answer a;
    if (!Take(QStringLiteral("ProductionType"), a))
        return false;
    // The number is handed on without a range check, so the caller must cope with an id that is
    // not among the choices.
    id = int(a.number);
    return true;
}

void CHeadlessSheetDialogs::OpenFindReplace(CUGSheet* sheet, const QString& findText, const QString& replaceText)
{
    m_calls.append({QStringLiteral("FindReplace"), findText + QLatin1Char('\n') + replaceText, 0});
    // A set holds the open sheets, so opening twice for the same sheet still needs only one close.
    m_findReplace.insert(sheet);
}

void CHeadlessSheetDialogs::CloseFindReplace(CUGSheet* sheet)
{
    m_calls.append({QStringLiteral("CloseFindReplace"), QString(), 0});
    m_findReplace.remove(sheet);
}

bool CHeadlessSheetDialogs::IsFindReplaceOpen(const CUGSheet* sheet) const
{
    return m_findReplace.contains(sheet);
}

// --- under the dialogs -------------------------------------------------------------------------

bool IsSearchTextValid(const QString& text)
{
    // The length is taken from the text as it is, without trimming.
    return text.size() >= 2;
}

// Builds the statement and its values for one scope: 1 searches sheets, 2 searches rows, anything
// else searches jobs. The job search returns only JobID, the other two also SheetID, so the reader
// of the result must know the scope.
CJobSearch MakeJobSearch(const QString& text, int scope)
{
    // instr on case-folded text: the text matches literally, wildcards included. Both sides fold
    // through the database's lower(), which folds every letter on either engine.
    static const char* const jobs[] = {"Job_Title", "Kunde1", "Kunde2", "Kunde3", "Kunde_PLZ", "Kunde_Ort", "Kunde_Strasse",
                                       "Liefer1", "Liefer2", "Liefer3", "Liefer_PLZ", "Liefer_Ort", "Liefer_Strasse"};
    static const char* const sheets[] = {"Sheets.Sheet_Title", "Sheets.Anlage", "Sheets.Bearbeiter", "Sheets.Zeichnung",
                                         "Jobs.Kunde_PLZ"};
    static const char* const rows[] = {"Sheet_Data.Label", "Sheet_Data.Comments"};
    CJobSearch search;
    QStringList conditions;
    // Adds a condition and its value together, which keeps placeholders and values equal in
    // number: scope 2 has two question marks and the text twice. Only column names from the fixed
    // lists go into the statement itself; the search text is always bound.
    auto add = [&](const char* column) {
        conditions << QStringLiteral("instr(lower(%1), lower(?)) > 0").arg(QLatin1String(column));
        search.values << text;
    };
    switch (scope) {
    case 1:
        for (const char* c : sheets)
            add(c);
        search.sql = QStringLiteral("SELECT Jobs.JobID, Sheets.SheetID FROM Sheets JOIN Jobs ON Sheets.JobID = Jobs.JobID WHERE ");
        break;
    case 2:
        for (const char* c : rows)
            add(c);
        // Several rows of one sheet can match, and DISTINCT returns that sheet once.
        search.sql = QStringLiteral("SELECT DISTINCT Jobs.JobID, Sheets.SheetID FROM Sheet_Data "
                                    "JOIN Sheets ON Sheet_Data.SheetID = Sheets.SheetID JOIN Jobs ON Sheets.JobID = Jobs.JobID WHERE ");
        break;
    default:
        for (const char* c : jobs)
            add(c);
        search.sql = QStringLiteral("SELECT JobID FROM Jobs WHERE ");
        break;
    }
    // Each statement ends in WHERE and each list has at least one column, so the joined conditions
    // always complete it.
    search.sql += conditions.join(QLatin1String(" OR "));
    return search;
}

// Titles and ids alternate line by line: "A", "5", "B", "7" gives A with 5 and B with 7. A last
// line without a partner is ignored, a pair with an empty title is dropped, and an id that is no
// number becomes 0.
QVector<QPair<QString, long>> ParseSheetList(const QString& list)
{
    QVector<QPair<QString, long>> entries;
    const QStringList parts = list.split(QLatin1Char('\n'));
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty())
            entries.append({parts[i], parts[i + 1].toLong()});
    return entries;
}

// One row behind the last is allowed. With 10 rows, 11 passes, while 0 and 12 both show the
// message and become 11. False means that the value was corrected and can still be used.
bool CheckGotoRowValue(long rows, long& value)
{
    const long largest = rows + 1;
    if (value <= 0 || value > largest) {
        Ask(FormatStr(1180, largest), 1179, MB_ICONWARNING);
        value = largest;
        return false;
    }
    return true;
}

QVector<QPair<QString, QString>> ParseChoices(const QString& choices)
{
    QVector<QPair<QString, QString>> entries;
    for (const QString& line : choices.split(QLatin1Char('\n'))) {
        const int tab = int(line.indexOf(QLatin1Char('\t')));
        // The first line without a tab ends the list, so a closing line break adds no entry and
        // lines after it are not read. Further tabs in a line stay in the second text.
        if (tab < 0)
            break;
        entries.append({line.left(tab), line.mid(tab + 1)});
    }
    return entries;
}

namespace {

// Reads the filter texts in the current language. The rowid order gives each filter its number,
// which FilterCaptions and FilterExpression both rely on. A closed catalogue, a missing column or
// a database error all give an empty list, so the menu just gets no filters.
QStringList FilterRows()
{
    QStringList values;
    CCatalog& cat = GetCatalog();
    CDbConnection* db = cat.GetDatabase();
    if (!cat.IsOpen() || !db)
        return values;
    try {
        const QString column = MakeLangField(QStringLiteral("Wert"));
        QString real;
        if (!db->CheckColumn(QStringLiteral("Konstanten"), column, &real))
            return values;
        // A column name cannot be bound as a value, so the name reported by CheckColumn is quoted
        // and placed in the text.
        const CDbRows rows = db->Select(QStringLiteral("SELECT %1 FROM Konstanten WHERE Konstante = ? ORDER BY rowid")
                                            .arg(QuoteIdentifier(real)),
                                        {QStringLiteral("Filter Expression")});
        for (const QVariantList& r : rows.rows)
            values << r.value(0).toString();
    } catch (const CDbException&) {
        // Drops rows already read, so callers get either the whole list or nothing.
        values.clear();
    }
    return values;
}

} // namespace

QStringList FilterCaptions()
{
    QStringList captions;
    for (const QString& value : FilterRows()) {
        if (captions.size() == 9)
            break;   // the menu has nine filter commands
        // The caption is the text before the first comma; a value without one has none (its
        // whole text is the condition).
        const int comma = int(value.indexOf(QLatin1Char(',')));
        // An empty caption is still added, because leaving it out would shift the later captions
        // against the numbers that FilterExpression uses.
        captions << (comma < 0 ? QString() : value.left(comma));
    }
    return captions;
}

void FillFilterPopup(CMenu* popup)
{
    if (!popup)
        return;
    const QStringList captions = FilterCaptions();
    // Counting starts at 1 because position 0 holds the command for no filter. Caption n goes to
    // position n with the command ID_FILTER_NONE + n, and an item already there is removed first,
    // so filling again does not double the entries.
    for (int n = 1; n <= captions.size(); ++n) {
        if (n < popup->GetMenuItemCount())
            popup->RemoveItem(n);
        popup->InsertItem(n, UINT(ID_FILTER_NONE + n), captions[n - 1]);
    }
}

void InstallFilterMenus(CMenu* jobMenu)
{
    CMenu* edit = jobMenu ? jobMenu->GetSubMenu(1) : nullptr;
    if (!edit)
        return;
    for (int i = 0; i < edit->GetMenuItemCount(); ++i) {
        CMenu* sub = edit->GetSubMenu(i);
        // The popup is recognised by its first command, so it is found wherever it stands in the
        // edit menu.
        if (sub && sub->GetMenuItemCount() > 0 && sub->GetMenuItemID(0) == ID_FILTER_NONE) {
            FillFilterPopup(sub);
            return;
        }
    }
    CMenu* fallback = edit->GetSubMenu(10);
    if (fallback && fallback->GetMenuItemCount() > 0 && fallback->GetMenuItemID(0) == ID_FILTER_NONE)
        FillFilterPopup(fallback);
}

// Takes the number counted from 1 that the menu command carries and gives the text behind the
// first comma, so "Big,A>5,B<2" yields "A>5,B<2". A number outside the list or above 9 gives an
// empty text.
QString FilterExpression(int n)
{
    const QStringList rows = FilterRows();
    if (n < 1 || n > rows.size() || n > 9)
        return QString();
    const QString value = rows[n - 1];
    const int comma = int(value.indexOf(QLatin1Char(',')));
    return comma < 0 ? value : value.mid(comma + 1);
}

// Works on the same counter, UID_SHOPNO, as SetNextShopNumber, so a number set there is the one to
// be read here.
int PeekNextShopNumber()
{
    CNumbersSet numbers;
    return numbers.GetNextID(UID_SHOPNO, false);
}

bool SetNextShopNumber(int value)
{
    CNumbersSet numbers;
    return numbers.SetNextID(UID_SHOPNO, value);
}
