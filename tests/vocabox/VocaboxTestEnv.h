// The fixture of the Vocabox tests: a small catalogue written in the test's folder as Cat.kdb,
// with the tables and fields the language rules have to tell apart, and helpers that read the
// file with the sqlite3 program, as an outside reader does.
#pragma once
#include "common/QtPrinters.h"
#include "common/TestEnv.h"
#include "platform/UserInterface.h"
#include "platform/db/DbConnection.h"
#include "vocabox/LanguageCommands.h"
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <memory>

// Teile: keys inserted out of order; FRA empty in two records (one NULL), ENU empty in one.
inline const char* kVocaboxFixtureSql = R"SQL(
CREATE TABLE Teile (TeileID INTEGER PRIMARY KEY, Name_DEU VARCHAR(255), Name_ENU VARCHAR(255),
  Name_FRA VARCHAR(255), Kurz_DEU VARCHAR(50));
INSERT INTO Teile VALUES (5, 'Bogen', 'Bend', 'Coude', 'B');
INSERT INTO Teile VALUES (2, 'Rohr', 'Pipe', '', 'R');
INSERT INTO Teile VALUES (9, 'Abzweig', 'Branch', NULL, 'A');
INSERT INTO Teile VALUES (1, 'abab', 'AB', 'Tuyau', 'x');
INSERT INTO Teile VALUES (7, 'Deckel', '', 'Couvercle', 'D');
INSERT INTO Teile VALUES (3, 'Muffe', 'Sleeve', 'Manchon', 'M');
CREATE TABLE Preise (Preis_EUR CURRENCY, Text_DEUTSCH VARCHAR(100));
INSERT INTO Preise VALUES (1.5, 'eins');
INSERT INTO Preise VALUES (2.5, 'zwei');
INSERT INTO Preise VALUES (3.5, 'drei');
INSERT INTO Preise VALUES (4.5, 'vier');
INSERT INTO Preise VALUES (5.5, 'fünf');
CREATE TABLE Sonder (Nr INTEGER PRIMARY KEY AUTOINCREMENT, "_DEUx" VARCHAR(20), Ab_C VARCHAR(20), Bez_DEU VARCHAR(20));
INSERT INTO Sonder ("_DEUx", Ab_C, Bez_DEU) VALUES ('a', 'b', 'Haube');
INSERT INTO Sonder ("_DEUx", Ab_C, Bez_DEU) VALUES ('a', 'b', 'Kappe');
INSERT INTO Sonder ("_DEUx", Ab_C, Bez_DEU) VALUES ('a', 'b', 'Stutzen');
INSERT INTO Sonder ("_DEUx", Ab_C, Bez_DEU) VALUES ('a', 'b', 'Winkel');
INSERT INTO Sonder ("_DEUx", Ab_C, Bez_DEU) VALUES ('a', 'b', 'Blende');
CREATE TABLE "Order" (id INTEGER PRIMARY KEY, "Kurz Text_DEU" VARCHAR(50), "Kurz Text_ENU" VARCHAR(50));
INSERT INTO "Order" VALUES (1, 'eins', 'one');
INSERT INTO "Order" VALUES (2, 'zwei', 'two');
INSERT INTO "Order" VALUES (3, 'drei', 'three');
INSERT INTO "Order" VALUES (4, 'vier', 'four');
INSERT INTO "Order" VALUES (5, 'fünf', 'five');
CREATE TABLE "Meine Tabelle" (Wert_DEU VARCHAR(50), Wert_ENU VARCHAR(50));
INSERT INTO "Meine Tabelle" VALUES ('rot', 'red');
INSERT INTO "Meine Tabelle" VALUES ('grün', 'green');
INSERT INTO "Meine Tabelle" VALUES ('blau', 'blue');
INSERT INTO "Meine Tabelle" VALUES ('weiß', 'white');
INSERT INTO "Meine Tabelle" VALUES ('gelb', 'yellow');
CREATE VIEW TeileSicht AS SELECT Name_DEU AS Sicht_DEU, Name_ENU AS Sicht_ENU FROM Teile;
)SQL";

class CVocaboxTestEnv : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->Reset();
        UI()->SetRecordLimit(kRecordLimit);
        UI()->SetSilent(true);
        m_sCatalogue = Path("Cat.kdb");
        CDbConnection::CreateFromSql(m_sCatalogue, QString::fromUtf8(kVocaboxFixtureSql));
        Outside("ANALYZE");   // an sqlite_stat1 table the tree must not list
    }

    // The sqlite3 program's output for a statement on the catalogue ("|" between columns,
    // lines joined by "\n").
    QString Outside(const QString& sql) const
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), { m_sCatalogue, sql });
        p.waitForFinished(30000);
        QString out = QString::fromUtf8(p.readAllStandardOutput());
        if (out.endsWith(QLatin1Char('\n')))
            out.chop(1);
        return out;
    }
    // One column of Teile in key order, as the sqlite3 program reads it.
    QStringList Column(const QString& column, const QString& table = QStringLiteral("Teile")) const
    {
        return Outside(QStringLiteral("SELECT ifnull(%1, '<null>') FROM %2 ORDER BY rowid").arg(QuoteIdentifier(column), QuoteIdentifier(table)))
            .split(QLatin1Char('\n'));
    }
    static QByteArray Hash(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    // The texts of the boxes shown since the last Reset.
    static QStringList Boxes()
    {
        QStringList out;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Box))
            out << c.text;
        return out;
    }

    QString m_sCatalogue;
};

// The core without windows on the fixture: the catalogue, the grid's model and the commands.
class CVocaboxCoreEnv : public CVocaboxTestEnv {
protected:
    void SetUp() override
    {
        CVocaboxTestEnv::SetUp();
        m_pModel = std::make_unique<CLanguageTableModel>(&m_cat);
        m_pCmds = std::make_unique<CLanguageCommands>(&m_cat, m_pModel.get());
    }
    void TearDown() override
    {
        m_pCmds.reset();
        m_pModel.reset();
        m_cat.Close();
        CVocaboxTestEnv::TearDown();
    }
    // The fixture catalogue made again (for the next case of a table).
    void Fresh()
    {
        m_cat.Close();
        ASSERT_TRUE(QFile::remove(m_sCatalogue));
        CDbConnection::CreateFromSql(m_sCatalogue, QString::fromUtf8(kVocaboxFixtureSql));
    }
    void Show(const QString& table, const QString& field)
    {
        ASSERT_TRUE(m_cat.IsOpen() || m_cat.Open(m_sCatalogue));
        m_pModel->ShowField(m_cat.ShowField(table, field));
    }

    CLanguageCatalogue m_cat;
    std::unique_ptr<CLanguageTableModel> m_pModel;
    std::unique_ptr<CLanguageCommands> m_pCmds;
};

// Name_FRA of the fixture's Teile in key order (1, 2, 3, 5, 7, 9), as sqlite3 prints it.
inline const QStringList kFixtureFra = { "Tuyau", "", "Manchon", "Coude", "Couvercle", "<null>" };
