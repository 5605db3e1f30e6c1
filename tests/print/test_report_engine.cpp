// The report engine through Rapportor.so's exports: set-up, field texts and evaluation,
// keywords, page counting and page drawing, fonts and items.
#include "EngineTestEnv.h"
#include "modules/print/Definitions.h"
#include "platform/Language.h"
#include "script/TextMacros.h"

#include <QImage>
#include <QPainter>
#include <QLocale>

namespace {

class ReportEngine : public CEngineTest {
protected:
    // A definition file of the working folder.
    void Def(const QString& name, const QString& text)
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    // Sets a report up and draws its page; the page's recording.
    std::unique_ptr<CRecordingSurface> Draw(const QString& params, int page = 1, CDbRecordset* header = nullptr)
    {
        CLoadedPrintModule& m = Report();
        const int job = Init(m, params, Rows(), header);
        EXPECT_GE(job, 0);
        return Page(m, job, page);
    }
    int Pages(const QString& params)
    {
        CLoadedPrintModule& m = Report();
        const int job = Init(m, params, Rows());
        return m.pages(job);
    }
    QString SetUpError(const QString& params)
    {
        QString error;
        EXPECT_EQ(Init(Report(), params, Rows(), nullptr, &error), -1) << params.toStdString();
        return error;
    }
};

// A macro context whose sheet is "R&D".
class CSheetContext : public CMacroContext {
public:
    std::optional<QString> SheetTitle() const override { return QStringLiteral("R&D"); }
};

TEST_F(ReportEngine, SetUpErrors)
{
    const struct { const char* params; const char* error; } cases[] = {
        {"#9999", "No such report: #9999"},
        {"", "Missing RPT file!"},
        {"/&\"Title\"", "Missing RPT file!"},
        {"nofile", "File not found: nofile.RPT"},
        {"../x.rpt", "File not found: ../x.rpt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SetUpError(c.params), QString::fromUtf8(c.error)) << c.params;

    Def("emptylib.rpt", "[Include]\nFirst = lib1\nSecond =\n");
    EXPECT_EQ(SetUpError("emptylib.rpt"), "Library not found: second");
    Def("slash.rpt", "[Init]\nDatabase = x/y\n");
    EXPECT_EQ(SetUpError("slash.rpt"), "File not found: x/y.mdb");
    Def("parent.rpt", "[Init]\nDatabase = ..\\Jobs.mdb\n");
    EXPECT_EQ(SetUpError("parent.rpt"), "File not found: ..\\Jobs.mdb");
    // A query that writes meets the read-only connection; nothing is deleted.
    Def("delete.rpt", "[Init]\nDatabase = Jobs\nSQL = DELETE FROM Jobs\n");
    WriteMachineString("Config", "Jobs Database Name", "Jobs.mdb");
    const QString error = SetUpError("delete.rpt");
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(JobsDb().SelectValue("SELECT COUNT(*) FROM Jobs").toInt(), 1) << error.toStdString();
}

TEST_F(ReportEngine, MainSectionBySwitch)
{
    auto with = Draw("switch /x");
    EXPECT_EQ(Texts(*with), (QStringList{"PX", "b"}));
    auto without = Draw("switch");
    EXPECT_EQ(Texts(*without), (QStringList{"P", "a"}));
    // Without Init: the section Init (no query here) and the layout from Layout.
    CLoadedPrintModule& m = Report();
    const int job = Init(m, "noinit", Rows());
    EXPECT_EQ(m.pages(job), 1);
    EXPECT_EQ(Texts(*Page(m, job, 1)), QStringList{"layout read"});
}

TEST_F(ReportEngine, IncludesMergeInMapOrderAndTheDefinitionWins)
{
    Def("libs.rpt", "[Include]\nLib1 = lib1\nLib2 = lib2\nLib3 = lib3\n[Fonts]\nOwn = \"Mine\", 10, 0, 0\n"
                    "[Init]\nSQL = SELECT 1 AS One\n[Layout]\nFirst Page = , 0, 1\n"
                    "[Report]\nS = 0, 0, \"s\", Shared\nO = 10, 0, \"o\", Own\n");
    // The library merged first is the one whose Include key comes first in the map's order.
    kprint::CIniSections order;
    order.ParseText("[Include]\nLib1 = lib1\nLib2 = lib2\nLib3 = lib3\n");
    const QString first = order.GetSection("Include")->Keys().value(0);
    EXPECT_EQ(first, "lib2");   // the order the map gives these keys
    auto dc = Draw("libs.rpt");
    QHash<int, QString> families;
    for (const auto& c : dc->CallsOf(CRecordingSurface::TextCall))
        families[c.points[0].x()] = c.font.family;
    EXPECT_EQ(families.value(200), "Two");
    EXPECT_EQ(families.value(210), "Mine");
}

TEST_F(ReportEngine, OwnDatabaseAndHeaderRecord)
{
    WriteMachineString("Config", "Jobs Database Name", "Jobs.mdb");
    Def("jobs.rpt", "[Init]\nDatabase = Jobs\nSQL = SELECT Job_Title FROM Jobs\nUse Header Recordset = 0\n"
                    "[Layout]\nFirst Page = , 0, 5\n[Report]\nT = 10, 0, Job_Title\nS = 20, 0, Sheet_Title\n");
    auto dc = Draw("jobs.rpt", 1, Header(11));
    EXPECT_EQ(TextAt(*dc, 10), "Total");
    EXPECT_EQ(TextAt(*dc, 20), "Sheet_Title");   // the header's field is not there
    // With the header record its fields print.
    Def("header.rpt", "[Init]\nSQL = SELECT 1 AS One\n[Layout]\nFirst Page = , 0, 5\n[Report]\nS = 20, 0, Sheet_Title\n");
    EXPECT_EQ(TextAt(*Draw("header.rpt", 1, Header(11)), 20), "R&D");
}

TEST_F(ReportEngine, MarginsAreTenthsOfAMillimetreTruncated)
{
    Def("margins.rpt", "[Init]\nSQL = SELECT 1 AS One\n[Layout]\nFirst Page = Head, 0, 1\n"
                       "[Page Format]\nLeft Margin = 12.34\nTop Margin = 0.99\n[Head]\nH = 0, 0, \"h\"\n");
    const auto calls = Draw("margins.rpt")->CallsOf(CRecordingSurface::TextCall);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].points[0], QPoint(123, -9));
}

TEST_F(ReportEngine, FieldTextsAndEvaluation)
{
    CSheetContext context;
    SetMacroContext(&context);
    auto dc = Draw("#9901 /x", 1, Header(11));
    SetMacroContext(nullptr);
    const QString date = QLocale(QLocale::German).toString(QDate(2024, 3, 12), QLocale::ShortFormat);
    const struct { int x; QString text; } cases[] = {
        {10, "-3"}, {20, "70000"}, {30, "-1"}, {40, "2.500000"}, {50, date}, {60, "Text"},
        {70, "<none>"}, {80, "<none>"},                       // currency and byte: empty
        {90, "Text"},                                         // a field name in any case
        {100, "Total"},                                       // "!" ends the evaluation
        {110, "Total / R&D"},                                 // a format of two fields
        {120, "Text||"},                                      // surplus conversions empty
        {130, QString::fromUtf8("Müller & Söhne")},           // data stays data: a field,
        {140, QString::fromUtf8("Müller & Söhne")},           // a format,
        {150, QString::fromUtf8("Mül")},                      // cut by a macro
        {160, "Total"},                                       // a title that names a field
        {170, "R&D"},                                         // the host's sheet macro
        {180, "9.500000"},                                    // a definition's text chains
        {190, "Ping"},                                        // 16 rounds, the last text
        {200, "a    b"},                                      // a tab is four blanks
        {210, "%n%s"},                                        // a value is never a format
        {220, QString::fromUtf8("MÜLLER & SÖHNE")},          // upper keeps data data
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextAt(*dc, c.x), c.text) << c.x;
}

TEST_F(ReportEngine, Keywords)
{
    auto dc = Draw("#9902 /&\"My title\"");
    const QStringList texts = Texts(*dc);
    EXPECT_EQ(TextAt(*dc, 10), "alpha beta");
    EXPECT_TRUE(texts.contains("gamma"));
    EXPECT_FALSE(texts.join(' ').contains("delta"));
    EXPECT_EQ(TextAt(*dc, 20), "alpha");   // a word of the whole width starts no empty line
    EXPECT_TRUE(texts.contains("beta"));
    EXPECT_EQ(TextAt(*dc, 30), "3");
    EXPECT_EQ(TextAt(*dc, 40), "1000");
    EXPECT_EQ(TextAt(*dc, 50), "?");
    EXPECT_EQ(TextAt(*dc, 60), "<none>");
    EXPECT_EQ(TextAt(*dc, 70), "?");
    EXPECT_EQ(TextAt(*dc, 80), "0.000000");
    EXPECT_EQ(TextAt(*dc, 100), "4711 7 11 1");
    EXPECT_EQ(TextAt(*dc, 110), "My title");
    EXPECT_EQ(TextAt(*dc, 120), "x~2:1,2 x~6:3 x~0:p");
}

// Nums rows 1..n through a page layout; the rows each page draws. Rows of 1 mm: every page the
// layout asks for fits the paper.
TEST_F(ReportEngine, PageCounts)
{
    const struct { int n, f, o; bool title; int pages; } cases[] = {
        {25, 20, 30, false, 2}, {25, 20, 30, true, 3}, {10, 20, 0, false, 1}, {100, 0, 30, false, 5},
        {151, 150, 0, false, 2}, {0, 20, 30, false, 0},
    };
    for (const auto& c : cases) {
        Def("count.rpt", QStringLiteral("[Init]\nSQL = SELECT i FROM Nums WHERE i <= %1 ORDER BY i\n[Layout]\n"
                                        "First Page = , 0, %2\nOther Pages = , 0, %3\n%4[T]\nT = 0, 0, \"title\"\n"
                                        "[Page Format]\nRow Height = 1\n[Report]\nI = 10, 0, i\n")
                             .arg(c.n).arg(c.f).arg(c.o).arg(c.title ? "Title Page = T\n" : ""));
        if (c.o == 0)
            Def("count.rpt", QStringLiteral("[Init]\nSQL = SELECT i FROM Nums WHERE i <= %1 ORDER BY i\n[Layout]\n"
                                            "First Page = , 0, %2\n[Page Format]\nRow Height = 1\n[Report]\nI = 10, 0, i\n")
                                 .arg(c.n).arg(c.f));
        EXPECT_EQ(Pages("count.rpt"), c.pages) << c.n << " " << c.f << " " << c.o;
    }
    // F 0, O 30, 100 records: page 1 without rows, then 30, 30, 30, 10.
    Def("count.rpt", "[Init]\nSQL = SELECT i FROM Nums ORDER BY i LIMIT 100\n[Layout]\nFirst Page = , 0, 0\n"
                     "Other Pages = , 0, 30\n[Page Format]\nRow Height = 1\n[Report]\nI = 10, 0, i\n");
    CLoadedPrintModule& m = Report();
    const int job = Init(m, "count.rpt", Rows());
    QList<int> rows;
    for (int p = 1; p <= 5; ++p)
        rows << Texts(*Page(m, job, p)).size();
    EXPECT_EQ(rows, (QList<int>{0, 30, 30, 30, 10}));
    // The 151st record of 150-row pages prints on page 2.
    Def("count.rpt", "[Init]\nSQL = SELECT i FROM Nums WHERE i <= 151 ORDER BY i\n[Layout]\nFirst Page = , 0, 150\n"
                     "[Page Format]\nRow Height = 1\n[Report]\nI = 10, 0, i\n");
    const int big = Init(m, "count.rpt", Rows());
    EXPECT_EQ(Texts(*Page(m, big, 2)), QStringList{"151"});
}

TEST_F(ReportEngine, NewPageOnAGroup)
{
    const struct { const char* column; int n; QList<int> rows; } cases[] = {
        {"g", 35, {3, 20, 10, 2}},   // groups of 3, 30 and 2 rows
        {"g2", 40, {20, 20}},        // the group changes on the record that fills the page: one break
    };
    for (const auto& c : cases) {
        Def("groups.rpt", QStringLiteral("[Init]\nSQL = SELECT i, g, g2 FROM Nums WHERE i <= %1 ORDER BY i\n[Layout]\n"
                                         "First Page = , 0, 20\nOther Pages = , 0, 30\nNew Page = %2\n"
                                         "[Report]\nI = 10, 0, i\n").arg(c.n).arg(c.column));
        CLoadedPrintModule& m = Report();
        const int job = Init(m, "groups.rpt", Rows());
        ASSERT_EQ(m.pages(job), c.rows.size()) << c.column;
        QList<int> rows;
        for (int p = 1; p <= c.rows.size(); ++p)
            rows << Texts(*Page(m, job, p)).size();
        EXPECT_EQ(rows, c.rows) << c.column;
    }
}

TEST_F(ReportEngine, PagesSummariesAndRules)
{
    // Page 3 skips F + O records and carries their sums; the title on every page.
    Def("sums.rpt", "[Init]\nSQL = SELECT i FROM Nums WHERE i <= 10 ORDER BY i\n[Layout]\nTitle Page = T\n"
                    "First Page = , 0, 2\nOther Pages = , 0, 3\nSummary Items = i\nPage Summary = PS, 0\n"
                    "Report Summary = RS, 150\n[Page Format]\nRight Margin = 20\nBottom Margin = 20\n"
                    "[T]\nT = 0, 0, \"title\"\n[Report]\nI = 10, 0, i\n[PS]\nS = 500, 0, \"carried &sum(0)\"\n"
                    "[RS]\nS = 600, 0, \"total &sum(i)\"\n");
    CLoadedPrintModule& m = Report();
    const int job = Init(m, "sums.rpt /h3", Rows());
    ASSERT_EQ(m.pages(job), 5);
    auto page3 = Page(m, job, 3);
    EXPECT_EQ(Texts(*page3), (QStringList{"title", "6", "7", "8", "carried 36.000000"}));
    // Rules under row 3 of the page, to the content's right edge inside the right margin.
    const auto rules = page3->CallsOf(CRecordingSurface::LineCall);
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0].points[1].x(), 2100 - 200);
    EXPECT_EQ(rules[0].points[0].y(), -200 - 3 * 120);
    // The report summary 150 above the bottom margin's edge.
    auto page5 = Page(m, job, 5);
    const auto total = page5->CallsOf(CRecordingSurface::TextCall).last();
    EXPECT_EQ(total.text, "total 55.000000");
    EXPECT_EQ(total.points[0], QPoint(200 + 600, -2970 + 200 + 150));
    // Interval 1: a rule under every row.
    const int every = Init(m, "sums.rpt /h1", Rows());
    EXPECT_EQ(Page(m, every, 2)->CallsOf(CRecordingSurface::LineCall).size(), 3);
    // Position 0: the summary at the row position.
    Def("sums0.rpt", "[Init]\nSQL = SELECT i FROM Nums WHERE i <= 2 ORDER BY i\n[Layout]\nFirst Page = , 0, 5\n"
                     "Report Summary = RS, 0\n[Report]\nI = 10, 0, i\n[RS]\nS = 600, 0, \"end\"\n");
    const auto end = Draw("sums0.rpt")->CallsOf(CRecordingSurface::TextCall).last();
    EXPECT_EQ(end.points[0].y(), -200 - 2 * 120);
}

