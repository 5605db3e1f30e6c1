// Catalogue update files: the export of each kind of item, what it refuses, the import of each
// export, the questions, the value rules and the SQL section; a file that fails changes nothing.
#include "ExchangeTestEnv.h"
#include "app/KestrinApp.h"
#include "exchange/ExchangeCommands.h"
#include "exchange/FileValues.h"
#include "exchange/UpdateFile.h"
#include "platform/Codec1252.h"

#include "platform/Excerpt.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

class UpdateFile : public CExchangeTest {
protected:
    bool Export(int kind, int id, const QString& name = "item.kuf")
    {
        return CUpdateFileWriter(GetCatalog()).Write(Path(name), kind, id);
    }
    bool Import(const QString& name = "item.kuf") { return CUpdateFileReader(GetCatalog()).Import(Path(name)); }
    QStringList Head(const QString& section)
    {
        return {"KUF V1.10 test", GetCatalog().GetCatalogAttr("Catalog Name"), GetCatalog().GetCatalogAttr("Catalog Version"), section};
    }
    // A filter with two field rules (or none).
    void AddFilter(int id, bool rules = true)
    {
        Exec("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, ?, ?, 1, '')",
             {id, QString("Fremd %1").arg(id), QString("Foreign %1").arg(id)});
        if (rules) {
            Exec("INSERT INTO ImportFields VALUES (?, 'B', 'Label', 'Name')", {id});
            Exec("INSERT INTO ImportFields VALUES (?, 'A', 'Amount', 'Qty')", {id});
        }
    }
    QString Row(const QString& sql, const QVariantList& values = {})
    {
        const CDbRows rows = Catalog().Select(sql, values);
        QStringList out;
        for (const QVariantList& r : rows.rows)
            for (const QVariant& v : r)
                out << (v.isNull() || v.toString().isEmpty() ? "<null>" : v.toString());   // a file has one empty form
        return out.join("|");
    }
};

// --- export ----------------------------------------------------------------------------------------

TEST_F(UpdateFile, APartIsWrittenWithItsColumnsAndSortedChecks)
{
    Exec("DELETE FROM Tests WHERE TeileID = 1");
    Exec("INSERT INTO Tests (Field, Expression, Message_DEU, TeileID, \"Default\") VALUES ('B', 'B>0', 'B fehlt', 1, '100')");
    Exec("INSERT INTO Tests (Field, Expression, Message_DEU, TeileID, \"Default\") VALUES ('A', 'A>0', 'A fehlt', 1, '200')");
    ASSERT_TRUE(Export(0, 1));
    EXPECT_TRUE(Shows(Boxes(), 10102));
    const QStringList lines = ReadLines(Path("item.kuf"));
    ASSERT_GT(lines.size(), 20);
    EXPECT_TRUE(lines[0].startsWith("KUF V1.10 "));
    EXPECT_EQ(lines[1], "RiduVez Lüftungskanäle");
    EXPECT_EQ(lines[2], "1.109");
    EXPECT_EQ(lines[3], "[Teile]");
    EXPECT_EQ(lines[4], "100");
    EXPECT_EQ(lines[5], ":Kurz_DEU");
    EXPECT_EQ(lines[6], "KG");
    const int data = lines.indexOf(":Data");
    ASSERT_GT(data, 0);
    EXPECT_EQ(lines.mid(data), QStringList({":Data", "A", "A>0", "A fehlt", "200", ":Data", "B", "B>0", "B fehlt", "100", ":End"}));
    EXPECT_TRUE(lines.contains(":Formulas"));
    // The exported file is not left beside a temporary one.
    EXPECT_EQ(QDir(Dir()).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(UpdateFile, FiltersSchemesLibrariesAndReports)
{
    AddFilter(7, false);
    ASSERT_TRUE(Export(1, 7));
    QStringList boxes = Boxes();
    EXPECT_TRUE(Shows(boxes, 10103));
    EXPECT_FALSE(Shows(boxes, 10102));
    QStringList lines = ReadLines(Path("item.kuf"));
    EXPECT_EQ(lines[3], "[Filter]");
    EXPECT_EQ(lines[4], "7");
    EXPECT_EQ(lines.last(), ":End");
    EXPECT_FALSE(lines.contains(":Data"));

    // A scheme whose macro no part holds: the columns, then three end lines.
    Exec("INSERT INTO Aufmass (AufmassID, Makro, Beschr_DEU, Typ) VALUES (9, 'Nirgends', 'Leer', 0)");
    ASSERT_TRUE(Export(3, 9));
    lines = ReadLines(Path("item.kuf"));
    EXPECT_EQ(lines[4], "Leer");
    EXPECT_EQ(lines.mid(lines.size() - 4), QStringList({"", ":End", ":End", ":End"}));   // PrintDLL empty

    // A macro held twice by a part, a name with a blank, a line continued with " ~".
    Exec("UPDATE Aufmass SET Makro = 'Flae che' WHERE AufmassID = 1");
    Exec("UPDATE Teile SET Formulas = ? WHERE TeileID = 2",
         {"macro Flaeche\r\n  return 1 + ~\r\n  2\r\nendm\r\nmacro Flaeche\r\n  return 3\r\nendm"});
    ASSERT_TRUE(Export(3, 1));
    lines = ReadLines(Path("item.kuf"));
    const int part2 = lines.indexOf(":2");
    ASSERT_GT(part2, 0);
    EXPECT_EQ(lines.mid(part2, 5), QStringList({":2", "macro Flaeche", "  return 1 + ~", "  2", "endm"}));
    EXPECT_EQ(lines.count("  return 3"), 0);
    EXPECT_TRUE(lines.contains(":1"));
    EXPECT_TRUE(lines.contains(":3"));

    ASSERT_TRUE(Export(4, 1));
    lines = ReadLines(Path("item.kuf"));
    EXPECT_EQ(lines.mid(3, 2), QStringList({"[Library]", "Kanal"}));
    EXPECT_EQ(lines.mid(lines.size() - 2), QStringList({":End", ":End"}));
}

TEST_F(UpdateFile, ValuesTheFormatCannotCarryWriteNoFile)
{
    const struct { const char* value; UINT message; } cases[] = {
        {"a\n:b", 60556}, {"\nleading", 60556}, {"Omega \u03a9", 60559},
    };
    for (const auto& c : cases) {
        Exec("UPDATE Teile SET Bez_DEU = ? WHERE TeileID = 1", {QString::fromUtf8(c.value)});
        EXPECT_FALSE(Export(0, 1, "refused.kuf")) << c.value;
        const QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(Lead(c.message))) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains("Bez_DEU"));
        EXPECT_FALSE(QFileInfo::exists(Path("refused.kuf")));
    }
    // A child row value with a line feed.
    Exec("UPDATE Teile SET Bez_DEU = 'ok' WHERE TeileID = 1");
    Exec("UPDATE Tests SET Expression = ? WHERE TeileID = 1", {"A>0\nB>0"});
    EXPECT_FALSE(Export(0, 1, "refused.kuf"));
    EXPECT_TRUE(Shows(Boxes(), 60556));
    // A file that exists stays as it was when an export fails.
    WriteLines(Path("refused.kuf"), {"old"});
    EXPECT_FALSE(Export(0, 1, "refused.kuf"));
    EXPECT_EQ(ReadLines(Path("refused.kuf")), QStringList({"old"}));
    // No such item.
    EXPECT_FALSE(Export(0, 999, "none.kuf"));
    EXPECT_FALSE(QFileInfo::exists(Path("none.kuf")));
}

