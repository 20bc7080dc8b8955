// The window of the Windows build against an instrument on a real COM port: COM1 must hold the
// simulated instrument at its command loop (scripts/wine-tests.sh starts it behind COM1 under
// wine). The window reads replies as on any Windows port, through the program's own reader.
// With VRT520_TEST_PORT naming a port shared on the network (ser2net in front of the same
// instrument), the record holds that port and the window finds the instrument there.
#include "filesdialog.h"
#include "tfmain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestComPort : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startFindsInstrument();
    void consoleShowsReplies();
    void operatorsDay();
    void replugIsFoundAgain();

private:
    static QString port()
    {
        const QString named = qEnvironmentVariable("VRT520_TEST_PORT");
        return named.isEmpty() ? QStringLiteral("COM1") : named;
    }
    void typeLine(const QString &text);
    QStringList memo() const { return m_window->Memo->lines(); }
    // What the simulated instrument received since the last call, from its capture file
    // (VRT520_CAPTURE_FILE), once `wanted` is among it or 10 s passed.
    QByteArray receivedFor(const QByteArray &wanted);
    qint64 m_captured = 0;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCwd;
    std::unique_ptr<TFMain> m_window;
    QStringList m_errors;
};

void TestComPort::init()
{
    QStandardPaths::setTestModeEnabled(true);
    m_dir = std::make_unique<QTemporaryDir>();
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(m_dir->path());
    // A port shared on the network is asked only when the record names it.
    if (port() != QLatin1String("COM1")) {
        QFile record(QStringLiteral("vrt520_com_sn.lumivane"));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write("SN0001\r\n" + port().toLatin1() + "\r\n");
    }
    m_window = std::make_unique<TFMain>();
    m_window->setErrorSink([this](const QString &m) { m_errors.append(m); });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestComPort::cleanup()
{
    m_window.reset();
    QDir::setCurrent(m_oldCwd);
    m_dir.reset();
    m_errors.clear();
}

void TestComPort::typeLine(const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(m_window->Memo, &press);
    }
    QTest::keyClick(m_window->Memo, Qt::Key_Return);
}

void TestComPort::startFindsInstrument()
{
    // The start-up scan asks COM1, hears the instrument and records it, then sends its stop
    // and first clock there.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->Status_Label->text(),
                              "VRT52000 [SN0001] CONNECTED on " + port() + ".", 20000);
    QVERIFY(m_window->Serial->Active());
    QFile record(QStringLiteral("vrt520_com_sn.lumivane"));
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(record.readAll(), "SN0001\r\n" + port().toLatin1() + "\r\n");
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

