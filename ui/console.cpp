// The interpreter console of the REPL view.
#include "consoletext.h"
#include "tfmain.h"

#include <QTextBlock>

void TFMain::connectConsoleHandlers()
{
    Memo->onKeyPress = guarded([this](QChar key) { MemoKeyPress(key); });
    connect(MicroPython_Button, &QPushButton::clicked, this,
            guarded([this] { MicroPython_ButtonClick(); }));
    connect(Soft_Boot_Button, &QPushButton::clicked, this,
            guarded([this] { Soft_Boot_ButtonClick(); }));
    connect(Toggle_Button, &QPushButton::clicked, this, guarded([this] { Toggle_ButtonClick(); }));
    connect(Stop_Toggle_Button, &QPushButton::clicked, this,
            guarded([this] { Stop_Toggle_ButtonClick(); }));
    connect(run_Button, &QPushButton::clicked, this, guarded([this] { run_ButtonClick(); }));
    connect(stop_Button, &QPushButton::clicked, this, guarded([this] { stop_ButtonClick(); }));
}

void TFMain::MemoKeyPress(QChar key)
{
    if (key != QChar(13))
        return;
    const QTextCursor cursor = Memo->textCursor();
    if (cursor.positionInBlock() == 0)
        return;
    Serial->writeText(console::lineBytes(cursor.block().text()));
}

void TFMain::MicroPython_ButtonClick()
{
    Serial->writeText(console::kMicroPython);
    ReadReply();
}

void TFMain::Soft_Boot_ButtonClick()
{
    Serial->writeText(console::kSoftBoot);
}

void TFMain::Toggle_ButtonClick()
{
    Status_Memo->addLine(QString());
    Serial->writeText(console::kToggle);
    ReadReply();
}

void TFMain::Stop_Toggle_ButtonClick()
{
    Status_Memo->addLine(QString());
    Serial->writeText(console::kStopToggle);
    ReadReply();
}

void TFMain::run_ButtonClick()
{
    SendCommand(QStringLiteral("run"));
}

void TFMain::stop_ButtonClick()
{
    SendCommand(QStringLiteral("stop"));
}
