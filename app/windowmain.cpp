// The exerciser window. `vrt520` starts this program when it is given no command, so that a
// command never loads the widget, font and platform libraries.
#include "commandline.h"
#include "tfmain.h"
#include "windowplatform.h"

#include <QApplication>
#include <QFont>
#include <cstdio>

namespace {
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
    const QByteArrayList platforms = sessionPlatforms();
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
    if (!chooseWindowPlatform()) {
        std::fputs("vrt520: the window needs a display, and there is none (DISPLAY and "
                   "WAYLAND_DISPLAY name no usable one). Nothing was sent to the instrument.\n"
                   "Give a command to run without a window: see vrt520 --help.\n",
                   stderr);
        return ExitUsage;
    }
    g_previousHandler = qInstallMessageHandler(platformProbeMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    if (!windowPlatformUsable()) {
        std::fputs("vrt520: the window needs a display, and the one named cannot be reached "
                   "(DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM). Nothing was sent to the "
                   "instrument.\nGive a command to run without a window: see vrt520 --help.\n",
                   stderr);
        return ExitUsage;
    }
    // The window system takes the window's class from the application name: the desktop
    // entry's name lets a task bar match the window with its entry and icon.
    QApplication::setApplicationName(desktopId());
    QApplication::setApplicationVersion(programVersion());
    // The same on Wayland, where the entry's name is the window's application id.
    QGuiApplication::setDesktopFileName(desktopId());
    QFont::insertSubstitutions(QStringLiteral("Consolas"),
                               {QStringLiteral("DejaVu Sans Mono"),
                                QStringLiteral("Liberation Mono"), QStringLiteral("Monospace")});
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});

    TFMain FMain;
    FMain.show();
    return app.exec();
}