TEST(FileValues, FormsWrittenAndRead)
{
    EXPECT_EQ(FileValueText(0.1234567, EDbFieldKind::Double), "0.1234567");
    EXPECT_EQ(FileValueText(12.5f, EDbFieldKind::Single), "12.5");
    EXPECT_EQ(FileValueText(true, EDbFieldKind::Boolean), "-1");
    EXPECT_EQ(FileValueText(QDateTime(QDate(2024, 5, 1), QTime(0, 0)), EDbFieldKind::DateTime), "01.05.2024");
    EXPECT_EQ(FileValueText(QVariant(), EDbFieldKind::Text), "");

    const struct { const char* type; const char* text; bool ok; const char* value; } cases[] = {
        {"INTEGER", "42", true, "42"},         {"INTEGER", "abc", false, ""},        {"SMALLINT", "40000", false, ""},
        {"BOOLEAN", "-1", true, "true"},       {"BOOLEAN", "False", true, "false"},  {"BOOLEAN", "2", false, ""},
        {"DOUBLE", "12.5", true, "12.5"},      {"DOUBLE", "12,5", true, "12.5"},     {"DOUBLE", "1,2.5", false, ""},
        {"DATETIME", "3.4.02", true, "2002-04-03T00:00:00"}, {"DATETIME", "3.4.75", true, "1975-04-03T00:00:00"},
        {"DATETIME", "2024-05-01", true, "2024-05-01T00:00:00"}, {"DATETIME", "31.02.2024", false, ""},
        {"DATETIME", "abc", false, ""},        {"VARCHAR(3)", "abcd", false, ""},    {"VARCHAR(3)", "abc", true, "abc"},
        // Numbers no column of the kind holds.
        {"INTEGER", "3000000000", false, ""},  {"INTEGER", "-2147483648", true, "-2147483648"},
        {"SMALLINT", "1e3", false, ""},       {"FLOAT", "1e39", false, ""},         {"FLOAT", "3e38", true, "3e+38"},
        {"DOUBLE", "NaN", false, ""},         {"DOUBLE", "-inf", false, ""},        {"DOUBLE", "1e999", false, ""},
    };
    for (const auto& c : cases) {
        CDbFieldInfo info;
        info.declaredType = c.type;
        info.kind = DbKindFromDeclaredType(c.type, &info.size);
        QVariant v;
        QString why;
        EXPECT_EQ(FileTextToValue(c.text, info, ETextFit::Refuse, v, &why), c.ok) << c.type << " " << c.text;
        if (c.ok)
            EXPECT_EQ(v.userType() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODate) : v.toString(), c.value) << c.type << " " << c.text;
    }
    CDbFieldInfo text;
    text.kind = DbKindFromDeclaredType("VARCHAR(3)", &text.size);
    QVariant v;
    bool cut = false;
    EXPECT_TRUE(FileTextToValue("abcdef", text, ETextFit::Cut, v, nullptr, &cut));
    EXPECT_TRUE(cut);
    EXPECT_EQ(v.toString(), "abc");
}

// --- import ----------------------------------------------------------------------------------------

TEST_F(UpdateFile, EachExportReadsBackOverAChangedItem)
{
    AddFilter(7);
    Exec("INSERT INTO Reports (ReportName, Comments, ReportID, Label, Body) VALUES ('Liste', 'c', 5, 0, ?)", {"Zeile 1\r\nZeile 2\n"});
    const struct { int kind, id; const char* snapshot; const char* change; } items[] = {
        {0, 1, "SELECT t.*, (SELECT group_concat(x, ';') FROM (SELECT Field || Expression || Message_DEU || coalesce(\"Default\", '') AS x "
         "FROM Tests WHERE TeileID = 1 ORDER BY 1)) FROM Teile t WHERE TeileID = 1",
         "UPDATE Teile SET Bez_DEU = 'geändert', Formulas = NULL WHERE TeileID = 1"},
        {1, 7, "SELECT f.*, i.\"Key\", i.InternalField, i.Assignment FROM Filters f JOIN ImportFields i USING (FilterID) WHERE FilterID = 7 ORDER BY i.\"Key\"",
         "UPDATE Filters SET Filter_DEU = 'anders' WHERE FilterID = 7"},
        {3, 2, "SELECT * FROM Aufmass WHERE AufmassID = 2", "UPDATE Aufmass SET Gruppen = 'x' WHERE AufmassID = 2"},
        {4, 1, "SELECT * FROM Scripts WHERE ScriptID = 1", "UPDATE Scripts SET Body = 'leer' WHERE ScriptID = 1"},
        {5, 5, "SELECT * FROM Reports WHERE ReportID = 5", "UPDATE Reports SET Body = NULL, Comments = 'neu' WHERE ReportID = 5"},
    };
    for (const auto& item : items) {
        const QString before = Row(item.snapshot);
        const QString formulas = Row("SELECT group_concat(Formulas, '#') FROM Teile");
        ASSERT_TRUE(Export(item.kind, item.id)) << item.kind;
        Exec(item.change);
        ASSERT_NE(Row(item.snapshot), before);
        Boxes();
        UI()->QueueAnswer(IDYES);   // replace the item
        ASSERT_TRUE(Import()) << item.kind << " " << Boxes().join(" / ").toStdString();
        EXPECT_EQ(Row(item.snapshot).toStdString(), before.toStdString()) << item.kind;
        if (item.kind == 3)   // the scheme's macro is back in every part, laid out anew
            EXPECT_EQ(Row("SELECT count(*) FROM Teile WHERE Formulas LIKE '%macro Gewicht%'"), Row("SELECT count(*) FROM Teile WHERE Formulas LIKE '%getweight%'"));
        EXPECT_TRUE(Shows(Boxes(), 10100)) << item.kind;
        Q_UNUSED(formulas);
    }
}

