// Documents, views, templates and child frames.
#include "host/Document.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/db/DbException.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMdiArea>
#include <QMenu>
#include <QSet>
#include <memory>

namespace {

// The frame whose close event is running: it is deleted by Qt after the event, not by us.
CMDIChildFrame* g_pClosingFrame = nullptr;

} // namespace

// --- CView ---------------------------------------------------------------------------------------

CView::CView(QWidget* parent) : QWidget(parent) {}

// A view may go before its document, for instance with its frame, and then leaves the list so that
// no later hint reaches a dead view. If the document went first, it has already set m_pDocument to
// null.
CView::~CView()
{
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

CMDIChildFrame* CView::GetParentFrame() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* f = qobject_cast<CMDIChildFrame*>(w))
            return f;
    return nullptr;
}

void CView::OnUpdate(CView*, int, void*)
{
    update();
}

// --- CDocument -----------------------------------------------------------------------------------

CDocument::CDocument() = default;

CDocument::~CDocument()
{
    // The pointers are cleared directly rather than through RemoveView, which would change m_views
    // while this loop walks it.
    for (CView* v : m_views)
        v->m_pDocument = nullptr;
    m_views.clear();
    if (m_pTemplate)
        m_pTemplate->m_documents.removeAll(this);
}

void CDocument::SetTitle(const QString& title)
{
    m_sTitle = title;
    for (CView* v : m_views)
        if (CMDIChildFrame* f = v->GetParentFrame())
            f->setWindowTitle(title);
}

bool CDocument::OnOpenDocument(const QString& path)
{
    m_sPathName = path;
    QString title = path;
    const int sep = title.indexOf(QLatin1String("::"));
    // "Door::Front" gives the title "Door", while the path name keeps both parts. A path that
    // starts with "::" stays whole, since cutting at 0 would leave an empty title.
    if (sep > 0)
        title.truncate(sep);
    SetTitle(title);
    return true;
}

void CDocument::AddView(CView* view)
{
    if (!view || m_views.contains(view))
        return;
    // A view stands in the list of one document at most, so it leaves the former one before it
    // joins this one.
    if (view->m_pDocument && view->m_pDocument != this)
        view->m_pDocument->RemoveView(view);
    view->m_pDocument = this;
    m_views.append(view);
}

void CDocument::RemoveView(CView* view)
{
    if (!view)
        return;
    m_views.removeAll(view);
    if (view->m_pDocument == this)
        view->m_pDocument = nullptr;
}

void CDocument::UpdateAllViews(CView* sender, int hint, void* object)
{
    // The loop walks a copy because OnUpdate may add or remove views. The contains test skips a
    // view that left meanwhile, and one added meanwhile does not get this hint.
    const QList<CView*> views = m_views;
    for (CView* v : views)
        if (v != sender && m_views.contains(v))
            TakeHint([&] { v->OnUpdate(sender, hint, object); });
}

void CDocument::TakeHint(const std::function<void()>& take)
{
    try {
        take();
    } catch (const CDbException& e) {
        // Only a CDbException ends here; any other exception passes on to the caller and the
        // remaining views miss the hint.
        ReportError(FormatStr(61400, GetTitle(), e.Text()), QStringLiteral("61400 ") + GetTitle());
    }
}

void CDocument::OnCloseDocument()
{
    // A second call while the frames are being taken down must do nothing, or the document would
    // be deleted twice.
    if (m_bClosing)
        return;
    m_bClosing = true;
    // Several views can share one frame, so each frame is collected once; a duplicate would be
    // deleted twice below.
    QList<CMDIChildFrame*> frames;
    for (CView* v : m_views)
        if (CMDIChildFrame* f = v->GetParentFrame())
            if (!frames.contains(f))
                frames.append(f);
    // The views are cut loose before their frames are deleted, so their destructors no longer call
    // back into this document.
    for (CView* v : m_views)
        v->m_pDocument = nullptr;
    m_views.clear();
    for (CMDIChildFrame* f : frames) {
        // This frame's closeEvent is still on the stack, so deleting it here would pull the object
        // away from under it.
        if (f == g_pClosingFrame)
            continue;
        if (QMdiArea* area = f->mdiArea())
            area->removeSubWindow(f);
        delete f;
    }
    // The document must have been made with new, and neither this method nor its caller may touch
    // it afterwards.
    delete this;
}

