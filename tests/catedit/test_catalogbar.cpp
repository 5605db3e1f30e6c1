// The catalogue bar on the demo catalogue: tabs, order, positions, the current part, the
// delayed redraw, insertion into the sheet, the drag text and the export command.
#include "ShellTestEnv.h"
#include "host/Controls.h"
#include "host/HostHelpers.h"
#include "catalog/CatalogSets.h"
#include "catedit/CatListBox.h"
#include "catedit/CatalogTabsBar.h"
#include "catedit/CatalogDialogs.h"
#include "catedit/ScrollingText.h"
#include "catedit/ViewBars.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include "exchange/ExchangeDialogs.h"
#include "catedit/CatalogCommandIds.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTabBar>
#include <QtTest/QTest>

namespace {

class CatalogBarTest : public CShellTest {
protected:
    CCatalogTabsBar* Bar() { return dynamic_cast<CCatalogTabsBar*>(GetCatalogView()); }
    // Runs the database's own SQL on the open catalogue.
    void Sql(const QString& sql) { GetCatalog().GetDatabase()->Execute(sql); }
    QStringList Entries(CCatListBox* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text().section('\t', 0, 0);
        return out;
    }
    // The first list with at least three entries; -1 when none.
    int ListWithThreeParts()
    {
        for (int i = 0; i < Bar()->ListCount(); ++i)
            if (Bar()->List(i)->count() >= 3)
                return i;
        return -1;
    }
    int PartListOf(long teileID)
    {
        const CCatItemPos* pos = Bar()->PartPos(teileID);
        return pos ? pos->list : -1;
    }
};

TEST_F(CatalogBarTest, TabsFollowClassesFramesAndInsulation)
{
    ASSERT_TRUE(Start());
    CCatalogTabsBar* bar = Bar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->windowTitle(), QString::fromUtf8("RiduVez Lüftungskanäle"));
    ASSERT_GT(bar->ListCount(), 2);
    EXPECT_EQ(bar->Tabs()->count(), bar->ListCount());

    // Part lists first, then frame types, then one insulation list at the end.
    QVector<int> ids;
    for (int i = 0; i < bar->ListCount(); ++i) {
        EXPECT_EQ(bar->Tabs()->widget(i), bar->List(i)) << i;
        ids << bar->List(i)->ControlID();
    }
    QVector<int> sorted = ids;
    std::stable_sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ids, sorted);
    EXPECT_EQ(ids.count(186), 1);

    // Every part is found where its map says, with its id as item data.
    CPartInfo parts(GetCatalog().GetDatabase());
    parts.Open();
    int count = 0;
    for (; !parts.IsEOF(); parts.MoveNext(), ++count) {
        const CCatItemPos* pos = bar->PartPos(parts.m_TeileID);
        ASSERT_TRUE(pos) << parts.m_TeileID;
        EXPECT_EQ(pos->key, parts.m_AliasID);
        EXPECT_EQ(bar->List(pos->list)->ItemData(pos->item), parts.m_TeileID);
        EXPECT_TRUE(bar->List(pos->list)->item(pos->item)->text().startsWith(parts.m_AliasID + "\t"));
        EXPECT_EQ(bar->Tabs()->tabText(pos->list), ResolveID("Klassen", parts.m_ClassID, QString()));
    }
    EXPECT_GT(count, 0);

    // Within a class the entries run in numeric alias order.
    for (int i = 0; i < bar->ListCount(); ++i) {
        if (bar->List(i)->ControlID() != 111)
            continue;
        double last = -1e300;
        for (const QString& e : Entries(bar->List(i))) {
            EXPECT_GE(e.toDouble(), last) << e.toStdString();
            last = e.toDouble();
        }
    }

    // The first tab is active and its first part is current; the redraw comes once.
    EXPECT_EQ(bar->Tabs()->currentIndex(), 0);
    EXPECT_EQ(bar->List(0)->currentRow(), 0);
    EXPECT_EQ(bar->CurrentPartID(), bar->List(0)->ItemData(0));
    EXPECT_EQ(bar->GetLabel(), "LBL");
    QTRY_COMPARE(bar->RedrawCount(), 1);
    EXPECT_EQ(bar->ShownValues(), GetCatalog().MakeDefList(bar->CurrentPartID()));

    // Closing empties the bar; the plain name goes with it.
    GetCatalog().Close(true);
    bar->ClearCatalog();
    EXPECT_EQ(bar->ListCount(), 0);
    EXPECT_EQ(bar->Tabs()->count(), 0);
    EXPECT_FALSE(bar->PartSet());
}