// Rows of 10 mm on A4 (content 257 mm high between the 20 mm margins) under a first page that
// asks for 30: a page takes the rows that fit, and the report summary (50 below the last row, or
// at its position) prints whole, on a page of its own with the page header when the last page
// has no room for it; rows stay clear of the page summary, which a page keeps when the report
// summary goes on. The rows and summaries each page draws.
TEST_F(ReportEngine, RowsAndSummariesThatDoNotFitGoOnTheNextPage)
{
    const struct {
        const char* what;
        int n;
        const char* summaries;
        QList<QStringList> pages;   // per page: "H", the rows' count as "<k> rows", "PS", "RS"
    } cases[] = {
        {"room left", 24, "Report Summary = RS, 0", {{"H", "24 rows", "RS"}}},
        {"no room for the summary", 25, "Report Summary = RS, 0", {{"H", "25 rows"}, {"H", "RS"}}},
        {"a row past the page", 26, "Report Summary = RS, 0", {{"H", "25 rows"}, {"H", "1 rows", "RS"}}},
        {"at its position", 24, "Report Summary = RS, 150", {{"H", "24 rows", "RS"}}},
        {"rows reach its position", 25, "Report Summary = RS, 150", {{"H", "25 rows"}, {"H", "RS"}}},
        {"page summary", 50, "Page Summary = PS, 0\nReport Summary = RS, 0",
         {{"H", "24 rows", "PS"}, {"H", "24 rows", "PS"}, {"H", "2 rows", "RS"}}},
        {"page summary, a deeper report summary", 48, "Page Summary = PS, 0\nReport Summary = RS2, 0",
         {{"H", "24 rows", "PS"}, {"H", "24 rows", "PS"}, {"H", "RS"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Def("fit.rpt", QStringLiteral("[Init]\nSQL = SELECT i FROM Nums WHERE i <= %1 ORDER BY i\n[Layout]\n"
                                      "First Page = H, 0, 30\n%2\n[Page Format]\nRow Height = 10\n"
                                      "[Fonts]\nDefault = \"DejaVu Sans\", 40, 0, 0\n[H]\nH = 1000, 0, \"H\"\n"
                                      "[Report]\nI = 10, 0, i\n[RS]\nS = 0, 50, \"RS\"\n[RS2]\nS = 0, 150, \"RS\"\n"
                                      "[PS]\nS = 0, 50, \"PS\"\n")
                               .arg(c.n).arg(c.summaries));
        CLoadedPrintModule& m = Report();
        const int job = Init(m, "fit.rpt", Rows());
        ASSERT_EQ(m.pages(job), c.pages.size());
        int printed = 0;
        for (int p = 1; p <= c.pages.size(); ++p) {
            const auto dc = Page(m, job, p);
            QStringList seen;
            int rows = 0;
            for (const auto& call : dc->CallsOf(CRecordingSurface::TextCall)) {
                if (call.text.toInt() > 0) {
                    EXPECT_EQ(call.text.toInt(), ++printed);
                    EXPECT_GE(call.points[0].y() - 40, -2770) << "row " << call.text.toStdString() << " past the content";
                    ++rows;
                    continue;
                }
                if (rows > 0)
                    seen << QStringLiteral("%1 rows").arg(rows);
                rows = 0;
                seen << call.text;
                EXPECT_GE(call.points[0].y() - 40, -2770) << call.text.toStdString() << " past the content";
            }
            if (rows > 0)
                seen << QStringLiteral("%1 rows").arg(rows);
            EXPECT_EQ(seen, c.pages[p - 1]) << "page " << p;
        }
        EXPECT_EQ(printed, c.n);
    }
}

// A text entry with a width (its sixth token) wraps within it: at blanks, a word wider than the
// width cut where it reaches it; nothing of the text is lost, and the row takes the height of its
// lines, so the next row starts below them. Without a width the text stays one line.
TEST_F(ReportEngine, TextWrapsWithinItsWidthAndItsRowGrows)
{
    const QString words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda";
    const QString word = QString("x").repeated(60);
    const struct {
        const char* what;
        QString text;
        int width;
    } cases[] = {{"words", words, 300}, {"one word", word, 300}, {"no width", words, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Def("wrap.rpt", QStringLiteral("[Init]\nSQL = SELECT i FROM Nums WHERE i <= 2 ORDER BY i\n[Layout]\nFirst Page = , 0, 5\n"
                                       "[Page Format]\nRow Height = 6\n[Fonts]\nDefault = \"DejaVu Sans\", -30, 0, 0\n"
                                       "[Report]\nT = 100, 0, \"%1\", Default, L, %2\nI = 1000, 0, i\n")
                                .arg(c.text).arg(c.width));
        const auto calls = Draw("wrap.rpt")->CallsOf(CRecordingSurface::TextCall);
        QStringList lines;
        QList<int> tops, rowTops;
        for (const auto& call : calls) {
            if (call.points[0].x() == 200 + 1000) {
                rowTops << call.points[0].y();
                continue;
            }
            lines << call.text;
            tops << call.points[0].y();
        }
        ASSERT_EQ(rowTops.size(), 2);
        ASSERT_EQ(lines.size() % 2, 0);
        const QStringList first = lines.mid(0, lines.size() / 2);
        EXPECT_EQ(first.join(c.text.contains(' ') ? " " : ""), c.text);
        if (c.width == 0) {
            EXPECT_EQ(first.size(), 1);
            EXPECT_EQ(rowTops[0] - rowTops[1], 60);
            continue;
        }
        EXPECT_GE(first.size(), 3);
        for (const QString& line : first)
            EXPECT_FALSE(line.isEmpty());
        // The second row starts below the first row's last line, a row's pitch apart.
        EXPECT_LT(rowTops[1], tops[first.size() - 1] - 30);
        EXPECT_GE(rowTops[0] - rowTops[1], 60 + (first.size() - 1) * 30);
    }
}

// The lines of a wrapped text are the greedy ones: as many words as fit the width, a word wider
// than the width cut at the longest start that fits (whole characters), exactly as a plain
// word-by-word walk measured on the engine's own measuring surface finds them, whatever the
// shape of the text: many short words on wide lines, a long word on narrow ones, blanks in runs,
// characters outside the basic plane, "^".
TEST_F(ReportEngine, WrappedLinesAreTheGreedyOnes)
{
    KFont font;
    font.family = "DejaVu Sans";
    font.height = -30;
    QImage image(1, 1, QImage::Format_RGB32);
    QPainter painter(&image);
    CPainterSurface measure(painter, QTransform::fromScale(8, 8));
    // The plain walk: a word joins the line while the line fits; a word that fits no empty line
    // is cut at the longest start that fits, one character at least.
    auto greedy = [&](const QString& text, int width) {
        auto fits = [&](const QString& t) { return measure.TextExtent(t, font).width() <= width; };
        QStringList lines;
        for (const QString& part : text.split(u'^')) {
            QString current;
            int before = int(lines.size());
            for (QString word : part.split(u' ', Qt::SkipEmptyParts)) {
                const QString joined = current.isEmpty() ? word : current + u' ' + word;
                if (fits(joined)) {
                    current = joined;
                    continue;
                }
                if (!current.isEmpty())
                    lines << current;
                while (!fits(word)) {
                    auto step = [&](qsizetype at) { return word[at].isHighSurrogate() && at + 1 < word.size() ? 2 : 1; };
                    qsizetype n = step(0);
                    while (n < word.size() && fits(word.left(n + step(n))))
                        n += step(n);
                    lines << word.left(n);
                    word = word.mid(n);
                }
                current = word;
            }
            if (!current.isEmpty() || lines.size() == before)
                lines << current;
        }
        return lines;
    };
    QString manyWords;
    for (int i = 0; i < 400; ++i)
        manyWords += QString(QChar(u'a' + i % 26)).repeated(1 + i % 7) + (i % 5 == 0 ? "   " : " ");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const struct {
        const char* what;
        QString text;
        int width;
    } cases[] = {
        {"words", "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda", 300},
        {"many short words on wide lines", manyWords, 1700},
        {"many short words on narrow lines", manyWords.left(600), 250},
        {"a long word", QString("x").repeated(300), 100},
        {"a long word beside words", "ab " + QString("Wi").repeated(90) + " cd ef", 230},
        {"blanks in runs", "  one   two    three  ", 150},
        {"outside the basic plane", emoji.repeated(40) + " a" + emoji, 90},
        {"a character a line", "WWWW MMMM", 40},
        {"lines of their own", "first line^^second line that is longer^x", 220},
    };
    CLoadedPrintModule& m = Report();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text as a value of the rows ("^" of a value stays a character), or written in the
        // definition, where "^" starts a line.
        QString value = "'";
        for (const uint code : c.text.toUcs4())
            value += code > 0xFF ? QStringLiteral("' || char(%1) || '").arg(code) : code == '\'' ? QStringLiteral("''") : QString::fromUcs4(&code, 1);
        value += "'";
        const bool written = c.text.contains(u'^');
        Def("greedy.rpt", QStringLiteral("[Init]\nSQL = SELECT i, %1 AS v FROM Nums WHERE i = 1\n[Layout]\n"
                                         "First Page = , 0, 5\n[Page Format]\nRow Height = 6\n"
                                         "[Fonts]\nDefault = \"DejaVu Sans\", -30, 0, 0\n"
                                         "[Report]\nT = 100, 0, %3, Default, L, %2\n")
                              .arg(value).arg(c.width).arg(written ? c.text : QStringLiteral("v")));
        const int job = Init(m, "greedy.rpt", Rows());
        ASSERT_EQ(m.pages(job), 1) << m.Error().toStdString();
        QStringList lines;
        for (const auto& call : Page(m, job, 1)->CallsOf(CRecordingSurface::TextCall))
            if (call.points[0].x() == 200 + 100)
                lines << call.text;
        const QStringList expected = greedy(c.text, c.width);
        EXPECT_GE(expected.size(), 2);
        EXPECT_EQ(lines, expected);
    }
}

// A width that cannot hold a character of its text (the token 1, a tenth of a millimetre, over
// 15 rows of 4,000 characters, as it was met) is refused at once, by name: the report, the
// section and entry, the width and the character; no page is counted. A width that holds each
// character prints a character a line.
TEST_F(ReportEngine, AWidthThatHoldsNoCharacterIsRefusedByName)
{
    const struct {
        const char* what;
        const char* value;
        int width;
        const char* character;   // null: no refusal
    } cases[] = {
        {"4,000 characters in a width of 1", "printf('%.4000c', 'x')", 1, "x"},
        {"a word in a width of 1", "'abc def'", 1, "a"},
        {"a W in 1 mm", "'iii W iii'", 10, "W"},
        {"a character a line", "printf('%.200c', 'i')", 10, nullptr},
    };
    CLoadedPrintModule& m = Report();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Def("narrow.rpt", QStringLiteral("[Init]\nSQL = SELECT i, %1 AS v FROM Nums WHERE i <= 15 ORDER BY i\n"
                                         "[Layout]\nFirst Page = , 0, 40\n[Fonts]\nDefault = \"DejaVu Sans\", -32, 0, 0\n"
                                         "[Report]\nN = 0, 0, i\nV = 100, 0, v, Default, L, %2\n")
                              .arg(c.value).arg(c.width));
        const int job = Init(m, "narrow.rpt /&\"Long values\"", Rows());
        const int pages = m.pages(job);
        const QString error = m.Error();
        if (!c.character) {
            EXPECT_EQ(pages, 15);   // each row taller than a page
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            const auto dc = Page(m, job, 1);
            int lines = 0;
            for (const auto& call : dc->CallsOf(CRecordingSurface::TextCall))
                if (call.points[0].x() == 300) {
                    EXPECT_EQ(call.text, "i");
                    EXPECT_GE(call.points[0].y(), -2970);   // nothing below the page
                    ++lines;
                }
            EXPECT_GT(lines, 50);
            EXPECT_LT(lines, 200);
            continue;
        }
        EXPECT_EQ(pages, 0);
        EXPECT_EQ(error, FormatStr(61200, "Long values", "v", "Report", QString::number(c.width / 10.0, 'f', 1),
                                   c.character));
    }
}

// Rows per page that no page can take, in the layout's First Page or Other Pages or in the Rows
// of a page's section, are refused by name when the report is set up, never taken for a report
// without rows; 0 leaves the first page to its header, as the definition's words say.
TEST_F(ReportEngine, RowsPerPageOutsideTheirRangeAreRefusedByName)
{
    const struct {
        const char* first;
        const char* other;
        const char* headRows;   // Rows of the page section H; null: none
        int pages;              // -1: refused
        QString error;
    } cases[] = {
        {"0", "0", nullptr, -1, FormatStr(61205, "Rows", "Layout")},
        {"-1", "-1", nullptr, -1, FormatStr(61204, "Rows", "First Page", "Layout", "-1")},
        {"5", "-2147483648", nullptr, -1, FormatStr(61204, "Rows", "Other Pages", "Layout", "-2147483648")},
        {"99999999999", "5", nullptr, -1, FormatStr(61204, "Rows", "First Page", "Layout", "99999999999")},
        {"5", "5", "-1", -1, FormatStr(61204, "Rows", "Rows", "H", "-1")},
        {"5", "5", "0", -1, FormatStr(61205, "Rows", "Layout")},
        {"0", "5", nullptr, 4, QString()},
        {"1", "1", nullptr, 15, QString()},
        {"100000", "100000", nullptr, 1, QString()},
        {"5", "5", "15", 1, QString()},
    };
    CLoadedPrintModule& m = Report();
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 / %2 / %3").arg(c.first, c.other, c.headRows ? c.headRows : "-").toStdString());
        Def("rows.rpt", QStringLiteral("[Init]\nSQL = SELECT i FROM Nums WHERE i <= 15 ORDER BY i\n[Layout]\n"
                                       "First Page = H, 0, %1\nOther Pages = H, 0, %2\n[Page Format]\nRow Height = 1\n"
                                       "[H]\n%3T = 0, 0, \"head\"\n[Report]\nI = 10, 0, i\n")
                            .arg(c.first, c.other, c.headRows ? QStringLiteral("Rows = %1\n").arg(c.headRows) : QString()));
        QString error;
        const int job = Init(m, "rows.rpt /&\"Rows\"", Rows(), nullptr, &error);
        EXPECT_EQ(error, c.error);
        if (c.pages < 0) {
            EXPECT_EQ(job, -1);
            continue;
        }
        EXPECT_EQ(m.pages(job), c.pages);
    }
}

// A text of the evaluation that would grow beyond what one value of the rows may take (an eighth
// of Report Memory) stops the layout with words that name the bound.
TEST_F(ReportEngine, ATextBeyondTheMemoryBoundStopsTheLayout)
{
    WriteMachineInt("Config", "Report Memory", 32);
    Def("big.rpt", "[Init]\nSQL = SELECT i, printf('%.1000000c', 'x') AS v FROM Nums WHERE i <= 2 ORDER BY i\n"
                   "[Layout]\nFirst Page = , 0, 5\n[Formats]\nFive = \"%s %s %s %s %s\", v, v, v, v, v\n[Report]\nV = 100, 0, Five, , L, 1000\n");
    CLoadedPrintModule& m = Report();
    const int job = Init(m, "big.rpt /&\"Big\"", Rows());
    EXPECT_EQ(m.pages(job), 0);
    EXPECT_EQ(m.Error(), FormatStr(61203, "Big", 32));
    // One value alone is within the bound.
    Def("one.rpt", "[Init]\nSQL = SELECT i, printf('%.1000000c', 'x') AS v FROM Nums WHERE i <= 2 ORDER BY i\n"
                   "[Layout]\nFirst Page = , 0, 5\n[Report]\nV = 100, 0, v, , L, 1000\n");
    const int one = Init(m, "one.rpt", Rows());
    EXPECT_EQ(m.pages(one), 2);
}

TEST_F(ReportEngine, UniqueItemsAndTextLayout)
{
    Def("unique.rpt", "[Init]\nSQL = SELECT i, g, h FROM Nums WHERE i BETWEEN 2 AND 4 ORDER BY i\n[Layout]\n"
                      "First Page = , 0, 5\nUnique Items = G, h\n[Report]\nG = 10, 0, g\nH = 20, 0, h\n");
    auto dc = Draw("unique.rpt");
    QStringList seen;
    for (const auto& c : dc->CallsOf(CRecordingSurface::TextCall))
        seen << QStringLiteral("%1:%2").arg(c.points[0].x()).arg(c.text);
    EXPECT_EQ(seen, (QStringList{"210:A", "220:H", "210:B", "220:H"}));

    Def("text.rpt", "[Init]\nSQL = SELECT 1 AS One\n[Layout]\nFirst Page = , 0, 5\n"
                    "[Fonts]\nDefault = \"DejaVu Sans\", 15, 0, 0\n"
                    "[Report]\nLF = 10, 0, \"one\\ntwo\"\nC = 500, 0, \"a\", , C\nR = 700, 0, \"ab\", , r\nE = 900, 0, \n");
    auto text = Draw("text.rpt");
    const auto calls = text->CallsOf(CRecordingSurface::TextCall);
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls[0].text, "one");
    EXPECT_EQ(calls[1].text, "two");
    EXPECT_EQ(calls[1].points[0].y(), calls[0].points[0].y() - 15);
    QHash<QString, int> left;
    for (const auto& c : calls)
        left[c.text] = c.points[0].x();
    EXPECT_EQ(left.value("a"), 200 + 500 - 4);   // width 9: half, toward zero
    EXPECT_EQ(left.value("ab"), 200 + 700 - 18); // the right end at x
}

