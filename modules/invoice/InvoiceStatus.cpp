/*
 * Reads and changes the status on an invoice's main row, and finds the module's help folder.
 * SetStatus and Cancel both read the current status first and settle every refusal and question
 * before they write, so no transaction waits on an answer from the user.
 */
#include "InvoiceStatus.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "platform/Settings.h"
#include <QDir>
#include <QFileInfo>

CStatusCell StatusCell(int status, const QString& states)
{
    // Indexed by the status; 0 has no image. The text is bounded separately: for "a/b/c" status 1
    // gives "b", and status 4 gives image 3 with no text.
    static const int kImages[] = {-1, 15, 14, 9, 3};
    CStatusCell cell;
    const QStringList parts = states.split(QLatin1Char('/'));
    if (status >= 0 && status < parts.size())
        cell.text = parts[status];
    if (status >= 0 && status <= 4)
        cell.image = kImages[status];
    return cell;
}

int CInvoiceStatus::Status(int invoiceNo) const
{
    const QVariant v = m_db.SelectValue(
        QStringLiteral("SELECT Inv_Status FROM Invoices WHERE InvoiceNo=? AND MainRecord<>0"), {invoiceNo});
    // A main row whose status is NULL also gives -1, so SetStatus and Cancel treat it as NotFound.
    return v.isValid() && !v.isNull() ? v.toInt() : -1;
}

CInvoiceStatus::Result CInvoiceStatus::SetStatus(int invoiceNo, int status, const std::function<bool()>& confirmBack)
{
    const int current = Status(invoiceNo);
    if (current < 0)
        return NotFound;
    if (current == status)
        return Unchanged;
    // Setting 0 on an invoice in progress has already returned Unchanged, so the price check runs
    // only when it leaves that state.
    if (current == 0 && !CInvoicesSet(&m_db).Validate(invoiceNo))
        return NotPriced;
    // An empty callback counts as No, here and in Cancel.
    if (current > 0 && status == 0 && !(confirmBack && confirmBack()))
        return Unchanged;
    CDbTransaction trans(m_db);
    if (current == 0)
        m_db.Execute(QStringLiteral("UPDATE Invoices SET Inv_Status=?, Invoice_Date=? WHERE InvoiceNo=? AND MainRecord<>0"),
                     {status, DbNow(), invoiceNo});
    else
        m_db.Execute(QStringLiteral("UPDATE Invoices SET Inv_Status=? WHERE InvoiceNo=? AND MainRecord<>0"),
                     {status, invoiceNo});
    trans.Commit();
    return Changed;
}

CInvoiceStatus::Result CInvoiceStatus::Cancel(int invoiceNo, const std::function<bool()>& confirm)
{
    const int current = Status(invoiceNo);
    if (current < 0)
        return NotFound;
    if (current != 0)
        return Booked;
    if (!(confirm && confirm()))
        return Unchanged;
    CInvoicesSet(&m_db).DeleteInvoice(invoiceNo);
    return Changed;
}

QString InvoicerHelpFolder()
{
    const QDir work(g_sWorkingDir);
    const QString own = MakeLangField(QStringLiteral("invoicer")).replace(QLatin1Char('_'), QLatin1Char('-'));
    if (work.exists(own) && QFileInfo(work.filePath(own)).isDir())
        return work.filePath(own);
    QString name = GetMachineString(QStringLiteral("Config"), QStringLiteral("Invoicer Help File"),
                                    QStringLiteral("invoicer-deu")).trimmed();
    // Turns "invoicer-deu.chm" into "invoicer-deu".
    if (name.endsWith(QLatin1String(".chm"), Qt::CaseInsensitive))
        name.chop(4);
    return work.filePath(name);
}
