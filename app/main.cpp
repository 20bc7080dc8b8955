#include "commandline.h"
#include "tfmain.h"

#include <QApplication>
#include <QFont>
#include <QTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Scripts run the command mode over SSH and in CI, where there is no display at all.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (i == 1 && (a == "--help" || a == "-h")) {
            std::fputs(usageText().toLocal8Bit().constData(), stdout);
            return ExitOk;
        }
    }

    QApplication app(argc, argv);
    QFont::insertSubstitutions(QStringLiteral("Consolas"),
                               {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                                QStringLiteral("Monospace")});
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
