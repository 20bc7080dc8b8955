// The waveform section: choosing, scaling and writing a waveform file.
#include "portrecord.h"
#include "sampleblock.h"
#include "tfmain.h"
#include "viewsettings.h"
#include "waits.h"
#include "waveform.h"
#include "words.h"

#include <QDir>
#include <QFileInfo>

void TFMain::connectWaveformHandlers()
{
    connect(Get_WFM_BitBtn, &QPushButton::clicked, this,
            guarded([this] { Get_WFM_BitBtnClick(); }));
    connect(Write_Binary_BitBtn, &QPushButton::clicked, this,
            guarded([this] { Write_Binary_BitBtnClick(); }));
    connect(Write_Binary_BitBtn1, &QPushButton::clicked, this,
            guarded([this] { Write_Binary_BitBtnClick(); }));
    connect(Write_WFM_slow_BitBtn, &QPushButton::clicked, this,
            guarded([this] { Write_WFM_slow_BitBtnClick(); }));
    const auto items = Offset_RadioGroup->findChildren<QRadioButton *>();
    for (QRadioButton *item : items)
        connect(item, &QRadioButton::clicked, this, guarded([this] { Offset_RadioGroupClick(); }));
}

void TFMain::Get_WFM_BitBtnClick()
{
    OpenDialog1.initialDir = viewsettings::lastFolder();
    const QString path = OpenDialog1.execute(this);
    if (path.isEmpty())
        return;
    viewsettings::rememberFolderOf(path);
    chooseWaveform(path);
}

void TFMain::chooseWaveform(const QString &path)
{
    const auto follows = waveformChoiceFollows();
    // The full path, not the stored 255-character text, so a long path still names the file.
    m_wfmPath = path;
    Path_StatusBar->showMessage(QDir::toNativeSeparators(path));
    GET_WFM_Edit->setText(QFileInfo(path).fileName());
    // Only the count is needed here; the samples are read again when they are written.
    const WaveformFile wave = readWaveformHead(path, 0);
    WFM_Size_Label->setText(QStringLiteral("WFM Size = %1").arg(wave.lineCount));
    m_session.LoadedWfmSize = QString::number(wave.lineCount);
    if (Scale_WFM_CheckBox->isChecked()) {
        // The rewrite cannot be undone: the file as chosen is kept beside it first.
        const KeptOriginal kept = keepOriginal(path);
        LogLine((kept.madeNow ? QStringLiteral("Original kept as ")
                              : QStringLiteral("Original already kept as ")) +
                QDir::toNativeSeparators(kept.path));
        // Unticked only once the scaled file is safely in place.
        scaleWaveformFile(path);
        Scale_WFM_CheckBox->setChecked(false);
    }
}

