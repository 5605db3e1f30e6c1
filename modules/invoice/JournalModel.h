// The invoice journal as a tree: one line per invoice (number, amount, date, remark, status),
// opening on demand into the customer, the site, the job with the invoice's sheets, and the
// invoice's amounts and terms. The status commands, editing refresh and cancelling work on it
// here, so the journal window only shows it and forwards commands.
#pragma once
#include "InvoiceStatus.h"
#include "platform/KTypes.h"
#include <QStandardItemModel>
#include <functional>

class CJournalModel : public QStandardItemModel {
    Q_OBJECT
public:
    enum Role { DataRole = Qt::UserRole + 1, ExpandableRole, FilledRole, ImageRole };
    // Item data of the lines below an invoice (an invoice's is its number).
    enum : int { ItemCustomer = -1, ItemJob = -2, ItemSite = -3, ItemDetails = -4, ItemSheetBase = -100 };

    // The images of the journal (a strip of 16-pixel pictures); none in headless use.
    explicit CJournalModel(CDbConnection& db, const QPixmap& images = QPixmap(), QObject* parent = nullptr);

    // Reads every invoice. False when the read stopped on an error: the lines read so far stay
    // and `error` holds 60665 with the engine's text.
    bool FillJournal(QString* error = nullptr);
    // Builds the children of an expandable line the first time it opens.
    void ExpandItem(const QModelIndex& index);

    // The invoice line at or above the index; an invalid index when there is none.
    QModelIndex InvoiceIndex(const QModelIndex& index) const;
    int InvoiceNumber(const QModelIndex& index) const;
    // The status shown for the invoice (-1 when unknown).
    int InvoiceStatus(const QModelIndex& index) const;

    // The status commands: `ask` shows a box (text, caption id, type) and gives the answer.
    using AskFn = std::function<int(const QString& text, UINT caption, UINT type)>;
    CInvoiceStatus::Result SetStatus(const QModelIndex& index, int status, const AskFn& ask);
    // Deletes an invoice in progress after 60661; 60662 for a booked one. The line goes.
    CInvoiceStatus::Result Cancel(const QModelIndex& index, const AskFn& ask);
    // After the invoice was edited: its children go (built again on the next opening) and its
    // amount, date and remark are read again.
    void Refresh(const QModelIndex& index);

    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // "17-May-2024" ("17-Mai-2024"): the day with the month by name in the program's language.
    static QString JournalDate(const QDateTime& date);

private:
    QList<QStandardItem*> InvoiceRow(int number);
    // The five items of the line of an index.
    QList<QStandardItem*> RowItems(const QModelIndex& index) const;
    void ShowInvoice(QList<QStandardItem*> row, int number);
    QList<QStandardItem*> Line(const QString& caption, const QString& value, int data, int image, bool blue,
                               bool expandable = false, const QString& value2 = QString());
    QIcon Image(int index) const;

    CDbConnection& m_db;
    QPixmap m_images;
};
