#pragma once

#include "commandsender.h"
#include "consoletext.h"
#include "handlererror.h"
#include "instrumentsession.h"
#include "scan.h"
#include "serialcomponent.h"
#include "stopwatch.h"
#include "ui_tfmain.h"
#include "waveform.h"

#include <QColor>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <type_traits>

class QPainter;
class QKeyEvent;
class FilesDialog;
class RawRepl;

// The file-open dialog of the waveform section. Tests replace the chooser.
struct OpenDialog
{
    QString filter = QStringLiteral("*.txt|*.txt");
    QString title = QStringLiteral("GET WFM from file");
    QString initialDir;
    // Returns the chosen path, or an empty text when the operator cancels.
    std::function<QString(QWidget *parent, const QString &dir, const QString &filter)> chooser;
    QString execute(QWidget *parent);
};

class TFMain : public QWidget, public Ui::TFMainForm
{
    Q_OBJECT

public:
    explicit TFMain(QWidget *parent = nullptr);
    ~TFMain() override;

    SerialComponent *Serial;
    QTimer *Timer1;
    Stopwatch EpikTimer1;
    OpenDialog OpenDialog1;

    void LogLine(const QString &text);

    // What the window knows and keeps about the instrument.
    InstrumentSession &session() { return m_session; }

    // Every handler runs through this guard: an error it raises ends that handler and is shown
    // to the operator once; the program goes on.
    using ErrorSink = std::function<void(const QString &message)>;
    void setErrorSink(ErrorSink sink) { m_errorSink = std::move(sink); }
    void reportError(const QString &message);
    template <typename F> auto guarded(F f)
    {
        return [this, f](auto &&...args) {
            try {
                // Signals may carry more arguments than a handler takes.
                if constexpr (std::is_invocable_v<F, decltype(args)...>)
                    f(std::forward<decltype(args)>(args)...);
                else
                    f();
            } catch (const HandlerError &e) {
                reportError(e.message());
            } catch (const std::exception &e) {
                reportError(QString::fromLocal8Bit(e.what()));
            }
        };
    }

    // Sleeps of the handlers; tests may shorten or count them.
    std::function<void(int ms)> sleep;
    void sleepMs(int ms);

    ScanContext scanContext();

    // Long work (the binary block, the scan) shows its progress in the status bar and keeps the
    // window painted while it runs. Nothing else runs meanwhile: user input, the port's
    // notifiers and timers wait until it ends. No effect while the window is hidden.
    class LongWork
    {
    public:
        LongWork(TFMain *window, int maximum, const QString &text);
        // The progress of this block through the port, in bytes.
        LongWork(TFMain *window, const QByteArray &block);
        ~LongWork();
        LongWork(const LongWork &) = delete;
        LongWork &operator=(const LongWork &) = delete;
        // Shows Cancel beside the progress (Esc does the same) and lets its click through:
        // it sets cancelRequested(), which the work looks at between its steps.
        void allowCancel();

    private:
        TFMain *m_window;
        bool m_active;
        bool m_cancellable = false;
    };
    void showWorkProgress(int value, const QString &text);
    const std::atomic<bool> &cancelRequested() const { return m_cancelWork; }
    // Called at each step of a transfer or a run on the instrument; tests act in the middle of
    // one through it.
    std::function<void()> onWorkStep;

    // The file dialogs of the REPL view's MicroPython tools; tests replace them. `save` asks
    // for a file to write, `name` suggesting its name; else `name` is the filter of the files
    // to open. An empty text cancels.
    std::function<QString(QWidget *parent, const QString &caption, const QString &name, bool save)>
        fileChooser;
    // Asks the operator to confirm; tests replace the box.
    std::function<bool(const QString &question)> confirm;
    FilesDialog *filesDialog() const { return m_filesDialog; }

    // Once the returned guard goes, the size label fits its caption and the WAVE view shows
    // the chosen file as it is on disk now, whether the choice ended normally or not.
    [[nodiscard]] auto waveformChoiceFollows()
    {
        return qScopeGuard([this] {
            fitWfmSizeLabel();
            loadWaveView();
        });
    }
    void fitWfmSizeLabel();
    void loadWaveView();
    void updateWaveView();
    // Says on the DIAG view how the last write ended: what went out, or why nothing did (an
    // empty text when the log says why).
    void showWriteOutcome(const QString &text, bool wrote);
    // Makes the file the chosen waveform, as a choice in the file-open dialog does.
    void chooseWaveform(const QString &path);

public slots:
    // Program shell
    void FormShow();
    void FormClose();
    void Exit_ButtonClick();

