// Job data files: both headers, the job found, asked for or created, the new sheet and its rows,
// the value forms, the columns a file may not set, scrambled files, the hook and the refusals;
// a file that fails leaves the jobs database as it was.
#include "ExchangeTestEnv.h"
#include "app/KestrinApp.h"
#include "geometry/ProgramServices.h"
#include "exchange/JobDataImport.h"
#include "jobs/JobServices.h"
#include "jobs/JobsSets.h"
#include "platform/Codec1252.h"

#include <QDir>
#include <QTextStream>

class JobData : public CJobImportTest {
protected:
    static QStringList Fixture(const QString& name)
    {
        QFile f(QStringLiteral(KESTRIN_FIXTURES "/exchange/") + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts).replaceInStrings("\r", "");
    }
    // The fixture's lines with the empty value lines kept.
    static QStringList FixtureLines(const QString& name)
    {
        QFile f(QStringLiteral(KESTRIN_FIXTURES "/exchange/") + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    QString Import(const QStringList& lines, const QString& key = QString(), int plainLines = 0)
    {
        WriteLines(Path("order.kdf"), lines, key, plainLines);
        CJobDataImport import;
        const QString title = import.Import(Path("order.kdf"));
        m_last = import.SheetID();
        return title;
    }
    CDbConnection& Jobs()
    {
        if (!m_jobs) {
            m_jobs = std::make_unique<CDbConnection>();
            m_jobs->Open(Path("Jobs.mdb"));
        }
        return *m_jobs;
    }
    QString Rows(const QString& sql, const QVariantList& values = {})
    {
        const CDbRows rows = Jobs().Select(sql, values);
        QStringList out;
        for (const QVariantList& r : rows.rows) {
            QStringList cells;
            for (const QVariant& v : r)
                cells << (v.isNull() ? "<null>" : v.userType() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODate) : v.toString());
            out << cells.join("|");
        }
        return out.join("\n");
    }
    CHeadlessExchangeDialogs* Dialogs() { return GetHeadlessExchangeDialogs(); }
    // The file of these lines opened as a user opens it (File Open, the command line): nothing
    // opens when the import refused it.
    bool OpenFile(const QStringList& lines)
    {
        WriteLines(Path("order.kdf"), lines);
        return OpenFile();
    }
    bool OpenFile()
    {
        CKestrinApp app;
        app.OpenDocumentFile(Path("order.kdf"));
        const int sheets = Jobs().SelectValue("SELECT count(*) FROM Sheets").toInt();
        const bool added = sheets > m_sheets;
        m_sheets = sheets;
        return added;
    }
    // The fixture's order with its row's values at these positions.
    static QStringList Order(const QMap<int, QString>& values)
    {
        QStringList order = FixtureLines("order_fixed.txt");
        const int data = order.indexOf(":Data");
        QStringList row = order.mid(data + 1, order.indexOf(":End") - data - 1);
        for (auto v = values.begin(); v != values.end(); ++v) {
            while (row.size() <= v.key())
                row << "";
            row[v.key()] = v.value();
        }
        return order.mid(0, data + 1) + row + QStringList{":End"};
    }
    int m_sheets = 0;
    std::unique_ptr<CDbConnection> m_jobs;
    int m_last = 0;
};

// The fixture's order as UTF-16 text, with and without a byte-order mark: refused with the
// reason and the file's name; the jobs database, read by the sqlite3 shell, holds no job, sheet
// or row. The same lines as Windows-1252 text are a job data file.
TEST_F(JobData, AFileOfUtf16TextIsRefusedWithItsName)
{
    const QStringList order = FixtureLines("order_fixed.txt");
    for (const bool mark : {false, true}) {
        SCOPED_TRACE(mark ? "with a byte-order mark" : "without a byte-order mark");
        const QString file = Path(mark ? "marked.kdf" : "bare.kdf");
        WriteUtf16(file, order, mark);
        Boxes();
        Dialogs()->QueueAlias("Neu 1");   // were the job asked for
        EXPECT_EQ(CJobDataImport().Import(file), QString());
        Dialogs()->Reset();
        const QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
        EXPECT_EQ(boxes[0], _str(10113) + "\n" + _str(60997) + "\n\n" + FormatStr(60953, file));
        EXPECT_EQ(Shell(Path("Jobs.mdb"), "SELECT (SELECT count(*) FROM Jobs) || '/' || (SELECT count(*) FROM Sheets) "
                                          "|| '/' || (SELECT count(*) FROM Sheet_Data)"),
                  "0/0/0");
    }
    Dialogs()->QueueAlias("Neu 1");
    EXPECT_EQ(Import(order), "Neu 1");
    EXPECT_EQ(Shell(Path("Jobs.mdb"), "SELECT count(*) FROM Sheet_Data"), "1");
}

TEST_F(JobData, TheFixedHeaderMakesAJobASheetAndItsRow)
{
    const QStringList order = FixtureLines("order_fixed.txt");
    Dialogs()->QueueAlias("Neu 1");
    EXPECT_EQ(Import(order), "Neu 1");
    EXPECT_EQ(Dialogs()->Calls().last().text, "K1|Halle 3|Blatt 1");
    EXPECT_EQ(Rows("SELECT Job_Title, Aka FROM Jobs"), "Neu 1|K1/Halle 3");
    EXPECT_EQ(Rows("SELECT Sheet_Title, Stat FROM Sheets"), "Blatt 1|0");
    EXPECT_EQ(Rows("SELECT \"Order\", TeileID, Label, Amount, SheetID = ? FROM Sheet_Data", {m_last}), "1|12|Rohr|2|1");

    // Again: the job is known by its alias; 1122 asks for a second sheet of the title.
    Boxes();
    UI()->QueueAnswer(IDOK);
    EXPECT_EQ(Import(order), "Neu 1");
    EXPECT_TRUE(Shows(Boxes(), 1122));
    EXPECT_EQ(Dialogs()->CountOf("AskAlias"), 1);
    EXPECT_EQ(Rows("SELECT count(*) FROM Sheets WHERE Sheet_Title = 'Blatt 1'"), "2");
    // Cancel: nothing more.
    const QString before = Dump(Path("Jobs.mdb"));
    UI()->QueueAnswer(IDCANCEL);
    EXPECT_EQ(Import(order), "");
    EXPECT_EQ(Dump(Path("Jobs.mdb")), before);
}

TEST_F(JobData, TheKeyHeaderSectionsValuesAndQuotation)
{
    Dialogs()->QueueAlias("Lager");
    ASSERT_EQ(Import(FixtureLines("order_keys.txt")), "Lager");
    EXPECT_EQ(Rows("SELECT Kunde1, Kunde_Strasse, Aka FROM Jobs"), "Muster GmbH|Hauptstraße 5|K7/Lager Nord");
    EXPECT_EQ(Rows("SELECT Sheet_Title, Zeichnung, Liefertermin, Stat & 512 FROM Sheets"), "Lüftung EG|Z-100|2002-04-03T00:00:00|512");
    EXPECT_EQ(Rows("SELECT \"Order\", TeileID, Label, Amount, Thickness, M1, M2, M3 FROM Sheet_Data ORDER BY \"Order\""),
              "1|1|Kanal|4|12.5|500|400|1000\n2|12|Rohr|1|<null>|<null>|<null>|<null>");

    // The values a section gives, by their columns' types; a job that existed keeps its values.
    const struct { const char* section; const char* key; const char* value; const char* sql; const char* expect; } cases[] = {
        {"Sheet", "Liefertermin", "2024-05-01", "SELECT Liefertermin FROM Sheets WHERE SheetID = ?", "2024-05-01T00:00:00"},
        {"Sheet", "qmForm", "12,5", "SELECT count(*) FROM Sheets WHERE SheetID = ? AND qmForm = 0", "1"},   // a total: skipped
        {"Job", "Kunde1", "Anders", "SELECT Kunde1 FROM Jobs, Sheets WHERE Jobs.JobID = Sheets.JobID AND SheetID = ?", "Muster GmbH"},
    };
    for (const auto& c : cases) {
        UI()->QueueAnswer(IDOK);
        Boxes();
        ASSERT_EQ(Import({"KDF V2.00", ":Catalog Name", "RiduVez Lüftungskanäle", ":Customer ID", "K7", ":Job Title", "Lager Nord",
                          ":Sheet Title", "S", QString("[%1]").arg(c.section), QString(":%1").arg(c.key), c.value, "[Sheet Data]", ":End"}),
                  "Lager") << c.key;
        EXPECT_EQ(Rows(c.sql, {m_last}), c.expect) << c.key;
    }

    // Thickness with a decimal comma; a date that is no date ends the import and changes nothing.
    UI()->QueueAnswer(IDOK);
    ASSERT_EQ(Import({"KDF V2.00", ":Catalog Name", "RiduVez Lüftungskanäle", ":Customer ID", "K7", ":Job Title", "Lager Nord",
                      ":Sheet Title", "S", "[Sheet Data]", ":Data", "", "1", "K", "1", "", "", "", "12,5", ":End"}), "Lager");
    EXPECT_EQ(Rows("SELECT Thickness FROM Sheet_Data WHERE SheetID = ?", {m_last}), "12.5");
    const QString before = Dump(Path("Jobs.mdb"));
    UI()->QueueAnswer(IDOK);
    Boxes();
    EXPECT_EQ(Import({"KDF V2.00", ":Catalog Name", "RiduVez Lüftungskanäle", ":Customer ID", "K7", ":Job Title", "Lager Nord",
                      ":Sheet Title", "S", "[Sheet]", ":Liefertermin", "abc", "[Sheet Data]", ":End"}), "");
    const QStringList boxes = Boxes();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().startsWith(_str(1134)));
    EXPECT_TRUE(boxes.last().contains("\nSection: Sheet\nField: Liefertermin\nData: abc\n")) << boxes.last().toStdString();
    EXPECT_EQ(Dump(Path("Jobs.mdb")), before);
}

