/*
 * Builds a list of orders in memory from joined Orders, Sheets and Jobs rows, and changes the
 * database through COrderInfo. Read fills m_items, and Expand later adds an order's sheets to its
 * item. The two delete commands ask first, then handle the orders one by one, so an order that
 * fails stays listed and does not stop the rest. The viewer part works apart from the list: View
 * loads a module on demand and keeps it for later calls until Close or the destructor ends it.
 */
#include "jobs/OrderList.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/ViewerModule.h"
#include "jobs/OrderInfo.h"
#include "jobs/RemoteData.h"
#include "platform/Language.h"
#include "platform/Module.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "platform/db/DbException.h"

#include <QDir>
#include <QFileInfo>

COrderList::COrderList(CDbConnection& db) : m_db(db) {}

QString COrderList::ScanText(int status, const QDateTime& when)
{
    // Without a positive status and a valid time the column stays empty. Status 2 gives the bare
    // date, another positive status such as 1 the date with the mark.
    if (status <= 0 || !when.isValid())
        return QString();
    const QString date = when.toString(QStringLiteral("dd-MM-yyyy"));
    return status == 2 ? date : date + QStringLiteral(" !");
}

void COrderList::Read()
{
    // The items go before the query runs, so a failed Select leaves the list empty. Orders
    // expanded earlier come back collapsed, without their sheets.
    m_items.clear();
    CWaitCursor wait;
    // The LEFT JOINs keep an order row whose sheet or job no longer exists; its titles are then
    // empty and its areas count as 0.
    QString sql = QStringLiteral(
        "SELECT Orders.OrderNumber, Orders.JobID, Orders.SheetID, Orders.\"When\", Orders.Scanned_When, Orders.Scan_Status, "
        "Sheets.Sheet_Title, Jobs.Job_Title, Sheets.qmForm, Sheets.qmKanal, Sheets.Stat "
        "FROM Orders LEFT JOIN Sheets ON Orders.SheetID = Sheets.SheetID LEFT JOIN Jobs ON Sheets.JobID = Jobs.JobID");
    QVariantList values;
    if (g_bRemoteData && g_nCompanyID) {
        // These conditions test joined columns, so in this mode rows without a sheet or job drop
        // out despite the LEFT JOINs.
        sql += QStringLiteral(" WHERE Jobs.Firma = ? AND Sheets.Firma = ? AND Jobs.Offen");
        values << QString::number(g_nCompanyID) << QString::number(g_nCompanyID);
    }
    // The grouping below relies on this sort: it brings the rows of an order together, and rowid
    // puts the one stored first in front.
    sql += QStringLiteral(" ORDER BY Orders.OrderNumber DESC, Orders.rowid");
    try {
        const CDbRows rows = m_db.Select(sql, values);
        for (int r = 0; r < rows.Count(); ++r) {
            const int order = rows.Value(r, 0).toInt();
            const double kanal = rows.Value(r, 9).toDouble();
            const double form = rows.Value(r, 8).toDouble();
            // Comparing with the last item is enough to group sorted rows. Orders 12, 12, 11 give
            // two items: the first 12 opens one, the second joins it, 11 opens the next. Ids, time
            // and loading state come from the opening row.
            if (m_items.isEmpty() || m_items.last().order != order) {
                COrderItem item;
                item.order = order;
                item.jobID = rows.Value(r, 1).toInt();
                item.sheetID = rows.Value(r, 2).toInt();
                item.texts[0] = QString::number(order);
                item.texts[1] = rows.Value(r, 7).toString();
                item.texts[2] = rows.Value(r, 6).toString();
                item.texts[3] = rows.Value(r, 3).toDateTime().toString(QStringLiteral("dd-MM-yyyy  HH:mm"));
                item.texts[6] = ScanText(rows.Value(r, 5).toInt(), rows.Value(r, 4).toDateTime());
                m_items.append(item);
            } else {
                m_items.last().texts[1] = m_items.last().texts[2] = QStringLiteral("...");
            }
            // The sums stay numeric and their texts are rewritten after each row: areas of 1.5 and
            // 2.25 end as the text of 3.75, with rows at 2.
            COrderItem& item = m_items.last();
            ++item.rows;
            item.qmKanal += kanal;
            item.qmForm += form;
            item.texts[4] = NumberToText(item.qmKanal, 2);
            item.texts[5] = NumberToText(item.qmForm, 2);
        }
    } catch (const CDbException& e) {
        Ask(e.Text(), 10105, MB_OK | MB_ICONERROR);
    }
}

int COrderList::FindOrder(int order) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].order == order)
            return i;
    return -1;
}

void COrderList::Expand(int index)
{
    if (index < 0 || index >= m_items.size() || m_items[index].expanded)
        return;
    COrderItem& item = m_items[index];
    // Set before the query, so an order whose sheets could not be read is not tried again until
    // Read builds new items.
    item.expanded = true;
    try {
        const CDbRows rows = m_db.Select(
            QStringLiteral("SELECT Orders.JobID, Orders.SheetID, Sheets.Sheet_Title, Jobs.Job_Title, Sheets.qmKanal, Sheets.qmForm "
                           "FROM Orders LEFT JOIN Sheets ON Orders.SheetID = Sheets.SheetID "
                           "LEFT JOIN Jobs ON Sheets.JobID = Jobs.JobID WHERE Orders.OrderNumber = ? ORDER BY Orders.rowid"),
            {item.order});
        for (int r = 0; r < rows.Count(); ++r) {
            CSheetItem s;
            s.jobID = rows.Value(r, 0).toInt();
            s.sheetID = rows.Value(r, 1).toInt();
            s.texts[1] = rows.Value(r, 3).toString();
            s.texts[2] = rows.Value(r, 2).toString();
            s.texts[4] = NumberToText(rows.Value(r, 4).toDouble(), 2);
            s.texts[5] = NumberToText(rows.Value(r, 5).toDouble(), 2);
            item.sheets.append(s);
        }
    } catch (const CDbException&) {
        // an order that cannot be expanded shows no sheets
    }
}