TEST_F(CatalogBarTest, NumericOrderTooltipsAndDinMarker)
{
    ASSERT_TRUE(Start());
    CCatalogTabsBar* bar = Bar();
    ASSERT_TRUE(bar);
    // Three parts of one class get the aliases 9, 10 and 100, one a two-line remark and one the
    // standard flag; the catalogue is filled again.
    const int full = ListWithThreeParts();
    ASSERT_GE(full, 0);
    QList<long> ids;
    for (int i = 0; i < 3; ++i)
        ids << bar->List(full)->ItemData(i);
    ASSERT_EQ(ids.size(), 3);
    const char* aliases[] = { "100", "9", "10" };
    for (int i = 0; i < 3; ++i)
        Sql(QString("UPDATE Teile SET AliasID = '%1', Remarks_DEU = %2, Remarks_ENU = %2, IstDIN = %3 WHERE TeileID = %4")
                .arg(aliases[i])
                .arg(i == 0 ? "'first line' || char(13) || char(10) || 'second'" : "NULL")
                .arg(i == 1 ? 1 : 0)
                .arg(ids[i]));

    for (int sort : { 1, 0 }) {
        WriteMachineInt("Config", "Sort catalog items", sort);
        bar->FillCatalog();
        CCatListBox* list = bar->List(PartListOf(ids[0]));
        ASSERT_TRUE(list);
        QStringList order;
        for (const QString& e : Entries(list))
            if (e == "9" || e == "10" || e == "100")
                order << e;
        if (sort)
            EXPECT_EQ(order, (QStringList{ "9", "10", "100" }));
        else
            EXPECT_EQ(order, (QStringList{ "10", "100", "9" }));   // the set's text order
    }
    const CCatItemPos* p100 = bar->PartPos(ids[0]);
    ASSERT_TRUE(p100);
    EXPECT_EQ(bar->List(p100->list)->item(p100->item)->toolTip(), "100: first line second");
    const CCatItemPos* p9 = bar->PartPos(ids[1]);
    QListWidgetItem* din = bar->List(p9->list)->item(p9->item);
    EXPECT_EQ(din->foreground().color(), QColor(0, 0, 255));
    EXPECT_TRUE(din->text().endsWith(" " + _str(205)));
}