TEST_F(ReportEngine, MissingSectionRestoresTheFont)
{
    Def("missing.rpt", "[Init]\nSQL = SELECT 1 AS One\n[Layout]\nOther Pages = , 0, 5\nFirst Page = , 0, 5\n"
                       "[Fonts]\nDefault = \"DejaVu Sans\", 40, 0, 0\n");
    Def("nofirst.rpt", "[Init]\nSQL = SELECT i FROM Nums\nNew Page = g\n[Layout]\nNew Page = g\nOther Pages = , 0, 5\n"
                       "[Fonts]\nDefault = \"DejaVu Sans\", 40, 0, 0\n");
    CLoadedPrintModule& m = Report();
    const int job = Init(m, "nofirst.rpt", Rows());
    CRecordingSurface dc;
    KFont before;
    before.family = "Before";
    dc.SetFont(before);
    const KRect area{0, 0, 2100, -2970};
    EXPECT_EQ(m.printPage(job, &dc, 1, &area), 0);
    EXPECT_EQ(m.Error(), "Missing section: First Page");
    EXPECT_EQ(dc.Font().family, "Before");
}

TEST_F(ReportEngine, Fonts)
{
    Def("fonts.rpt", "[Init]\nSQL = SELECT 1 AS One\n[Layout]\nFirst Page = , 0, 5\n"
                     "[Fonts]\nDefault = \"DejaVu Sans\", 40, 1, 0\nHeavy = \"DejaVu Sans\", 40, 2, 1\n"
                     "[Report]\nA = 10, 0, \"a\"\nB = 20, 0, \"b\", Heavy\nC = 30, 0, \"c\", Nothing\n");
    const auto calls = Draw("fonts.rpt")->CallsOf(CRecordingSurface::TextCall);
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].font.weight, 800);
    EXPECT_FALSE(calls[0].font.italic);
    EXPECT_EQ(calls[1].font.weight, 900);
    EXPECT_TRUE(calls[1].font.italic);
    EXPECT_EQ(calls[2].font.weight, 800);   // a missing name: Default
    EXPECT_EQ(calls[2].font.height, 40);
}

