/*
 * Drives the main window through its own widgets, as an operator would, and checks three things:
 * what it shows, what it reports as errors and which bytes reach a simulated instrument. Most
 * tests build a fresh Window fixture, take a simulator from it, click or type, and then compare
 * the received bytes with the exact command text. Tests that look at one action among several
 * first let the traffic settle and clear the simulator, so earlier commands don't count. Two tests
 * also build a second main window to stand for the next run, which shows what is carried over
 * through the settings.
 */
#include "clocksearch.h"
#include "viewsettings.h"
#include "windowfixture.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Caption colour of a view tab that is not the current one; the current tab is black.
// windowAndLooks() and tabs() both rely on this pair to tell which view is selected.
const QColor kGreyColor(128, 128, 128);

#ifdef Q_OS_UNIX

// Whatever opens the FIFO for reading while this lives gets an end of file at once instead of
// waiting for a writer: a window that reads it is then slow to fail, never stuck.
class FifoUnblocker
{
public:
    // The path is encoded once and captured by value, because the reference handed in may be gone
    // while the thread still runs. The thread is only created in the initialiser list and starts
    // in the body, when all members exist.
    explicit FifoUnblocker(const QString &path)
        : m_thread(QThread::create([this, name = QFile::encodeName(path)] {
              while (!m_stop) {
                  // With O_NONBLOCK, opening the write end fails at once when nobody reads, so the
                  // loop just tries again 5 ms later. When a reader is there the open succeeds,
                  // and the immediate close gives that reader its end of file. If the path is a
                  // folder, each open simply fails.
                  const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0)
                      ::close(fd);
                  QThread::msleep(5);
              }
          }))
    {
        m_thread->start();
    }
    ~FifoUnblocker()
    {
        // The flag has to be set before the wait, or the loop would never end. The wait lasts
        // about one 5 ms sleep at most, and it must finish before the members go, since a QThread
        // may not be destroyed while it runs.
        m_stop = true;
        m_thread->wait();
    }

private:
    // Declared ahead of the thread on purpose: members are destroyed in reverse order, so the flag
    // the loop reads outlives the thread object. It is atomic because the destructor sets it from
    // another thread.
    std::atomic_bool m_stop = false;
    std::unique_ptr<QThread> m_thread;
};

// Global because a Qt message handler is a plain function pointer and can't carry a list of its
// own. A test must clear it before it installs keepWarnings().
QStringList g_warnings;
void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Only warnings are collected. Other message types are dropped while this handler is
    // installed, as nothing is passed on to the previous one.
    if (type == QtWarningMsg)
        g_warnings.append(text);
}

// The type of what is at the path itself, a link not followed.
mode_t fileType(const QString &path)
{
    struct stat st
    {
    };
    // A failed lstat gives 0, which matches no real file type, so a path that has vanished
    // compares unequal to the type noted earlier. For a link the answer is the link type, whatever
    // it points to.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}
#endif
} // namespace

// Qt Test calls the private slots one by one. A slot whose name ends in _data isn't a test: it
// fills the table of rows for the slot of the same name without the suffix, which then runs once
// for each row. Since windows are local to the slots, widget state doesn't pass from one test or
// row to the next.
class TstWindow : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void windowAndLooks();
    void tabs_data();
    void tabs();
    void clearAndScroll();
    void sharedErrorMechanism();
    void logLine();
    void ownerDrawnLists();
    void screenshot();
    void desktopHabits();
    void viewChoicesKeptBetweenRuns();
    void settingsNotAFileIgnored_data();
    void settingsNotAFileIgnored();

    void openAndCloseCom();
    void openComFailsThenWorks();
    void receivedTextAndReadReply();
    void lostDeviceLine();
    void closingTheWindowClosesThePort();

    void clockPanel_data();
    void clockPanel();
    void clockPanelInvalidFloat();

    void runStop();
    void restarts();
    void gapEditTyping();

    void consoleBytes();
};