TEST_F(CatalogBarTest, CurrentPartSelectionAndUpdateSwitch)
{
    ASSERT_TRUE(Start());
    CCatalogTabsBar* bar = Bar();
    ASSERT_TRUE(bar);
    QTRY_COMPARE(bar->RedrawCount(), 1);

    // A part on another tab: the sheet's row values stay as given; redraws coalesce.
    const int last = bar->ListCount() - 1;
    int other = -1;
    for (int i = 1; i < bar->ListCount(); ++i)
        if (bar->List(i)->ControlID() == 111)
            other = i;
    ASSERT_GT(other, 0);
    const long id = bar->List(other)->ItemData(0);
    bar->SelectItem(111, id);
    bar->ShowPart(id, "1;2;3", "A-7", "note");
    bar->ShowPart(id, "1;2;4", "A-7", "note");
    EXPECT_EQ(bar->Tabs()->currentIndex(), other);
    EXPECT_EQ(bar->CurrentPartID(), id);
    EXPECT_EQ(bar->ShownValues(), "1;2;4");
    EXPECT_EQ(bar->GetLabel(), "A-7");
    EXPECT_EQ(bar->Comments(), "note");
    QTRY_COMPARE(bar->RedrawCount(), 2);
    QTest::qWait(150);
    EXPECT_EQ(bar->RedrawCount(), 2);
    EXPECT_EQ(bar->GetSelectedListID(), 111);
    EXPECT_EQ(bar->GetSelectedItemData(), id);

    // Updates off: nothing changes; an unknown part does nothing either.
    const long before = bar->CurrentPartID();
    bar->EnableUpdate(false);
    bar->ShowPart(bar->List(0)->ItemData(0), QString(), "LBL", QString());
    bar->SelectItem(111, bar->List(0)->ItemData(0));
    EXPECT_EQ(bar->CurrentPartID(), before);
    EXPECT_EQ(bar->Tabs()->currentIndex(), other);
    bar->EnableUpdate(true);
    bar->ShowPart(999999, QString(), "LBL", QString());
    EXPECT_EQ(bar->CurrentPartID(), before);

    // An unlisted frame leaves no tab active; a listed insulation type selects its list.
    bar->SelectItem(112, 31999);
    EXPECT_EQ(bar->GetSelectedListID(), -1);
    const long iso = bar->List(last)->ItemData(0);
    bar->SelectItem(186, iso);
    EXPECT_EQ(bar->Tabs()->currentIndex(), last);
    EXPECT_EQ(bar->GetSelectedListID(), 186);
    EXPECT_EQ(bar->GetSelectedItemData(), iso);

    // The highlighted field: the alias only for parts of field set 2; a repeat starts nothing.
    bar->HighlightField("Laenge", QString());
    QTRY_COMPARE(bar->HighlightCount(), 1);
    bar->HighlightField("Laenge", QString());
    QTest::qWait(150);
    EXPECT_EQ(bar->HighlightCount(), 1);
    EXPECT_EQ(bar->HighlightedField(), "Laenge");
}

TEST_F(CatalogBarTest, NextAndPreviousStopAtTheEnds)
{
    ASSERT_TRUE(Start());
    CCatalogTabsBar* bar = Bar();
    ASSERT_TRUE(bar);
    CPartInfo* set = bar->PartSet();
    set->MoveLast();
    const long lastID = set->m_TeileID;
    Command(ID_NEXT_PART);
    EXPECT_EQ(bar->CurrentPartID(), lastID);
    EXPECT_EQ(bar->GetSelectedItemData(), lastID);
    set->MoveFirst();
    const long firstID = set->m_TeileID;
    Command(ID_PREVIOUS_PART);
    EXPECT_EQ(bar->CurrentPartID(), firstID);
    Command(ID_NEXT_PART);
    set->MoveFirst();
    set->MoveNext();
    EXPECT_EQ(bar->CurrentPartID(), set->m_TeileID);
}

