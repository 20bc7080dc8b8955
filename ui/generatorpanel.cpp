/*
 * Turns the settings in its controls into a block of waveform samples, with a small preview, a
 * text on how the block plays and two proposals for reaching a wanted frequency. Nearly every
 * change ends in refresh(), which reads the controls through params(), generates the block and
 * stores it with its problem text and both proposals; the buttons then act on those stored
 * results. setParams() goes the other way, from a set of parameters into the controls. While
 * m_refreshing is set, refresh() returns at once, so that controls can be changed together. Saving
 * and setting the clock are left to the owner, through signals.
 */
#include "generatorpanel.h"

#include "clocksearch.h"
#include "conversions.h"
#include "formats.h"
#include "wavechartview.h"
#include "waveformplot.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScatterSeries>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

using namespace generator;

namespace {
const QString kSaveCaption = QStringLiteral("Save the generated waveform");
constexpr int kPreviewColumns = 300;

// An index outside the list, such as the -1 of a combo box with no selection, gives the first
// choice.
int bitsAt(int index)
{
    return bitChoices().value(index, bitChoices().first());
}

QDoubleSpinBox *doubleSpin(QWidget *parent, double low, double high, int decimals, double value)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setRange(low, high);
    // The decimals come before the value because the box rounds what it is given: at Qt's default
    // of 2 decimals, 0.0004 would be stored as 0.
    box->setDecimals(decimals);
    box->setValue(value);
    // Without keyboard tracking, valueChanged waits until the typing is finished: entering 1500
    // does not generate blocks of 1, 15 and 150 samples on the way.
    box->setKeyboardTracking(false);
    return box;
}

QSpinBox *spin(QWidget *parent, int low, int high, int value)
{
    auto *box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setValue(value);
    box->setKeyboardTracking(false);
    return box;
}
} // namespace

