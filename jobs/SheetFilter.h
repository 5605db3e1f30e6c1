// The sheet filters of the catalogue ("Filter Expression" constants) in a small grammar of our
// own, translated into a WHERE condition on Sheet_Data with bound values, so that a catalogue
// (which outside update files may rewrite) never puts SQL of its own into the jobs database:
//
//   condition := term { OR term }          term := factor { AND factor }
//   factor    := NOT factor | ( condition ) | TRUE | FALSE | predicate
//   predicate := column ( op value | [NOT] LIKE text | [NOT] IN ( value {, value} )
//                        | IS [NOT] NULL | [NOT] BETWEEN value AND value )
//   column    := name | [name] | "name"    (a column of Sheet_Data)
//   op        := = | <> | != | < | > | <= | >=
//   value     := a signed number | 'text' (quotes doubled inside) | TRUE | FALSE
//
// Keywords are case-blind; LIKE takes Jet's * and ? as its wildcards. Anything else is refused
// with a reason.
#pragma once
#include <QString>
#include <QStringList>
#include <QVariantList>

struct CSheetFilterSql {
    QString where;          // the condition, with '?' for each value
    QVariantList values;
    QString reason;         // why the expression was refused; empty when it was taken
    bool IsValid() const { return reason.isEmpty(); }
};

// columns: the real column names of Sheet_Data (matched case-blind).
CSheetFilterSql TranslateSheetFilter(const QString& expression, const QStringList& columns);