TEST_F(CatalogBarTest, InsertDragTextContextMenuAndExport)
{
    ASSERT_TRUE(Start());
    CCatalogTabsBar* bar = Bar();
    ASSERT_TRUE(bar);

    // Insert goes to the active job window's document with the bar as hint object.
    auto* doc = new CTestDoc;
    auto* view = new CTestView;
    Q_UNUSED(view);
    Command(ID_ADD_TO_SHEET);   // no job window: nothing happens
    delete view;
    delete doc;

    EXPECT_EQ(CCatListBox::DragText(186, 3), ">186, 3");
    EXPECT_EQ(CCatListBox::DragText(111, 42), ">111, 42");

    // The context menu: export inserted at position 2; details only for part lists.
    auto menu = bar->MakeContextMenu();
    QList<UINT> ids;
    for (QAction* a : menu->actions())
        ids << a->data().toUInt();
    ASSERT_GE(ids.size(), 4);
    EXPECT_EQ(ids[0], ID_ADD_TO_SHEET);
    EXPECT_EQ(ids[2], ID_CATALOG_EXPORT);
    bar->SelectItem(186, bar->List(bar->ListCount() - 1)->ItemData(0));
    menu = bar->MakeContextMenu();
    for (QAction* a : menu->actions())
        if (a->data().toUInt() == ID_PART_DETAILS)
            EXPECT_FALSE(a->isEnabled());

    // Export: the update-file dialog preset to the current part.
    bar->SelectItem(111, bar->List(0)->ItemData(0));
    bar->ShowPart(bar->List(0)->ItemData(0), QString(), "LBL", QString());
    GetHeadlessExchangeDialogs()->Reset();
    GetHeadlessExchangeDialogs()->QueueUpdateFileCancel();
    Command(ID_CATALOG_EXPORT);
    ASSERT_EQ(GetHeadlessExchangeDialogs()->Calls().size(), 1);
    EXPECT_EQ(GetHeadlessExchangeDialogs()->Calls()[0].dialog, "UpdateFile");
    EXPECT_EQ(GetHeadlessExchangeDialogs()->Calls()[0].text, QString::number(bar->List(0)->ItemData(0)));
}

TEST_F(CatalogBarTest, SavedPartsRefreshTheirEntry)
{
    ASSERT_TRUE(Start());
    CCatalogTabsBar* bar = Bar();
    ASSERT_TRUE(bar);
    const int full = ListWithThreeParts();
    ASSERT_GE(full, 0);
    const long id = bar->List(full)->ItemData(1);
    CTeileSet part(GetCatalog().GetDatabase());
    part.Open();
    while (!part.IsEOF() && part.m_TeileID != id)
        part.MoveNext();
    ASSERT_FALSE(part.IsEOF());
    part.m_Kurz = "NEWK";
    const CCatItemPos pos = *bar->PartPos(id);
    bar->UpdatePartEntry(part);
    EXPECT_EQ(bar->List(pos.list)->item(pos.item)->text().section('\t', 1, 1), "NEWK");
    EXPECT_EQ(bar->List(pos.list)->ItemData(pos.item), id);

    // A part not listed asks whether to re-open; No leaves the bar as it is.
    part.m_TeileID = 987654;
    UI()->QueueAnswer(IDNO);
    const int lists = bar->ListCount();
    bar->UpdatePartEntry(part);
    EXPECT_EQ(Boxes().size(), 1);
    EXPECT_EQ(bar->ListCount(), lists);

    // Removing the selected entry moves later entries up and shows the next part.
    bar->SelectItem(111, bar->List(full)->ItemData(0));
    const long second = bar->List(full)->ItemData(1);
    const int secondItem = bar->PartPos(second)->item;
    bar->RemovePartEntry(bar->List(full)->ItemData(0));
    EXPECT_EQ(bar->PartPos(second)->item, secondItem - 1);
}

} // namespace

// The catalogue's dialogs, answered through the modal handler.
namespace {

class CatalogDialogsTest : public CatalogBarTest {
protected:
    void TearDown() override
    {
        CDialog::SetModalHandler({});
        CatalogBarTest::TearDown();
    }
};

TEST_F(CatalogDialogsTest, AliasNumbersFollowEachOther)
{
    ASSERT_TRUE(Start());
    QStringList offered;
    CDialog::SetModalHandler([&](CDialog& d) {
        auto* edit = d.Control<QLineEdit>(1032);
        ASSERT_TRUE(edit);
        offered << edit->text();
        EXPECT_EQ(edit->selectedText(), edit->text());
        EXPECT_EQ(d.Control<QLabel>(1127)->text(), "Job");
        d.Press(IDCANCEL);
    });
    QString result;
    ASSERT_TRUE(AliasDialog());
    EXPECT_FALSE(AliasDialog()("C1", "Job", "Sheet", result));
    EXPECT_FALSE(AliasDialog()("C1", "Job", "Sheet", result));
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered[1].toInt(), offered[0].toInt() + 1);   // a cancel keeps its number used