TEST_F(JobData, RowsPositionsAndProtectedColumns)
{
    QStringList values;
    for (int i = 0; i < 40; ++i)
        values << (i == 1 ? "12" : i == 3 ? "1" : i == 7 ? "1.5" : i == 34 ? "cut" : i == 27 ? "3" : QString::number(100 + i));
    Dialogs()->QueueAlias("P");
    ASSERT_EQ(Import(QStringList{"KDF V2.00", ":Catalog Name", "RiduVez Lüftungskanäle", ":Customer ID", "C", ":Job Title", "J", ":Sheet Title", "S",
                                 "[Sheet]", ":Stat", "7", ":SheetID", "1", ":Sheet Title", "X", ":Bearbeiter", "Ich", "[Sheet Data]", ":Data"}
                     + values + QStringList{":Data", ":End"}),
              "P");
    EXPECT_EQ(Rows("SELECT count(*) FROM Sheet_Data"), "1");
    EXPECT_EQ(Rows("SELECT Label, M1, M14, Comments, Area, Units, IsolierID, Type, GroessteSeite, Aux1, Aux3, Category, Cutouts FROM Sheet_Data"),
              "102|108|121|122|123|124|125|3|128|129|131|132|<null>");
    EXPECT_EQ(Rows("SELECT Sheet_Title, Stat, Bearbeiter FROM Sheets WHERE SheetID = ?", {m_last}), "S|0|Ich");
    const QStringList boxes = Boxes();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.last(), FormatStr(60557, "Stat, SheetID, Sheet_Title"));
}

