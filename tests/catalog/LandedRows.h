// The answers of sheet rows to every calculation a sheet runs, to the last bit, for comparing
// with the answers the program gave before its rows were read once (tests/fixtures/catalog/
// landed_rows.txt): the benchmark's rows, every demo part at its default size, and the worked
// rows of the rules catalogue.
#pragma once
#include "../../bench/CatalogRowSet.h"
#include <QFile>
#include <QMap>
#include <QTextStream>
#include <cstring>
#include <gtest/gtest.h>

// A double as its 64 bits in hexadecimal: equal texts, equal values.
inline QString Bits(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0'));
}

// What RunBenchRow asks of the catalogue, every answer kept whole.
inline QString RowAnswer(long teileID, const QString& values, qint64 storedRowID)
{
    CCatalog& c = GetCatalog();
    c.SetPartValues(teileID, values);
    QString first;
    const QString checks = c.VerifyValues(teileID, first, true, false);
    double thickness = 0;
    QString frames;
    const int rules = c.CalcUserRules(teileID, thickness, frames);
    double checked = thickness;
    const bool exists = c.CheckThickness(1, &checked, true);
    double area = 0, weight = 0;
    QString unit, weightUnit;
    const int sumType = c.CalcFormula(teileID, 1, area, unit, 1);
    const int weightType = c.CalcFormula(teileID, 2, weight, weightUnit, 3);
    QString group;
    int classType = 0, billType = 0;
    long largest = 0;
    const bool grouped = c.CalcGroup(teileID, 1, group, classType, billType, largest);
    double price = 0;
    QString text;
    const bool priced = c.CalcPrice(1, storedRowID, price, text);
    QString out;
    QTextStream s(&out);
    s << checks.toUtf8().toPercentEncoding() << '|' << first << '|' << rules << '|' << Bits(thickness) << '|' << frames
      << '|' << exists << Bits(checked) << '|' << sumType << Bits(area) << unit.toUtf8().toPercentEncoding() << '|'
      << weightType << Bits(weight) << weightUnit << '|' << grouped << group << classType << billType << largest << '|'
      << priced << Bits(price) << text.toUtf8().toPercentEncoding() << '|' << c.GetTag(0) << c.GetTag(1);
    return out;
}

// Every part of the open catalogue at its default size (material 1, pressure class 1, 0.8 mm),
// stored under RowIDs from 100001 on.
inline QVector<CBenchRow> DefaultRows(CBenchRowSource& source)
{
    CCatalog& c = GetCatalog();
    QVector<CBenchRow> rows;
    const CDbRows parts = c.GetDatabase()->Select(QStringLiteral("SELECT TeileID FROM Teile ORDER BY TeileID"));
    for (int i = 0; i < parts.Count(); ++i) {
        CBenchRow row;
        row.teileID = long(parts.Value(i, 0).toLongLong());
        row.rowID = 100001 + i;
        const QStringList names = c.MakeSymList(row.teileID).split(QLatin1Char(','));
        QStringList values = c.MakeDefList(row.teileID).split(QLatin1Char(','));
        SetBenchMaterial(names, values);
        row.values = values.join(QLatin1Char(','));
        source.m_rows.insert(row.rowID, BenchStoredRow(row.teileID, 2));
        rows << row;
    }
    return rows;
}

// The worked rows of the rules catalogue: a part and the values that differ from its defaults.
struct CWorkedRow {
    const char* name;
    long teileID;
    QMap<QString, double> sizes;
};

inline QVector<CWorkedRow> WorkedRows()
{
    return {
        {"A", 1, {{"B", 500}, {"H", 300}, {"L", 1000}, {"mat", 1}, {"dsn", 1}}},
        {"A with rules", 1, {{"B", 500}, {"H", 300}, {"L", 1000}, {"mat", 1}, {"dsn", 1}, {"dicke", 0.8}, {"V1", 12}, {"V2", 12}}},
        {"A short", 1, {{"B", 500}, {"H", 300}, {"L", 250}, {"mat", 1}, {"dicke", 0.8}}},
        {"B", 2, {{"B", 1000}, {"H", 400}, {"D", 315}, {"mat", 1}}},
        {"C", 2, {{"B", 2500}, {"H", 500}, {"D", 400}, {"mat", 1}}},
        {"D", 1, {{"B", 1250}, {"H", 1250}, {"L", 1500}, {"mat", 1}, {"dsn", 1}}},
        {"E", 2, {{"B", 630}, {"H", 250}, {"D", 200}, {"mat", 2}}},
        {"F", 2, {{"B", 1000}, {"H", 400}, {"D", 315}, {"mat", 1}, {"dicke", 1.0}}},
    };
}

// The part's default values with the worked row's sizes.
inline QString WorkedValues(const CWorkedRow& w)
{
    CCatalog& c = GetCatalog();
    const QStringList names = c.MakeSymList(w.teileID).split(QLatin1Char(','));
    QStringList values = c.MakeDefList(w.teileID).split(QLatin1Char(','));
    for (auto it = w.sizes.constBegin(); it != w.sizes.constEnd(); ++it) {
        const int i = names.indexOf(it.key());
        if (i >= 0)
            values[i] = QString::number(it.value(), 'g', 10);
    }
    return values.join(QLatin1Char(','));
}

// An answer compared with the landed one of its label; with KESTRIN_WRITE_LANDED=<file> it is
// written there instead (the fixture was made so, by the build before the change).
inline void Check(const QMap<QString, QString>& landed, const QString& label, const QString& answer)
{
    const QByteArray out = qgetenv("KESTRIN_WRITE_LANDED");
    if (!out.isEmpty()) {
        QFile f(QString::fromLocal8Bit(out));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write((label + QLatin1Char('\t') + answer + QLatin1Char('\n')).toUtf8());
        return;
    }
    ASSERT_TRUE(landed.contains(label)) << label.toStdString();
    EXPECT_EQ(answer.toStdString(), landed.value(label).toStdString()) << label.toStdString();
}

// The fixture's lines: "<label>\t<answer>".
inline QMap<QString, QString> LandedAnswers()
{
    QMap<QString, QString> out;
    QFile f(QStringLiteral(KESTRIN_FIXTURES "/catalog/landed_rows.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const int tab = line.indexOf('\t');
        if (tab > 0 && !line.startsWith('#'))
            out.insert(QString::fromUtf8(line.left(tab)), QString::fromUtf8(line.mid(tab + 1)));
    }
    return out;
}