    // 5000 entered: the next number offered is 5001; text that is no number leaves the counter.
    for (const char* entered : { "5000", "abc" }) {
        CDialog::SetModalHandler([&](CDialog& d) {
            d.Control<QLineEdit>(1032)->setText(entered);
            d.Press(IDOK);
        });
        ASSERT_TRUE(AliasDialog()("C1", "Job", "Sheet", result));
        EXPECT_EQ(result, entered);
    }
    CDialog::SetModalHandler([&](CDialog& d) {
        offered << d.Control<QLineEdit>(1032)->text();
        d.Press(IDCANCEL);
    });
    AliasDialog()("C1", "Job", "Sheet", result);
    EXPECT_EQ(offered.last(), "5002");   // 5001 went to the dialog answered "abc"
}

TEST_F(CatalogDialogsTest, ConnectionUpdateAndDetails)
{
    ASSERT_TRUE(Start());
    CDialog::SetModalHandler([](CDialog& d) { d.Press(IDOK); });
    CAskConnectionDlg ask;
    EXPECT_EQ(ask.DoModal(), IDOK);
    EXPECT_EQ(ask.GetSelection(), 1);

    CAskCatalogUpdateDlg update;
    update.m_sDatabase = "Jobs.mdb";
    update.m_second = QStringList{ "Table X: column Y" };
    EXPECT_EQ(update.ListLines(), (QStringList{ _str(1362), "Table X: column Y" }));
    CDialog::SetModalHandler([](CDialog& d) {
        EXPECT_EQ(d.Control<QListWidget>(1014)->count(), 2);
        d.Control<QCheckBox>(1001)->setChecked(false);
        d.Press(IDOK);
    });
    EXPECT_EQ(update.DoModal(), IDOK);
    EXPECT_FALSE(update.m_bBackup);

    // Details of the current part, and the catalogue information, from the bar's commands.
    QStringList seen;
    CDialog::SetModalHandler([&](CDialog& d) {
        seen << QString::number(d.TemplateId());
        if (d.TemplateId() == 140)
            seen << d.Control<QLineEdit>(1108)->text();
        if (d.TemplateId() == 137)
            seen << d.Control<CScrollingText>(1079)->text();
        d.Press(IDOK);
    });
    Command(ID_PART_DETAILS);
    Command(ID_CATALOG_INFO);
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0], "140");
    EXPECT_EQ(seen[1], Bar()->PartSet()->m_AliasID);
    EXPECT_EQ(seen[2], "137");
    EXPECT_EQ(seen[3], QString::fromUtf8("RiduVez Lüftungskanäle"));
}

