#include "exchange/ZipPackage.h"
#include "platform/Language.h"
#include "platform/XmlDocument.h"

#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <zip.h>

namespace {
// No part of a workbook this program reads is anywhere near this.
constexpr zip_uint64_t kMaxPart = 256u * 1024u * 1024u;

// An XML part with a document type declaration before its first element: its entities would be
// expanded as the part is read.
bool DeclaresDocumentType(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::DTD)
            return true;
        if (t == QXmlStreamReader::StartElement || t == QXmlStreamReader::Invalid)
            return false;
    }
    return false;
}

// An XML part with an element of more attributes than the reader can take in reasonable time (it
// checks them against each other): looked at in pieces, in the encoding the reader would find.
// after(n) is told of each piece looked at (n bytes so far); false from it stops the look.
bool TooManyAttributes(const QByteArray& xml, const std::function<bool(qsizetype)>& after)
{
    QStringDecoder decoder(QStringConverter::encodingForData(xml, u'<').value_or(QStringConverter::Utf8));
    CXmlTagScan scan;
    for (qsizetype at = 0; at < xml.size(); at += CXmlDocument::kReadPiece) {
        const qsizetype n = std::min<qsizetype>(CXmlDocument::kReadPiece, xml.size() - at);
        const QString text = decoder(QByteArrayView(xml).sliced(at, n));
        if (!scan.Feed(text))
            return true;
        if (!after(at + n))
            return false;
    }
    return false;
}

// Inflated at a time between two looks at the poll.
constexpr zip_uint64_t kInflatePiece = 1024 * 1024;
} // namespace

CZipPackage::CZipPackage(const QString& path)
{
    int code = 0;
    m_pZip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!m_pZip) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        m_sError = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
    }
}

CZipPackage::~CZipPackage()
{
    if (m_pZip)
        zip_discard(m_pZip);
}

QStringList CZipPackage::Names() const
{
    QStringList out;
    if (!m_pZip)
        return out;
    const zip_int64_t n = zip_get_num_entries(m_pZip, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(m_pZip, zip_uint64_t(i), 0))
            out << QString::fromUtf8(name);
    return out;
}

qint64 CZipPackage::Size(const QString& name) const
{
    if (!m_pZip)
        return -1;
    const zip_int64_t index = zip_name_locate(m_pZip, name.toUtf8().constData(), ZIP_FL_NOCASE);
    zip_stat_t st;
    zip_stat_init(&st);
    if (index < 0 || zip_stat_index(m_pZip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return -1;
    return qint64(st.size);
}

bool CZipPackage::Read(const QString& name, QByteArray& bytes, bool optional, const CPoll& poll)
{
    bytes.clear();
    m_bStopped = false;
    if (!m_pZip)
        return Fail(m_sError);
    const QByteArray n = name.toUtf8();
    const zip_int64_t index = zip_name_locate(m_pZip, n.constData(), ZIP_FL_NOCASE);
    if (index < 0)
        return optional || Fail(QStringLiteral("the part %1 is missing").arg(name));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_pZip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > kMaxPart)
        return Fail(QStringLiteral("the part %1 cannot be read").arg(name));
    zip_file_t* f = zip_fopen_index(m_pZip, zip_uint64_t(index), 0);
    if (!f)
        return Fail(QStringLiteral("the part %1 cannot be read: %2").arg(name, QString::fromUtf8(zip_strerror(m_pZip))));
    const qint64 size = qint64(st.size);
    const auto stopped = [&](qint64 done) {
        m_bStopped = poll && poll(done, size);
        return m_bStopped;
    };
    bytes.resize(qsizetype(st.size));
    // Inflated in pieces, with a look at the poll between them.
    zip_uint64_t got = 0;
    while (got < st.size) {
        const zip_int64_t n = zip_fread(f, bytes.data() + got, std::min(kInflatePiece, st.size - got));
        if (n <= 0)
            break;
        got += zip_uint64_t(n);
        if (stopped(qint64(got / 2))) {
            zip_fclose(f);
            bytes.clear();
            return Fail(_str(61181));
        }
    }
    zip_fclose(f);
    if (got != st.size) {
        bytes.clear();
        return Fail(QStringLiteral("the part %1 is damaged").arg(name));
    }
    if (name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) || name.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive)) {
        const bool tooMany = TooManyAttributes(bytes, [&](qsizetype n) { return !stopped(size / 2 + qint64(n) / 2); });
        if (m_bStopped) {
            bytes.clear();
            return Fail(_str(61181));
        }
        if (tooMany) {
            bytes.clear();
            return Fail(FormatStr(61292, name, CXmlDocument::kMaxAttributes));
        }
        if (DeclaresDocumentType(bytes)) {
            bytes.clear();
            return Fail(QStringLiteral("the part %1 declares a document type, which no workbook part holds").arg(name));
        }
    }
    return true;
}

bool CZipPackage::Fail(const QString& why)
{
    m_sError = why;
    return false;
}
