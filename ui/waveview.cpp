// The WAVE view.
#include "tfmain.h"
#include "waveform.h"
#include "waveformplot.h"

#include <QFileInfo>
#include <QFontMetrics>

namespace {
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