// --- CMDIChildFrame ------------------------------------------------------------------------------

namespace {

// The position of a menu text's access key marker ('&' not doubled); -1 when it has none.
int AccessKeyAt(const QString& text)
{
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return i;
        // Skips the second '&' of a pair, so "A && &B" gives 5 and not 3. A lone '&' at the end
        // marks nothing.
        ++i;
    }
    return -1;
}

// Qt's own system menu of a child window gives two of its entries one access key in some
// languages (German: "M&inimieren" and "Schl&ießen"), so one of them cannot be chosen by its key.
// A later entry whose key an earlier one has takes the first letter of its text that no entry has.
void GiveOwnAccessKeys(QMenu* menu)
{
    if (!menu)
        return;
    // The first pass collects the keys of all entries before any text changes, so a clashing entry
    // cannot take a key that a later one holds. Keys are compared in lower case.
    QSet<QChar> used;
    QList<QAction*> clashing;
    for (QAction* a : menu->actions()) {
        const int at = AccessKeyAt(a->text());
        if (at < 0)
            continue;
        const QChar key = a->text().at(at + 1).toLower();
        if (used.contains(key))
            clashing << a;
        else
            used.insert(key);
    }
    // If "M&inimieren" holds i, "Schl&ießen" loses its marker and tries s, then c, and so on; with
    // s taken and c free it becomes "S&chließen". An entry with no free letter is left without a
    // marker.
    for (QAction* a : clashing) {
        QString text = a->text();
        text.remove(AccessKeyAt(text), 1);
        for (int j = 0; j < text.size(); ++j) {
            if (text[j] == u'&') {
                ++j;   // "&&" is a literal '&'
                continue;
            }
            if (text[j].isLetterOrNumber() && !used.contains(text[j].toLower())) {
                used.insert(text[j].toLower());
                text.insert(j, u'&');
                break;
            }
        }
        a->setText(text);
    }
}

} // namespace

CMDIChildFrame::CMDIChildFrame(QWidget* parent) : QMdiSubWindow(parent)
{
    // OnCloseDocument relies on this attribute: it leaves the frame being closed alone, and Qt
    // deletes it after the event.
    setAttribute(Qt::WA_DeleteOnClose);
    GiveOwnAccessKeys(systemMenu());
}

void CMDIChildFrame::changeEvent(QEvent* event)
{
    QMdiSubWindow::changeEvent(event);
    // Texts in another language can clash anew, so the check runs again once the base class has
    // handled the event. Where nothing clashes, no text changes.
    if (event->type() == QEvent::LanguageChange)
        GiveOwnAccessKeys(systemMenu());
}

CMDIChildFrame::~CMDIChildFrame() = default;

void CMDIChildFrame::SetActiveView(CView* view)
{
    m_pActiveView = view;
    if (view)
        view->setFocus();
}

CDocument* CMDIChildFrame::GetActiveDocument() const
{
    // Null also for a view whose document has closed, as OnCloseDocument clears the view's
    // pointer.
    return m_pActiveView ? m_pActiveView->GetDocument() : nullptr;
}

void CMDIChildFrame::closeEvent(QCloseEvent* event)
{
    CDocument* doc = GetActiveDocument();
    if (doc) {
        // The last frame of its document closes the document.
        bool other = false;
        // With a second frame on the same document only this frame goes, and its views leave the
        // document's list in their destructors.
        for (CView* v : doc->GetViews())
            if (v->GetParentFrame() && v->GetParentFrame() != this)
                other = true;
        if (!other) {
            // The former value is put back afterwards, so a close event running inside another one
            // does not lose the outer frame. After OnCloseDocument, doc is deleted and must not be
            // used.
            CMDIChildFrame* previous = g_pClosingFrame;
            g_pClosingFrame = this;
            doc->OnCloseDocument();
            g_pClosingFrame = previous;
        }
    }
    QMdiSubWindow::closeEvent(event);
}

