// The clock rate panel: presets and a typed target.
#include "clocksearch.h"
#include "formats.h"
#include "scan.h"
#include "tfmain.h"
#include "words.h"

namespace {
void setHighlight(QLabel *label, const QString &caption, bool active)
{
    label->setText(caption);
    setFontColor(label, active ? kBlue : kTeal);
    QFont f = label->font();
    f.setBold(active);
    label->setFont(f);
}
} // namespace

void TFMain::connectClockPanelHandlers()
{
    connect(Preset_ComboBox, &QComboBox::currentIndexChanged, this,
            guarded([this](int) { Preset_ComboBoxChange(); }));
    connect(Resolution_ComboBox, &QComboBox::currentIndexChanged, this,
            guarded([this](int) { Preset_ComboBoxChange(); }));
    connect(Set_Custom_Button, &QPushButton::clicked, this,
            guarded([this] { Set_Custom_ButtonClick(); }));
}

void TFMain::Preset_ComboBoxChange()
{
    setHighlight(Preset_Label, QStringLiteral("PRESET"), true);
    setHighlight(Custom_Label, QStringLiteral("Custom"), false);
    ComputeClockSettings(StrToFloat(Preset_ComboBox->currentText()));
    Target_Edit->setText(frequencyText(ClockSettings.TargetFrequency));
    Actual_Edit->setText(frequencyText(ClockSettings.ActualFrequency));
    SendCommand(QStringLiteral("set_clock ") + Preset_ComboBox->currentText());
    Synth_Values_Label->setText(settingsText(ClockSettings));
}

void TFMain::Set_Custom_ButtonClick()
{
    requireSingleWord(QStringLiteral("clock rate"), Target_Edit->text());
    setHighlight(Preset_Label, QStringLiteral("Preset"), false);
    setHighlight(Custom_Label, QStringLiteral("CUSTOM"), true);
    ComputeClockSettings(StrToFloat(Target_Edit->text()));
    Target_Edit->setText(frequencyText(ClockSettings.TargetFrequency));
    Actual_Edit->setText(frequencyText(ClockSettings.ActualFrequency));
    SendCommand(QStringLiteral("set_clock ") + Target_Edit->text());
    Synth_Values_Label->setText(settingsText(ClockSettings));
}
