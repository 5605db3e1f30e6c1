// The catalogue Vocabox edits: the one connection to the file, the language codes found in its
// column names, its tables with their language-bearing fields (the tree), and the query that
// shows one field with a column per language.
//
// A text column is named base + "_" + a three-letter language code (Name_DEU). Every code met in
// any table counts as a language, so a table may lack some of them: the query selects only the
// columns the table has, and the others show as absent.
#pragma once
#include "platform/db/DbConnection.h"
#include <QString>
#include <QStringList>
#include <QVector>

// One table of the tree with the base names of its language-bearing fields.
struct CLanguageTreeTable {
    QString table;
    QStringList fields;
};

// What the grid shows for one field: a heading per language and, for each, the real column of
// the table or an empty name where the table has none; the key that orders and finds records.
struct CLanguageFieldQuery {
    QString table;                 // the table's own spelling
    QString field;                 // base name
    QStringList headings;          // field + "_" + code, in language order
    QStringList columns;           // real column per heading, "" when the table lacks it
    QVector<int> sizes;            // VARCHAR(n) size per heading, 0 when unbounded or absent
    QString keyColumn;             // the primary key column, "" for the row id
    QString sql;                   // key first, then the real columns, in key order

    bool IsEmpty() const { return table.isEmpty(); }
    // The SQL text of the key ("rowid" or the quoted key column).
    QString KeyExpression() const;
};

class CLanguageCatalogue {
public:
    CLanguageCatalogue();   // languages DEU and ENU until a catalogue is opened

    // Opens the file for writing; on failure shows the layer's text in a box and leaves no
    // catalogue open and an empty tree. Collects the languages and fills the tree.
    bool Open(const QString& path);
    void Close();
    bool IsOpen() const { return m_db.IsOpen(); }
    QString Path() const { return m_db.IsOpen() ? m_db.GetName() : QString(); }
    CDbConnection& Db() { return m_db; }

    QStringList Languages() const { return m_languages; }
    // Replaces the language list with the codes of the open catalogue's columns, in the order met.
    void CollectLanguages();
    // The tables (system tables and views left out) with their language-bearing fields.
    void FillTree();
    const QVector<CLanguageTreeTable>& Tree() const { return m_tree; }

    // The query showing `field` of `table`; throws CDbException when the table cannot be read.
    CLanguageFieldQuery ShowField(const QString& table, const QString& field) const;

    // The code a column name carries ("" for none): the last three characters of a name longer
    // than four whose fourth character from the end is '_'.
    static QString LanguageCode(const QString& column);
    // The base name of a language-bearing field ("" for none): the part before the first "_DEU"
    // found after the first character.
    static QString BaseName(const QString& column);

private:
    // The tables to list: the layer's names without sqlite_* tables and views.
    QStringList ListedTables() const;

    CDbConnection m_db;
    QStringList m_languages;
    QVector<CLanguageTreeTable> m_tree;
};

// The caption of the program's boxes.
QString VocaboxCaption();
