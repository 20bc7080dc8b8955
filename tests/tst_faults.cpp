// The program under faults: an instrument that goes away, floods the console or answers late,
// and a disk that refuses to write.
#include "windowfixture.h"

#include <QtTest>

class TstFaults : public QObject
{
    Q_OBJECT

private slots:
    void vanishesDuringBinaryTransfer();
    void vanishesDuringScan();
    void floodKeepsLogBoundedAndWindowResponsive();
    void lateReplyReachesLogThroughReceiveEvent();
    void scaledWaveformNotWritableKeepsFile();
};

void TstFaults::vanishesDuringBinaryTransfer()
{
    Window w;
    SimInstrument::Options o;
    o.vanishAfterBytes = 13 + 100; // "binary 10000\n" and the first 50 samples
    SimInstrument &sim = w.recordedInstrument(o);
    const QString path = w.fx.dir() + QStringLiteral("/w.txt");
    writeFile(path, numberLines(10000, 7));
    w->OpenDialog1.chooser = [path](QWidget *, const QString &, const QString &) { return path; };
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    w->Override_WFM_Size_CheckBox->setChecked(false);
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    QTRY_VERIFY(sim.events().contains(QStringLiteral("vanished")));
    const QString lost = "Port = " + w.fx.portPath("COM1") + " lost";
    QTRY_COMPARE(w.status().count(lost), 1);
    const double cpu0 = cpuSeconds();
    QTest::qWait(300);
    QVERIFY2(cpuSeconds() - cpu0 < 0.1, "the event loop spins on the lost device");
    QVERIFY(w.errors.isEmpty());
    // When it is back, the next scan finds it again.
    w.fx.addSim(QStringLiteral("COM1"));
    QVERIFY(w->ScanForDevice());
    QCOMPARE(FoundPortName.text(), QStringLiteral("COM1"));
}

void TstFaults::vanishesDuringScan()
{
    Window w;
    SimInstrument::Options o;
    o.vanishAfterBytes = 1;
    w.fx.addSim(QStringLiteral("COM2"), o);
    QVERIFY(!w->ScanForDevice());
    QCOMPARE(w.memo().at(1), QStringLiteral("VRT52000 Not found."));
    QVERIFY(!w->Serial->Active());
    w.fx.addSim(QStringLiteral("COM2"));
    QVERIFY(w->ScanForDevice());
    QCOMPARE(FoundPortName.text(), QStringLiteral("COM2"));
}

void TstFaults::floodKeepsLogBoundedAndWindowResponsive()
{
    Window w;
    SimInstrument::Options o;
    o.floodBytesPerSec = 1'500'000;
    SimInstrument &sim = w.recordedInstrument(o);
    w->show();
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    // Well past the scrollback of 50,000 lines.
    QTRY_VERIFY_WITH_TIMEOUT(w->Memo->blockCount() >= 50000, 20000);
    QTest::qWait(300);
    QVERIFY(w->Memo->blockCount() <= 50000);
    QVERIFY(w->Status_Memo->blockCount() <= 50000);
    // A click during the flood is handled.
    w->Active_CheckBox->setChecked(false);
    QTest::mouseClick(w->Active_CheckBox, Qt::LeftButton);
    QVERIFY(w->Active_CheckBox->isChecked());
    sim.stop();
    QVERIFY(w->Memo->lines().last().startsWith(QStringLiteral("flood line")));
    QVERIFY(w.errors.isEmpty());
}

void TstFaults::lateReplyReachesLogThroughReceiveEvent()
{
    Window w;
    SimInstrument::Options o;
    o.replyDelayMs = 200;
    w.recordedInstrument(o);
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    const QStringList memo = w.memo();
    QCOMPARE(memo.mid(memo.size() - 2), (QStringList{"Retry", "COM1 response = \"\""}));
    QTRY_COMPARE(w.memo().last(), QStringLiteral("OK"));
}

void TstFaults::scaledWaveformNotWritableKeepsFile()
{
    Window w;
    const QString sub = w.fx.dir() + QStringLiteral("/ro");
    QVERIFY(QDir().mkpath(sub));
    const QString path = sub + QStringLiteral("/w.txt");
    const QByteArray contents = numberLines(100, 4095);
    writeFile(path, contents);
    const auto open = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(w.fx.dir(), open | QFile::WriteOwner);
    QFile::setPermissions(sub, open);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    w->Scale_WFM_CheckBox->setChecked(true);
    w->OpenDialog1.chooser = [path](QWidget *, const QString &, const QString &) { return path; };
    {
        Unprivileged asUser;
        QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    }
    QFile::setPermissions(sub, open | QFile::WriteOwner);
    QCOMPARE(w.errors.size(), 1);
    QVERIFY(w.errors.first().contains(path));
    QCOMPARE(readFile(path), contents);
    QVERIFY(w->Scale_WFM_CheckBox->isChecked());
    QCOMPARE(QDir(sub).entryList(QDir::Files), QStringList{"w.txt"});
}

QTEST_MAIN(TstFaults)
#include "tst_faults.moc"
