// The sandbox of the part-drawing tests: every test runs once in the C locale and once under
// de_DE.UTF-8 with the German QLocale as default (numbers are read and written locale-free);
// the catalogue folder is the sandbox, so pictures and drawings are looked up there.
#pragma once
#include "host/Globals.h"
#include "platform/DrawSurface.h"
#include "script/ScriptTestSupport.h"

#include <QFile>
#include <QStringList>

class CViewsTest : public CLocaleScriptTest {
protected:
    void SetUp() override
    {
        CLocaleScriptTest::SetUp();
        g_sDatabaseName = Path(QStringLiteral("RiduVez.kdb"));
    }

    // A file of the sandbox (the catalogue folder).
    void WriteFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray Fixture(const QString& name)
    {
        QFile f(QStringLiteral(KESTRIN_FIXTURES "/views/") + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return f.readAll();
    }
};

#define KESTRIN_VIEWS_SUITE(fixture) KESTRIN_LOCALE_SUITE(fixture)

// DXF text from (code, value) pairs, each on its two lines.
inline QByteArray DxfText(std::initializer_list<std::pair<int, const char*>> groups, const char* eol = "\n")
{
    QByteArray out;
    for (const auto& g : groups)
        out += QByteArray::number(g.first) + eol + g.second + eol;
    return out;
}

// The calls of one kind, in order.
inline QVector<CRecordingSurface::KCall> CallsOf(const CRecordingSurface& dc, CRecordingSurface::Kind kind)
{
    return dc.CallsOf(kind);
}
