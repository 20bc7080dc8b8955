// The WAVE view, and the progress of long work in the status bar.
#include "tfmain.h"
#include "waits.h"
#include "waveform.h"
#include "waveformplot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QThread>

namespace {
constexpr int kWorkPaintMs = waits::kWorkPaint;
// A waveform holds at most 10000 lines of at most 12 characters; anything far larger is not one.
constexpr qint64 kWaveViewMaxBytes = 16 * 1024 * 1024;
} // namespace

void TFMain::connectWaveViewHandlers()
{
    connect(WFM_Size_Edit, &QLineEdit::textChanged, this, [this] { updateWaveView(); });
    connect(Override_WFM_Size_CheckBox, &QCheckBox::toggled, this, [this] { updateWaveView(); });
}

void TFMain::fitWfmSizeLabel()
{
    // "WFM Size = 10000" is wider than the label's place; it grows to the right, into space
    // that nothing else uses.
    WFM_Size_Label->resize(qMax(96, WFM_Size_Label->sizeHint().width()), WFM_Size_Label->height());
}

void TFMain::loadWaveView()
{
    m_waveLines.clear();
    m_waveLineCount = 0;
    m_waveError.clear();
    if (!m_wfmPath.isEmpty()) {
        const QFileInfo info(m_wfmPath);
        if (!info.exists())
            m_waveError = QStringLiteral("is no longer there.");
        // A FIFO would hold the window until a writer comes.
        else if (!info.isFile())
            m_waveError = QStringLiteral("cannot be read: it is not a regular file.");
        else if (info.size() > kWaveViewMaxBytes)
            m_waveError =
                QStringLiteral("is too large to be a waveform (%1 bytes).").arg(info.size());
        else {
            try {
                // As the write reads it: the samples it can send, and the count of all lines.
                WaveformFile wave = readWaveformHead(m_wfmPath, waveform::kMaxSamples);
                m_waveLines = std::move(wave.head);
                m_waveLineCount = wave.lineCount;
            } catch (const HandlerError &e) {
                m_waveError = e.message();
            }
        }
    }
    updateWaveView();
}

void TFMain::updateWaveView()
{
    int sentCount = 0;
    QString note;
    QString cut;
    try {
        const SampleCount count = windowSampleCount(Override_WFM_Size_CheckBox->isChecked(),
                                                    WFM_Size_Edit->text(), m_waveLineCount);
        if (count.refusal.isEmpty()) {
            // The write reads every sample it sends: one that is no integer refuses it.
            requireSamples(m_waveLines, count.n);
            sentCount = count.n;
            cut = shortWriteText(count, m_waveLineCount);
        } else {
            note = QStringLiteral("the next write is refused: ") + count.refusal;
        }
    } catch (const HandlerError &e) {
        note = QStringLiteral("the next write is refused: ") + e.message();
    }
    const WaveformPlot plot = plotWaveform(m_waveLines, sentCount);
    Wave_ChartView->setPlot(plot);
    QString text;
    if (m_wfmPath.isEmpty())
        text = QStringLiteral("No File Selected.");
    else if (!m_waveError.isEmpty())
        text = QFileInfo(m_wfmPath).fileName() + QLatin1Char(' ') + m_waveError;
    else
        text = waveformStatistics(QFileInfo(m_wfmPath).fileName(), plot, note, m_waveLineCount);
    // A long file name gives way in its middle; the figures stay whole.
    const QFontMetrics metrics(Wave_Stats_Label->font());
    QStringList shown = text.split(QLatin1Char('\n'));
    for (QString &line : shown)
        line = metrics.elidedText(line, Qt::ElideMiddle, Wave_Stats_Label->contentsRect().width());
    Wave_Stats_Label->setText(shown.join(QLatin1Char('\n')));
    Wave_Stats_Label->setToolTip(text);
    // The DIAG view shows no plot: a write that leaves samples out is said there in words.
    setFontColor(WFM_Sent_Label, kRed);
    WFM_Sent_Label->setText(cut);
    WFM_Sent_Label->setToolTip(cut);
}

void TFMain::showWriteOutcome(const QString &text, bool wrote)
{
    QString said = text;
    if (said.isEmpty())
        said = m_wfmPath.isEmpty() ? QStringLiteral("Nothing written: no waveform chosen.")
                                   : QStringLiteral("Waveform not written: the log says why.");
    setFontColor(WFM_Sent_Label, wrote ? Qt::black : kRed);
    // Two lines fit beside the size; a longer reason is whole in the tooltip and in the box.
    const QFontMetrics metrics(WFM_Sent_Label->font());
    const QRect room = WFM_Sent_Label->contentsRect();
    QString shown = said;
    while (shown.size() > 1 &&
           metrics.boundingRect(room, Qt::TextWordWrap, shown).height() > room.height())
        shown = shown.chopped(2) + QChar(0x2026);
    WFM_Sent_Label->setText(shown);
    WFM_Sent_Label->setToolTip(said);
}

TFMain::LongWork::LongWork(TFMain *window, int maximum, const QString &text)
    : m_window(window), m_active(window->isVisible())
{
    if (!m_active)
        return;
    if (window->m_longWork++ == 0) {
        qApp->installEventFilter(window);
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

TFMain::LongWork::~LongWork()
{
    if (!m_active)
        return;
    if (--m_window->m_longWork > 0)
        return;
    m_window->Serial->writeProgress = nullptr;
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
    // no other handler runs in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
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
