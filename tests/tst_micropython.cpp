// The simulated instrument's MicroPython as host tools meet it on the line: the raw REPL and
// raw-paste, soft reboots into the command loop, files kept across them, and Ctrl-C.
#include "testfixture.h"

#include <QStandardPaths>
#include <QtTest>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>

Q_DECLARE_METATYPE(SimInstrument::RawPaste)

namespace {
const QByteArray kReboot = "MPY: soft reboot\r\nVRT52000 waveform generator ready\r\n";
const QByteArray kTraceback = "Traceback (most recent call last):\r\n";

// The program's end of the line to a simulator with MicroPython: raw, as a host tool opens it.
class Line
{
public:
    explicit Line(SimInstrument::RawPaste rawPaste = SimInstrument::RawPaste::Offer)
    {
        SimInstrument::Options o;
        o.node = QStandardPaths::findExecutable(QStringLiteral(VRT520_NODE));
        o.micropythonDir = QStringLiteral(VRT520_MICROPYTHON_DIR);
        o.rawPaste = rawPaste;
        missing = SimInstrument::micropythonMissing(o.node, o.micropythonDir);
        if (!missing.isEmpty())
            return;
        sim = &fx.addSim(QStringLiteral("COM1"), o);
        fd = ::open(QFile::encodeName(sim->slavePath()).constData(),
                    O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    ~Line()
    {
        if (fd >= 0)
            ::close(fd);
    }

    void write(const QByteArray &bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else
                wait(POLLOUT, 10);
        }
    }
    // What arrives until it ends with `end`, or all that came within `ms`.
    QByteArray readUntil(const QByteArray &end, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!(!end.isEmpty() && pending.endsWith(end)) && t.elapsed() < ms) {
            if (!readSome(int(qMax<qint64>(1, qMin<qint64>(50, ms - t.elapsed())))))
                continue;
        }
        return take();
    }
    QByteArray talk(const QByteArray &bytes, const QByteArray &end, int ms = 10000)
    {
        write(bytes);
        return readUntil(end, ms);
    }
    bool readSome(int ms)
    {
        if (!wait(POLLIN, ms))
            return false;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        pending.append(buf, n);
        return true;
    }
    QByteArray take()
    {
        QByteArray out;
        out.swap(pending);
        return out;
    }

    // The friendly prompt after "exit"; the raw REPL after Ctrl-A there.
    bool toPrompt()
    {
        return talk("exit\n", ">>> ")
            .endsWith("MicroPython on VRT52000 waveform generator\r\n>>> ");
    }
    bool toRaw()
    {
        return toPrompt() && talk("\x01", "\r\n>") == "\r\nraw REPL; CTRL-B to exit\r\n>";
    }
    // Runs code in the raw REPL and returns the answer after its Ctrl-D, up to the next prompt.
    QByteArray exec(const QByteArray &code, int ms = 10000)
    {
        return talk(code + "\x04", "\x04>", ms);
    }

    // Runs code by raw-paste as a host tool does: sends a window at a time, the next only once
    // the board says a window has been consumed. Returns the answer after the end of data,
    // without the window notices that came after the last window.
    QByteArray rawPaste(const QByteArray &code, int ms = 20000)
    {
        write("\x05"
              "A\x01");
        QElapsedTimer t;
        t.start();
        while (pending.size() < 5 && t.elapsed() < 2000)
            readSome(50);
        const QByteArray header = take();
        if (header != QByteArray("R\x01\x80\x00\x01", 5))
            return "no raw-paste: " + header;
        qsizetype room = 2 * 128;
        for (qsizetype at = 0; at < code.size();) {
            while (room == 0 || wait(POLLIN, 0)) {
                if (!readSome(ms))
                    return "no window";
                for (const char c : take()) {
                    if (c != '\x01')
                        return "not a window: " + QByteArray(1, c);
                    room += 128;
                }
            }
            const qsizetype n = qMin(room, code.size() - at);
            write(code.mid(at, n));
            at += n;
            room -= n;
        }
        QByteArray answer = talk("\x04", "\x04>", ms);
        while (answer.startsWith('\x01'))
            answer.remove(0, 1);
        return answer;
    }

    QString missing;
    SimFixture fx;
    SimInstrument *sim = nullptr;
    int fd = -1;
    QByteArray pending;

private:
    bool wait(short events, int ms)
    {
        pollfd p{fd, events, 0};
        return ::poll(&p, 1, ms) > 0;
    }
};

#define OPEN_LINE(line, ...)                                                                       \
    Line line{__VA_ARGS__};                                                                        \
    if (!line.missing.isEmpty())                                                                   \
        QFAIL(qPrintable(line.missing));

// A file of every byte value, hex on the line so that no byte is taken for a line end.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}
} // namespace