TEST_F(JobData, ScrambledFilesAndRefusals)
{
    QStringList order = FixtureLines("order_fixed.txt");
    order[0] = "KDF V1.00+ /Q";
    // Without a code in the catalogue: 1376.
    EXPECT_EQ(Import(order, "Geheim", 3), "");
    EXPECT_TRUE(Shows(Boxes(), 1376));
    Exec("INSERT INTO CatalogInfo (Attribute, Value) VALUES ('Encryption Code', 'Geheim')");
    Dialogs()->QueueAlias("Neu 1");
    EXPECT_EQ(Import(order, "Geheim", 3), "Neu 1");
    EXPECT_EQ(Rows("SELECT TeileID, Label, Amount FROM Sheet_Data"), "12|Rohr|2");
    EXPECT_EQ(Rows("SELECT Stat & 512 FROM Sheets"), "512");
    WriteMachineInt("Config", "Ignore quotation flag", 1);
    UI()->QueueAnswer(IDOK);
    EXPECT_EQ(Import(order, "Geheim", 3), "Neu 1");
    EXPECT_EQ(Rows("SELECT Stat & 512 FROM Sheets WHERE SheetID = ?", {m_last}), "0");

    const QString before = Dump(Path("Jobs.mdb"));
    QStringList cut = FixtureLines("order_fixed.txt");
    cut.removeLast();   // cut in the middle of the row
    const struct { const char* what; QStringList lines; UINT message; } cases[] = {
        {"a key header with an unknown key", {"KDF V2.00", ":Bogus", "x", "[Sheet Data]", ":End"}, 10113},
        {"a lower-case signature", {"kdf V1.00", "a", "b", "c", "d", "e"}, 10113},
        {"an import module", {"KDF V2.00", ":KDF Import DLL", "Fremd", "[Sheet Data]", ":End"}, 60553},
        {"cut inside a row", cut, 1134},
    };
    for (const auto& c : cases) {
        Dialogs()->QueueAlias("Nicht da");
        if (c.message == 1134)
            UI()->QueueAnswer(IDOK);   // the job is known: another sheet of the title
        Boxes();
        EXPECT_EQ(Import(c.lines), "") << c.what;
        EXPECT_TRUE(Shows(Boxes(), c.message)) << c.what;
        EXPECT_EQ(Dump(Path("Jobs.mdb")), before) << c.what;
        Dialogs()->Reset();
    }
    // The hook takes the file over and rewrites its text: that text is the result, nothing read.
    WriteMachineString("Hooks", "ImportKDF", "Hostprobe,Probe");
    WriteMachineString("Probe", "Value", "Neu 1");
    EXPECT_EQ(Import(order), "Neu 1|" + _str(1012) + "|0");
    EXPECT_EQ(Dump(Path("Jobs.mdb")), before);
}