// --- CDocTemplate --------------------------------------------------------------------------------

CDocTemplate::CDocTemplate(UINT menuId) : m_nMenuID(menuId) {}

CDocTemplate::~CDocTemplate()
{
    CloseAllDocuments();
    // A document still listed, such as one whose override of OnCloseDocument kept it, loses its
    // pointer here so that its destructor does not reach into this template.
    for (CDocument* d : m_documents)
        d->m_pTemplate = nullptr;
}

void CDocTemplate::SetFactories(DocumentFactory document, FrameFactory frame, ViewFactory view)
{
    m_makeDocument = std::move(document);
    m_makeFrame = std::move(frame);
    m_makeView = std::move(view);
}

CMDIChildFrame* CDocTemplate::CreateFrame(CDocument* document, bool maximized)
{
    if (!m_pArea)
        return nullptr;
    CMDIChildFrame* frame = m_makeFrame ? m_makeFrame() : new CMDIChildFrame;
    if (!frame)
        return nullptr;
    frame->m_pTemplate = this;
    QList<CView*> views;
    if (frame->OnCreateClient(document)) {
        // Only the views inside this frame are collected; those in other frames of the document
        // have had their first update.
        for (CView* v : document->GetViews())
            if (v->GetParentFrame() == frame)
                views.append(v);
    } else if (CView* view = m_makeView ? m_makeView() : new CView) {
        frame->setWidget(view);
        document->AddView(view);
        frame->SetActiveView(view);
        views.append(view);
    }
    frame->setWindowTitle(document->GetTitle());
    m_pArea->addSubWindow(frame);
    if (maximized)
        frame->showMaximized();
    else
        frame->show();
    m_pArea->setActiveSubWindow(frame);
    // The first update comes last, when the views have their document and their frame is titled,
    // in the area and shown.
    for (CView* v : views)
        v->OnInitialUpdate();
    return frame;
}

CDocument* CDocTemplate::OpenDocumentFile(const QString& path, bool maximized)
{
    if (!m_makeDocument)
        return nullptr;
    return OpenDocument(nullptr, [&](CDocument& doc) { return path.isEmpty() ? doc.OnNewDocument() : doc.OnOpenDocument(path); },
                        maximized);
}

CDocument* CDocTemplate::OpenDocument(CDocument* document, const std::function<bool(CDocument&)>& open, bool maximized)
{
    // Owns a document passed in as well, so a refusal by open deletes the caller's document too.
    std::unique_ptr<CDocument> doc(document ? document : m_makeDocument ? m_makeDocument() : nullptr);
    if (!doc)
        return nullptr;
    // The document joins the list before open runs, so that open can already reach its template.
    AddDocument(doc.get());
    if (!open(*doc))
        return nullptr;   // the document leaves the list as it goes
    // The result is not checked: without an area the document still counts as open, only without a
    // frame.
    if (HasFactories())
        CreateFrame(doc.get(), maximized);
    return doc.release();   // the list holds it from here
}

bool CDocTemplate::ShowDocument(CDocument* document, bool maximized)
{
    if (!document || !m_makeDocument || !m_pArea)
        return false;
    // A document that has its window already: that window comes to the front of its area.
    for (CView* v : document->GetViews())
        if (CMDIChildFrame* frame = v->GetParentFrame()) {
            if (QMdiArea* area = frame->mdiArea())
                area->setActiveSubWindow(frame);
            return true;
        }
    // Changes nothing for a document already listed; one from outside also gets its template
    // pointer, through which it later leaves the list.
    AddDocument(document);
    return CreateFrame(document, maximized) != nullptr;
}

void CDocTemplate::AddDocument(CDocument* document)
{
    if (!document || m_documents.contains(document))
        return;
    document->m_pTemplate = this;
    m_documents.append(document);
}

void CDocTemplate::CloseAllDocuments()
{
    // Closing takes documents out of m_documents, so the loop walks a copy and skips those that
    // went along with an earlier one.
    const QList<CDocument*> docs = m_documents;
    for (CDocument* d : docs)
        if (m_documents.contains(d))
            d->OnCloseDocument();
}