class TstMicroPython : public QObject
{
    Q_OBJECT

private slots:
    void rawRepl_data();
    void rawRepl();
    void softReboot_data();
    void softReboot();
    void filesSurviveSoftReboot();
    void rawPaste_data();
    void rawPaste();
    void interrupt_data();
    void interrupt();
    void largeWrite_data();
    void largeWrite();
};

void TstMicroPython::rawRepl_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("answer"); // after the Ctrl-D that ends the code
    QTest::newRow("output") << QByteArray("print(6*7)") << QByteArray("OK42\r\n\x04\x04>");
    QTest::newRow("nothing printed") << QByteArray("x = 1") << QByteArray("OK\x04\x04>");
    QTest::newRow("exception: its traceback between the Ctrl-Ds")
        << QByteArray("print(1)\n[][1]")
        << QByteArray("OK1\r\n\x04Traceback (most recent call last):\r\n"
                      "  File \"<stdin>\", line 2, in <module>\r\n"
                      "IndexError: list index out of range\r\n\x04>");
    QTest::newRow("syntax error") << QByteArray("1 +")
                                  << QByteArray("OK\x04Traceback (most recent call last):\r\n"
                                                "  File \"<stdin>\", line 1\r\n"
                                                "SyntaxError: invalid syntax\r\n\x04>");
    QTest::newRow("Ctrl-C drops what came before it")
        << QByteArray("print(1)\x03print(2)") << QByteArray("OK2\r\n\x04\x04>");
}

void TstMicroPython::rawRepl()
{
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, answer);
    OPEN_LINE(line);
    QVERIFY(line.toRaw());
    QCOMPARE(line.exec(code), answer);
    // The raw REPL goes on; Ctrl-B leaves it for the friendly prompt.
    QCOMPARE(line.exec("print('again')"), QByteArray("OKagain\r\n\x04\x04>"));
    QVERIFY(line.talk("\x02", ">>> ").endsWith("for more information.\r\n>>> "));
    QCOMPARE(line.talk("print(3)\r", ">>> "), QByteArray("print(3)\r\n3\r\n>>> "));
    // Ctrl-D on a typed line is no soft reset.
    QCOMPARE(line.talk("x\x04\x03", ">>> "), QByteArray("x\r\n>>> "));
    QVERIFY(!line.sim->events().contains(QStringLiteral("soft reboot")));
}

void TstMicroPython::softReboot_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QByteArray>("typed");  // ending in what makes MicroPython ask for a reset
    QTest::addColumn<QByteArray>("answer"); // to it, up to the command loop
    QTest::newRow("Ctrl-D, empty raw REPL") << true << QByteArray("\x04") << "OK\r\n" + kReboot;
    QTest::newRow("Ctrl-D, empty prompt") << false << QByteArray("\x04") << "\r\n" + kReboot;
    QTest::newRow("Ctrl-D, prompt after Ctrl-C")
        << false << QByteArray("x = 1\x03\x04") << "x = 1\r\n>>> \r\n" + kReboot;
    QTest::newRow("sys.exit(), raw REPL")
        << true << QByteArray("import sys\nsys.exit()\x04") << "OK\x04\x04" + kReboot;
    QTest::newRow("sys.exit(), raw-paste")
        << true
        << QByteArray("\x05"
                      "A\x01"
                      "import sys\nsys.exit()\x04")
        << QByteArray("R\x01\x80\x00\x01\x04\x04\x04", 8) + kReboot;
    QTest::newRow("sys.exit(), prompt") << false << QByteArray("import sys\rsys.exit()\r")
                                        << "import sys\r\n>>> sys.exit()\r\n" + kReboot;
}

void TstMicroPython::softReboot()
{
    // MicroPython asks for a soft reset and the command loop runs again; what follows in the
    // same write is for the command loop.
    QFETCH(bool, raw);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, answer);
    OPEN_LINE(line);
    QVERIFY(raw ? line.toRaw() : line.toPrompt());
    QCOMPARE(line.talk(typed + "get_sn\n", "SN0001\r\n"), answer + "SN0001\r\n");
    QVERIFY(line.sim->events().contains(QStringLiteral("soft reboot")));
    QCOMPARE(line.talk("get_model\n", "\r\n"), QByteArray("VRT52000 waveform generator\r\n"));
    // And exit leads to a fresh interpreter.
    QVERIFY(line.toPrompt());
    QCOMPARE(line.talk("print(2*3)\r", ">>> "), QByteArray("print(2*3)\r\n6\r\n>>> "));
}

