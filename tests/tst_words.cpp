// Every list of command words outside the table (the bash completion, the manual page, the
// help text, command mode's steps) names exactly the table's command-line words, and the sender's
// words each have their wire text. The completion and the manual page name exactly the
// generator's shapes.
#include "clocksearch.h"
#include "commandline.h"
#include "commandlinewords.h"
#include "commandrunner.h"
#include "commandsender.h"
#include "commandwords.h"
#include "generator.h"
#include "setuptext.h"
#include "words.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {
QString sourceFile(const QString &path)
{
    QFile f(QStringLiteral(VRT520_SOURCE_DIR "/") + path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return QString::fromUtf8(f.readAll());
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}
} // namespace

class TstWords : public QObject
{
    Q_OBJECT

private slots:
    void listsMatchTheTable_data();
    void listsMatchTheTable();
    void senderWordsHaveWireTexts();
    void setupWordsMatchTheWindow();
    void shapesMatchTheGenerator_data();
    void shapesMatchTheGenerator();
};

void TstWords::listsMatchTheTable_data()
{
    QTest::addColumn<QStringList>("listed");
    // The completion's word list.
    const QRegularExpressionMatch completion =
        QRegularExpression(QStringLiteral("local commands=\"([^\"]*)\""))
            .match(sourceFile(QStringLiteral("app/vrt520.bash-completion")));
    QTest::newRow("bash completion")
        << completion.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The manual page: the first word of each entry under COMMANDS.
    const QString man = sourceFile(QStringLiteral("app/vrt520.1"));
    const QString commands =
        man.section(QStringLiteral(".SH COMMANDS"), 1).section(QStringLiteral("\n.SH "), 0, 0);
    QStringList manWords;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("\\.TP\\n\\.BI? (\\w+)")).globalMatch(commands);
    while (it.hasNext())
        manWords.append(it.next().captured(1));
    QTest::newRow("manual page") << manWords;
    // --help: the first word of each line under "Commands:".
    QStringList helpWords;
    const QString help =
        usageText().section(QStringLiteral("Commands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    for (const QString &line : help.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("  ")) && line.at(2) != QLatin1Char(' '))
            helpWords.append(line.mid(2).section(QLatin1Char(' '), 0, 0));
    }
    QTest::newRow("--help") << helpWords;
    // The words command mode has steps for.
    QStringList handled;
    for (const CommandLineWord &w : commandLineTable()) {
        if (CommandRunner::handles(w.word))
            handled.append(w.word);
    }
    QTest::newRow("command mode") << handled;
}

void TstWords::listsMatchTheTable()
{
    QFETCH(QStringList, listed);
    QCOMPARE(sorted(listed), sorted(commandLineWords()));
}

void TstWords::senderWordsHaveWireTexts()
{
    ClockState clock;
    QVERIFY(clock_search::searchFast(1.5e9, clock));
    for (const CommandWord &w : commandWords()) {
        QCOMPARE(findCommandWord(w.word), &w);
        if (!w.build || w.word == QLatin1String("load_wfm3"))
            continue;
        const QByteArray wire = wireText(splitWords(w.word + QStringLiteral(" 1")), clock);
        QVERIFY2(wire.startsWith(w.word.toUtf8()) && wire.endsWith('\n') && wire.count('\n') == 1,
                 qPrintable(w.word));
    }
    // A word the table does not hold is none, whatever its letters' case.
    QCOMPARE(findCommandWord(QStringLiteral("RUN")), nullptr);
    QCOMPARE(wireText({QStringLiteral("reboot")}, clock), QByteArray());
}

void TstWords::setupWordsMatchTheWindow()
{
    using namespace setup_words;
    // The completion offers the loop words at the second word after setup, the trigger words
    // at the fourth; the manual page and --help name them all, with the ranges.
    const QString completion = sourceFile(QStringLiteral("app/vrt520.bash-completion"));
    const auto offered = [&completion](int position) {
        return QRegularExpression(
                   QStringLiteral("%1\\) COMPREPLY=\\(\\$\\(compgen -W \"([^\"]*)\"").arg(position))
            .match(completion)
            .captured(1)
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    QCOMPARE(offered(2), loopWords());
    QCOMPARE(offered(4), triggerWords());
    const QString man = sourceFile(QStringLiteral("app/vrt520.1"))
                            .section(QStringLiteral(".BI setup"), 1)
                            .section(QStringLiteral(".TP"), 0, 0);
    const QString help = usageText()
                             .section(QStringLiteral("  setup "), 1)
                             .section(QRegularExpression(QStringLiteral("\n  \\S")), 0, 0);
    for (const QString &text : {man, help}) {
        for (const QString &word : loopWords() + triggerWords())
            QVERIFY2(text.contains(word), qPrintable(word + QStringLiteral(" in ") + text));
        for (int number : {kMaxSize, kMaxGapLevel})
            QVERIFY2(text.contains(QString::number(number)), qPrintable(text));
    }
}

void TstWords::shapesMatchTheGenerator_data()
{
    QTest::addColumn<QStringList>("listed");
    // The completion offers the shapes at the word after gen.
    const QString gen = sourceFile(QStringLiteral("app/vrt520.bash-completion"))
                            .section(QStringLiteral("\n        gen)\n"), 1);
    QTest::newRow("bash completion")
        << QRegularExpression(QStringLiteral("\\(\\(position == 1\\)\\); then\\s+"
                                             "COMPREPLY=\\(\\$\\(compgen -W \"([^\"]*)\""))
               .match(gen)
               .captured(1)
               .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The manual page: the .BR lines after "SHAPE is", whose bold arguments are the shapes and
    // whose roman ones the commas and the "or" between them.
    QStringList manShapes;
    const QString man =
        sourceFile(QStringLiteral("app/vrt520.1")).section(QStringLiteral("\nSHAPE is\n"), 1);
    for (const QString &line : man.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String(".BR ")))
            break;
        QRegularExpressionMatchIterator it =
            QRegularExpression(QStringLiteral("\"[^\"]*\"|\\S+")).globalMatch(line.mid(4));
        for (int i = 0; it.hasNext(); ++i) {
            const QString argument = it.next().captured(0);
            if (i % 2 == 0)
                manShapes.append(
                    QString(argument).replace(QStringLiteral("\\-"), QStringLiteral("-")));
        }
    }
    QTest::newRow("manual page") << manShapes;
}

void TstWords::shapesMatchTheGenerator()
{
    QFETCH(QStringList, listed);
    QCOMPARE(listed, generator::shapeNames());
}

QTEST_MAIN(TstWords)
#include "tst_words.moc"