TEST_F(ReportEngine, TextPrintsWithoutFontsOrSizes)
{
    // No Fonts at all on a surface whose font has no size, and an entry without a size: the
    // engine's default (DejaVu Sans, characters 3.2 mm high), so the text has a size to print in.
    Def("nofonts.rpt", "[Init]\nSQL = SELECT 1 AS One\n[Layout]\nFirst Page = , 0, 5\n[Report]\nA = 10, 0, \"a\"\n");
    Def("nosize.rpt", "[Init]\nSQL = SELECT 1 AS One\n[Layout]\nFirst Page = , 0, 5\n"
                      "[Fonts]\nDefault = \"Serif\", , 1, 0\n[Report]\nA = 10, 0, \"a\"\n");
    const struct { const char* def; const char* family; int weight; } cases[] = {
        {"nofonts.rpt", "DejaVu Sans", 400}, {"nosize.rpt", "Serif", 800},
    };
    for (const auto& c : cases) {
        auto dc = Draw(QLatin1String(c.def));
        const auto calls = dc->CallsOf(CRecordingSurface::TextCall);
        ASSERT_EQ(calls.size(), 1) << c.def;
        EXPECT_EQ(calls[0].font.family, QLatin1String(c.family)) << c.def;
        EXPECT_EQ(calls[0].font.height, -32) << c.def;
        EXPECT_EQ(calls[0].font.weight, c.weight) << c.def;
        EXPECT_EQ(dc->Font().height, 0) << c.def;   // the surface's font again after the page
    }
    // A surface font with a size is the font of a definition without fonts.
    CLoadedPrintModule& m = Report();
    const int job = Init(m, "nofonts.rpt", Rows());
    CRecordingSurface dc;
    KFont own;
    own.family = "Own";
    own.height = 25;
    dc.SetFont(own);
    const KRect area{0, 0, 2100, -2970};
    EXPECT_EQ(m.printPage(job, &dc, 1, &area), 1) << m.Error().toStdString();
    const auto calls = dc.CallsOf(CRecordingSurface::TextCall);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].font.family, "Own");
    EXPECT_EQ(calls[0].font.height, 25);
}

