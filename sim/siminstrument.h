#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class QElapsedTimer;

// A simulated VRT52000 behind a pseudo-terminal: the program opens the slave side (or a link
// to it) as it would open the instrument's USB serial port.
// Scheduling priorities (nice values) of the simulated line and of its MicroPython, raised
// above the host's ordinary work where the system lets this process raise them.
constexpr int kLineNice = -10;
constexpr int kInterpreterNice = -5;

class SimInstrument
{
public:
    // What the raw REPL does with a raw-paste request (Ctrl-E, "A", Ctrl-A).
    enum class RawPaste
    {
        Offer,  // takes it: "R\x01", the window size, flow control
        Refuse, // "R\x00": knows the request but has no raw-paste; the raw REPL goes on
        Ignore, // answers nothing, as firmware from before raw-paste
    };

    struct Options
    {
        QByteArray model = "VRT52000 waveform generator";
        QByteArray serialNumber = "SN0001";
        QByteArray setupReply = "OK";
        bool silent = false;        // answers nothing at all
        bool atPrompt = false;      // starts at MicroPython's prompt, as left by an earlier "exit"
        int replyDelayMs = 0;       // every answer leaves this much later
        int modelAfterBlanksMs = 0; // get_model: blanks at once, the model this much later
        int vanishAfterMs = 0;      // the device goes away this long after start (0: never)
        int vanishAfterBytes = 0;   // ... or once it has received this many bytes (0: never)
        int floodBytesPerSec = 0;   // unsolicited output (0: none)
        int readBytesPerSec = 0;    // takes in at most this many bytes a second (0: at once)
        int readAfterMs = 0;        // reads nothing until this long after start (a busy device)
        int stallAfterBytes = 0;    // stops reading once it has received this many bytes ...
        int stallMs = 0;            // ... for this long, then reads on
        QString linkPath;           // a symbolic link to the slave, removed at the end
        QStringList extraLinks;     // more names for it, as /dev/serial/by-id gives a USB device
        // The REPL after "exit": the real MicroPython (its WebAssembly port, run by this Node
        // from this folder's node_modules) when both are given, else an echo of typed lines.
        QString node;
        QString micropythonDir;
        RawPaste rawPaste = RawPaste::Offer;
    };

    SimInstrument();
    explicit SimInstrument(Options options);
    ~SimInstrument();

    // Opens the pty and starts answering. Returns false with errorString() on failure.
    bool start();
    void stop();
    // Ends the device as an unplug would: the pty goes away and the link with it.
    void vanish();
    // Unplugs it, and after `awayMs` plugs it back: a new pty under the same links.
    bool replug(int awayMs);

    QString slavePath() const { return m_slavePath; }
    // Changed between a vanish() and the next start(): where the device shows up again.
    Options &options() { return m_options; }
    QString errorString() const { return m_error; }

    // Every byte received so far, in order.
    QByteArray received() const;
    void clearReceived();
    // Readable account of what was received, one entry per command or binary block.
    QStringList events() const;
    // Answers from now on leave this much later (replyDelayMs), while the device runs.
    void setReplyDelayMs(int ms);
    // Sends bytes to the program as unsolicited output.
    void send(const QByteArray &bytes);
    // Bytes that reach the instrument as if written on the line by someone else (a terminal
    // that typed them before the exerciser opened the port).
    void typeOnLine(const QByteArray &bytes);

    // Whether Node and the MicroPython package are in place for Options::node and
    // micropythonDir; otherwise why not.
    static QString micropythonMissing(const QString &node, const QString &micropythonDir);

    // Called from the device thread with each readable event.
    std::function<void(const QString &)> onEvent;

private:
    void run();
    void handleInput(const char *data, size_t n);
    void handleLine(const QByteArray &line);
    void handleInterpreterChar(char c);
    void reply(const QByteArray &bytes);
    void addEvent(const QString &text);
    void closeFds();
    // The real interpreter behind the REPL, in a Node process of its own.
    void startInterpreter();
    void stopInterpreter();
    void toInterpreter(const QByteArray &bytes);
    void fenceInterpreter();
    void powerCycleInterpreter();
    void fromInterpreter(const char *data, size_t n);
    void interpreterOutput(const QByteArray &bytes);
    void noteInterpreterInput(const char *data, size_t n);
    // Shared by the line, the command loop and the interpreter, each in a source of its own.
    static QElapsedTimer &monoClock();
    static QString printable(const QByteArray &bytes);

    Options m_options;
    QString m_slavePath;
    QString m_error;
    int m_master = -1;
    int m_slaveHold = -1;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_interpreter{false};
    std::atomic<bool> m_linkMade{false};

    mutable std::mutex m_mutex;
    QByteArray m_received;
    QStringList m_events;
    QByteArray m_pendingOut;                                // guarded by m_mutex
    std::vector<std::pair<qint64, QByteArray>> m_scheduled; // guarded by m_mutex

    // Device-thread state.
    QByteArray m_line;
    QList<QByteArray> m_block; // the lines of a block the interpreter still collects
    bool m_looping = false;    // running `while True` until Ctrl-C
    qint64 m_binaryRemaining = 0;
    qint64 m_stallUntil = -1;
    QByteArray m_binary;
    int m_interpreterFd = -1; // the Node process's standard input and output
    qint64 m_interpreterPid = -1;
    QByteArray m_toInterpreter;     // framed for the Node side, not yet taken by it
    QByteArray m_fromInterpreter;   // the start of a frame from it
    bool m_awaitingReturn = false;  // soft reset: until the bytes after its Ctrl-D come back
    bool m_awaitingPowerUp = false; // replugged: until the fresh interpreter says it is there
    bool m_keepInterpreter = false; // an unplug: the interpreter and its files stay
    int m_pasteLeft = 0;            // raw-paste: bytes until the next window notice (0: none)
    char m_interpreterLast = 0;
};
