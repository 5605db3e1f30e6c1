// The program's side of filter and helper modules (exchange/ExchangeModule.h): each wrapper
// owns one loaded module and frees it when it is destroyed. Entry points are looked up by name
// at every call, so a module may export only what it serves.
#pragma once
#include "exchange/ExchangeModule.h"
#include "platform/Module.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// A read-only record handed to a module: field names and their values as text.
class CModuleRecord {
public:
    CModuleRecord() { Bind(); }
    CModuleRecord(const QStringList& names, const QVariantList& values);
    // The job and sheet row of a sheet from the jobs database; empty when it cannot be read.
    static CModuleRecord ForSheet(int sheetID);

    int Count() const { return int(m_names.size()); }
    const KExRecord* Get() const { return &m_record; }

    CModuleRecord(const CModuleRecord& other);
    CModuleRecord& operator=(const CModuleRecord& other);

private:
    void Bind();
    static int CountOf(void* host);
    static const char* NameOf(void* host, int i);
    static const char* TextOf(void* host, int i);
    QVector<QByteArray> m_names, m_texts;
    KExRecord m_record {};
};

// Module loading shared by both wrappers: the name from data, a module file in the program
// folder, message 1253 when it cannot be loaded.
class CExchangeModule {
public:
    bool Load(const QString& name);
    bool IsLoaded() const { return m_module.IsLoaded(); }
    void Free() { m_module.Unload(); }
    // The module path as the messages name it (the name as given when it is refused).
    QString GetPath() const { return m_sPath; }

protected:
    CExchangeModule() = default;
    ~CExchangeModule() = default;
    template<class F> F Entry(const char* name) { return m_module.IsLoaded() ? m_module.ResolveAs<F>(name) : nullptr; }

    CModule m_module;
    QString m_sPath;
    QString m_sError;   // the last error text
};

// A filter module: rows of a foreign file on import, the sheet's rows on export.
class CFilterDll : public CExchangeModule {
public:
    // A module still open is closed first: its file is released (and an export's flushed) even
    // when the import or export stops before its end.
    ~CFilterDll();

    bool Open(const QString& path, const CModuleRecord* record);
    int GetRecCount();
    // The row text in row ("" when the module gives none); the module's answer.
    int GetNextRec(QString& row);
    bool PutNextRec(const QString& row);
    // The module's Close, then the module is freed; later calls answer as without a module.
    void Close();
    // "<error> in <path>", or "Unknown error in <path>".
    QString GetError() const;

private:
    bool Missing(const char* entry);

    bool m_bOpened = false;   // the module's Open succeeded and its Close has not been called
};

// A helper module: record access of the database sources and targets. Every export is optional;
// a missing one, or no module, answers false and changes nothing.
class CHelperDll : public CExchangeModule {
public:
    ~CHelperDll();

    bool Open(const QString& path, const CModuleRecord* record);
    bool Close();
    bool GetFieldCount(int& count);
    bool GetFieldValue(int index, QVariant& value);
    bool MoveNext();
    // type is one of KEX_TYPE_*; size in bytes or characters.
    bool GetFieldInfo(const QString& name, int& type, int& size);
    bool SetFieldValue(const QString& name, const QVariant& value);
    bool Update();
};
