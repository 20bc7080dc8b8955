#include "commandline.h"
#include "tfmain.h"

#include <QApplication>
#include <QFont>
#include <QTimer>
#include <cstdio>

namespace {
// In command mode standard error carries the program's own errors only: a script may treat any
// text there as a failure, so Qt's notes about the desktop session are dropped.
void commandModeMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "vrt520: %s\n", qPrintable(message));
}
} // namespace

int main(int argc, char *argv[])
{
    // Scripts run the command mode over SSH and in CI, where there is no display at all.
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") &&
                           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (noDisplay) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (argc < 2)
            std::fputs("vrt520: no display: the window runs off screen. Give a command to use "
                       "the command mode (vrt520 --help).\n",
                       stderr);
    }

    if (argc > 1) {
        const QByteArray a(argv[1]);
        if (a == "--help" || a == "-h") {
            std::fputs(usageText().toLocal8Bit().constData(), stdout);
            return ExitOk;
        }
        qInstallMessageHandler(commandModeMessages);
    }

    QApplication app(argc, argv);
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
