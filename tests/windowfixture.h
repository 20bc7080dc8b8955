#pragma once

// A window as the program builds it, in a scratch folder with an empty port folder, with the
// errors its handlers raise captured instead of shown in a box.
#include "modeprobe.h"
#include "testfixture.h"
#include "tfmain.h"

#include <QApplication>
#include <QKeyEvent>

namespace {
struct Window
{
    SimFixture fx; // an empty port folder and a scratch working folder
    Window() : window(new TFMain())
    {
        window->setErrorSink([this](const QString &m) { errors.append(m); });
    }
    TFMain *operator->() { return window.get(); }
    // The instrument on COM1, recorded there as an earlier scan leaves it.
    SimInstrument &recordedInstrument(SimInstrument::Options options = {})
    {
        SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), options);
        fx.writeRecord("SN0001\r\nCOM1\r\n");
        return sim;
    }
    // The same, as the start-up scan leaves it: the port open, the instrument heard at its
    // command loop, and nothing of that left in what the simulator received.
    SimInstrument &foundInstrument(SimInstrument::Options options = {})
    {
        SimInstrument &sim = recordedInstrument(options);
        window->Serial->Device = QStringLiteral("COM1");
        window->Serial->open();
        probeMode(*window->Serial, "SN0001", {});
        sim.clearReceived();
        return sim;
    }
    QStringList memo() const { return window->Memo->lines(); }
    QStringList status() const { return window->Status_Memo->lines(); }

    std::unique_ptr<TFMain> window;
    QStringList errors;
};

// Types a line at the console: a key press for each character (QTest::keyClicks takes Latin-1
// only), then Enter.
inline void typeLine(Window &w, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w->Memo, &press);
    }
    QTest::keyClick(w->Memo, Qt::Key_Return);
}

} // namespace