void TFMain::Write_Binary_BitBtnClick()
try {
    // However the write ends, the DIAG view says last what went out.
    QString outcome;
    const auto said =
        qScopeGuard([this, &outcome] { showWriteOutcome(outcome, !outcome.isEmpty()); });
    if (m_playing)
        RUN_BitBtnClick();
    if (m_wfmPath.isEmpty())
        return;
    if (!QFileInfo::exists(m_wfmPath)) {
        const auto follows = waveformChoiceFollows();
        WFM_Size_Label->setText(QStringLiteral("WFM Size = 0"));
        m_session.LoadedWfmSize = QStringLiteral("0");
        throw HandlerError(QStringLiteral("Exception"),
                           QStringLiteral("Waveform not written: %1 is gone since it was chosen.")
                               .arg(QDir::toNativeSeparators(m_wfmPath)));
    }
    const WaveformFile wave = readWaveformHead(m_wfmPath, waveform::kMaxSamples);
    if (QString::number(wave.lineCount) != m_session.LoadedWfmSize.text()) {
        // Edited since it was chosen: what goes out is what the file holds now.
        LogLine(QStringLiteral("%1 changed since it was chosen: %2 lines, were %3.")
                    .arg(QFileInfo(m_wfmPath).fileName())
                    .arg(wave.lineCount)
                    .arg(m_session.LoadedWfmSize.text()));
        WFM_Size_Label->setText(QStringLiteral("WFM Size = %1").arg(wave.lineCount));
        m_session.LoadedWfmSize = QString::number(wave.lineCount);
        fitWfmSizeLabel();
        loadWaveView();
    }
    const bool overrideSize = Override_WFM_Size_CheckBox->isChecked();
    const SampleCount count =
        windowSampleCount(overrideSize, WFM_Size_Edit->text(), wave.lineCount);
    if (!count.refusal.isEmpty())
        throw HandlerError(QStringLiteral("Exception"),
                           QStringLiteral("Waveform not written: ") + count.refusal);
    if (overrideSize)
        WFM_Size_Edit->setText(QString::number(count.n));
    const QByteArray block = EncodeSampleBlock(wave.head, count.n);
    const LongWork progress(this, block);
    // The block must follow its own "binary" line on the recorded port, never go elsewhere.
    if (LoadPortRecord().isEmpty()) {
        LogLine(
            QStringLiteral("Waveform not written: missing vrt520_com_sn.lumivane. Must Re-Scan."));
        return;
    }
    const QString hold = commandHold();
    if (!hold.isEmpty()) {
        LogLine(QStringLiteral("Not sent: binary %1: ").arg(count.n) + hold + QLatin1Char('.'));
        // A port that would not open is the write's old failure, said as before with its cause.
        if (m_session.sendHold.isEmpty() && !Serial->Active())
            throw HandlerError(QStringLiteral("Exception"),
                               QStringLiteral("Waveform not written: the binary command did not "
                                              "reach %1 (%2).")
                                   .arg(Serial->Device, Serial->openFailure()));
        throw HandlerError(QStringLiteral("Exception"),
                           QStringLiteral("Waveform not written: ") + hold + QLatin1Char('.'));
    }
    CommandContext ctx = m_session.commandContext();
    const BlockOutcome out = SendSampleBlock(ctx, block, count.n);
    auto because = [this] {
        const QString why = Serial->lastFailure();
        return why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')');
    };
    switch (out.stage) {
    case BlockOutcome::BinaryNotSent:
        // Nothing went out, but the operator asked for a write: said where he looks, as every
        // other write that did not happen.
        throw HandlerError(QStringLiteral("Exception"),
                           QStringLiteral("Waveform not written: the binary command did not "
                                          "reach %1%2.")
                               .arg(Serial->Device, because()));
    case BlockOutcome::BlockShort:
        // A short block leaves the instrument waiting for the rest of it: whatever is sent
        // next would become sample data, so neither the commit nor a restart of playback
        // follows.
        throw HandlerError(QStringLiteral("Exception"), QStringLiteral("Waveform not written: ") +
                                                            shortBlockText(out) + QLatin1Char('.'));
    case BlockOutcome::CommitNotSent:
        throw HandlerError(QStringLiteral("Exception"),
                           QStringLiteral("Waveform not written: write_binary_wfm_to_fpga did not "
                                          "reach %1%2.")
                               .arg(Serial->Device, because()));
    case BlockOutcome::Committed:
        break;
    }
    outcome = writtenText(count.n, wave.lineCount, Serial->Device);
    // With the port closed at the start, the click above could not stop playback; the block
    // has opened the port, so the stop goes out now.
    if (m_playing)
        RUN_BitBtnClick();
} catch (const HandlerError &e) {
    showWriteOutcome(e.message(), false);
    throw;
}

void TFMain::Write_WFM_slow_BitBtnClick()
{
    if (!QFileInfo::exists(GET_WFM_Edit->text()))
        return;
    const QString size =
        Override_WFM_Size_CheckBox->isChecked() ? WFM_Size_Edit->text() : QString();
    requireSingleWord(QStringLiteral("sample size"), size);
    sendFromWindow(QStringLiteral("load_wfm3 ") + QFileInfo(GET_WFM_Edit->text()).fileName() +
                   QLatin1Char(' ') + size);
    sleepMs(waits::kTextWaveform);
    RestartIfRunning();
}

void TFMain::Offset_RadioGroupClick()
{
    QString digit = QStringLiteral("0");
    for (int i = 0; i < 4; ++i) {
        auto *item = Offset_RadioGroup->findChild<QRadioButton *>(
            QStringLiteral("Offset_RadioGroup_Item%1").arg(i));
        if (item && item->isChecked())
            digit = QString::number(i);
    }
    sendFromWindow(QStringLiteral("write_offset ") + digit);
}