bool COrderList::CanCancel()
{
    return GetMachineInt(QStringLiteral("Config"), QStringLiteral("Allow cancel"), 1) != 0;
}

void COrderList::Remove(int order)
{
    // Looked up by number at each call, because every removal shifts the indexes behind it.
    const int i = FindOrder(order);
    if (i >= 0)
        m_items.remove(i);
}

int COrderList::Cancel(const QVector<int>& orders)
{
    if (!CanCancel() || orders.isEmpty())
        return 0;
    if (Ask(FormatStr(60423, orders.size()), 1156, MB_YESNO | MB_ICONQUESTION | MB_ESCAPENO) != IDYES)
        return 0;
    CWaitCursor wait;
    int done = 0;
    for (int order : orders) {
        COrderInfo info(&m_db);
        if (info.DeleteOrder(order, true)) {
            Remove(order);
            ++done;
        }
    }
    return done;
}

int COrderList::DeleteWithSheets(const QVector<int>& orders, const std::function<void(int)>& closeJob)
{
    if (orders.isEmpty() || Ask(1322, 1156, MB_YESNO | MB_ICONQUESTION | MB_ESCAPENO) != IDYES)
        return 0;
    int done = 0;
    QStringList held;
    for (int order : orders) {
        try {
            // The jobs are closed before anything of the order is deleted. If this query fails,
            // the order is skipped undeleted.
            if (closeJob) {
                const CDbRows jobs = m_db.Select(QStringLiteral("SELECT DISTINCT JobID FROM Orders WHERE OrderNumber = ?"), {order});
                for (int r = 0; r < jobs.Count(); ++r)
                    closeJob(jobs.Value(r, 0).toInt());
            }
            COrderInfo info(&m_db);
            // held collects titles over all orders, so only growth during this call shows that
            // this order kept sheets. With 2 titles before and 3 after, the order counts as done
            // but its item stays for the new Read below.
            const int before = held.size();
            if (info.DeleteOrderAndSheets(order, true, &held)) {
                ++done;
                if (held.size() == before)
                    Remove(order);
            }
        } catch (const CDbException&) {
            // the next order
        }
    }
    if (!held.isEmpty()) {
        // The orders of the sheets that stayed are shown as they are now.
        Read();
        Ask(FormatStr(60424, held.size(), held.join(QStringLiteral(", "))), 1445, MB_OK | MB_ICONWARNING);
    }
    return done;
}

QString COrderList::PlatePath(int order)
{
    return CuttingFilePath(order, QStringLiteral("TAF"));
}

QString COrderList::CuttingFilePath(int order, const QString& extension)
{
    QString folder = GetMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"), QString()).trimmed();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString name = QString::number(order) + QLatin1Char('.') + extension;
    const QDir dir(folder);
    const QStringList found = dir.entryList({name}, QDir::Files);   // name filters match case-blind
    // Without a match the plain name is used, so the caller gets a path even when no file exists.
    // For order 812 and TAF, a stored "812.taf" is returned in its own spelling.
    return dir.filePath(found.isEmpty() ? name : found.first());
}

// ---- the viewer module --------------------------------------------------------------------------

CPlateViewer::CPlateViewer() = default;

CPlateViewer::~CPlateViewer() { Close(); }

bool CPlateViewer::IsLoaded() const { return m_module && m_module->IsLoaded(); }

bool CPlateViewer::View(const QString& path, const QStringList& materialLines)
{
    if (!IsLoaded()) {
        m_module = std::make_unique<CModule>();
        if (!m_module->Load(ViewerModuleName(), g_sWorkingDir)) {
            // Dropping the failed module lets the next View try to load it again.
            m_module.reset();
            return false;
        }
        AttachViewerFilter(*m_module);
    }
    if (auto setMaterial = m_module->ResolveAs<VIEWER_SETMATERIAL_PROC>("SetMaterial")) {
        for (const QString& line : materialLines) {
            // A line is a number, a tab and a text: "7", tab, "Steel" passes 7 and "Steel". Lines
            // without a tab or starting with one are skipped.
            const int tab = line.indexOf(QLatin1Char('\t'));
            if (tab > 0)
                setMaterial(line.left(tab).toInt(), line.mid(tab + 1).toUtf8().constData());
        }
    }
    if (auto viewJob = m_module->ResolveAs<VIEWER_VIEWJOB_PROC>("ViewJob"))
        viewJob(path.toUtf8().constData());
    return true;
}

void CPlateViewer::Close()
{
    // Makes a second call harmless, such as the destructor's after an explicit Close.
    if (!IsLoaded())
        return;
    // The filter was attached with this module, so it is detached while the module still exists.
    // The module's own Close must also run before Unload, as its code is gone afterwards.
    DetachViewerFilter();
    if (auto close = m_module->ResolveAs<VIEWER_CLOSE_PROC>("Close"))
        close();
    m_module->Unload();
    m_module.reset();
}