    // Serial link
    void Open_COM_ButtonClick();
    void Close_COM_ButtonClick();
    void SerialRxData();
    void SerialStatus(int reason, const QString &value);
    void ReadReply();
    bool RefreshConnectedLabel();
    // The scan with the window's captions and progress (ScanForDevice underneath).
    bool scanFromWindow();
    void Scan_BitBtnClick();
    void Timer1Timer();

    // Command protocol and waveforms
    // SendCommand for the window's handlers: only to the instrument's command loop, and a
    // refusal logged as "Not sent: ...".
    bool sendFromWindow(const QString &commandLine);
    // Raises the refusal sendFromWindow would log while commands are held (the instrument lost,
    // another one on its name, not at its command loop, the port will not open), for a
    // handler that must not change what it shows first.
    void requireSendable(const QString &commandLine);
    // Why a command cannot go now, or an empty text. Opens the recorded port as the sender
    // would, and asks the instrument where it is when that is not known.
    QString commandHold();
    void Get_WFM_BitBtnClick();
    void Write_Binary_BitBtnClick();
    void Write_WFM_slow_BitBtnClick();
    void Offset_RadioGroupClick();
    void Gen_Save_As_ButtonClick();
    void Gen_Set_Clock_ButtonClick();

    // Instrument settings
    void Preset_ComboBoxChange();
    void Set_Custom_ButtonClick();
    void RUN_BitBtnClick();
    void RestartIfRunning();
    void Loop_ComboBoxChange();
    void Auto_Trigger_RadioButtonChange();
    void Trigger_Once_RadioButtonChange();
    void External_Trigger_RadioButtonChange();
    void Gap_Level_EditChange();

    // Operator window
    void DIAG_PanelMouseDown();
    void REPL_PanelMouseDown();
    void WAVE_PanelMouseDown();
    void Preset_ComboBoxDrawItem(QComboBox *control, QPainter *painter, int index,
                                 const QRect &rect, bool selected);
    void MemoChange();
    void Status_MemoChange();
    void ScrollMemosToEnd();
    void BClearMemoClick();
    void MemoKeyPress(QChar key);
    bool MemoKeyDown(QKeyEvent *event);
    void MicroPython_ButtonClick();
    void Soft_Boot_ButtonClick();
    void Toggle_ButtonClick();
    void Stop_Toggle_ButtonClick();
    void run_ButtonClick();
    void stop_ButtonClick();
    // MicroPython's tools on the REPL view, through its raw REPL.
    void Run_File_ButtonClick();
    void Files_ButtonClick();
    void filesRefresh();
    void filesPut();
    void filesGet(const QString &name, qint64 size);
    void filesDelete(const QString &name);
    void filesRun(const QString &name);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectHandlers();
    // The scan, keeping to the instrument with this serial number when it answers.
    bool scanPreferring(const QString &preferredSerial);
    void connectPortHandlers();
    void connectScanHandlers();
    void connectWaveformHandlers();
    void connectClockPanelHandlers();
    void connectRunControlHandlers();
    void connectViewHandlers();
    void connectConsoleHandlers();
    void connectReplToolHandlers();
    // Tab at MicroPython's prompt: the line so far and a Tab go to MicroPython, and what it
    // completes comes back into the input.
    void completeAtPrompt();
    // Whether a paste of these lines goes through MicroPython's paste mode: at its first prompt,
    // a block with indented lines.
    bool pastesWhole(const QStringList &lines) const;
    // Empties the line MicroPython's editor holds after a completion, taking back its echo.
    void dropHeldLine();
    // Why MicroPython's tools must wait: a command or transfer under way; empty when none.
    QString replToolRefusal() const;
    // Enters the raw REPL on the window's port as long work with a Cancel, runs `work`, which
    // returns why it failed (empty when it did not), and leaves the instrument where it was
    // found. Refusals and failures are logged as "`what`: why"; returns whether all went well.
    // `work` may set `done`, the line logged when all went well.
    bool withRawRepl(const QString &what, const QString &progressText,
                     const std::function<QString(RawRepl &, QString *done)> &work);
    // Logs "Not now: `what`: `why`." (and shows it in the Files dialog); returns false.
    bool refuseTool(const QString &what, const QString &why);
    // Refuses `what` while a command or transfer is under way; true when it did.
    bool refusedWhileBusy(const QString &what);
    // Runs code on the instrument, its output and error text shown in Memo as they come.
    QString runOnInstrument(RawRepl &repl, const QByteArray &code, const QString &what);
    // Lists the instrument's files into the Files dialog.
    QString listInto(RawRepl &repl);
    QString chooseFile(const QString &caption, const QString &name, bool save,
                       QWidget *parent = nullptr);
    enum class View
    {
        Diag,
        Repl,
        Wave,
    };
    void setTabLook(QLabel *tab, bool selected);
    void selectView(View which, QLabel *tab, QWidget *view);
    // The RUN/STOP button's caption and colour follow the playback state.
    void setPlaying(bool playing);
    void connectWaveViewHandlers();
    void connectGeneratorHandlers();
    void paintDuringLongWork(bool now);
    // Whether input reaches `watched` while work that can be cancelled runs.
    bool inputDuringWork(QObject *watched, QEvent *event);
    void waitPainted(int ms);
    // The headline under the title: the scan's verdict, the lost and reconnected states.
    void setStatusCaption(const QString &caption, const QColor &color);
    // Connected_Label and the headline follow the port as it opens and closes.
    void followPort(bool open);
    QString headlinePort() const;
    QString headlineSerial() const;
    void onDeviceLost(const QString &path);
    // After a scan that found no instrument: one that sits at MicroPython's prompt is said,
    // with the way back to its command loop, and its port is left open for that.
    void showFoundAtPrompt();
    // Lines of a paste still waiting, and the one in flight, end here: said and counted.
    void endPaste(const QString &why);
    void reconnectTick();
    // The headline's CONNECTED, while the instrument is in MicroPython, says so instead.
    void showModeInHeadline(InstrumentMode mode);
    // Asks the device now open where the instrument was lost for its serial number and acts on
    // the answer; false when the replug watch is to ask again later.
    bool identifyReturned(bool operatorOpened);
    // Shows what the instrument sent in Memo, as its lines run.
    void showReceived(const QByteArray &bytes);
    // One piece of what waits in the backlog, and a pass queued for the rest.
    void showBacklogPiece();
    // Shows received bytes now, whatever waits.
    void showPiece(const QByteArray &bytes);
    // Shows everything still waiting in the backlog: a question's reply is logged as it is
    // read, and what the instrument sent before it belongs above it.
    void showWaitingOutput();
    console::LineEnd lineEnd() const;
    // The part of Memo's last line that the operator types: after a time stamp and a prompt.
    QTextCursor memoInputRange() const;
    // Where the operator's own text starts on a line of Memo.
    qsizetype typedStart(const QString &line) const;

