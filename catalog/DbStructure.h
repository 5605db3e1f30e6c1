// Database structure check and upgrade: the field list of a database compared with a reference
// description (".img"), and the upgrade that rebuilds tables to the reference.
#pragma once
#include "platform/db/DbConnection.h"
#include "platform/db/DbStructureCalls.h"
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

// One field of one table, with the field information of the old engine's field descriptions.
class CRecInfo {
public:
    bool m_bMayDelete = true;
    bool m_bNotMatched = true;
    bool m_bODBC = false;
    QString m_sTable;
    QString m_sName;
    qint16 m_nType = 0;
    qint32 m_lSize = 0;
    qint32 m_lAttributes = 0;
    qint16 m_nOrdinalPosition = 0;
    bool m_bRequired = false;
    bool m_bAllowZeroLength = false;
    qint32 m_lCollatingOrder = 0;
    QString m_sForeignName, m_sSourceField, m_sSourceTable, m_sValidationRule, m_sValidationText, m_sDefaultValue;

    enum : qint32 { AttrPrimaryKey = 0x10000, AttrAutoIncrement = 0x10, AttrUpdatable = 0x20, AttrVariable = 0x2,
                    AttrFixed = 0x1 };

    // No caller here (entries are copied by assignment); kept for modules through the host interface.
    void CopyFrom(const CRecInfo& other) { *this = other; }
    // One record of the reference file format.
    void Write(QIODevice& out) const;
    bool Read(QIODevice& in);
    bool operator==(const CRecInfo& o) const;
    // The column definition for CREATE TABLE.
    QString ColumnDefinition() const;
};

class CDbStructure {
public:
    CDbStructure() = default;
    ~CDbStructure();

    static QString GetBaseName(const QString& path);
    // The file name cut before its last dot.
    static QString GetTitle(const QString& path);
    // The key of update.inf: the title, escaped so that it stays one key of its own.
    static QString GetVersionKey(const QString& path);

    // Reads the fields of a database, and its tables' indexes, triggers and whether each holds
    // a row, which the structure description's parts are compared with.
    bool ReadDatabase(const QString& path, const QString& connect = QString());
    // False when the description cannot be read; *why then names the file and the cause, or
    // is "" when nothing stands under the name. A description holds the field list and, when it
    // was made from a structure description (kdbtool image), that text after it.
    bool LoadImage(const QString& path, QString* why = nullptr);
    // False when the description cannot be written; *why then says the system's reason.
    bool SaveImage(const QString& path, QString* why = nullptr) const;
    static bool WriteList(QIODevice& out, const QVector<CRecInfo>& list);
    static bool ReadList(QIODevice& in, QVector<CRecInfo>& list);

    CRecInfo* FindField(const CRecInfo& entry);
    // FindFieldAt and GetFieldName have no caller: the structure check finds an entry by name with
    // FindField, and a renamed one among the entries no reference claimed (Compare in
    // DbStructure.cpp), which FindFieldAt, taking the first entry at the position, cannot tell.
    CRecInfo* FindFieldAt(const CRecInfo& entry);
    static QString GetFieldName(const CRecInfo* entry) { return entry ? entry->m_sName : QString(); }
    int CompareField(const CRecInfo& ref, QString& difference, QString& message, bool ignoreOrdinal);
    bool Verify(CDbStructure& actual, QStringList& differences, QStringList& messages, bool fix);
    // Rebuilds the actual database to this reference in one transaction; false (nothing changed)
    // with the error in `error` when it fails.
    bool Upgrade(CDbStructure& actual, QStringList& messages);
    // False with the reason in *why (the engine's or the system's words) when no backup was made.
    bool Backup(const QString& backupPath, QString* why = nullptr);

    QVector<CRecInfo>& List() { return m_list; }
    const QVector<CRecInfo>& List() const { return m_list; }
    // The structure description (schema text) a reference was made from: its tables are made
    // from it, with their indexes, triggers and first rows, which the check compares too. ""
    // for a description that holds none (the fields alone are compared and made then).
    QString SchemaText() const { return m_schemaText; }
    void SetSchemaText(const QString& text) { m_schemaText = text; }
    CDbConnection* Database() const { return m_db.get(); }
    QString Path() const { return m_path; }

private:
    // What this reference's structure description makes that `actual` lacks beyond its fields:
    // the indexes and triggers of tables it has (a missing table gets them with it), and the
    // first rows of a table that holds none. Each is named in `missing`, an index that differs in
    // `differences` (and in `changed`, to be made again).
    QVector<CDbSchemaPart> PartsToMake(const CDbStructure& actual, QStringList& differences, QStringList& missing,
                                       QStringList* changed = nullptr) const;

    std::unique_ptr<CDbConnection> m_db;
    QVector<CRecInfo> m_list;
    QString m_path, m_connect;
    QString m_schemaText;
    QVector<CDbTableStructure> m_tables;   // of a database read: indexes and triggers
    QStringList m_emptyTables;             // of a database read: the tables that hold no row
};

// The upgrade question: path, lists, backup flag in and out; returns IDOK or IDCANCEL.
struct SUpdatePrompt {
    QString path;
    QStringList missing, differences;
    bool backup = true;
};
using UpdatePromptFn = std::function<int(SUpdatePrompt&)>;
void SetUpdatePrompt(UpdatePromptFn prompt);   // empty: message 1363 through Ask

// Checks a database against its reference and, with consent, upgrades it. role is the reference
// used when no "<base>.img" exists ("RiduVez", "Jobs", "Prod", "Invoices"). False only when the
// user declines to go on.
bool VerifyDatabase(const QString& path, const QString& connect, const QString& role = QString());
