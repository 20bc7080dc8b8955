// Playback: the RUN/STOP toggle and the restart when a setup control changes.
#include "scan.h"
#include "setuptext.h"
#include "tfmain.h"
#include "words.h"

void TFMain::connectRunControlHandlers()
{
    // Switching between the trigger buttons turns one off and one on; only the one that comes
    // on restarts playback, so a change restarts it once.
    connect(RUN_BitBtn, &QPushButton::clicked, this, guarded([this] { RUN_BitBtnClick(); }));
    connect(Loop_ComboBox, &QComboBox::currentIndexChanged, this,
            guarded([this](int) { Loop_ComboBoxChange(); }));
    connect(Auto_Trigger_RadioButton, &QRadioButton::toggled, this, guarded([this](bool on) {
                if (on)
                    Auto_Trigger_RadioButtonChange();
            }));
    connect(Trigger_Once_RadioButton, &QRadioButton::toggled, this, guarded([this](bool on) {
                if (on)
                    Trigger_Once_RadioButtonChange();
            }));
    connect(External_Trigger_RadioButton, &QRadioButton::toggled, this, guarded([this](bool on) {
                if (on)
                    External_Trigger_RadioButtonChange();
            }));
    connect(Gap_Level_Edit, &QLineEdit::textChanged, this,
            guarded([this](const QString &) { Gap_Level_EditChange(); }));
}

void TFMain::RUN_BitBtnClick()
{
    if (!RefreshConnectedLabel())
        return;
    // Said in a box, and the button keeps telling what plays.
    if (m_playing) {
        requireSendable(QStringLiteral("stop"));
        sendFromWindow(QStringLiteral("stop"));
        setPlaying(false);
        return;
    }
    const QString size = Override_WFM_Size_CheckBox->isChecked() ? WFM_Size_Edit->text()
                                                                 : m_session.LoadedWfmSize.text();
    const QString loop = loopWord(Loop_ComboBox->currentIndex());
    const QString gap = gapLevelWord(Gap_Level_Edit->text());
    // Each goes onto the setup line as one word: a space or a line break would shift the
    // words after it or add a line for the interpreter.
    requireSingleWord(QStringLiteral("sample size"), size);
    requireSingleWord(QStringLiteral("gap level"), gap);
    TriggerMode trigger = TriggerMode::None;
    if (Auto_Trigger_RadioButton->isChecked())
        trigger = TriggerMode::Auto;
    else if (Trigger_Once_RadioButton->isChecked())
        trigger = TriggerMode::Once;
    else if (External_Trigger_RadioButton->isChecked())
        trigger = TriggerMode::External;
    const QString setup = setupText(size, loop, gap, triggerWord(trigger));
    requireSendable(setup);
    sendFromWindow(setup);
    setPlaying(true);
}

void TFMain::setPlaying(bool playing)
{
    m_playing = playing;
    setFontColor(RUN_BitBtn, playing ? kRed : kGreen);
    RUN_BitBtn->setText(playing ? QStringLiteral("STOP") : QStringLiteral("RUN"));
}

void TFMain::RestartIfRunning()
{
    if (m_playing) {
        RUN_BitBtnClick();
        RUN_BitBtnClick();
    }
}

void TFMain::Loop_ComboBoxChange()
{
    RestartIfRunning();
}

void TFMain::Auto_Trigger_RadioButtonChange()
{
    RestartIfRunning();
}

void TFMain::Trigger_Once_RadioButtonChange()
{
    RestartIfRunning();
}

void TFMain::External_Trigger_RadioButtonChange()
{
    RestartIfRunning();
}

void TFMain::Gap_Level_EditChange()
{
    if (gapLevelRestarts(Gap_Level_Edit->text()))
        RestartIfRunning();
}