GeneratorPanel::GeneratorPanel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 6);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);

    QFont small = font();
    small.setPointSize(8);
    // Set before the children are made: they inherit it, and the bold title font below is a copy
    // of the inherited one.
    setFont(small);

    auto *title = new QLabel(QStringLiteral("Generate"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    Gen_Shape_ComboBox = new QComboBox(this);
    Gen_Shape_ComboBox->addItems(shapeNames());
    grid->addWidget(title, 0, 0);
    grid->addWidget(Gen_Shape_ComboBox, 0, 1);
    Gen_Bits_ComboBox = new QComboBox(this);
    // The items follow the order of bitChoices(), since bitsAt() and setParams() convert between
    // index and bits by position.
    for (int bits : bitChoices())
        Gen_Bits_ComboBox->addItem(QStringLiteral("%1-bit").arg(bits));
    Gen_Bits_ComboBox->setToolTip(
        QStringLiteral("9-bit codes (0 to 511) reach the instrument moved by a code at most; of "
                       "larger ones, those with a high byte of 3, 4 or 10 go out moved by 256."));
    grid->addWidget(new QLabel(QStringLiteral("Bits"), this), 0, 2);
    grid->addWidget(Gen_Bits_ComboBox, 0, 3);

    Gen_Formula_Edit = new QLineEdit(QStringLiteral("sin(2*pi*t) + 0.2*sin(2*pi*5*t)"), this);
    Gen_Formula_Edit->setToolTip(
        QStringLiteral("A formula of t (0 to 1 over a period) and n (the sample index); "
                       "-1 to 1 spans the range as the shapes do."));
    grid->addWidget(new QLabel(QStringLiteral("f(t, n)"), this), 1, 0);
    grid->addWidget(Gen_Formula_Edit, 1, 1, 1, 3);

    // The shape the panel starts with, at the generator's own defaults.
    const Params start = defaultParams(generator::Shape::Sine, bitChoices().first(), false);
    Gen_Samples_SpinBox = spin(this, 1, kMaxSamples, 1500);
    Gen_Periods_SpinBox = spin(this, 1, kMaxSamples, start.periods);
    grid->addWidget(new QLabel(QStringLiteral("Samples"), this), 2, 0);
    grid->addWidget(Gen_Samples_SpinBox, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Periods"), this), 2, 2);
    grid->addWidget(Gen_Periods_SpinBox, 2, 3);

    Gen_Amplitude_SpinBox = doubleSpin(this, 0, 1e6, 4, start.amplitude);
    Gen_Offset_SpinBox = doubleSpin(this, -1e6, 1e6, 4, start.offset);
    Gen_Amplitude_SpinBox->setToolTip(QStringLiteral("Peak to peak"));
    Gen_Offset_SpinBox->setToolTip(QStringLiteral("The centre level"));
    grid->addWidget(new QLabel(QStringLiteral("Ampl."), this), 3, 0);
    grid->addWidget(Gen_Amplitude_SpinBox, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Offset"), this), 3, 2);
    grid->addWidget(Gen_Offset_SpinBox, 3, 3);

    Gen_Units_ComboBox = new QComboBox(this);
    // The order is fixed: params(), setParams() and unitsChanged() all take index 1 to mean codes.
    Gen_Units_ComboBox->addItems({QStringLiteral("fraction"), QStringLiteral("codes")});
    grid->addWidget(new QLabel(QStringLiteral("Units"), this), 4, 0);
    grid->addWidget(Gen_Units_ComboBox, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Seed"), this), 4, 2);
    // The top of the range is below the largest int, 2147483647, so a seed the box can hold
    // survives the casts between int and quint32 in params() and setParams().
    Gen_Seed_SpinBox = spin(this, 0, 1'000'000'000, int(start.seed));
    Gen_Seed_SpinBox->setToolTip(
        QStringLiteral("Seed of the noise: the same seed, the same noise"));
    grid->addWidget(Gen_Seed_SpinBox, 4, 3);

    Gen_Duty_SpinBox = doubleSpin(this, 0.001, 0.999, 3, start.duty);
    Gen_Phase_SpinBox = doubleSpin(this, -360, 360, 2, start.phase);
    grid->addWidget(new QLabel(QStringLiteral("Duty"), this), 5, 0);
    grid->addWidget(Gen_Duty_SpinBox, 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("Phase °"), this), 5, 2);
    grid->addWidget(Gen_Phase_SpinBox, 5, 3);

    Gen_Wanted_Edit = new QLineEdit(QStringLiteral("1e6"), this);
    Gen_Wanted_Edit->setToolTip(QStringLiteral("The output frequency wanted, in Hz"));
    grid->addWidget(new QLabel(QStringLiteral("Want Hz"), this), 6, 0);
    grid->addWidget(Gen_Wanted_Edit, 6, 1, 1, 3);

    Gen_AtClock_Label = new QLabel(this);
    Gen_AtClock_Label->setWordWrap(true);
    Gen_Use_AtClock_Button = new QPushButton(QStringLiteral("Use"), this);
    grid->addWidget(Gen_AtClock_Label, 7, 0, 1, 3);
    grid->addWidget(Gen_Use_AtClock_Button, 7, 3);

    Gen_Clock_Label = new QLabel(this);
    Gen_Clock_Label->setWordWrap(true);
    Gen_Set_Clock_Button = new QPushButton(QStringLiteral("Set Clock"), this);
    Gen_Set_Clock_Button->setToolTip(
        QStringLiteral("Takes these samples and sets the D/A clock to this rate"));
    grid->addWidget(Gen_Clock_Label, 8, 0, 1, 3);
    grid->addWidget(Gen_Set_Clock_Button, 8, 3);

    Gen_Output_Label = new QLabel(this);
    Gen_Output_Label->setWordWrap(true);
    grid->addWidget(Gen_Output_Label, 9, 0, 1, 4);

    Gen_ChartView = new WaveChartView(this);
    Gen_ChartView->setMinimumHeight(90);
    // Small: the curve and the axes' numbers only. The samples the control-byte adjustment
    // changes are marked in the WAVE view's own plot once the block is saved.
    Gen_ChartView->adjustedSeries()->setVisible(false);
    Gen_ChartView->chart()->legend()->hide();
    Gen_ChartView->chart()->setMargins(QMargins(0, 0, 0, 0));
    Gen_ChartView->xAxis()->setTitleVisible(false);
    Gen_ChartView->yAxis()->setTitleVisible(false);
    QFont tiny = small;
    tiny.setPointSize(7);
    Gen_ChartView->xAxis()->setLabelsFont(tiny);
    Gen_ChartView->yAxis()->setLabelsFont(tiny);
    // Its values are the WAVE view's to show: too narrow here, they would be cut to "...".
    Gen_ChartView->yAxis()->setLabelsVisible(false);
    grid->addWidget(Gen_ChartView, 10, 0, 1, 4);
    grid->setRowStretch(10, 1);

    Gen_Save_As_Button = new QPushButton(QStringLiteral("Save As…"), this);
    Gen_Save_As_Button->setToolTip(
        QStringLiteral("Writes the block as a waveform file and makes it the chosen waveform"));
    grid->addWidget(Gen_Save_As_Button, 11, 0, 1, 4);

    for (int c : {1, 3})
        grid->setColumnStretch(c, 1);

    // The chooser and the question below are members that hold functions, so the owner calls them
    // without knowing the dialogs and they can be replaced. Cancelling returns an empty string,
    // which the save handler takes as the end of the save.
    saveChooser = [](QWidget *owner, const QString &dir) {
        QFileDialog dialog(owner, kSaveCaption, dir, QStringLiteral("*.txt"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The name returned ends in .txt already, so that the dialog's own question before
        // replacing a file is about the file that will be written.
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    // True only for Yes. No is the default button, so Enter alone does not replace a file.
    replaceConfirm = [](QWidget *owner, const QString &path) {
        return QMessageBox::question(
                   owner, kSaveCaption,
                   QStringLiteral("%1 already exists.\nDo you want to replace it?")
                       .arg(QFileInfo(path).fileName()),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };

    // Connected only now, after every control and label exists: filling the boxes above already
    // emits signals, and refresh() would have used widgets not yet made.
    auto again = [this] { refresh(); };
    // Shape and units have handlers of their own because other controls must be adjusted before
    // the block is generated. Both end in refresh().
    connect(Gen_Shape_ComboBox, &QComboBox::currentIndexChanged, this, [this] { shapeChanged(); });
    // A change of bits leaves the numbers for amplitude and offset as they are, also when they are
    // in codes.
    connect(Gen_Bits_ComboBox, &QComboBox::currentIndexChanged, this, again);
    connect(Gen_Units_ComboBox, &QComboBox::currentIndexChanged, this, [this] { unitsChanged(); });
    // A formula of 10,000 samples takes a millisecond or two: the block follows every key.
    connect(Gen_Formula_Edit, &QLineEdit::textChanged, this, again);
    // Read on Enter or when the field loses focus, so a half-typed frequency such as "1e" brings
    // no proposals.
    connect(Gen_Wanted_Edit, &QLineEdit::editingFinished, this, again);
    for (QSpinBox *box : {Gen_Samples_SpinBox, Gen_Periods_SpinBox, Gen_Seed_SpinBox})
        connect(box, &QSpinBox::valueChanged, this, again);
    for (QDoubleSpinBox *box :
         {Gen_Amplitude_SpinBox, Gen_Offset_SpinBox, Gen_Duty_SpinBox, Gen_Phase_SpinBox})
        connect(box, &QDoubleSpinBox::valueChanged, this, again);
    connect(Gen_Use_AtClock_Button, &QPushButton::clicked, this, [this] { useAtClock(); });
    connect(Gen_Set_Clock_Button, &QPushButton::clicked, this, [this] {
        // Picking the proposal: its samples here, its clock through the clock panel.
        if (!m_withClock.found)
            return;
        Params p = params();
        // Only the samples are taken over, as the proposal was made for the periods already set.
        // setParams() runs refresh(), which makes the proposal again from the same frequency and
        // periods, so the owner's handler still finds it when the signal comes.
        p.samples = m_withClock.samples;
        setParams(p);
        emit setClockClicked();
    });
    connect(Gen_Save_As_Button, &QPushButton::clicked, this, &GeneratorPanel::saveAsClicked);
    // Gives the first state: it enables the controls the starting shape reads, sets its duty if it
    // has one and fills the labels and the preview through refresh().
    shapeChanged();
}

Params GeneratorPanel::params() const
{
    Params p;
    shapeFromName(Gen_Shape_ComboBox->currentText(), &p.shape);
    p.samples = Gen_Samples_SpinBox->value();
    p.periods = Gen_Periods_SpinBox->value();
    p.bits = bitsAt(Gen_Bits_ComboBox->currentIndex());
    p.inCodes = Gen_Units_ComboBox->currentIndex() == 1;
    p.amplitude = Gen_Amplitude_SpinBox->value();
    p.offset = Gen_Offset_SpinBox->value();
    p.duty = Gen_Duty_SpinBox->value();
    p.phase = Gen_Phase_SpinBox->value();
    p.seed = quint32(Gen_Seed_SpinBox->value());
    p.formula = Gen_Formula_Edit->text();
    return p;
}

// Puts p into the controls and generates from them. The boxes limit and round what they get, so
// params() afterwards can differ from p.
void GeneratorPanel::setParams(const Params &p)
{
    {
        m_refreshing = true;
        // The guard clears the flag at the end of this inner block. The refresh() after it depends
        // on that, as it would return at once with the flag still set.
        const auto done = qScopeGuard([this] { m_refreshing = false; });
        // The shape goes before the duty: its signal runs shapeChanged(), which sets the duty of a
        // square or pulse to that shape's own value, and p.duty must overwrite it.
        Gen_Shape_ComboBox->setCurrentText(shapeName(p.shape));
        Gen_Samples_SpinBox->setValue(p.samples);
        Gen_Periods_SpinBox->setValue(p.periods);
        // A bit count that is not among the choices gives index -1, which is raised to 0, the
        // first choice.
        Gen_Bits_ComboBox->setCurrentIndex(
            int(std::max<qsizetype>(0, bitChoices().indexOf(p.bits))));
        // The units go before amplitude and offset: their signal runs unitsChanged(), which
        // rescales the old levels and sets the decimals that the new levels are rounded to.
        Gen_Units_ComboBox->setCurrentIndex(p.inCodes ? 1 : 0);
        m_inCodes = p.inCodes;
        Gen_Amplitude_SpinBox->setValue(p.amplitude);
        Gen_Offset_SpinBox->setValue(p.offset);
        Gen_Duty_SpinBox->setValue(p.duty);
        Gen_Phase_SpinBox->setValue(p.phase);
        Gen_Seed_SpinBox->setValue(int(p.seed));
        Gen_Formula_Edit->setText(p.formula);
    }
    refresh();
}

// The wanted frequency in Hz, or 0 when the text is not a usable number; refresh() makes no
// proposals for 0.
double GeneratorPanel::wanted() const
{
    double hz = 0;
    // Infinity and NaN need a test of their own, since neither is caught by hz <= 0.
    if (!tryStrToFloat(Gen_Wanted_Edit->text().trimmed(), &hz) || !std::isfinite(hz) || hz <= 0)
        return 0;
    return hz;
}

// Recomputes everything the panel shows and stores. It is cheap enough to run on every key, and
// callers can use it to make sure the block matches the controls before they take it.
void GeneratorPanel::refresh()
{
    if (m_refreshing)
        return;
    const Params p = params();
    m_problem.clear();
    try {
        m_block = generate(p);
    } catch (const HandlerError &e) {
        // When generate() throws, m_block still holds the block of the earlier settings; it is
        // emptied so that it is neither drawn nor saved under the new ones.
        m_block = Block();
        m_problem = e.message();
    }
    // A flat block is refused as gen refuses it: it would play a level, not the frequency.
    if (m_problem.isEmpty()) {
        m_problem = unshownShape(p);
        if (!m_problem.isEmpty())
            m_block = Block();
    }
    Gen_ChartView->setPlot(previewPlot(m_block.samples, kPreviewColumns));

    const double clock = clockInForce ? clockInForce() : 0;
    const double hz = wanted();
    // Both are reset first, so that without a usable frequency or clock the buttons cannot act on
    // a proposal made for earlier values.
    m_atClock = Proposal();
    m_withClock = Proposal();
    // The first proposal keeps the clock in force and so needs to know it; the second picks a
    // clock itself and needs only the frequency and the periods. With no clockInForce set the
    // clock counts as 0 and only the second is made.
    if (hz > 0 && clock > 0)
        m_atClock = proposeAtClock(hz, clock);
    if (hz > 0)
        m_withClock = proposeClock(hz, p.periods);
    Gen_AtClock_Label->setText(atClockText(m_atClock, clock, p));
    // A proposal can be found and still be of no use: with its number of samples this shape may
    // come out flat, which refresh() refuses as a problem.
    Gen_Use_AtClock_Button->setEnabled(m_atClock.found && !flatProposal(m_atClock, p));
    Gen_Clock_Label->setToolTip(m_withClock.found ? settingsText(m_withClock.setting) : QString());
    Gen_Clock_Label->setText(withClockText(m_withClock, p));
    // The owner's handler does nothing when clockText() is empty, so the button is off in that
    // case too.
    Gen_Set_Clock_Button->setEnabled(m_withClock.found && !flatProposal(m_withClock, p) &&
                                     !clockText(m_withClock.clock).isEmpty());

    WireChanges changes;
    QString output = m_problem;
    if (m_problem.isEmpty()) {
        // Worked out only for a valid block. With a problem, its text takes the place of the
        // description and is enough to turn the label red.
        changes = wireChanges(m_block.samples);
        output = playsText(p, m_block, clock, changes);
    }
    Gen_Output_Label->setText(output);
    Gen_Output_Label->setToolTip(output);
    QPalette palette = Gen_Output_Label->palette();
    // A code moved by one is noise; one moved by 256 is another waveform.
    const bool warn = !m_problem.isEmpty() || m_block.clipped > 0 || changes.largest > 1;
    palette.setColor(QPalette::WindowText, warn ? Qt::red : Qt::black);
    Gen_Output_Label->setPalette(palette);
    // Only a problem stops saving. A block with clipped samples or codes that will be moved by 256
    // is shown in red but can be saved.
    Gen_Save_As_Button->setEnabled(m_problem.isEmpty());
}

// A new clock sends no signal to this panel; it is noticed only when refresh() asks clockInForce.
void GeneratorPanel::showEvent(QShowEvent *event)
{
    // The clock may have changed in the DIAG view since this view was last shown.
    refresh();
    QFrame::showEvent(event);
}

void GeneratorPanel::unitsChanged()
{
    // The same level in the other unit.
    const bool codes = Gen_Units_ComboBox->currentIndex() == 1;
    // m_inCodes is the unit the boxes' numbers are in now, so levels already in the chosen unit
    // are not scaled twice.
    if (codes != m_inCodes) {
        const double top = fullScale(bitsAt(Gen_Bits_ComboBox->currentIndex()));
        // If fullScale() is 511, an amplitude of 0.5 as a fraction becomes 255.5 codes, and
        // dividing by 511 brings it back to 0.5.
        const double factor = codes ? top : 1.0 / top;
        // Without the flag the first box's signal would generate a block with one level scaled and
        // the other not.
        m_refreshing = true;
        // Both products are taken before the decimals change, because setDecimals() rounds the
        // value in the box: going to codes, 0.4375 would become 0.4 before it was scaled.
        const double amplitude = Gen_Amplitude_SpinBox->value() * factor;
        const double offset = Gen_Offset_SpinBox->value() * factor;
        // The decimals are set before the values: going to fractions, a box still at one decimal
        // would round 0.4375 to 0.4.
        Gen_Amplitude_SpinBox->setDecimals(codes ? 1 : 4);
        Gen_Offset_SpinBox->setDecimals(codes ? 1 : 4);
        Gen_Amplitude_SpinBox->setValue(amplitude);
        Gen_Offset_SpinBox->setValue(offset);
        m_refreshing = false;
        m_inCodes = codes;
    }
    refresh();
}

// Fits the controls to the chosen shape: a duty, seed or formula the shape does not read is greyed
// out but keeps its value.
void GeneratorPanel::shapeChanged()
{
    generator::Shape shape = generator::Shape::Sine;
    shapeFromName(Gen_Shape_ComboBox->currentText(), &shape);
    const ShapeRow &row = shapeRow(shape);
    const std::pair<ShapeParam, QWidget *> controls[] = {
        {ShapeParam::Duty, Gen_Duty_SpinBox},
        {ShapeParam::Seed, Gen_Seed_SpinBox},
        {ShapeParam::Formula, Gen_Formula_Edit},
    };
    for (const auto &[param, control] : controls)
        control->setEnabled(row.reads(param));
    // A square and a pulse each start from their own duty, as they do in gen.
    if (row.reads(ShapeParam::Duty)) {
        // Blocked because the refresh() at the end covers this change; the box's own signal would
        // generate the same block once more.
        const QSignalBlocker quiet(Gen_Duty_SpinBox);
        Gen_Duty_SpinBox->setValue(row.duty);
    }
    refresh();
}

// Takes both samples and periods from the proposal and leaves the clock alone. The other settings
// come from params() and stay as they are.
void GeneratorPanel::useAtClock()
{
    if (!m_atClock.found)
        return;
    Params p = params();
    p.samples = m_atClock.samples;
    p.periods = m_atClock.periods;
    // The numbers are already copied into p, so it does no harm that the refresh() in here
    // replaces m_atClock.
    setParams(p);
}