void TstMicroPython::filesSurviveSoftReboot()
{
    OPEN_LINE(line);
    QVERIFY(line.toRaw());
    const QByteArray hex = everyByte().toHex();
    QCOMPARE(line.exec("f = open('all.bin', 'wb')\n"
                       "f.write(bytes.fromhex('" +
                       hex +
                       "'))\n"
                       "f.close()\n"
                       "open('old.txt', 'w').write('renamed')\n"
                       "import os\n"
                       "os.rename('old.txt', 'new.txt')\n"
                       "open('gone.txt', 'w').write('x')\n"
                       "os.remove('gone.txt')\n"
                       "os.mkdir('d')\n"
                       "open('d/in.txt', 'w').write('in a folder')\n"
                       "x = 5"),
             QByteArray("OK\x04\x04>"));
    QCOMPARE(line.talk("\x04", kReboot), "OK\r\n" + kReboot);
    QVERIFY(line.toRaw());
    // A fresh interpreter: the variable has gone, the files have not.
    QCOMPARE(line.exec("import os\n"
                       "print('x' in globals(), sorted(os.listdir()))\n"
                       "print(os.stat('all.bin')[6], open('all.bin', 'rb').read().hex())\n"
                       "print(open('new.txt').read(), open('d/in.txt').read())"),
             "OKFalse ['all.bin', 'd', 'dev', 'home', 'new.txt', 'proc', 'tmp']\r\n256 " + hex +
                 "\r\nrenamed in a folder\r\n\x04\x04>");
}

void TstMicroPython::rawPaste_data()
{
    QTest::addColumn<SimInstrument::RawPaste>("how");
    QTest::addColumn<QByteArray>("request"); // the answer to Ctrl-E, "A", Ctrl-A
    using R = SimInstrument::RawPaste;
    QTest::newRow("offered") << R::Offer << QByteArray("R\x01\x80\x00\x01", 5);
    QTest::newRow("refused") << R::Refuse << QByteArray("R\x00", 2);
    QTest::newRow("ignored") << R::Ignore << QByteArray();
}

void TstMicroPython::rawPaste()
{
    QFETCH(SimInstrument::RawPaste, how);
    QFETCH(QByteArray, request);
    OPEN_LINE(line, how);
    QVERIFY(line.toRaw());
    QCOMPARE(line.talk("\x05"
                       "A\x01",
                       request, 1000),
             request);
    if (how != SimInstrument::RawPaste::Offer) {
        // The raw REPL takes the code as ever, the request forgotten.
        QCOMPARE(line.exec("print(5)"), QByteArray("OK5\r\n\x04\x04>"));
        return;
    }
    // No "OK": a Ctrl-D acknowledges the end of the data, then the output, a Ctrl-D, the error
    // text, a Ctrl-D and the prompt.
    QCOMPARE(line.talk("print(123)\x04", "\x04>"), QByteArray("\x04"
                                                              "123\r\n\x04\x04>"));
    QCOMPARE(line.rawPaste("print(1)\n[][1]"),
             QByteArray("\x04"
                        "1\r\n\x04Traceback (most recent call last):\r\n"
                        "  File \"<stdin>\", line 2, in <module>\r\n"
                        "IndexError: list index out of range\r\n\x04>"));
    // Code longer than a window, a "\x01" for each window taken.
    QByteArray code;
    for (int i = 0; i < 40; ++i)
        code += "print(" + QByteArray::number(i) + " * 'ab')\n";
    QByteArray printed;
    for (int i = 0; i < 40; ++i)
        printed += QByteArray("ab").repeated(i) + "\r\n";
    QCOMPARE(line.rawPaste(code), "\x04" + printed + "\x04\x04>");
    // A Ctrl-C in the data ends it with KeyboardInterrupt; plain raw mode goes on.
    QCOMPARE(line.talk("\x05"
                       "A\x01",
                       "\x01"),
             QByteArray("R\x01\x80\x00\x01", 5));
    QCOMPARE(line.talk("print(1)\x03", "\x04>"),
             QByteArray("\x04\x04KeyboardInterrupt: \r\n\x04>"));
    QCOMPARE(line.exec("print(5)"), QByteArray("OK5\r\n\x04\x04>"));
}