TEST_F(ReportEngine, Items)
{
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(Path("pic.png")));
    ASSERT_TRUE(picture.save(Path("pic.bmp")));
    auto item = [&](const QString& content) {
        Def("item.rpt", "[Init]\nSQL = SELECT 1 AS One\n[Layout]\nFirst Page = , 0, 5\n[Page Format]\n"
                        "Left Margin = 0\nTop Margin = 0\n[Report]\nX = 100, 50, \"" + content + "\"\n");
        return Draw("item.rpt");
    };
    // x 100, y -50 on the page.
    auto image = item("&image(pic.png,200,100)")->CallsOf(CRecordingSurface::ImageCall);
    ASSERT_EQ(image.size(), 1);
    EXPECT_EQ(image[0].points, (QVector<QPoint>{QPoint(100, -50), QPoint(300, -150)}));
    EXPECT_TRUE(item("&image(../pic.png,200,100)")->CallsOf(CRecordingSurface::ImageCall).isEmpty());
    auto bmp = item("&image(pic.bmp)")->CallsOf(CRecordingSurface::ImageCall);
    ASSERT_EQ(bmp.size(), 1);
    EXPECT_EQ(bmp[0].points, (QVector<QPoint>{QPoint(100, -50), QPoint(130, -70)}));

    // A barcode in 0.01 mm: 80 high downward, narrow 2 (sizes of the page's 0.1 mm).
    auto bars = item("&barcode(4711,Code39,80,2)")->CallsOf(CRecordingSurface::PolygonCall);
    ASSERT_FALSE(bars.isEmpty());
    EXPECT_DOUBLE_EQ(bars[0].mapping.m11(), 0.1);
    const QRect first = QPolygon(bars[0].points).boundingRect();
    EXPECT_NEAR(first.top(), -500 - 800, 1);
    EXPECT_NEAR(first.bottom(), -500, 1);
    EXPECT_EQ(first.width(), 20 + 1);

    // Boxes: grey fill and border; a pen of 0 is 1; -56 is grey 200.
    const struct { const char* args; int pen; COLORREF colour; bool filled; } boxes[] = {
        {"100,50,3,200", 3, RGB(200, 200, 200), true},
        {"100,50,0", 1, RGB(0, 0, 0), false},
        {"100,50,2,-56", 2, RGB(200, 200, 200), true},
        {"100,nonsense", 1, RGB(0, 0, 0), false},
    };
    for (const auto& b : boxes) {
        auto dc = item(QStringLiteral("&box(%1)").arg(b.args));
        const auto border = dc->CallsOf(CRecordingSurface::PolylineCall);
        ASSERT_EQ(border.size(), 1) << b.args;
        EXPECT_EQ(border[0].pen.width, b.pen) << b.args;
        EXPECT_EQ(border[0].pen.color, b.colour) << b.args;
        const auto fill = dc->CallsOf(CRecordingSurface::PolygonCall);
        EXPECT_EQ(fill.size(), b.filled ? 1 : 0) << b.args;
        if (b.filled)
            EXPECT_EQ(fill[0].brush.color, b.colour);
    }
    auto line = item("&line(100,-50,2)")->CallsOf(CRecordingSurface::LineCall);
    ASSERT_EQ(line.size(), 1);
    EXPECT_EQ(line[0].points, (QVector<QPoint>{QPoint(100, -50), QPoint(200, 0)}));
    EXPECT_EQ(line[0].pen.width, 2);
}