// Each row gives one widget's state in a window that has just been built and not shown. Geometry
// is relative to the parent widget, so small coordinates such as (24, 30) can belong to something
// deep inside a panel, and moving a panel leaves the rows of its children valid. A null text means
// that the text isn't compared.
void TstWindow::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("checked"); // check state or selected item; -1: not applicable
    QTest::newRow("Preset_Label") << QStringLiteral("Preset_Label") << QRect(60, 16, 48, 18)
                                  << QStringLiteral("Preset") << true << true << -1;
    QTest::newRow("Preset_ComboBox") << QStringLiteral("Preset_ComboBox") << QRect(32, 39, 120, 24)
                                     << QString() << true << true << 0;
    QTest::newRow("Custom_Label") << QStringLiteral("Custom_Label") << QRect(264, 16, 48, 18)
                                  << QStringLiteral("Custom") << true << true << -1;
    QTest::newRow("Set_Custom_Button")
        << QStringLiteral("Set_Custom_Button") << QRect(232, 39, 121, 26)
        << QStringLiteral("Set_Custom") << true << true << -1;
    QTest::newRow("Target_Label") << QStringLiteral("Target_Label") << QRect(427, 16, 48, 18)
                                  << QStringLiteral("Target") << true << true << -1;
    QTest::newRow("Target_Edit") << QStringLiteral("Target_Edit") << QRect(392, 38, 128, 27)
                                 << QStringLiteral("1.250000E+9") << true << true << -1;
    QTest::newRow("Target_desc_Label")
        << QStringLiteral("Target_desc_Label") << QRect(408, 72, 98, 14)
        << QStringLiteral("Ex: 1e9, 500e6") << true << true << -1;
    QTest::newRow("Actual_Label") << QStringLiteral("Actual_Label") << QRect(604, 16, 48, 18)
                                  << QStringLiteral("Actual") << true << true << -1;
    QTest::newRow("Actual_Edit") << QStringLiteral("Actual_Edit") << QRect(560, 38, 128, 27)
                                 << QStringLiteral("1.250000E+9") << true << true << -1;
    QTest::newRow("Actual_desc_Label")
        << QStringLiteral("Actual_desc_Label") << QRect(569, 72, 119, 14)
        << QStringLiteral("Actual Clock Rate") << true << true << -1;
    // This caption is there before any rate has been applied. N=600 is also the setting that
    // clockPanel() sees sent for the first preset, 1.5 GHz.
    QTest::newRow("Synth_Values_Label")
        << QStringLiteral("Synth_Values_Label") << QRect(112, 72, 161, 14)
        << QStringLiteral("D=2, N=600, F=0, M=2095") << true << true << -1;
    QTest::newRow("Set_D2A_Clock_Panel")
        << QStringLiteral("Set_D2A_Clock_Panel") << QRect(8, 88, 760, 101) << QString() << true
        << true << -1;
    QTest::newRow("Loop_Label") << QStringLiteral("Loop_Label") << QRect(24, 30, 47, 19)
                                << QStringLiteral("Loop:") << true << true << -1;
    QTest::newRow("Loop_ComboBox") << QStringLiteral("Loop_ComboBox") << QRect(88, 23, 96, 26)
                                   << QString() << true << true << 0;
    QTest::newRow("Level_Label") << QStringLiteral("Level_Label") << QRect(16, 79, 82, 18)
                                 << QStringLiteral("Gap Level:") << true << true << -1;
    QTest::newRow("Gap_Level_Edit") << QStringLiteral("Gap_Level_Edit") << QRect(110, 76, 74, 26)
                                    << QStringLiteral("255") << true << true << -1;
    QTest::newRow("Auto_Trigger_RadioButton")
        << QStringLiteral("Auto_Trigger_RadioButton") << QRect(224, 16, 101, 21)
        << QStringLiteral("Auto-Trigger") << true << true << 1;
    QTest::newRow("Trigger_Once_RadioButton")
        << QStringLiteral("Trigger_Once_RadioButton") << QRect(224, 48, 106, 21)
        << QStringLiteral("Trigger Once") << true << true << 0;
    QTest::newRow("External_Trigger_RadioButton")
        << QStringLiteral("External_Trigger_RadioButton") << QRect(224, 80, 124, 21)
        << QStringLiteral("External Trigger") << true << true << 0;
    QTest::newRow("Set_D2A_Clock_Panel1")
        << QStringLiteral("Set_D2A_Clock_Panel1") << QRect(8, 224, 380, 120) << QString() << true
        << true << -1;
    QTest::newRow("Get_WFM_BitBtn") << QStringLiteral("Get_WFM_BitBtn") << QRect(83, 11, 176, 30)
                                    << QStringLiteral("GET WFM from file") << true << true << -1;
    QTest::newRow("GET_WFM_Edit") << QStringLiteral("GET_WFM_Edit") << QRect(16, 52, 320, 26)
                                  << QStringLiteral("No File Selected.") << false << true << -1;
    QTest::newRow("WFM_Size_Label") << QStringLiteral("WFM_Size_Label") << QRect(53, 80, 96, 18)
                                    << QStringLiteral("WFM_Size = 0") << true << true << -1;
    QTest::newRow("Scale_WFM_CheckBox")
        << QStringLiteral("Scale_WFM_CheckBox") << QRect(40, 115, 100, 21)
        << QStringLiteral("Scale_WFM") << true << true << 0;
    // Index 2 is the entry that windowAndLooks() reads as "12-bit". The list is disabled, so the
    // operator sees the resolution but can't change it.
    QTest::newRow("Resolution_ComboBox")
        << QStringLiteral("Resolution_ComboBox") << QRect(167, 112, 120, 24) << QString() << false
        << true << 2;
    QTest::newRow("Shape1") << QStringLiteral("Shape1") << QRect(31, 148, 301, 1) << QString()
                            << true << true << -1;
    QTest::newRow("Write_Binary_BitBtn")
        << QStringLiteral("Write_Binary_BitBtn") << QRect(72, 160, 208, 37)
        << QStringLiteral("Write WFM to VRT52000") << true << true << -1;
    QTest::newRow("Override_WFM_Size_CheckBox")
        << QStringLiteral("Override_WFM_Size_CheckBox") << QRect(40, 212, 109, 21)
        << QStringLiteral("Override Size") << true << true << 1;
    QTest::newRow("WFM_Size_Edit") << QStringLiteral("WFM_Size_Edit") << QRect(176, 208, 96, 26)
                                   << QStringLiteral("512") << true << true << -1;
    QTest::newRow("Set_D2A_Clock_Panel3")
        << QStringLiteral("Set_D2A_Clock_Panel3") << QRect(401, 225, 368, 247) << QString() << true
        << true << -1;
    QTest::newRow("Type_RadioGroup") << QStringLiteral("Type_RadioGroup") << QRect(16, 8, 176, 66)
                                     << QStringLiteral("Type") << false << true << 0;
    QTest::newRow("Divide_RadioGroup")
        << QStringLiteral("Divide_RadioGroup") << QRect(208, 8, 152, 66)
        << QStringLiteral("CLK Divide") << false << true << 0;
    QTest::newRow("Set_D2A_Clock_Panel4")
        << QStringLiteral("Set_D2A_Clock_Panel4") << QRect(8, 384, 376, 88) << QString() << true
        << true << -1;
    QTest::newRow("Offset_RadioGroup")
        << QStringLiteral("Offset_RadioGroup") << QRect(32, 8, 185, 41) << QStringLiteral("")
        << false << false << 0;
    QTest::newRow("RUN_BitBtn") << QStringLiteral("RUN_BitBtn") << QRect(320, 16, 102, 33)
                                << QStringLiteral("RUN") << true << true << -1;
    // Hidden at the start even though its text is already in place. runStop() shows when it
    // appears: RUN pressed while the port is closed.
    QTest::newRow("Connected_Label") << QStringLiteral("Connected_Label") << QRect(440, 30, 128, 19)
                                     << QStringLiteral("Not Connected!") << true << false << -1;
    QTest::newRow("Soft_Trigger_BitBtn")
        << QStringLiteral("Soft_Trigger_BitBtn") << QRect(592, 19, 112, 30)
        << QStringLiteral("Soft Trigger") << false << true << -1;
    QTest::newRow("Set_D2A_Clock_Label")
        << QStringLiteral("Set_D2A_Clock_Label") << QRect(16, 64, 310, 17)
        << QStringLiteral("1) Set D/A Clock Rate   (25 MHz to 2 GHz)") << true << true << -1;
    QTest::newRow("Load_Setup_Label")
        << QStringLiteral("Load_Setup_Label") << QRect(16, 202, 113, 17)
        << QStringLiteral("2) Trigger Setup") << true << true << -1;
    QTest::newRow("Load_WFM_Label")
        << QStringLiteral("Load_WFM_Label") << QRect(408, 202, 237, 17)
        << QStringLiteral("3) GET, Modify, WRITE  Waveform") << true << true << -1;
    QTest::newRow("Write_WFM_slow_BitBtn")
        << QStringLiteral("Write_WFM_slow_BitBtn") << QRect(704, 192, 64, 30)
        << QStringLiteral("Write") << false << false << -1;
    QTest::newRow("Functions_Label")
        << QStringLiteral("Functions_Label") << QRect(16, 363, 226, 19)
        << QStringLiteral("Function Generation (TBD)") << false << true << -1;
    // User_Panel, Serial_Panel and Plot_Panel have the same rectangle and lie on top of each
    // other. The first two both count as not hidden at this point, because the choice of a single
    // view comes with the start-up after show(), which tabs() waits for.
    QTest::newRow("User_Panel") << QStringLiteral("User_Panel") << QRect(8, 80, 784, 488)
                                << QString() << true << true << -1;
    QTest::newRow("Debug_Label")
        << QStringLiteral("Debug_Label") << QRect(24, 8, 515, 17)
        << QStringLiteral(
               "Serial Port Debug / REPL Tester  ==>  Select DIAG tab for User Functions.")
        << true << true << -1;
    QTest::newRow("Active_CheckBox") << QStringLiteral("Active_CheckBox") << QRect(632, 8, 121, 19)
                                     << QStringLiteral("Show Active COMs") << true << true << 0;
    QTest::newRow("BClearMemo") << QStringLiteral("BClearMemo") << QRect(24, 40, 104, 32)
                                << QStringLiteral("Clear Memo") << true << true << -1;
    QTest::newRow("Open_COM_Button") << QStringLiteral("Open_COM_Button") << QRect(24, 106, 104, 25)
                                     << QStringLiteral("Open COM") << true << true << -1;
    QTest::newRow("Close_COM_Button")
        << QStringLiteral("Close_COM_Button") << QRect(24, 136, 104, 25)
        << QStringLiteral("Close_COM") << true << true << -1;
    QTest::newRow("run_Button") << QStringLiteral("run_Button") << QRect(24, 186, 104, 25)
                                << QStringLiteral("RUN") << true << true << -1;
    QTest::newRow("stop_Button") << QStringLiteral("stop_Button") << QRect(24, 216, 104, 25)
                                 << QStringLiteral("STOP") << true << true << -1;
    QTest::newRow("test1_Button") << QStringLiteral("test1_Button") << QRect(24, 265, 104, 25)
                                  << QStringLiteral("test1") << true << true << -1;
    QTest::newRow("test2_Button") << QStringLiteral("test2_Button") << QRect(24, 295, 104, 25)
                                  << QStringLiteral("test2") << true << true << -1;
    QTest::newRow("MicroPython_Button")
        << QStringLiteral("MicroPython_Button") << QRect(24, 352, 104, 25)
        << QStringLiteral("MicroPython") << true << true << -1;
    QTest::newRow("Soft_Boot_Button")
        << QStringLiteral("Soft_Boot_Button") << QRect(24, 384, 104, 25)
        << QStringLiteral("Soft_Boot") << true << true << -1;
    QTest::newRow("Toggle_Button") << QStringLiteral("Toggle_Button") << QRect(24, 416, 104, 25)
                                   << QStringLiteral("Toggle") << true << true << -1;
    QTest::newRow("Stop_Toggle_Button")
        << QStringLiteral("Stop_Toggle_Button") << QRect(24, 447, 104, 25)
        << QStringLiteral("Stop_Toggle") << true << true << -1;
    QTest::newRow("Memo") << QStringLiteral("Memo") << QRect(152, 40, 612, 280) << QString() << true
                          << true << -1;
    QTest::newRow("Status_Memo") << QStringLiteral("Status_Memo") << QRect(152, 336, 612, 136)
                                 << QString() << true << true << -1;
    QTest::newRow("Serial_Panel") << QStringLiteral("Serial_Panel") << QRect(8, 80, 784, 488)
                                  << QString() << true << true << -1;
    QTest::newRow("Status_Label") << QStringLiteral("Status_Label") << QRect(10, 11, 273, 19)
                                  << QStringLiteral("Scanning has not been run yet.") << true
                                  << true << -1;
    QTest::newRow("Scan_BitBtn") << QStringLiteral("Scan_BitBtn") << QRect(560, 16, 104, 40)
                                 << QStringLiteral("SCAN") << true << true << -1;
    QTest::newRow("Exit_Button") << QStringLiteral("Exit_Button") << QRect(688, 16, 92, 40)
                                 << QStringLiteral("EXIT") << true << true << -1;
    // The three tabs are 154 wide and overlap by 2 pixels: this one ends at 8 + 154 = 162 and the
    // next starts at 160, whose end at 314 in turn passes the 312 of the third.
    QTest::newRow("DIAG_Panel") << QStringLiteral("DIAG_Panel") << QRect(8, 48, 154, 33)
                                << QStringLiteral("DIAG") << true << true << -1;
    QTest::newRow("REPL_Panel") << QStringLiteral("REPL_Panel") << QRect(160, 48, 154, 33)
                                << QStringLiteral("REPL") << true << true << -1;
    QTest::newRow("WAVE_Panel") << QStringLiteral("WAVE_Panel") << QRect(312, 48, 154, 33)
                                << QStringLiteral("WAVE") << true << true << -1;
    QTest::newRow("Plot_Panel") << QStringLiteral("Plot_Panel") << QRect(8, 80, 784, 488)
                                << QString() << true << false << -1;
    QTest::newRow("Wave_Label") << QStringLiteral("Wave_Label") << QRect(24, 8, 736, 17)
                                << QStringLiteral("Waveform  ==>  blue: sent by the next write.  "
                                                  "Wheel or drag: zoom.  Double click: all.")
                                << true << true << -1;
    QTest::newRow("Wave_ChartView") << QStringLiteral("Wave_ChartView") << QRect(16, 32, 456, 392)
                                    << QString() << true << true << -1;
    QTest::newRow("Wave_Stats_Label")
        << QStringLiteral("Wave_Stats_Label") << QRect(16, 428, 752, 52)
        << QStringLiteral("No File Selected.") << true << true << -1;
    QTest::newRow("Generator_Panel") << QStringLiteral("Generator_Panel")
                                     << QRect(480, 30, 296, 394) << QString() << true << true << -1;
    // Lies inside the status bar's area: it spans 580 to 597 vertically where the bar spans 577 to
    // 600. It is hidden at the start, so the bar is then seen in full.
    QTest::newRow("Work_ProgressBar")
        << QStringLiteral("Work_ProgressBar") << QRect(568, 580, 224, 17) << QString() << true
        << false << -1;
    QTest::newRow("Write_Binary_BitBtn1")
        << QStringLiteral("Write_Binary_BitBtn1") << QRect(408, 26, 120, 30)
        << QStringLiteral("Write Binary") << false << false << -1;
    QTest::newRow("Path_StatusBar") << QStringLiteral("Path_StatusBar") << QRect(0, 577, 800, 23)
                                    << QString() << true << true << -1;
}