void TestComPort::consoleShowsReplies()
{
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_window->Serial_Panel->isVisible() &&
            m_window->Status_Label->text().contains(QLatin1String("CONNECTED")),
        20000);
    m_window->REPL_PanelMouseDown();
    QTest::mouseClick(m_window->Open_COM_Button, Qt::LeftButton);
    QVERIFY(m_window->Serial->Active());
    QTest::mouseClick(m_window->BClearMemo, Qt::LeftButton);
    m_window->Memo->setFocus();

    // A reply is shown once, as it arrives, with no click or key to fetch it.
    typeLine(QStringLiteral("get_sn"));
    QTRY_VERIFY_WITH_TIMEOUT(memo().contains(QStringLiteral("SN0001")), 5000);
    QTest::qWait(300);
    QCOMPARE(memo().count(QStringLiteral("SN0001")), 1);

    // The instrument's MicroPython: its banner and prompt, then what it prints.
    typeLine(QStringLiteral("exit"));
    QTRY_VERIFY_WITH_TIMEOUT(!memo().isEmpty() && memo().last() == QStringLiteral(">>> "), 10000);
    typeLine(QStringLiteral("print(1+1)"));
    QTRY_VERIFY_WITH_TIMEOUT(
        memo().size() >= 2 && memo().at(memo().size() - 2) == QStringLiteral("2"), 10000);

    // Back to the command loop, as the next check expects it.
    QTest::mouseClick(m_window->Soft_Boot_Button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(memo().contains(QStringLiteral("VRT52000 waveform generator ready")),
                             10000);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

QByteArray TestComPort::receivedFor(const QByteArray &wanted)
{
    QByteArray got;
    QFile capture(qEnvironmentVariable("VRT520_CAPTURE_FILE"));
    // The callers check what came; a timeout shows there as what is missing.
    [[maybe_unused]] const bool seen = QTest::qWaitFor(
        [&] {
            if (!capture.open(QIODevice::ReadOnly))
                return false;
            capture.seek(m_captured);
            got = capture.readAll();
            capture.close();
            return got.contains(wanted);
        },
        10000);
    m_captured += got.size();
    return got;
}

void TestComPort::operatorsDay()
{
    // An operator's day in the window, each step compared with what the simulated instrument
    // received on COM1.
    if (qEnvironmentVariable("VRT520_CAPTURE_FILE").isEmpty() || port() != QLatin1String("COM1"))
        QSKIP("the instrument's capture is known only to the wine script, on COM1");
    QTRY_COMPARE_WITH_TIMEOUT(m_window->Status_Label->text(),
                              QStringLiteral("VRT52000 [SN0001] CONNECTED on COM1."), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->Serial_Panel->isVisible(), 20000);
    receivedFor(QByteArray()); // the start-up's own

    // A clock of the operator's own.
    m_window->Preset_ComboBox->setCurrentIndex(1);
    m_window->Target_Edit->setText(QStringLiteral("1.1e9"));
    QTest::mouseClick(m_window->Set_Custom_Button, Qt::LeftButton);
    QVERIFY(receivedFor("set_clock ").contains("set_clock "));

    // RUN, then STOP.
    QTest::mouseClick(m_window->RUN_BitBtn, Qt::LeftButton);
    QVERIFY(receivedFor("run\n").endsWith("setup 512 loop_1 255 trig_auto run\n"));
    QTest::mouseClick(m_window->RUN_BitBtn, Qt::LeftButton);
    QVERIFY(receivedFor("stop\n").endsWith("stop\n"));

    // A waveform written whole, then with Override Size at 512.
    QByteArray wave;
    for (int i = 0; i < 600; ++i)
        wave += QByteArray::number((i * 7) % 4096) + "\r\n";
    QFile file(QStringLiteral("wave.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(wave);
    file.close();
    const QString path = QDir::current().filePath(QStringLiteral("wave.txt"));
    m_window->OpenDialog1.chooser = [path](QWidget *, const QString &, const QString &) {
        return path;
    };
    QTest::mouseClick(m_window->Get_WFM_BitBtn, Qt::LeftButton);
    m_window->Override_WFM_Size_CheckBox->setChecked(false);
    QTest::mouseClick(m_window->Write_Binary_BitBtn, Qt::LeftButton);
    // "binary N", the N samples of two bytes, the commit: every byte, and nothing after.
    const auto blockOf = [](const QByteArray &got, int samples) {
        const QByteArray head = "binary " + QByteArray::number(samples) + "\n";
        const qsizetype at = got.lastIndexOf(head);
        return at >= 0 && got.size() - at == head.size() + 2 * samples + 25 &&
               got.endsWith("write_binary_wfm_to_fpga\n");
    };
    QByteArray block = receivedFor("write_binary_wfm_to_fpga\n");
    QVERIFY2(blockOf(block, 600), block.left(40).toHex().constData());
    m_window->Override_WFM_Size_CheckBox->setChecked(true);
    m_window->WFM_Size_Edit->setText(QStringLiteral("512"));
    QTest::mouseClick(m_window->Write_Binary_BitBtn, Qt::LeftButton);
    block = receivedFor("write_binary_wfm_to_fpga\n");
    QVERIFY2(blockOf(block, 512), block.left(40).toHex().constData());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));

    // MicroPython's prompt: a statement, Ctrl-C in a printing loop, Ctrl-D back.
    m_window->REPL_PanelMouseDown();
    m_window->Memo->setFocus();
    typeLine(QStringLiteral("exit"));
    QTRY_VERIFY_WITH_TIMEOUT(!memo().isEmpty() && memo().last() == QStringLiteral(">>> "), 10000);
    typeLine(QStringLiteral("print(6*7)"));
    QTRY_VERIFY_WITH_TIMEOUT(memo().contains(QStringLiteral("42")), 10000);
    // A loop on one line, so that no continuation prompt is involved.
    typeLine(QStringLiteral("exec(\"while True:\\n print('tick')\")"));
    QTRY_VERIFY2_WITH_TIMEOUT(
        memo().count(QStringLiteral("tick")) > 3,
        qPrintable(memo().mid(qMax(0, int(memo().size()) - 6)).join(QLatin1Char('|'))), 10000);
    QTest::keyClick(m_window->Memo, Qt::Key_C, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(
        memo().join(QLatin1Char('\n')).contains(QLatin1String("KeyboardInterrupt")) &&
            memo().last() == QStringLiteral(">>> "),
        10000);
    QTest::keyClick(m_window->Memo, Qt::Key_D, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(memo().contains(QStringLiteral("VRT52000 waveform generator ready")),
                             10000);

    // Files…: every byte value there and back.
    QByteArray bytes;
    for (int i = 0; i < 4 * 256; ++i)
        bytes += char(i % 256);
    QFile local(QStringLiteral("every.bin"));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write(bytes);
    local.close();
    QString chosen = QDir::current().filePath(QStringLiteral("every.bin"));
    m_window->fileChooser = [&chosen](QWidget *, const QString &, const QString &, bool) {
        return chosen;
    };
    m_window->confirm = [](const QString &) { return true; };
    QTest::mouseClick(m_window->Files_Button, Qt::LeftButton);
    FilesDialog *files = m_window->filesDialog();
    QVERIFY(files);
    QTest::mouseClick(files->Put_Button, Qt::LeftButton);
    QVERIFY2(
        memo()
            .join(QLatin1Char('\n'))
            .contains(QLatin1String("Put every.bin (1024 bytes) on COM1: checked and in place.")),
        qPrintable(memo().mid(qMax(0, int(memo().size()) - 5)).join(QLatin1Char('\n'))));
    QVERIFY(files->select(QStringLiteral("every.bin")));
    chosen = QDir::current().filePath(QStringLiteral("back.bin"));
    QTest::mouseClick(files->Get_Button, Qt::LeftButton);
    QFile back(chosen);
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), bytes);
    files->close();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

void TestComPort::replugIsFoundAgain()
{
    // The wine script unplugs the simulated instrument when this file appears, and plugs it back
    // half a second later on a new pseudo-terminal behind the same COM1.
    const QString trigger = qEnvironmentVariable("VRT520_REPLUG_FILE");
    if (trigger.isEmpty() || port() != QLatin1String("COM1"))
        QSKIP("the instrument is unplugged only by the wine script, on COM1");
    QTRY_COMPARE_WITH_TIMEOUT(m_window->Status_Label->text(),
                              QStringLiteral("VRT52000 [SN0001] CONNECTED on COM1."), 20000);
    QFile unplug(trigger);
    QVERIFY(unplug.open(QIODevice::WriteOnly));
    unplug.close();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->Status_Label->text(),
                              QStringLiteral("VRT52000 [SN0001] LOST on COM1."), 10000);
    // Back within seconds, having asked who is there: "reconnected" follows its answer only.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->Status_Label->text(),
                              QStringLiteral("VRT52000 [SN0001] CONNECTED on COM1."), 10000);
    QVERIFY(m_window->Serial->Active());
    QVERIFY2(m_window->Status_Memo->lines()
                 .join(QLatin1Char('\n'))
                 .contains(QLatin1String(" reconnected")),
             qPrintable(m_window->Status_Memo->lines().join(QLatin1Char('\n'))));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestComPort)
#include "tst_comport.moc"