TEST_F(JobData, AnotherCatalogueAsksAndTheAliasDialogMayRefuse)
{
    QStringList order = FixtureLines("order_fixed.txt");
    order[1] = "Fremdkatalog";
    const QString before = Dump(Path("Jobs.mdb"));
    UI()->QueueAnswer(IDNO);
    EXPECT_EQ(Import(order), "");
    EXPECT_EQ(Dump(Path("Jobs.mdb")), before);
    // Yes: the rows untranslated.
    UI()->QueueAnswer(IDYES);
    Dialogs()->QueueAlias("Fremd");
    EXPECT_EQ(Import(order), "Fremd");
    EXPECT_EQ(Rows("SELECT TeileID, Label FROM Sheet_Data"), "12|Rohr");

    // A job that does not exist while jobs may only be opened: the refusal, nothing changes.
    const QString now = Dump(Path("Jobs.mdb"));
    g_bOnlyAllowOpen = true;
    Dialogs()->QueueAlias("Gibt es nicht");
    QStringList other = FixtureLines("order_fixed.txt");
    other[3] = "K2";
    EXPECT_EQ(Import(other), "");
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).caption, "Auftrag nicht gefunden");
    g_bOnlyAllowOpen = false;
    // The dialog cancelled.
    Dialogs()->QueueAliasCancel();
    EXPECT_EQ(Import(other), "");
    EXPECT_EQ(Dump(Path("Jobs.mdb")), now);
}

TEST_F(JobData, AnotherCataloguesRowsGoThroughTheFilterOfItsName)
{
    Exec("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (90, 'Fremdkatalog', 'Fremdkatalog', 1, '')");
    for (const QStringList& r : QVector<QStringList>{{"parameter", "Foreign Symbols", "code,name,menge"},
                                                    {"parameter", "Key Field", "TeileID"},
                                                    {"parameter", "Use Part IDs", "1"},
                                                    {"*", "TeileID", "CODE"},
                                                    {"*", "Label", "NAME&!-neu"},
                                                    {"*", "Amount", "MENGE*3"}})
        Exec("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (90, ?, ?, ?)", {r[0], r[1], r[2]});
    QStringList order = FixtureLines("order_fixed.txt");
    order[1] = "Fremdkatalog";
    Dialogs()->QueueAlias("Fremd");
    EXPECT_EQ(Import(order), "Fremd");
    EXPECT_EQ(Rows("SELECT TeileID, Label, Amount FROM Sheet_Data"), "12|Rohr-neu|6");
}

