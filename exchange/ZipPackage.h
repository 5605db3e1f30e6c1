// A zip package (an .xlsx workbook) opened read-only, its parts read whole. Both the workbook
// import and the rewrite of an existing workbook read packages from outside through it, so they
// keep one set of limits: a part larger than any workbook of ours holds is refused, not inflated,
// an XML part that declares a document type is refused before its entities are expanded, and
// one with an element of more attributes than an XML file may give one before Qt's reader,
// which checks them against each other, takes it.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

struct zip;

class CZipPackage {
public:
    explicit CZipPackage(const QString& path);
    ~CZipPackage();
    CZipPackage(const CZipPackage&) = delete;
    CZipPackage& operator=(const CZipPackage&) = delete;

    bool IsOpen() const { return m_pZip != nullptr; }
    // Why the package did not open, or why the last Read failed.
    QString Error() const { return m_sError; }
    QStringList Names() const;
    // Asked now and then while a part is read: how far the reading came (0 to the part's size:
    // the first half as it is inflated, the second as it is checked); true stops it.
    using CPoll = std::function<bool(qint64 done, qint64 size)>;
    // The part's bytes (its name found case-blind, as packages written by hand differ). False
    // with Error() when it is missing, too large, unreadable or damaged, or an XML part declares a
    // document type or gives an element too many attributes, or when the poll stopped it
    // (Stopped()); a missing optional part gives true and no bytes.
    bool Read(const QString& name, QByteArray& bytes, bool optional = false, const CPoll& poll = CPoll());
    // The part's size as the package gives it (inflated); -1 when there is no such part.
    qint64 Size(const QString& name) const;
    bool Stopped() const { return m_bStopped; }

private:
    bool Fail(const QString& why);

    struct zip* m_pZip = nullptr;
    QString m_sError;
    bool m_bStopped = false;
};
