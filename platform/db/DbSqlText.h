// SQL text handling inside platform/db: a small tokenizer that knows strings, quoted identifiers
// and comments, the translation of [name] quoting, the schema qualification of table names, and
// the splitting of schema scripts into statements. Internal to platform/db.
#pragma once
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

struct CSqlTranslation {
    QString sql;
    int statements = 0;       // statements in the text (a trailing ';' does not count)
    bool changesSchema = false;   // CREATE / DROP / ALTER
    QString firstWord;            // upper-cased first keyword, e.g. "INSERT"
};

// [name] and `name` become "name". With a resolver, every table a statement reads or writes is
// written as "schema"."table"; the objects a CREATE/DROP/ALTER names go into `ownSchema`
// (TEMP objects stay unqualified). The body of a CREATE TRIGGER or CREATE VIEW stays as written,
// since the engine reads it in the object's own file; a trigger counts as one statement.
// Names of common table expressions stay as written.
CSqlTranslation TranslateSql(const QString& sql, const DbTableResolver& resolver = DbTableResolver(),
                             const QString& ownSchema = QString());

// A text to keep beyond the call that brought it. A string over characters it does not own (a
// literal of a module, which goes when the module is unloaded, or raw data) is copied; any other
// is shared, so that its address stays that of the caller's text for as long as it is kept.
QString DbKeptText(const QString& text);

// Splits a script at the ';' that end statements; `isComplete` decides for trigger bodies.
QStringList SplitSqlScript(const QString& text, const std::function<bool(const QString&)>& isComplete);
