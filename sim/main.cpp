// vrt52000-sim: a simulated VRT52000 on a pseudo-terminal, for running and testing the
// exerciser without the instrument.
#include "siminstrument.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
// The handlers only set these flags and the loop in main() does the work, since joining a thread,
// printing or replugging is not allowed inside a signal handler.
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_replug = 0;
void onSignal(int)
{
    g_stop = 1;
}

// Goes to standard error, so that standard output carries the port path and not the help text.
void usage()
{
    std::fputs(
        "usage: vrt52000-sim [options]\n"
        "  --link PATH          place a symbolic link to the port at PATH\n"
        "  --model TEXT         answer to get_model (default \"VRT52000 waveform generator\")\n"
        "  --sn TEXT            answer to get_sn (default SN0001)\n"
        "  --silent             answer nothing\n"
        "  --at-prompt          start at MicroPython's prompt, as an earlier \"exit\" leaves it\n"
        "  --delay MS           answer this many milliseconds late\n"
        "  --vanish-after MS    go away this long after start\n"
        "  --vanish-after-bytes N  go away once N bytes have arrived\n"
        "  --flood BYTES        send this many bytes per second unasked\n"
        "  --read-rate BYTES    take in at most this many bytes per second (115200 baud: 11520)\n"
        "  --stable-link PATH   one more link to the device, as /dev/serial/by-id gives\n"
        "  --replug-after MS    unplug this long after start and come back 500 ms later\n"
        "                       under the same links (SIGUSR1 does the same at any time)\n"
        "  --capture FILE       write every byte received to FILE\n"
        "  --micropython DIR    the REPL after exit is MicroPython from DIR/node_modules, run by\n"
        "                       Node (default: the build folder's micropython, where\n"
        "                       scripts/micropython.sh installs it): its raw REPL, raw-paste,\n"
        "                       Ctrl-C and soft reboot (Ctrl-D at an empty prompt) as on the\n"
        "                       instrument; its files last until the simulator ends\n"
        "  --echo-repl          the REPL after exit only echoes, even with MicroPython at hand\n"
        "  --raw-paste HOW      MicroPython's raw REPL and a raw-paste request: offer (default)\n"
        "                       takes it, refuse answers R\\x00 and stays in the raw REPL,\n"
        "                       ignore answers nothing, as firmware from before raw-paste\n"
        "  --quiet              print only the port path\n",
        stderr);
}
} // namespace

