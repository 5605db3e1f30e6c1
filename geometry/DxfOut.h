// DXF group writer: one group (code line, value line) per call, CR LF line ends,
// numbers locale-free with two to six decimals, texts in Windows-1252.
#pragma once
#include <QString>

class QIODevice;

class CDxfOut {
public:
    explicit CDxfOut(QIODevice* device);

    void WriteString(int code, const QString& value);   // CR or LF inside the value become blanks
    // "%.6f" without the trailing zeros beyond the second decimal: 100.00, 12.50, 33.333333.
    void WriteNumber(int code, double value);
    static constexpr int kMaxDecimals = 6;

    // False once a write to the device fell short.
    bool IsOk() const { return m_bOk; }

    // Entity section frame around what the items write.
    void BeginEntities();
    void EndEntitiesAndFile();

private:
    void WriteLine(const QByteArray& bytes);

    QIODevice* m_pDevice;
    bool m_bOk = true;
};
