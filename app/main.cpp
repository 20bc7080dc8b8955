#include "commandline.h"
#include "tfmain.h"

#include <QApplication>
#include <QFont>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {
// In command mode standard error carries the program's own errors only: a script may treat any
// text there as a failure, so Qt's notes about the desktop session are dropped.
void commandModeMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "vrt520: %s\n", qPrintable(message));
}

// Without a command the window starts a scan and talks to the instrument: that must never
// happen off screen, where nobody sees it and the program never ends. The platform Qt would
// pick gets the off-screen one as its fallback, so that a display that cannot be reached
// shows up as that fallback instead of aborting the program.
QByteArray g_fallbackPlatform;

bool chooseWindowPlatform()
{
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    if (!asked.isEmpty()) {
        // Asked for by name: off screen is then what the user wants (a test, a screenshot).
        if (asked.split(';').contains("offscreen") || asked.split(';').contains("minimal"))
            return true;
        g_fallbackPlatform = "offscreen";
        qputenv("QT_QPA_PLATFORM", asked + ";offscreen");
        return true;
    }
    QByteArrayList platforms;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        platforms << "wayland";
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms << "xcb";
    if (platforms.isEmpty())
        return false;
    g_fallbackPlatform = "offscreen";
    qputenv("QT_QPA_PLATFORM", platforms.join(';') + ";offscreen");
    return true;
}

// While the platform is chosen, Qt's notes on each one it could not use are noise: the
// program says itself what went wrong.
QtMessageHandler g_previousHandler = nullptr;
void platformProbeMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && QByteArray(context.category).startsWith("qt.qpa"))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

bool windowPlatformUsable()
{
    return g_fallbackPlatform.isEmpty() ||
           QGuiApplication::platformName() != QString::fromLatin1(g_fallbackPlatform);
}
} // namespace

int main(int argc, char *argv[])
{
    const bool commandMode = argc > 1;
    if (commandMode) {
        const QByteArray a(argv[1]);
        if (a == "--help" || a == "-h") {
            std::fputs(usageText().toLocal8Bit().constData(), stdout);
            return ExitOk;
        }
        // A script reading only the first lines of the log (| head -1) must not end the
        // program between two writes to the instrument; a log line that cannot be written is
        // dropped and the exit status still tells how the instrument work went.
        std::signal(SIGPIPE, SIG_IGN);
        // A command needs no display: whatever DISPLAY or WAYLAND_DISPLAY say (a server that
        // is gone, garbage), the hidden window never meets them.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(commandModeMessages);
    } else if (!chooseWindowPlatform()) {
        std::fputs("vrt520: the window needs a display, and there is none (DISPLAY and "
                   "WAYLAND_DISPLAY name no usable one). Nothing was sent to the instrument.\n"
                   "Give a command to run without a window: see vrt520 --help.\n",
                   stderr);
        return ExitUsage;
    }

    if (!commandMode)
        g_previousHandler = qInstallMessageHandler(platformProbeMessages);
    QApplication app(argc, argv);
    if (!commandMode)
        qInstallMessageHandler(g_previousHandler);
    if (!commandMode && !windowPlatformUsable()) {
        std::fputs("vrt520: the window needs a display, and the one named cannot be reached "
                   "(DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM). Nothing was sent to the "
                   "instrument.\nGive a command to run without a window: see vrt520 --help.\n",
                   stderr);
        return ExitUsage;
    }
    QFont::insertSubstitutions(QStringLiteral("Consolas"),
                               {QStringLiteral("DejaVu Sans Mono"),
                                QStringLiteral("Liberation Mono"), QStringLiteral("Monospace")});
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});

    TFMain window(app.arguments().mid(1));
    FMain = &window;
    if (!window.arguments().isEmpty()) {
        window.setEchoLog(true);
        window.setErrorSink([](const QString &message) {
            std::fprintf(stderr, "vrt520: %s\n", qPrintable(message));
        });
    }
    QTimer::singleShot(0, &window, &TFMain::startUp);
    return app.exec();
}