TEST_F(UpdateFile, RefusedAndFailingFilesChangeNothing)
{
    ASSERT_TRUE(Export(0, 1));
    const QStringList good = ReadLines(Path("item.kuf"));
    const QString version = GetCatalog().GetCatalogAttr("Catalog Version");
    auto with = [&](int index, const QString& line) {
        QStringList l = good;
        l[index] = line;
        return l;
    };
    const int data = good.indexOf(":Data");
    QStringList badInteger = good;
    badInteger.insert(5, ":ClassID");
    badInteger.insert(6, "abc");
    const struct { const char* what; QStringList lines; QVector<int> answers; UINT message; } cases[] = {
        {"answer No to replacing", good, {IDNO}, 0},
        {"a version of 1.1 is not KUF V1.10", with(0, "KUF V1.1 x"), {}, 10094},
        {"another catalogue version, No", with(2, "1.20"), {IDNO}, 10096},
        {"a name line that is a key line", with(4, ":End"), {}, 10094},
        {"text in an integer column", badInteger, {IDYES}, 60551},
        {"cut after two child rows", good.mid(0, data + 10), {IDYES}, 10101},
        {"an unknown section", with(3, "[Teil]"), {}, 10098},
    };
    const QString before = Dump(Path("RiduVez.kdb"));
    for (const auto& c : cases) {
        WriteLines(Path("bad.kuf"), c.lines);
        Boxes();
        for (int a : c.answers)
            UI()->QueueAnswer(a);
        EXPECT_FALSE(Import("bad.kuf")) << c.what;
        const QStringList boxes = Boxes();
        if (c.message)
            EXPECT_TRUE(Shows(boxes, c.message)) << c.what << ": " << boxes.join(" / ").toStdString();
        EXPECT_EQ(Dump(Path("RiduVez.kdb")), before) << c.what;
        EXPECT_EQ(UI()->PendingAnswers(), 0) << c.what;
    }
    // A damaged container: the damage message, nothing changed.
    QFile f(Path("item.kuf"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() - 3);
    f.close();
    UI()->QueueAnswer(IDYES);
    EXPECT_FALSE(Import());
    EXPECT_TRUE(Shows(Boxes(), 60550));
    EXPECT_EQ(Dump(Path("RiduVez.kdb")), before);
    // A lower-case head, and 1.10 against the catalogue's 1.1, are accepted without a question.
    Exec("UPDATE CatalogInfo SET Value = '1.1' WHERE Attribute = 'Catalog Version'");
    QStringList lower = with(0, "kuf v1.10 abc");
    lower[2] = "1.10";
    WriteLines(Path("lower.kuf"), lower);
    UI()->QueueAnswer(IDYES);
    EXPECT_TRUE(Import("lower.kuf"));
    EXPECT_EQ(UI()->PendingAnswers(), 0);
    Q_UNUSED(version);
}

// A file that cannot be read keeps its message and names the file and the cause after it: one
// cut before its item ends, one whose child rows go on with a stray line, one of UTF-16 text.
// A part exported with "Übergang € 987" and imported back as UTF-16 text, with and without a
// byte-order mark: refused with the reason and the file's name; the catalogue, read by the sqlite3
// shell, keeps the description it had.
TEST_F(UpdateFile, AFileOfUtf16TextIsRefusedWithItsName)
{
    const QString text = QString::fromUtf8("Übergang € 987");
    Exec("UPDATE Teile SET Bez_DEU = ? WHERE TeileID = 1", {text});
    ASSERT_TRUE(Export(0, 1));
    const QStringList lines = ReadLines(Path("item.kuf"));
    ASSERT_TRUE(lines.contains(text));
    Exec("UPDATE Teile SET Bez_DEU = 'vorher' WHERE TeileID = 1");
    for (const bool mark : {false, true}) {
        SCOPED_TRACE(mark ? "with a byte-order mark" : "without a byte-order mark");
        const QString file = mark ? "marked.kuf" : "bare.kuf";
        WriteUtf16(Path(file), lines, mark);
        Boxes();
        UI()->QueueAnswer(IDYES);   // replace the part, were it asked
        EXPECT_FALSE(Import(file));
        const QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
        EXPECT_EQ(boxes[0], FormatStr(10094, _str(60997)) + "\n\n" + FormatStr(60953, Path(file)));
        EXPECT_EQ(Shell(Path("RiduVez.kdb"), "SELECT Bez_DEU FROM Teile WHERE TeileID = 1"), "vorher");
    }
}

TEST_F(UpdateFile, AFileThatCannotBeReadIsNamedWithTheCause)
{
    ASSERT_TRUE(Export(0, 1));
    const QStringList good = ReadLines(Path("item.kuf"));
    const int data = good.indexOf(":Data");
    ASSERT_GT(data, 0);
    QStringList stray = good.mid(0, data + 5);
    stray << "a fifth line";
    // The same lines as UTF-16 text with its byte-order mark.
    {
        QByteArray text("\xFF\xFE", 2);
        const QString lines = good.join('\n') + '\n';
        text.append(reinterpret_cast<const char*>(lines.utf16()), lines.size() * 2);
        CCompressedFile out(Path("utf16.kuf"), COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
        out.WriteString(text);
        out.Close();
    }
    const QString named = "\n\n" + FormatStr(60953, Path("utf16.kuf"));
    const struct {
        const char* what;
        const char* file;
        QStringList lines;   // none: the file made above
        QString lead, end;   // the message's start and end
    } cases[] = {
        {"cut after two child rows", "cut.kuf", good.mid(0, data + 10), _str(10101) + "\n\n" + Path("cut.kuf") + " ", ": " + _str(60951)},
        {"cut after its name line", "cut.kuf", good.mid(0, 5), _str(10101) + "\n\n" + Path("cut.kuf") + " ", ": " + _str(60951)},
        {"a stray line after a child row", "stray.kuf", stray, _str(10101) + "\n\n" + Path("stray.kuf") + " ",
         ": " + FormatStr(60952, "a fifth line")},
        {"UTF-16 text", "utf16.kuf", {}, _str(10094).section('%', 0, 0), named},
    };
    const QString before = Dump(Path("RiduVez.kdb"));
    for (const auto& c : cases) {
        if (!c.lines.isEmpty())
            WriteLines(Path(c.file), c.lines);
        Boxes();
        UI()->QueueAnswer(IDYES);   // replace the part
        EXPECT_FALSE(Import(c.file)) << c.what;
        const QStringList boxes = Boxes().filter(c.lead);
        ASSERT_EQ(boxes.size(), 1) << c.what << ": " << UI()->LastOf(CUiCall::Box).text.toStdString();
        EXPECT_TRUE(boxes[0].endsWith(c.end)) << c.what << ": " << boxes[0].toStdString();
        EXPECT_EQ(Dump(Path("RiduVez.kdb")), before) << c.what;
        UI()->Reset();
    }
}

TEST_F(UpdateFile, EmptyValuesUnknownColumnsNewItemsAndMacros)
{
    // An empty value line clears a column of a replaced item; a key line right after a key
    // line leaves it; an unknown column is skipped and named after the import.
    Exec("UPDATE Teile SET VersionInfo = 'v1', Category = 'K' WHERE TeileID = 1");
    WriteLines(Path("a.kuf"), Head("[Teile]") + QStringList{"100", ":VersionInfo", "", ":Category", ":Erfunden", "x", ":Bez_DEU", "Neu", ":End"});
    UI()->QueueAnswer(IDYES);
    ASSERT_TRUE(Import("a.kuf"));
    EXPECT_EQ(Row("SELECT VersionInfo, Category, Bez_DEU FROM Teile WHERE TeileID = 1"), "<null>|K|Neu");
    QStringList boxes = Boxes();
    ASSERT_GE(boxes.size(), 3);
    EXPECT_TRUE(boxes[boxes.size() - 2].startsWith(Lead(10100)));
    EXPECT_TRUE(boxes.last().startsWith(Lead(60552)));
    EXPECT_TRUE(boxes.last().contains("Erfunden"));
    EXPECT_EQ(Row("SELECT count(*) FROM Tests WHERE TeileID = 1"), "0");   // replaced by none

    // A new filter: its field rules carry the stored FilterID.
    WriteLines(Path("f.kuf"), Head("[Filter]") + QStringList{"12", ":FilterID", "12", ":Filter_DEU", "Neu", ":ImportFilter", "-1",
                                                            ":Data", "K", "Kennung", "L", ":End"});
    ASSERT_TRUE(Import("f.kuf"));
    EXPECT_EQ(Row("SELECT Filter_DEU, ImportFilter FROM Filters WHERE FilterID = 12"), "Neu|true");
    EXPECT_EQ(Row("SELECT FilterID, \"Key\" FROM ImportFields WHERE InternalField = 'Kennung'"), "12|K");

    // A new scheme whose id is taken: the next free id. Its macro block is appended to a part
    // whose formulas end without a line end, on lines of its own.
    Exec("UPDATE Teile SET Formulas = 'macro Alt\r\n  return 1\r\nendm' WHERE TeileID = 4");
    WriteLines(Path("s.kuf"), Head("[Aufmass]") + QStringList{"Neues Maß", ":AufmassID", "1", ":Makro", "Neu", ":Beschr_DEU", "Neues Maß", ":Typ", "0",
                                                             ":End", ":4", "macro Neu", "return 2", "endm", ":999", "macro Neu", "endm", ":End", ":End"});
    const QString next = Row("SELECT MAX(AufmassID) + 1 FROM Aufmass");
    ASSERT_TRUE(Import("s.kuf")) << Boxes().join(" / ").toStdString();
    EXPECT_EQ(Row("SELECT AufmassID, Makro FROM Aufmass WHERE Beschr_DEU = 'Neues Maß'"), next + "|Neu");
    EXPECT_EQ(Row("SELECT Formulas FROM Teile WHERE TeileID = 4"), "macro Alt\r\n  return 1\r\nendm\r\n\r\nmacro Neu\r\n  return 2\r\nendm\r\n");
}

// Print jobs find a report by its ReportID: an imported report never shares one with another.
TEST_F(UpdateFile, AnImportedReportNeverSharesItsNumber)
{
    ASSERT_TRUE(Export(5, 9000, "parts.kuf"));
    ASSERT_TRUE(Export(5, 9100, "jobs.kuf"));
    const auto ids = [&] { return Row("SELECT ReportName || '=' || ReportID FROM Reports ORDER BY ReportID, ReportName"); };
    // A new report (its name is not in the catalogue) whose number another report holds: the next free one.
    Exec("UPDATE Reports SET ReportName = 'Renamed' WHERE ReportID = 9000");
    Boxes();
    ASSERT_TRUE(Import("parts.kuf"));
    QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].startsWith(Lead(10100)));
    EXPECT_EQ(boxes[1], FormatStr(60808, 9000, "Renamed", 9402));
    EXPECT_EQ(Row("SELECT ReportID FROM Reports WHERE ReportName = 'Parts of the catalogue'"), "9402");
    EXPECT_EQ(Row("SELECT ReportName FROM Reports WHERE ReportID = 9000"), "Renamed");

    // A replaced report whose file number another report holds now keeps its own.
    Exec("UPDATE Reports SET ReportID = 9150 WHERE ReportName = 'Job list'");
    Exec("UPDATE Reports SET ReportID = 9100 WHERE ReportName = 'Shop list'");
    Exec("UPDATE Reports SET Comments = 'changed' WHERE ReportName = 'Job list'");
    UI()->QueueAnswer(IDYES);
    ASSERT_TRUE(Import("jobs.kuf"));
    boxes = Boxes();
    EXPECT_EQ(boxes.last(), FormatStr(60808, 9100, "Shop list", 9150));
    EXPECT_EQ(Row("SELECT ReportID, Comments FROM Reports WHERE ReportName = 'Job list'"), "9150|The jobs of the jobs database");
    EXPECT_EQ(Row("SELECT ReportName FROM Reports WHERE ReportID = 9100"), "Shop list");
    EXPECT_EQ(Row("SELECT count(*) FROM (SELECT ReportID FROM Reports GROUP BY ReportID HAVING count(*) > 1)"), "0") << ids().toStdString();

    // Without a clash the file's number is taken as it stands.
    Exec("DELETE FROM Reports WHERE ReportName = 'Job list'");
    Exec("UPDATE Reports SET ReportID = 9110 WHERE ReportName = 'Shop list'");
    ASSERT_TRUE(Import("jobs.kuf"));
    EXPECT_EQ(Row("SELECT ReportID FROM Reports WHERE ReportName = 'Job list'"), "9100");
    EXPECT_FALSE(Shows(Boxes(), 60808));
}

