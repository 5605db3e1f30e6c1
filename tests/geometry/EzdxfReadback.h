// A DXF file read back by python3-ezdxf (tests/fixtures/geometry/dxf_readback.py): the audit's
// error count and the entities as JSON. CI has ezdxf; elsewhere the tests skip without it.
#pragma once
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

// The python3 that imports ezdxf; "" when none does. Probed once per test program: importing
// ezdxf costs half a second, and the tests read back dozens of files.
inline QString EzdxfPython()
{
    static const QString python = [] {
        for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            QProcess probe;
            probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import ezdxf")});
            if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
                return candidate;
        }
        return QString();
    }();
    return python;
}

// The read-back of a file by one of the fixture scripts; false with the reader's error text.
inline bool EzdxfRunScript(const QString& python, const QString& script, const QStringList& args, QJsonObject& result,
                           QString& error)
{
    QProcess run;
    run.start(python, QStringList{QStringLiteral(KESTRIN_FIXTURES "/geometry/") + script} + args);
    if (!run.waitForFinished(120000) || run.exitCode() != 0) {
        error = QString::fromUtf8(run.readAllStandardError());
        return false;
    }
    result = QJsonDocument::fromJson(run.readAllStandardOutput()).object();
    return true;
}

// The read-back of a file; false with the reader's error text.
inline bool EzdxfReadBack(const QString& python, const QString& path, QJsonObject& result, QString& error)
{
    return EzdxfRunScript(python, QStringLiteral("dxf_readback.py"), {path}, result, error);
}

// In a test: skips (fails on CI) when ezdxf is missing, else runs one of the fixture scripts on
// its arguments into `result`.
#define EZDXF_RUN_SCRIPT(script, args, result)                                                              \
    QJsonObject result;                                                                                   \
    {                                                                                                     \
        const QString python_ = EzdxfPython();                                                            \
        if (python_.isEmpty()) {                                                                          \
            if (qEnvironmentVariableIsSet("CI"))                                                          \
                FAIL() << "python3-ezdxf is missing";                                                     \
            GTEST_SKIP() << "python3-ezdxf not installed";                                                \
        }                                                                                                 \
        QString error_;                                                                                   \
        ASSERT_TRUE(EzdxfRunScript(python_, QStringLiteral(script), args, result, error_)) << error_.toStdString(); \
    }

// In a test: the file read back (tests/fixtures/geometry/dxf_readback.py) into `result`.
#define EZDXF_READ_BACK(path, result) EZDXF_RUN_SCRIPT("dxf_readback.py", QStringList{path}, result)

// In a test: the LINE and ARC entities of a file chained into contours whose ends meet within
// tolerance millimetres (tests/fixtures/geometry/dxf_contours.py).
#define EZDXF_CONTOURS(path, tolerance, result) \
    EZDXF_RUN_SCRIPT("dxf_contours.py", (QStringList{path, QString::number(tolerance)}), result)
