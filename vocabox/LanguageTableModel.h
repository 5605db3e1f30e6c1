// The grid's model: one column per language, one row per record of the shown field in key order,
// and one empty row at the end that is never written. A language the table lacks shows as a
// greyed, empty, read-only column. A cell edit is one UPDATE through the catalogue's connection;
// a refused or failed write shows a box and the cell keeps the stored text.
#pragma once
#include "vocabox/LanguageCatalogue.h"
#include <QAbstractTableModel>
#include <QVariant>
#include <QVector>

class CLanguageTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CLanguageTableModel(CLanguageCatalogue* catalogue, QObject* parent = nullptr);

    // Before a field is shown: empty columns headed by the language codes (no record rows).
    void ShowLanguages(const QStringList& codes);
    // Shows a field; throws CDbException when its query fails (the model is then empty).
    void ShowField(const CLanguageFieldQuery& query);
    // Reads the shown field again (after a command or a failure).
    void Reload();

    const CLanguageFieldQuery& Query() const { return m_query; }
    bool HasField() const { return !m_query.IsEmpty(); }
    int RecordCount() const { return m_keys.size(); }
    QString Heading(int col) const;
    QStringList Headings() const;
    bool IsColumnPresent(int col) const;
    QString Text(int record, int col) const;
    QVariant Key(int record) const { return m_keys.value(record); }

    // Writes one text (no transaction of its own: the caller's, else the statement's). Throws
    // CDbException, also for a text longer than the column holds; the model follows on success.
    void WriteText(int record, int col, const QString& text);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    CLanguageCatalogue* m_pCatalogue;
    CLanguageFieldQuery m_query;
    QStringList m_codes;               // headings before a field is shown
    QVector<QVariant> m_keys;          // per record
    QVector<QStringList> m_texts;      // per record, a text per heading ("" for absent columns)
};
