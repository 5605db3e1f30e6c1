// Value checks of the rules catalogue: the tests of a field and of the whole value list, the
// site's check hooks and their text record.
#include "RulesFixture.h"
#include "catalog/VerifyHookRecord.h"
#include "platform/Settings.h"
#include "script/ScriptError.h"
#include <cstring>

TEST_F(CRulesTest, VerifyValueGivesTheFirstFailingTestAndItsCorrection)
{
    CCatalog& c = Cat();
    ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 300}, {"L", 1000}}));
    double v = 2600;
    EXPECT_EQ(c.VerifyValue(1, "B", v), "B=2600.00 -> max. 2500 mm, da B>2500");
    EXPECT_EQ(v, 2500);
    v = 2400;
    EXPECT_EQ(c.VerifyValue(1, "b", v), "");
    EXPECT_EQ(v, 2400);
    // Two failing tests of one field: the first in order; no default keeps the value.
    v = 2600;
    EXPECT_EQ(c.VerifyValue(1, "H", v), "H=2600.00 -> H too large, da H>2000");
    EXPECT_EQ(v, 2000);
    // A hostile field name is just a field without tests.
    v = 1;
    EXPECT_EQ(c.VerifyValue(1, "B' OR '1'='1", v), "");
    EXPECT_TRUE(Errors().isEmpty());
    // No part, an unknown part.
    EXPECT_EQ(c.VerifyValue(0, "B", v), "");
    EXPECT_EQ(c.VerifyValue(999, "B", v), "");
}

TEST_F(CRulesTest, VerifyValuesCollectsEveryFailingLine)
{
    CCatalog& c = Cat();
    QString first;
    ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 2600}, {"L", 1000}}));
    EXPECT_EQ(c.VerifyValues(1, first, true, false),
              "H=2600.00 -> H too large [H>2000]\nH=2600.00 -> H far too large [H>2500]\n");
    EXPECT_EQ(first, "H");
    // A "*" test: no '=' and no field.
    ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 300}, {"L", 7000}}));
    EXPECT_EQ(c.VerifyValues(1, first, true, false), "length max. 6000 mm [L>6000]\n");
    EXPECT_EQ(first, "");
    // Only the part's own tests.
    ASSERT_TRUE(Set(1, {{"B", 2600}, {"H", 300}, {"L", 1000}}));
    EXPECT_EQ(c.VerifyValues(1, first, true, true), "");
    EXPECT_EQ(first, "");
    // A part without tests passes.
    ASSERT_TRUE(Set(2, {}));
    EXPECT_EQ(c.VerifyValues(2, first, true, false), "");
}

TEST_F(CRulesTest, AnIncompleteValueListIsNeverAPass)
{
    CCatalog& c = Cat();
    QString first;
    ASSERT_TRUE(c.SetPartValues(1, "1,500,,1000,12,12,1,0.8,0,0,0,1,1,0,0"));
    EXPECT_EQ(c.VerifyValues(1, first, true, false), FormatStr(10127, "H", _str(1373)));
    EXPECT_TRUE(Errors().isEmpty());
    const QString message = c.VerifyValues(1, first, false, false);
    EXPECT_EQ(message, FormatStr(10125, "KR", "H"));
    EXPECT_EQ(Errors(), QStringList{message});
    // Too short a list.
    ASSERT_TRUE(c.SetPartValues(1, "1,500,300"));
    EXPECT_EQ(c.VerifyValues(1, first, true, false), FormatStr(10127, "H", _str(1373)));   // no "," after 300
}

TEST_F(CRulesTest, ScriptErrorsOfTestsAreReportedWithThePartAndField)
{
    CDbConnection* db = Cat().GetDatabase();
    db->Execute("INSERT INTO Tests (Field, Expression, Message_DEU, Message_ENU, TeileID) VALUES ('L', 'L>nosuch', 'x', 'x', 1)");
    Cat().DropCaches();
    ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 300}, {"L", 1000}}));
    double v = 10;
    try {
        Cat().VerifyValue(1, "L", v);
        ADD_FAILURE() << "no error";
    } catch (const CScriptError& e) {
        EXPECT_EQ(e.m_sError, FormatStr(10125, "KR", "L"));
        EXPECT_EQ(e.m_nSource, 184);
    }
    QString first;
    const QString collected = Cat().VerifyValues(1, first, true, false);
    EXPECT_TRUE(collected.startsWith(FormatStr(10127, "L", QString()))) << collected.toStdString();
    EXPECT_EQ(Cat().VerifyValues(1, first, false, false), FormatStr(10125, "KR", "L"));
    EXPECT_EQ(Errors().size(), 1);
}

TEST_F(CRulesTest, CheckHooksGetTheRecordAndTakeTheChecksOver)
{
    CCatalog& c = Cat();
    // Without a configured hook no module is asked.
    int fired = 0;
    CatalogHookFn() = [&](const QString&, intptr_t, void*) { ++fired; return 1; };
    ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 300}, {"L", 1000}}));
    double plain = 2600;
    EXPECT_EQ(c.VerifyValue(1, "B", plain), "B=2600.00 -> max. 2500 mm, da B>2500");
    EXPECT_EQ(fired, 0);
    WriteMachineString("Hooks", "OnVerifyValue", "sitechecks");
    WriteMachineString("Hooks", "OnVerifyValues", "sitechecks, Values");
    c.DropCaches();
    QString seenText;
    double seenValue = 0;
    uint32_t seenCapacity = 0;
    CatalogHookFn() = [&](const QString& event, intptr_t teile, void* p) {
        if (event != "OnVerifyValue" || teile != 1)
            return 0;
        auto* rec = static_cast<KVerifyRecord*>(p);
        seenText = QString::fromUtf8(rec->text.text);
        seenValue = rec->value;
        seenCapacity = rec->text.capacity;
        KCopyText(&rec->text, "nope");
        return 1;
    };
    double v = 2600;
    EXPECT_EQ(c.VerifyValue(1, "B", v), "nope");
    EXPECT_EQ(seenText, "B");
    EXPECT_EQ(seenValue, 2600);
    EXPECT_EQ(seenCapacity, 1024u);
    EXPECT_EQ(v, 2600);   // no test ran

    // A module that fills its whole buffer and leaves no terminator.
    CatalogHookFn() = [&](const QString& event, intptr_t, void* p) {
        if (event != "OnVerifyValues")
            return 0;
        auto* rec = static_cast<KVerifyRecord*>(p);
        std::memset(rec->text.text, 'z', rec->text.capacity);
        return 1;
    };
    QString first;
    const QString r = c.VerifyValues(1, first, true, false);
    EXPECT_EQ(r.size(), 1023);
    EXPECT_EQ(r, QString(1023, 'z'));

    // A hook that declines leaves the checks to the catalogue.
    CatalogHookFn() = [](const QString&, intptr_t, void*) { return 0; };
    v = 2600;
    EXPECT_EQ(c.VerifyValue(1, "B", v), "B=2600.00 -> max. 2500 mm, da B>2500");
}