TEST_F(ReportEngine, BarcodeTypesInAnyCaseDrawAndAnUnknownOneIsReported)
{
    // A page with a text before and after the barcode; its recording and the module's report.
    auto page = [&](const QString& barcode, int* drawn, QString* error) {
        Def("code.rpt", "[Init]\nSQL = SELECT 1 AS One\n[Layout]\nFirst Page = , 0, 5\n[Report]\n"
                        "A = 10, 0, \"before\"\nB = 100, 50, \"" + barcode + "\"\nC = 10, 90, \"after\"\n");
        CLoadedPrintModule& m = Report();
        const int job = Init(m, "code.rpt", Rows());
        auto dc = std::make_unique<CRecordingSurface>();
        const KRect area{0, 0, 2100, -2970};
        *drawn = m.printPage(job, dc.get(), 1, &area);
        *error = m.Error();
        return dc;
    };
    const struct {
        const char* written;
        const char* listed;
    } cases[] = {
        {"&barcode(4711,code128)", "&barcode(4711,Code128)"},
        {"&barcode(4711,CODE39)", "&barcode(4711,Code39)"},
        {"&barcode(4711,i2of5)", "&barcode(4711,I2of5)"},
        {"&barcode(A4711B,rationalCODABAR)", "&barcode(A4711B,RationalCodabar)"},
    };
    for (const auto& c : cases) {
        int drawn = 0, listedDrawn = 0;
        QString error, listedError;
        const auto written = page(c.written, &drawn, &error);
        const auto listed = page(c.listed, &listedDrawn, &listedError);
        EXPECT_EQ(drawn, 1) << c.written;
        EXPECT_EQ(error, "") << c.written;
        const auto bars = written->CallsOf(CRecordingSurface::PolygonCall);
        EXPECT_FALSE(bars.isEmpty()) << c.written;
        ASSERT_EQ(bars.size(), listed->CallsOf(CRecordingSurface::PolygonCall).size()) << c.written;
        for (int i = 0; i < bars.size(); ++i)
            EXPECT_EQ(bars[i].points, listed->CallsOf(CRecordingSurface::PolygonCall)[i].points) << c.written;
    }
    // An unknown type: the page prints without the barcode and says which name it did not know.
    int drawn = 0;
    QString error;
    const auto dc = page("&barcode(4711,QR)", &drawn, &error);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(error, FormatStr(60813, "QR"));
    EXPECT_TRUE(dc->CallsOf(CRecordingSurface::PolygonCall).isEmpty());
    EXPECT_EQ(Texts(*dc), (QStringList{"before", "after"}));
    // The next page starts without the report.
    Def("plain.rpt", "[Init]\nSQL = SELECT 1 AS One\n[Layout]\nFirst Page = , 0, 5\n[Report]\nA = 10, 0, \"x\"\n");
    Page(Report(), Init(Report(), "plain.rpt", Rows()), 1);
}

