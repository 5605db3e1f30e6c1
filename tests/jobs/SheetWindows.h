// The job window of the sheet's window tests: an MDI area with the job template, in which a test
// shows a job as the program does, each in a frame of its own; and the fixture of such tests.
#pragma once
#include "jobs/JobDoc.h"
#include "jobs/windows/JobWindow.h"
#include "platform/Language.h"
#include "support/XInput.h"

#include <QDir>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWindow>
#include <QTest>
#include <memory>

class CSheetWindows {
public:
    CSheetWindows() : area(new QMdiArea), tmpl(std::make_unique<CDocTemplate>(101))
    {
        area->resize(1400, 900);
        area->show();
        tmpl->SetMdiArea(area);
        tmpl->SetFactories([] { return new CJobDoc; }, [] { return new CChildFrame; });
    }
    ~CSheetWindows()
    {
        delete area;   // the frames and views go before their documents
    }
    CSheetWindows(const CSheetWindows&) = delete;
    CSheetWindows& operator=(const CSheetWindows&) = delete;

    // The job shown in its frame, made the active window; null when it does not show or the
    // window system does not make it active.
    CChildFrame* Show(CJobDoc* doc)
    {
        if (!doc)
            return nullptr;
        if (!tmpl->ShowDocument(doc, true))
            return nullptr;
        auto* frame = qobject_cast<CChildFrame*>(area->activeSubWindow());
        if (frame) {
            area->activateWindow();
            if (!CXInput::WaitFor("the job window to become the active window", [this] { return area->windowHandle() && area->windowHandle()->isActive(); }, 5000))
                return nullptr;
        }
        return frame;
    }

    QMdiArea* area;
    std::unique_ptr<CDocTemplate> tmpl;
};

// A window test of the sheet on the xcb platform under Xvfb (skipped elsewhere), over a sandbox
// fixture: the job window is made after the sandbox and goes before it, and a test that switched
// the interface language leaves English behind.
template <class Sandbox>
class CSheetWindowTest : public Sandbox {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "runs on the xcb platform under Xvfb";
        Sandbox::SetUp();
        if (this->HasFatalFailure())
            return;
        windows = std::make_unique<CSheetWindows>();
    }
    void TearDown() override
    {
        windows.reset();
        if (g_sLang != QLatin1String("ENU")) {
            g_sLang = QStringLiteral("ENU");
            LoadLanguage(QDir(Sandbox::BinDir()).filePath(QStringLiteral("Kestrin_ENU.lng")));
        }
        Sandbox::TearDown();
    }

    std::unique_ptr<CSheetWindows> windows;
};
