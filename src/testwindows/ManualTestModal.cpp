#include "testwindows/ManualTestModal.h"

#include "testwindows/MacKeyCode.h"
#include "testwindows/SystemBeep.h"
#include "windows/ScreenFit.h"

#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

namespace VarneloRecovery::ManualTestModal {

namespace {

    bool onMainThread()
    {
        const QCoreApplication* app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }

    // Swallows, with a beep, the shortcuts that would hide, close, quit or minimise
    // while a test window is shown. Only the command modifier is tested, so the same
    // keys with Shift or Alt held as well are swallowed too. The keys are told by
    // their position (where H, W, Q and M sit on a US keyboard), not by the letter
    // the layout types there.
    class ShortcutFilter final : public QObject {
    public:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            const QEvent::Type type = event->type();
            if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
                return false;
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!(key->modifiers() & Qt::ControlModifier))
                return false;
            switch (macKeyCode(*key).value_or(0xffff)) {
            case 4: // H
            case 13: // W
            case 12: // Q
            case 46: // M
                break;
            default:
                return false;
            }
            if (type == QEvent::ShortcutOverride) {
                // Accepted here, no shortcut fires; the key press that follows is swallowed.
                event->accept();
                return true;
            }
            SystemBeep::play();
            return true;
        }
    };

    struct Session {
        QPointer<QWidget> window;
        QEventLoop* loop = nullptr;
        std::vector<std::function<void()>> afterEnd;
    };

    // Running sessions, innermost last; main thread only.
    std::vector<std::shared_ptr<Session>>& sessions()
    {
        static std::vector<std::shared_ptr<Session>> list;
        return list;
    }

    // The shortcut filter of each running session, by window.
    QHash<const QWidget*, ShortcutFilter*>& monitors()
    {
        static QHash<const QWidget*, ShortcutFilter*> table;
        return table;
    }

    void post(std::function<void()> block)
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
    }

} // namespace

void run(QWidget* window, QWidget* over)
{
    if (!onMainThread())
        qFatal("AppKit modal windows must run on the main thread");
    if (!window)
        return;

    window->setAttribute(Qt::WA_DeleteOnClose, false);
    Qt::WindowFlags flags = window->windowFlags() | Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    flags &= ~(Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // Above normal windows, like a modal panel.
    flags |= Qt::WindowStaysOnTopHint;
    window->setWindowFlags(flags);
    if (over) {
        window->setPalette(over->palette());
        window->setFont(over->font());
    }
    window->setAutoFillBackground(true);
    window->setWindowModality(Qt::ApplicationModal);

    // Centred on the parent's screen, or fitted to it where it is too small.
    ScreenFit::fitOnShow(window, over);
    window->show();
    window->raise();
    window->activateWindow();

    auto* filter = new ShortcutFilter;
    qApp->installEventFilter(filter);
    monitors().insert(window, filter);

    QEventLoop loop;
    auto session = std::make_shared<Session>();
    session->window = window;
    session->loop = &loop;
    sessions().push_back(session);
    loop.exec(QEventLoop::DialogExec);

    auto& list = sessions();
    list.erase(std::remove(list.begin(), list.end(), session), list.end());
    if (ShortcutFilter* installed = monitors().take(window)) {
        qApp->removeEventFilter(installed);
        delete installed;
    }
    if (session->window)
        session->window->hide();
    // Completions of this session run on a later turn, after this call has returned.
    for (auto& block : session->afterEnd)
        post(std::move(block));
}

void end(QWidget* window)
{
    if (!window)
        return;
    if (!onMainThread())
        qFatal("ManualTestModal::end must be called on the main thread");
    // Stops the current session; with none running this only hides the window.
    auto& list = sessions();
    if (!list.empty() && list.back()->loop) {
        list.back()->loop->exit(0);
        list.back()->loop = nullptr;
    }
    window->hide();
}

void schedule(std::function<void()> block)
{
    if (block)
        post(std::move(block));
}

void afterEnd(QWidget* window, std::function<void()> block)
{
    if (!block)
        return;
    for (const auto& session : sessions()) {
        if (window && session->window == window) {
            session->afterEnd.push_back(std::move(block));
            return;
        }
    }
    post(std::move(block));
}

bool isRunning(const QWidget* window)
{
    for (const auto& session : sessions()) {
        if (window && session->window == window)
            return true;
    }
    return false;
}

} // namespace VarneloRecovery::ManualTestModal