// A number its column cannot hold (the 16-bit amount, a float thickness, a 16-bit id of the sheet
// or the job, a translated amount) ends the import with the column, the reason and the value;
// nothing is stored, least of all a wrapped number.
TEST_F(JobData, NumbersTheirColumnsCannotHoldEndTheImport)
{
    Exec("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (90, 'Fremdkatalog', 'Fremdkatalog', 1, '')");
    for (const QStringList& r : QVector<QStringList>{{"parameter", "Foreign Symbols", "code,name,menge"},
                                                    {"parameter", "Key Field", "TeileID"},
                                                    {"parameter", "Use Part IDs", "1"},
                                                    {"*", "TeileID", "CODE"},
                                                    {"*", "Amount", "MENGE*3"},
                                                    {"*", "A", "NAME"}})
        Exec("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (90, ?, ?, ?)", {r[0], r[1], r[2]});
    QStringList foreign = Order({{3, "20000"}});
    foreign[1] = "Fremdkatalog";
    QStringList foreignMeasurement = Order({{2, "inf"}});
    foreignMeasurement[1] = "Fremdkatalog";
    QStringList sheet = FixtureLines("order_fixed.txt");
    sheet = sheet.mid(0, 6) + QStringList{"[Sheet]", ":MaterialID", "70000"} + sheet.mid(6);
    QStringList job = FixtureLines("order_fixed.txt");
    job = job.mid(0, 6) + QStringList{"[Job]", ":AufmassID", "-40000"} + job.mid(6);
    const QString shortRange = FormatStr(60880, "%1", -32768, 32767);
    const QString floatRange = FormatStr(60881, "%1", "-3.40282e+38", "3.40282e+38");
    const struct {
        const char* what;
        QStringList lines;
        QString reason;
        const char* column;   // a row's column, named with the file and the record
    } cases[] = {
        {"an amount beyond 16 bits", Order({{3, "40000"}}), shortRange.arg("40000"), "Amount"},
        {"a negative one", Order({{3, "-32769"}}), shortRange.arg("-32769"), "Amount"},
        {"1e308", Order({{3, "1e308"}}), shortRange.arg("1e308"), "Amount"},
        {"NaN", Order({{3, "NaN"}}), shortRange.arg("NaN"), "Amount"},
        {"a thickness no float holds", Order({{7, "1e39"}}), floatRange.arg("1e39"), "Thickness"},
        {"an area that is not finite", Order({{23, "inf"}}), floatRange.arg("inf"), "Area"},
        {"a measurement NaN", Order({{8, "NaN"}}), floatRange.arg("NaN"), "M1"},
        {"a measurement inf", Order({{9, "inf"}}), floatRange.arg("inf"), "M2"},
        {"a measurement -inf", Order({{10, "-inf"}}), floatRange.arg("-inf"), "M3"},
        {"a measurement 1e308", Order({{21, "1e308"}}), floatRange.arg("1e308"), "M14"},
        {"a measurement 1e309", Order({{15, "1e309"}}), floatRange.arg("1e309"), "M8"},
        {"a measurement 1e400", Order({{16, "1e400"}}), floatRange.arg("1e400"), "M9"},
        {"a material of the sheet", sheet, shortRange.arg("70000"), nullptr},
        {"a measurement scheme of the new job", job, shortRange.arg("-40000"), nullptr},
        {"a translated amount", foreign, shortRange.arg("60000"), nullptr},
        {"a translated measurement", foreignMeasurement, floatRange.arg("inf"), nullptr},
    };
    const QString before = Dump(Path("Jobs.mdb"));
    for (const auto& c : cases) {
        Dialogs()->QueueAlias("Neu");
        Boxes();
        EXPECT_FALSE(OpenFile(c.lines)) << c.what;
        const QStringList boxes = Boxes();
        ASSERT_FALSE(boxes.isEmpty()) << c.what;
        EXPECT_TRUE(boxes.last().startsWith(_str(1134))) << c.what << ": " << boxes.join(" / ").toStdString();
        EXPECT_TRUE(boxes.last().contains(c.reason)) << c.what << ": " << boxes.last().toStdString();
        if (c.column)
            EXPECT_TRUE(boxes.last().contains(FormatStr(60882, QDir::toNativeSeparators(Path("order.kdf")), 1, c.column, c.reason)))
                << c.what << ": " << boxes.last().toStdString();
        EXPECT_EQ(Dump(Path("Jobs.mdb")), before) << c.what;
        Dialogs()->Reset();
    }
    // The ends of the ranges come in; a measurement keeps its text, "x" and words included.
    Dialogs()->QueueAlias("Neu");
    ASSERT_TRUE(OpenFile(Order({{3, "32767"}, {7, "3.4e38"}, {8, "3.4e38"}, {9, "x"}, {10, "0815-A"}}))) << Boxes().join(" / ").toStdString();
    EXPECT_EQ(Rows("SELECT Amount, Thickness > 3e38, M1, M2, M3 FROM Sheet_Data"), "32767|1|3.4e38|x|0815-A");
}

