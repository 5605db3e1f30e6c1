// The sandbox of the part-drawing tests: every test runs once in the C locale and once under
// de_DE.UTF-8 with the German QLocale as default (numbers are read and written locale-free);
// the catalogue folder is the sandbox, so pictures and drawings are looked up there.
#pragma once
#include "common/TestEnv.h"
#include "app/Globals.h"
#include "platform/DrawSurface.h"

#include <QFile>
#include <QLocale>
#include <QStringList>
#include <clocale>
#include <cstring>
#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

class CViewsTest : public CTestEnv, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        const char* name = GetParam();
        ASSERT_NE(std::setlocale(LC_ALL, name), nullptr) << "locale " << name << " cannot be set";
        QLocale::setDefault(std::strcmp(name, "C") == 0 ? QLocale::c() : QLocale(QLocale::German, QLocale::Germany));
        g_sDatabaseName = Path(QStringLiteral("RiduVez.kdb"));
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(QLocale::c());
        CTestEnv::TearDown();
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

inline std::string ViewsLocaleName(const ::testing::TestParamInfo<const char*>& info)
{
    return std::strcmp(info.param, "C") == 0 ? "C" : "de_DE";
}

#define KESTRIN_VIEWS_SUITE(fixture)                                                                 \
    INSTANTIATE_TEST_SUITE_P(Locales, fixture, ::testing::Values("C", "de_DE.UTF-8"), ViewsLocaleName)

// Lines joined with line feeds; " / " separates lines in the short form.
inline QString Lines(const char* text)
{
    return QString::fromUtf8(text).split(QStringLiteral(" / ")).join(u'\n');
}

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
