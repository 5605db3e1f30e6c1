// SQL text handling inside platform/db: a small tokenizer that knows strings, quoted identifiers
// and comments, the translation of [name] quoting, the schema qualification of table names, and
// the splitting of schema scripts into statements. Internal to platform/db.
#pragma once
#include "platform/db/DbTypes.h"
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

struct CSqlToken {
    enum Kind { Space, Comment, Word, QuotedIdent, String, Number, Param, Punct };
    Kind kind;
    QString text;    // as written
    QString ident;   // Word / QuotedIdent: the name without quotes
};

QVector<CSqlToken> TokenizeSql(const QString& sql);

// Decides where a table named in a statement lives. Returns false to leave the name as written;
// may throw CDbException (a name that two attached files hold).
using DbTableResolver = std::function<bool(const QString& name, QString* schema, QString* realName)>;

// What the server translation needs to know of a table: its visible columns in defined order
// (the hidden row key left out) and the row key column ("kdb_rowid" or the INTEGER PRIMARY KEY).
struct CDbTableShape {
    QStringList columns;
    QString rowKey;
};
// Gives the shape of a table as the table resolver named it (`schema` is "" for a name it left
// as written, e.g. a temporary table); false when the table is not known.
using DbTableShapeResolver = std::function<bool(const QString& schema, const QString& table, CDbTableShape* shape)>;

struct CSqlTranslation {
    QString sql;
    int statements = 0;       // statements in the text (a trailing ';' does not count)
    bool changesSchema = false;   // CREATE / DROP / ALTER
    QString firstWord;            // upper-cased first keyword, e.g. "INSERT"
    QList<QPair<QString, QString>> tables;   // the tables it names, as resolved (schema, name)
};

// [name] and `name` become "name". With a resolver, every table a statement reads or writes is
// written as "schema"."table"; the objects a CREATE/DROP/ALTER names go into `ownSchema`
// (TEMP objects stay unqualified). The body of a CREATE TRIGGER or CREATE VIEW stays as written,
// since the engine reads it in the object's own file; a trigger counts as one statement.
// Names of common table expressions stay as written.
//
// For EDbEngine::Server the text is also rendered for the database server: every table name is
// qualified (CREATE INDEX names stay bare, their table is qualified), column names are quoted in
// their defined spelling, rowid becomes the row key, * the visible columns, LIKE a case-blind
// ILIKE without escape character, IFNULL COALESCE, max/min of several values GREATEST/LEAST,
// TRUE/FALSE 1/0, CAST AS INTEGER/REAL BIGINT/DOUBLE PRECISION, ? placeholders $1, $2, ..., and an
// INSERT returns its row key. Forms the server has no equal of throw CDbException 3219 naming
// them. Without `shapes` the rules that need a table's columns leave the text as written.
CSqlTranslation TranslateSql(const QString& sql, const DbTableResolver& resolver = DbTableResolver(),
                             const QString& ownSchema = QString(), EDbEngine engine = EDbEngine::File,
                             const DbTableShapeResolver& shapes = DbTableShapeResolver());

// An expression over the columns of one table (a CHECK or DEFAULT of a schema) rendered for the
// server by the rules of TranslateSql.
QString TranslateServerExpression(const QString& expression, const CDbTableShape& table);

// A statement written for the server (a schema script's "-- engine: server" one): every table
// name is put into `schema` as the server keeps it, the rest stays as written.
QString QualifyServerStatement(const QString& sql, const QString& schema);

// True when a statement only reads: by its first keyword (SELECT, VALUES, EXPLAIN); a WITH
// statement reads only when it holds no INSERT, UPDATE or DELETE.
bool IsReadOnlySql(const QString& sql);
// True when `text` ends a complete statement: a ';' outside strings and comments, for a CREATE
// TRIGGER the one after its body's END.
bool IsCompleteSql(const QString& text);

// A text to keep beyond the call that brought it. A string over characters it does not own (a
// literal of a module, which goes when the module is unloaded, or raw data) is copied; any other
// is shared, so that its address stays that of the caller's text for as long as it is kept.
QString DbKeptText(const QString& text);

// Splits a script at the ';' that end statements; `isComplete` decides for trigger bodies. Each
// statement keeps the comments that lead it.

QStringList SplitSqlScript(const QString& text, const std::function<bool(const QString&)>& isComplete);

// A schema script serves both engines: a statement led by the comment line "-- engine: file" is
// run only in files, one led by "-- engine: server" only on the server; unmarked ones on both.
// True when `statement` (as split, its leading comments included) runs on `engine`.
bool DbStatementForEngine(const QString& statement, EDbEngine engine);