// A row's label and remarks longer than the sheet's cells hold (255 characters) are cut to them,
// and the import says how many texts were cut; the sqlite3 shell reads what was stored.
TEST_F(JobData, LongLabelsAndRemarksAreCutToTheSheetsCells)
{
    const QString long_(1 << 20, QLatin1Char('L'));   // a million characters
    const struct {
        const char* what;
        QMap<int, QString> values;
        const char* stored;   // length(Label)|length(Comments)
        QString notice;
    } cases[] = {
        {"a long label", {{2, long_}}, "255|<null>", FormatStr(60558, 1, "Label")},
        {"long label and remarks", {{2, long_}, {22, long_}}, "255|255", FormatStr(60558, 2, "Label, Comments")},
        {"texts that fit", {{2, QString(255, 'L')}, {22, "kurz"}}, "255|4", QString()},
    };
    for (const auto& c : cases) {
        Dialogs()->QueueAlias("Neu");
        Boxes();
        QStringList lines = Order(c.values);
        lines[5] = c.what;   // a sheet of its own
        ASSERT_TRUE(OpenFile(lines)) << c.what;
        const QStringList boxes = Boxes();
        for (const QString& notice : {FormatStr(60558, 1, "Label"), FormatStr(60558, 2, "Label, Comments")})
            EXPECT_EQ(boxes.contains(notice), notice == c.notice) << c.what << ": " << boxes.join(" / ").toStdString();
        QProcess shell;
        shell.start("sqlite3", {Path("Jobs.mdb"), "SELECT length(Label), coalesce(length(Comments), '<null>') FROM Sheet_Data "
                                                  "ORDER BY RowID DESC LIMIT 1"});
        ASSERT_TRUE(shell.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()).trimmed(), c.stored) << c.what;
        Dialogs()->Reset();
    }
}