    // After an unplug: the port name to open again and the device path to wait for.
    QTimer *m_reconnectTimer = nullptr;
    QString m_lostDevice;
    QString m_lostPath;
    int m_reconnectAsks = 0;
    static constexpr int kReconnectAsks = 8;
    InstrumentSession m_session;
    // Where the last scan met MicroPython's prompt instead of the command loop.
    QStringList m_promptPorts;
    // The preset last applied, shown again when a new choice could not be sent.
    int m_appliedPreset = 0;
    QString m_wfmPath;
    QByteArray m_rxBacklog;
    console::ReceivedText m_rx;
    console::History m_history;
    // What MicroPython's line editor holds after a completion, as the operator typed it: the
    // next send goes on from it.
    QByteArray m_replHeld;
    FilesDialog *m_filesDialog = nullptr;
    std::atomic<bool> m_cancelWork{false};
    int m_cancellableWork = 0;
    bool m_rxPassQueued = false;
    QTimer *m_rxFrame = nullptr;
    // Lines the last read brought: the frame after a screenful or more comes later.
    qsizetype m_rxReadLines = 0;
    QElapsedTimer m_rxFrameEnded;
    // Whether playback runs, as far as the program has told the instrument.
    bool m_playing = false;
    // The view shown; the form as designed shows the REPL tab's look as the selected one.
    View m_view = View::Repl;
    ErrorSink m_errorSink;
    bool m_shown = false;
    bool m_scanning = false;
    bool m_probing = false; // asking a device that came back who it is
    bool m_closing = false;
    int m_longWork = 0;
    bool m_closeAfterWork = false;
    QElapsedTimer m_lastWorkPaint;
    WaveformLines m_waveLines; // at most the samples a write can send
    qint64 m_waveLineCount = 0;
    QString m_waveError;
};

// Colours of the state captions: the active choice blue, the inactive one teal; a button that
// starts something green, one that stops it red.
inline const QColor kTeal(0, 128, 128);
inline const QColor kRed(255, 0, 0);
inline const QColor kGreen(0, 128, 0);
inline const QColor kBlue(0, 0, 255);
// The headline of a port the operator closed.
inline const QColor kAmber(176, 96, 0);

void setFontColor(QWidget *widget, const QColor &color);
QColor fontColor(const QWidget *widget);