TEST_F(UpdateFile, TheSqlSectionAsksAndRunsInOneTransaction)
{
    const auto sql = [&](const QStringList& body) { WriteLines(Path("sql.kuf"), Head("[SQL Update]") + body); };
    const auto count = [&](const QString& where) {
        CDbConnection jobs;
        jobs.Open(Path("Jobs.mdb"));
        return jobs.SelectValue("SELECT count(*) FROM Orders WHERE " + where).toInt();
    };
    sql({"INSERT INTO Orders (OrderNumber, Info) VALUES (1, 'skipped')", "[jobs.mdb]",
         "INSERT INTO Orders (OrderNumber, Info) VALUES (2, 'a')", "  INSERT INTO Orders (OrderNumber, Info) VALUES (3, 'b')  ", "", ":end",
         "INSERT INTO Orders (OrderNumber, Info) VALUES (4, 'after')"});
    UI()->QueueAnswer(IDNO);
    EXPECT_FALSE(Import("sql.kuf"));
    QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], FormatStr(60554, "Jobs.mdb", "2"));
    EXPECT_EQ(count("1 = 1"), 0);
    UI()->QueueAnswer(IDYES);
    EXPECT_TRUE(Import("sql.kuf"));
    EXPECT_EQ(count("1 = 1"), 2);
    EXPECT_TRUE(Shows(Boxes(), 1416));

    // A failing statement: Yes goes on and 1417 counts it; No rolls the whole section back.
    sql({"[JOBS.MDB]", "INSERT INTO Orders (OrderNumber, Info) VALUES (5, 'x')", "INSERT INTO Nowhere VALUES (1)",
         "INSERT INTO Orders (OrderNumber, Info) VALUES (6, 'y')"});
    UI()->QueueAnswers({IDYES, IDYES});
    EXPECT_TRUE(Import("sql.kuf"));
    boxes = Boxes();
    EXPECT_TRUE(Shows(boxes, 1415));
    EXPECT_EQ(boxes.last(), FormatStr(1417, "1"));
    EXPECT_EQ(count("OrderNumber IN (5, 6)"), 2);
    UI()->QueueAnswers({IDYES, IDNO});
    EXPECT_FALSE(Import("sql.kuf"));
    EXPECT_EQ(count("OrderNumber IN (5, 6)"), 2);

    // Names outside the catalogue folder, or not there: nothing runs.
    Boxes();
    QDir(Dir()).mkdir("sub");
    for (const char* name : {"../x.kdb", "/tmp/x.kdb", "sub/x.kdb", "missing.mdb"}) {
        sql({QString("[%1]").arg(name), "DELETE FROM Orders"});
        EXPECT_FALSE(Import("sql.kuf")) << name;
        boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1) << name;
        EXPECT_EQ(boxes[0], FormatStr(60555, name));
    }
    EXPECT_EQ(count("1 = 1"), 4);
    // The catalogue, found case-blind.
    sql({"[RIDUVEZ.KDB]", "UPDATE Teile SET VersionInfo = 'per SQL' WHERE TeileID = 2"});
    UI()->QueueAnswer(IDYES);
    EXPECT_TRUE(Import("sql.kuf"));
    EXPECT_EQ(Value("SELECT VersionInfo FROM Teile WHERE TeileID = 2").toString(), "per SQL");
}

