// The database exception: an error code and the engine's text. Where callers or messages test
// the code, it is the number the old DAO layer used; otherwise it is the engine's own code.
// The text never holds a password or a connect text.
#pragma once
#include <QByteArray>
#include <QString>
#include <exception>

class CDbException : public std::exception {
public:
    // DAO numbers the system tests for.
    enum : int {
        UpdateWithoutEdit = 3020,    // Update or CancelUpdate without AddNew or Edit
        NoCurrentRecord = 3021,
        DuplicateKey = 3022,
        FileNotFound = 3024,
        NoTransaction = 3034,        // CommitTrans or Rollback without BeginTrans
        ReadOnly = 3027,             // database or record set cannot be updated
        InvalidPath = 3044,          // empty or unusable file name
        ParameterCount = 3061,       // bound values do not match the placeholders
        TableNotFound = 3078,
        InvalidBookmark = 3159,
        RecordDeleted = 3167,
        DatabaseExists = 3204,
        InvalidOperation = 3219,     // not allowed for this kind of record set, or from another thread
        Locked = 3260,
        ItemNotFound = 3265,         // unknown column
        FieldRequired = 3314,        // NOT NULL column left empty
        ObjectInvalid = 3420,        // the database or record set is not open
        NotADatabase = 3343,
        AmbiguousTable = 3012,       // a table name held by two attached files
        ConnectionLost = 3151,       // the database server cannot be reached or ended the connection
        CheckFailed = 275,           // a CHECK constraint refused the row (SQLite's own number)
        Interrupted = 9,             // the statement was stopped while it ran (SQLite's own number)
        TooMuchData = 18,            // the statement read more rows than its limit (SQLite's own number)
        ConversionError = 3421       // a value the column's type cannot take
    };

    CDbException(int code, const QString& text);

    int Code() const { return m_code; }
    QString Text() const { return m_text; }
    // The engine's own result code (0 when the error did not come from the engine).
    int EngineCode() const { return m_engineCode; }
    void SetEngineCode(int code) { m_engineCode = code; }
    // The database server's five-character SQLSTATE; empty for files.
    QString EngineState() const { return m_engineState; }
    void SetEngineState(const QString& state) { m_engineState = state; }

    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_code;
    int m_engineCode = 0;
    QString m_engineState;
    QString m_text;
    QByteArray m_what;
};

// The layer's refusals of a name that users meet, worded in the interface's language; the codes
// are the ones callers test.
CDbException DbFileNotFound(const QString& path);           // FileNotFound: no file of that name
CDbException DbNotADatabase(const QString& path);           // NotADatabase: the engine reads no database there
CDbException DbNoServerDatabase(const QString& name, int code = CDbException::InvalidPath);
