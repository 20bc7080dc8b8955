#pragma once

#include "frequencyplan.h"
#include "generator.h"

#include <QFrame>
#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class WaveChartView;

// The generator of the WAVE view: a shape and its parameters, the wanted frequency with the
// two ways to reach it, the block it makes plotted as it changes. Saving and setting the clock
// are the window's: the panel only asks for them.
class GeneratorPanel : public QFrame
{
    Q_OBJECT

public:
    explicit GeneratorPanel(QWidget *parent = nullptr);

    generator::Params params() const;
    void setParams(const generator::Params &params);
    // Regenerates the block and the proposals at the clock the synthesiser is set to now.
    void refresh();

    // The last block made, empty when the parameters give none.
    const generator::Block &block() const { return m_block; }
    // Why there is no block, or empty.
    const QString &problem() const { return m_problem; }
    const generator::Proposal &atClockProposal() const { return m_atClock; }
    const generator::Proposal &clockProposal() const { return m_withClock; }
    // The wanted frequency in Hz, 0 when none is typed.
    double wanted() const;

    // The D/A clock in force (the rate the synthesiser makes), 0 while none is set: what a
    // block at the clock now is planned with. The window gives it.
    std::function<double()> clockInForce;

    // The save dialog; tests replace it. Returns the chosen path or an empty text.
    std::function<QString(QWidget *parent, const QString &dir)> saveChooser;
    // Asks whether an existing file may be replaced; tests replace it.
    std::function<bool(QWidget *parent, const QString &path)> replaceConfirm;

    QComboBox *Gen_Shape_ComboBox;
    QLineEdit *Gen_Formula_Edit;
    QSpinBox *Gen_Samples_SpinBox;
    QSpinBox *Gen_Periods_SpinBox;
    QDoubleSpinBox *Gen_Amplitude_SpinBox;
    QDoubleSpinBox *Gen_Offset_SpinBox;
    QComboBox *Gen_Units_ComboBox;
    QDoubleSpinBox *Gen_Duty_SpinBox;
    QDoubleSpinBox *Gen_Phase_SpinBox;
    QComboBox *Gen_Bits_ComboBox;
    QSpinBox *Gen_Seed_SpinBox;
    QLineEdit *Gen_Wanted_Edit;
    QLabel *Gen_AtClock_Label;
    QPushButton *Gen_Use_AtClock_Button;
    QLabel *Gen_Clock_Label;
    QPushButton *Gen_Set_Clock_Button;
    QLabel *Gen_Output_Label;
    WaveChartView *Gen_ChartView;
    QPushButton *Gen_Save_As_Button;

signals:
    void saveAsClicked();
    void setClockClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void unitsChanged();
    void shapeChanged();
    void useAtClock();

    generator::Block m_block;
    QString m_problem;
    generator::Proposal m_atClock;
    generator::Proposal m_withClock;
    bool m_inCodes = false;
    bool m_refreshing = false;
};
