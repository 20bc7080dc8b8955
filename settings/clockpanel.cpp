// The clock rate panel: presets and a typed target.
#include "clocksearch.h"
#include "conversions.h"
#include "formats.h"
#include "scan.h"
#include "tfmain.h"
#include "words.h"

#include <QSignalBlocker>

namespace {
// The caller supplies the caption in the case it wants; only colour and weight follow from active.
void setHighlight(QLabel *label, const QString &caption, bool active)
{
    label->setText(caption);
    setFontColor(label, active ? kBlue : kTeal);
    QFont f = label->font();
    f.setBold(active);
    label->setFont(f);
}

// What the operator reads when a typed rate is refused: the entry, the range, and the rate the
// instrument keeps.
QString clockEntryRefusal(const QString &typed, bool isNumber, const ClockState &inForce)
{
    // A number is quoted trimmed; other text goes through visibleText, as it may hold control
    // characters. A TargetFrequency of 0 means that no rate has been set.
    const QString range = QStringLiteral("25 MHz to 2 GHz");
    const QString first =
        isNumber ? QStringLiteral("Target %1 Hz is outside %2").arg(typed.trimmed(), range)
                 : QStringLiteral("\"%1\" is an invalid float in Target (a rate of %2)")
                       .arg(visibleText(typed), range);
    const QString kept =
        inForce.TargetFrequency > 0
            ? QStringLiteral("the clock stays at %1 Hz").arg(frequencyText(inForce.TargetFrequency))
            : QStringLiteral("no clock rate has been set yet");
    return first + QStringLiteral(": nothing sent, ") + kept + QLatin1Char('.');
}
} // namespace

void TFMain::connectClockPanelHandlers()
{
    connect(Preset_ComboBox, &QComboBox::currentIndexChanged, this,
            guarded([this](int) { Preset_ComboBoxChange(); }));
    // A new resolution runs the preset handler too, so the selected preset is sent again and
    // becomes the rate in force, even after a custom one.
    connect(Resolution_ComboBox, &QComboBox::currentIndexChanged, this,
            guarded([this](int) { Preset_ComboBoxChange(); }));
    connect(Set_Custom_Button, &QPushButton::clicked, this,
            guarded([this] { Set_Custom_ButtonClick(); }));
    connect(Target_Edit, &QLineEdit::returnPressed, this,
            guarded([this] { Set_Custom_ButtonClick(); }));
}

void TFMain::Preset_ComboBoxChange()
{
    // Checked before anything is changed: a refusal leaves the labels, the session and the applied
    // preset as they were.
    try {
        requireSendable(QStringLiteral("set_clock ") + Preset_ComboBox->currentText());
    } catch (const HandlerError &) {
        // The list shows the rate in force again: the panel keeps telling the truth.
        const QSignalBlocker blocker(Preset_ComboBox);
        // Without the blocker, putting the index back would emit currentIndexChanged and run this
        // handler again.
        Preset_ComboBox->setCurrentIndex(m_appliedPreset);
        throw;
    }
    // The index a later refusal returns to, so it moves only once the command has passed the
    // check.
    m_appliedPreset = Preset_ComboBox->currentIndex();
    setHighlight(Preset_Label, QStringLiteral("PRESET"), true);
    setHighlight(Custom_Label, QStringLiteral("Custom"), false);
    if (const auto clock = ComputeClockSettings(StrToFloat(Preset_ComboBox->currentText())))
        m_session.ClockSettings = *clock;
    Target_Edit->setText(frequencyText(m_session.ClockSettings.TargetFrequency));
    Actual_Edit->setText(frequencyText(m_session.ClockSettings.ActualFrequency));
    sendFromWindow(QStringLiteral("set_clock ") + Preset_ComboBox->currentText());
    Synth_Values_Label->setText(settingsText(m_session.ClockSettings));
}

void TFMain::Set_Custom_ButtonClick()
{
    const QString typed = Target_Edit->text();
    double target = 0;
    const bool isNumber = tryStrToFloat(typed, &target);
    // What is no number at all ("1,5 GHz") is told with the range, before any other fault.
    if (isNumber)
        requireSingleWord(QStringLiteral("clock rate"), typed);
    // An entry such as "1e309" parses as infinity, so it is refused as out of range and not as an
    // invalid number.
    if (!isNumber || !clock_search::accepts(target)) {
        // A refused entry changes nothing: the synthesiser keeps its rate, and sending that
        // rate again would only hide the refusal.
        const bool accepted = m_session.ClockSettings.TargetFrequency > 0;
        if (accepted)
            Target_Edit->setText(frequencyText(m_session.ClockSettings.TargetFrequency));
        throw HandlerError(QStringLiteral("EConvertError"),
                           clockEntryRefusal(typed, isNumber, m_session.ClockSettings));
    }
    try {
        requireSendable(QStringLiteral("set_clock ") + typed.trimmed());
    } catch (const HandlerError &) {
        // With no rate set yet there is nothing to put back, and the typed text stays.
        if (m_session.ClockSettings.TargetFrequency > 0)
            Target_Edit->setText(frequencyText(m_session.ClockSettings.TargetFrequency));
        throw;
    }
    setHighlight(Preset_Label, QStringLiteral("Preset"), false);
    setHighlight(Custom_Label, QStringLiteral("CUSTOM"), true);
    // The range was checked above with the same accepts(), so a setting is found. It is the first
    // to reach the target, never below it: 100000001 Hz gives D = 5, N = 320, F = 1, about
    // 100000149 Hz.
    if (const auto clock = ComputeClockSettings(target))
        m_session.ClockSettings = *clock;
    // Must come before the send, which takes its text from this field: the command carries the
    // target as frequencyText writes it, not as typed, and not the actual frequency.
    Target_Edit->setText(frequencyText(m_session.ClockSettings.TargetFrequency));
    Actual_Edit->setText(frequencyText(m_session.ClockSettings.ActualFrequency));
    sendFromWindow(QStringLiteral("set_clock ") + Target_Edit->text());
    Synth_Values_Label->setText(settingsText(m_session.ClockSettings));
}