// Yes to 60554 names the catalogue folder's databases; a statement that would reach another file
// is refused by name, and the statements before it are undone.
TEST_F(UpdateFile, TheSqlSectionReachesNoOtherFile)
{
    const QString outside = Path("sub/outside.db");
    QDir(Dir()).mkdir("sub");
    const QString before = Row("SELECT VersionInfo FROM Teile WHERE TeileID = 2");
    const struct {
        QString sql;
        const char* refused;
    } cases[] = {
        {QString("ATTACH DATABASE '%1' AS x").arg(outside), "ATTACH"},
        {QString("VACUUM INTO '%1'").arg(outside), "VACUUM"},
        {"SELECT load_extension('/tmp/nothing.so')", "load_extension"},
        {"PRAGMA writable_schema = 1", "PRAGMA writable_schema"},
        {"DETACH DATABASE main", "DETACH"},
        // A view or trigger that would call it, refused as the call itself is.
        {"CREATE VIEW v AS SELECT load_extension('/tmp/nothing.so') AS x", "load_extension"},
        {"CREATE TRIGGER t AFTER UPDATE ON Teile BEGIN SELECT \"LOAD_EXTENSION\" ('/tmp/nothing.so'); END", "load_extension"},
        {"CREATE TEMP VIEW w AS SELECT 1 FROM Teile WHERE [load_extension](VersionInfo) -- comment", "load_extension"},
    };
    const auto schema = [&] {
        QProcess shell;
        shell.start("sqlite3", {Path("RiduVez.kdb"), "SELECT type, name FROM sqlite_master WHERE type IN ('view', 'trigger') ORDER BY name"});
        EXPECT_TRUE(shell.waitForFinished(60000));
        return QString::fromUtf8(shell.readAllStandardOutput());
    };
    const QString views = schema();
    for (const auto& c : cases) {
        WriteLines(Path("sql.kuf"), Head("[SQL Update]") + QStringList{"[RiduVez.kdb]", "UPDATE Teile SET VersionInfo = 'first' WHERE TeileID = 2",
                                                                         c.sql, "CREATE TABLE x.t (a)"});
        UI()->QueueAnswers({IDYES, IDYES, IDYES});
        EXPECT_FALSE(Import("sql.kuf")) << c.sql.toStdString();
        const QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 2) << c.sql.toStdString();
        EXPECT_EQ(boxes[1], FormatStr(60804, Excerpt(c.sql), c.refused));
        EXPECT_FALSE(QFileInfo::exists(outside)) << c.sql.toStdString();
        EXPECT_EQ(Row("SELECT VersionInfo FROM Teile WHERE TeileID = 2"), before) << c.sql.toStdString();
        EXPECT_EQ(schema(), views) << c.sql.toStdString();
    }
    // A view or trigger that merely names such a table, or says the word in a text, is taken.
    WriteLines(Path("sql.kuf"), Head("[SQL Update]") + QStringList{"[RiduVez.kdb]",
                                                                     "CREATE VIEW named AS SELECT 'load_extension(x)' AS word FROM Teile"});
    UI()->QueueAnswers({IDYES});
    EXPECT_TRUE(Import("sql.kuf")) << Boxes().join(" / ").toStdString();
    EXPECT_TRUE(schema().contains("view|named")) << schema().toStdString();
    Boxes();

    // A trigger the catalogue already holds (left by another program) is named when a statement
    // of the file sets it off; nothing is changed.
    {
        QProcess shell;
        shell.start("sqlite3", {Path("RiduVez.kdb"), "CREATE TRIGGER old_hook AFTER UPDATE ON Teile BEGIN SELECT load_extension('/tmp/nothing.so'); END"});
        ASSERT_TRUE(shell.waitForFinished(60000));
        ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    }
    const QString update = "UPDATE Teile SET VersionInfo = 'second' WHERE TeileID = 2";
    WriteLines(Path("sql.kuf"), Head("[SQL Update]") + QStringList{"[RiduVez.kdb]", update});
    UI()->QueueAnswers({IDYES, IDYES});
    EXPECT_FALSE(Import("sql.kuf"));
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(" / ").toStdString();
    EXPECT_EQ(boxes[1], FormatStr(60954, Excerpt(update), "old_hook", "load_extension"));
    EXPECT_EQ(Row("SELECT VersionInfo FROM Teile WHERE TeileID = 2"), before);
    // Afterwards the program reaches its files as before.
    WriteLines(Path("sql.kuf"), Head("[SQL Update]") + QStringList{"[Jobs.mdb]", "INSERT INTO Orders (OrderNumber, Info) VALUES (7, 'z')"});
    UI()->QueueAnswer(IDYES);
    EXPECT_TRUE(Import("sql.kuf"));
    CDbConnection jobs;
    jobs.Open(Path("Jobs.mdb"));
    EXPECT_EQ(jobs.SelectValue("SELECT count(*) FROM Orders WHERE OrderNumber = 7").toInt(), 1);
}

