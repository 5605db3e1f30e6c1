// The watch over a statement of outside origin while the engine runs it: a confinement
// (DbConfinement.h) keeps one for its thread. Internal to platform/db.
//
// The engines ask it about every 50 ms whether to go on (SQLite through its
// progress handler, the database server while its answer is awaited) and count the rows they
// read against its limit. Its hook may let the user interface breathe; while the hook runs, the
// thread's session takes no statement (the engine is in the middle of one).
#pragma once
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>

class CDbStatementWatch {
public:
    // The hook answers true to stop the statement now.
    std::function<bool()> stop;
    // The bytes of rows one statement may read (their values, as a record set keeps them, and
    // 12 bytes each besides); 0: no limit.
    qint64 byteLimit = 0;

    // True once the statement is to stop; asks the hook at most every 50 ms. Never throws:
    // what the hook throws stops the statement and is kept as its reason.
    bool Stop();
    // One row of `bytes` read; beyond the limit it throws CDbException (TooMuchData). While the
    // engine's heap is bound, what it may take shrinks as the rows grow.
    void CountRow(qint64 bytes);
    // From now on the engine's heap (SQLite's, of the whole process) may grow beyond `base` bytes
    // by half of what the rows leave of the limit; -1: no longer bound by this watch.
    void BindHeap(qint64 base);
    // A statement of the confinement begins: it is not stopped, its rows are counted from 0,
    // and the hook is first asked 50 ms from now.
    void BeginStatement();

    // Stopped by the hook's answer (not by its failure).
    bool Stopped() const { return m_stopped && m_hookError.isEmpty(); }
    bool LimitReached() const { return m_limitReached; }
    // The engine stopped for the limit: a value longer than its length limit, or its heap full.
    void EngineReachedLimit() { m_limitReached = true; }
    // Why the hook failed, when it did: the statement stopped for it.
    QString HookError() const { return m_hookError; }
    qint64 Rows() const { return m_rows; }

private:
    std::chrono::steady_clock::time_point m_last{};
    bool m_stopped = false;
    bool m_limitReached = false;
    QString m_hookError;
    qint64 m_rows = 0;
    qint64 m_bytes = 0;
    qint64 m_heapBase = -1;   // the engine's heap when it was bound; -1: not bound
    qint64 m_heapLimit = 0;   // the engine's heap limit set last
};

// The watch of the thread's confinement while one of the callers' statements runs (not what the
// layer asks the engine on the way, such as where a table lives); null otherwise.
CDbStatementWatch* DbCurrentStatementWatch();
// The callers' statement runs for the life of the scope (CDbSession::Run).
class CDbCallerStatement {
public:
    CDbCallerStatement();
    ~CDbCallerStatement();
    CDbCallerStatement(const CDbCallerStatement&) = delete;
    CDbCallerStatement& operator=(const CDbCallerStatement&) = delete;
};

// While a watch's hook runs on this thread the session takes no statement: throws
// CDbException (Locked) then.
void DbRefuseInsideWatch();
