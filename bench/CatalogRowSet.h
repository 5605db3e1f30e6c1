// Sheet rows held in memory, drawn from every part of the open catalogue with sizes varied by a
// fixed seed, and the calculation a sheet runs for each row. Shared by the row benchmark and
// the test that compares cached and uncached runs.
#pragma once
#include "host/Globals.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogProviders.h"
#include <QHash>
#include <QStringList>
#include <QVector>
#include <random>

struct CBenchRow {
    long teileID = 0;
    qint64 rowID = 0;
    QString values;
};

class CBenchRowSource : public CStoredRowProvider {
public:
    bool GetRow(qint64 id, CStoredRow& row) override
    {
        auto it = m_rows.constFind(id);
        if (it == m_rows.constEnd())
            return false;
        row = it.value();
        return true;
    }
    QHash<qint64, CStoredRow> m_rows;
};

// Material 1, pressure class 1 and 0.8 mm in a part's value list.
inline void SetBenchMaterial(const QStringList& names, QStringList& values)
{
    for (const char* sym : {"mat", "dsn", "dicke"}) {
        const int k = names.indexOf(QLatin1String(sym));
        if (k >= 0)
            values[k] = QLatin1String(sym) == QLatin1String("dicke") ? QStringLiteral("0.8") : QStringLiteral("1");
    }
}

// A stored row of the part: material 1, pressure class 1, 0.8 mm, `amount` pieces.
inline CStoredRow BenchStoredRow(long teileID, int amount)
{
    CStoredRow stored;
    stored.columns.insert(QStringLiteral("teileid"), qlonglong(teileID));
    stored.columns.insert(QStringLiteral("sumtype"), 1);
    stored.columns.insert(QStringLiteral("amount"), amount);
    stored.columns.insert(QStringLiteral("thickness"), 0.8);
    stored.materialID = 1;
    stored.druckStufeID = 1;
    return stored;
}

// count rows over the catalogue's parts, in turn, with each field of the part's default between
// half and one and a half of it.
inline QVector<CBenchRow> MakeBenchRows(int count, CBenchRowSource& source, unsigned seed = 4711)
{
    CCatalog& c = GetCatalog();
    QVector<CBenchRow> rows;
    CDbConnection* db = c.GetDatabase();
    if (!db)
        return rows;
    const CDbRows parts = db->Select(QStringLiteral("SELECT TeileID FROM Teile ORDER BY TeileID"));
    const CDbRows captions = db->Select(QStringLiteral("SELECT Position, FieldName FROM TeileFelder ORDER BY FieldsID, Position"));
    QHash<QString, int> position;
    for (int i = captions.Count() - 1; i >= 0; --i)
        position.insert(captions.Value(i, 1).toString().toLower(), captions.Value(i, 0).toInt());
    std::mt19937 random(seed);
    for (int i = 0; i < count && parts.Count() > 0; ++i) {
        CBenchRow row;
        row.teileID = long(parts.Value(i % parts.Count(), 0).toLongLong());
        row.rowID = i + 1;
        const QStringList names = c.MakeSymList(row.teileID).split(QLatin1Char(','));
        QStringList values = c.MakeDefList(row.teileID).split(QLatin1Char(','));
        const QStringList fields = c.GetPartFields(row.teileID).split(QLatin1Char(','), Qt::SkipEmptyParts);
        CStoredRow stored = BenchStoredRow(row.teileID, 1);
        for (const QString& f : fields) {
            const int k = names.indexOf(f);
            if (k < 0)
                continue;
            const double base = values[k].toDouble();
            const bool angle = f.compare(QLatin1String("W"), Qt::CaseInsensitive) == 0;
            const double factor = 0.5 + std::uniform_real_distribution<double>(0.0, 1.0)(random);
            const long v = angle ? long(base) : long(base * factor);
            values[k] = QString::number(v);
            stored.columns.insert(QStringLiteral("m%1").arg(position.value(f.toLower())), QString::number(v));
        }
        SetBenchMaterial(names, values);
        row.values = values.join(QLatin1Char(','));
        source.m_rows.insert(row.rowID, stored);
        rows << row;
    }
    return rows;
}

// The row's calculation as a sheet runs it; the answers joined for comparisons.
inline QString RunBenchRow(const CBenchRow& row)
{
    CCatalog& c = GetCatalog();
    c.SetPartValues(row.teileID, row.values);
    QString first;
    const QString checks = c.VerifyValues(row.teileID, first, true, false);
    double thickness = 0;
    QString frames;
    const int rules = c.CalcUserRules(row.teileID, thickness, frames);
    double checked = thickness;
    const bool exists = c.CheckThickness(1, &checked, true);
    double value = 0;
    QString unit;
    const int sumType = c.CalcFormula(row.teileID, 1, value, unit, 1);
    QString group;
    int classType = 0, billType = 0;
    long largest = 0;
    const bool grouped = c.CalcGroup(row.teileID, 1, group, classType, billType, largest);
    double price = 0;
    QString text;
    const bool priced = c.CalcPrice(1, row.rowID, price, text);
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(checks, QString::number(rules), QString::number(thickness, 'g', 10), frames,
             QString::number(exists) + QString::number(checked, 'g', 10), QString::number(sumType),
             QString::number(value, 'g', 12) + unit, QString::number(grouped) + group + QString::number(largest),
             QString::number(priced) + QString::number(price, 'g', 12) + text);
}
