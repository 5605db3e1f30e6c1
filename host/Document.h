// Documents, views, document templates and the MDI child frames of the main window.
//
// A document is one job of the jobs database (named by its job title, optionally followed by
// "::" and a sheet title), not a file. A template makes documents, their child frames and views
// through factories that the job window installs; views learn about changes through numbered
// update hints (CDocument::UpdateAllViews). The job-window classes derive from these.
#pragma once
#include "host/CmdTarget.h"
#include "platform/UpdateHints.h"
#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class CDocTemplate;
class CDocument;
class CMDIChildFrame;

class CView : public QWidget, public CCmdTarget {
    Q_OBJECT
public:
    explicit CView(QWidget* parent = nullptr);
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }
    // The child frame that holds the view; null for a view outside a frame.
    CMDIChildFrame* GetParentFrame() const;

    // Called once after the view joined its document and frame.
    virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
    // An update hint from the document (sender is the view that caused it, or null).
    virtual void OnUpdate(CView* sender, int hint, void* object);

private:
    friend class CDocument;
    CDocument* m_pDocument = nullptr;
};

class CDocument : public CCmdTarget {
public:
    CDocument();
    // Leaves the template's list and lets go of its views.
    ~CDocument() override;

    QString GetTitle() const { return m_sTitle; }
    void SetTitle(const QString& title);
    QString GetPathName() const { return m_sPathName; }
    void SetPathName(const QString& path) { m_sPathName = path; }
    // The job title a job document answers to (IsDocumentOpen); the title unless overridden.
    virtual QString GetJobTitle() const { return m_sTitle; }
    // The job id (CloseDocument); -1 for documents that are not jobs.
    virtual long GetJobID() const { return -1; }

    // A new, empty document; false when it cannot be made.
    virtual bool OnNewDocument() { return true; }
    // Opens the document named by path (job title[::sheet]); false leaves nothing open.
    virtual bool OnOpenDocument(const QString& path);
    // Closes the document's frames and deletes the document.
    virtual void OnCloseDocument();

    void AddView(CView* view);
    void RemoveView(CView* view);
    const QList<CView*>& GetViews() const { return m_views; }
    // Every view but the sender gets OnUpdate(sender, hint, object). A view whose refresh the
    // database refuses keeps what it shows (TakeHint), and the other views still get the hint.
    virtual void UpdateAllViews(CView* sender, int hint, void* object = nullptr);
    // A hint the application sends every document (CHostApp::UpdateAllDocuments): its views
    // get it without a sender; a job document also tells its sheet.
    virtual void OnApplicationHint(int hint) { CDocument::UpdateAllViews(nullptr, hint, nullptr); }

    CDocTemplate* GetDocTemplate() const { return m_pTemplate; }

    // Runs what a hint or a view's timer asks of a view or of the document's own parts. A read
    // or write the database refuses there (another program holds it, the server is gone)
    // reaches no event loop: what it would have refreshed keeps what it shows, and the error
    // pane says so, one entry per document however often it is refused (61400).
    void TakeHint(const std::function<void()>& take);

private:
    friend class CDocTemplate;
    CDocTemplate* m_pTemplate = nullptr;
    QList<CView*> m_views;
    QString m_sTitle, m_sPathName;
    bool m_bClosing = false;
};

class CMDIChildFrame : public QMdiSubWindow, public CCmdTarget {
    Q_OBJECT
public:
    explicit CMDIChildFrame(QWidget* parent = nullptr);
    ~CMDIChildFrame() override;

    CView* GetActiveView() const { return m_pActiveView; }
    void SetActiveView(CView* view);
    CDocument* GetActiveDocument() const;
    CDocTemplate* GetDocTemplate() const { return m_pTemplate; }

    // Makes the frame's views for the document (adds them to it and sets the active view);
    // false leaves it to the template, which makes one view of its view factory.
    virtual bool OnCreateClient(CDocument* document) { (void)document; return false; }

protected:
    // Closing the last frame of a document closes the document.
    void closeEvent(QCloseEvent* event) override;
    // Each entry of the window's system menu keeps an access key of its own in every language.
    void changeEvent(QEvent* event) override;

private:
    friend class CDocTemplate;
    QPointer<CView> m_pActiveView;
    CDocTemplate* m_pTemplate = nullptr;
};

class CDocTemplate {
public:
    using DocumentFactory = std::function<CDocument*()>;
    using FrameFactory = std::function<CMDIChildFrame*()>;
    using ViewFactory = std::function<CView*()>;

    explicit CDocTemplate(UINT menuId);
    // Closes the documents still open.
    ~CDocTemplate();
    CDocTemplate(const CDocTemplate&) = delete;
    CDocTemplate& operator=(const CDocTemplate&) = delete;

    // The menu the main window shows while a frame of this template is active.
    UINT GetMenuID() const { return m_nMenuID; }

    // The job window fills these; a frame or view factory may be empty (a plain one is made).
    void SetFactories(DocumentFactory document, FrameFactory frame = FrameFactory(), ViewFactory view = ViewFactory());
    bool HasFactories() const { return bool(m_makeDocument); }
    // Where the frames go; without an area documents open without frames.
    void SetMdiArea(QMdiArea* area) { m_pArea = area; }

    const QList<CDocument*>& GetDocuments() const { return m_documents; }
    // Opens a document by path name (empty: a new document) with a frame and view; null when
    // the template has no factories or the document refuses.
    CDocument* OpenDocumentFile(const QString& path, bool maximized = false);
    // The one way a document comes into the template: the new `document` (a null one is made by
    // the document factory) joins the list, `open` reads it, and with the factories installed it
    // gets its frame and views. Null when there is no document or `open` refuses; the document is
    // deleted again.
    CDocument* OpenDocument(CDocument* document, const std::function<bool(CDocument&)>& open, bool maximized = false);
    // Closes every document (OnCloseDocument).
    void CloseAllDocuments();
    // Gives a document its frame and views (taking one opened without the factories, a job opened
    // headless, into the list first), or brings the frame it has to the front; false without
    // factories or area.
    bool ShowDocument(CDocument* document, bool maximized = false);

private:
    void AddDocument(CDocument* document);
    friend class CDocument;
    friend class CMDIChildFrame;
    CMDIChildFrame* CreateFrame(CDocument* document, bool maximized);

    UINT m_nMenuID;
    DocumentFactory m_makeDocument;
    FrameFactory m_makeFrame;
    ViewFactory m_makeView;
    QPointer<QMdiArea> m_pArea;
    QList<CDocument*> m_documents;
};