// Finds the widget by its object name, so renaming an object breaks its row even if the window
// looks the same. The window is built again for each row, which keeps the rows independent of
// their order.
void TstWindow::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    QFETCH(int, checked);
    Window w;
    auto *widget = w->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->geometry(), geometry);
    if (!text.isNull()) {
        // Labels, edits and buttons have a "text" property, while group boxes have a "title"
        // instead. Asking for a missing property gives an invalid QVariant, and that is what
        // selects the title.
        const QVariant t = widget->property("text");
        QCOMPARE(t.isValid() ? t.toString() : widget->property("title").toString(), text);
    }
    QCOMPARE(widget->isEnabled(), enabled);
    // isHidden() is used because the window is never shown here: isVisible() would be false for
    // every child of an unshown window and would tell nothing about the widget's own setting.
    QCOMPARE(!widget->isHidden(), visible);
    // One number covers three kinds of widget: the current index of a list, 0 or 1 for a check box
    // or single radio button, and for a radio group the number of the selected item.
    if (checked >= 0) {
        if (auto *combo = qobject_cast<QComboBox *>(widget))
            QCOMPARE(combo->currentIndex(), checked);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            QCOMPARE(int(button->isChecked()), checked);
        else {
            // Items of a radio group are found by a naming rule: the group's name followed by
            // _Item and the index, so Type_RadioGroup with 0 expects Type_RadioGroup_Item0 to be
            // checked.
            auto *item =
                widget->findChild<QRadioButton *>(name + QStringLiteral("_Item%1").arg(checked));
            QVERIFY(item && item->isChecked());
        }
    }
}

