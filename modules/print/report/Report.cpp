// The report job: set-up of its database and queries, its keywords, page count and pages.
#include "modules/print/report/Report.h"
#include "modules/print/engine/DataText.h"

#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/Preview.h"
#include "host/HostHelpers.h"
#include "host/ProgressDlg.h"
#include "catalog/Catalog.h"
#include "platform/KTypes.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbException.h"
#include "platform/db/DbRecordset.h"
#include "platform/Tokenizer.h"

#include <QDir>
#include <algorithm>
#include <cmath>

namespace kprint {

namespace {

KEngineRules ReportRules()
{
    KEngineRules rules;
    rules.items = {EItem::Image, EItem::Barcode, EItem::Box, EItem::Line, EItem::Part, EItem::Plate, EItem::View2D};
    return rules;
}

// Digits, "." and "-" only; a single character must be a digit.
bool IsNumber(const QString& input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return false;
    if (text.size() == 1)
        return text[0].isDigit();
    for (const QChar c : text)
        if (!c.isDigit() && c != u'.' && c != u'-')
            return false;
    return true;
}

// "wrap2": words of the text into lines of fewer than width characters, joined by "^"; a word
// that does not fit an empty line goes onto it.
QString Wrap2(const QString& args)
{
    const QStringList tokens = ::CTokenizer::SplitData(args, QStringLiteral(","), true, true, false);
    const int width = IntValue(tokens.value(0));
    const int maxLines = IntValue(tokens.value(1));
    const QStringList words = ::CTokenizer::SplitData(tokens.value(2), QStringLiteral(", \r"), true, true, false);
    QString value;
    int length = 0, lines = 1;
    for (const QString& whole : words) {
        if (whole.isEmpty())
            continue;
        const QString word = whole.left(std::max(0, width));
        if (length + word.size() < width || length == 0) {
            const QString add = value.isEmpty() ? word : u' ' + word;
            value += add;
            length += int(add.size());
            continue;
        }
        if (maxLines > 0 && ++lines > maxLines)
            break;
        value += u'^' + word;
        length = int(word.size());
    }
    return value;
}

} // namespace

CReport::CReport()
    : CDefinitionJob(ReportRules())
{
}

CReport::~CReport()
{
    // What the job opened on its own database goes with it, the header first.
    m_pOwnHeader.reset();
    m_pOwnRows.reset();
    m_pOwnDb.reset();
}

bool ReportMacroCallback(const QString& name, const QString& args, QString& value)
{
    return EngineMacroCallback(name, args, value);
}

// ---------------------------------------------------------------------------------------------
// Set-up

bool CReport::Init(const QString& params, CDbRecordset* rows, CDbRecordset* header, QString& error)
{
    m_pRows = rows;
    m_pHeader = header;
    {
        const kprint::CTokenizer options(params);
        options.GetOptionInt(u'h', m_layout.ruleInterval, 0);
    }
    if (!ReadDefinition(params, error))
        return false;
    m_summaries.clear();
    m_uniques.clear();

    KLayout& l = m_layout;
    l.main = ChooseMainSection(true);
    QString database, reportSql, headerSql;
    int useHeader = 1;
    m_def.GetString(l.main, QStringLiteral("Database"), database, QString());
    m_def.GetString(l.main, QStringLiteral("Report SQL"), reportSql, l.main);
    m_def.GetString(l.main, QStringLiteral("Header SQL"), headerSql, QString());
    m_def.GetInt(l.main, QStringLiteral("Use Header Recordset"), useHeader, 1);

    if (!database.isEmpty() && !OpenDatabase(database, error))
        return false;
    if (!OpenQuery(m_pRows, m_pOwnRows, reportSql, error))
        return false;
    if (useHeader == 0) {
        m_pHeader = nullptr;
    } else if (!OpenQuery(m_pHeader, m_pOwnHeader, headerSql, error)) {
        return false;
    }

    m_def.GetString(l.main, QStringLiteral("Layout"), l.layout, QStringLiteral("Layout"));
    l.layout = Evaluate(l.layout);
    m_def.GetString(l.layout, QStringLiteral("Columns"), l.columns, QStringLiteral("Columns"));
    m_def.GetString(l.layout, QStringLiteral("Report"), l.report, QStringLiteral("Report"));
    m_def.GetString(l.layout, QStringLiteral("Page Format"), l.pageFormat, QStringLiteral("Page Format"));
    if (m_def.GetList(l.layout, QStringLiteral("Report Summary"), true)) {
        const QString section = m_def.GetListString(0, true);
        l.reportSummaryPos = Units(m_def.GetListToken(1));
        l.reportSummary = Evaluate(section);
    }
    if (m_def.GetList(l.layout, QStringLiteral("Page Summary"), true)) {
        const QString section = m_def.GetListString(0, true);
        l.pageSummaryPos = Units(m_def.GetListToken(1));
        l.pageSummary = Evaluate(section);
    }
    l.titlePage = m_def.GetList(l.layout, QStringLiteral("Title Page"), true) && m_def.GetListCount() > 0;

    // Rows per page: 0 to 100000, where 0 makes a page of its header alone (the first page, or
    // with New Page a group's). Any other count is refused by name: it would print no row.
    auto pageList = [&](const QString& key, int& rowsOut, int& heightOut) {
        if (!m_def.GetList(l.layout, key, true))
            return true;
        const QString section = m_def.GetListString(0, true);
        heightOut = Units(m_def.GetListToken(1));
        QString rowsText = m_def.GetListToken(2), rowsKey = key, rowsSection = l.layout;
        const QString name = Evaluate(section);
        if (const CIniSection* own = name.isEmpty() ? nullptr : m_def.GetSection(name)) {
            if (own->Lookup(QStringLiteral("Rows"), rowsText)) {
                rowsKey = QStringLiteral("Rows");
                rowsSection = name;
            }
            m_def.GetInt(name, QStringLiteral("Height"), heightOut, heightOut);
            heightOut = std::clamp(heightOut, -kMaxUnits, kMaxUnits);
        }
        // Written in digits alone ("" for none, 0): a text that is no number, or a number of
        // another form ("1e308", "2.5"), is refused rather than read as its leading digits.
        const QString digits = rowsText.trimmed();
        const bool written = std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        rowsOut = written ? IntValue(digits) : -1;
        if (rowsOut >= 0 && rowsOut <= kMaxUnits)
            return true;
        error = FormatStr(61204, JobName(), rowsKey, rowsSection, rowsText.trimmed());
        return false;
    };
    if (!pageList(QStringLiteral("First Page"), l.firstRows, l.firstHeight)
        || !pageList(QStringLiteral("Other Pages"), l.otherRows, l.otherHeight))
        return false;

    if (m_def.GetList(l.layout, QStringLiteral("New Page"), true))
        l.newPage = m_def.GetListString(0, true);
    // Rows that no page takes: the report would say it has none.
    if (l.firstRows == 0 && l.otherRows == 0 && l.newPage.isEmpty() && !l.titlePage && m_pRows && m_pRows->IsOpen()) {
        error = FormatStr(61205, JobName(), l.layout);
        return false;
    }
    if (m_def.GetList(l.layout, QStringLiteral("Summary Items"), true))
        for (int i = 0; i < m_def.GetListCount(); ++i)
            m_summaries.push_back({m_def.GetListString(i, true), 0.0});
    if (m_def.GetList(l.layout, QStringLiteral("Unique Items"), true))
        for (int i = 0; i < m_def.GetListCount(); ++i)
            m_uniques.push_back({m_def.GetListString(i, true).toLower(), QString()});

    ApplyPrinterMode(l.pageFormat);
    auto tenths = [&](const QString& key, double defaultValue) { return Tenths(l.pageFormat, key, defaultValue); };
    l.left = tenths(QStringLiteral("Left Margin"), 20.0);
    l.right = tenths(QStringLiteral("Right Margin"), 20.0);
    l.top = tenths(QStringLiteral("Top Margin"), 20.0);
    l.bottom = tenths(QStringLiteral("Bottom Margin"), 20.0);
    l.rowHeight = tenths(QStringLiteral("Row Height"), 12.0);
    return true;
}

bool CReport::OpenDatabase(const QString& database, QString& error)
{
    // Every connection a definition reaches is read-only; a named database is a bare file of the
    // program folder.
    QString path;
    if (database.compare(QStringLiteral("Catalog"), Qt::CaseInsensitive) == 0) {
        CDbConnection* catalog = GetCatalog().GetDatabase();
        path = catalog && catalog->IsOpen() ? catalog->GetName() : GetCatalogDatabaseName();
    } else if (database.compare(QStringLiteral("Jobs"), Qt::CaseInsensitive) == 0) {
        path = GetJobsDatabaseName();
    } else if (database.compare(QStringLiteral("Invoices"), Qt::CaseInsensitive) == 0) {
        path = GetInvoiceDatabaseName();
    } else {
        QString name = database;
        if (!name.contains(u'.'))
            name += QStringLiteral(".mdb");
        if (name.contains(u'/') || name.contains(u'\\') || name.contains(QStringLiteral(".."))) {
            error = QStringLiteral("File not found: %1").arg(name);
            return false;
        }
        path = QDir(g_sWorkingDir).filePath(name);
    }
    try {
        auto db = std::make_unique<CDbConnection>();
        db->Open(path, true);
        m_pOwnDb = std::move(db);
    } catch (const CDbException& e) {
        error = e.Text();
        return false;
    }
    return true;
}

bool CReport::OpenQuery(CDbRecordset*& slot, std::unique_ptr<CDbRecordset>& owned, const QString& section,
                        QString& error)
{
    if (m_pOwnDb) {
        owned = std::make_unique<CDbRecordset>(m_pOwnDb.get());
        slot = owned.get();
    }
    if (!slot)
        return true;
    try {
        QString query;
        if (!section.isEmpty()) {
            const KQueryKeys q = ReadQueryKeys(section);
            if (!q.sql.isEmpty()) {
                slot->m_strFilter.clear();
                slot->m_strSort.clear();
                if (slot->IsOpen())
                    slot->Close();
                query = q.sql;
            } else if (!q.select.isEmpty()) {
                if (slot->IsOpen())
                    slot->Close();
                query = SelectQuery(*slot, q.select, q.filter, q.sort, q.group);
            } else if (q.named) {
                // An SQL or Select written with nothing in it is a mistake, not a report without rows.
                error = FormatStr(60962, JobName());
                return false;
            }
        }
        if (!query.isEmpty() && !OpenConfined(*slot, query, error))
            return false;
    } catch (const CDbException& e) {
        error = e.Text();
        return false;
    }
    QString mapError;
    MapFields(slot, mapError);
    if (!mapError.isEmpty())
        error = mapError;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Keywords

bool CReport::Keyword(const QString& name, const QString& args, QString& value)
{
    if (name == QLatin1String("wrap2")) {
        value = Wrap2(args);
        return true;
    }
    if (name == QLatin1String("grouplength") || name == QLatin1String("groupvalue")) {
        value = QStringLiteral("?");
        if (args.isEmpty())
            return false;
        const int comma = args.indexOf(u',');
        const QString scheme = comma < 0 ? args : args.left(comma);
        const QStringList list = ::CTokenizer::SplitData(GetCatalog().GetGroupLengths(IntValue(scheme)),
                                                         QStringLiteral(",;\t\n"), true, false, false);
        if (comma < 0) {
            value = QString::number(list.size());
            return true;
        }
        const QString indexText = args.mid(comma + 1);
        int index = 0;
        if (IsNumber(indexText)) {
            index = IntValue(indexText);
        } else {
            const int close = indexText.indexOf(u')');
            if (close < 1)
                return true;
            index = IntValue(indexText.mid(close - 1, 1));
        }
        if (index == 0)
            value.clear();
        else if (index >= 1 && index <= list.size())
            value = DataText(list[index - 1]);
        return true;
    }
    if (name == QLatin1String("param")) {
        value = m_sSwitchToken.toUpper();
        return true;
    }
    if (name == QLatin1String("sum")) {
        value = QStringLiteral("?");
        const QString key = PlainText(args).trimmed();
        if (IsNumber(key)) {
            const int index = IntValue(key);
            if (index >= 0 && size_t(index) < m_summaries.size())
                value = QString::number(m_summaries[size_t(index)].sum, 'f', 6);
        } else {
            for (const KSummary& s : m_summaries)
                if (s.name.compare(key, Qt::CaseInsensitive) == 0) {
                    value = QString::number(s.sum, 'f', 6);
                    break;
                }
        }
        return true;
    }
    return CDefinitionJob::Keyword(name, args, value);
}

// ---------------------------------------------------------------------------------------------
// Pages

QRect CReport::Content(const KRect& area) const
{
    const KLayout& l = m_layout;
    // The margins inset the page on all four sides.
    return QRect(QPoint(area.left + l.left, area.top - l.top), QPoint(area.right - l.right, area.bottom + l.bottom));
}

int CReport::GetPages(QString& error)
{
    if (!m_pRows)
        return 0;
    // Laying the pages out is part of the report's work: past two seconds the progress window
    // shows, and Cancel, Esc in it or the program's end stop it.
    CWaitProgress wait(FormatStr(61201, JobName()), 168, 2000);
    SetLayoutWatch([&wait] { return wait.Poll(); });
    bool planned = false;
    try {
        // Counted on the page of the printer in use, which the preview shows and the print gets.
        planned = PlanPages(Content(PageArea()), error);
    } catch (const CJobStop& stop) {
        error = stop.Text();
    }
    SetLayoutWatch(nullptr);
    if (!planned) {
        m_pages.clear();
        m_rowOverflow.clear();
        return 0;
    }
    return int(m_pages.size()) + (m_layout.titlePage ? 1 : 0);
}

bool CReport::PlanPages(const QRect& content, QString& error)
{
    m_pages.clear();
    m_rowOverflow.clear();
    m_bPlanned = true;
    const KLayout& l = m_layout;
    const int f = std::max(0, l.firstRows), o = std::max(0, l.otherRows);
    const bool groups = !l.newPage.isEmpty();
    if (!m_pRows || !m_pRows->IsOpen() || (!groups && f == 0 && o == 0))
        return true;
    // The plan evaluates the sections as the pages will: the row number they print stays.
    const int rowNumber = m_nRow;
    CDbRecordset& rs = *m_pRows;
    try {
        bool eof = rs.IsEOF() && rs.IsBOF();   // no records
        if (!eof) {
            rs.MoveFirst();
            eof = rs.IsEOF();
        }
        if (eof && groups) {
            m_nRow = rowNumber;
            return true;
        }
        // Rows stay above the page summary (or its place).
        int limit = content.bottom();
        if (!l.pageSummary.isEmpty()) {
            limit = l.pageSummaryPos != 0 ? std::max(limit, content.bottom() + l.pageSummaryPos)
                                          : limit + SectionExtent(l.pageSummary).depth;
        }
        bool first = true;
        long record = 0;
        for (int number = 1;; ++number) {
            KPage page;
            page.start = record;
            if (groups) {
                page.use = true;
                page.first = first;
            } else if (o != 0 && number >= 2) {
                page.use = true;
            } else if (f != 0) {
                page.use = page.first = true;
            }
            if (!page.use) {
                // The first page of a report whose first page takes no rows.
                m_pages.push_back(page);
                continue;
            }
            if (eof)
                break;
            const int capacity = page.first ? f : o;
            int y = content.top() - (page.first ? l.firstHeight : l.otherHeight);
            if (SectionExtent(l.columns).drawn)
                y -= l.rowHeight;
            const QString group = groups ? Evaluate(l.newPage) : QString();
            bool changed = false;
            int seen = 0;
            while (!eof) {
                if (seen > 0 && groups && Evaluate(l.newPage) != group) {
                    changed = true;
                    page.groupEnds = page.rows < capacity;
                    break;
                }
                if (capacity > 0 && page.rows >= capacity)
                    break;
                int overflow = 0;
                if (capacity > 0) {
                    overflow = SectionExtent(l.report).overflow;
                    // A page holds one row at least, whatever its height.
                    if (page.rows > 0 && y - l.rowHeight - overflow < limit)
                        break;
                    y -= l.rowHeight + overflow;
                    ++page.rows;
                }
                // A group on a page of no rows is passed over, as its page counts it.
                m_rowOverflow.push_back(overflow);
                PollLayout();
                ++seen;
                ++record;
                rs.MoveNext();
                eof = rs.IsEOF();
            }
            if (groups)
                first = changed || o == 0 || (!eof && Evaluate(l.newPage) != group);
            if (!eof) {
                m_pages.push_back(page);
                continue;
            }
            // The report summary goes where the rows end, or onto a page of its own with the page
            // header when it would reach below the content there.
            bool fits = true;
            if (!l.reportSummary.isEmpty()) {
                const KExtent summary = SectionExtent(l.reportSummary);
                fits = !summary.drawn || (l.reportSummaryPos != 0 ? y >= content.bottom() + l.reportSummaryPos
                                                                  : y - summary.depth >= content.bottom());
            }
            page.summary = fits;
            m_pages.push_back(page);
            if (!fits) {
                KPage alone;
                alone.use = true;
                alone.first = o == 0;
                alone.start = record;
                alone.summary = alone.summaryOnly = true;
                m_pages.push_back(alone);
            }
            break;
        }
    } catch (const CDbException& e) {
        error = e.Text();
        m_pages.clear();
        m_nRow = rowNumber;
        return false;
    }
    m_nRow = rowNumber;
    return true;
}

void CReport::AddSums()
{
    for (KSummary& s : m_summaries) {
        try {
            s.sum += NumberValue(Evaluate(s.name));
        } catch (const CJobStop&) {
            throw;
        } catch (...) {
            // an item that cannot be evaluated adds nothing
        }
    }
}

bool CReport::PrintPage(CDrawSurface& dc, int page, const KRect& area, QString& error)
{
    const KLayout& l = m_layout;
    const QRect content = Content(area);
    SelectFont(dc, QString());
    auto fail = [&](const QString& text) {
        error = text;
        RestoreFont(dc);
        return false;
    };
    if (l.titlePage) {
        QString title;
        if (m_def.GetList(l.layout, QStringLiteral("Title Page"), true))
            title = m_def.GetListString(0, true);
        if (title.isEmpty())
            return fail(QStringLiteral("Missing section: %1").arg(title));
        DrawSection(dc, content.topLeft(), title, false);
    }
    if (!m_pRows || !m_pRows->IsOpen()) {
        RestoreFont(dc);
        return true;
    }

    try {
        // A page drawn without its count first is laid out on its own area.
        QString planError;
        if (!m_bPlanned && !PlanPages(content, planError))
            return fail(planError);
        const bool groups = !l.newPage.isEmpty();
        KPage p;
        if (page >= 1 && size_t(page) <= m_pages.size()) {
            p = m_pages[size_t(page) - 1];
        } else {
            // A page past the rows (the title page's count adds one): its header and the summary.
            p.use = groups || l.firstRows != 0 || (l.otherRows != 0 && page >= 2);
            p.first = groups || !(l.otherRows != 0 && page >= 2);
            p.start = long(m_rowOverflow.size());
            p.summary = true;
        }
        if (!p.use) {
            RestoreFont(dc);
            return true;
        }
        const QString listName = p.first ? QStringLiteral("First Page") : QStringLiteral("Other Pages");
        if (!m_def.GetList(l.layout, listName, true))
            return fail(QStringLiteral("Missing section: %1").arg(listName));
        const QString headerSection = m_def.GetListString(0, true);

        // The sums carry the records before the page; with a new page expression each page sums
        // its own rows and the row number runs on from the page drawn before. A page drawn right
        // after the one before it goes on from where that one ended (a print draws them in turn):
        // walking from the first record for every page would make a print's work grow with the
        // square of its pages.
        const bool goesOn = m_walkEnd >= 0 && m_walkEnd == p.start && (groups || m_nRow == p.start)
                            && (m_pRows->IsEOF() ? p.start >= long(m_rowOverflow.size())
                                                 : m_pRows->GetAbsolutePosition() == p.start);
        if (groups || !goesOn)
            for (KSummary& s : m_summaries)
                s.sum = 0;
        if (!goesOn) {
            if (!m_pRows->IsEOF() || !m_pRows->IsBOF())
                m_pRows->MoveFirst();
            if (!groups)
                m_nRow = 0;
            for (long k = 0; k < p.start && !m_pRows->IsEOF(); ++k) {
                if (!groups) {
                    ++m_nRow;
                    AddSums();
                }
                m_pRows->MoveNext();
            }
        }
        m_walkEnd = -1;
        // Nothing below the page is drawn.
        SetDrawFloor(area.bottom);
        if (!headerSection.isEmpty())
            DrawSection(dc, content.topLeft(), headerSection, false);
        m_walkEnd = DrawRows(dc, content, p);
        SetDrawFloor(kNoDrawFloor);
    } catch (const CDbException& e) {
        SetDrawFloor(kNoDrawFloor);
        return fail(e.Text());
    } catch (const CJobStop& stop) {
        SetDrawFloor(kNoDrawFloor);
        return fail(stop.Text());
    }
    RestoreFont(dc);
    return true;
}

long CReport::DrawRows(CDrawSurface& dc, const QRect& content, const KPage& page)
{
    const KLayout& l = m_layout;
    int y = content.top() - (page.first ? l.firstHeight : l.otherHeight);
    if (!page.summaryOnly && DrawSection(dc, QPoint(content.left(), y), l.columns, false))
        y -= l.rowHeight;
    for (KUnique& u : m_uniques)
        u.last.clear();
    int countdown = l.ruleInterval;
    long next = page.start;
    for (int slot = 0; slot < page.rows && !m_pRows->IsEOF(); ++slot, ++next) {
        ++m_nRow;
        DrawSection(dc, QPoint(content.left(), y), l.report, !m_uniques.empty());
        AddSums();
        m_pRows->MoveNext();
        // A row whose text takes more lines than one takes their height too.
        const size_t index = size_t(page.start) + size_t(slot);
        const int height = l.rowHeight + (index < m_rowOverflow.size() ? m_rowOverflow[index] : 0);
        if (l.ruleInterval > 0 && --countdown == 0) {
            countdown = l.ruleInterval;
            dc.Line(QPoint(content.left(), y - height), QPoint(content.right(), y - height));
        }
        y -= height;
    }
    // The slot that met the group change counted a row.
    if (page.groupEnds)
        ++m_nRow;
    if (page.summary && !l.reportSummary.isEmpty()) {
        const int at = l.reportSummaryPos != 0 ? content.bottom() + l.reportSummaryPos : y;
        DrawSection(dc, QPoint(content.left(), at), l.reportSummary, false);
    } else if (!l.pageSummary.isEmpty()) {
        const int at = l.pageSummaryPos != 0 ? content.bottom() + l.pageSummaryPos : y;
        DrawSection(dc, QPoint(content.left(), at), l.pageSummary, false);
    }
    return next;
}

void CReport::UniqueCheck(const QString& key, QString& content)
{
    for (size_t i = 0; i < m_uniques.size(); ++i) {
        KUnique& u = m_uniques[i];
        if (u.key.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        if (u.last.compare(content, Qt::CaseInsensitive) != 0) {
            u.last = content;
            for (size_t j = i + 1; j < m_uniques.size(); ++j)
                m_uniques[j].last.clear();
            return;
        }
        content.clear();
    }
}

} // namespace kprint

KPRINT_MODULE(kprint::CReport, 310)