// The information dialog's name scrolls to the left as embossed letters on the button face, in
// the catalogue's dark colour, driven by its own timer.
TEST_F(CatalogDialogsTest, CatalogInfoNameScrollsToTheLeft)
{
    ASSERT_TRUE(Start());
    Sql("INSERT INTO CatalogInfo (Attribute, Value) VALUES ('Color Dark', '255')");   // red
    const QPalette system = QApplication::palette();
    bool shown = false;
    CDialog::SetModalHandler([&](CDialog& d) {
        ASSERT_EQ(d.TemplateId(), 137u);
        auto* name = d.Control<CScrollingText>(1079);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text(), QString::fromUtf8("RiduVez Lüftungskanäle"));
        EXPECT_EQ(name->ScrollDirection(), 180);
        EXPECT_EQ(name->ScrollSpeed(), 80);
        EXPECT_TRUE(name->IsScrolling());
        EXPECT_EQ(name->BackColor(), system.color(QPalette::Button));
        EXPECT_EQ(name->TextColor(), QColor(255, 0, 0));
        EXPECT_TRUE(name->font().bold());
        EXPECT_EQ(name->font().pixelSize(), 40);
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        ASSERT_GT(name->width(), 300);
        // The red letters' right edge in a grab of the widget; -1 without red.
        auto redRight = [name]() {
            const QImage image = name->grab().toImage();
            for (int x = image.width() - 1; x >= 0; --x)
                for (int y = 0; y < image.height(); ++y)
                    if (image.pixelColor(x, y) == QColor(255, 0, 0))
                        return x;
            return -1;
        };
        const int before = redRight();
        ASSERT_GT(before, 100);
        // The letters have a light edge (brighter than the face: only the button highlight
        // gives that) and a grey dark one (the red letters blend into no grey); the rest is the
        // button face.
        const QImage first = name->grab().toImage();
        const QColor face = system.color(QPalette::Button);
        ASSERT_LT(system.color(QPalette::Dark).lightness(), face.lightness());
        ASSERT_GT(system.color(QPalette::Light).lightness(), face.lightness());
        EXPECT_EQ(first.pixelColor(first.width() - 1, 0), face);
        int light = 0, dark = 0;
        for (int x = 0; x < first.width(); ++x)
            for (int y = 0; y < first.height(); ++y) {
                const QColor p = first.pixelColor(x, y);
                light += p.lightness() > face.lightness();
                dark += p.red() == p.green() && p.green() == p.blue() && p.lightness() < face.lightness();
            }
        EXPECT_GT(light, 50);
        EXPECT_GT(dark, 50);
        // To the left, none up or down, at 80 pixels a second at most: measured from where the
        // clock starts (the name may have moved before), with a coarse timer's 5 % and one step.
        QElapsedTimer clock;
        const double from = name->Offset().x();
        clock.start();
        while (name->Offset().x() > -20 && clock.elapsed() < 5000 + CCatalogInfoDlg::kCatalogNameRestMs)
            QTest::qWait(20);
        const double moved = name->Offset().x();
        EXPECT_EQ(name->Offset().y(), 0);
        EXPECT_LE(moved, -20);
        EXPECT_GE(moved - from, -(80.0 * 1.05 * clock.elapsed() / 1000 + 80.0 * CScrollingText::kStepMs / 1000 + 2));
        EXPECT_NEAR(redRight(), before + moved, 2);
        shown = true;
        d.Press(IDOK);
    });
    Command(ID_CATALOG_INFO);
    EXPECT_TRUE(shown);
}

// The information box is as wide as the catalogue's name in either language: when it opens the
// whole name stands in it, from its first letter to its last, and rests there before it scrolls.
TEST_F(CatalogDialogsTest, TheCatalogueNameStandsWholeInTheInformationBox)
{
    ASSERT_TRUE(Start());
    Sql("INSERT INTO CatalogInfo (Attribute, Value) VALUES ('Color Dark', '255')");   // red letters
    for (const char* lng : {"Kestrin_DEU.lng", "Kestrin_ENU.lng"}) {
        SCOPED_TRACE(lng);
        ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath(QString::fromLatin1(lng))));
        bool shown = false;
        CDialog::SetModalHandler([&](CDialog& d) {
            auto* name = d.Control<CScrollingText>(1079);
            ASSERT_TRUE(name);
            d.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
            const int letters = QFontMetrics(name->font()).horizontalAdvance(name->text());
            EXPECT_GE(name->width(), letters + 4);
            // The red letters' first and last columns in a grab of the name, a second after it
            // opened: still resting, all of it inside.
            QTest::qWait(1000);
            EXPECT_EQ(name->Offset(), QPointF());
            const QImage image = name->grab().toImage();
            int left = -1, right = -1;
            for (int x = 0; x < image.width(); ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (image.pixelColor(x, y) == QColor(255, 0, 0)) {
                        if (left < 0)
                            left = x;
                        right = x;
                    }
            EXPECT_GE(left, 1);
            EXPECT_LE(right, image.width() - 2);
            EXPECT_GE(right - left + 1, letters * 9 / 10) << left << ".." << right << " of " << letters;
            shown = true;
            d.Press(IDOK);
        });
        Command(ID_CATALOG_INFO);
        EXPECT_TRUE(shown);
    }
}

} // namespace