// Covers start-up properties that don't fit the columns of layout_data(). The window is not shown,
// so these are the values from construction, before the start-up step changes the view.
void TstWindow::windowAndLooks()
{
    Window w;
    QCOMPARE(w->windowTitle(), QStringLiteral("VRT52000 Exerciser for Windows"));
    QCOMPARE(w->size(), QSize(800, 600));
    // Equal minimum and maximum sizes are what keeps the operator from resizing the window. The
    // fixed coordinates in layout_data() depend on that.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QCOMPARE(fontColor(w->Status_Label), QColor(0, 128, 128));
    QCOMPARE(fontColor(w->Scan_BitBtn), QColor(0, 128, 0));
    QCOMPARE(fontColor(w->RUN_BitBtn), QColor(0, 128, 0));
    QCOMPARE(fontColor(w->Connected_Label), QColor(255, 0, 0));
    QCOMPARE(fontColor(w->Preset_Label), QColor(0, 128, 128));
    QCOMPARE(fontColor(w->Set_D2A_Clock_Label), QColor(0, 0, 255));
    QVERIFY(w->Set_D2A_Clock_Label->font().bold() && w->Set_D2A_Clock_Label->font().italic());
    // With 17 entries the last index is 16, which the "preset 25e6" row of clockPanel_data()
    // selects. Adding or reordering presets means changing that table as well.
    QCOMPARE(w->Preset_ComboBox->count(), 17);
    QCOMPARE(w->Preset_ComboBox->itemText(16), QStringLiteral("25e6"));
    QCOMPARE(w->Resolution_ComboBox->currentText(), QStringLiteral("12-bit"));
    QCOMPARE(w->Loop_ComboBox->itemText(1), QStringLiteral("Infinite"));
    QCOMPARE(w->BClearMemo->toolTip(),
             QStringLiteral("Clear the Memo below : \r\nin the memo , you see what "
                            "is received\r\nfrom the opened serial port"));
    QCOMPARE(w->Stop_Toggle_Button->toolTip(), QStringLiteral("Stop Toggle"));
    QCOMPARE(w->Timer1->interval(), 500);
    QVERIFY(!w->Timer1->isActive());
    QCOMPARE(w->OpenDialog1.filter, QStringLiteral("*.txt|*.txt"));
    QCOMPARE(w->Serial->Device, QStringLiteral("COM1"));
    QVERIFY(!w->Serial->Active());
    // The two memos start differently: Memo holds one empty line, while Status_Memo holds no line
    // at all. closingTheWindowClosesThePort() sees that first empty line again in front of the
    // logged text.
    QCOMPARE(w->Memo->lines(), QStringList{QString()});
    QCOMPARE(w->Status_Memo->lines(), QStringList{});
    QCOMPARE(w->Memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(w->Status_Memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    // The colours say that REPL is the current tab after construction. The switch to DIAG happens
    // only after the window is shown.
    QCOMPARE(fontColor(w->DIAG_Panel), kGreyColor);
    QCOMPARE(fontColor(w->REPL_Panel), QColor(0, 0, 0));
    QCOMPARE(w->Target_Edit->alignment(), Qt::AlignCenter);
}

void TstWindow::tabs_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("left") << int(Qt::LeftButton);
    QTest::newRow("right") << int(Qt::RightButton);
    QTest::newRow("middle") << int(Qt::MiddleButton);
}

// Runs the same sequence for three mouse buttons, since the tabs are meant to react to any of them
// alike.
void TstWindow::tabs()
{
    QFETCH(int, button);
    Window w;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    auto press = [&](QWidget *tab) {
        // Sends a press without a release, so a tab has to switch on the press itself. A handler
        // moved to the release or to a click would fail here.
        QTest::mousePress(tab, Qt::MouseButton(button), {}, QPoint(5, 5));
    };
    // A view counts as current only when panel visibility, caption colour, bold font and frame
    // shadow all agree, so a switch that updates just some of them is caught.
    auto diagCurrent = [&] {
        return w->User_Panel->isVisible() && !w->Serial_Panel->isVisible() &&
               fontColor(w->DIAG_Panel) == QColor(0, 0, 0) &&
               fontColor(w->REPL_Panel) == kGreyColor && w->DIAG_Panel->font().bold() &&
               !w->REPL_Panel->font().bold() && w->DIAG_Panel->frameShadow() == QFrame::Sunken &&
               w->REPL_Panel->frameShadow() == QFrame::Raised;
    };
    auto replCurrent = [&] {
        return !w->User_Panel->isVisible() && w->Serial_Panel->isVisible() &&
               fontColor(w->REPL_Panel) == QColor(0, 0, 0) &&
               fontColor(w->DIAG_Panel) == kGreyColor && w->REPL_Panel->font().bold() &&
               w->REPL_Panel->frameShadow() == QFrame::Sunken;
    };
    // The start-up puts the DIAG view first.
    QTRY_VERIFY(diagCurrent());
    press(w->DIAG_Panel);
    QVERIFY(diagCurrent());
    press(w->REPL_Panel);
    QVERIFY(replCurrent());
    // Pressing the tab that is already current must leave everything as it is; the press on DIAG
    // above checks the same for the other view.
    press(w->REPL_Panel);
    QVERIFY(replCurrent());
    press(w->DIAG_Panel);
    QVERIFY(diagCurrent());
}

// Checks that one logged line brings both memos to their end, and that the clear button empties
// both of them.
void TstWindow::clearAndScroll()
{
    Window w;
    w->show();
    w->REPL_PanelMouseDown();
    for (int i = 0; i < 200; ++i) {
        w->LogLine(QStringLiteral("line %1").arg(i));
        w->Status_Memo->addLine(QStringLiteral("status %1").arg(i));
    }
    QScrollBar *memoBar = w->Memo->verticalScrollBar();
    QScrollBar *statusBar = w->Status_Memo->verticalScrollBar();
    // Guards the comparisons below: if the text fitted without scrolling, value and maximum would
    // both be 0 and the check would pass without proving anything.
    QVERIFY(statusBar->maximum() > 0);
    statusBar->setValue(0);
    memoBar->setValue(0);
    // Only Memo gets a new line, yet the bar of Status_Memo has to move to its end too, after both
    // bars were put at the top.
    w->LogLine(QStringLiteral("one more"));
    QCOMPARE(statusBar->value(), statusBar->maximum());
    QCOMPARE(memoBar->value(), memoBar->maximum());
    QTest::mouseClick(w->BClearMemo, Qt::LeftButton);
    QCOMPARE(w.memo(), QStringList());
    QCOMPARE(w.status(), QStringList());
    QVERIFY(w.errors.isEmpty());
}

// A bad entry must turn into one message in w.errors and stop its own action there, without
// stopping the events that come after it.
void TstWindow::sharedErrorMechanism()
{
    Window w;
    w->Target_Edit->setText(QStringLiteral("abc"));
    QTest::mouseClick(w->Set_Custom_Button, Qt::LeftButton);
    QCOMPARE(w.errors,
             QStringList{QStringLiteral("\"abc\" is an invalid float in Target (a rate of "
                                        "25 MHz to 2 GHz): nothing sent, no clock "
                                        "rate has been set yet.")});
    // A refused entry changes nothing else.
    QCOMPARE(w->Custom_Label->text(), QStringLiteral("Custom"));
    QCOMPARE(w->Target_Edit->text(), QStringLiteral("abc"));
    QCOMPARE(w->Synth_Values_Label->text(), QStringLiteral("D=2, N=600, F=0, M=2095"));
    // The next event is handled as usual.
    w->LogLine(QStringLiteral("x"));
    QTest::mouseClick(w->BClearMemo, Qt::LeftButton);
    QCOMPARE(w.memo(), QStringList());
    // Still the one error from the refused entry: logging and clearing afterwards added none.
    QCOMPARE(w.errors.size(), 1);
}

// Line breaks inside a logged text split it into lines of their own. A leading "\r\n" therefore
// gives an empty line first, and "a\r\nb" ends up as two lines, with no carriage return left in
// either.
void TstWindow::logLine()
{
    Window w;
    w->Memo->clear();
    w->LogLine(QStringLiteral("first"));
    w->LogLine(QStringLiteral("\r\n=====> COMMAND MODE"));
    w->LogLine(QStringLiteral("a\r\nb"));
    QCOMPARE(w.memo(), (QStringList{"first", "", "=====> COMMAND MODE", "a", "b"}));
}

// Calls the drawing handler directly on an image the size of one list entry, 120 by 18, so the
// pixels can be checked without opening a popup.
void TstWindow::ownerDrawnLists()
{
    Window w;
    QImage image(120, 18, QImage::Format_RGB32);
    for (bool selected : {true, false}) {
        // Magenta stands for pixels nobody has painted. If the handler left the background alone,
        // the pixel at (1, 1) would still be magenta and fail the comparison.
        image.fill(Qt::magenta);
        QPainter painter(&image);
        w->Preset_ComboBoxDrawItem(w->Preset_ComboBox, &painter, 0, image.rect(), selected);
        // Painting has to be finished before the image is read.
        painter.end();
        const QColor background =
            w->Preset_ComboBox->palette().color(selected ? QPalette::Highlight : QPalette::Base);
        QCOMPARE(image.pixelColor(1, 1), background);
        // The text is centred: ink in the middle, none at the edges.
        int left = image.width(), right = -1;
        // The ink limits start crossed, left at 120 and right at -1, so an entry drawn without
        // text leaves them that way and fails the right > left check.
        bool blackInk = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != background) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                    const QColor c = image.pixelColor(x, y);
                    // The limit of 60 lets antialiased edges through but still asks for some
                    // nearly black pixel. As it applies to both passes, the text must stay dark on
                    // the highlight colour too.
                    blackInk |= c.red() < 60 && c.green() < 60 && c.blue() < 60;
                }
        QVERIFY(right > left);
        // The middle of the ink may be up to 3 pixels from the image's middle at 60, which leaves
        // room for the uneven side bearings of the glyphs.
        QVERIFY(qAbs((left + right) / 2 - image.width() / 2) <= 3);
        QVERIFY(blackInk);
    }
    QVERIFY(!w->Resolution_ComboBox->isEnabled());
}

