// What the parts editor decides without a window: the macros a formula text offers, the TeileID
// proposed for an AliasID, the version a save writes, and the new part with its copied checks.
#pragma once
#include <QString>
#include <QStringList>

class CTeileSet;

class CPartEditorRules {
public:
    // Names of the macros of a formula or price text in text order: lines whose first word is
    // "macro" (any case) at the very start of the line; the name is the rest of the line,
    // trimmed. Lines may end in CR LF, LF or CR.
    static QStringList MacroNames(const QString& text);
    // The TeileID proposed while an AliasID is typed: a number gives 10000 + its value modulo
    // 10000; any other text 20000 + a hash of its Windows-1252 bytes.
    static int ProposeTeileID(const QString& alias);
    // The version a save writes: the stored one (read as the C library reads a number) + 0.01.
    static QString NextVersion(const QString& version);
};

// A new part as the new-part dialog asks for it.
struct KNewPart {
    QString alias;
    long teileID = 0;
    QString name;
    long copyFrom = 0;   // TeileID of the part to copy; 0 or less: none
    int classID = -1;    // class of an empty part; -1: none chosen
};

// Adds the part to the set (its current record afterwards), copying the template's columns and
// checks in one transaction. 0 when stored, else the message id the dialog shows (1203 no
// alias or id, 1204 no name, 1205 alias or id in use, 1206 template missing, 1207 neither a
// template nor a class, 1208 the database refused, with its text in dbError).
int AddNewPart(CTeileSet& set, const KNewPart& part, QString& dbError);
