// Databases from schema text, reference descriptions, and the demo catalogue from its sources.
#include "catalog/CatalogBuild.h"
#include "catalog/DbStructure.h"
#include "platform/SafeFile.h"
#include "platform/db/DbConnection.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

bool ReadUtf8(const QString& path, QString& text, QString& error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    text = QString::fromUtf8(f.readAll());
    text.remove(QLatin1Char('\r'));
    return true;
}

void Insert(CDbConnection& db, const QString& table, const QStringList& cols, const QStringList& values)
{
    QStringList quoted, marks;
    QVariantList params;
    for (int i = 0; i < cols.size(); ++i) {
        quoted << QuoteIdentifier(cols[i]);
        marks << QStringLiteral("?");
        const QString v = values.value(i);
        params << (v.isEmpty() ? QVariant() : QVariant(v));
    }
    db.Execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(QuoteIdentifier(table), quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
               params);
}

// "\n" in a table cell stands for a line break.
QString Unescape(const QString& s)
{
    QString out = s;
    out.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return out;
}

// Every <Table>.tsv of a folder into its table: a header row of column names, then one row per
// line; lines starting with '#' are comments.
bool LoadTables(CDbConnection& db, const QDir& dir, QString& error)
{
    for (const QString& file : dir.entryList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name)) {
        QString text;
        if (!ReadUtf8(dir.filePath(file), text, error))
            return false;
        QStringList lines = text.split(QLatin1Char('\n'));
        while (!lines.isEmpty() && lines.first().startsWith(QLatin1Char('#')))
            lines.removeFirst();
        const QStringList cols = lines.value(0).split(QLatin1Char('\t'));
        const QString table = QFileInfo(file).completeBaseName();
        for (int i = 1; i < lines.size(); ++i) {
            if (lines[i].trimmed().isEmpty() || lines[i].startsWith(QLatin1Char('#')))
                continue;
            QStringList values = lines[i].split(QLatin1Char('\t'));
            for (QString& v : values)
                v = Unescape(v);
            Insert(db, table, cols, values);
        }
    }
    return true;
}

// The bodies of the Reports rows: reports/<ReportID>.rpt holds each definition as it is. A row
// without its file, or a file without its row, stops the build with its name.
bool LoadReportBodies(CDbConnection& db, const QDir& dir, QString& error)
{
    const QDir reports(dir.filePath(QStringLiteral("reports")));
    QStringList files = reports.entryList({QStringLiteral("*.rpt")}, QDir::Files, QDir::Name);
    const CDbRows rows = db.Select(QStringLiteral("SELECT ReportID FROM Reports"));
    for (int i = 0; i < rows.Count(); ++i) {
        const QString file = rows.Value(i, 0).toString() + QStringLiteral(".rpt");
        if (!files.removeOne(file)) {
            error = QStringLiteral("the Reports row %1 has no file reports/%2").arg(rows.Value(i, 0).toString(), file);
            return false;
        }
        QString body;
        if (!ReadUtf8(reports.filePath(file), body, error))
            return false;
        db.Execute(QStringLiteral("UPDATE Reports SET Body = ? WHERE ReportID = ?"), {body, rows.Value(i, 0)});
    }
    if (!files.isEmpty()) {
        error = QStringLiteral("reports/%1 has no row in Reports.tsv").arg(files.first());
        return false;
    }
    return true;
}

} // namespace