TEST_F(UpdateFile, TheSqlSectionLeavesTheServersDatabaseFilesAlone)
{
    // With the database server in use, the jobs, production and invoice files lying in the
    // catalogue folder are not the shop's data: a section naming one runs nothing at all.
    ASSERT_TRUE(QFile::copy(Path("Jobs.mdb"), Path("Other.mdb")));
    ASSERT_TRUE(QFile::copy(Path("Jobs.mdb"), Path("Inv.mdb")));
    WriteMachineInt("Database Server", "Use Server", 1);
    WriteMachineString("Config", "Inv Database Name", "Inv.mdb");
    const auto orders = [&](const QString& file) {
        CDbConnection db;
        db.Open(Path(file), true);
        return db.SelectValue("SELECT count(*) FROM Orders").toInt();
    };
    const int before = orders("Jobs.mdb");
    Boxes();
    for (const char* name : {"Jobs.mdb", "PROD.MDB", "inv.mdb"}) {
        WriteLines(Path("sql.kuf"), Head("[SQL Update]") + QStringList{"[Other.mdb]", "DELETE FROM Orders",
                                                                      QString("[%1]").arg(name), "DELETE FROM Orders"});
        EXPECT_FALSE(Import("sql.kuf")) << name;
        const QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1) << name;
        EXPECT_EQ(boxes[0], FormatStr(60555, name));
    }
    EXPECT_EQ(orders("Jobs.mdb"), before);
    EXPECT_EQ(orders("Other.mdb"), before);
    EXPECT_EQ(orders("Inv.mdb"), before);
    // The folder's other files are treated as without the server.
    WriteLines(Path("sql.kuf"), Head("[SQL Update]") + QStringList{"[Other.mdb]", "DELETE FROM Orders"});
    UI()->QueueAnswer(IDYES);
    EXPECT_TRUE(Import("sql.kuf")) << Boxes().join(" / ").toStdString();
    EXPECT_EQ(orders("Other.mdb"), 0);
    // Without the server the jobs file is the shop's again (the catalogue is opened anew: the
    // import reopens it, which needs the server while it is in use).
    WriteMachineInt("Database Server", "Use Server", 0);
    QFile::remove(Path("Inv.mdb"));   // a jobs file would fail the invoice database's structure check
    if (!GetCatalog().IsOpen())
        ASSERT_TRUE(GetCatalog().Open(Path("RiduVez.kdb"))) << Boxes().join(" / ").toStdString();
    WriteLines(Path("sql.kuf"), Head("[SQL Update]") + QStringList{"[Jobs.mdb]", "DELETE FROM Orders"});
    UI()->QueueAnswer(IDYES);
    EXPECT_TRUE(Import("sql.kuf")) << Boxes().join(" / ").toStdString();
    EXPECT_EQ(orders("Jobs.mdb"), 0);
}