void TstWindow::screenshot()
{
    Window w;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    // The start-up step hides the REPL panel a little after the window appears. Grabbing earlier
    // could catch the wrong view in the DIAG picture.
    QTRY_VERIFY(!w->Serial_Panel->isVisible());
    // The pictures go to the folder named in this environment variable, or to the temporary folder
    // when it is not set. The folder must exist already, since saving doesn't create it.
    const QString dir = qEnvironmentVariable("VRT520_SCREENSHOT_DIR", QDir::tempPath());
    QImage shot = w->grab().toImage();
    QCOMPARE(shot.size(), QSize(800, 600));
    QVERIFY(shot.save(dir + QStringLiteral("/vrt520-diag.png")));
    w->REPL_PanelMouseDown();
    QVERIFY(w->grab().save(dir + QStringLiteral("/vrt520-repl.png")));
}

// Follows the port through each state in turn: no record of an instrument, opened, opened again,
// closed, closed again. The order matters, as each click depends on what the one before it left
// behind.
void TstWindow::openAndCloseCom()
{
    Window w;
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QCOMPARE(w.memo().last(),
             QStringLiteral(
                 "Missing vrt520_com_sn.lumivane. Must Re-Scan or push RESET button on box."));

    SimInstrument &sim = w.recordedInstrument();
    const QString path = w.fx.portPath(QStringLiteral("COM1"));
    w->Memo->clear();
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QCOMPARE(w.status(), QStringList{"Port = " + path + " connected"});
    QCOMPARE(w.memo(), QStringList{"Opened COM1 successfully."});
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QCOMPARE(w.memo().last(), QStringLiteral("Already Opened on COM1."));
    // The second click on an open port only logs a line. A single status line proves that the port
    // wasn't opened anew.
    QCOMPARE(w.status().size(), 1);

    // No scan has found the instrument: the close names nobody.
    QTest::mouseClick(w->Close_COM_Button, Qt::LeftButton);
    QVERIFY(!w->Serial->Active());
    // Closing also clears the device name, so the name in a later message has to come from
    // somewhere else: from FoundPortName, as the next two clicks show. While it is empty the
    // message begins with a bare space.
    QCOMPARE(w->Serial->Device, QString());
    QCOMPARE(w.status().last(), "Port = " + path + " closed");
    QTest::mouseClick(w->Close_COM_Button, Qt::LeftButton);
    QCOMPARE(w.memo().last(), QStringLiteral(" already closed."));
    w->session().FoundPortName = QStringLiteral("COM1");
    QTest::mouseClick(w->Close_COM_Button, Qt::LeftButton);
    QCOMPARE(w.memo().last(), QStringLiteral("COM1 already closed."));
    // Opening and closing by themselves write nothing to the instrument.
    QCOMPARE(sim.received(), QByteArray());
    QVERIFY(w.errors.isEmpty());
}

void TstWindow::openComFailsThenWorks()
{
    Window w;
    // The record holds two lines ended by CR LF, and the second names the port that the button
    // tries. No simulator exists for COM2 yet, so the open has to fail.
    w.fx.writeRecord("SN0001\r\nCOM2\r\n");
    w->Memo->clear();
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QCOMPARE(w.memo(), (QStringList{"Exception : Could not open device " + w.fx.portPath("COM2"),
                                    "Get_COM_Port = COM2"}));
    QCOMPARE(w.status(), QStringList());
    QVERIFY(!w->Serial->Active());
    // The device appears after the failure, and the same button must then work in the same window.
    // This shows that a failed open leaves the port object usable.
    w.fx.addSim(QStringLiteral("COM2"));
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QCOMPARE(w.memo().last(), QStringLiteral("Opened COM2 successfully."));
}

// Checks how incoming text reaches Memo and how long ReadReply() takes with the port open and
// closed.
void TstWindow::receivedTextAndReadReply()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    w->Memo->clear();
    sim.send("\r\n  \r\n");
    // Blank lines are counted in the status memo but not shown in Memo. Waiting for the count
    // proves that the bytes have arrived, so the empty Memo below isn't merely early.
    QTRY_VERIFY(w.status().last().startsWith(QStringLiteral("ReadCount = ")));
    QCOMPARE(w.memo(), QStringList());
    sim.send(" \r\nhello\r\nworld\r\n");
    QTRY_COMPARE(w.memo(), (QStringList{"hello", "world"}));

    QElapsedTimer t;
    t.start();
    w->ReadReply();
    // With the port open, ReadReply() takes at least 100 ms even though nothing comes in. Closed,
    // it has to return almost at once, which the limit of 20 ms below checks.
    QVERIFY(t.elapsed() >= 100);
    QCOMPARE(w.memo().size(), 2);
    w->Serial->close();
    t.restart();
    w->ReadReply();
    QVERIFY(t.elapsed() < 20);
}

// A device that disappears is reported once, and the operator can then close the port and open it
// again when the device is back.
void TstWindow::lostDeviceLine()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    sim.vanish();
    const QString lost = "Port = " + w.fx.portPath("COM1") + " lost";
    QTRY_VERIFY(w.status().contains(lost));
    // The extra 200 ms give a repeated report time to show up; without them the count of 1 could
    // pass too early.
    QTest::qWait(200);
    QCOMPARE(w.status().count(lost), 1);
    QTest::mouseClick(w->Close_COM_Button, Qt::LeftButton);
    QVERIFY(!w->Serial->Active());
    w.fx.addSim(QStringLiteral("COM1"));
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QVERIFY(w->Serial->Active());
}

// The window is closed with the port still open. The close must release the port and leave its
// status line, while Memo keeps only what was logged before.
void TstWindow::closingTheWindowClosesThePort()
{
    Window w;
    w.recordedInstrument();
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QVERIFY(w->Serial->Active());
    w->close();
    QVERIFY(!w->Serial->Active());
    QCOMPARE(w.status().last(), "Port = " + w.fx.portPath("COM1") + " closed");
    QCOMPARE(w.memo(),
             (QStringList{QString(), "Opened COM1 successfully."})); // nothing from FormClose
}