void TstMicroPython::interrupt_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QByteArray>("loop");
    QTest::newRow("printing, at the prompt")
        << false << QByteArray("while True: print('tick')\r\r");
    QTest::newRow("printing, raw REPL") << true << QByteArray("while True:\n print('tick')\n\x04");
    QTest::newRow("sleeping, at the prompt") << false << QByteArray("time.sleep(60)\r");
    QTest::newRow("sleeping, raw REPL")
        << true << QByteArray("while True:\n time.sleep(0.01)\n\x04");
    // Code that never gives control back is stopped by a fresh interpreter in its place.
    QTest::newRow("silent, at the prompt") << false << QByteArray("while True: pass\r\r");
    QTest::newRow("silent, raw REPL") << true << QByteArray("while True:\n pass\n\x04");
}

void TstMicroPython::interrupt()
{
    QFETCH(bool, raw);
    QFETCH(QByteArray, loop);
    OPEN_LINE(line);
    QVERIFY(raw ? line.toRaw() : line.toPrompt());
    if (raw) {
        QCOMPARE(line.exec("import time\nopen('kept.txt', 'w').write('kept')"),
                 QByteArray("OK\x04\x04>"));
    } else {
        QVERIFY(line.talk("import time\r", ">>> ").endsWith("\r\n>>> "));
        QVERIFY(line.talk("open('kept.txt', 'w').write('kept')\r", ">>> ").endsWith("4\r\n>>> "));
    }
    line.write(loop);
    // Running: it keeps on printing, or gives no prompt.
    QByteArray before = line.readUntil(QByteArray(), 300);
    QVERIFY2(!before.endsWith(">>> ") && !before.endsWith("\x04>"), before.right(80).constData());
    const QByteArray prompt = raw ? "\x04>" : ">>> ";
    const QByteArray after = line.talk("\x03", prompt, 5000);
    QVERIFY2(after.endsWith("KeyboardInterrupt: \r\n" + prompt), after.right(120).constData());
    if (raw)
        QVERIFY2((before + after).contains("\x04" + kTraceback) ||
                     (before + after).contains("\x04KeyboardInterrupt: \r\n"),
                 after.right(120).constData());
    QVERIFY(line.sim->events().contains(QStringLiteral("interrupt")));
    // The REPL goes on, as it was, with the files.
    const QByteArray check = "print(open('kept.txt').read())";
    if (raw)
        QCOMPARE(line.exec(check), QByteArray("OKkept\r\n\x04\x04>"));
    else
        QCOMPARE(line.talk(check + "\r", ">>> "), check + "\r\nkept\r\n>>> ");
}

void TstMicroPython::largeWrite_data()
{
    QTest::addColumn<bool>("paste"); // raw-paste in windows, else plain raw mode, all at once
    QTest::newRow("raw-paste") << true;
    QTest::newRow("plain raw, one write") << false;
}

void TstMicroPython::largeWrite()
{
    // 100 kB of every byte value as a host tool copies a file: nothing lost or reordered between
    // the line, the simulator and the interpreter.
    QFETCH(bool, paste);
    OPEN_LINE(line);
    QVERIFY(line.toRaw());
    QByteArray data;
    for (int i = 0; i < 100 * 1024; ++i)
        data.append(char((i * 7 + i / 256) & 0xff));
    QCOMPARE(line.exec("f = open('big.bin', 'wb')\nw = f.write"), QByteArray("OK\x04\x04>"));
    if (paste) {
        for (qsizetype at = 0; at < data.size(); at += 1024) {
            const QByteArray answer =
                line.rawPaste("w(bytes.fromhex('" + data.mid(at, 1024).toHex() + "'))");
            QVERIFY2(answer == "\x04\x04\x04>", answer.constData());
        }
    } else {
        QByteArray code;
        for (qsizetype at = 0; at < data.size(); at += 1024)
            code += "w(bytes.fromhex('" + data.mid(at, 1024).toHex() + "'))\n";
        QCOMPARE(line.exec(code, 30000), QByteArray("OK\x04\x04>"));
    }
    quint32 sum = 0;
    for (const char c : data)
        sum = (sum * 31 + quint8(c)) & 0xffffff;
    QCOMPARE(line.exec("f.close()\n"
                       "s = 0\n"
                       "for b in open('big.bin', 'rb').read():\n"
                       "    s = (s * 31 + b) & 0xffffff\n"
                       "import os\n"
                       "print(os.stat('big.bin')[6], s)"),
             "OK102400 " + QByteArray::number(sum) + "\r\n\x04\x04>");
}

QTEST_MAIN(TstMicroPython)
#include "tst_micropython.moc"
