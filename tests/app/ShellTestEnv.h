// The application started in the test process (offscreen, headless back end unless a test
// installs the window back end) on copies of the demo files in the sandbox.
#pragma once
#include "common/QtPrinters.h"
#include "ProgramRun.h"
#include "host/Document.h"
#include "jobs/JobDoc.h"
#include "host/Globals.h"
#include "host/HostCommandIds.h"
#include "app/KestrinApp.h"
#include "app/MainFrame.h"
#include "app/Splash.h"
#include "catalog/Catalog.h"
#include "catedit/CatListBox.h"
#include "catedit/CatalogTabsBar.h"
#include "exchange/ExchangeDialogs.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "views/widgets/ScriptWindows.h"
#include "support/XInput.h"
#include "catedit/CatalogCommandIds.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTextStream>
#include <functional>
#include <memory>
#include <ostream>

// Texts print readably in failed expectations.

// A job document for the tests: it counts the hints its views get and answers to a job title.
class CTestDoc : public CDocument {
public:
    long m_nJobID = 0;
    QList<int> m_hints;        // every hint its views got
    QList<int> m_ownUpdates;   // hints that went through its own UpdateAllViews
    long GetJobID() const override { return m_nJobID; }
    void UpdateAllViews(CView* sender, int hint, void* object = nullptr) override
    {
        m_ownUpdates << hint;
        CDocument::UpdateAllViews(sender, hint, object);
    }
};

class CTestView : public CView {
public:
    void OnUpdate(CView*, int hint, void*) override
    {
        if (auto* d = dynamic_cast<CTestDoc*>(GetDocument()))
            d->m_hints << hint;
    }
};

class CShellTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        qputenv("KESTRIN_HEADLESS", "1");
        qputenv("XDG_RUNTIME_DIR", Dir().toUtf8());
        UseDemoShopFolder(Path("db"));
        WriteMachineString("Config", "KDF Path", Path("db"));
        UI()->SetSilent(true);
    }
    void TearDown() override
    {
        if (m_app)
            Stop();
        SetKeyStateOverride(-1);
        // The program installs the catalogue's script windows for its process; the next test of
        // this process starts without them, as the views do until a catalogue window is made.
        SetScriptWindows(nullptr);
        qunsetenv("KESTRIN_HEADLESS");
        CTestEnv::TearDown();
    }

    // The start-up; true when the program would go on into its event loop.
    bool Start(const QStringList& args = {}, const std::function<void(CKestrinApp&)>& before = {})
    {
        m_app = std::make_unique<CKestrinApp>(args);
        m_app->SetShowWindow(m_bShow);
        if (before)
            before(*m_app);
        const bool ok = m_app->InitInstance();
        UI()->SetSilent(true);
        // The splash would take the first key of a test.
        if (CSplashScreen::Current())
            CSplashScreen::HideSplashScreen(false);
        return ok;
    }
    // The start-up with the main window shown at that size and active, so that clicks and keys land.
    bool StartShown(const QSize& size = QSize(1500, 1000))
    {
        if (!Start())
            return false;
        Frame()->resize(size);
        Frame()->show();
        // Under a window manager (xcb), which may be slow to take the request on a busy machine.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            return CXInput::Activate(Frame());
        Frame()->activateWindow();
        return QTest::qWaitForWindowActive(Frame());
    }
    int Stop()
    {
        const int rc = m_app->ExitInstance();
        m_app.reset();
        QCoreApplication::processEvents();
        return rc;
    }
    CMainFrame* Frame() const { return m_app ? m_app->MainFrame() : nullptr; }
    // A test document, frames and views on the job template.
    static void UseTestDocuments(CKestrinApp& app)
    {
        app.JobTemplate()->SetFactories([] { return new CTestDoc; }, {}, [] { return new CTestView; });
    }
    void UseTestDocuments() { UseTestDocuments(*m_app); }
    // Runs a command as its menu item would.
    void Command(UINT id) { Frame()->ExecuteCommand(id); }
    // A new job of that title made with File New (the title given at the headless prompt); its
    // document, null when none came.
    CJobDoc* NewJob(const QString& title)
    {
        CTestEnv::UI()->QueueInput(title);
        Command(ID_FILE_NEW);
        return dynamic_cast<CJobDoc*>(m_app->GetCurrentDocument());
    }
    QStringList Boxes(UINT textId = 0) const
    {
        QStringList r;
        for (const CUiCall& c : CTestEnv::UI()->CallsOf(CUiCall::Box))
            if (!textId || c.text.startsWith(_str(textId).section('%', 0, 0)))
                r << c.text;
        return r;
    }
    static QStringList ReadLines(const QString& path) { return ReadTextLines(path); }
    // A part of the catalogue bar written into an update file by the bar's export (ID_CATALOG_EXPORT); true
    // when the file is there.
    bool ExportPartToUpdateFile(long teileID, const QString& kuf)
    {
        auto* bar = dynamic_cast<CCatalogTabsBar*>(GetCatalogView());
        const CCatItemPos* pos = bar ? bar->PartPos(teileID) : nullptr;
        if (!pos)
            return false;
        bar->SelectItem(111, bar->List(pos->list)->ItemData(pos->item));
        GetHeadlessExchangeDialogs()->Reset();
        GetHeadlessExchangeDialogs()->QueueUpdateFile(kuf, 0, int(teileID));
        Command(ID_CATALOG_EXPORT);
        return QFile::exists(kuf);
    }

    std::unique_ptr<CKestrinApp> m_app;
    bool m_bShow = true;
};
