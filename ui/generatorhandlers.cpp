// The generator of the WAVE view: saving its block as the chosen waveform, and setting the
// clock its proposal needs.
#include "atomicfile.h"
#include "frequencyplan.h"
#include "generator.h"
#include "generatorpanel.h"
#include "tfmain.h"
#include "viewsettings.h"

#include <QDir>
#include <QFileInfo>

void TFMain::connectGeneratorHandlers()
{
    Generator_Panel->clockInForce = [this] { return m_session.ClockSettings.ActualFrequency; };
    connect(Generator_Panel, &GeneratorPanel::saveAsClicked, this,
            guarded([this] { Gen_Save_As_ButtonClick(); }));
    connect(Generator_Panel, &GeneratorPanel::setClockClicked, this,
            guarded([this] { Gen_Set_Clock_ButtonClick(); }));
}

void TFMain::Gen_Save_As_ButtonClick()
{
    GeneratorPanel *panel = Generator_Panel;
    panel->refresh();
    if (!panel->problem().isEmpty())
        throw HandlerError(QStringLiteral("EGenerator"), panel->problem());
    QString path = panel->saveChooser(this, viewsettings::lastFolder());
    if (path.isEmpty())
        return;
    // Waveform files end in .txt, as the file-open dialog of the waveform section expects. A
    // dialog that returns the name as typed asked about that name, not about this file.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".txt");
        if (QFileInfo::exists(path) && !panel->replaceConfirm(this, path))
            return;
    }
    viewsettings::rememberFolderOf(path);
    const generator::Params p = panel->params();
    writeFileAtomically(path, generator::waveformText(panel->block().samples));
    LogLine(QStringLiteral("Generated %1, %2 samples, saved as %3")
                .arg(generator::shapeName(p.shape))
                .arg(p.samples)
                .arg(QDir::toNativeSeparators(path)));
    chooseWaveform(path);
    // The block plays the frequency it was made for only whole: Override Size, ticked at 512 as
    // the window starts, would send part of it, another frequency.
    if (Override_WFM_Size_CheckBox->isChecked()) {
        Override_WFM_Size_CheckBox->setChecked(false);
        LogLine(QStringLiteral("Override Size unticked: the next write sends all %1 samples of "
                               "the generated block.")
                    .arg(p.samples));
    }
}

void TFMain::Gen_Set_Clock_ButtonClick()
{
    const generator::Proposal proposal = Generator_Panel->clockProposal();
    // A text the clock panel keeps as it is, so that the search it runs and the one the
    // instrument's command runs both come to this very setting.
    const QString text = proposal.found ? generator::clockText(proposal.clock) : QString();
    if (text.isEmpty())
        return;
    Target_Edit->setText(text);
    Set_Custom_ButtonClick();
    Generator_Panel->refresh();
}
