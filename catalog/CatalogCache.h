// The catalogue tables the row calculations read, kept from the first read until DropCaches.
#pragma once
#include "script/FormulaRunner.h"
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

struct SCatTest {
    QString field, expression, message, defaultExpr;
};

struct SCatRule {
    int bisLaenge = 0;
    double dicke = 0;
    int verbindID = 0;
};

struct SCatSheet {
    double thickness = 0;
    int falzArt = 0;
    bool hasSeam = false;
    double bord = 0, falz = 0;
    int notchBord = 0, notchFalz = 0;
    bool xDicke = false;
};

struct SCatAufmass {
    int id = 0;
    QString makro, gruppen, beschr, bedingung, printDll;
    int typ = 0;
    bool stueckpreise = false;
};

// Where one symbol of a stored row's value list comes from: a fixed symbol (kind 0-9 in the
// order pid, mat, dicke, iso, lbn, dhk, dsn, pcs, grp, area) or a Sheet_Data column.
struct SCatValueSource {
    int kind = -1;
    QString column;   // lower-case
};

// A part's symbol list and its ends' size expressions, kept with the part columns they come from.
struct SCatPartSymbols {
    QString felder, verbindungen, anschluesse;
    QString symbols;        // MakeSymList
    QStringList exprs;      // the size expressions of Anschluesse
};

// A row's values read once: the numbers every runner and evaluator of the row gets (slot copy),
// and the reading of the value check. Kept with the symbol and value texts they come from.
struct SCatRowValues {
    QString symbols;
    QString values;
    QVector<double> numbers;         // what SetVars reads from the values
    bool checksRead = false;         // the rest: VerifyValues' reading, made when it first asks
    QStringList checkSymbols;        // trimmed
    QVector<double> checkNumbers;    // QString::toDouble of each entry, 0 when it is no number
    int checkFirstEmpty = -1;        // the first symbol (but the last) without an entry
    bool checkHasLast = false;       // the last symbol has an entry
};

// An entry of a value list as the value check reads it: QString::toDouble, with plain decimals
// ("-12.5", "007") read directly; `ok` false (and 0) when it is no number.
double CheckEntryNumber(const QString& entry, bool* ok);

struct CCatalogCaches {
    QHash<qint32, QVector<SCatTest>> tests;                 // by TeileID, in Field order
    QHash<quint64, std::shared_ptr<QVector<SCatRule>>> rules; // by pressure << 32 | tightness; null: none
    bool specialRulesRead = false;
    std::shared_ptr<QVector<SCatRule>> roundRules, pipeRules;
    QHash<int, QVector<SCatSheet>> sheets;                  // by MaterialID, ascending
    bool aufmassRead = false;
    QVector<SCatAufmass> aufmass;
    QHash<QString, QString> constants;                      // lower-case name -> value
    QVector<QPair<QString, QString>> constantsAsked;        // names as asked -> value
    bool globalsRead = false;
    QStringList globals;
    QHash<QString, int> fieldColumns;                       // "<fieldsID>:<lower name>" -> M position
    bool fieldColumnsRead = false;
    QHash<qint64, std::shared_ptr<CFormulaRunner>> runners; // TeileID * 2 + (1 prices, 0 formulas)
    QHash<QString, bool> hookConfigured;
    QHash<long, qint64> partBookmarks;                      // emptied on every change of the file
    QHash<long, qint64> frameBookmarks;                     // by VerbindID, likewise
    QHash<long, bool> linkedParts;                          // by TeileID: whether a frame links it
    QHash<qint64, QVector<SCatValueSource>> valuePlans;     // TeileID * 2 + (1 full list)
    QHash<long, SCatPartSymbols> partSymbols;               // by TeileID, checked against the part's columns
    SCatRowValues rowValues[2];                             // the two rows read last (the current and a stored one)
    int nextRowValues = 0;
};

class CDbConnection;
// The sheet thicknesses of a material with their seams, read once.
const QVector<SCatSheet>& CatalogSheetsOf(CCatalogCaches& caches, CDbConnection& db, int materialID);