// A file cut anywhere after its signature, inside a block or at a block's end, is damaged at a
// byte; only a file of another kind is not a job data file.
TEST_F(JobData, ACutFileIsDamagedWhereverItEnds)
{
    const QStringList order = FixtureLines("order_fixed.txt");
    WriteLines(Path("order.kdf"), order);
    QFile f(Path("order.kdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    f.close();
    const QString before = Dump(Path("Jobs.mdb"));
    const struct {
        const char* what;
        QByteArray bytes;
        QStringList lines;
        UINT message;
    } cases[] = {
        {"cut inside its block", whole.left(whole.size() / 2), {}, 60550},
        {"cut by three bytes", whole.left(whole.size() - 3), {}, 60550},
        {"only the signature", {}, {"KDF V1.00"}, 60550},
        {"the fixed header cut after the customer", {}, order.mid(0, 4), 60550},
        {"a key header without a body", {}, {"KDF V2.00", ":Catalog Name", "x"}, 60550},
        {"another kind of file", {}, {"KUF V1.10", "a", "b", "c", "d", "e"}, 10113},
    };
    for (const auto& c : cases) {
        if (c.lines.isEmpty()) {
            QFile out(Path("order.kdf"));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(c.bytes);
        } else {
            WriteLines(Path("order.kdf"), c.lines);
        }
        Boxes();
        Dialogs()->QueueAlias("Neu");
        EXPECT_FALSE(OpenFile()) << c.what;
        const QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1) << c.what << ": " << boxes.join(" / ").toStdString();
        EXPECT_TRUE(Shows(boxes, c.message)) << c.what << ": " << boxes[0].toStdString();
        if (c.message == 60550)
            EXPECT_TRUE(boxes[0].startsWith(FormatStr(60550, Path("order.kdf"), "", "").section(' ', 0, 0))) << c.what;
        EXPECT_EQ(Dump(Path("Jobs.mdb")), before) << c.what;
        Dialogs()->Reset();
    }
}

// The C1 controls of a job data file are left out of every text it stores (the title of the
// sheet, a row's label) and the import says so (a zero byte refuses the file, ZeroBytes); the
// question about a file of another catalogue offers No first.
TEST_F(JobData, ControlCharactersAreLeftOutAndTheForeignQuestionDefaultsToNo)
{
    const QByteArray smuggled("E\x81\x8D\x90" "C", 5);
    QStringList order = FixtureLines("order_fixed.txt");
    {
        CCompressedFile out(Path("order.kdf"), COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
        for (int i = 0; i < order.size(); ++i) {
            QByteArray line = CCodec1252::Encode(order[i]);
            if (i == 5)
                line += smuggled;     // the sheet title
            if (order[i] == "Rohr")
                line = smuggled;      // the label
            out.WriteString(line + "\n");
        }
        out.Close();
    }
    Dialogs()->QueueAlias("Neu 1");
    Boxes();
    ASSERT_TRUE(OpenFile());
    EXPECT_EQ(Rows("SELECT hex(Label) FROM Sheet_Data"), "4543");
    EXPECT_EQ(Rows("SELECT Sheet_Title FROM Sheets"), "Blatt 1EC");
    EXPECT_TRUE(Boxes().contains(FormatStr(60885, 6)));

    order[1] = "Fremdkatalog";
    const QString before = Dump(Path("Jobs.mdb"));
    EXPECT_FALSE(OpenFile(order));
    const CUiCall asked = UI()->LastOf(CUiCall::Box);
    EXPECT_TRUE(asked.text.startsWith(Lead(10095)));
    EXPECT_TRUE(asked.type & MB_DEFBUTTON2);
    EXPECT_EQ(Dump(Path("Jobs.mdb")), before);
}


namespace {

// The import's questions through its seam; while each one waits, another program (the sqlite3
// shell) writes the jobs database, and the answer is given after.
class CKdfAskedWhileWritten : public CJobDataQuestions, public CQuestionLog {
public:
    using CQuestionLog::CQuestionLog;

    bool ImportUntranslated(const QString& catalogName, const QString&) override { return Asked("untranslated " + catalogName); }
    bool AskAlias(const QString& customer, const QString& job, const QString& sheet, QString& title) override
    {
        title = "Seam";
        return Asked(QString("alias %1/%2/%3").arg(customer, job, sheet));
    }
    bool AddSheetOfSameTitle(const QString& job, const QString& sheet) override { return Asked(QString("again %1/%2").arg(job, sheet)); }
    void Tell(const QString& text, const QString&, UINT) override { told << text; }
};

} // namespace

// A question may wait as long as the user likes: none holds the jobs database, which another
// workstation writes meanwhile, and the import goes on after the answer. Every question and
// message goes through the seam; no box is shown.
TEST_F(JobData, NoQuestionHoldsTheJobsDatabaseWhileItWaits)
{
    QStringList order = FixtureLines("order_fixed.txt");
    order[1] = "Fremdkatalog";
    CKdfAskedWhileWritten asked(Path("Jobs.mdb"));
    Boxes();
    for (int i = 0; i < 2; ++i) {
        WriteLines(Path("order.kdf"), order);
        EXPECT_EQ(CJobDataImport(&asked).Import(Path("order.kdf")), "Seam") << i;
    }
    EXPECT_EQ(asked.asked, QStringList({"untranslated Fremdkatalog: written", "alias K1/Halle 3/Blatt 1: written",
                                        "untranslated Fremdkatalog: written", "again Seam/Blatt 1: written"}));
    EXPECT_EQ(asked.told, QStringList());
    EXPECT_EQ(Boxes(), QStringList());
    EXPECT_EQ(Rows("SELECT count(*) FROM sqlite_master WHERE name LIKE 'Aside%'"), "4");
    EXPECT_EQ(Rows("SELECT Sheet_Title, count(*) FROM Sheets JOIN Sheet_Data USING (SheetID) GROUP BY SheetID"), "Blatt 1|1\nBlatt 1|1");
}