bool KdbCreateDatabase(const QString& path, const QString& schemaFile, bool ifAbsent, bool uniqueIds, QString& error,
                       const QString& dataDir)
{
    if (QFileInfo::exists(path) && ifAbsent)
        return true;
    QString sql;
    if (!ReadUtf8(schemaFile, sql, error))
        return false;
    if (uniqueIds)
        sql += QStringLiteral(";\nINSERT INTO UniqueIDs DEFAULT VALUES;\n");
    // Made under a temporary name beside the file and renamed over it once whole: a kill or a
    // failure leaves the file that was there as it was.
    CSafeFile staged(path);
    QString why;
    if (!staged.Open(why)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    const QString tmp = staged.NewFilePath();   // the database engine makes the file by its name
    try {
        CDbConnection::CreateFromSql(tmp, sql);
        if (!dataDir.isEmpty()) {
            CDbConnection db;
            db.Open(tmp);
            CDbTransaction trans(db);
            if (!LoadTables(db, QDir(dataDir), error))
                return false;
            trans.Commit();
        }
    } catch (const CDbException& e) {
        error = e.Text();
        return false;
    }
    if (!staged.Commit(why)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    return true;
}

bool KdbWriteImage(const QString& schemaFile, const QString& imagePath, QString& error)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("schema.db"));
    if (!KdbCreateDatabase(db, schemaFile, false, false, error))
        return false;
    CDbStructure s;
    if (!s.ReadDatabase(db)) {
        error = QStringLiteral("cannot read %1").arg(db);
        return false;
    }
    // The text itself follows the fields: the check compares indexes and first rows with it,
    // and the upgrade makes a table from it as a new database gets it.
    QString sql;
    if (!ReadUtf8(schemaFile, sql, error))
        return false;
    s.SetSchemaText(sql);
    QString why;
    if (!s.SaveImage(imagePath, &why)) {
        error = QStringLiteral("cannot write %1: %2").arg(imagePath, why);
        return false;
    }
    return true;
}

bool KdbBuildCatalog(const QString& sourceDir, const QString& schemaFile, const QString& path, QString& error)
{
    // Built under a temporary name beside the catalogue and renamed over it once whole: a kill
    // or a failure leaves the old catalogue as it was.
    CSafeFile staged(path);
    QString why;
    if (!staged.Open(why)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    const QString tmp = staged.NewFilePath();   // the database engine makes the file by its name
    if (!KdbCreateDatabase(tmp, schemaFile, false, false, error))
        return false;
    try {
        CDbConnection db;
        db.Open(tmp);
        db.BeginTrans();
        const QDir dir(sourceDir);
        if (!LoadTables(db, dir, error) || !LoadReportBodies(db, dir, error))
            return false;
        const QDir parts(dir.filePath(QStringLiteral("parts")));
        for (const QString& file : parts.entryList({QStringLiteral("*.part")}, QDir::Files, QDir::Name)) {
            QString text;
            if (!ReadUtf8(parts.filePath(file), text, error))
                return false;
            QStringList cols, values;
            QString section, body;
            QString teileID;
            QStringList testCols;
            QVector<QStringList> tests;
            auto flush = [&]() {
                if (section.isEmpty())
                    return;
                if (section == QLatin1String("Tests"))
                    return;
                cols << section;
                while (body.endsWith(QLatin1Char('\n')))
                    body.chop(1);
                values << body;
                body.clear();
            };
            for (const QString& line : text.split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1Char('[')) && line.trimmed().endsWith(QLatin1Char(']'))) {
                    flush();
                    section = line.trimmed().mid(1, line.trimmed().size() - 2);
                    continue;
                }
                if (section.isEmpty()) {
                    const int eq = line.indexOf(QLatin1Char('='));
                    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')) || eq < 0)
                        continue;
                    const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
                    cols << key;
                    values << value;
                    if (key == QLatin1String("TeileID"))
                        teileID = value;
                } else if (section == QLatin1String("Tests")) {
                    if (line.trimmed().isEmpty())
                        continue;
                    if (testCols.isEmpty())
                        testCols = line.split(QLatin1Char('\t'));
                    else
                        tests << line.split(QLatin1Char('\t'));
                } else {
                    body += line + QLatin1Char('\n');
                }
            }
            flush();
            Insert(db, QStringLiteral("Teile"), cols, values);
            testCols << QStringLiteral("TeileID");
            for (QStringList row : tests) {
                while (row.size() < testCols.size() - 1)
                    row << QString();
                row << teileID;
                Insert(db, QStringLiteral("Tests"), testCols, row);
            }
        }
        db.CommitTrans();
        db.Close();
    } catch (const CDbException& e) {
        error = e.Text();
        return false;
    }
    if (!staged.Commit(why)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    return true;
}