// Each row says how a rate is entered and what must follow from it. Target, actual and settings
// are the texts shown afterwards, and wire is the exact command; it is empty for a refused entry,
// which has an error text instead.
void TstWindow::clockPanel_data()
{
    QTest::addColumn<int>("preset"); // -1: typed into Target_Edit and Set_Custom pressed
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enter"); // Enter in Target_Edit in place of Set_Custom
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("error");
    QTest::newRow("1e9") << -1 << "1e9" << false << "1.000000E+9"
                         << "1.000000E+9"
                         << "D=2, N=400, F=0, M=2095" << QByteArray("set_clock 2 400 0 2095\n")
                         << QString();
    QTest::newRow("1e9, Enter") << -1 << "1e9" << true << "1.000000E+9"
                                << "1.000000E+9"
                                << "D=2, N=400, F=0, M=2095"
                                << QByteArray("set_clock 2 400 0 2095\n") << QString();
    QTest::newRow("1250000000") << -1 << "1250000000" << false << "1.250000E+9"
                                << "1.250000E+9"
                                << "D=2, N=500, F=0, M=2095"
                                << QByteArray("set_clock 2 500 0 2095\n") << QString();
    // The settings fit rate = 10 MHz × (N + F/M) / 2^D, with F rounded up. The shown target of
    // 123456800 Hz divided by 312500 is 395.06176, and 0.06176 × 2095 = 129.39 gives F=130. In the
    // next row 123456700 Hz gives 128.7 and so F=129, while the digits typed there would give
    // 129.02 and need 130.
    QTest::newRow("123456789") << -1 << "123456789" << false << "1.234568E+8"
                               << "1.234569E+8"
                               << "D=5, N=395, F=130, M=2095"
                               << QByteArray("set_clock 5 395 130 2095\n") << QString();
    // The command carries the 7-digit text, so the label shows the settings for that.
    QTest::newRow("123456745") << -1 << "123456745" << false << "1.234567E+8"
                               << "1.234569E+8"
                               << "D=5, N=395, F=129, M=2095"
                               << QByteArray("set_clock 5 395 129 2095\n") << QString();
    // Refused: the edit shows the last accepted target (the first preset, applied before),
    // the operator is told, and nothing goes to the instrument.
    const QString kept = QStringLiteral(": nothing sent, the clock stays at 1.500000E+9 Hz.");
    // Values past either end of the range are refused, not moved to the nearest limit. The message
    // quotes the entry as typed, while the edit goes back to the rate in force.
    QTest::newRow("3e9") << -1 << "3e9" << false << "1.500000E+9"
                         << "1.500000E+9"
                         << "D=2, N=600, F=0, M=2095" << QByteArray()
                         << "Target 3e9 Hz is outside 25 MHz to 2 GHz" + kept;
    QTest::newRow("3e9, Enter") << -1 << "3e9" << true << "1.500000E+9"
                                << "1.500000E+9"
                                << "D=2, N=600, F=0, M=2095" << QByteArray()
                                << "Target 3e9 Hz is outside 25 MHz to 2 GHz" + kept;
    QTest::newRow("1e6") << -1 << "1e6" << false << "1.500000E+9"
                         << "1.500000E+9"
                         << "D=2, N=600, F=0, M=2095" << QByteArray()
                         << "Target 1e6 Hz is outside 25 MHz to 2 GHz" + kept;
    QTest::newRow("abc") << -1 << "abc" << false << "1.500000E+9"
                         << "1.500000E+9"
                         << "D=2, N=600, F=0, M=2095" << QByteArray()
                         << "\"abc\" is an invalid float in Target (a rate of 25 MHz to 2 GHz)" +
                                kept;
    // A comma or a unit makes the whole entry invalid. It isn't read as far as it makes sense,
    // which would have given a rate of 1.
    QTest::newRow("a decimal comma and a unit")
        << -1 << "1,5 GHz" << false << "1.500000E+9"
        << "1.500000E+9"
        << "D=2, N=600, F=0, M=2095" << QByteArray()
        << "\"1,5 GHz\" is an invalid float in Target (a rate of 25 MHz to 2 GHz)" + kept;
    // The control character is shown as the visible text \x01 in the message, so the operator can
    // see why an entry that looks like 1e9 was refused.
    QTest::newRow("a control character") << -1 << "1e9\x01" << false << "1.500000E+9"
                                         << "1.500000E+9"
                                         << "D=2, N=600, F=0, M=2095" << QByteArray()
                                         << "\"1e9\\x01\" is an invalid float in Target (a "
                                            "rate of 25 MHz to 2 GHz)" +
                                                kept;
    // Index 16 is the last preset and the lower end of the range: 10 MHz × 320 / 2^7 is exactly 25
    // MHz, so the limit itself is accepted.
    QTest::newRow("preset 25e6") << 16 << "" << false << "2.500000E+7"
                                 << "2.500000E+7"
                                 << "D=7, N=320, F=0, M=2095"
                                 << QByteArray("set_clock 7 320 0 2095\n") << QString();
    QTest::newRow("preset 900e6") << 6 << "" << false << "9.000000E+8"
                                  << "9.000000E+8"
                                  << "D=2, N=360, F=0, M=2095"
                                  << QByteArray("set_clock 2 360 0 2095\n") << QString();
}

// Starts each row from the same known rate, the first preset, then makes the entry and checks the
// command, the message and all labels together.
void TstWindow::clockPanel()
{
    QFETCH(int, preset);
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    QFETCH(QString, target);
    QFETCH(QString, actual);
    QFETCH(QString, settings);
    QFETCH(QByteArray, wire);
    QFETCH(QString, error);
    Window w;
    SimInstrument &sim = w.foundInstrument();
    w->Preset_ComboBoxChange(); // as at start-up: the first preset
    // The command is 23 bytes long with its line feed, so waiting for that many means it has
    // arrived whole. Clearing the simulator before this point could leave part of it in the row's
    // own result.
    QCOMPARE(waitForBytes(sim, 23), QByteArray("set_clock 2 600 0 2095\n"));
    sim.clearReceived();
    // Whose rate is in force: a refused entry leaves the preset's highlight.
    const bool custom = preset < 0 && error.isEmpty();
    // Only the index is changed, so the command has to follow from the list's change signal. The
    // rows use 16 and 6, which differ from the starting index 0; selecting 0 again would give no
    // signal.
    if (preset >= 0) {
        w->Preset_ComboBox->setCurrentIndex(preset);
    } else {
        w->Target_Edit->setText(typed);
        if (enter)
            QTest::keyClick(w->Target_Edit, Qt::Key_Return);
        else
            QTest::mouseClick(w->Set_Custom_Button, Qt::LeftButton);
    }
    QCOMPARE(settled(sim, wire), wire);
    QCOMPARE(w.errors, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(w->Preset_Label->text(), custom ? QStringLiteral("Preset") : QStringLiteral("PRESET"));
    QCOMPARE(fontColor(w->Preset_Label), custom ? QColor(0, 128, 128) : QColor(0, 0, 255));
    QCOMPARE(w->Preset_Label->font().bold(), !custom);
    QCOMPARE(w->Custom_Label->text(), custom ? QStringLiteral("CUSTOM") : QStringLiteral("Custom"));
    QCOMPARE(fontColor(w->Custom_Label), custom ? QColor(0, 0, 255) : QColor(0, 128, 128));
    QCOMPARE(w->Custom_Label->font().bold(), custom);
    QCOMPARE(w->Target_Edit->text(), target);
    QCOMPARE(w->Actual_Edit->text(), actual);
    QCOMPARE(w->Synth_Values_Label->text(), settings);
}

// The same refusals as in clockPanel(), but before any rate was applied. The message must then say
// that none has been set, and the stored clock state must still equal a default one. The loop also
// covers an empty edit.
void TstWindow::clockPanelInvalidFloat()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    for (const QString &text : {QStringLiteral("abc"), QString()}) {
        w->Target_Edit->setText(text);
        QTest::mouseClick(w->Set_Custom_Button, Qt::LeftButton);
    }
    const QString range = QStringLiteral(
        " is an invalid float in Target (a rate of 25 MHz to 2 GHz): nothing sent, no clock rate "
        "has been set yet.");
    QCOMPARE(w.errors, (QStringList{"\"abc\"" + range, "\"\"" + range}));
    QCOMPARE(w->session().ClockSettings, ClockState());
    QCOMPARE(settled(sim, QByteArray(), 20), QByteArray());
}

// Goes through RUN with the port closed, RUN and STOP with it open, and RUN without the size
// override.
void TstWindow::runStop()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    // Port closed: nothing is sent and the caption stays.
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    // With the port closed, the click makes the "Not Connected!" label appear; a successful RUN
    // further down hides it again.
    QVERIFY(!w->Connected_Label->isHidden());
    QCOMPARE(w->RUN_BitBtn->text(), QStringLiteral("RUN"));
    QCOMPARE(settled(sim, QByteArray(), 20), QByteArray());

    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    QVERIFY(w->Connected_Label->isHidden());
    QCOMPARE(w->RUN_BitBtn->text(), QStringLiteral("STOP"));
    // The button's caption and colour carry its state: a red STOP while running and a green RUN
    // otherwise. The same button sends either command, depending on that state.
    QCOMPARE(fontColor(w->RUN_BitBtn), QColor(255, 0, 0));
    // Opened, the instrument is asked first where it is: at its command loop it answers.
    QCOMPARE(settled(sim, QByteArray("get_sn\nsetup 512 loop_1 255 trig_auto run\n")),
             QByteArray("get_sn\nsetup 512 loop_1 255 trig_auto run\n"));
    sim.clearReceived();
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    QCOMPARE(w->RUN_BitBtn->text(), QStringLiteral("RUN"));
    QCOMPARE(fontColor(w->RUN_BitBtn), QColor(0, 128, 0));
    QCOMPARE(settled(sim, QByteArray("stop\n")), QByteArray("stop\n"));

    sim.clearReceived();
    w->Override_WFM_Size_CheckBox->setChecked(false);
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    // Without the override the size word is left empty but its separator stays, which is why two
    // spaces follow "setup". No get_sn comes first this time, as the instrument already answered
    // on this open port.
    QCOMPARE(settled(sim, QByteArray("setup  loop_1 255 trig_auto run\n")),
             QByteArray("setup  loop_1 255 trig_auto run\n"));
    QVERIFY(w->Serial->Active());
    QVERIFY(w.errors.isEmpty());
}