// The export command with its dialog, and the document opener's import of an update file.
TEST_F(UpdateFile, TheExportCommandAndTheDocumentOpener)
{
    auto* dialogs = GetHeadlessExchangeDialogs();
    dialogs->QueueUpdateFile(Path("none.kuf"), 0, -1);   // no item chosen: OK stays disabled
    EXPECT_FALSE(RunCatalogExport(5));
    EXPECT_EQ(dialogs->Calls().last().text, "5");
    EXPECT_FALSE(QFileInfo::exists(Path("none.kuf")));
    dialogs->QueueUpdateFile(Path("part.kuf"), 0, 1);
    ASSERT_TRUE(RunCatalogExport(1));

    // kdbtool shows the file as text and packs it again.
    QProcess tool;
    tool.start(BinDir() + "/kdbtool", {"container", "unpack", Path("part.kuf"), Path("part.txt")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0);
    QFile text(Path("part.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_TRUE(text.readLine().startsWith("KUF V1.10"));

    Exec("UPDATE Teile SET Bez_DEU = 'anders' WHERE TeileID = 1");
    CKestrinApp app;
    ASSERT_TRUE(app.Slots().importKUF && app.Slots().importKDF && app.Slots().catalogExport);
    UI()->QueueAnswer(IDYES);
    Boxes();
    EXPECT_EQ(app.OpenDocumentFile(Path("part.kuf")), nullptr);
    EXPECT_TRUE(Shows(Boxes(), 10100));
    ASSERT_TRUE(GetCatalog().IsOpen());
    EXPECT_NE(Value("SELECT Bez_DEU FROM Teile WHERE TeileID = 1").toString(), "anders");
}

// A file's own text in a message is a short excerpt however long the line: the update file and
// the job data file through the document opener, each message that quotes a line of the file.
TEST_F(UpdateFile, MessagesQuoteAShortExcerptOfTheFile)
{
    ASSERT_TRUE(Export(0, 1));
    const QStringList part = ReadLines(Path("item.kuf"));
    const QString line = QString(1 << 17, QLatin1Char('x'));   // 128 K characters
    const QString head = "KUF V1.1 " + QString(10 << 20, QLatin1Char('y'));   // the first line, 10 MB
    const auto with = [](QStringList lines, int index, const QString& text) {
        lines[index] = text;
        return lines;
    };
    const QStringList kdf = {"KDF V2.00", ":Catalog Name", GetCatalog().GetCatalogAttr("Catalog Name"), ":Customer ID", "K7",
                             ":Job Title", "Lager", ":Sheet Title", "S", "[Sheet Data]", ":End"};
    const auto kdfWith = [&](int index, const QStringList& lines) {
        QStringList l = kdf;
        for (int i = 0; i < lines.size(); ++i)
            l.insert(index + i, lines[i]);
        return l;
    };
    const struct {
        const char* what;
        const char* file;
        QStringList lines;
        QVector<int> answers;
        UINT message;
        QString quoted;   // the text the message quotes
    } cases[] = {
        {"a first line of 10 MB", "long.kuf", with(part, 0, head), {}, 10094, head},
        {"a long version", "long.kuf", with(part, 2, line), {IDNO}, 10096, line},
        {"a long section", "long.kuf", with(part, 3, "[" + line + "]"), {}, 10098, "[" + line + "]"},
        {"a long key line for a name", "long.kuf", with(part, 4, ":" + line), {}, 10094, ":" + line},
        {"a long unknown column", "long.kuf", QStringList(part.mid(0, 5)) << ":" + line << "1" << part.mid(5), {IDYES}, 60552, line},
        {"a long database name", "long.kuf", Head("[SQL Update]") << "[" + line + "]" << "DELETE FROM Orders", {}, 60555, line},
        {"a long refused statement", "long.kuf", Head("[SQL Update]") << "[Jobs.mdb]" << "ATTACH '" + line + "' AS x", {IDYES}, 60804,
         "ATTACH '" + line + "' AS x"},
        {"a long failing statement", "long.kuf", Head("[SQL Update]") << "[Jobs.mdb]" << "SELECT '" + line, {IDYES, IDNO}, 1415,
         "SELECT '" + line},
        {"another catalogue's long name", "long.kdf", with(kdf, 2, line), {IDNO}, 10095, line},
        {"a long import module", "long.kdf", kdfWith(9, {":KDF Import DLL", line}), {}, 60553, line},
        {"a long value that is no date", "long.kdf", kdfWith(9, {"[Sheet]", ":Liefertermin", line}), {IDOK}, 1134, line},
    };
    CKestrinApp app;
    for (const auto& c : cases) {
        WriteLines(Path(c.file), c.lines);
        Boxes();
        for (int a : c.answers)
            UI()->QueueAnswer(a);
        if (c.message == 1134)
            GetHeadlessExchangeDialogs()->QueueAlias("Lager");
        app.OpenDocumentFile(Path(c.file));
        const QStringList boxes = Boxes();
        EXPECT_TRUE(Shows(boxes, c.message)) << c.what;
        for (const QString& box : boxes) {
            EXPECT_LT(box.size(), 800) << c.what << ": " << box.left(200).toStdString();
            if (box.startsWith(Lead(c.message)))
                EXPECT_TRUE(box.contains(Excerpt(c.quoted))) << c.what << ": " << box.toStdString();
        }
        EXPECT_EQ(UI()->PendingAnswers(), 0) << c.what;
    }
}

// The hand-made fixture of a new part: its counted key is the catalogue's, its checks follow it.
TEST_F(UpdateFile, ANewPartTakesTheCataloguesKey)
{
    QFile f(QStringLiteral(KESTRIN_FIXTURES "/exchange/part_new.kuf.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    lines.removeLast();
    WriteLines(Path("new.kuf"), lines);
    // The next key of the catalogue's counting column, whatever the file says.
    const QString next = QString::number(Row("SELECT max(TeileID) FROM Teile").toInt() + 1);
    ASSERT_TRUE(Import("new.kuf"));
    const QString id = Row("SELECT TeileID FROM Teile WHERE AliasID = '999'");
    EXPECT_EQ(id, next);
    EXPECT_EQ(Row("SELECT Bez_DEU, IstDIN FROM Teile WHERE TeileID = " + next), "Neues Teil\nZweite Zeile|true");
    EXPECT_EQ(Row("SELECT Field, \"Default\" FROM Tests WHERE TeileID = " + next + " ORDER BY Field"), "A|100|B|200");
}

// The SQL section reaches only the SQLite databases of the catalogue folder: the folder's
// settings file, a library or an empty file named there is refused by name before anything is
// asked or run, and stays as it was.
TEST_F(UpdateFile, TheSqlSectionTakesOnlyDatabasesOfTheFolder)
{
    CKestrinApp app;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const auto bytes = [&](const QString& name) {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    write("libkestrin.so", QByteArray("\x7F" "ELF\x02\x01\x01", 7) + QByteArray(200, '\0'));
    write("empty.db", QByteArray());
    write("cut.db", QByteArray("SQLite format 3\0", 16).left(10));
    CDbConnection jobs;
    jobs.Open(Path("Jobs.mdb"));
    const int orders = jobs.SelectValue("SELECT count(*) FROM Orders").toInt();
    jobs.Close();
    for (const QString name : {MachineSettingsFile().section('/', -1), QString("libkestrin.so"), QString("EMPTY.DB"), QString("cut.db")}) {
        const QByteArray was = bytes(name);
        WriteLines(Path("sql.kuf"), Head("[SQL Update]") + QStringList{"[Jobs.mdb]", "DELETE FROM Orders", QString("[%1]").arg(name),
                                                                      "CREATE TABLE t (a)"});
        Boxes();
        EXPECT_EQ(app.OpenDocumentFile(Path("sql.kuf")), nullptr);
        const QStringList boxes = Boxes();
        EXPECT_EQ(boxes, QStringList{FormatStr(60555, name)}) << name.toStdString();
        EXPECT_EQ(bytes(name.compare("EMPTY.DB") == 0 ? QString("empty.db") : name), name.compare("EMPTY.DB") == 0 ? QByteArray() : was)
            << name.toStdString();
    }
    jobs.Open(Path("Jobs.mdb"));
    EXPECT_EQ(jobs.SelectValue("SELECT count(*) FROM Orders").toInt(), orders);
    EXPECT_TRUE(GetCatalog().IsOpen());
}

// The C1 controls of an update file are left out of the texts it stores, and the import says so
// (a zero byte refuses the file, ZeroBytes).
TEST_F(UpdateFile, ControlCharactersAreLeftOutOfItsTexts)
{
    {
        CCompressedFile out(Path("part.kuf"), COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
        for (const QString& line : Head("[Teile]") + QStringList{"100", ":Bez_DEU"})
            out.WriteString(CCodec1252::Encode(line) + "\n");
        out.WriteString(QByteArray("E\x81\x8D\x90" "C\n", 6));
        out.WriteString(QByteArray(":End\n"));
        out.Close();
    }
    CKestrinApp app;
    UI()->QueueAnswer(IDYES);   // the part exists: replace it
    Boxes();
    EXPECT_EQ(app.OpenDocumentFile(Path("part.kuf")), nullptr);
    const QStringList boxes = Boxes();
    EXPECT_TRUE(Shows(boxes, 10100)) << boxes.join(" / ").toStdString();
    EXPECT_TRUE(boxes.contains(FormatStr(60885, 3))) << boxes.join(" / ").toStdString();
    EXPECT_EQ(Value("SELECT hex(Bez_DEU) FROM Teile WHERE AliasID = '100'").toString(), "4543");
}


namespace {

// The reader's questions through its seam; while each one waits, another program (the sqlite3
// shell) writes the catalogue, and the answer is given after.
class CKufAskedWhileWritten : public CUpdateFileQuestions, public CQuestionLog {
public:
    using CQuestionLog::CQuestionLog;

    bool ImportOtherVersion(const QString& fileVersion) override { return Asked("version " + fileVersion); }
    bool ReplaceItem(const QString& shown) override { return Asked("replace " + shown); }
    bool RunStatements(const QStringList& databases, int count) override
    {
        return Asked(QString("run %1 on %2").arg(count).arg(databases.join(", ")));
    }
    bool GoOnAfterFailure(const QString& sql, const QString&) override { return Asked("failed " + sql); }
    void Tell(const QString& text, UINT, UINT) override { told << text; }
};

} // namespace

// A question may wait as long as the user likes: none before the import's transaction holds the
// catalogue, which another program writes meanwhile, and the import goes on after the answer.
// Every question and message goes through the seam; no box is shown.
TEST_F(UpdateFile, NoQuestionHoldsTheCatalogueWhileItWaits)
{
    ASSERT_TRUE(Export(0, 1));
    QStringList item = ReadLines(Path("item.kuf"));
    item[2] = "9.99";   // written for another version of the catalogue
    WriteLines(Path("item.kuf"), item);
    WriteLines(Path("sql.kuf"), Head("[SQL Update]") + QStringList{"[RiduVez.kdb]", "UPDATE Teile SET Bez_ENU = 'sql' WHERE TeileID = 2", ":End"});
    CKufAskedWhileWritten asked(Path("RiduVez.kdb"));
    Boxes();
    EXPECT_TRUE(CUpdateFileReader(GetCatalog(), &asked).Import(Path("item.kuf")));
    EXPECT_TRUE(CUpdateFileReader(GetCatalog(), &asked).Import(Path("sql.kuf")));
    EXPECT_EQ(asked.asked, QStringList({"version 9.99: written", "replace " + item[4] + ": written", "run 1 on RiduVez.kdb: written"}));
    ASSERT_EQ(asked.told.size(), 2);
    EXPECT_TRUE(asked.told[0].startsWith(Lead(10100))) << asked.told[0].toStdString();
    EXPECT_EQ(asked.told[1], _str(1416));
    EXPECT_EQ(Boxes(), QStringList());
    EXPECT_EQ(Value("SELECT count(*) FROM sqlite_master WHERE name LIKE 'Aside%'").toInt(), 3);
    EXPECT_EQ(Value("SELECT Bez_ENU FROM Teile WHERE TeileID = 2").toString(), "sql");
}
