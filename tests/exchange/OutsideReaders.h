// What other programs read in the files the export writes: python3-openpyxl for workbooks,
// python3-dbfread for dBASE tables, both answering as JSON. CI installs them; elsewhere a test
// without them skips (on CI it fails, naming the package).
#pragma once
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

// True when /usr/bin/python3 imports the module.
inline bool PythonHas(const QString& module)
{
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import ") + module});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Runs a python program on one file; its standard output as JSON.
inline bool RunPythonReader(const char* program, const QString& path, QJsonDocument& result, QString& error)
{
    QProcess run;
    run.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(program), path});
    if (!run.waitForFinished(120000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        error = QString::fromUtf8(run.readAllStandardError());
        return false;
    }
    QJsonParseError pe;
    result = QJsonDocument::fromJson(run.readAllStandardOutput(), &pe);
    if (pe.error != QJsonParseError::NoError) {
        error = pe.errorString();
        return false;
    }
    return true;
}

// Every sheet of a workbook: {"sheets": [{"name": ..., "rows": [[cell, ...], ...]}]}, a cell as
// [type, value] with the type "n" number, "s" text, "b" yes/no, "d" date and time, "" empty.
inline const char* kOpenpyxlReader = R"PY(
import json, sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = []
for ws in wb.worksheets:
    rows = []
    for row in ws.iter_rows():
        cells = []
        for c in row:
            v = c.value
            if v is None: cells.append(["", None])
            elif isinstance(v, bool): cells.append(["b", v])
            elif isinstance(v, (int, float)): cells.append(["n", v])
            elif isinstance(v, datetime.datetime): cells.append(["d", v.isoformat()])
            else: cells.append(["s", str(v)])
        rows.append(cells)
    out.append({"name": ws.title, "rows": rows, "format": [[c.number_format for c in row] for row in ws.iter_rows()]})
print(json.dumps({"sheets": out}))
)PY";

// A dBASE table: {"fields": [[name, type, length, decimals], ...], "records": [[value, ...], ...],
// "deleted": n}, dates as ISO text.
inline const char* kDbfreadReader = R"PY(
import json, sys, datetime, dbfread
t = dbfread.DBF(sys.argv[1], encoding="cp1252", char_decode_errors="strict")
fields = [[f.name, f.type, f.length, f.decimal_count] for f in t.fields]
def conv(v):
    if isinstance(v, (datetime.date, datetime.datetime)): return v.isoformat()
    return v
records = [[conv(v) for v in r.values()] for r in t]
print(json.dumps({"fields": fields, "records": records, "codepage": t.header.language_driver}))
)PY";

// In a test: skips (fails on CI) when the package is missing, else reads the file into `result`.
#define READ_WITH(package, module, program, path, result)                                   \
    QJsonDocument result;                                                                    \
    {                                                                                        \
        if (!PythonHas(module)) {                                                            \
            if (qEnvironmentVariableIsSet("CI"))                                             \
                FAIL() << package " is missing";                                             \
            GTEST_SKIP() << package " not installed";                                        \
        }                                                                                    \
        QString error_;                                                                      \
        ASSERT_TRUE(RunPythonReader(program, path, result, error_)) << error_.toStdString(); \
    }
#define READ_WORKBOOK(path, result) READ_WITH("python3-openpyxl", "openpyxl", kOpenpyxlReader, path, result)
#define READ_DBF(path, result) READ_WITH("python3-dbfread", "dbfread", kDbfreadReader, path, result)

// Writes a fixture with a python program (openpyxl), the path as its argument.
inline bool RunPythonWriter(const char* program, const QString& path, QString& error)
{
    QProcess run;
    run.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(program), path});
    if (!run.waitForFinished(120000) || run.exitCode() != 0) {
        error = QString::fromUtf8(run.readAllStandardError());
        return false;
    }
    return true;
}

// A workbook whose rows carry many attributes each, long for Qt's reader to read
// (tests/support/wide_workbook.py): the worksheet "Liste" with the heads POS, KZ, MENGE, A, B, L
// and BEZ and `rows` parts of the code `code`, each row's tag with `attributes` attributes more.
inline bool WriteWideWorkbook(const QString& path, int rows, int attributes, const QString& code, QString& error)
{
    QProcess run;
    run.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KESTRIN_SOURCE_DIR "/tests/support/wide_workbook.py"), path,
                                                   QString::number(rows), QString::number(attributes), code});
    if (!run.waitForFinished(120000) || run.exitCode() != 0) {
        error = QString::fromUtf8(run.readAllStandardError());
        return false;
    }
    return true;
}