// The view bars host their views (the stand-in here) and draw only while shown.
namespace {

CPlaceholderView* StandIn(CCatalogTabsBar* bar, CCatalogBar::SubBar which)
{
    return dynamic_cast<CPlaceholderView*>(bar->ViewBar(which)->View());
}

TEST_F(CatalogBarTest, ViewBarsDrawTheCurrentPartWhileShown)
{
    m_bShow = true;
    // Recording views in the slot instead of the window's part views.
    ASSERT_TRUE(Start({}, [](CKestrinApp&) {
        CViewBar::SetViewFactory([](CViewBar::Kind kind, QWidget* parent) { return new CPlaceholderView(kind, parent); });
    }));
    CCatalogTabsBar* bar = Bar();
    ASSERT_TRUE(bar);
    for (auto which : { CCatalogBar::Bar2D, CCatalogBar::Bar3D, CCatalogBar::BarShapes }) {
        ASSERT_TRUE(bar->GetSubBar(which));
        bar->GetSubBar(which)->show();
        ASSERT_TRUE(StandIn(bar, which));
    }
    bar->Refresh(false);
    CPartInfo* part = bar->PartSet();
    QTRY_COMPARE(StandIn(bar, CCatalogBar::Bar2D)->m_sScript, part->m_Drawing2D);
    // The part's own defaults when the row gives no values.
    EXPECT_EQ(StandIn(bar, CCatalogBar::Bar3D)->m_sScript, part->m_Drawing3D);
    EXPECT_EQ(StandIn(bar, CCatalogBar::BarShapes)->m_sScript, part->m_Shapes);
    EXPECT_EQ(StandIn(bar, CCatalogBar::Bar2D)->m_sValues, GetCatalog().MakeDefList(part));
    EXPECT_EQ(StandIn(bar, CCatalogBar::Bar2D)->m_sSymbols, GetCatalog().MakeSymList(part));
    EXPECT_EQ(bar->GetSubBar(CCatalogBar::Bar2D)->windowTitle(), part->m_Bez);

    // A hidden 3D bar skips the rows; shown again, it catches up with the last one.
    bar->GetSubBar(CCatalogBar::Bar3D)->hide();
    const int before = StandIn(bar, CCatalogBar::Bar3D)->m_nSetPart;
    const long id = bar->CurrentPartID();
    bar->ShowPart(id, "7;8;9", "R1", QString());
    QTRY_COMPARE(StandIn(bar, CCatalogBar::Bar2D)->m_sValues, "7;8;9");
    EXPECT_TRUE(StandIn(bar, CCatalogBar::Bar2D)->m_bSheetRow);
    EXPECT_EQ(StandIn(bar, CCatalogBar::Bar3D)->m_nSetPart, before);
    bar->GetSubBar(CCatalogBar::Bar3D)->show();
    QTRY_COMPARE(StandIn(bar, CCatalogBar::Bar3D)->m_sValues, "7;8;9");

    // Closed: the views are blank, the captions keep the last part's name.
    const QString caption = bar->GetSubBar(CCatalogBar::Bar2D)->windowTitle();
    GetCatalog().Close(true);
    bar->ClearCatalog();
    for (auto which : { CCatalogBar::Bar2D, CCatalogBar::Bar3D, CCatalogBar::BarShapes })
        EXPECT_TRUE(StandIn(bar, which)->m_sScript.isEmpty());
    EXPECT_EQ(bar->GetSubBar(CCatalogBar::Bar2D)->windowTitle(), caption);
}

} // namespace
