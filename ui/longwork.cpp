// The progress of long work in the status bar, and the window kept painted meanwhile.
#include "tfmain.h"
#include "waits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace {
// Often enough for the eye, rarely enough to cost the work next to nothing.
constexpr int kWorkPaintMs = waits::kWorkPaint;
} // namespace

TFMain::LongWork::LongWork(TFMain *window, int maximum, const QString &text)
    : m_window(window), m_active(window->isVisible())
{
    if (!m_active)
        return;
    if (window->m_longWork++ == 0) {
        qApp->installEventFilter(window);
        window->Serial->holdReceiveEvents(true);
        window->m_lastWorkPaint.invalidate();
    }
    window->Work_ProgressBar->setRange(0, qMax(1, maximum));
    window->showWorkProgress(0, text);
    window->Work_ProgressBar->show();
}

TFMain::LongWork::LongWork(TFMain *window, const QByteArray &block)
    : LongWork(window, int(block.size()), QStringLiteral("0 of %1 bytes").arg(block.size()))
{
    if (!m_active)
        return;
    // Only the block itself: the command lines around it go through the same write.
    window->Serial->writeProgress = [window, data = block.constData(),
                                     total = block.size()](const QByteArray &bytes, qint64 sent) {
        if (bytes.constData() == data)
            window->showWorkProgress(int(sent),
                                     QStringLiteral("%1 of %2 bytes").arg(sent).arg(total));
    };
}

void TFMain::LongWork::allowCancel()
{
    m_window->m_cancelWork = false;
    if (!m_active || m_cancellable)
        return;
    m_cancellable = true;
    if (m_window->m_cancellableWork++ == 0)
        m_window->Work_Cancel_Button->show();
}

TFMain::LongWork::~LongWork()
{
    if (m_cancellable && --m_window->m_cancellableWork == 0)
        m_window->Work_Cancel_Button->hide();
    if (!m_active)
        return;
    if (--m_window->m_longWork > 0)
        return;
    m_window->Serial->writeProgress = nullptr;
    m_window->Serial->holdReceiveEvents(false);
    // What came meanwhile and the work did not read (or a frame it held back) is shown now.
    if (m_window->Serial->Active())
        m_window->m_rxFrame->start();
    m_window->Work_ProgressBar->hide();
    qApp->removeEventFilter(m_window);
    if (m_window->m_closeAfterWork) {
        m_window->m_closeAfterWork = false;
        QTimer::singleShot(0, m_window, [w = m_window] { w->close(); });
    }
}

void TFMain::showWorkProgress(int value, const QString &text)
{
    if (m_longWork == 0)
        return;
    // The text first: a new value repaints the bar at once.
    Work_ProgressBar->setFormat(text);
    Work_ProgressBar->setValue(
        qBound(Work_ProgressBar->minimum(), value, Work_ProgressBar->maximum()));
    paintDuringLongWork(value >= Work_ProgressBar->maximum());
}

void TFMain::paintDuringLongWork(bool now)
{
    if (m_longWork == 0 || !isVisible())
        return;
    if (!now && m_lastWorkPaint.isValid() && m_lastWorkPaint.elapsed() < kWorkPaintMs)
        return;
    // Paints and the window system's own events only. The port's notifiers wait, so a reply is
    // read by whoever waits for it, exactly as without the painting; timers and input wait, so
    // no other handler runs in between. Work that can be cancelled takes input too, which the
    // event filter lets through to Cancel and to the Files dialog only (whose buttons say why
    // they must wait).
    QEventLoop::ProcessEventsFlags flags =
        QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers;
    if (m_cancellableWork == 0)
        flags |= QEventLoop::ExcludeUserInputEvents;
    QCoreApplication::processEvents(flags);
    m_lastWorkPaint.start();
}

void TFMain::waitPainted(int ms)
{
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    for (;;) {
        const qint64 left = deadline.remainingTime();
        // The last stretch is one plain sleep, so the wait ends as it would without painting.
        if (left <= kWorkPaintMs) {
            if (left > 0)
                QThread::msleep(ulong(left));
            return;
        }
        paintDuringLongWork(false);
        QThread::msleep(ulong(qBound(qint64(0), deadline.remainingTime(), qint64(kWorkPaintMs))));
    }
}