// While the instrument runs, a changed loop or trigger setting is sent as a stop followed by a
// complete new setup line. While it is stopped, changes are only kept for the next RUN.
void TstWindow::restarts()
{
    Window w;
    SimInstrument &sim = w.foundInstrument();
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    // Stopped: changes send nothing.
    w->Loop_ComboBox->setCurrentIndex(1);
    w->Trigger_Once_RadioButton->click();
    QCOMPARE(settled(sim, QByteArray(), 20), QByteArray());
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    // Both changes made while stopped appear here: list index 1 became loop_inf and the radio
    // button became trig_once. With foundInstrument() no get_sn goes ahead of the setup line.
    QCOMPARE(settled(sim, QByteArray("setup 512 loop_inf 255 trig_once run\n")),
             QByteArray("setup 512 loop_inf 255 trig_once run\n"));
    sim.clearReceived();
    w->Loop_ComboBox->setCurrentIndex(0);
    QCOMPARE(settled(sim, QByteArray("stop\nsetup 512 loop_1 255 trig_once run\n")),
             QByteArray("stop\nsetup 512 loop_1 255 trig_once run\n"));
    sim.clearReceived();
    w->External_Trigger_RadioButton->click();
    QCOMPARE(settled(sim, QByteArray("stop\nsetup 512 loop_1 255 trig_ext run\n")),
             QByteArray("stop\nsetup 512 loop_1 255 trig_ext run\n"));
    // A restart is no stop for the operator, so the button must still offer STOP.
    QCOMPARE(w->RUN_BitBtn->text(), QStringLiteral("STOP"));
}

// When the instrument runs, each typed character is treated as a new gap value, so one number
// causes several restarts. Expected are the restarts in order and the messages for text that isn't
// a number.
void TstWindow::gapEditTyping()
{
    struct Case
    {
        QString typed;
        QStringList gaps; // gap words of the restarts, in order
        QStringList errors;
    };
    // "300" restarts three times, with 3, 30 and 300, while "600" and "512" stop after two digits,
    // so the last value was over the limit and is passed over without a message. "007" is sent as
    // typed, zeros included. For "-1" the lone "-" is reported, and the finished number neither
    // restarts nor adds a message.
    const QList<Case> cases = {
        {"300", {"3", "30", "300"}, {}},
        {"600", {"6", "60"}, {}},
        {"007", {"0", "00", "007"}, {}},
        {"512", {"5", "51"}, {}},
        {"-1", {}, {"\"-\" is an invalid integer in Gap Level"}},
        {"12a", {"1", "12"}, {"\"12a\" is an invalid integer in Gap Level"}},
    };
    for (const Case &c : cases) {
        Window w;
        SimInstrument &sim = w.foundInstrument();
        QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
        QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
        settle(sim);
        sim.clearReceived();
        // Clearing the edit from code neither restarts nor reports an empty value; only the keys
        // typed next do, so the expected list begins with the first character.
        w->Gap_Level_Edit->clear();
        QTest::keyClicks(w->Gap_Level_Edit, c.typed);
        QByteArray expected;
        for (const QString &g : c.gaps)
            expected += "stop\nsetup 512 loop_1 " + g.toLatin1() + " trig_auto run\n";
        QCOMPARE(settled(sim, expected), expected);
        QCOMPARE(w.errors, c.errors);
    }
    // Starting with an empty gap edit stops at the conversion and sends nothing.
    Window w;
    SimInstrument &sim = w.foundInstrument();
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    w->Gap_Level_Edit->clear();
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    QCOMPARE(w.errors, QStringList{"\"\" is an invalid integer in Gap Level"});
    // The conversion fails before the state changes, so the button still reads RUN and the next
    // click is a fresh start, not a stop.
    QCOMPARE(w->RUN_BitBtn->text(), QStringLiteral("RUN"));
    // Out of range at RUN is handled differently from text that isn't a number: 600 raises no
    // error and the setup line carries 255.
    w->Gap_Level_Edit->setText(QStringLiteral("600"));
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    QCOMPARE(settled(sim, QByteArray("setup 512 loop_1 255 trig_auto run\n")),
             QByteArray("setup 512 loop_1 255 trig_auto run\n"));
}

// Memo doubles as a console: Enter sends the text of the cursor's line, and the buttons beside it
// send fixed lines. Everything is compared as raw bytes, with no get_sn ahead of it.
void TstWindow::consoleBytes()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QTRY_VERIFY(!w->Serial_Panel->isVisible()); // start-up done
    w->REPL_PanelMouseDown();
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    settle(sim);
    // Whatever the opened port still had to send is dropped, so the comparisons start with the
    // first typed line.
    sim.clearReceived();
    w->Memo->clear();
    w->Memo->setFocus();

    QTest::keyClicks(w->Memo, QStringLiteral("print(1)"));
    QTest::keyClick(w->Memo, Qt::Key_Return);
    QCOMPARE(settled(sim, QByteArray("print(1)\n")), QByteArray("print(1)\n"));
    // Enter in the middle of a line sends the whole line; Memo still breaks it.
    QTest::keyClicks(w->Memo, QStringLiteral("x = 12"));
    QTextCursor c = w->Memo->textCursor();
    // Three steps left from the end of "x = 12" puts the cursor at column 3, behind the "=". Memo
    // then breaks the line into "x =" and " 12", while the instrument gets all six characters.
    c.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 3);
    w->Memo->setTextCursor(c);
    QTest::keyClick(w->Memo, Qt::Key_Return);
    // Column 0 sends nothing.
    c = w->Memo->textCursor();
    // The cursor is now in front of " 12", a line with text in it. Enter there sends nothing
    // because of the column, not because the line is empty.
    c.movePosition(QTextCursor::StartOfBlock);
    w->Memo->setTextCursor(c);
    QTest::keyClick(w->Memo, Qt::Key_Return);
    QCOMPARE(settled(sim, QByteArray("print(1)\nx = 12\n")), QByteArray("print(1)\nx = 12\n"));
    QCOMPARE(w.memo().mid(0, 2), (QStringList{"print(1)", "x ="}));

    sim.clearReceived();
    const int statusBefore = int(w.status().size());
    QTest::mouseClick(w->Toggle_Button, Qt::LeftButton);
    // A button writes an empty status line first and then the number of bytes sent: "Toggle" and
    // its line feed make 7.
    QCOMPARE(w.status().at(statusBefore), QString());
    QCOMPARE(w.status().at(statusBefore + 1), QStringLiteral("WriteCount = 7"));
    QTest::mouseClick(w->Stop_Toggle_Button, Qt::LeftButton);
    QTest::mouseClick(w->test1_Button, Qt::LeftButton);
    QTest::mouseClick(w->test2_Button, Qt::LeftButton);
    QTest::mouseClick(w->run_Button, Qt::LeftButton);
    QTest::mouseClick(w->stop_Button, Qt::LeftButton);
    QCOMPARE(w->RUN_BitBtn->text(), QStringLiteral("RUN"));
    QTest::mouseClick(w->MicroPython_Button, Qt::LeftButton);
    QTest::mouseClick(w->Soft_Boot_Button, Qt::LeftButton);
    // The expected bytes follow the order of the clicks. test1 and test2 add nothing to them,
    // MicroPython_Button sends "exit", and Soft_Boot_Button sends byte 4, the Ctrl-D with which
    // MicroPython soft-resets.
    QCOMPARE(settled(sim, QByteArray("Toggle\nStop Toggling\nrun\nstop\nexit\n\x04\n")),
             QByteArray("Toggle\nStop Toggling\nrun\nstop\nexit\n\x04\n"));
    QTRY_VERIFY(w.memo().contains(QStringLiteral("Toggling")));
    QVERIFY(w.errors.isEmpty());
}