int main(int argc, char **argv)
{
    // There is no app.exec(): the simulator works on its own thread, and the application object is
    // needed for the arguments and for applicationDirPath() below.
    QCoreApplication app(argc, argv);
    SimInstrument::Options options;
    QString capturePath;
    bool quiet = false;
    int replugAfterMs = 0;
    bool echoRepl = false;
    options.micropythonDir =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../micropython");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Takes the next argument and moves i onto it, so the loop's own step then passes it by.
        // With "--delay 50", i stands on "50" afterwards. An option at the end of the line without
        // its value ends the program with status 2.
        auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                usage();
                std::exit(2);
            }
            return args.at(++i);
        };
        // Numbers are read with toInt(), which gives 0 for text that is not a number, and 0 leaves
        // the delay, vanish, flood, read rate and replug options switched off.
        if (a == QLatin1String("--link"))
            options.linkPath = value();
        else if (a == QLatin1String("--model"))
            options.model = value().toUtf8();
        else if (a == QLatin1String("--sn"))
            options.serialNumber = value().toUtf8();
        else if (a == QLatin1String("--silent"))
            options.silent = true;
        else if (a == QLatin1String("--at-prompt"))
            options.atPrompt = true;
        else if (a == QLatin1String("--delay"))
            options.replyDelayMs = value().toInt();
        else if (a == QLatin1String("--vanish-after"))
            options.vanishAfterMs = value().toInt();
        else if (a == QLatin1String("--vanish-after-bytes"))
            options.vanishAfterBytes = value().toInt();
        else if (a == QLatin1String("--flood"))
            options.floodBytesPerSec = value().toInt();
        else if (a == QLatin1String("--read-rate"))
            options.readBytesPerSec = value().toInt();
        else if (a == QLatin1String("--stable-link"))
            options.extraLinks.append(value());
        else if (a == QLatin1String("--replug-after"))
            replugAfterMs = value().toInt();
        else if (a == QLatin1String("--capture"))
            capturePath = value();
        else if (a == QLatin1String("--quiet"))
            quiet = true;
        else if (a == QLatin1String("--micropython"))
            options.micropythonDir = value();
        else if (a == QLatin1String("--echo-repl"))
            echoRepl = true;
        else if (a == QLatin1String("--raw-paste")) {
            const QString how = value();
            if (how == QLatin1String("offer"))
                options.rawPaste = SimInstrument::RawPaste::Offer;
            else if (how == QLatin1String("refuse"))
                options.rawPaste = SimInstrument::RawPaste::Refuse;
            else if (how == QLatin1String("ignore"))
                options.rawPaste = SimInstrument::RawPaste::Ignore;
            else {
                usage();
                return 2;
            }
        } else {
            usage();
            return a == QLatin1String("--help") ? 0 : 2;
        }
    }

    // Takes the ".." out of the default path, which also appears in messages.
    options.micropythonDir = QDir::cleanPath(options.micropythonDir);
    const QString replMissing =
        echoRepl
            ? QStringLiteral("asked for with --echo-repl")
            : SimInstrument::micropythonMissing(
                  QStandardPaths::findExecutable(QStringLiteral("node")), options.micropythonDir);
    // An empty reason means that Node and the package were both found. Otherwise the folder is
    // cleared, which makes micropythonMissing() give a reason again in startInterpreter(), so that
    // no process starts and the REPL echoes, also when --echo-repl was given with everything
    // installed.
    if (replMissing.isEmpty())
        options.node = QStandardPaths::findExecutable(QStringLiteral("node"));
    else
        options.micropythonDir.clear();
    SimInstrument sim(options);
    // Set before start(), because the simulator's thread calls it as soon as it has an event. The
    // flush makes each event show at once when the output goes to a pipe or a file.
    if (!quiet)
        sim.onEvent = [](const QString &e) {
            std::printf("<- %s\n", qPrintable(e));
            std::fflush(stdout);
        };
    if (!sim.start()) {
        std::fprintf(stderr, "vrt52000-sim: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    // Printed with --quiet too and flushed, so a script can wait for the path and then open the
    // port.
    std::printf("%s\n", qPrintable(sim.slavePath()));
    std::fflush(stdout);
    if (!replMissing.isEmpty())
        std::fprintf(stderr,
                     "vrt52000-sim: its REPL after exit only echoes what is typed (%s); with Node "
                     "and the MicroPython package it is the real MicroPython.\n",
                     qPrintable(replMissing));
    else if (!quiet)
        std::printf("REPL after exit: MicroPython from %s\n", qPrintable(options.micropythonDir));
    std::fflush(stdout);
    // The default action of these signals would end the process without stop(), and the links
    // would stay behind.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    std::signal(SIGUSR1, [](int) { g_replug = 1; });
    QElapsedTimer running;
    running.start();
    qsizetype written = 0;
    QFile capture(capturePath);
    // Returning here still stops the simulator, through its destructor.
    if (!capturePath.isEmpty() && !capture.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "vrt52000-sim: cannot write %s\n", qPrintable(capturePath));
        return 1;
    }
    while (!g_stop) {
        ::usleep(20000);
        // Set back to 0, the timer fires once; from here on it takes the same way as SIGUSR1.
        if (replugAfterMs > 0 && running.elapsed() >= replugAfterMs) {
            replugAfterMs = 0;
            g_replug = 1;
        }
        if (g_replug) {
            // Cleared before the replug, so a signal that comes while the device is away is kept
            // and leads to another replug.
            g_replug = 0;
            if (!quiet)
                std::printf("-- unplugged\n");
            if (!sim.replug(500)) {
                std::fprintf(stderr, "vrt52000-sim: %s\n", qPrintable(sim.errorString()));
                return 1;
            }
            // The new pseudo-terminal may have another path, so it is printed again.
            if (!quiet)
                std::printf("-- plugged in again: %s\n", qPrintable(sim.slavePath()));
            std::fflush(stdout);
        }
        if (capture.isOpen()) {
            // received() gives everything since the simulator was created, and a replug does not
            // empty it, so `written` marks what the file already holds. With 300 bytes received
            // and 250 written, the last 50 are added.
            const QByteArray all = sim.received();
            if (all.size() > written) {
                capture.write(all.constData() + written, all.size() - written);
                capture.flush();
                written = all.size();
            }
        }
        // run() adds this event when the limit of --vanish-after or --vanish-after-bytes is
        // reached; replug() does not add it, so unplugging for a moment does not end the program.
        if ((options.vanishAfterMs > 0 || options.vanishAfterBytes > 0) &&
            sim.events().contains(QStringLiteral("vanished")))
            break;
    }
    // Joins the thread and ends the Node process; the second call, from the destructor, then finds
    // nothing left to do.
    sim.stop();
    return 0;
}