TEST_F(ReportEngine, ModuleNumbersAndVersion)
{
    CLoadedPrintModule& m = Report();
    EXPECT_EQ(m.version(), 310);
    Def("numbers.rpt", "[Init]\nSQL = SELECT 1 AS One\n[Layout]\nFirst Page = , 0, 5\n[Report]\nN = 10, 0, \"&jobid\"\n");
    CDbRecordset rowsA(&Db()), rowsB(&Db());
    const int a = Init(m, "numbers.rpt", &rowsA, nullptr, nullptr, 1);
    const int b = Init(m, "numbers.rpt", &rowsB, nullptr, nullptr, 2);
    EXPECT_EQ(Texts(*Page(m, a, 1)), QStringList{"1"});
    EXPECT_EQ(Texts(*Page(m, b, 1)), QStringList{"2"});
    // Letting go deletes the jobs, last first, and with them what they opened.
    WriteMachineString("Config", "Jobs Database Name", "Jobs.mdb");
    Def("own.rpt", "[Init]\nDatabase = Jobs\nSQL = SELECT Job_Title FROM Jobs\n[Layout]\nFirst Page = , 0, 5\n");
    CDbRecordset rowsC(&Db());
    const int own = Init(m, "own.rpt", &rowsC);
    EXPECT_EQ(m.pages(own), 1);
    m.Free();
    EXPECT_FALSE(m.module.IsLoaded());
    EXPECT_EQ(m.pages(a), 0);
}

} // namespace