// Covers the window icon and the remembered folder, which is shared by the waveform dialog and the
// saving of logs.
void TstWindow::desktopHabits()
{
    Window w;
    // The program's own icon, in the sizes a task bar and a title bar ask for.
    QVERIFY(!w->windowIcon().isNull());
    QVERIFY(w->windowIcon().availableSizes().contains(QSize(16, 16)));
    // Nothing of the test reaches the user's own settings.
    QVERIFY(viewsettings::filePath().startsWith(w.fx.configDir() + QLatin1Char('/')));

    // The waveform dialog opens in the working folder first, then where a file was chosen,
    // also in the next run; a folder gone since gives way to the working folder again.
    QStringList opened;
    QString choice;
    // Takes the place of the file dialog: it notes the folder it was asked to open in and returns
    // the current choice. An empty choice stands for a cancelled dialog.
    auto chooser = [&](QWidget *, const QString &dir, const QString &) {
        opened.append(dir);
        return choice;
    };
    QDir(w.fx.dir()).mkpath(QStringLiteral("waves/sine"));
    const QString folder = w.fx.dir() + QStringLiteral("/waves/sine");
    writeFile(folder + QStringLiteral("/w.txt"), "1\r\n2\r\n");
    w->OpenDialog1.chooser = chooser;
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton); // cancelled: nothing remembered
    choice = folder + QStringLiteral("/w.txt");
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    {
        // A second main window stands for the next run. It is built while the first one still
        // exists, so the folder must have been stored when the file was chosen, not when the
        // window closes.
        TFMain next;
        next.OpenDialog1.chooser = chooser;
        QTest::mouseClick(next.Get_WFM_BitBtn, Qt::LeftButton);
    }
    QDir(folder).removeRecursively();
    choice.clear();
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    // The five openings in order: the working folder for the cancelled one, again for the first
    // real choice since the cancel stored nothing, then the chosen folder in this window and in
    // the next, and the working folder once the chosen one was deleted.
    QCOMPARE(opened, (QStringList{QDir::currentPath(), QDir::currentPath(), folder, folder,
                                  QDir::currentPath()}));

    // A log saved elsewhere moves the folder the next dialog opens in.
    QDir(w.fx.dir()).mkpath(QStringLiteral("logs"));
    w->Memo->saveChooser = [&](QWidget *) { return w.fx.dir() + QStringLiteral("/logs/a.log"); };
    QMenu *menu = w->Memo->createLogMenu();
    // The action is found by the start of its text, so a shortcut or dots behind it don't matter,
    // but rewording the entry would leave it untriggered and the folder check below would fail.
    for (QAction *a : menu->actions())
        if (a->text().startsWith(QStringLiteral("Save Log As")))
            a->trigger();
    // The menu belongs to whoever called createLogMenu(), so it is deleted here.
    delete menu;
    QCOMPARE(viewsettings::lastFolder(), w.fx.dir() + QStringLiteral("/logs"));
    QVERIFY(w.errors.isEmpty());
}

// Draws the line between two kinds of state: how things are shown is kept for the next run, while
// values that end up in commands start from their defaults, so an old setup isn't sent unnoticed.
void TstWindow::viewChoicesKeptBetweenRuns()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    // As a new user finds it.
    QCOMPARE(w->LineEnd_ComboBox->currentIndex(), 0);
    QVERIFY(!w->Memo->showTimeStamps());
    // View choices and setup controls changed in one run ...
    w->LineEnd_ComboBox->setCurrentIndex(2);
    w->Memo->setShowTimeStamps(true);
    w->Gap_Level_Edit->setText(QStringLiteral("100"));
    w->Loop_ComboBox->setCurrentIndex(1);
    w->Override_WFM_Size_CheckBox->setChecked(false);
    w->WFM_Size_Edit->setText(QStringLiteral("64"));
    // Selecting a preset can send a command, so the traffic is settled and cleared before the next
    // window is built. The final check then sees only what that window sends.
    w->Preset_ComboBox->setCurrentIndex(5);
    settle(sim);
    sim.clearReceived();
    // ... the next run shows the view choices again; what is sent starts as designed.
    TFMain next;
    QCOMPARE(next.LineEnd_ComboBox->currentIndex(), 2);
    QVERIFY(next.Memo->showTimeStamps());
    // The time stamp choice belongs to Memo alone and must not spread to the status memo.
    QVERIFY(!next.Status_Memo->showTimeStamps());
    QCOMPARE(next.Gap_Level_Edit->text(), QStringLiteral("255"));
    QCOMPARE(next.Loop_ComboBox->currentIndex(), 0);
    QVERIFY(next.Override_WFM_Size_CheckBox->isChecked());
    QCOMPARE(next.WFM_Size_Edit->text(), QStringLiteral("512"));
    QCOMPARE(next.Preset_ComboBox->currentIndex(), 0);
    QCOMPARE(next.Target_Edit->text(), QStringLiteral("1.250000E+9"));
    // Reading the choices sends nothing.
    QCOMPARE(settled(sim, QByteArray(), 20), QByteArray());
}

void TstWindow::settingsNotAFileIgnored_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("link to a FIFO") << QStringLiteral("link");
}

// Puts something other than a regular file where the settings belong and expects the window to
// work with its defaults, to leave that object as it is and to say so once.
void TstWindow::settingsNotAFileIgnored()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, kind);
    // Only the fixture is made at first, not a window: the settings path has to be prepared before
    // the first TFMain is built.
    SimFixture fx;
    const QString folder = fx.configDir() + QStringLiteral("/lumivane");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/vrt520.conf");
    // In the link case the FIFO lies in another folder and the settings path is a link to it.
    // Otherwise the name is the settings path itself, where either the FIFO or the folder is
    // created.
    const QString fifo = kind == QLatin1String("link") ? fx.dir() + QStringLiteral("/fifo") : path;
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(fifo, path));
    const mode_t type = fileType(path);
    const FifoUnblocker unblocker(fifo);

    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    // A failed check returns from the function early, so the previous handler is put back by a
    // scope guard and not by a line at the end.
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    {
        TFMain window;
        QStringList errors;
        // Errors go into a local list, which must stay empty: the odd settings path is a matter
        // for the warning log, not for the operator.
        window.setErrorSink([&errors](const QString &m) { errors.append(m); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // As a new user finds it; the choices made now are not kept anywhere.
        QCOMPARE(window.LineEnd_ComboBox->currentIndex(), 0);
        window.LineEnd_ComboBox->setCurrentIndex(2);
        window.Memo->setShowTimeStamps(true);
        // The remembered folder uses the same settings, so it isn't kept either, and lastFolder()
        // falls back to the working folder.
        viewsettings::rememberFolderOf(fx.dir() + QStringLiteral("/w.txt"));
        QCOMPARE(viewsettings::lastFolder(), QDir::currentPath());
        QVERIFY(errors.isEmpty());
    }
    // Built after the first window is gone. Its defaults prove that the choices made there weren't
    // stored.
    TFMain next;
    QCOMPARE(next.LineEnd_ComboBox->currentIndex(), 0);
    QVERIFY(!next.Memo->showTimeStamps());

    QCOMPARE(fileType(path), type);
    // QDir::System is needed for the listing to include a FIFO. The exact list also rules out lock
    // or temporary files left beside the settings path by an attempt to save.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{QStringLiteral("vrt520.conf")});
    const QStringList said = g_warnings.filter(QStringLiteral("vrt520.conf"));
    // Two windows and several changed choices met the same path, yet only one warning may come out
    // of it.
    QCOMPARE(said.size(), 1);
    QCOMPARE(said.first(),
             QStringLiteral("vrt520: %1 is not a regular file; view choices are neither read "
                            "from it nor kept in it.")
                 .arg(path));
#else
    QSKIP("FIFOs and links are made with POSIX calls");
#endif
}

// Creates the QApplication that widgets need and runs the slots. The moc output has to be included
// below because a class with Q_OBJECT is defined in a source file here.
QTEST_MAIN(TstWindow)
#include "tst_window.moc"
