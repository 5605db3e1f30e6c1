// The test modules (tests/exchange/modules) log every call into the file KEXPROBE_LOG names:
// a fixture mixin that points it into the test's folder and reads it back.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

template<class Base>
class CWithProbeLog : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        qputenv("KEXPROBE_LOG", this->Path("probe.log").toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("KEXPROBE_LOG");
        Base::TearDown();
    }
    // The calls logged so far, one a line.
    QStringList Log()
    {
        QFile f(this->Path("probe.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void WriteFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(this->Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};
